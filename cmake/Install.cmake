# Installs the library, its public headers, the programs and a CMake package, so that
# another project writes find_package(vitrel) and links vitrel::vitrel.
include(CMakePackageConfigHelpers)

install(TARGETS vitrel EXPORT vitrelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS vitrel-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(header ${VITREL_HEADERS})
  file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${header})
  get_filename_component(directory ${relative} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vitrel/${directory})
endforeach()
install(FILES ext/GlEntryPoints.inc ext/WglEntryPoints.inc
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vitrel/ext)

install(EXPORT vitrelTargets NAMESPACE vitrel:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vitrel)
configure_package_config_file(cmake/vitrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vitrelConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vitrel)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vitrelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vitrelConfig.cmake ${PROJECT_BINARY_DIR}/vitrelConfigVersion.cmake
  ${PROJECT_SOURCE_DIR}/cmake/Dependencies.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vitrel)
