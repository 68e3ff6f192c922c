#include "support/AllocationHooks.h"

#include <emscripten/emmalloc.h>

// Emscripten's C library lets a program define malloc and keeps its own under another name:
// requests through malloc and posix_memalign (which the framework's large blocks use) are
// noted and passed on unchanged; calloc and realloc go to the C library directly and are not
// seen here. free and the rest stay the C library's, which owns the blocks either way.
extern "C" {

void* malloc(size_t size)
{
    vitrel::test::noteAllocation(size);
    return emscripten_builtin_malloc(size);
}

int posix_memalign(void** block, size_t alignment, size_t size)
{
    vitrel::test::noteAllocation(size);
    void* made = emscripten_builtin_memalign(alignment, size);
    if (!made && size != 0)
        return 12;  // ENOMEM
    *block = made;
    return 0;
}

} // extern "C"
