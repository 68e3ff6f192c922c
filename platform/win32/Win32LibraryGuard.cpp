#include "platform/LibraryGuard.h"

namespace vitrel {
namespace platform {

// Windows builds link every library statically and none that needs confining (libunarr is
// not among them), so no library is guarded and budgets bound nothing.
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
