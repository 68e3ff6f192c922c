#pragma once

#include "archive/ArchiveMember.h"

namespace vitrel {

// One member of a RAR archive: the archive kit's member record, which RarSource and the RAR kit
// share with the ZIP source. The name is UTF-8 with "/" between directories; offset is where
// the member's file header starts; method is the RAR 1.5 to 4 method byte (0x30 stored) or
// the RAR 5 method number (0 stored). The kit lists no member above 2^31 - 2 bytes.
using RarEntry = archive::ArchiveMember;

} // namespace vitrel
