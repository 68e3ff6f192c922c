#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a plain build and once
# under AddressSanitizer and UndefinedBehaviorSanitizer, on a virtual display where no
# display exists; then the tests that use threads (their names contain "Thread") under
# ThreadSanitizer. Then builds the Debian packages and programs against them
# (scripts/test-packages.sh; VITREL_PACKAGES_TEST=0 leaves it out). Then runs every fuzz
# target briefly (scripts/fuzz.sh, 60 seconds each, as many at a time as there are cores, from
# the committed corpora; VITREL_FUZZ_SECONDS sets another time, 0 leaves the fuzzing out).
set -euo pipefail
VITREL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$VITREL_ROOT/scripts/common.sh"

install_missing "${VITREL_PACKAGES[@]}"
display_works || start_virtual_display

build_project "$VITREL_ROOT/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_project "$VITREL_ROOT/build-asan" -DCMAKE_BUILD_TYPE=Debug -DVITREL_SANITIZE=ON
# Only the test program is built under ThreadSanitizer: the thread tests are all in it.
cmake -S "$VITREL_ROOT" -B "$VITREL_ROOT/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVITREL_TSAN=ON
cmake --build "$VITREL_ROOT/build-tsan" -j "${VITREL_JOBS:-$(nproc)}" --target vitrel-tests

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
echo "== Tests, plain build"
ctest --test-dir "$VITREL_ROOT/build" --output-on-failure -j "$(nproc)"
echo "== Tests, AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir "$VITREL_ROOT/build-asan" --output-on-failure -j "$(nproc)"
echo "== Tests that use threads, ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$VITREL_ROOT/build-tsan" -R Thread --no-tests=error --output-on-failure -j "$(nproc)"
if [ "${VITREL_PACKAGES_TEST:-1}" != 0 ]; then
  echo "== Debian packages"
  "$VITREL_ROOT/scripts/test-packages.sh"
fi
FUZZ_SECONDS=${VITREL_FUZZ_SECONDS:-60}
if [ "$FUZZ_SECONDS" != 0 ]; then
  echo "== Fuzz targets, $FUZZ_SECONDS s each"
  "$VITREL_ROOT/scripts/fuzz.sh" "$FUZZ_SECONDS"
fi
echo "All tests passed."
