#include "platform/LibraryGuard.h"

namespace vitrel {
namespace platform {

// Web builds link neither libunarr nor libarchive, so no library is guarded and budgets bound
// nothing.
bool guardLibrary(const char* /*library*/, DiagnosticSink /*sink*/)
{
    return false;
}

AllocationBudget::AllocationBudget(std::size_t /*bytes*/) : previousLimit(-1)
{
}

AllocationBudget::~AllocationBudget() = default;

} // namespace platform
} // namespace vitrel
