#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demonstration. With a display it opens the
# window; without one it runs on a virtual display for a few seconds, saves a picture of the
# window, ends the program with the q key and prints where the picture is and the exit status.
set -euo pipefail
VITREL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$VITREL_ROOT/scripts/common.sh"

install_missing "${VITREL_PACKAGES[@]}"
BUILD="$VITREL_ROOT/build"
build_project "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
RUN_DIR="$BUILD/demo/examples/vitrel"
cd "$RUN_DIR"

if display_works; then
  exec ./vitrel-demo "$@"
fi

start_virtual_display
PICTURE="$BUILD/vitrel-demo.png"
./vitrel-demo "$@" &
DEMO_PID=$!
WINDOW=""
for _ in $(seq 1 100); do
  WINDOW=$(xdotool search --sync --onlyvisible --name "OpenGL Vitrel example" 2>/dev/null | head -n 1 || true)
  [ -n "$WINDOW" ] && break
  kill -0 "$DEMO_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -n "$WINDOW" ]; then
  # Without a window manager the window sits one pixel off the screen, and only what is on the
  # screen can be read back: move it fully onto it.
  xdotool windowmove --sync "$WINDOW" 0 0 || true
  sleep "${VITREL_DEMO_SECONDS:-4}"
  import -window "$WINDOW" "$PICTURE"
  xdotool windowfocus --sync "$WINDOW" key q || true
fi
STATUS=0
wait "$DEMO_PID" || STATUS=$?
if [ -n "$WINDOW" ]; then
  echo "Picture of the window: $PICTURE"
else
  echo "The demonstration ended before its window appeared."
fi
echo "Exit status of the demonstration: $STATUS"
exit "$STATUS"
