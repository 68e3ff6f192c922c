# Every outside library the framework links, written once: the build finds them here, and the
# installed package includes this file to find them again for the program that links it.
#
# Sets VITREL_PUBLIC_LIBRARIES (what the public headers need: the GL) and
# VITREL_PRIVATE_LIBRARIES (what only the library's own code calls). Before including it, set
# VITREL_FIND_PRIVATE to OFF to find the public ones alone, as a program linking the shared
# library does: the library itself names its private libraries.

if(NOT DEFINED VITREL_FIND_PRIVATE)
  set(VITREL_FIND_PRIVATE ON)
endif()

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

if(NOT DEFINED OpenGL_GL_PREFERENCE)
  set(OpenGL_GL_PREFERENCE GLVND)
endif()
vitrel_find_package(OpenGL COMPONENTS OpenGL GLX)
set(VITREL_PUBLIC_LIBRARIES OpenGL::GL)
set(VITREL_PRIVATE_LIBRARIES)
if(NOT VITREL_FIND_PRIVATE)
  return()
endif()

vitrel_find_package(GLUT)
vitrel_find_package(X11)
vitrel_find_package(JPEG)
vitrel_find_package(PNG)
vitrel_find_package(ZLIB)
vitrel_find_package(LibArchive)
vitrel_find_package(PkgConfig)
pkg_check_modules(UNARR QUIET IMPORTED_TARGET libunarr)
if(NOT UNARR_FOUND)
  if(CMAKE_FIND_PACKAGE_NAME)
    set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE "libunarr was not found through pkg-config")
    set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
    return()
  endif()
  message(FATAL_ERROR "libunarr was not found through pkg-config (Debian: libunarr-dev)")
endif()
pkg_check_modules(LIBDEFLATE QUIET IMPORTED_TARGET libdeflate)
if(NOT LIBDEFLATE_FOUND)
  if(CMAKE_FIND_PACKAGE_NAME)
    set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE "libdeflate was not found through pkg-config")
    set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
    return()
  endif()
  message(FATAL_ERROR "libdeflate was not found through pkg-config (Debian: libdeflate-dev)")
endif()
if(NOT TARGET LibArchive::LibArchive)
  add_library(LibArchive::LibArchive INTERFACE IMPORTED)
  set_target_properties(LibArchive::LibArchive PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${LibArchive_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "${LibArchive_LIBRARIES}")
endif()
set(VITREL_PRIVATE_LIBRARIES OpenGL::GLU OpenGL::GLX GLUT::GLUT X11::X11 JPEG::JPEG PNG::PNG
    ZLIB::ZLIB PkgConfig::LIBDEFLATE LibArchive::LibArchive PkgConfig::UNARR)
