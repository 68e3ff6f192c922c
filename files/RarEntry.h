#pragma once

#include <cstdint>
#include <string>

namespace vitrel {

// One member of a RAR archive: the one record of a member that RarSource and the RAR kit keep.
struct RarEntry {
    std::string name;       // as the archive names it: UTF-8, "/" between directories
    std::uint32_t size = 0; // unpacked size in bytes
};

} // namespace vitrel
