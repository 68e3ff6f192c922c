# The public headers: every header directly in a subsystem folder, and the archive kit's
# (files/archive/: the pieces an archive source is built from, which ZipSource's header
# shows). The helpers a subsystem keeps to itself live in other subfolders (files/rar/,
# texture/decoders/) or in platform/, and are never installed. A public header includes the other public headers by a path relative to
# itself ("FileSource.h", "../core/Error.h"), so that it reads the same from the source tree
# and from <prefix>/include/vitrel/.
#
# Sets VITREL_PUBLIC_HEADERS (paths relative to the source root) and VITREL_BUILD_INCLUDE_DIR,
# a folder of the build tree that holds vitrel/ as it will be installed: the umbrella header
# vitrel/vitrel.h and one forwarding header per public header. Programs built in the same tree
# (add_subdirectory, FetchContent) include <vitrel/...> exactly as installed programs do.

set(VITREL_PUBLIC_HEADER_GLOBS
  core/*.h ext/*.h ext/*.inc files/*.h files/archive/*.h glsl/*.h math/*.h mesh/*.h texture/*.h)
list(TRANSFORM VITREL_PUBLIC_HEADER_GLOBS PREPEND ${PROJECT_SOURCE_DIR}/)
file(GLOB VITREL_PUBLIC_HEADERS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${VITREL_PUBLIC_HEADER_GLOBS})
list(SORT VITREL_PUBLIC_HEADERS)

set(VITREL_BUILD_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
set(vitrel_umbrella_includes "")
foreach(header ${VITREL_PUBLIC_HEADERS})
  file(CONFIGURE OUTPUT ${VITREL_BUILD_INCLUDE_DIR}/vitrel/${header}
       CONTENT "#include \"${PROJECT_SOURCE_DIR}/${header}\"\n")
  if(header MATCHES "\\.h$")
    string(APPEND vitrel_umbrella_includes "#include \"${header}\"\n")
  endif()
endforeach()

set(VITREL_UMBRELLA_HEADER ${VITREL_BUILD_INCLUDE_DIR}/vitrel/vitrel.h)
file(CONFIGURE OUTPUT ${VITREL_UMBRELLA_HEADER} @ONLY CONTENT [=[
#pragma once

// The whole public interface of the vitrel framework, version @PROJECT_VERSION@.
// Written by the build from the list of public headers.

@vitrel_umbrella_includes@]=])
