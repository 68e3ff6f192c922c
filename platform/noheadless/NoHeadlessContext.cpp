#include "platform/HeadlessContext.h"

#include "core/Error.h"

#include <utility>

namespace vitrel {
namespace platform {

// The headless context of window systems that make no context without a window (WGL, and a
// page's WebGL, which comes from a canvas): every request is refused with the reason.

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
