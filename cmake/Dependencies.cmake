# Every outside library the framework links, written once: the build finds them here, and the
# installed package includes this file to find them again for the program that links it.
#
# Sets, for the framework's two libraries: VITREL_CORE_PRIVATE_LIBRARIES (what the GL-free
# library's own code calls: the decoders' and archives' libraries; its public headers need
# none), VITREL_GL_PUBLIC_LIBRARIES (what the GL library's public headers need: the GL) and
# VITREL_GL_PRIVATE_LIBRARIES (what only the GL library's own code calls). Before including
# it, set VITREL_FIND_PRIVATE to OFF to find the public ones alone, as a program linking the
# shared libraries does (each library names its private libraries itself), and VITREL_FIND_GL
# to OFF to leave out the GL library's, as a program taking the GL-free library alone does.

if(NOT DEFINED VITREL_FIND_PRIVATE)
  set(VITREL_FIND_PRIVATE ON)
endif()
if(NOT DEFINED VITREL_FIND_GL)
  set(VITREL_FIND_GL ON)
endif()
set(VITREL_CORE_PRIVATE_LIBRARIES)
set(VITREL_GL_PUBLIC_LIBRARIES)
set(VITREL_GL_PRIVATE_LIBRARIES)

# Finds one package: required in the build; in the installed package a dependency whose
# absence makes find_package(vitrel) fail with the reason.
macro(vitrel_find_package)
  if(CMAKE_FIND_PACKAGE_NAME)
    include(CMakeFindDependencyMacro)
    find_dependency(${ARGV})
  else()
    find_package(${ARGV} REQUIRED)
  endif()
endmacro()

# Finds a library through its pkg-config module as the imported target PkgConfig::PREFIX; when
# it is missing, a consumer's find_package fails with the reason and a build stops, naming the
# Debian package. A macro, so that return() leaves the file that asked.
macro(vitrel_find_pkg_module prefix module debian_package)
  pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${module})
  if(NOT ${prefix}_FOUND)
    if(CMAKE_FIND_PACKAGE_NAME)
      set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE "${module} was not found through pkg-config")
      set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
      return()
    endif()
    message(FATAL_ERROR "${module} was not found through pkg-config (Debian: ${debian_package})")
  endif()
endmacro()

if(EMSCRIPTEN)
  # Web builds link static libraries built with emcc (scripts/test-web.sh, found through
  # CMAKE_PREFIX_PATH) and Emscripten's WebGL 2, which every program of the build asks for.
  if(VITREL_FIND_GL)
    set(VITREL_GL_PUBLIC_LIBRARIES "-sMIN_WEBGL_VERSION=2" "-sMAX_WEBGL_VERSION=2")
  endif()
  if(NOT VITREL_FIND_PRIVATE)
    return()
  endif()
  vitrel_find_package(JPEG)
  vitrel_find_package(PNG)
  vitrel_find_package(ZLIB)
  find_library(VITREL_LIBDEFLATE_LIBRARY deflate REQUIRED)
  find_path(VITREL_LIBDEFLATE_INCLUDE_DIR libdeflate.h REQUIRED)
  add_library(PkgConfig::LIBDEFLATE INTERFACE IMPORTED)
  set_target_properties(PkgConfig::LIBDEFLATE PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${VITREL_LIBDEFLATE_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${VITREL_LIBDEFLATE_LIBRARY}")
  set(VITREL_CORE_PRIVATE_LIBRARIES JPEG::JPEG PNG::PNG ZLIB::ZLIB PkgConfig::LIBDEFLATE)
  return()
endif()

if(WIN32)
  # Windows builds link static libraries built for them (scripts/test-windows.sh): opengl32 and
  # glu32 from the toolchain, freeglut's static library, libdeflate.
  if(VITREL_FIND_GL)
    vitrel_find_package(OpenGL)
    set(VITREL_GL_PUBLIC_LIBRARIES OpenGL::GL)
  endif()
  if(NOT VITREL_FIND_PRIVATE)
    return()
  endif()
  if(VITREL_FIND_GL)
    vitrel_find_package(FreeGLUT CONFIG)
    if(NOT TARGET GLUT::GLUT)
      add_library(GLUT::GLUT INTERFACE IMPORTED)
      set_target_properties(GLUT::GLUT PROPERTIES INTERFACE_LINK_LIBRARIES FreeGLUT::freeglut_static)
    endif()
    set(VITREL_GL_PRIVATE_LIBRARIES OpenGL::GLU GLUT::GLUT)
  endif()
  vitrel_find_package(JPEG)
  vitrel_find_package(PNG)
  vitrel_find_package(ZLIB)
  vitrel_find_package(PkgConfig)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  # shell32: the wide command line split into arguments (platform/CommandLine.h).
  set(VITREL_CORE_PRIVATE_LIBRARIES JPEG::JPEG PNG::PNG ZLIB::ZLIB PkgConfig::LIBDEFLATE shell32)
  return()
endif()

if(VITREL_FIND_GL)
  if(NOT DEFINED OpenGL_GL_PREFERENCE)
    set(OpenGL_GL_PREFERENCE GLVND)
  endif()
  vitrel_find_package(OpenGL COMPONENTS OpenGL GLX EGL)
  set(VITREL_GL_PUBLIC_LIBRARIES OpenGL::GL)
endif()
if(NOT VITREL_FIND_PRIVATE)
  return()
endif()

if(VITREL_FIND_GL)
  vitrel_find_package(GLUT)
  vitrel_find_package(X11)
  set(VITREL_GL_PRIVATE_LIBRARIES OpenGL::GLU OpenGL::GLX OpenGL::EGL GLUT::GLUT X11::X11)
endif()
vitrel_find_package(JPEG)
vitrel_find_package(PNG)
vitrel_find_package(ZLIB)
vitrel_find_package(PkgConfig)
vitrel_find_pkg_module(LIBDEFLATE libdeflate libdeflate-dev)
set(VITREL_CORE_PRIVATE_LIBRARIES JPEG::JPEG PNG::PNG ZLIB::ZLIB PkgConfig::LIBDEFLATE)
