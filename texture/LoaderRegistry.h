#pragma once

#include <cstddef>

namespace vitrel {

class Texture;
class TextureLoader;

// Tells whether the first length bytes of a file carry a format's signature.
using SignatureTest = bool (*)(const unsigned char* bytes, size_t length);

// Registers loader for the file extension ext (without the dot, any case), with the test of
// its format's signature when it has one (null otherwise): files whose extension names no
// decoder, or whose extension's decoder finds another signature, are given to the decoder
// whose signature they carry. Returns false, taking nothing, when ext is 128 characters or
// longer, already has a decoder, or either of ext and loader is null. Registered decoders are
// never deleted.
bool registerLoader(const char* ext, TextureLoader* loader, SignatureTest signature = nullptr);

// Registers the built-in decoders for bmp, dds, gif, hdr, jpg, jpeg, ktx, pam, pbm, pfm, pgm,
// png, pnm, ppm, psd and tga, once per process.
void registerBuiltinLoaders();

// Finds fileName through getFile and decodes it with the decoder of its extension (the text
// after the last dot, lower-cased), or by its bytes: when the extension names no decoder, or
// its decoder's signature test fails and another decoder's matches, the decoder whose
// signature the bytes carry (PNG, JPEG, BMP "BM", DDS "DDS ", KTX 1.1, HDR "#?RADIANCE" or "#?RGBE",
// PFM "PF" or "Pf", Netpbm "P1" to "P7" and white space, GIF "GIF87a" or "GIF89a", PSD
// "8BPS"); when the extension's decoder
// has no signature (TGA) and refuses the file, the decoder whose signature it carries is
// tried next. Returns a new image owned by the caller, or null. A name without a dot, with
// 128 or more characters from its last dot on, or null, gives null silently and is not
// looked up.
// Prints "Cannot load \"NAME\"" when the file is missing or empty, "No loader for NAME !!!"
// when no decoder takes the file, and the decoder's reason when the decoder refused it, all
// on standard error. Every null result for a named file leaves its reason in lastError(),
// naming the file: not found, empty, no decoder for the extension, or the decoder's own
// reason ("stone.tga: TGA: pixel data ends in row 17 of 64").
Texture* loadTexture(const char* fileName);

// As loadTexture, except that a name whose extension names no decoder, or that has no
// extension, is decoded as a file of the extension formatExt ("png", "tga"; without the dot,
// any case) and is looked up whatever its dots. A null formatExt is loadTexture itself.
Texture* loadTexture(const char* fileName, const char* formatExt);

} // namespace vitrel
