# Builds the framework in one form (FORM static or shared) as another project would and runs
# a program against it each way a project takes it in:
#   1. the library alone, built and installed into a fresh prefix, its layout checked;
#   2. a CMake project with find_package(vitrel 0.2 CONFIG), which in the static form also
#      compiles every installed header on its own;
#   3. the same program compiled with the flags pkg-config gives (--static for the static
#      library);
#   4. a CMake project that takes the source tree in with add_subdirectory;
#   5. a program that takes the GL-free library alone (vitrel::core, and vitrel-core.pc), which
#      must load no GL library, nor must the installed vitrel-image.
# Run with -DFORM, -DSOURCE_DIR, -DWORK_DIR, -DGENERATOR, -DC_COMPILER and -DCXX_COMPILER.
# VITREL_JOBS in the environment sets the build parallelism (default 3).

cmake_policy(VERSION 3.25)

if(FORM STREQUAL "shared")
  set(shared ON)
else()
  set(shared OFF)
endif()
set(jobs 3)
if(DEFINED ENV{VITREL_JOBS})
  set(jobs $ENV{VITREL_JOBS})
endif()
set(prefix ${WORK_DIR}/prefix)
set(compilers -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
file(STRINGS ${SOURCE_DIR}/core/Version.h version_line REGEX "VITREL_VERSION_STRING")
string(REGEX MATCH "\"(.*)\"" version_match "${version_line}")
set(version ${CMAKE_MATCH_1})

# Runs one step; a failure ends the script with the step's name and everything it printed.
function(step name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(result)
    message(FATAL_ERROR "${FORM}: ${name} failed (${result}):\n${output}")
  endif()
endfunction()

# Runs the consumer program and compares what it prints with what it should.
function(run_consumer way program)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib
                          LIBGL_ALWAYS_SOFTWARE=1 ${program}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(expected "vitrel ${version}\ndata/a.txt 3\nmissing, printed: Cannot load \"no-such-image.tga\"\nlinked\nuploaded\n")
  if(result OR NOT output STREQUAL expected)
    message(FATAL_ERROR "${FORM}, ${way}: the consumer ran wrongly (${result}):\n${output}${errors}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})

# 1. The library and its tools, alone, installed.
step("configuring the library"
  ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/library ${compilers}
  -DCMAKE_BUILD_TYPE=Debug -DBUILD_SHARED_LIBS=${shared} -DVITREL_BUILD_TESTS=OFF
  -DVITREL_BUILD_DEMO=OFF -DCMAKE_INSTALL_PREFIX=${prefix} -DCMAKE_INSTALL_LIBDIR=lib)
step("building the library" ${CMAKE_COMMAND} --build ${WORK_DIR}/library --parallel ${jobs})
step("installing the library" ${CMAKE_COMMAND} --install ${WORK_DIR}/library)

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
set(wanted include/vitrel/vitrel.h include/vitrel/core/Version.h include/vitrel/core/Error.h
    include/vitrel/files/Data.h include/vitrel/ext/GlEntryPoints.inc
    include/vitrel/texture/Texture.h lib/pkgconfig/vitrel.pc lib/pkgconfig/vitrel-core.pc
    lib/pkgconfig/vitrel-gl.pc lib/cmake/vitrel/vitrelConfig.cmake
    lib/cmake/vitrel/vitrelConfigVersion.cmake lib/cmake/vitrel/vitrelDependencies.cmake
    share/doc/vitrel/LICENSE bin/vitrel-image)
set(libraries vitrel-core vitrel-gl)
foreach(library ${libraries})
  if(shared)
    list(APPEND wanted lib/lib${library}.so lib/lib${library}.so.0.2 lib/lib${library}.so.${version})
  else()
    list(APPEND wanted lib/lib${library}.a)
  endif()
endforeach()
# Neither the other form nor the single library of earlier versions.
if(shared)
  set(unwanted "\\.a$|libvitrel\\.so")
else()
  set(unwanted "\\.so")
endif()
foreach(file ${wanted})
  if(NOT file IN_LIST installed)
    message(FATAL_ERROR "${FORM}: ${file} was not installed; installed:\n${installed}")
  endif()
endforeach()
foreach(file ${installed})
  if(file MATCHES "${unwanted}|/decoders/|/rar/|/platform/|ByteCursor|PixelRows|demo|environment|/tests/|bench")
    message(FATAL_ERROR "${FORM}: ${file} should not be installed")
  endif()
endforeach()
if(shared)
  foreach(library ${libraries})
    file(READ_SYMLINK ${prefix}/lib/lib${library}.so.0.2 target)
    if(NOT target STREQUAL "lib${library}.so.${version}")
      message(FATAL_ERROR "${FORM}: lib${library}.so.0.2 points to ${target}")
    endif()
  endforeach()
endif()
execute_process(COMMAND ${prefix}/bin/vitrel-image --version RESULT_VARIABLE result
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result OR NOT output STREQUAL "vitrel-image ${version}\n")
  message(FATAL_ERROR "${FORM}: the installed vitrel-image ran wrongly (${result}): ${output}")
endif()

# 2. find_package.
if(shared)
  set(check_headers OFF)
else()
  set(check_headers ON)
endif()
step("configuring the find_package consumer"
  ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/consumer -B ${WORK_DIR}/find-package
  ${compilers} -DCMAKE_PREFIX_PATH=${prefix} -DCHECK_HEADERS=${check_headers})
step("building the find_package consumer"
  ${CMAKE_COMMAND} --build ${WORK_DIR}/find-package --parallel ${jobs})
run_consumer(find_package ${WORK_DIR}/find-package/consumer)

# 3. pkg-config.
if(shared)
  set(static_flag "")
else()
  set(static_flag --static)
endif()
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
execute_process(COMMAND pkg-config ${static_flag} --cflags --libs vitrel
                RESULT_VARIABLE result OUTPUT_VARIABLE vitrel_flags ERROR_VARIABLE errors
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(result)
  message(FATAL_ERROR "${FORM}: pkg-config refused vitrel.pc: ${errors}")
endif()
execute_process(COMMAND pkg-config --cflags --libs glut OUTPUT_VARIABLE glut_flags
                OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(vitrel_flags UNIX_COMMAND "${vitrel_flags}")
separate_arguments(glut_flags UNIX_COMMAND "${glut_flags}")
file(MAKE_DIRECTORY ${WORK_DIR}/pkg-config)
step("building the pkg-config consumer (${vitrel_flags})"
  ${CXX_COMPILER} -std=c++17 ${SOURCE_DIR}/tests/package/consumer/main.cpp
  -o ${WORK_DIR}/pkg-config/consumer ${vitrel_flags} ${glut_flags})
run_consumer(pkg-config ${WORK_DIR}/pkg-config/consumer)

# 3b. A newcomer's program of modern contexts through pkg-config: a 4.5 core debug context with
# GLUT on the display, a core and an ES 3.2 context on EGL's surfaceless platform without one.
execute_process(COMMAND pkg-config --cflags --libs egl OUTPUT_VARIABLE egl_flags
                OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(egl_flags UNIX_COMMAND "${egl_flags}")
step("building the modern-context consumer"
  ${CXX_COMPILER} -std=c++17 ${SOURCE_DIR}/tests/package/modern/main.cpp
  -o ${WORK_DIR}/pkg-config/modern-consumer ${vitrel_flags} ${glut_flags} ${egl_flags})
foreach(kind glut-core egl-core egl-es)
  set(no_display)
  if(kind MATCHES "^egl-")
    set(no_display --unset=DISPLAY)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${no_display} LD_LIBRARY_PATH=${prefix}/lib
                          LIBGL_ALWAYS_SOFTWARE=1 ${WORK_DIR}/pkg-config/modern-consumer ${kind}
                          ${SOURCE_DIR}/tests/data/dds
                  WORKING_DIRECTORY ${WORK_DIR}/pkg-config
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(result OR NOT output STREQUAL "${kind}: ok\n")
    message(FATAL_ERROR "${FORM}, modern contexts: the consumer ran wrongly (${result}):\n${output}${errors}")
  endif()
endforeach()

# 4. add_subdirectory, with no build type, as a project that sets none.
step("configuring the add_subdirectory consumer"
  ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/subproject -B ${WORK_DIR}/subproject
  ${compilers} -DVITREL_SOURCE_DIR=${SOURCE_DIR} -DBUILD_SHARED_LIBS=${shared})
step("building the add_subdirectory consumer"
  ${CMAKE_COMMAND} --build ${WORK_DIR}/subproject --parallel ${jobs})
run_consumer(add_subdirectory ${WORK_DIR}/subproject/consumer)

# 5. The GL-free library alone: through find_package with the component core, and through
# vitrel-core.pc. Neither program, nor the installed tool, loads a GL, GLU, GLUT or X library.
function(expect_no_gl what program)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ldd ${program}
                  RESULT_VARIABLE result OUTPUT_VARIABLE libraries ERROR_VARIABLE libraries)
  if(result)
    message(FATAL_ERROR "${FORM}: ldd ${what} failed (${result}): ${libraries}")
  endif()
  if(libraries MATCHES "lib(GL|OpenGL|GLX|GLU|EGL|glut|X11|xcb)[^ ]*\\.so")
    message(FATAL_ERROR "${FORM}: ${what} loads ${CMAKE_MATCH_0}:\n${libraries}")
  endif()
  if(shared AND NOT libraries MATCHES "libvitrel-core\\.so\\.0\\.2 => ${prefix}/lib/")
    message(FATAL_ERROR "${FORM}: ${what} does not load the installed libvitrel-core:\n${libraries}")
  endif()
endfunction()

function(run_core_consumer way program)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${prefix}/lib ${program}
                  WORKING_DIRECTORY ${WORK_DIR}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(expected "vitrel ${version}\ndata/a.tga 2x1 3\nmissing: no-such-image.tga: not found")
  string(FIND "${output}" "${expected}" at)
  if(result OR NOT at EQUAL 0)
    message(FATAL_ERROR "${FORM}, ${way}: the core consumer ran wrongly (${result}):\n${output}${errors}")
  endif()
  expect_no_gl("the core consumer (${way})" ${program})
endfunction()

step("configuring the core consumer"
  ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package/core-consumer -B ${WORK_DIR}/core-consumer
  ${compilers} -DCMAKE_PREFIX_PATH=${prefix})
step("building the core consumer" ${CMAKE_COMMAND} --build ${WORK_DIR}/core-consumer)
run_core_consumer(find_package ${WORK_DIR}/core-consumer/core-consumer)

execute_process(COMMAND pkg-config ${static_flag} --cflags --libs vitrel-core
                RESULT_VARIABLE result OUTPUT_VARIABLE core_flags ERROR_VARIABLE errors
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(result)
  message(FATAL_ERROR "${FORM}: pkg-config refused vitrel-core.pc: ${errors}")
endif()
separate_arguments(core_flags UNIX_COMMAND "${core_flags}")
file(MAKE_DIRECTORY ${WORK_DIR}/pkg-config-core)
step("building the pkg-config core consumer (${core_flags})"
  ${CXX_COMPILER} -std=c++17 ${SOURCE_DIR}/tests/package/core-consumer/main.cpp
  -o ${WORK_DIR}/pkg-config-core/core-consumer ${core_flags})
run_core_consumer(pkg-config ${WORK_DIR}/pkg-config-core/core-consumer)
expect_no_gl("the installed vitrel-image" ${prefix}/bin/vitrel-image)
