#pragma once

#include "texture/TextureLoader.h"

namespace vitrel {

// Decodes JPEG files (baseline and progressive; colour, CMYK and YCCK converted to RGB, or
// greyscale widened to equal red, green and blue) into 3-component images whose row 0 is the
// picture's bottom row. Files of other colour spaces are refused. The image's
// description names the sampling, colour space and coding ("JPEG, 4:2:0 YCbCr, progressive").
class JpegLoader : public TextureLoader {
public:
    // Returns a new image owned by the caller, or null when the bytes are not a decodable
    // JPEG image, the picture has more than the pixel limit (core/Limits.h), the first scan
    // holds no data at all, or the scans would cost too much (see the source file); the
    // reason, libjpeg's message or the decoder's own, is in lastError(). Data that ends
    // before the last scan does is refused ("JPEG: Premature end of JPEG file"); a file
    // missing only its end marker is read. The data is never read past. Prints nothing.
    Texture* load(Data& data) override;
};

} // namespace vitrel
