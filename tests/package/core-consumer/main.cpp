// A program of another project that takes only the GL-free library: it includes the headers it
// uses, writes a small TGA and decodes it through the lookup, and fails to load a missing image
// with the reason left for it. It must link no GL library.

#include <vitrel/core/Error.h>
#include <vitrel/core/Messages.h>
#include <vitrel/core/Version.h>
#include <vitrel/files/Path.h>
#include <vitrel/texture/LoaderRegistry.h>
#include <vitrel/texture/Texture.h>

#include <cstdio>
#include <memory>

int main()
{
    std::printf("vitrel %s\n", VITREL_VERSION_STRING);

    // A 2 x 1 uncompressed true-colour TGA: blue, then white.
    unsigned char tga[] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0,
                           255, 0, 0, 255, 255, 255};
    std::FILE* file = std::fopen("core-consumer.tga", "wb");
    if (!file || std::fwrite(tga, sizeof tga, 1, file) != 1 || std::fclose(file) != 0) {
        std::printf("cannot write core-consumer.tga\n");
        return 1;
    }
    std::unique_ptr<vitrel::Texture> image(vitrel::loadTexture("core-consumer.tga"));
    if (!image) {
        std::printf("decode failed: %s\n", vitrel::lastError());
        return 1;
    }
    std::printf("%s %dx%d %d\n", vitrel::joinPath("data", "a.tga").c_str(), image->getWidth(),
                image->getHeight(), image->getNumComponents());

    vitrel::setMessageSink([](vitrel::MessageStream, const char*, void*) {}, nullptr);
    std::unique_ptr<vitrel::Texture> missing(vitrel::loadTexture("no-such-image.tga"));
    std::printf("%s: %s\n", missing ? "loaded" : "missing", vitrel::lastError());
    return 0;
}
