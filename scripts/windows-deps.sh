# Builds the libraries the Windows build links, from Debian's source packages, static, into one
# prefix inside the build folder. Sourced by test-windows.sh, not run.
#
# Each library is built once and kept while its version is unchanged: the version is that of
# the Debian package the Linux build uses (so both builds link the same release), and a stamp
# in the prefix records what was built. Source packages are fetched with an apt configuration
# of our own inside the build folder, which enables Debian's source lists for our lookups only;
# the system's apt configuration is left as it is.

# The source package's version of an installed binary package, e.g. "1.6.39-2+deb12u4".
installed_source_version() {
  dpkg-query -W -f='${source:Version}' "$1"
}

# Writes the private apt configuration: the system's package sources, turned into source lists.
write_private_apt_config() {
  local apt=$VITREL_DEPS/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
  : >"$apt/sources.list"
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt/sources.list"
  fi
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -e "$file" ] || continue
    sed 's/^Types:.*/Types: deb-src/' "$file" >"$apt/sources.list.d/$(basename "$file")"
  done
  cat >"$apt/apt.conf" <<CONF
Dir::Etc::sourcelist "$apt/sources.list";
Dir::Etc::sourceparts "$apt/sources.list.d";
Dir::State::lists "$apt/lists";
Dir::Cache "$apt/cache";
APT::Sandbox::User "root";
CONF
  VITREL_APT_UPDATED=0
}

# Fetches and unpacks a source package of the given version into $VITREL_DEPS/src, and sets
# VITREL_SOURCE to the folder it unpacked to.
fetch_source() {
  local package=$1 version=$2
  local conf=$VITREL_DEPS/apt/apt.conf
  local where=$VITREL_DEPS/src/$package-$version
  if [ ! -d "$where/unpacked" ]; then
    rm -rf "$where"
    mkdir -p "$where"
    if [ "$VITREL_APT_UPDATED" = 0 ]; then
      apt-get -c "$conf" -q update >&2
      VITREL_APT_UPDATED=1
    fi
    # The version the Linux build has or, when the registry no longer serves that one, the
    # newest that it serves whole.
    local candidates=("$version")
    mapfile -t -O 1 candidates < <(apt-cache -c "$conf" showsrc "$package" |
                                   sed -n 's/^Version: //p' | sort -r -V)
    local candidate
    for candidate in "${candidates[@]}"; do
      rm -rf "${where:?}"/*
      if (cd "$where" && apt-get -c "$conf" -q source "$package=$candidate" >&2); then
        break
      fi
    done
    local folder
    folder=$(find "$where" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    [ -n "$folder" ] || { echo "No source for $package." >&2; return 1; }
    mv "$folder" "$where/unpacked"
  fi
  VITREL_SOURCE=$where/unpacked
}

# Configures, builds and installs one CMake project into the prefix. Arguments: a name, the
# source folder, then extra CMake arguments.
build_cmake_dependency() {
  local name=$1 source=$2
  shift 2
  local build=$VITREL_DEPS/build/$name
  rm -rf "$build"
  mkdir -p "$VITREL_DEPS/build"
  cmake -S "$source" -B "$build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$VITREL_ROOT/cmake/toolchain-mingw64.cmake" \
    -DVITREL_WINDOWS_PREFIX="$VITREL_PREFIX" \
    -DCMAKE_INSTALL_PREFIX="$VITREL_PREFIX" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@" >"$build.log" 2>&1 ||
    { tail -n 30 "$build.log" >&2; return 1; }
  cmake --build "$build" -j "$VITREL_JOBS" >>"$build.log" 2>&1 &&
    cmake --install "$build" >>"$build.log" 2>&1 ||
    { tail -n 30 "$build.log" >&2; return 1; }
}

build_libpng() {
  build_cmake_dependency libpng "$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
}

build_libjpeg_turbo() {
  build_cmake_dependency libjpeg-turbo "$1" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=OFF -DCMAKE_ASM_NASM_COMPILER=nasm
}

build_freeglut() {
  build_cmake_dependency freeglut "$1" -DFREEGLUT_BUILD_SHARED_LIBS=OFF \
    -DFREEGLUT_BUILD_STATIC_LIBS=ON -DFREEGLUT_BUILD_DEMOS=OFF
}

# libdeflate's own Makefile builds its static library for mingw as libdeflatestatic.lib; it is
# installed under the usual name with a pkg-config file, as the Linux package has it.
build_libdeflate() {
  local source=$1
  local build=$VITREL_DEPS/build/libdeflate
  rm -rf "$build"
  mkdir -p "$VITREL_DEPS/build"
  cp -r "$source" "$build"
  make -C "$build" -j "$VITREL_JOBS" CC=x86_64-w64-mingw32-gcc-posix \
    AR=x86_64-w64-mingw32-ar libdeflatestatic.lib >"$build.log" 2>&1 ||
    { tail -n 30 "$build.log" >&2; return 1; }
  mkdir -p "$VITREL_PREFIX/include" "$VITREL_PREFIX/lib/pkgconfig"
  cp "$build/libdeflate.h" "$VITREL_PREFIX/include/"
  cp "$build/libdeflatestatic.lib" "$VITREL_PREFIX/lib/libdeflate.a"
  cat >"$VITREL_PREFIX/lib/pkgconfig/libdeflate.pc" <<PC
prefix=$VITREL_PREFIX
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: libdeflate
Description: DEFLATE, zlib and gzip, static for Windows
Version: ${2:-0}
Libs: -L\${libdir} -ldeflate
Cflags: -I\${includedir}
PC
}

build_googletest() {
  build_cmake_dependency googletest "$1" -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF
}

# Builds whichever library is missing from the prefix or was built from another version.
# Sets VITREL_DEPS (the dependencies' folder) and VITREL_PREFIX (where they are installed).
build_windows_dependencies() {
  local folder=$1
  VITREL_DEPS=$folder
  VITREL_PREFIX=$folder/prefix
  VITREL_JOBS=${VITREL_JOBS:-$(nproc)}
  mkdir -p "$VITREL_PREFIX/stamps"
  write_private_apt_config

  # library:source package:installed binary package whose version it follows
  local entries=(
    libpng:libpng1.6:libpng-dev
    libjpeg_turbo:libjpeg-turbo:libjpeg62-turbo-dev
    freeglut:freeglut:freeglut3-dev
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
    echo "Building $package $version for Windows"
    rm -f "$VITREL_PREFIX/stamps/$package="*
    "build_$library" "$source" "$version"
    touch "$stamp"
    echo "  $package: $((SECONDS - started)) s"
  done
}
