#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vitrel {
namespace test {

// The kit reads archives of the RAR 1.5 to 4 format through libunarr, which Windows builds
// lack. There the cases of such archives are left out: a test counts them with a Rar4Cases and
// ends with VITREL_SKIP_LEFT_OUT_RAR4_CASES, which marks it skipped, saying how many and why,
// once everything else in it has run.
class Rar4Cases {
public:
    // Tells whether the case of the archive at path is left out here, and counts it if so.
    bool leaveOut(const std::string& path);

    int count() const { return leftOut; }

private:
    int leftOut = 0;
};

// Tells whether this build reads archives of the RAR 1.5 to 4 format.
bool readsRar4Archives();

// The reason a skipped case gives.
extern const char* const rar4SkipReason;

} // namespace test
} // namespace vitrel

// Ends the test as skipped when it left cases out.
#define VITREL_SKIP_LEFT_OUT_RAR4_CASES(cases)                                                 \
    if ((cases).count() > 0)                                                                   \
    GTEST_SKIP() << (cases).count() << " case(s) left out: " << vitrel::test::rar4SkipReason

// Ends the test as skipped at once where RAR 1.5 to 4 archives are not read: for a test that
// needs them throughout.
#define VITREL_SKIP_WITHOUT_RAR4()                                                            \
    if (!vitrel::test::readsRar4Archives())                                                    \
    GTEST_SKIP() << vitrel::test::rar4SkipReason
