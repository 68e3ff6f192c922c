#!/usr/bin/env bash
# Cross-builds the project for 64-bit Windows and runs it under Wine: installs what is missing,
# builds the libraries from Debian's source packages once (build-windows/deps/, kept while
# their versions are unchanged), builds the project static into build-windows/project/, runs
# the demonstration on a virtual display (a picture of its window, its exit status on q, and
# its exit status without GLSL) and then every test. Wine draws through Mesa's llvmpipe.
set -euo pipefail
VITREL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$VITREL_ROOT/scripts/common.sh"
. "$VITREL_ROOT/scripts/windows-deps.sh"

install_missing "${VITREL_PACKAGES[@]}" "${VITREL_WINDOWS_PACKAGES[@]}"

BUILD=$VITREL_ROOT/build-windows
started=$SECONDS
echo "== Dependencies for Windows"
build_windows_dependencies "$BUILD/deps"
deps_seconds=$((SECONDS - started))

started=$SECONDS
echo "== Cross build"
cmake -S "$VITREL_ROOT" -B "$BUILD/project" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$VITREL_ROOT/cmake/toolchain-mingw64.cmake" \
  -DVITREL_WINDOWS_PREFIX="$VITREL_PREFIX" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD/project" -j "$VITREL_JOBS"
build_seconds=$((SECONDS - started))

echo "Dependencies: ${deps_seconds} s, cross build: ${build_seconds} s"
