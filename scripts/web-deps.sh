# Builds the libraries the web build links, from Debian's source packages, with emcc, static,
# into one prefix inside the build folder. Sourced by test-web.sh, not run.
#
# As for Windows (windows-deps.sh, whose source-package helpers this reuses), each library is
# built once and kept while the version of the Debian package the Linux build uses is
# unchanged; a stamp in the prefix records what was built. Emscripten's own ports would be
# downloaded from the internet instead.

. "$VITREL_ROOT/scripts/windows-deps.sh"

VITREL_EMSCRIPTEN_TOOLCHAIN=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake

# Configures, builds and installs one CMake project with emcc into the prefix. Arguments: a
# name, the source folder, then extra CMake arguments.
web_build_cmake_dependency() {
  local name=$1 source=$2
  shift 2
  local build=$VITREL_DEPS/build/$name
  rm -rf "$build"
  mkdir -p "$VITREL_DEPS/build"
  cmake -S "$source" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$VITREL_EMSCRIPTEN_TOOLCHAIN" \
    -DCMAKE_PREFIX_PATH="$VITREL_PREFIX" -DCMAKE_FIND_ROOT_PATH="$VITREL_PREFIX" \
    -DCMAKE_INSTALL_PREFIX="$VITREL_PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@" >"$build.log" 2>&1 ||
    { tail -n 30 "$build.log" >&2; return 1; }
  cmake --build "$build" -j "$VITREL_JOBS" >>"$build.log" 2>&1 &&
    cmake --install "$build" >>"$build.log" 2>&1 ||
    { tail -n 30 "$build.log" >&2; return 1; }
}

# zlib's own CMake file wants the Windows resource Debian's source leaves out, and renames a
# header in the source: its library files are compiled by hand in a copy instead.
web_build_zlib() {
  local source=$1
  local build=$VITREL_DEPS/build/zlib
  rm -rf "$build"
  mkdir -p "$VITREL_DEPS/build"
  cp -r "$source" "$build"
  (cd "$build" && [ -f zconf.h ] || cp zconf.h.in zconf.h
   emcc -O2 -D_LARGEFILE64_SOURCE=1 -DHAVE_UNISTD_H -c adler32.c compress.c crc32.c deflate.c \
     gzclose.c gzlib.c gzread.c gzwrite.c infback.c inffast.c inflate.c inftrees.c trees.c \
     uncompr.c zutil.c && emar rcs libz.a ./*.o) >"$build.log" 2>&1 ||
    { tail -n 30 "$build.log" >&2; return 1; }
  mkdir -p "$VITREL_PREFIX/include" "$VITREL_PREFIX/lib"
  cp "$build/zlib.h" "$build/zconf.h" "$VITREL_PREFIX/include/"
  cp "$build/libz.a" "$VITREL_PREFIX/lib/"
}

web_build_libpng() {
  web_build_cmake_dependency libpng "$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
    -DZLIB_ROOT="$VITREL_PREFIX" -DZLIB_LIBRARY="$VITREL_PREFIX/lib/libz.a" \
    -DZLIB_INCLUDE_DIR="$VITREL_PREFIX/include"
}

# CMake's type-size check misreads what emcc writes: wasm32's sizes are given.
web_build_libjpeg_turbo() {
  web_build_cmake_dependency libjpeg-turbo "$1" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF -DHAVE_SIZE_T=TRUE -DSIZE_T=4 \
    -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4
}

# libdeflate's Makefile, with emcc for the compiler; a pkg-config file as the Linux package has.
web_build_libdeflate() {
  local source=$1
  local build=$VITREL_DEPS/build/libdeflate
  rm -rf "$build"
  mkdir -p "$VITREL_DEPS/build"
  cp -r "$source" "$build"
  make -C "$build" -j "$VITREL_JOBS" CC=emcc AR=emar libdeflate.a >"$build.log" 2>&1 ||
    { tail -n 30 "$build.log" >&2; return 1; }
  mkdir -p "$VITREL_PREFIX/include" "$VITREL_PREFIX/lib/pkgconfig"
  cp "$build/libdeflate.h" "$VITREL_PREFIX/include/"
  cp "$build/libdeflate.a" "$VITREL_PREFIX/lib/libdeflate.a"
  cat >"$VITREL_PREFIX/lib/pkgconfig/libdeflate.pc" <<PC
prefix=$VITREL_PREFIX
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: libdeflate
Description: DEFLATE, zlib and gzip, static for WebAssembly
Version: ${2:-0}
Libs: -L\${libdir} -ldeflate
Cflags: -I\${includedir}
PC
}

web_build_googletest() {
  web_build_cmake_dependency googletest "$1" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=ON
}

# Builds whichever library is missing from the prefix or was built from another version.
# Sets VITREL_DEPS (the dependencies' folder) and VITREL_PREFIX (where they are installed).
build_web_dependencies() {
  local folder=$1
  VITREL_DEPS=$folder
  VITREL_PREFIX=$folder/prefix
  VITREL_JOBS=${VITREL_JOBS:-$(nproc)}
  mkdir -p "$VITREL_PREFIX/stamps"
  write_private_apt_config

  # library:source package:installed binary package whose version it follows; zlib first,
  # as libpng is built against it.
  local entries=(
    zlib:zlib:zlib1g-dev
    libpng:libpng1.6:libpng-dev
    libjpeg_turbo:libjpeg-turbo:libjpeg62-turbo-dev
    libdeflate:libdeflate:libdeflate-dev
    googletest:googletest:googletest
  )
  local entry library package binary version stamp source started
  for entry in "${entries[@]}"; do
    IFS=: read -r library package binary <<<"$entry"
    version=$(installed_source_version "$binary")
    stamp=$VITREL_PREFIX/stamps/$package=$version
    [ -e "$stamp" ] && continue
    started=$SECONDS
    if [ "$package" = googletest ]; then
      source=/usr/src/googletest
    else
      fetch_source "$package" "$version"
      source=$VITREL_SOURCE
    fi
    echo "Building $package $version for the web"
    rm -f "$VITREL_PREFIX/stamps/$package="*
    "web_build_$library" "$source" "$version"
    touch "$stamp"
    echo "  $package: $((SECONDS - started)) s"
  done
}
