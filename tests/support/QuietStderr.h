#pragma once

namespace vitrel {
namespace test {

// While it exists, sends what is written to standard error to the null device, so that the messages
// a library prints for damaged input stay off the test output. Sanitizer reports still reach
// the real standard error. Instances may nest; the outermost one does the work.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved = -1;
};

} // namespace test
} // namespace vitrel
