#pragma once

namespace vitrel {

// The framework's bounds on what one input may cost. A header that announces more is refused
// before anything is allocated, with a reason in lastError().
struct Limits {
    // The largest picture, in pixels, that a decoder accepts.
    long long maxImagePixels;
    // The most bytes one getFile may allocate for a file or an archive member.
    long long maxFileBytes;
};

// The built-in limits: 2^28 pixels (16384 x 16384) and 2^31 - 2 bytes, the most a Data holds.
// A fuzzing build compiles a lower pixel limit in, so that legal headers stay cheap.
Limits defaultLimits();

// The limits in force.
Limits getLimits();

// Sets the limits in force. A program may lower them, never raise them: each value is taken
// at most at its default, and a value of 0 or less restores the default. Safe to call while
// other threads decode; a decode already past its checks keeps the limits it saw.
void setLimits(const Limits& limits);

} // namespace vitrel
