#pragma once

#include <string>

namespace vitrel {
namespace fuzz {

// Returns a member name with the letters a to z raised and every "/" turned into "\", as a
// lookup may ask for it.
std::string otherSpelling(std::string name);

} // namespace fuzz
} // namespace vitrel
