#pragma once

// The platform's way of loading a shared library when it is first needed rather than when the
// process starts, for a library that only some inputs call (libunarr, for two RAR methods): a
// program that never meets them never loads it. platform/posix/ implements this with the
// dynamic loader; platform/win32/ with LoadLibrary.

namespace vitrel {
namespace platform {

// Loads the shared library of that file name (its soname, "libunarr.so.1") through the
// system's search, once per process and name: later calls return the first call's answer.
// Returns an opaque handle, or null when it cannot be loaded. A loaded library stays loaded
// for the rest of the process. Safe from several threads.
void* loadSharedLibrary(const char* fileName);

// Returns the address of the named function of a loaded library, or null when it has none.
void* sharedLibraryFunction(void* library, const char* name);

} // namespace platform
} // namespace vitrel
