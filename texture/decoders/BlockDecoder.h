#pragma once

#include <cstddef>

namespace vitrel {

// The block-compressed formats the software decoder reads. Each stores 4x4 texels per block.
// bc4s and bc5s hold signed channels; bc6h holds unsigned half floats, bc6hs signed ones.
enum class BlockFormat { bc1, bc2, bc3, bc4, bc4s, bc5, bc5s, bc6h, bc6hs, bc7 };

// Returns the bytes one 4x4 block of format takes: 8 for BC1 and BC4, 16 for the others.
int blockBytes(BlockFormat format);

// Decodes one level of blocks into 8-bit RGBA texels.
//
// blocks holds size bytes: rows of blocks from the top, each row's blocks from the left, the
// blocks of the right column and bottom row covering texels past the picture (those are not
// written). rgba receives width * height * 4 bytes, rows from the top, and is owned by the
// caller; neither pointer is kept.
//
// Channel conventions: BC1 gives alpha 0 for the transparent texels of its three-colour mode and
// 255 elsewhere; BC4 gives grey (r, r, r, 255); BC5 gives (r, g, 0, 255); BC6H gives alpha 255.
//
// Rounding, where the formats define fractions: 5:6:5 colours widen to 8 bits by repeating
// their high bits; BC1 to BC3 colours interpolate to round((2 a + b) / 3) and, in BC1's
// three-colour mode, round((a + b) / 2); BC3 alpha and BC4 and BC5 channels to
// round(((7 - k) a + k b) / 7) and round(((5 - k) a + k b) / 5); every round takes halves up.
// Signed BC4 and BC5 channels choose their mode by the stored bytes, then read -128 as -127 and
// map each value v, fractions included, to round((v / 127 * 0.5 + 0.5) * 255): -127 is 0, 0 is
// 128, 127 is 255. BC7 follows its integer definition exactly; a block of the reserved mode
// (first byte 0) gives (0, 0, 0, 0). BC6H decodes exactly to half floats, then each channel is
// clamped to 0..1 (negative values to 0, infinity to 1) and converted to round(f * 255), halves
// up; a block of a reserved mode gives (0, 0, 0, 255).
//
// Returns false, writing nothing and setting lastError, when width or height is not positive
// or size holds fewer blocks than the picture needs; never reads past size.
bool decodeBlocks(BlockFormat format, const unsigned char* blocks, size_t size, int width,
                  int height, unsigned char* rgba);

// Decodes one level of BC6H blocks (signed ones with isSigned) exactly into half floats, three
// a texel (red, green, blue), rows from the top, width * height * 3 values into rgb (the
// caller's). A block of a reserved mode gives zeros. Returns false as decodeBlocks does.
bool decodeBc6hHalves(bool isSigned, const unsigned char* blocks, size_t size, int width,
                      int height, unsigned short* rgb);

} // namespace vitrel
