# Installs the built framework into a fresh prefix, then configures, builds and runs the
# consumer program against it. Run with -DBUILD_DIR, -DSOURCE_DIR and -DWORK_DIR; a cross
# build adds -DTOOLCHAIN_FILE, -DWINDOWS_PREFIX (its libraries) and -DEMULATOR (which runs
# its programs).
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE result OUTPUT_QUIET)
if(result)
  message(FATAL_ERROR "install failed: ${result}")
endif()
set(cross)
set(program ${WORK_DIR}/build/consumer)
set(expected "data/a.txt 3 missing\n")
if(TOOLCHAIN_FILE)
  # The toolchain searches only its own roots; the staging prefix is searched beside them.
  set(cross -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE} -DVITREL_WINDOWS_PREFIX=${WINDOWS_PREFIX}
      -DCMAKE_STAGING_PREFIX=${WORK_DIR}/prefix)
  set(program ${program}.exe)
  set(expected "data\\a.txt 3 missing\n")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/build
                        -DCMAKE_PREFIX_PATH=${WORK_DIR}/prefix ${cross}
                RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "configuring the consumer failed: ${result}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE result)
if(result)
  message(FATAL_ERROR "building the consumer failed: ${result}")
endif()
execute_process(COMMAND ${EMULATOR} ${program} RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(result OR NOT output STREQUAL expected)
  message(FATAL_ERROR "the consumer ran wrongly (${result}): ${output} ${errors}")
endif()
