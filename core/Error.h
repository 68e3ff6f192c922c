#pragma once

#include "Printf.h"

namespace vitrel {

// The reason of the calling thread's latest failure: one line naming what failed and why
// ("stone.tga: TGA: pixel data ends in row 17 of 64"). Every framework call that reports a
// failure (null, false, 0) sets it first; a call that succeeds leaves it as it was, so it is
// read right after the call that failed. Never null: "" before any failure. The text stays
// valid until the thread's next failure.
const char* lastError();

// Sets the calling thread's reason from a printf format; a text over 1,023 bytes is cut.
// The framework's own code calls this at the point where it knows why it gives up.
void setError(const char* format, ...) VITREL_PRINTF(1, 2);

// Puts "prefix: " before the calling thread's reason, so a caller adds what it knows (the
// file name) to a reason set deeper down.
void prefixError(const char* prefix);

// Empties the calling thread's reason.
void clearError();

} // namespace vitrel
