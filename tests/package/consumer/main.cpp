// Uses the installed framework without a GL context: a path, a buffer and a missing image.
#include <files/Data.h>
#include <files/Path.h>
#include <texture/LoaderRegistry.h>
#include <texture/Texture.h>

#include <cstdio>

int main()
{
    char bytes[] = "abc";
    vitrel::Data data(bytes, 3);
    vitrel::Texture* texture = vitrel::loadTexture("no-such-image.tga");
    std::printf("%s %d %s\n", vitrel::joinPath("data", "a.txt").c_str(), data.getLength(),
                texture ? "loaded" : "missing");
    delete texture;
    return 0;
}
