#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer over
# the whole framework) into build-fuzz/ and runs every target for the given number of seconds
# (default 60), as many targets at a time as the machine has cores (so that every target has
# a core of its own and the 10-second limit measures the input, not the crowd). Each target
# starts from its committed corpus in fuzz/corpus/<target>/, the test fixtures of its format
# and its seeds in fuzz/seeds/<target>/; what it finds goes to build-fuzz/corpus/<target>/,
# which grows from run to run. A crash, a leak, an input slower than 10 seconds or one that
# makes the process use more than 2048 MB fails the run; the input is kept in
# build-fuzz/findings/<target>/. At the end a table gives each target's executions, executions
# a second (in all, and per CPU second) and coverage.
#
#   scripts/fuzz.sh [seconds] [target ...]
#
# VITREL_FUZZ_JOBS sets how many processes each target runs (default: the cores shared out
# among the targets); VITREL_FUZZ_CORES how many cores the run uses in all (default: every
# core); VITREL_FUZZ_BUILD=0 runs the targets already built. VITREL_FUZZ_MERGE=1 refreshes the
# committed corpora after the run: each fuzz/corpus/<target>/ becomes the smallest set of its
# old inputs, the grown corpus, the fixtures and the seeds that keeps all their coverage
# (libFuzzer's -merge=1); commit the result.
set -euo pipefail
VITREL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$VITREL_ROOT/scripts/common.sh"

SECONDS_EACH=${1:-60}
shift || true

BUILD="$VITREL_ROOT/build-fuzz"
if [ "${VITREL_FUZZ_BUILD:-1}" != 0 ]; then
  install_missing "${VITREL_PACKAGES[@]}"
  build_project "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVITREL_BUILD_FUZZ=ON
fi

DATA="$VITREL_ROOT/tests/data"
SEEDS="$VITREL_ROOT/fuzz/seeds"
COMMITTED="$VITREL_ROOT/fuzz/corpus"

# Prints the seed folders of a target, one a line: its committed corpus, the fixtures of its
# format, and the target's own seeds in fuzz/seeds/.
seed_folders() {
  local target=$1
  echo "$COMMITTED/$target"
  case "$target" in
    BmpLoaderFuzzer|BmpDiffFuzzer) echo "$DATA/bmp" ;;
    TgaLoaderFuzzer|TgaDiffFuzzer) echo "$DATA/tga" ;;
    DdsLoaderFuzzer|DdsCubemapFuzzer) echo "$DATA/dds" ;;
    JpegLoaderFuzzer|JpegDiffFuzzer) echo "$DATA/jpeg" ;;
    PngLoaderFuzzer|PngDiffFuzzer) echo "$DATA/png" ;;
    ZipSourceFuzzer) echo "$DATA/zip" ;;
    RarSourceFuzzer) echo "$DATA/rar" ;;
    HdrLoaderFuzzer|HdrDiffFuzzer) echo "$DATA/hdr" ;;
    PfmLoaderFuzzer) echo "$DATA/pfm" ;;
    PnmLoaderFuzzer|PnmDiffFuzzer) echo "$DATA/pnm" ;;
    GifLoaderFuzzer|GifDiffFuzzer) echo "$DATA/gif" ;;
    PsdLoaderFuzzer|PsdDiffFuzzer) echo "$DATA/psd" ;;
  esac
  echo "$SEEDS/$target"
}

# Prints the dictionary of a target, if its format has one.
dictionary() {
  case "$1" in
    BmpLoaderFuzzer|BmpDiffFuzzer) echo "$VITREL_ROOT/fuzz/dict/bmp.dict" ;;
    TgaLoaderFuzzer|TgaDiffFuzzer) echo "$VITREL_ROOT/fuzz/dict/tga.dict" ;;
    DdsLoaderFuzzer|DdsCubemapFuzzer) echo "$VITREL_ROOT/fuzz/dict/dds.dict" ;;
    JpegLoaderFuzzer|JpegDiffFuzzer) echo "$VITREL_ROOT/fuzz/dict/jpeg.dict" ;;
    PngLoaderFuzzer|PngDiffFuzzer) echo "$VITREL_ROOT/fuzz/dict/png.dict" ;;
    KtxLoaderFuzzer) echo "$VITREL_ROOT/fuzz/dict/ktx.dict" ;;
    ZipSourceFuzzer) echo "$VITREL_ROOT/fuzz/dict/zip.dict" ;;
    RarSourceFuzzer|Rar15UnpackerFuzzer|Rar20UnpackerFuzzer) echo "$VITREL_ROOT/fuzz/dict/rar.dict" ;;
    DataFuzzer) echo "$VITREL_ROOT/fuzz/dict/data.dict" ;;
    HdrLoaderFuzzer|HdrDiffFuzzer) echo "$VITREL_ROOT/fuzz/dict/hdr.dict" ;;
    PfmLoaderFuzzer) echo "$VITREL_ROOT/fuzz/dict/pfm.dict" ;;
    PnmLoaderFuzzer|PnmDiffFuzzer) echo "$VITREL_ROOT/fuzz/dict/pnm.dict" ;;
    GifLoaderFuzzer|GifDiffFuzzer) echo "$VITREL_ROOT/fuzz/dict/gif.dict" ;;
    PsdLoaderFuzzer|PsdDiffFuzzer) echo "$VITREL_ROOT/fuzz/dict/psd.dict" ;;
  esac
}

if [ $# -gt 0 ]; then
  TARGETS=("$@")
else
  TARGETS=()
  for binary in "$BUILD"/fuzz/*Fuzzer; do
    TARGETS+=("$(basename "$binary")")
  done
fi
CORES=${VITREL_FUZZ_CORES:-$(nproc)}
[ "$CORES" -ge 1 ] || CORES=1
JOBS=${VITREL_FUZZ_JOBS:-$(( CORES / ${#TARGETS[@]} ))}
[ "$JOBS" -ge 1 ] || JOBS=1

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
# The archive targets write every input to a temporary file; in memory that costs no disk I/O.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one target for SECONDS_EACH seconds; its output goes to build-fuzz/logs/<target>.log.
run_target() {
  local target=$1
  local corpus="$BUILD/corpus/$target"
  local findings="$BUILD/findings/$target"
  mkdir -p "$corpus" "$findings" "$BUILD/logs"
  # Standard output is closed: the ZIP source announces every archive it opens.
  local arguments=(-rss_limit_mb=2048 -timeout=10 -max_total_time="$SECONDS_EACH" -close_fd_mask=1
                   -artifact_prefix="$findings/" -print_final_stats=1)
  if [ "$JOBS" -gt 1 ]; then
    # A fork-mode run otherwise carries on past slow and oversized inputs.
    arguments+=(-fork="$JOBS" -ignore_timeouts=0 -ignore_ooms=0 -ignore_crashes=0)
  fi
  local dict
  dict=$(dictionary "$target")
  [ -n "$dict" ] && arguments+=(-dict="$dict")
  local folders=("$corpus")
  local folder
  while read -r folder; do
    [ -d "$folder" ] && folders+=("$folder")
  done < <(seed_folders "$target")
  # The time taken, CPU time of every process of the target included, goes to <target>.time.
  local TIMEFORMAT="%R s elapsed, %U s user and %S s system CPU"
  # The outer limit only guards against a report that never finishes.
  { time (cd "$findings" && timeout --kill-after=30 $((SECONDS_EACH + 600)) \
            "$BUILD/fuzz/$target" "${arguments[@]}" "${folders[@]}" \
            >"$BUILD/logs/$target.log" 2>&1); } 2>"$BUILD/logs/$target.time"
}

RUNNING_AT_ONCE=$(( CORES / JOBS ))
[ "$RUNNING_AT_ONCE" -ge 1 ] || RUNNING_AT_ONCE=1
echo "== Fuzzing ${#TARGETS[@]} targets for $SECONDS_EACH s each, $JOBS process(es) per target," \
     "$RUNNING_AT_ONCE target(s) at a time"
for target in "${TARGETS[@]}"; do
  if [ ! -x "$BUILD/fuzz/$target" ]; then
    echo "No fuzz target $target" >&2
    exit 1
  fi
done
for target in "${TARGETS[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$RUNNING_AT_ONCE" ]; do
    wait -n || true
  done
  rm -f "$BUILD/logs/$target.status"
  ( set +e; run_target "$target"; echo $? >"$BUILD/logs/$target.status" ) &
done
wait

# Prints the last number that follows the given libFuzzer label in a target's log.
last_number() {
  grep -Eo "$2[: ]+[0-9]+" "$BUILD/logs/$1.log" | grep -Eo '[0-9]+$' | tail -n 1 || true
}

# Prints the CPU seconds (user and system) that a target's processes used.
cpu_seconds() {
  awk '{ for (i = 1; i < NF; i++) if ($(i + 1) == "s" && ($(i + 2) == "user" || $(i + 2) == "system")) sum += $i }
       END { printf "%.1f", sum }' "$BUILD/logs/$1.time"
}

FAILED=0
for target in "${TARGETS[@]}"; do
  if [ "$(cat "$BUILD/logs/$target.status" 2>/dev/null)" != 0 ]; then
    FAILED=1
    echo "$target: FINDING, see $BUILD/logs/$target.log and $BUILD/findings/$target/" >&2
    grep -E 'ERROR: |SUMMARY: |runtime error' "$BUILD/logs/$target.log" | head -n 5 >&2 || true
  fi
done

# The executions: libFuzzer's own count and rate, the rate per CPU second (what one core
# makes, whatever the number of processes), and the coverage reached.
echo "== Executions (each target $SECONDS_EACH s, $JOBS process(es))"
printf '%-20s %12s %10s %12s %8s %8s\n' target executions exec/s "per CPU s" cov "CPU s"
for target in "${TARGETS[@]}"; do
  runs=$(last_number "$target" 'stat::number_of_executed_units')
  [ -n "$runs" ] || runs=$(grep -Eo '^#[0-9]+' "$BUILD/logs/$target.log" | tr -d '#' | sort -n | tail -n 1 || true)
  rate=$(last_number "$target" 'exec/s')
  cov=$(last_number "$target" 'cov')
  cpu=$(cpu_seconds "$target")
  per_cpu=$(awk -v r="${runs:-0}" -v c="$cpu" 'BEGIN { if (c > 0) printf "%d", r / c; else print "?" }')
  note=""
  [ "$per_cpu" != "?" ] && [ "$per_cpu" -lt 5000 ] && note="  below 5,000 a second"
  printf '%-20s %12s %10s %12s %8s %8s%s\n' "$target" "${runs:-?}" "${rate:-?}" "$per_cpu" \
    "${cov:-?}" "$cpu" "$note"
done

if [ "${VITREL_FUZZ_MERGE:-0}" = 1 ] && [ "$FAILED" -eq 0 ]; then
  echo "== Merging the grown corpora into fuzz/corpus/"
  for target in "${TARGETS[@]}"; do
    merged=$(mktemp -d "$BUILD/merge-$target.XXXXXX")
    folders=()
    while read -r folder; do
      [ -d "$folder" ] && folders+=("$folder")
    done < <(seed_folders "$target")
    [ -d "$BUILD/corpus/$target" ] && folders+=("$BUILD/corpus/$target")
    if (cd "$merged" && "$BUILD/fuzz/$target" -merge=1 -rss_limit_mb=2048 -timeout=10 \
          -close_fd_mask=1 "$merged" "${folders[@]}" >"$BUILD/logs/$target.merge.log" 2>&1); then
      rm -rf "$COMMITTED/$target"
      mkdir -p "$COMMITTED/$target"
      find "$merged" -maxdepth 1 -type f -exec mv {} "$COMMITTED/$target/" \;
      echo "$target: $(ls "$COMMITTED/$target" | wc -l) inputs," \
           "$(du -sk "$COMMITTED/$target" | cut -f1) KiB"
    else
      FAILED=1
      echo "$target: the merge failed, see $BUILD/logs/$target.merge.log" >&2
    fi
    rm -rf "$merged"
  done
fi
[ "$FAILED" -eq 0 ] && echo "No fuzz target found anything."
exit "$FAILED"
