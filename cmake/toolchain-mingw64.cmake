# Cross-builds for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads flavour, which
# std::thread and std::mutex need). Executables are linked static, so they import nothing but
# the system's DLLs and run from a copied folder.
#
# The libraries built for Windows live in one prefix, named by VITREL_WINDOWS_PREFIX (a CMake
# variable or an environment variable); the toolchain's own sysroot is searched beside it, and
# nothing of the host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VITREL_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VITREL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VITREL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VITREL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${VITREL_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VITREL_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

if(NOT VITREL_WINDOWS_PREFIX AND DEFINED ENV{VITREL_WINDOWS_PREFIX})
  set(VITREL_WINDOWS_PREFIX $ENV{VITREL_WINDOWS_PREFIX})
endif()
# try_compile projects read this file again; they get the prefix through the environment.
if(VITREL_WINDOWS_PREFIX)
  set(ENV{VITREL_WINDOWS_PREFIX} ${VITREL_WINDOWS_PREFIX})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${VITREL_MINGW_TRIPLET} ${VITREL_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives first, so that -static never has an import library to choose.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib)

# The host's pkg-config files describe Linux libraries; only the prefix's are wanted.
set(ENV{PKG_CONFIG_LIBDIR} ${VITREL_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# zlib comes with both an import library and a static one.
set(ZLIB_USE_STATIC_LIBS ON)

# Programs the build runs (the environment painter, test discovery, the tests) go through Wine,
# where the Unix file system is drive Z:; paths of the build tree compiled into the tests are
# given that drive.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
set(VITREL_EMULATOR_DRIVE "Z:")
