#include "texture/ImageWriter.h"

#include "core/Error.h"
#include "platform/OutputFile.h"

#include <cctype>
#include <cstring>
#include <memory>

namespace vitrel {

ImageFileFormat imageFileFormatFor(const char* fileName)
{
    const size_t length = fileName ? std::strlen(fileName) : 0;
    if (length < 4)
        return ImageFileFormat::tga;
    const char* ext = fileName + length - 4;
    bool png = ext[0] == '.';
    for (int i = 1; i < 4; i++)
        png = png && std::tolower(static_cast<unsigned char>(ext[i])) == ".png"[i];
    return png ? ImageFileFormat::png : ImageFileFormat::tga;
}

bool writeImageFile(const char* fileName, const PixelRows& rows, ImageFileFormat format)
{
    if (!fileName) {
        setError("no file name given for the picture");
        return false;
    }
    std::vector<unsigned char> bytes;
    bool encoded = format == ImageFileFormat::png ? encodePng(rows, bytes) : encodeTga(rows, bytes);
    if (!encoded) {
        prefixError(fileName);
        return false;
    }
    // An existing file is truncated, so no bytes of a longer earlier file stay behind.
    std::unique_ptr<platform::OutputFile> file = platform::createFile(fileName);
    if (!file) {
        setError("%s: the file cannot be created", fileName);
        return false;
    }
    // A failed write or close would leave a broken file behind, so both are reported.
    bool written = file->write(bytes.data(), bytes.size());
    if (!file->finish() || !written) {
        setError("%s: writing the picture failed", fileName);
        return false;
    }
    return true;
}

} // namespace vitrel
