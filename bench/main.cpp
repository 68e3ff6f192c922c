// The speed comparison. Without arguments of its own it runs Google Benchmark over every
// work: each image file decoded from memory by our decoder and by the peers that read the
// format, each level of compressed blocks decoded by our block decoder (Pillow's times come
// from bench/pillow-blocks.py), each archive opened and read by our ZIP source, libzip,
// PhysicsFS and the raw zlib floor. With --check it instead decodes every file once with every
// decoder, compares the results (the blocks with what Pillow wrote beside them, when it has)
// and exits non-zero when any disagrees.

#include "bench/Agreement.h"
#include "bench/ArchivePeers.h"
#include "bench/Corpus.h"
#include "bench/ImagePeers.h"

#include "texture/decoders/BlockDecoder.h"
#include "texture/decoders/BmpLoader.h"
#include "texture/decoders/DdsLoader.h"
#include "texture/decoders/GifLoader.h"
#include "texture/decoders/HdrLoader.h"
#include "texture/decoders/JpegLoader.h"
#include "texture/decoders/PngLoader.h"
#include "texture/decoders/PnmLoader.h"
#include "texture/decoders/PsdLoader.h"
#include "texture/decoders/TgaLoader.h"
#include "texture/Texture.h"
#include "files/Data.h"

#include <IL/il.h>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

using namespace vitrel;
using namespace vitrel::bench;

namespace {

TgaLoader tgaLoader;
BmpLoader bmpLoader;
PngLoader pngLoader;
JpegLoader jpegLoader;
DdsLoader ddsLoader;
HdrLoader hdrLoader;
PnmLoader pnmLoader;
GifLoader gifLoader;
PsdLoader psdLoader;

// How stb_image is asked: for bytes (stbi_load), floats (stbi_loadf) or 16-bit channels.
enum class StbForm { bytes, floats, wide };

enum class Floor { none, copyPixels, copyBlocks, libpng, libjpeg };

// One image file and the decoders that read it.
struct ImageWork {
    const char* name;
    const char* file;
    TextureLoader* ours;
    unsigned devilType;  // 0: DevIL not asked
    bool stb;
    bool soil;
    Floor floor;
    int tolerance;       // how far the peers may differ from the reference (JPEG only)
    StbForm stbForm = StbForm::bytes;
};

const ImageWork imageWorks[] = {
    {"tga24", "tga24.tga", &tgaLoader, IL_TGA, true, true, Floor::copyPixels, 0},
    {"tga32", "tga32.tga", &tgaLoader, IL_TGA, true, true, Floor::copyPixels, 0},
    {"tga24-rle", "tga24-rle.tga", &tgaLoader, IL_TGA, true, true, Floor::none, 0},
    {"tga32-rle", "tga32-rle.tga", &tgaLoader, IL_TGA, true, true, Floor::none, 0},
    {"bmp24", "bmp24.bmp", &bmpLoader, IL_BMP, true, true, Floor::copyPixels, 0},
    {"bmp8", "bmp8.bmp", &bmpLoader, IL_BMP, true, true, Floor::none, 0},
    {"bmp8-rle", "bmp8-rle.bmp", &bmpLoader, IL_BMP, true, true, Floor::none, 0},
    {"png-rgb", "rgb.png", &pngLoader, IL_PNG, true, true, Floor::libpng, 0},
    {"png-rgba", "rgba.png", &pngLoader, IL_PNG, true, true, Floor::libpng, 0},
    {"jpeg-420", "q90-420.jpg", &jpegLoader, IL_JPG, true, true, Floor::libjpeg, 4},
    {"jpeg-444", "q90-444.jpg", &jpegLoader, IL_JPG, true, true, Floor::libjpeg, 4},
    {"dds-dxt1", "dxt1.dds", &ddsLoader, 0, false, false, Floor::copyBlocks, 0},
    {"dds-dxt5", "dxt5.dds", &ddsLoader, 0, false, false, Floor::copyBlocks, 0},
    {"hdr-rle", "rgbe.hdr", &hdrLoader, 0, true, false, Floor::none, 0, StbForm::floats},
    {"ppm", "rgb.ppm", &pnmLoader, 0, true, false, Floor::none, 0},
    {"ppm-16", "rgb16.ppm", &pnmLoader, 0, true, false, Floor::none, 0, StbForm::wide},
    {"pgm", "grey.pgm", &pnmLoader, 0, true, false, Floor::none, 0},
    {"gif", "rgb.gif", &gifLoader, 0, true, false, Floor::none, 0},
    {"psd-rle", "rgb-rle.psd", &psdLoader, 0, true, false, Floor::none, 0},
    {"psd-16", "rgb16.psd", &psdLoader, 0, true, false, Floor::none, 0, StbForm::wide},
};

// One level of blocks in a DDS file of the corpus, and how far Pillow's decoding of it may differ
// from ours (its BC1 to BC5 interpolate with truncation, its BC6H converts halves its own way).
struct BlockWork {
    const char* name;
    const char* file;
    BlockFormat format;
    int tolerance;
};

const BlockWork blockWorks[] = {
    {"bc1", "bc1.dds", BlockFormat::bc1, 1},   {"bc2", "bc2.dds", BlockFormat::bc2, 1},
    {"bc3", "bc3.dds", BlockFormat::bc3, 1},   {"bc4", "bc4.dds", BlockFormat::bc4, 1},
    {"bc5", "bc5.dds", BlockFormat::bc5, 1},   {"bc6h", "bc6h.dds", BlockFormat::bc6h, 2},
    {"bc7", "bc7.dds", BlockFormat::bc7, 0},
};

const int blockPictureSize = 1024;

// The blocks of a corpus DDS file: after the 128-byte header and, with the DX10 code, the
// 20 bytes of its extension. Empty when the file is missing or short.
std::pair<const unsigned char*, size_t> blocksOf(const BlockWork& work)
{
    const Bytes& file = Corpus::bytes(work.file);
    size_t start = file.size() > 88 && std::memcmp(&file[84], "DX10", 4) == 0 ? 148 : 128;
    if (file.size() <= start)
        return {nullptr, 0};
    return {file.data() + start, file.size() - start};
}

// Decodes a block work into a picture of its own, as a caller would: allocated, then filled.
bool decodeBlockWork(const BlockWork& work, Picture* out)
{
    auto blocks = blocksOf(work);
    if (!blocks.first)
        return false;
    size_t size = static_cast<size_t>(blockPictureSize) * blockPictureSize * 4;
    std::unique_ptr<unsigned char[]> rgba(new unsigned char[size]);
    if (!decodeBlocks(work.format, blocks.first, blocks.second, blockPictureSize,
                      blockPictureSize, rgba.get()))
        return false;
    if (out) {
        out->width = out->height = blockPictureSize;
        out->components = 4;
        out->rgba.assign(rgba.get(), rgba.get() + size);
    }
    return true;
}

void registerBlockBenchmarks()
{
    for (const BlockWork& work : blockWorks) {
        const BlockWork* w = &work;
        benchmark::RegisterBenchmark((std::string(work.name) + "/ours").c_str(),
                                     [w](benchmark::State& state) {
            if (!decodeBlockWork(*w, nullptr)) {
                state.SkipWithError("yields nothing");
                return;
            }
            for (auto _ : state)
                decodeBlockWork(*w, nullptr);
        })->Unit(benchmark::kMillisecond);
    }
}

// Our decoding of each block work against Pillow's, which bench/pillow-blocks.py writes into
// the corpus as pillow-NAME.rgba; a work Pillow has not written is reported and passes.
bool checkBlocks()
{
    bool allOk = true;
    for (const BlockWork& work : blockWorks) {
        Result ours;
        ours.decoder = "ours";
        ours.decoded = decodeBlockWork(work, &ours.picture);
        if (!ours.decoded) {
            allOk &= report(work.name, "ours", false, "cannot decode " + Corpus::path(work.file));
            continue;
        }
        std::string pillowName = std::string("pillow-") + work.name + ".rgba";
        const Bytes& pillowBytes = Corpus::bytes(pillowName);
        if (pillowBytes.empty()) {
            report(work.name, "Pillow", true, "not compared: no " + Corpus::path(pillowName));
            continue;
        }
        Result pillow;
        pillow.decoder = "Pillow";
        pillow.decoded = true;
        pillow.picture.width = pillow.picture.height = blockPictureSize;
        pillow.picture.components = 4;
        pillow.picture.rgba = pillowBytes;
        allOk &= compareResults(work.name, {ours, pillow}, 0, work.tolerance);
    }
    return allOk;
}

const char* manyArchive = "members.zip";
const char* bigArchive = "big.zip";
const int memberCount = 1000;

unsigned readU16(const unsigned char* p) { return p[0] | p[1] << 8; }
unsigned long readU32(const unsigned char* p)
{
    return readU16(p) | static_cast<unsigned long>(readU16(p + 2)) << 16;
}

// Where the pixel bytes of an uncompressed TGA or BMP file lie, for the copy floor: the
// offset and the output size (width * height * bytes per pixel). False for other files.
bool pixelSpan(const Bytes& file, long long& offset, long long& size)
{
    if (file.size() > 54 && file[0] == 'B' && file[1] == 'M') {
        offset = readU32(&file[10]);
        size = static_cast<long long>(readU32(&file[18])) * readU32(&file[22]) * file[28] / 8;
        return true;
    }
    if (file.size() > 18 && (file[2] == 2 || file[2] == 3)) {
        offset = 18 + file[0];
        size = static_cast<long long>(readU16(&file[12])) * readU16(&file[14]) * file[16] / 8;
        return true;
    }
    return false;
}

// The decoders of one image work, by the names the table shows.
std::vector<std::pair<std::string, std::function<bool(Picture*)>>> imageDecoders(
    const ImageWork& work)
{
    const Bytes& file = Corpus::bytes(work.file);
    std::vector<std::pair<std::string, std::function<bool(Picture*)>>> decoders;
    decoders.emplace_back("ours", [&file, &work](Picture* out) {
        return decodeOurs(*work.ours, file, out);
    });
    if (work.stb && work.stbForm != StbForm::bytes)
        decoders.emplace_back("stb_image", [&file, &work](Picture* out) {
            return decodeStbWide(file, work.stbForm == StbForm::floats, out);
        });
    else if (work.stb)
        decoders.emplace_back("stb_image", [&file](Picture* out) { return decodeStb(file, out); });
    if (work.soil)
        decoders.emplace_back("SOIL", [&file](Picture* out) { return decodeSoil(file, out); });
    if (work.devilType)
        decoders.emplace_back("DevIL", [&file, &work](Picture* out) {
            return decodeDevil(file, work.devilType, out);
        });
    long long offset = 0;
    long long size = 0;
    switch (work.floor) {
    case Floor::copyPixels:
        if (pixelSpan(file, offset, size))
            decoders.emplace_back("memcpy", [&file, offset, size](Picture*) {
                return copyFloor(file, offset, size);
            });
        break;
    case Floor::copyBlocks:
        decoders.emplace_back("memcpy", [&file](Picture*) {
            return copyFloor(file, 128, static_cast<long long>(file.size()) - 128);
        });
        break;
    case Floor::libpng:
        decoders.emplace_back("libpng", [&file](Picture* out) { return decodePngFloor(file, out); });
        break;
    case Floor::libjpeg:
        decoders.emplace_back("libjpeg",
                              [&file](Picture* out) { return decodeJpegFloor(file, out); });
        break;
    case Floor::none:
        break;
    }
    return decoders;
}

// The member names of the archive of many small members, in a fixed random order.
const std::vector<std::string>& randomMembers()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> order;
        std::mt19937 random(12345);
        for (int i = 0; i < 4096; i++) {
            char name[32];
            std::snprintf(name, sizeof name, "m%04u.bin",
                          static_cast<unsigned>(random() % memberCount));
            order.push_back(name);
        }
        return order;
    }();
    return names;
}

using ReaderMaker = std::unique_ptr<ArchiveReader> (*)(const std::string&);

const std::pair<const char*, ReaderMaker> readerMakers[] = {
    {"ours", oursReader},
    {"libzip", libzipReader},
    {"PhysicsFS", physfsReader},
    {"zlib", inflateFloorReader},
};

void registerImageBenchmarks()
{
    for (const ImageWork& work : imageWorks) {
        for (auto& decoder : imageDecoders(work)) {
            std::string name = std::string(work.name) + "/" + decoder.first;
            auto decode = decoder.second;
            benchmark::RegisterBenchmark(name.c_str(), [decode](benchmark::State& state) {
                if (!decode(nullptr)) {
                    state.SkipWithError("yields nothing");
                    return;
                }
                for (auto _ : state)
                    decode(nullptr);
            })->Unit(benchmark::kMillisecond);
        }
    }
}

void registerArchiveBenchmarks()
{
    std::string many = Corpus::path(manyArchive);
    std::string big = Corpus::path(bigArchive);

    const std::pair<const char*, bool (*)(const std::string&)> openers[] = {
        {"ours", openOurs}, {"libzip", openLibzip}, {"PhysicsFS", openPhysfs}};
    for (auto& opener : openers) {
        auto open = opener.second;
        benchmark::RegisterBenchmark((std::string("zip-open-1000/") + opener.first).c_str(),
                                     [open, many](benchmark::State& state) {
            if (!open(many)) {
                state.SkipWithError("cannot open the archive");
                return;
            }
            for (auto _ : state)
                open(many);
        })->Unit(benchmark::kMillisecond);
    }

    for (auto& maker : readerMakers) {
        ReaderMaker make = maker.second;
        benchmark::RegisterBenchmark((std::string("zip-4k-random/") + maker.first).c_str(),
                                     [make, many](benchmark::State& state) {
            std::unique_ptr<ArchiveReader> reader = make(many);
            const std::vector<std::string>& names = randomMembers();
            if (!reader->isOk() || !reader->read(names[0], nullptr)) {
                state.SkipWithError("cannot read the archive");
                return;
            }
            size_t next = 0;
            for (auto _ : state) {
                reader->read(names[next], nullptr);
                next = (next + 1) % names.size();
            }
        })->Unit(benchmark::kMillisecond);
    }

    const char* bigMembers[][2] = {{"zip-16m-deflated", "deflated.bin"},
                                   {"zip-16m-stored", "stored.bin"}};
    for (auto& member : bigMembers) {
        for (auto& maker : readerMakers) {
            ReaderMaker make = maker.second;
            std::string memberName = member[1];
            benchmark::RegisterBenchmark((std::string(member[0]) + "/" + maker.first).c_str(),
                                         [make, big, memberName](benchmark::State& state) {
                std::unique_ptr<ArchiveReader> reader = make(big);
                if (!reader->isOk() || !reader->read(memberName, nullptr)) {
                    state.SkipWithError("cannot read the archive");
                    return;
                }
                for (auto _ : state)
                    reader->read(memberName, nullptr);
            })->Unit(benchmark::kMillisecond);
        }
    }
}

// Our DDS result must hold the file's blocks unchanged, then zeros up to its announced size.
bool checkDds(const ImageWork& work)
{
    const Bytes& file = Corpus::bytes(work.file);
    Data data(const_cast<unsigned char*>(file.data()), static_cast<int>(file.size()));
    std::unique_ptr<Texture> image(work.ours->load(data));
    if (!image || !image->getData() || file.size() < 128)
        return report(work.name, "ours", false, "yields nothing");
    long long stored = static_cast<long long>(file.size()) - 128;
    long long size = image->getDataSize();
    bool same = size >= stored && std::memcmp(image->getData(), file.data() + 128,
                                              static_cast<size_t>(stored)) == 0;
    for (long long i = stored; same && i < size; i++)
        same = image->getData()[i] == 0;
    return report(work.name, "ours", same,
                  std::to_string(stored) + " bytes of blocks, " + std::to_string(size) +
                      " bytes held, " + std::to_string(image->getLevels()) + " levels");
}

bool checkImages()
{
    bool allOk = true;
    for (const ImageWork& work : imageWorks) {
        if (Corpus::bytes(work.file).empty()) {
            allOk &= report(work.name, "-", false, "missing " + Corpus::path(work.file));
            continue;
        }
        if (work.floor == Floor::copyBlocks) {
            allOk &= checkDds(work);
            continue;
        }
        std::vector<Result> results;
        size_t reference = 0;
        for (auto& decoder : imageDecoders(work)) {
            if (decoder.first == "memcpy")
                continue;
            Result result;
            result.decoder = decoder.first;
            result.decoded = decoder.second(&result.picture);
            results.push_back(result);
        }
        // The floor is the reference where there is one, else the first peer that decodes.
        for (size_t i = results.size(); i-- > 1;) {
            if (results[i].decoded)
                reference = i;
        }
        for (size_t i = 0; i < results.size(); i++) {
            if (results[i].decoder == "libpng" || results[i].decoder == "libjpeg")
                reference = i;
        }
        allOk &= compareResults(work.name, results, reference, work.tolerance);
    }
    return allOk;
}

bool checkArchives()
{
    bool allOk = true;
    struct Case {
        const char* work;
        const char* archive;
        std::string member;
    };
    const Case cases[] = {{"zip-4k-random", manyArchive, randomMembers()[0]},
                          {"zip-4k-random", manyArchive, "m0999.bin"},
                          {"zip-16m-deflated", bigArchive, "deflated.bin"},
                          {"zip-16m-stored", bigArchive, "stored.bin"}};
    for (const Case& c : cases) {
        std::string path = Corpus::path(c.archive);
        unsigned long expected = 0;
        if (!directoryCrc(path, c.member, expected)) {
            allOk &= report(c.work, "-", false, "no " + c.member + " in " + path);
            continue;
        }
        for (auto& maker : readerMakers) {
            std::unique_ptr<ArchiveReader> reader = maker.second(path);
            Bytes contents;
            if (!reader->isOk() || !reader->read(c.member, &contents)) {
                allOk &= report(c.work, maker.first, false, "cannot read " + c.member);
                continue;
            }
            unsigned long crc = crc32(0, contents.data(), static_cast<uInt>(contents.size()));
            allOk &= report(c.work, maker.first, crc == expected,
                            c.member + ", " + std::to_string(contents.size()) + " bytes, CRC " +
                                (crc == expected ? "matches" : "differs"));
        }
    }
    const std::pair<const char*, bool (*)(const std::string&)> openers[] = {
        {"ours", openOurs}, {"libzip", openLibzip}, {"PhysicsFS", openPhysfs}};
    for (auto& opener : openers) {
        bool opened = opener.second(Corpus::path(manyArchive));
        allOk &= report("zip-open-1000", opener.first, opened, opened ? "opens" : "cannot open");
    }
    return allOk;
}

} // namespace

int main(int argc, char** argv)
{
    // glibc reads /etc/localtime on every time conversion unless TZ is set; libzip converts
    // every member's time.
    setenv("TZ", "UTC", 0);
    tzset();

    if (argc > 1 && std::strcmp(argv[1], "--check") == 0) {
        std::printf("Corpus: %s\n", Corpus::folder().c_str());
        bool ok = checkImages();
        ok &= checkBlocks();
        ok &= checkArchives();
        std::printf(ok ? "Every decoder agrees.\n" : "Some decoders disagree.\n");
        return ok ? 0 : 1;
    }

    registerImageBenchmarks();
    registerBlockBenchmarks();
    registerArchiveBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
