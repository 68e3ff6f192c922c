// Drives a Data cursor over the input with operations chosen by the input's own first bytes.
#include "files/Data.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the length of the script of operations that follows it.
    size_t scriptLength = bytes[0] % 32;
    if (size < 1 + scriptLength)
        return 0;
    const uint8_t* script = bytes + 1;
    vitrel::Data data(const_cast<uint8_t*>(bytes + 1 + scriptLength),
                      static_cast<int>(size - 1 - scriptLength));
    unsigned char buffer[256];
    std::string text;
    for (size_t i = 0; i < scriptLength; i++) {
        int argument = static_cast<int8_t>(script[i]) * 3;
        switch (script[i] % 7) {
        case 0: data.seekAbs(argument); break;
        case 1: data.seekCur(argument); break;
        case 2: data.getByte(); break;
        case 3: data.getBytes(buffer, script[i] % sizeof buffer); break;
        case 4: data.getString(text, '\n'); break;
        case 5: data.getString(text, '\r'); break;
        case 6:
            if (unsigned char* at = data.getPtrAt(argument))
                buffer[0] = *at;
            break;
        }
    }
    while (data.getString(text, static_cast<char>(bytes[0])))
        ;
    return 0;
}
