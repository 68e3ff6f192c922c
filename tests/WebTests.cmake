# The GL-free tests of a web build, run under Node: one program of every *Test.cpp that needs
# no GL, reading the source tree's files through Node's own file system. What a page or Node
# cannot give is left out, each with the reason (whole files here, single cases in
# WebTestSkips.txt):
# - the demonstration's own tests (app/) but its options' (the page's program takes them too):
#   its windowed and headless renditions are the desktop's; the page is tested in a browser
#   (scripts/test-web.sh);
# - tests that start processes (the vitrel-image tool, the environment painter) or threads:
#   a build without threads has neither;
# - capturing the standard streams, FIFOs and devices, files past 4 GiB: see WebTestSkips.txt.
find_package(GTest REQUIRED)

file(GLOB_RECURSE VITREL_WEB_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
list(FILTER VITREL_WEB_TESTS EXCLUDE REGEX
     "GlTest\\.cpp$|/app/(DemoKeys|Environment)Test|/tools/|ThreadTest\\.cpp$")
# Every helper in support/ but those of the GL, of processes and of the desktop platforms.
file(GLOB VITREL_WEB_TEST_SUPPORT CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
list(FILTER VITREL_WEB_TEST_SUPPORT EXCLUDE REGEX
     "/(Gl[A-Za-z]*|Glx[A-Za-z]*|Wgl[A-Za-z]*|Posix[A-Za-z]*|Win32[A-Za-z]*|X11[A-Za-z]*|ChildProcess|TexelProbe)\\.cpp$")

add_executable(vitrel-tests ${VITREL_WEB_TESTS} ${VITREL_WEB_TEST_SUPPORT}
  ${PROJECT_SOURCE_DIR}/app/Options.cpp)
target_include_directories(vitrel-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR})
target_compile_definitions(vitrel-tests PRIVATE
  VITREL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VITREL_BINARY_DIR="${PROJECT_BINARY_DIR}"
  VITREL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
target_link_libraries(vitrel-tests PRIVATE vitrel GTest::gtest GTest::gtest_main PNG::PNG
  ZLIB::ZLIB)
target_link_options(vitrel-tests PRIVATE -sNODERAWFS=1 -sENVIRONMENT=node -sALLOW_MEMORY_GROWTH=1
  -sMAXIMUM_MEMORY=4GB -sEXIT_RUNTIME=1 -sASSERTIONS=1)
set_target_properties(vitrel-tests PROPERTIES SUFFIX .js)

# The cases that need what this build lacks, each named with its reason in WebTestSkips.txt.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/WebTestSkips.txt VITREL_WEB_SKIPS REGEX "^[A-Za-z]")
set(skipped)
foreach(line ${VITREL_WEB_SKIPS})
  string(REGEX REPLACE "[ \t].*$" "" name "${line}")
  list(APPEND skipped ${name})
endforeach()
list(JOIN skipped ":" skipped)
add_test(NAME tests COMMAND node --no-experimental-fetch --stack-size=8000
         $<TARGET_FILE:vitrel-tests> --gtest_filter=-${skipped}
         --gtest_output=xml:${CMAKE_CURRENT_BINARY_DIR}/web-tests.xml
         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(tests PROPERTIES TIMEOUT 1200)

# The uploads WebGL takes apart from other ES contexts, probed in the browser by
# scripts/test-web.sh: the program and its page beside the demonstration's.
add_executable(vitrel-texel-probe web/WebTexelProbe.cpp)
target_include_directories(vitrel-texel-probe PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(vitrel-texel-probe PRIVATE vitrel)
target_link_options(vitrel-texel-probe PRIVATE -sENVIRONMENT=web)
set_target_properties(vitrel-texel-probe PROPERTIES SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${VITREL_WEB_DIR})
configure_file(web/texels.html ${VITREL_WEB_DIR}/texels.html COPYONLY)
