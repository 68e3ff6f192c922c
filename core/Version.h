#pragma once

// The framework's version, written here once: the build reads its project version from these
// lines, and the installed package, the pkg-config file and the library's file names follow.
// A program compares them with what it was written for:
//
//   #if VITREL_VERSION_MAJOR == 0 && VITREL_VERSION_MINOR < 2
//   #error "vitrel 0.2 or later is needed"
//   #endif
//
// Until 1.0, a change of the minor number may change the programming interface and the
// shared library's binary interface; the patch number changes neither.

#define VITREL_VERSION_MAJOR 0
#define VITREL_VERSION_MINOR 2
#define VITREL_VERSION_PATCH 0
#define VITREL_VERSION_STRING "0.2.0"
