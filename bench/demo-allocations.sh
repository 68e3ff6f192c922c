#!/usr/bin/env bash
# Counts the allocations the demonstration makes while it draws, attributed to the module
# that asks for each block, next to a bare GLUT window program; then measures each program's
# time from start to its first frame (the median of several starts). Runs on DISPLAY when it
# answers, else on a virtual display of its own. Expects a build with -DVITREL_BUILD_BENCH=ON
# in build/ (scripts/bench.sh makes one).
set -euo pipefail
VITREL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$VITREL_ROOT/scripts/common.sh"
BUILD=${VITREL_BUILD:-$VITREL_ROOT/build}
COUNTER="$BUILD/bench/libvitrel-alloc-count.so"
DEMO_DIR="$BUILD/demo/examples/vitrel"
BARE="$BUILD/bench/vitrel-bare-window"
FRAMES=${VITREL_ALLOC_FRAMES:-300}
STARTS=${VITREL_STARTS:-21}

display_works || start_virtual_display

# run_counted PROGRAM: runs it under the counting allocator until it has drawn enough frames.
run_counted() {
  local frames=$1 warmup=$2
  shift 2
  (cd "$DEMO_DIR" && LD_PRELOAD="$COUNTER" VITREL_ALLOC_FRAMES="$frames" \
     VITREL_ALLOC_WARMUP="$warmup" VITREL_START_NS=$(date +%s%N) timeout 120 "$@")
}

# The bare window runs three times: clearing only, drawing the demonstration's first solid,
# and allocating one block of its own per frame (the control: it must show one per frame).
for command in "$DEMO_DIR/vitrel-demo" "$BARE" "$BARE teapot" "$BARE allocate"; do
  echo "== $(basename "$command"): allocations per frame, by the module that asked"
  # shellcheck disable=SC2086
  run_counted "$FRAMES" 20 $command 2>&1 | grep -v "^first frame"
done

# The starts take turns, so that a change in the machine's load falls on all three alike.
commands=("$DEMO_DIR/vitrel-demo" "$BARE" "$BARE teapot")
declare -A times
for _ in $(seq "$STARTS"); do
  for command in "${commands[@]}"; do
    # shellcheck disable=SC2086
    times[$command]+="$(run_counted 1 1 $command 2>&1 | sed -n 's/^first frame after \(.*\) ms$/\1/p') "
  done
done
for command in "${commands[@]}"; do
  # shellcheck disable=SC2086
  median=$(printf '%s\n' ${times[$command]} | sort -n | sed -n "$(( (STARTS + 1) / 2 ))p")
  echo "== $(basename "$command"): first frame after $median ms (median of $STARTS starts)"
done
