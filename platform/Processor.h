#pragma once

// The processor half of the platform seam: which of the vector instruction sets that the row
// converters use the processor runs and the operating system lets programs use (it saves the
// registers they need). platform/posix/ takes glibc's answer, found when the process started,
// where glibc gives it, and asks the processor otherwise; platform/win32/ asks the processor.

namespace vitrel {
namespace platform {

// What the processor runs of the row converters' instruction sets; all false on processors
// of other families.
struct VectorSupport {
    bool ssse3 = false;
    bool avx2 = false;
};

// Returns what the processor runs. Safe from any thread; meant to be asked once.
VectorSupport vectorSupport();

} // namespace platform
} // namespace vitrel
