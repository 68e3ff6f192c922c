#include "support/OtherSpelling.h"

namespace vitrel {
namespace fuzz {

std::string otherSpelling(std::string name)
{
    for (char& c : name) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == '/')
            c = '\\';
    }
    return name;
}

} // namespace fuzz
} // namespace vitrel
