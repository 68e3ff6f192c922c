# Shared helpers of the project's scripts: package installation and the virtual display.
# Sourced, not run.

# The Debian packages the project builds, tests and demonstrates with. clang and its runtime
# libraries (for the sanitizer and fuzz builds) come as Debian's default version.
VITREL_PACKAGES=(
  build-essential cmake pkg-config clang libclang-rt-dev
  freeglut3-dev libgl-dev libegl-dev libgles-dev libegl-mesa0 libglu1-mesa-dev libgl1-mesa-dri mesa-utils libx11-dev
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libdeflate-dev
  libgtest-dev libgmock-dev libstb-dev
  xvfb xauth x11-utils xdotool imagemagick zip netpbm
)

# What the Windows build adds (scripts/test-windows.sh): the mingw-w64 cross compiler, Wine to
# run its programs, nasm for libjpeg-turbo, dpkg-dev to unpack Debian's source packages,
# ninja, GoogleTest's source.
VITREL_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64 nasm dpkg-dev ninja-build googletest
)

# What the web build adds (scripts/test-web.sh): Debian's Emscripten (which brings clang, lld
# and node), Chromium to test the page in, and what the libraries' source packages are built
# with, as for Windows.
VITREL_WEB_PACKAGES=(emscripten chromium python3 dpkg-dev ninja-build googletest)

# Runs a command as root: directly when we are root, through sudo otherwise.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  else
    sudo "$@"
  fi
}

# Installs whichever of the given packages are missing, after one apt-get update.
install_missing() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# Tells whether DISPLAY names an X server that answers.
display_works() {
  [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1
}

# Starts Xvfb on a free display number and exports DISPLAY; the server ends with the script.
start_virtual_display() {
  local number=90
  while [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ]; do
    number=$((number + 1))
  done
  Xvfb ":${number}" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  VITREL_XVFB_PID=$!
  trap 'kill "$VITREL_XVFB_PID" 2>/dev/null' EXIT
  export DISPLAY=":${number}"
  local tries=0
  until xdpyinfo >/dev/null 2>&1; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
      echo "The virtual display did not start." >&2
      return 1
    fi
    sleep 0.1
  done
  echo "Started a virtual display on $DISPLAY."
}

# Configures and builds the project into the given folder with extra CMake arguments, with
# VITREL_JOBS compilations at a time (default: one per processor).
build_project() {
  local folder=$1
  shift
  cmake -S "$VITREL_ROOT" -B "$folder" "$@"
  cmake --build "$folder" -j "${VITREL_JOBS:-$(nproc)}"
}
