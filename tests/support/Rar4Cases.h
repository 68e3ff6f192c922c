#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vitrel {
namespace test {

// Builds without libunarr (Windows) do not unpack RAR members packed with the methods of RAR
// 2.0 and 2.9; they list them, and refuse them with a reason. A test counts the cases it
// leaves out for that with a Rar4Cases and ends with VITREL_SKIP_LEFT_OUT_RAR4_CASES, which
// marks it skipped, saying how many and why, once everything else in it has run.
class Rar4Cases {
public:
    // Tells whether the extraction that just failed on this thread failed only because the
    // build lacks libunarr (lastError says so), and counts the case if so.
    bool leaveOut();

    // The same for the reason a program printed.
    bool leaveOut(const std::string& printed);

    // Counts cases that other threads left out (each found out with needsMissingUnarr).
    void countLeftOut(int cases) { leftOut += cases; }

    int count() const { return leftOut; }

private:
    int leftOut = 0;
};

// Tells whether the reason is the one given for a member that only libunarr would unpack, in a
// build without it.
bool needsMissingUnarr(const std::string& reason);

// The reason a skipped case gives.
extern const char* const rar4SkipReason;

} // namespace test
} // namespace vitrel

// Ends the test as skipped when it left cases out.
#define VITREL_SKIP_LEFT_OUT_RAR4_CASES(cases)                                                 \
    if ((cases).count() > 0)                                                                   \
    GTEST_SKIP() << (cases).count() << " case(s) left out: " << vitrel::test::rar4SkipReason
