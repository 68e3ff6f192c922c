#include "files/rar/Rar4Headers.h"

#include "files/archive/ByteSource.h"
#include "files/archive/Crc32.h"
#include "files/archive/ForwardReader.h"
#include "files/archive/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace vitrel {
namespace rar {

using archive::ForwardReader;
using archive::readLe16;
using archive::readLe32;

namespace {

// Every header starts with these 7 bytes; offsets from the start of the header.
constexpr std::size_t crcAt = 0;        // 2 bytes: low half of the CRC-32 of the header from typeAt
constexpr std::size_t typeAt = 2;       // 1 byte
constexpr std::size_t flagsAt = 3;      // 2 bytes
constexpr std::size_t sizeAt = 5;       // 2 bytes: the whole header
constexpr std::size_t baseSize = 7;
constexpr std::size_t addSizeAt = 7;    // 4 bytes, with hasAddedData: data that follows the header

constexpr unsigned char signature[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};

constexpr unsigned char mainType = 0x73;
constexpr unsigned char fileType = 0x74;
constexpr unsigned char endType = 0x7b;
constexpr unsigned hasAddedData = 0x8000;

// The main header.
constexpr std::size_t mainFixedSize = 13;
constexpr unsigned mainVolume = 0x0001;      // a volume of a multi-volume archive
constexpr unsigned mainComment = 0x0002;     // a comment inside the main header
constexpr unsigned mainFirstVolume = 0x0100; // the first volume (archivers from 3.0 on)

// The end-of-archive header, after the 7 common bytes: the archive data's CRC-32 (4 bytes) with
// endDataCrc, then the volume number (2 bytes, 0 for the first) with endVolumeNumber.
constexpr unsigned endDataCrc = 0x0002;
constexpr unsigned endVolumeNumber = 0x0008;

// A file header, after the 7 common bytes.
constexpr std::size_t packedSizeAt = 7;    // 4 bytes: low half of the packed size
constexpr std::size_t unpackedSizeAt = 11; // 4 bytes: low half of the unpacked size
constexpr std::size_t hostOsAt = 15;       // 1 byte: 0 MS-DOS, 1 OS/2, 2 Windows, 3 Unix, ...
constexpr std::size_t fileCrcAt = 16;      // 4 bytes
constexpr std::size_t versionAt = 24;      // 1 byte
constexpr std::size_t methodAt = 25;       // 1 byte
constexpr std::size_t nameSizeAt = 26;     // 2 bytes
constexpr std::size_t attributesAt = 28;   // 4 bytes: DOS attributes or a Unix mode, by host
constexpr std::size_t fileFixedSize = 32;  // then, if large, the high halves of the packed
                                           // and unpacked sizes (4 bytes each); then the name
constexpr unsigned encrypted = 0x0004;
constexpr unsigned fileComment = 0x0008;   // a comment inside the header (RAR 1.5)
constexpr unsigned directoryMask = 0x00E0; // all three dictionary bits set mark a directory
constexpr unsigned largeSizes = 0x0100;
constexpr unsigned unicodeName = 0x0200;

constexpr unsigned char hostUnix = 3;
constexpr std::uint32_t unixTypeMask = 0xF000;
constexpr std::uint32_t unixDirectory = 0x4000;
constexpr std::uint32_t unixLink = 0xA000;
constexpr std::uint32_t dosDirectory = 0x10;

// The longest name the Unicode field is decoded to, in UTF-16 units.
constexpr std::size_t maxNameUnits = 2048;

// The characters 0x80 to 0xFF of the DOS code page 437.
const char* const codePage437[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\xC2\xA0",
};

void appendUtf8(std::string& out, std::uint32_t value)
{
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

// Turns UTF-16 units into UTF-8; a unit of a broken surrogate pair becomes U+FFFD.
std::string utf16ToUtf8(const std::vector<std::uint16_t>& units)
{
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t unit = units[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

// Decodes the Unicode name that follows the DOS name in the field: a high byte shared by many
// characters, then groups of four two-bit codes, each introducing one character (its low byte
// alone, its low byte with the shared high byte, or both bytes) or a run of characters
// taken from the DOS name, optionally shifted.
std::string decodeUnicodeName(const std::string& dosName, const unsigned char* encoded,
                              std::size_t size)
{
    std::vector<std::uint16_t> units;
    auto dosAt = [&](std::size_t i) -> unsigned {
        return i < dosName.size() ? static_cast<unsigned char>(dosName[i]) : 0u;
    };
    std::size_t at = 0;
    unsigned high = at < size ? encoded[at++] : 0;
    unsigned flags = 0;
    int flagBits = 0;
    while (at < size && units.size() < maxNameUnits) {
        if (flagBits == 0) {
            flags = encoded[at++];
            flagBits = 8;
        }
        switch (flags >> 6) {
        case 0:
            if (at < size)
                units.push_back(encoded[at++]);
            break;
        case 1:
            if (at < size)
                units.push_back(static_cast<std::uint16_t>(encoded[at++] | (high << 8)));
            break;
        case 2:
            if (at + 1 < size) {
                units.push_back(static_cast<std::uint16_t>(encoded[at] | (encoded[at + 1] << 8)));
                at += 2;
            }
            break;
        default: {
            if (at >= size)
                break;
            unsigned length = encoded[at++];
            if (length & 0x80) {
                if (at >= size)
                    break;
                unsigned correction = encoded[at++];
                for (length = (length & 0x7F) + 2; length > 0 && units.size() < maxNameUnits; --length)
                    units.push_back(static_cast<std::uint16_t>(((dosAt(units.size()) + correction) & 0xFF) | (high << 8)));
            } else {
                for (length += 2; length > 0 && units.size() < maxNameUnits; --length)
                    units.push_back(static_cast<std::uint16_t>(dosAt(units.size())));
            }
            break;
        }
        }
        flags = (flags << 2) & 0xFF;
        flagBits -= 2;
    }
    return utf16ToUtf8(units);
}

// Tells whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF) and hold at least one non-ASCII character.
bool isNonAsciiUtf8(const std::string& bytes)
{
    bool nonAscii = false;
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        nonAscii = true;
        std::size_t length;
        std::uint32_t value;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        if (bytes.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
        bool surrogate = value >= 0xD800 && value <= 0xDFFF;
        if (overlong || surrogate || value > 0x10FFFF)
            return false;
        i += length;
    }
    return nonAscii;
}

// Reads the bytes in the DOS code page 437.
std::string fromCodePage437(const std::string& bytes)
{
    std::string out;
    for (char c : bytes) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            out += c;
        else
            out += codePage437[byte - 0x80];
    }
    return out;
}

// Tells whether the header's CRC matches: over the whole header, or, when it holds a comment
// (archives of RAR 1.5), over the part before the comment.
bool crcMatches(const std::vector<unsigned char>& header, std::size_t partSize, bool hasComment)
{
    unsigned stored = readLe16(header.data() + crcAt);
    auto crcOver = [&](std::size_t size) {
        return archive::crc32Of(header.data() + typeAt, size - typeAt) & 0xFFFF;
    };
    return crcOver(header.size()) == stored ||
           (hasComment && partSize <= header.size() && crcOver(partSize) == stored);
}

// Tells whether the name field holds ASCII characters only, and no zero byte before a
// Unicode name.
bool isPlainAscii(const char* field, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        if (field[i] == 0 || (field[i] & 0x80))
            return false;
    }
    return true;
}

// Reads a file header held whole in header; false when its fields do not fit.
bool readFileHeader(const std::vector<unsigned char>& header, long long offset, Rar4FileHeader& file)
{
    if (header.size() < fileFixedSize)
        return false;
    const unsigned char* p = header.data();
    archive::ArchiveMember& member = file.member;
    member.offset = static_cast<std::uint64_t>(offset);
    file.flags = readLe16(p + flagsAt);
    member.packedSize = readLe32(p + packedSizeAt);
    member.size = readLe32(p + unpackedSizeAt);
    member.crc = readLe32(p + fileCrcAt);
    member.encrypted = (file.flags & encrypted) != 0;
    file.version = p[versionAt];
    member.method = p[methodAt];
    std::size_t nameAt = fileFixedSize;
    if (file.flags & largeSizes) {
        if (header.size() < fileFixedSize + 8)
            return false;
        member.packedSize |= static_cast<std::uint64_t>(readLe32(p + fileFixedSize)) << 32;
        member.size |= static_cast<std::uint64_t>(readLe32(p + fileFixedSize + 4)) << 32;
        nameAt += 8;
    }
    std::size_t nameSize = readLe16(p + nameSizeAt);
    if (header.size() - nameAt < nameSize)
        return false;
    if (!crcMatches(header, nameAt + nameSize, file.flags & fileComment))
        return false;
    const char* field = reinterpret_cast<const char*>(p + nameAt);
    if (isPlainAscii(field, nameSize)) {
        // The usual name, taken as it is; only the separators change.
        member.name.assign(field, nameSize);
        std::replace(member.name.begin(), member.name.end(), '\\', '/');
    } else {
        member.name = rar4MemberName(std::string(field, nameSize), file.flags & unicodeName);
    }

    unsigned char hostOs = p[hostOsAt];
    std::uint32_t attributes = readLe32(p + attributesAt);
    if ((file.flags & directoryMask) == directoryMask) {
        file.plainFile = false;
    } else if (hostOs == hostUnix) {
        std::uint32_t type = attributes & unixTypeMask;
        file.plainFile = type != unixDirectory && type != unixLink;
    } else if (hostOs <= 2) {
        file.plainFile = (attributes & dosDirectory) == 0;
    }
    file.dataAt = offset + static_cast<long long>(header.size());
    return true;
}

// Reads the next header whole into header; false when the archive ends inside it or its size
// field is impossible.
bool readHeader(ForwardReader& reader, std::vector<unsigned char>& header)
{
    const unsigned char* base = nullptr;
    if (reader.read(baseSize, base) != baseSize)
        return false;
    const std::size_t headerSize = readLe16(base + sizeAt);
    if (headerSize < baseSize)
        return false;
    header.assign(base, base + baseSize);
    const std::size_t rest = headerSize - baseSize;
    if (rest == 0)
        return true;
    const unsigned char* tail = nullptr;
    if (reader.read(rest, tail) != rest)
        return false;
    header.insert(header.end(), tail, tail + rest);
    return true;
}

// Reads the size of the data that follows a header of another kind than a file's.
bool addedDataSize(const std::vector<unsigned char>& header, std::uint64_t& added)
{
    added = 0;
    if (!(readLe16(header.data() + flagsAt) & hasAddedData))
        return true;
    if (header.size() < baseSize + 4)
        return false;
    added = readLe32(header.data() + addSizeAt);
    return true;
}

// Takes the volume number from an end-of-archive header that records one.
void readEndHeader(const std::vector<unsigned char>& header, Rar4Headers& headers)
{
    const unsigned flags = readLe16(header.data() + flagsAt);
    if (!(flags & endVolumeNumber) || !crcMatches(header, header.size(), false))
        return;
    const std::size_t at = baseSize + ((flags & endDataCrc) ? 4 : 0);
    if (header.size() >= at + 2)
        headers.volumeNumber = readLe16(header.data() + at);
}

} // namespace

std::string rar4MemberName(const std::string& field, bool unicodeFlag)
{
    std::string name;
    std::size_t end = field.find('\0');
    if (unicodeFlag && end != std::string::npos) {
        const unsigned char* encoded = reinterpret_cast<const unsigned char*>(field.data()) + end + 1;
        name = decodeUnicodeName(field.substr(0, end), encoded, field.size() - end - 1);
    } else {
        std::string bytes = field.substr(0, end);
        name = unicodeFlag || isNonAsciiUtf8(bytes) ? bytes : fromCodePage437(bytes);
    }
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

bool Rar4Headers::isLaterVolume() const
{
    if (!(mainFlags & mainVolume))
        return false;
    if (volumeNumber > 0)
        return true;
    // Archivers before 3.0 mark no first volume; a later one starts inside a member.
    const bool firstMarked = mainFlags & mainFirstVolume;
    return !firstMarked && !files.empty() && files.front().continuesFromEarlierVolume();
}

Rar4Refusal readRar4Headers(const archive::ByteSource& archive, Rar4Headers& headers)
{
    unsigned char start[sizeof signature];
    if (!archive.readWhole(0, start, sizeof start) || std::memcmp(start, signature, sizeof start) != 0)
        return Rar4Refusal::notRar4;
    ForwardReader reader(archive, sizeof signature, ForwardReader::blockSize);
    std::vector<unsigned char> header;
    if (!readHeader(reader, header) || header[typeAt] != mainType || header.size() < mainFixedSize)
        return Rar4Refusal::damaged;
    const unsigned mainFlags = readLe16(header.data() + flagsAt);
    if (!crcMatches(header, mainFixedSize, mainFlags & mainComment))
        return Rar4Refusal::damaged;
    headers.mainFlags = mainFlags;
    if (headers.hasEncryptedHeaders())
        return Rar4Refusal::encryptedHeaders;
    for (;;) {
        const long long offset = static_cast<long long>(reader.offset());
        if (!readHeader(reader, header))
            break;
        const unsigned type = header[typeAt];
        if (type == endType) {
            readEndHeader(header, headers);
            break;
        }
        std::uint64_t added = 0;
        if (type == fileType) {
            Rar4FileHeader file;
            if (!readFileHeader(header, offset, file))
                break;
            added = file.member.packedSize;
            file.dataComplete = added <= reader.remaining();
            headers.files.push_back(std::move(file));
        } else if (!crcMatches(header, header.size(), false) || !addedDataSize(header, added)) {
            break;
        }
        if (added > reader.remaining())
            break;
        reader.skip(added);
    }
    return Rar4Refusal::none;
}

} // namespace rar
} // namespace vitrel
