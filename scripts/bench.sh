#!/usr/bin/env bash
# Installs what is missing, builds the benchmark, makes its corpus, checks that every decoder
# agrees with its peers, runs every benchmark and prints the table of medians and ratios, then
# times whole processes of our tool against their peers (bench/processes.py).
# Extra arguments go to the benchmark program (for example --benchmark_filter=tga).
set -euo pipefail
VITREL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$VITREL_ROOT/scripts/common.sh"

install_missing "${VITREL_PACKAGES[@]}" libbenchmark-dev libstb-dev libsoil-dev libdevil-dev \
  libzip-dev libphysfs-dev libarchive-dev libunarr-dev python3 python3-pil libnvtt-bin \
  libarchive-tools time
BUILD="$VITREL_ROOT/build"
build_project "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVITREL_BUILD_BENCH=ON

# glibc stats /etc/localtime on every time conversion when TZ is not set.
export TZ=UTC
export VITREL_BENCH_CORPUS="$BUILD/bench-corpus"
"$VITREL_ROOT/bench/make-corpus.sh" "$VITREL_BENCH_CORPUS" >/dev/null
# Debian's own interpreter, which python3-pil installs Pillow for.
PILLOW_PYTHON=/usr/bin/python3
PILLOW_TIMES="$BUILD/bench-pillow.json"
echo "== Pillow's block decoder"
taskset -c "$(( $(nproc) - 1 ))" "$PILLOW_PYTHON" "$VITREL_ROOT/bench/pillow-blocks.py" time \
  "$VITREL_BENCH_CORPUS" "$PILLOW_TIMES"
echo "== Agreement"
"$BUILD/bench/vitrel-bench" --check
echo "== Benchmarks"
RESULTS="$BUILD/bench-results.json"
# One processor for the whole run: no migrations between cores in the middle of a timing.
PIN=(taskset -c "$(( $(nproc) - 1 ))")
"${PIN[@]}" "$BUILD/bench/vitrel-bench" --benchmark_repetitions="${VITREL_BENCH_REPETITIONS:-15}" \
  --benchmark_min_time="${VITREL_BENCH_MIN_TIME:-0.1}" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$RESULTS" --benchmark_out_format=json "$@" >"$BUILD/bench-console.txt"
python3 "$VITREL_ROOT/bench/table.py" "$RESULTS"
echo
echo "== The block decoder against Pillow's"
"$PILLOW_PYTHON" "$VITREL_ROOT/bench/pillow-blocks.py" ratios "$RESULTS" "$PILLOW_TIMES"
echo
echo "== Whole processes: vitrel-image against stb_image and bsdtar"
python3 "$VITREL_ROOT/bench/processes.py" "$BUILD" "$VITREL_BENCH_CORPUS" \
  "${VITREL_BENCH_PROCESS_ROUNDS:-9}"
