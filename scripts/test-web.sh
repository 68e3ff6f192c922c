#!/usr/bin/env bash
# Builds the demonstration for the web and tests it in a real browser: installs what is
# missing (Debian's emscripten and chromium), builds libpng, libjpeg-turbo, zlib, libdeflate
# and GoogleTest with emcc from Debian's source packages once (build-web/deps/, kept while
# their versions are unchanged), builds the framework, the page's program and the GL-free
# tests to WebAssembly (build-web/project/; the page is laid out in build-web/), runs the tests
# under Node, draws the desktop ES rendition of one moment (build-web/native/), serves the page
# on 127.0.0.1 and checks it in headless Chromium (scripts/web-check.py), leaving the canvas's
# picture in build-web/vitrel-web.png; then the texel-upload probe page (tests/web/).
#
#   ./scripts/test-web.sh           build and test
#   ./scripts/test-web.sh --serve   build, then serve the page at http://127.0.0.1:8000/
#                                   (VITREL_WEB_PORT for another port) until interrupted
set -euo pipefail
VITREL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$VITREL_ROOT/scripts/common.sh"
. "$VITREL_ROOT/scripts/web-deps.sh"

serve=0
if [ "${1:-}" = --serve ]; then
  serve=1
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--serve]" >&2
  exit 2
fi

install_missing "${VITREL_PACKAGES[@]}" "${VITREL_WEB_PACKAGES[@]}"
# Debian's emcc runs its tools with node and finds their modules there only when told, as the
# node on the path may be another build than Debian's own.
export NODE_PATH=/usr/share/nodejs
export VITREL_JOBS=${VITREL_JOBS:-$(nproc)}

BUILD=$VITREL_ROOT/build-web
TOOLCHAIN=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
started=$SECONDS
echo "== Dependencies for the web"
build_web_dependencies "$BUILD/deps"
deps_seconds=$((SECONDS - started))

started=$SECONDS
echo "== Web build"
cmake -S "$VITREL_ROOT" -B "$BUILD/project" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
  -DCMAKE_PREFIX_PATH="$VITREL_PREFIX" -DCMAKE_FIND_ROOT_PATH="$VITREL_PREFIX" \
  -DCMAKE_BUILD_TYPE=Release -DVITREL_BUILD_TOOLS=OFF -DVITREL_INSTALL=OFF \
  -DVITREL_BUILD_TESTS=ON -DVITREL_WEB_DIR="$BUILD" >/dev/null
cmake --build "$BUILD/project" -j "$VITREL_JOBS"
build_seconds=$((SECONDS - started))

if [ "$serve" = 1 ]; then
  port=${VITREL_WEB_PORT:-8000}
  echo "Serving the page at http://127.0.0.1:$port/ (?solid=N&time=S fix the solid and the" \
       "moment); Ctrl-C ends."
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$BUILD"
fi

started=$SECONDS
echo "== GL-free tests under Node"
ctest --test-dir "$BUILD/project" --output-on-failure --timeout 1200
python3 - "$BUILD/project/tests/web-tests.xml" <<'PY'
import sys, xml.etree.ElementTree as tree
suites = tree.parse(sys.argv[1]).getroot()
print(f"Under Node: {suites.get('tests')} tests, {suites.get('failures')} failures, "
      f"{suites.get('errors')} errors")
PY
test_seconds=$((SECONDS - started))

started=$SECONDS
echo "== The desktop ES rendition of the moment the page is checked at"
build_project "$BUILD/native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVITREL_BUILD_TESTS=OFF \
  -DVITREL_BUILD_TOOLS=OFF -DVITREL_INSTALL=OFF >/dev/null
moment=1
(cd "$BUILD/native/demo/examples/vitrel" &&
   env -u DISPLAY ./vitrel-demo --gl es --headless "$BUILD/vitrel-desktop-es.png" \
     --time "$moment" --solid 0)
native_seconds=$((SECONDS - started))

started=$SECONDS
echo "== The page in headless Chromium"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$BUILD" >"$BUILD/http.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/index.html')" \
    2>/dev/null && break
  sleep 0.1
done
page="http://127.0.0.1:$port/index.html?solid=0&time=$moment"
python3 "$VITREL_ROOT/scripts/web-check.py" "$page" \
  "$BUILD/vitrel-desktop-es.png" "$BUILD/vitrel-web.png" --page "$BUILD/vitrel-web-page.png"
echo "== WebGL's texel uploads in headless Chromium"
probe=$(chromium --headless=new $([ "$(id -u)" -eq 0 ] && echo --no-sandbox) \
  --use-angle=swiftshader --enable-unsafe-swiftshader --virtual-time-budget=10000 \
  --dump-dom "http://127.0.0.1:$port/texels.html" 2>/dev/null |
  sed -n 's/^.*<pre id="log">//; /^\(PASS\|FAIL\|Done\):/p')
echo "$probe"
grep -qx "Done: 0 failed." <<<"$probe"
browser_seconds=$((SECONDS - started))

wasm_bytes=$(stat -c %s "$BUILD/vitrel-web.wasm")
echo "The demonstration's .wasm: $wasm_bytes bytes (at most 2 MiB: 2097152)."
[ "$wasm_bytes" -le 2097152 ]
echo "Picture of the canvas: $BUILD/vitrel-web.png"
echo "Web: dependencies ${deps_seconds} s, web build ${build_seconds} s, tests ${test_seconds} s," \
     "desktop rendition ${native_seconds} s, browser ${browser_seconds} s."
