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

# Wine: a prefix of our own in the build folder, its messages off, no offer to install Mono or
# Gecko. One persistent server with the prefix's processes, started first: otherwise ninja and
# ctest would wait on the pipes that these inherit from whichever program started them.
export WINEPREFIX=$BUILD/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
display_works || start_virtual_display
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== Preparing the Wine prefix"
  "$WINE" wineboot --init >/dev/null 2>&1 || true
  "$WINESERVER" -w
  # freeglut takes DISPLAY for the name of a Windows display device; the Windows side gets the
  # name of the real one, so that it stops warning at every start.
  "$WINE" reg add 'HKCU\Environment' /v DISPLAY /t REG_SZ /d DISPLAY /f >/dev/null 2>&1
  "$WINESERVER" -w
fi
"$WINESERVER" -p 2>/dev/null || true  # a server already running serves as well
# The prefix's own processes (services, devices) start with the first program and stay with the
# server; started here, they hold no pipe of the build or of ctest open.
"$WINE" wineboot </dev/null >/dev/null 2>&1 || true
trap '"$WINESERVER" -k 2>/dev/null || true; [ -n "${VITREL_XVFB_PID:-}" ] && kill "$VITREL_XVFB_PID" 2>/dev/null || true' EXIT

started=$SECONDS
echo "== Cross build"
cmake -S "$VITREL_ROOT" -B "$BUILD/project" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$VITREL_ROOT/cmake/toolchain-mingw64.cmake" \
  -DVITREL_WINDOWS_PREFIX="$VITREL_PREFIX" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD/project" -j "$VITREL_JOBS"
build_seconds=$((SECONDS - started))

# Runs the demonstration under Wine from its run directory, with any extra environment given;
# prints its exit status. With "picture" it waits for the window, keeps a picture of it and
# ends the program with q.
run_demo() {
  local mode=$1
  shift
  local status=0
  (cd "$BUILD/project/demo/examples/vitrel" && exec env "$@" timeout 120 "$WINE" ./vitrel-demo.exe) &
  local demo=$!
  if [ "$mode" = picture ]; then
    local window=""
    for _ in $(seq 1 200); do
      window=$(xdotool search --onlyvisible --name "OpenGL Vitrel example" 2>/dev/null | head -n 1 || true)
      [ -n "$window" ] && break
      kill -0 "$demo" 2>/dev/null || break
      sleep 0.1
    done
    if [ -n "$window" ]; then
      xdotool windowmove --sync "$window" 0 0 || true
      sleep "${VITREL_DEMO_SECONDS:-4}"
      import -window "$window" "$BUILD/vitrel-demo.png"
      xdotool windowfocus --sync "$window" key q || true
      echo "Picture of the window: $BUILD/vitrel-demo.png"
    else
      echo "The demonstration ended before its window appeared."
    fi
  fi
  wait "$demo" || status=$?
  echo "Exit status of the demonstration: $status"
  return "$status"
}

started=$SECONDS
echo "== The demonstration under Wine"
run_demo picture
echo "== The demonstration under Wine, on a driver without GLSL (exit status 1 expected)"
glsl_status=0
run_demo quit MESA_EXTENSION_OVERRIDE=-GL_ARB_fragment_shader || glsl_status=$?
[ "$glsl_status" = 1 ]
demo_seconds=$((SECONDS - started))

started=$SECONDS
echo "== Tests under Wine"
ctest --test-dir "$BUILD/project" --output-on-failure -j "$VITREL_JOBS" --timeout 600
test_seconds=$((SECONDS - started))

echo "Windows: dependencies ${deps_seconds} s, cross build ${build_seconds} s," \
     "demonstration ${demo_seconds} s, tests ${test_seconds} s."
