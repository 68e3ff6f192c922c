#!/usr/bin/env bash
# Builds the Debian packages from a copy of the tree, checks them with lintian, unpacks them
# into a scratch prefix with dpkg -x and builds and runs programs against what they hold:
#   - dpkg-buildpackage -us -uc -b in build-packages/vitrel-VERSION/ (the tree's files as git
#     knows them, committed or not; what is ignored stays out, as from a fresh clone);
#   - lintian on the .changes, failing on any error or warning (overrides, each with its
#     reason, are in debian/*.lintian-overrides);
#   - dpkg -x of the packages into build-packages/root/;
#   - the consumer of tests/package/consumer through find_package and through pkg-config,
#     against the shared library; a static link against libvitrel-gl.a and libvitrel-core.a; vitrel-image --version
#     and the manual page through man -l; vitrel-view --headless on a picture.
# VITREL_PACKAGES_INSTALL=1 also installs the packages for real (apt-get install ./*.deb,
# as root; for CI machines that are thrown away) and builds the consumer against /usr.
set -euo pipefail
VITREL_ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$VITREL_ROOT/scripts/common.sh"

install_missing "${VITREL_PACKAGES[@]}" "${VITREL_DEBIAN_PACKAGES[@]}"
display_works || start_virtual_display

work="$VITREL_ROOT/build-packages"
version=$(sed -n 's/^#define VITREL_VERSION_STRING "\(.*\)"/\1/p' "$VITREL_ROOT/core/Version.h")
source_dir="$work/vitrel-$version"
root="$work/root"
jobs=${VITREL_JOBS:-$(nproc)}
rm -rf "$work"
mkdir -p "$source_dir" "$root"

echo "== Copying the tree to $source_dir"
(cd "$VITREL_ROOT" && git ls-files -z --cached --others --exclude-standard |
   while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
   tar --null -T - -cf -) | tar -xf - -C "$source_dir"

echo "== dpkg-buildpackage"
(cd "$source_dir" &&
 DEB_BUILD_OPTIONS="parallel=$jobs" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) || {
  tail -60 "$work/build.log"; echo "dpkg-buildpackage failed; the log is $work/build.log"; exit 1; }
debs=("$work"/*.deb)
ls -l "${debs[@]}"

echo "== lintian"
# lintian says every tag it finds, information included; errors and warnings fail the run.
lintian_status=0
lintian --fail-on error,warning --display-info "$work"/vitrel_*.changes >"$work/lintian.log" 2>&1 ||
  lintian_status=$?
grep -v "^running with root privileges" "$work/lintian.log" || true
[ "$lintian_status" = 0 ] || { echo "lintian found errors or warnings"; exit 1; }

echo "== dpkg -x into $root"
for deb in "${debs[@]}"; do
  dpkg -x "$deb" "$root"
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir="$root/usr/lib/$multiarch"
for file in usr/bin/vitrel-image usr/bin/vitrel-view usr/share/man/man1/vitrel-image.1.gz \
            "usr/lib/$multiarch/libvitrel-core.so.0.2" "usr/lib/$multiarch/libvitrel-core.so" \
            "usr/lib/$multiarch/libvitrel-gl.so.0.2" "usr/lib/$multiarch/libvitrel-gl.so" \
            "usr/lib/$multiarch/libvitrel-core.a" "usr/lib/$multiarch/libvitrel-gl.a" \
            "usr/lib/$multiarch/pkgconfig/vitrel.pc" "usr/lib/$multiarch/pkgconfig/vitrel-core.pc" \
            "usr/lib/$multiarch/cmake/vitrel/vitrelConfig.cmake" usr/include/vitrel/vitrel.h \
            usr/share/doc/libvitrel-core0.2/copyright usr/share/doc/libvitrel-gl0.2/copyright; do
  [ -e "$root/$file" ] || { echo "the packages hold no $file"; exit 1; }
done

# Runs the consumer and compares what it prints with what it should.
expected="vitrel $version
data/a.txt 3
missing, printed: Cannot load \"no-such-image.tga\"
linked
uploaded"
run_consumer() {
  local output
  output=$(LD_LIBRARY_PATH="${2:-}" LIBGL_ALWAYS_SOFTWARE=1 "$1")
  if [ "$output" != "$expected" ]; then
    printf 'the consumer %s printed:\n%s\n' "$1" "$output"
    exit 1
  fi
  echo "ran $1"
}

echo "== Programs against the unpacked packages"
consumer="$VITREL_ROOT/tests/package/consumer"
cmake -S "$consumer" -B "$work/find-package" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/find-package" -j "$jobs" >/dev/null
run_consumer "$work/find-package/consumer" "$libdir"

export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
c++ -std=c++17 "$consumer/main.cpp" -o "$work/pkg-config-consumer" \
    $(pkg-config --cflags --libs vitrel glut)
run_consumer "$work/pkg-config-consumer" "$libdir"
# The static library needs what the framework links named by hand: the packaged .pc file
# describes the shared one.
# shellcheck disable=SC2046
c++ -std=c++17 "$consumer/main.cpp" -o "$work/static-consumer" -I"$root/usr/include" \
    "$libdir/libvitrel-gl.a" -Wl,--undefined=vitrel_gl_texture_uploads "$libdir/libvitrel-core.a" \
    $(pkg-config --libs glut glu gl glx egl x11 libjpeg libpng zlib libdeflate) -lm
run_consumer "$work/static-consumer"

[ "$(LD_LIBRARY_PATH="$libdir" "$root/usr/bin/vitrel-image" --version)" = "vitrel-image $version" ]
page=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$root/usr/share/man/man1/vitrel-image.1.gz" 2>&1)
for command in info convert raw cat ls sheet view; do
  grep -q "^       vitrel-image $command " <<<"$page" || { echo "man shows no $command"; exit 1; }
done
echo "vitrel-image and its manual page: ok"
picture=$(ls "$VITREL_ROOT"/tests/data/tga/*.tga | head -1)
env -u DISPLAY LD_LIBRARY_PATH="$libdir" LIBGL_ALWAYS_SOFTWARE=1 \
  "$root/usr/bin/vitrel-view" --headless "$work/view.png" "$picture"
[ -s "$work/view.png" ] || { echo "vitrel-view wrote no picture"; exit 1; }
echo "vitrel-view --headless: ok"

if [ "${VITREL_PACKAGES_INSTALL:-0}" = 1 ]; then
  echo "== apt-get install"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${debs[@]}"
  cmake -S "$consumer" -B "$work/installed" >/dev/null
  cmake --build "$work/installed" -j "$jobs" >/dev/null
  run_consumer "$work/installed/consumer"
  man -w vitrel-image >/dev/null
  vitrel-image --version
fi
echo "The packages build, pass lintian and serve a consumer."
