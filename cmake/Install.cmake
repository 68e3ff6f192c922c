# Installs the two libraries with their public headers, the tools, the licence, a CMake
# package and pkg-config files:
#
#   <libdir>/libvitrel-core.a and libvitrel-gl.a, or libvitrel-core.so.0.2.0 with
#     libvitrel-core.so.0.2 and libvitrel-core.so (and the same of libvitrel-gl)
#   <includedir>/vitrel/vitrel.h and <includedir>/vitrel/<subsystem>/*.h
#   <libdir>/cmake/vitrel/   find_package(vitrel 0.2 CONFIG), targets vitrel::core,
#                            vitrel::gl and vitrel::vitrel (both)
#   <libdir>/pkgconfig/vitrel-core.pc, vitrel-gl.pc and vitrel.pc (both)
#   <bindir>/vitrel-image, vitrel-view and <mandir>/man1/ their pages (with the tools)
#   <datadir>/doc/vitrel/LICENSE
#
# The demonstration is not installed: it finds its shaders and cube-map faces relative to
# the working directory, which only its run directory in the build tree provides.
include(CMakePackageConfigHelpers)

install(TARGETS vitrel-core vitrel-gl vitrel EXPORT vitrelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(header ${VITREL_PUBLIC_HEADERS})
  get_filename_component(directory ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vitrel/${directory})
endforeach()
install(FILES ${VITREL_UMBRELLA_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vitrel)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The CMake package. A static library's private libraries are part of what a program links,
# so its package finds them all; a shared library's package finds only the GL. A program that
# asks for the component core alone (find_package(vitrel 0.2 COMPONENTS core)) needs nothing
# of the GL's found.
set(VITREL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vitrel)
if(BUILD_SHARED_LIBS)
  set(VITREL_PACKAGE_FINDS_PRIVATE OFF)
else()
  set(VITREL_PACKAGE_FINDS_PRIVATE ON)
endif()
install(EXPORT vitrelTargets NAMESPACE vitrel:: DESTINATION ${VITREL_PACKAGE_DIR})
configure_package_config_file(cmake/vitrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vitrelConfig.cmake
  INSTALL_DESTINATION ${VITREL_PACKAGE_DIR})
# Until 1.0 only the same minor version is compatible.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vitrelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vitrelConfig.cmake ${PROJECT_BINARY_DIR}/vitrelConfigVersion.cmake
  DESTINATION ${VITREL_PACKAGE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/cmake/Dependencies.cmake
  DESTINATION ${VITREL_PACKAGE_DIR} RENAME vitrelDependencies.cmake)

# The pkg-config files find their prefix from where they lie, so the installed tree can move.
# A static library lists what a static link needs besides it. GLUT is named by its library
# rather than required by its .pc file: Debian's glut.pc lists private libraries whose
# development files are not installed with it, so `pkg-config --static` through it names
# libraries the link cannot find. vitrel-gl's flags ask the link for its uploads' file, as its
# CMake target does.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR} OR IS_ABSOLUTE ${CMAKE_INSTALL_INCLUDEDIR})
  set(VITREL_PC_PREFIX ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH vitrel_pc_up /vitrel-prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /vitrel-prefix)
  string(REGEX REPLACE "/$" "" vitrel_pc_up ${vitrel_pc_up})
  set(VITREL_PC_PREFIX "\${pcfiledir}/${vitrel_pc_up}")
endif()
cmake_path(APPEND VITREL_PC_LIBDIR "\${prefix}" ${CMAKE_INSTALL_LIBDIR})
cmake_path(APPEND VITREL_PC_INCLUDEDIR "\${prefix}" ${CMAKE_INSTALL_INCLUDEDIR})
if(BUILD_SHARED_LIBS)
  set(VITREL_PC_CORE_PRIVATE "")
  set(VITREL_PC_GL_PRIVATE "")
else()
  string(CONCAT VITREL_PC_CORE_PRIVATE "Requires.private: libjpeg libpng zlib libdeflate\n"
                                       "Libs.private: -lm\n")
  string(CONCAT VITREL_PC_GL_PRIVATE "Requires.private: glu glx egl x11\n"
                                     "Libs.private: -lglut\n")
endif()
foreach(pc vitrel-core vitrel-gl vitrel)
  configure_file(cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
