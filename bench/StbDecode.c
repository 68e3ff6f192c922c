// vitrel-stb-decode FILE OUT: reads FILE whole, decodes it with stb_image and writes its
// pixels to OUT, as `vitrel-image raw` does with ours; the peer of the whole-process benchmark
// (bench/processes.py). The file is read whole, not streamed, so both programs do the same
// work as in the in-process benchmark. Exit status 0 on success, 1 when FILE cannot be read
// or decoded or OUT cannot be written.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include "stb_image.h"

#include <stdio.h>
#include <stdlib.h>

// Reads the file at path whole into a block the caller frees; null when it cannot.
static unsigned char* readWhole(const char* path, long* size)
{
    FILE* file = fopen(path, "rb");
    if (!file)
        return NULL;
    unsigned char* bytes = NULL;
    if (fseek(file, 0, SEEK_END) == 0 && (*size = ftell(file)) > 0 && fseek(file, 0, SEEK_SET) == 0) {
        bytes = malloc((size_t)*size);
        if (bytes && fread(bytes, 1, (size_t)*size, file) != (size_t)*size) {
            free(bytes);
            bytes = NULL;
        }
    }
    fclose(file);
    return bytes;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fputs("usage: vitrel-stb-decode FILE OUT\n", stderr);
        return 2;
    }
    int width = 0, height = 0, components = 0;
    long length = 0;
    unsigned char* bytes = readWhole(argv[1], &length);
    if (!bytes || length > 0x7fffffff) {
        fprintf(stderr, "vitrel-stb-decode: cannot read %s\n", argv[1]);
        return 1;
    }
    unsigned char* pixels = stbi_load_from_memory(bytes, (int)length, &width, &height,
                                                  &components, 0);
    free(bytes);
    if (!pixels) {
        fprintf(stderr, "vitrel-stb-decode: %s: %s\n", argv[1], stbi_failure_reason());
        return 1;
    }
    size_t size = (size_t)width * (size_t)height * (size_t)components;
    FILE* out = fopen(argv[2], "wb");
    int ok = out && fwrite(pixels, 1, size, out) == size;
    ok = out && fclose(out) == 0 && ok;
    stbi_image_free(pixels);
    return ok ? 0 : 1;
}
