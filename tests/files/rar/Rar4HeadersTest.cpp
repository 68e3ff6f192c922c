#include "files/rar/Rar4Headers.h"

#include <gtest/gtest.h>

#include <string>

using vitrel::rar::rar4MemberName;

// Each form a name field takes: DOS names in code page 437, UTF-8 names of archives made on
// Unix, UTF-8 under the Unicode flag, and the encoded Unicode name after a DOS name.
TEST(Rar4HeadersTest, NameFieldsBecomeUtf8WithSlashes)
{
    struct Case { const char* what; std::string field; bool unicode; std::string name; };
    const Case cases[] = {
        {"DOS name, backslashes", "DIR\\FILE.TXT", false, "DIR/FILE.TXT"},
        {"DOS name in code page 437", "\x81" "BER\\\x9b.TXT", false, "üBER/¢.TXT"},
        {"UTF-8 without the flag", "\xC3\xBC" "ber.txt", false, "über.txt"},
        {"UTF-8 with the flag and no DOS name", "d\\\xC3\xBC.txt", true, "d/ü.txt"},
        // High byte 0x04; codes 00 (a low byte), 01 (a low byte under the high byte), 11 (a
        // run of four taken from the DOS name).
        {"encoded: bytes, high byte, a run", std::string("a_.txt\0\x04\x1c\x61\x16\x02", 12),
         true, "aЖ.txt"},
        // Code 11 with the correction bit: a run of two from the DOS name, each shifted by 0x10
        // and put under the high byte.
        {"encoded: a corrected run", std::string("\x06\x07\0\x04\xc0\x80\x10", 7), true, "ЖЗ"},
        // Code 10 twice: two whole UTF-16 units, a surrogate pair.
        {"encoded: a surrogate pair", std::string("x\0\x00\xa0\x35\xd8\x00\xdc", 8), true, "𝐀"},
        {"encoded: a lone surrogate", std::string("x\0\x00\x80\x00\xd8", 6), true, "\xEF\xBF\xBD"},
        {"encoded: a two-byte unit cut short is dropped", std::string("ab\0\x00\x80\x41", 6), true,
         "A"},
        {"encoded: nothing after the DOS name", std::string("ab\0", 3), true, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rar4MemberName(c.field, c.unicode), c.name) << c.what;
}
