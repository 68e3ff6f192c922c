#pragma once

namespace vitrel {
namespace test {

// Lets go of the calling thread's current GL context when asked, and makes it current again
// when the object goes. Files named for the window system implement it.
class ContextRelease {
public:
    ContextRelease() = default;
    ~ContextRelease();
    ContextRelease(const ContextRelease&) = delete;
    ContextRelease& operator=(const ContextRelease&) = delete;

    // Makes no context current; false when none was current or the window system refused.
    bool release();

private:
    void* display = nullptr;
    void* drawable = nullptr;
    void* context = nullptr;
    bool released = false;
};

} // namespace test
} // namespace vitrel
