// A counting allocator, preloaded into a GLUT program (LD_PRELOAD) to show who allocates
// while frames are drawn. It wraps malloc, calloc, realloc, the aligned allocators
// (memalign, aligned_alloc, posix_memalign; C++'s new goes through malloc) and the program's
// calls to glutSwapBuffers. Frames are counted at each buffer swap; after VITREL_ALLOC_WARMUP frames
// (default 20) every allocation is attributed to the module that asked for it: the first
// frame of its call stack outside the C library, the C++ runtime and this file. After
// VITREL_ALLOC_FRAMES more frames (default 300) it writes the counts, per module and per
// frame, to standard error and ends the process.
//
// The first swap also prints the time from VITREL_START_NS (a CLOCK_REALTIME time in
// nanoseconds, as `date +%s%N` gives it just before starting the program) to that first frame.

#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* block, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);

enum { maxModules = 64, stackDepth = 24 };

static struct {
    const char* name;
    long allocations;
} modules[maxModules];
static int moduleCount;
static long frames;
static long warmup = 20;
static long measured = 300;
static int counting;
static __thread int inside __attribute__((tls_model("initial-exec")));

// backtrace loads its unwinder on first use, which allocates: done once before counting.
__attribute__((constructor)) static void warmBacktrace(void)
{
    void* stack[2];
    inside = 1;
    backtrace(stack, 2);
    inside = 0;
}

static void configure(void)
{
    static int done;
    if (done)
        return;
    done = 1;
    const char* text = getenv("VITREL_ALLOC_WARMUP");
    if (text)
        warmup = atol(text);
    text = getenv("VITREL_ALLOC_FRAMES");
    if (text)
        measured = atol(text);
}

// Tells whether the module is one whose allocations are made for its caller.
static int passesThrough(const char* path)
{
    return strstr(path, "libc.so") || strstr(path, "libstdc++") || strstr(path, "libgcc") ||
           strstr(path, "AllocCount") || strstr(path, "alloc-count");
}

static void attribute(void)
{
    if (!counting || inside)
        return;
    inside = 1;
    void* stack[stackDepth];
    int depth = backtrace(stack, stackDepth);
    const char* owner = "(unknown)";
    for (int i = 1; i < depth; i++) {
        Dl_info info;
        if (dladdr(stack[i], &info) && info.dli_fname && !passesThrough(info.dli_fname)) {
            owner = info.dli_fname;
            break;
        }
    }
    int i = 0;
    while (i < moduleCount && strcmp(modules[i].name, owner) != 0)
        i++;
    if (i == moduleCount && moduleCount < maxModules)
        modules[moduleCount++].name = owner;
    if (i < moduleCount)
        modules[i].allocations++;
    inside = 0;
}

void* malloc(size_t size)
{
    attribute();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    attribute();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size)
{
    attribute();
    return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size)
{
    attribute();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    attribute();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return 22;  // EINVAL
    attribute();
    void* made = __libc_memalign(alignment, size);
    if (!made)
        return 12;  // ENOMEM
    *block = made;
    return 0;
}

static void report(void)
{
    fprintf(stderr, "allocations over %ld frames after %ld warm-up frames:\n", measured, warmup);
    for (int i = 0; i < moduleCount; i++)
        fprintf(stderr, "  %8ld  (%.2f per frame)  %s\n", modules[i].allocations,
                (double)modules[i].allocations / (double)measured, modules[i].name);
    if (moduleCount == 0)
        fprintf(stderr, "  none\n");
}

void glutSwapBuffers(void)
{
    static void (*real)(void);
    if (!real) {
        inside = 1;
        real = (void (*)(void))dlsym(RTLD_NEXT, "glutSwapBuffers");
        inside = 0;
    }
    configure();
    real();
    frames++;
    if (frames == 1) {
        const char* start = getenv("VITREL_START_NS");
        if (start) {
            struct timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            long long ns = (long long)now.tv_sec * 1000000000LL + now.tv_nsec - atoll(start);
            fprintf(stderr, "first frame after %.1f ms\n", (double)ns / 1e6);
        }
    }
    if (frames == warmup)
        counting = 1;
    if (frames == warmup + measured) {
        counting = 0;
        report();
        _exit(0);
    }
}
