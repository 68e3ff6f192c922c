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

if(WIN32)
  # Windows builds link static libraries built for them (scripts/test-windows.sh): opengl32 and
  # glu32 from the toolchain, freeglut's static library, libdeflate, libarchive; no libunarr.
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
  vitrel_find_package(LibArchive)
  if(NOT TARGET LibArchive::LibArchive)
    add_library(LibArchive::LibArchive INTERFACE IMPORTED)
    set_target_properties(LibArchive::LibArchive PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${LibArchive_INCLUDE_DIRS}"
      INTERFACE_LINK_LIBRARIES "${LibArchive_LIBRARIES}")
  endif()
  # The static library's headers must not declare its functions as imported from a DLL.
  set_property(TARGET LibArchive::LibArchive APPEND PROPERTY
    INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
  set_property(TARGET LibArchive::LibArchive APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  vitrel_find_package(PkgConfig)
  pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
  set(VITREL_CORE_PRIVATE_LIBRARIES JPEG::JPEG PNG::PNG ZLIB::ZLIB PkgConfig::LIBDEFLATE
      LibArchive::LibArchive)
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
vitrel_find_package(LibArchive)
vitrel_find_package(PkgConfig)
vitrel_find_pkg_module(LIBDEFLATE libdeflate libdeflate-dev)
# libunarr is loaded when a member needs it (files/rar/UnarrUnpacker.cpp), never linked: the
# build needs its header, a program that links the framework nothing of it.
if(NOT CMAKE_FIND_PACKAGE_NAME)
  vitrel_find_pkg_module(UNARR libunarr libunarr-dev)
endif()
if(NOT TARGET LibArchive::LibArchive)
  add_library(LibArchive::LibArchive INTERFACE IMPORTED)
  set_target_properties(LibArchive::LibArchive PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${LibArchive_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "${LibArchive_LIBRARIES}")
endif()
set(VITREL_CORE_PRIVATE_LIBRARIES JPEG::JPEG PNG::PNG ZLIB::ZLIB PkgConfig::LIBDEFLATE
    LibArchive::LibArchive)
