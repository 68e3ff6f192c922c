#include "platform/HeadlessContext.h"

#include "core/Error.h"

#include <utility>

namespace vitrel {
namespace platform {

// A page gets its WebGL contexts from a canvas: this platform has no headless contexts.

HeadlessContext::~HeadlessContext() = default;

HeadlessContext::HeadlessContext(HeadlessContext&& other) noexcept
    : display(std::exchange(other.display, nullptr)),
      context(std::exchange(other.context, nullptr)), api(other.api)
{
}

HeadlessContext& HeadlessContext::operator=(HeadlessContext&& other) noexcept
{
    display = std::exchange(other.display, nullptr);
    context = std::exchange(other.context, nullptr);
    api = other.api;
    return *this;
}

bool HeadlessContext::create(const HeadlessContextRequest&)
{
    setError("HeadlessContext: this platform has no contexts without a window");
    return false;
}

bool HeadlessContext::makeCurrent()
{
    setError("HeadlessContext: this platform has no contexts without a window");
    return false;
}

void HeadlessContext::destroy()
{
}

} // namespace platform
} // namespace vitrel
