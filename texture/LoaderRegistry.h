#pragma once

namespace vitrel {

class Texture;
class TextureLoader;

// Registers loader for the file extension ext (without the dot, any case). Returns false,
// taking nothing, when ext is 128 characters or longer, already has a decoder, or either
// argument is null. Registered decoders are never deleted.
bool registerLoader(const char* ext, TextureLoader* loader);

// Registers the built-in decoders for bmp, dds, jpg, jpeg, png and tga, once per process.
void registerBuiltinLoaders();

// Finds fileName through getFile and decodes it with the decoder of its extension (the text
// after the last dot, lower-cased). Returns a new image owned by the caller, or null. A name
// without a dot, with 128 or more characters from its last dot on, or null, gives null
// silently and is not looked up.
// Prints "Cannot load \"NAME\"" when the file is missing or empty and "No loader for NAME !!!"
// when no decoder is registered or the decoder fails, both on standard error. Every null
// result for a named file leaves its reason in lastError(), naming the file: not found,
// empty, no decoder for the extension, or the decoder's own reason ("stone.tga: TGA: pixel
// data ends in row 17 of 64").
Texture* loadTexture(const char* fileName);

} // namespace vitrel
