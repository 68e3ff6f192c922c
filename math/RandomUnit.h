#pragma once

namespace vitrel {

// Returns a value from -1 to 1, both ends included, drawn from the C library's rand(): r from
// 0 to 32,767 gives 2r / 32,767 - 1. Where rand() reaches further than 32,767 (glibc's reaches
// 2^31 - 1), its value is first brought into that range by keeping its high 15 bits.
float randomUnit();

} // namespace vitrel
