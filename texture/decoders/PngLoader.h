#pragma once

#include "texture/TextureLoader.h"

namespace vitrel {

// Decodes PNG files of every colour type and bit depth, interlaced or not, into images whose
// row 0 is the picture's bottom row: greyscale into 1 component (1, 2 and 4-bit samples
// scaled to 0 to 255), RGB and palette into 3 (each index selects its palette entry),
// greyscale with alpha into 4 (grey, grey, grey, alpha) and RGBA into 4. 16-bit samples are
// kept: the image then has 16-bit channels. A transparency chunk (tRNS) adds alpha: palette and RGB images then have
// 4 components, greyscale ones 2 (grey, alpha). The image's description names the depth,
// colour type, transparency and interlacing ("PNG, 8-bit palette, transparency").
class PngLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, or null when the bytes are not a decodable
    // PNG image (damaged or ending early) or the picture has more than the pixel limit
    // (core/Limits.h); the reason, libpng's message or the decoder's own, is in lastError().
    // libpng's first warning is left there even when the image is returned. The file is read
    // at most 16 KiB past its last row: beyond that the end is not checked and the image is
    // returned as it stands. Prints nothing.
    Texture* load(Data& data) override;
};

} // namespace vitrel
