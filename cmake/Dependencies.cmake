# Every outside library the framework links, found once for the whole build.
if(WIN32)
  # Windows builds link static libraries built for them (scripts/test-windows.sh): opengl32
  # and glu32 from the toolchain, freeglut's static library, libarchive without libunarr.
  find_package(OpenGL REQUIRED)
  find_package(FreeGLUT CONFIG REQUIRED)
  if(NOT TARGET GLUT::GLUT)
    add_library(GLUT::GLUT INTERFACE IMPORTED)
    set_target_properties(GLUT::GLUT PROPERTIES
      INTERFACE_LINK_LIBRARIES FreeGLUT::freeglut_static)
  endif()
  find_package(JPEG REQUIRED)
  find_package(PNG REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(LibArchive REQUIRED)
  if(NOT TARGET LibArchive::LibArchive)
    add_library(LibArchive::LibArchive INTERFACE IMPORTED)
    set_target_properties(LibArchive::LibArchive PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${LibArchive_INCLUDE_DIRS}"
      INTERFACE_LINK_LIBRARIES "${LibArchive_LIBRARIES}")
  endif()
  set_property(TARGET LibArchive::LibArchive APPEND PROPERTY
    INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
  set_property(TARGET LibArchive::LibArchive APPEND PROPERTY
    INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  return()
endif()

set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
find_package(GLUT REQUIRED)
find_package(X11 REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(LibArchive REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(UNARR REQUIRED IMPORTED_TARGET libunarr)
if(NOT TARGET LibArchive::LibArchive)
  add_library(LibArchive::LibArchive INTERFACE IMPORTED)
  set_target_properties(LibArchive::LibArchive PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${LibArchive_INCLUDE_DIRS}"
    INTERFACE_LINK_LIBRARIES "${LibArchive_LIBRARIES}")
endif()
