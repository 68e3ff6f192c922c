#include "files/ZipSource.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "files/Data.h"
#include "files/FileLookup.h"
#include "files/archive/ArchiveError.h"
#include "files/archive/Crc32.h"
#include "files/archive/ForwardReader.h"
#include "files/archive/LittleEndian.h"
#include "platform/Memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#define ZLIB_CONST
#include <libdeflate.h>
#include <zlib.h>

namespace vitrel {

using archive::ArchiveMember;
using archive::ByteSource;
using archive::ForwardReader;
using archive::MemberFault;
using archive::readLe16;
using archive::readLe32;
using archive::readLe64;

namespace {

constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t digitalSignatureSignature = 0x05054b50;

// End of central directory record: 22 bytes, then its comment.
namespace endRecord {
constexpr int size = 22;
constexpr int records = 10;          // total central directory records
constexpr int directorySize = 12;    // size of the central directory
constexpr int directoryOffset = 16;  // offset of the start of the central directory
constexpr int commentLength = 20;
} // namespace endRecord

// ZIP64 end of central directory locator: 20 bytes, right before the end record.
namespace zip64Locator {
constexpr int size = 20;
constexpr int recordOffset = 8;  // where the ZIP64 end record starts
} // namespace zip64Locator

// ZIP64 end of central directory record: 56 bytes, then extensible data.
namespace zip64Record {
constexpr int size = 56;
constexpr int records = 32;
constexpr int directorySize = 40;
constexpr int directoryOffset = 48;
} // namespace zip64Record

// Central directory file header: 46 bytes, then the name, the extra field and the comment.
namespace centralHeader {
constexpr int size = 46;
constexpr int madeBy = 4;            // high byte: the system whose attributes are given
constexpr int flags = 8;
constexpr int method = 10;
constexpr int crc = 16;
constexpr int compressedSize = 20;
constexpr int uncompressedSize = 24;
constexpr int nameLength = 28;
constexpr int extraLength = 30;
constexpr int commentLength = 32;
constexpr int externalAttributes = 38;  // high 16 bits: the Unix mode, from Unix systems
constexpr int localHeaderOffset = 42;
} // namespace centralHeader

// Local file header: 30 bytes, then the name, the extra field and the member data.
namespace localHeader {
constexpr int size = 30;
constexpr int nameLength = 26;
constexpr int extraLength = 28;
} // namespace localHeader

// The extra field that holds the 64-bit values of a ZIP64 member.
constexpr std::uint16_t zip64ExtraId = 0x0001;

// A 32-bit field of this value says that the real value is in the ZIP64 record or extra field.
constexpr std::uint32_t zip64Marker = 0xFFFFFFFFu;

// The backward search for the end record: 1,024-byte windows stepping back by 1,002 bytes,
// so that neighbouring windows overlap by a record's size, down to the largest comment
// (65,535 bytes) before the last possible record.
constexpr long long searchReach = endRecord::size + 65535;
constexpr long long windowStep = 1024 - endRecord::size;

constexpr unsigned maxNameLength = 1023;

constexpr std::uint16_t flagEncrypted = 0x0001;
constexpr unsigned methodStored = 0;
constexpr unsigned methodDeflated = 8;

// Deflate cannot expand its input more than 1,032 times (a 258-byte match costs at least two
// bits), so a member claiming more cannot be intact.
constexpr std::uint64_t deflateMaxRatio = 1032;

// The central directory is read in blocks of at least ForwardReader::blockSize bytes, and
// normally in one read of its whole declared size, up to this much.
constexpr std::size_t largestDirectoryRead = 16 * 1024 * 1024;

// Adds without passing the largest 64-bit value.
std::uint64_t addCapped(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    return a > largest - b ? largest : a + b;
}

// The stretch at the archive's end that the search for the end record covers, read at once.
struct Tail {
    std::unique_ptr<unsigned char[]> bytes;
    long long start = 0;   // the archive offset of bytes[0]
    long long length = 0;  // how many bytes were read
};

// Reads the tail. Together the windows of the backward search cover the stretch from one byte
// past the start of the last window it steps to (the very first byte when that window starts
// the archive) up to the last offset where a whole record fits; it is read in one go.
bool readTail(const ByteSource& bytes, Tail& tail)
{
    const long long length = bytes.size();
    const long long bound = length >= searchReach ? length - searchReach : 0;
    long long windowStart = length;
    while (windowStart > bound)
        windowStart = windowStart > windowStep ? windowStart - windowStep : 0;
    tail.start = windowStart > 0 ? windowStart + 1 : 0;
    if (length - tail.start < endRecord::size)
        return false;
    const long long wanted = length - tail.start;
    tail.bytes.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(wanted)]);
    if (!tail.bytes)
        return false;
    tail.length = bytes.readAt(tail.start, tail.bytes.get(), wanted);
    return tail.length >= endRecord::size;
}

// Returns the archive offset of the end record within the tail, or -1. The record is the last
// one whose comment ends exactly at the end of the archive, so that a comment holding a
// record of its own does not hide the archive's; failing that, the last one whose comment
// fits in the archive (some tools leave bytes after the record).
long long findEndRecord(const Tail& tail, long long archiveSize)
{
    long long fitting = -1;
    for (long long at = tail.length - endRecord::size; at >= 0; at--) {
        const unsigned char* record = tail.bytes.get() + at;
        if (readLe32(record) != endSignature)
            continue;
        const long long commentEnd =
            tail.start + at + endRecord::size + readLe16(record + endRecord::commentLength);
        if (commentEnd == archiveSize)
            return tail.start + at;
        if (commentEnd < archiveSize && fitting < 0)
            fitting = tail.start + at;
    }
    return fitting;
}

// Where the central directory lies, as the end records tell.
struct DirectoryPlace {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t records = 0;              // how many central headers it holds
    std::uint64_t recordsMask = 0xFFFF;     // the bits of that count the record keeps
};

// Reads the ZIP64 end record that the locator before the end record points at; false when
// there is no locator or the record is not where it says.
bool readZip64Place(const ByteSource& bytes, long long record, DirectoryPlace& place)
{
    unsigned char locator[zip64Locator::size];
    if (record < zip64Locator::size ||
        bytes.readAt(record - zip64Locator::size, locator, sizeof locator) != zip64Locator::size ||
        readLe32(locator) != zip64LocatorSignature)
        return false;
    const std::uint64_t at = readLe64(locator + zip64Locator::recordOffset);
    unsigned char zip64[zip64Record::size];
    if (at > static_cast<std::uint64_t>(record) ||
        bytes.readAt(static_cast<long long>(at), zip64, sizeof zip64) != zip64Record::size ||
        readLe32(zip64) != zip64EndSignature)
        return false;
    place.offset = readLe64(zip64 + zip64Record::directoryOffset);
    place.size = readLe64(zip64 + zip64Record::directorySize);
    place.records = readLe64(zip64 + zip64Record::records);
    place.recordsMask = std::numeric_limits<std::uint64_t>::max();
    return true;
}

// Works out where the central directory lies from the end record at record; false with the
// damage named when the record's fields call for a ZIP64 record that cannot be found.
bool locateDirectory(const ByteSource& bytes, const Tail& tail, long long record,
                     DirectoryPlace& place, const char*& damage)
{
    const unsigned char* end = tail.bytes.get() + (record - tail.start);
    place.offset = readLe32(end + endRecord::directoryOffset);
    place.size = readLe32(end + endRecord::directorySize);
    place.records = readLe16(end + endRecord::records);
    if (place.offset != zip64Marker)
        return true;
    if (readZip64Place(bytes, record, place))
        return true;
    damage = "its ZIP64 end record is missing";
    return false;
}

// What the next record of the central directory turned out to be. Bytes without a signature
// after the directory's declared extent are padding, which some writers leave before the end
// record: they end the directory as the end record does.
enum class Record { member, end, damaged };

// The system number of Unix in a central header's "version made by".
constexpr unsigned unixSystem = 3;

// The file-type bits of a Unix mode, and the types of a directory and of a symbolic link.
constexpr std::uint32_t unixTypeMask = 0170000;
constexpr std::uint32_t unixDirectory = 0040000;
constexpr std::uint32_t unixLink = 0120000;

// Tells what kind of entry a central header stands for: a name ending in a slash is a
// directory, and so is an entry of the Unix directory type; a Unix symbolic link holds the
// path it points to as its data.
ZipSource::Kind entryKind(unsigned madeBy, std::uint32_t attributes, const std::string& name)
{
    if (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        return ZipSource::Kind::directory;
    if (madeBy >> 8 != unixSystem)
        return ZipSource::Kind::file;
    const std::uint32_t type = (attributes >> 16) & unixTypeMask;
    if (type == unixDirectory)
        return ZipSource::Kind::directory;
    return type == unixLink ? ZipSource::Kind::link : ZipSource::Kind::file;
}

// Replaces the sizes and the offset that a central header marks as kept in its ZIP64 extra
// field by the field's values, in the order the format gives them.
void applyZip64Extra(const unsigned char* extra, std::size_t length, ArchiveMember& member)
{
    for (std::size_t at = 0; at + 4 <= length;) {
        const std::uint16_t id = readLe16(extra + at);
        const std::size_t size = readLe16(extra + at + 2);
        const unsigned char* field = extra + at + 4;
        const unsigned char* fieldEnd = field + std::min(size, length - at - 4);
        if (id == zip64ExtraId) {
            for (std::uint64_t* value : {&member.size, &member.packedSize, &member.offset}) {
                if (*value != zip64Marker || fieldEnd - field < 8)
                    continue;
                *value = readLe64(field);
                field += 8;
            }
            return;
        }
        at += 4 + size;
    }
}

// Reads the next record of the central directory; for a central header, fills member with its
// fields and name. Sets damage when the record is damaged.
Record readCentralHeader(ForwardReader& reader, ArchiveMember& member, ZipSource::Kind& kind,
                         const char*& damage)
{
    const unsigned char* header = nullptr;
    if (reader.read(centralHeader::size, header) < static_cast<std::size_t>(centralHeader::size))
        return Record::end;  // the normal end of an archive whose end record is shorter than a header
    const std::uint32_t signature = readLe32(header);
    if (signature == endSignature || signature == zip64EndSignature ||
        signature == zip64LocatorSignature || signature == digitalSignatureSignature)
        return Record::end;
    if (signature != centralSignature) {
        damage = "a record without a central header's signature";
        return Record::damaged;
    }
    const unsigned nameLength = readLe16(header + centralHeader::nameLength);
    if (nameLength > maxNameLength) {
        damage = "a member name of 1,024 bytes or more";
        return Record::damaged;
    }
    member.encrypted = (readLe16(header + centralHeader::flags) & flagEncrypted) != 0;
    member.method = readLe16(header + centralHeader::method);
    member.crc = readLe32(header + centralHeader::crc);
    member.packedSize = readLe32(header + centralHeader::compressedSize);
    member.size = readLe32(header + centralHeader::uncompressedSize);
    member.offset = readLe32(header + centralHeader::localHeaderOffset);
    const std::size_t extraLength = readLe16(header + centralHeader::extraLength);
    const std::size_t commentLength = readLe16(header + centralHeader::commentLength);
    const unsigned madeBy = readLe16(header + centralHeader::madeBy);
    const std::uint32_t attributes = readLe32(header + centralHeader::externalAttributes);

    const unsigned char* bytes = nullptr;
    const std::size_t got = reader.read(nameLength, bytes);
    member.name.assign(reinterpret_cast<const char*>(bytes), got);
    // The extra field only matters when a value is kept in its ZIP64 field.
    if (member.size == zip64Marker || member.packedSize == zip64Marker || member.offset == zip64Marker) {
        const std::size_t extraGot = reader.read(extraLength, bytes);
        applyZip64Extra(bytes, extraGot, member);
    } else {
        reader.skip(extraLength);
    }
    reader.skip(commentLength);
    kind = entryKind(madeBy, attributes, member.name);
    return Record::member;
}

// The name of a compression method that is not read, for the reason of a refused member.
const char* methodName(unsigned method)
{
    switch (method) {
    case 1: return " (shrunk)";
    case 6: return " (imploded)";
    case 9: return " (Deflate64)";
    case 12: return " (bzip2)";
    case 14: return " (LZMA)";
    case 93: return " (Zstandard)";
    case 95: return " (XZ)";
    case 98: return " (PPMd)";
    case 99: return " (AES-encrypted)";
    default: return "";
    }
}

// How many bytes the first read of a member brings: normally the local header and, for a small
// member, all of its data (the local name is the central one; the extra field is a guess).
std::size_t firstReadSize(const ArchiveMember& member)
{
    const std::uint64_t guess = localHeader::size + member.name.size() + 128 + member.packedSize;
    return static_cast<std::size_t>(std::min<std::uint64_t>(guess, ForwardReader::blockSize));
}

// Reads the local header at the reader's offset and moves past its name and extra field to the
// member data; false when there is no local header there.
bool skipLocalHeader(ForwardReader& reader)
{
    const unsigned char* header = nullptr;
    if (reader.read(localHeader::size, header) < static_cast<std::size_t>(localHeader::size) ||
        readLe32(header) != localSignature)
        return false;
    reader.skip(static_cast<std::uint64_t>(readLe16(header + localHeader::nameLength)) +
                readLe16(header + localHeader::extraLength));
    return true;
}

// Tells whether the archive can hold what the member claims, the data starting at the reader's
// offset: a stored member must be all there, and a deflated one cannot fill more than
// deflate's limit from the bytes there are. Sets fault when not.
bool dataCanHold(const ForwardReader& reader, std::uint64_t archiveSize, const ArchiveMember& member,
                 MemberFault& fault)
{
    const std::uint64_t start = reader.offset();
    const std::uint64_t available =
        start < archiveSize ? std::min(member.packedSize, archiveSize - start) : 0;
    if (member.method == methodStored && available < member.packedSize) {
        fault = MemberFault::dataCutShort;
        return false;
    }
    if (member.method == methodDeflated && member.size > deflateMaxRatio * available) {
        fault = available < member.packedSize ? MemberFault::dataCutShort : MemberFault::sizeMismatch;
        return false;
    }
    return true;
}

// What one zlib call came to, in the terms the extraction needs. zlib's return codes are read
// here and nowhere else.
enum class Inflation { going, ended, damaged, outOfMemory };

Inflation fromZlib(int code)
{
    switch (code) {
    case Z_OK:         // progress; more input or output is wanted
    case Z_BUF_ERROR:  // no progress possible in this call, which is no damage in itself
        return Inflation::going;
    case Z_STREAM_END:
        return Inflation::ended;
    case Z_MEM_ERROR:
        return Inflation::outOfMemory;
    default:           // damaged data, a broken stream or a library mismatch
        return Inflation::damaged;
    }
}

// Tells whether the stream stopped with its output full and input left over: it holds more
// than the member's size.
bool overflows(const z_stream& stream)
{
    return stream.avail_out == 0 && stream.avail_in > 0;
}

// Names the fault of an inflation that did not end with exactly the member's size.
MemberFault faultOf(Inflation state, const z_stream& stream)
{
    switch (state) {
    case Inflation::damaged: return MemberFault::damagedData;
    case Inflation::outOfMemory: return MemberFault::outOfMemory;
    case Inflation::ended: return MemberFault::sizeMismatch;  // ended short of the size
    case Inflation::going: break;
    }
    // Still going: either the output is full with input left over, or the input ran out.
    return overflows(stream) ? MemberFault::sizeMismatch : MemberFault::dataCutShort;
}

// Inflates count bytes of raw deflate data with zlib into output, the input given whole;
// true when the stream ended having produced exactly size bytes, else the fault is set.
// Nothing is written beyond output + size.
bool inflateWithZlib(const unsigned char* packed, std::size_t count, unsigned char* output,
                     std::uint32_t size, MemberFault& fault)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (fromZlib(inflateInit2(&stream, -MAX_WBITS)) != Inflation::going) {
        fault = MemberFault::outOfMemory;
        return false;
    }
    stream.next_out = output;
    stream.avail_out = size;
    // Every compressed byte is offered, in pieces of what one call takes, the last of them
    // with Z_FINISH; the stream stops once it has ended or failed, or its output is full with
    // input left over.
    Inflation state = Inflation::going;
    std::size_t offered = 0;
    do {
        const std::size_t piece = std::min<std::size_t>(count - offered, std::size_t(1) << 30);
        stream.next_in = const_cast<unsigned char*>(packed + offered);
        stream.avail_in = static_cast<uInt>(piece);
        offered += piece;
        state = fromZlib(inflate(&stream, offered == count ? Z_FINISH : Z_NO_FLUSH));
    } while (state == Inflation::going && offered < count && !overflows(stream));
    const bool intact = state == Inflation::ended && stream.total_out == size;
    if (!intact)
        fault = faultOf(state, stream);
    inflateEnd(&stream);
    return intact;
}

// Frees a block taken from the C heap.
struct FreeBlock {
    void operator()(unsigned char* block) const { std::free(block); }
};

// Frees a libdeflate decompressor.
struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Inflates a member's raw deflate data (packedSize bytes from the reader on) into output;
// true when the stream ended having produced exactly size bytes, else the fault is set.
// Nothing is written beyond output + size. The data is read whole and inflated in one call by
// libdeflate; data it does not take is given to zlib, whose verdict (and fault) stands, so
// that every refusal keeps its reason.
bool inflateMember(ForwardReader& input, std::uint64_t packedSize, unsigned char* output,
                   std::uint32_t size, MemberFault& fault)
{
    // The data is read into a block of its own, a large one filled by one read where it is
    // large, rather than into the reader's buffer; a size past the archive's end takes only
    // what the archive holds.
    packedSize = std::min(packedSize, input.remaining());
    if (packedSize > SIZE_MAX) {
        fault = MemberFault::outOfMemory;
        return false;
    }
    std::unique_ptr<unsigned char, FreeBlock> packedBlock(static_cast<unsigned char*>(
        platform::allocateBlock(static_cast<std::size_t>(packedSize))));
    if (!packedBlock) {
        fault = MemberFault::outOfMemory;
        return false;
    }
    const unsigned char* packed = packedBlock.get();
    const std::size_t count = input.readInto(packedBlock.get(), static_cast<std::size_t>(packedSize));
    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
        libdeflate_alloc_decompressor());
    if (decompressor && count > 0) {
        std::size_t used = 0;
        std::size_t produced = 0;
        libdeflate_result result = libdeflate_deflate_decompress_ex(
            decompressor.get(), packed, count, output, size, &used, &produced);
        if (result == LIBDEFLATE_SUCCESS && produced == size)
            return true;
    }
    return inflateWithZlib(packed, count, output, size, fault);
}

// A member's contents in a block from the C heap, as a Data takes it over.
using Block = std::unique_ptr<unsigned char, FreeBlock>;

// Reads the member's contents, its data starting at the reader's offset, into a new block with
// one zero byte after them, and checks their CRC-32; null with the fault set when they cannot
// be had intact.
Block readContents(ForwardReader& reader, const ArchiveMember& member, MemberFault& fault)
{
    const std::uint32_t size = static_cast<std::uint32_t>(member.size);
    Block block(static_cast<unsigned char*>(platform::allocateBlock(size + std::size_t(1))));
    if (!block) {
        fault = MemberFault::outOfMemory;
        return nullptr;
    }
    if (member.method == methodStored) {
        if (reader.readInto(block.get(), size) != size) {
            fault = MemberFault::dataCutShort;
            return nullptr;
        }
    } else if (member.packedSize > 0 && !inflateMember(reader, member.packedSize, block.get(), size, fault)) {
        return nullptr;  // a deflated member of no data has no contents either (dataCanHold)
    }
    block.get()[size] = 0;
    if (archive::crc32Of(block.get(), size) != member.crc) {
        fault = MemberFault::crcMismatch;
        return nullptr;
    }
    return block;
}

// One stored or deflated member read in pieces: its data is read through the reader's
// block, inflated (zlib, whose state is its window) into the caller's buffer, and checked
// against its CRC-32 once the last byte is produced. Owns the archive's bytes for its life.
class ZipMemberStream : public FileStream {
public:
    ZipMemberStream(std::unique_ptr<ByteSource> source, const ArchiveMember& member,
                    const std::string& archiveName)
        : bytes(std::move(source)), reader(*bytes, member.offset, firstReadSize(member)),
          member(member), archiveName(archiveName)
    {
    }

    ~ZipMemberStream() override
    {
        if (inflating)
            inflateEnd(&stream);
    }

    // Moves to the member's data, making the checks of a whole extraction that need no data:
    // its local header, its limit (dataLimit: where its data must end), what the archive can
    // hold. False with the reason set when one fails.
    bool begin(std::uint64_t dataLimit)
    {
        if (!skipLocalHeader(reader)) {
            archive::failMember(archiveName, member.name, "damaged local header");
            return false;
        }
        MemberFault fault = MemberFault::damagedData;
        if (addCapped(reader.offset(), member.packedSize) > dataLimit)
            return fail(MemberFault::overlapping);
        if (!dataCanHold(reader, static_cast<std::uint64_t>(bytes->size()), member, fault))
            return fail(fault);
        packedLeft = std::min(member.packedSize, reader.remaining());
        // A deflated member of no data has no contents either (dataCanHold): nothing inflates.
        if (member.method == methodDeflated && member.packedSize > 0) {
            if (inflateInit2(&stream, -15) != Z_OK)
                return fail(MemberFault::outOfMemory);
            inflating = true;
        }
        return true;
    }

    long long read(void* buffer, std::size_t count) override
    {
        if (failed)
            return -1;
        const std::uint64_t left = member.size - produced;
        // At most 1 GiB a call, which zlib's counters hold.
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::min<std::uint64_t>(count, left), std::uint64_t(1) << 30));
        unsigned char* out = static_cast<unsigned char*>(buffer);
        const std::size_t got = inflating ? inflateInto(out, wanted) : readStored(out, wanted);
        if (failed)
            return -1;
        crc = archive::crc32Of(out, got, crc);
        produced += got;
        if (produced == member.size && !finished && !finish())
            return -1;
        return static_cast<long long>(got);
    }

    long long size() const override { return static_cast<long long>(member.size); }

    Data* readWhole() override
    {
        if (failed || produced > 0 || streamEnded || (inflating && stream.total_in > 0)) {
            archive::failMember(archiveName, member.name, "the stream was read from already");
            return nullptr;
        }
        failed = true;  // spent, whatever comes of it
        MemberFault fault = MemberFault::damagedData;
        Block block = readContents(reader, member, fault);
        Data* data = block ? new (std::nothrow) Data(block.get(), static_cast<int>(member.size), true) : nullptr;
        if (!data) {
            archive::failMember(archiveName, member.name, block ? MemberFault::outOfMemory : fault);
            return nullptr;
        }
        block.release();
        return data;
    }

private:
    // Sets the reason of a fault; every later read fails too. Returns false.
    bool fail(MemberFault fault)
    {
        archive::failMember(archiveName, member.name, fault);
        failed = true;
        return false;
    }

    // Copies count bytes of stored data; fewer only when the archive ends early (a fault).
    std::size_t readStored(unsigned char* out, std::size_t count)
    {
        const std::size_t got = reader.readInto(out, count);
        if (got < count)
            fail(MemberFault::dataCutShort);
        return got;
    }

    // Hands zlib the next piece of packed data when it has used the last; false when there
    // is none left.
    bool feed()
    {
        if (stream.avail_in > 0)
            return true;
        if (packedLeft == 0)
            return false;
        const unsigned char* piece = nullptr;
        const std::size_t most = static_cast<std::size_t>(
            std::min<std::uint64_t>(packedLeft, ForwardReader::blockSize));
        const std::size_t got = reader.readSome(most, piece);
        if (got == 0)
            return false;
        packedLeft -= got;
        stream.next_in = const_cast<unsigned char*>(piece);
        stream.avail_in = static_cast<uInt>(got);
        return true;
    }

    // Inflates exactly count bytes into out, unless the data is damaged or ends first (a
    // fault); returns how many were produced.
    std::size_t inflateInto(unsigned char* out, std::size_t count)
    {
        stream.next_out = out;
        stream.avail_out = static_cast<uInt>(count);
        while (stream.avail_out > 0) {
            const bool fed = feed();
            const Inflation state = fromZlib(inflate(&stream, Z_NO_FLUSH));
            if (state == Inflation::damaged || state == Inflation::outOfMemory) {
                fail(state == Inflation::damaged ? MemberFault::damagedData : MemberFault::outOfMemory);
                break;
            }
            if (state == Inflation::ended) {
                streamEnded = true;
                if (stream.avail_out > 0)  // short of the member's size
                    fail(MemberFault::sizeMismatch);
                break;
            }
            if (!fed && stream.avail_in == 0 && stream.avail_out > 0) {
                fail(MemberFault::dataCutShort);  // the data ran out
                break;
            }
        }
        return count - stream.avail_out;
    }

    // Once every byte is produced: a deflated stream must end there, producing nothing more,
    // and the contents must match the CRC-32 of the central header. False with the reason.
    bool finish()
    {
        finished = true;
        if (inflating && !streamEnded) {
            unsigned char extra = 0;
            Inflation state = Inflation::going;
            while (state == Inflation::going) {
                stream.next_out = &extra;
                stream.avail_out = 1;
                const bool fed = feed();
                state = fromZlib(inflate(&stream, Z_NO_FLUSH));
                if (stream.avail_out == 0)
                    return fail(MemberFault::sizeMismatch);  // more than the member's size
                if (state == Inflation::going && !fed && stream.avail_in == 0)
                    return fail(MemberFault::dataCutShort);
            }
            if (state != Inflation::ended)
                return fail(state == Inflation::outOfMemory ? MemberFault::outOfMemory
                                                            : MemberFault::damagedData);
        }
        if (crc != member.crc)
            return fail(MemberFault::crcMismatch);
        return true;
    }

    std::unique_ptr<ByteSource> bytes;
    ForwardReader reader;
    ArchiveMember member;
    std::string archiveName;
    z_stream stream{};
    bool inflating = false;
    bool streamEnded = false;      // zlib has seen the deflate stream's end
    std::uint64_t packedLeft = 0;  // packed bytes not yet handed to zlib
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    bool finished = false;
    bool failed = false;
};

} // namespace

ZipSource::ZipSource(const std::string& fileName)
    : location(archive::ArchiveLocation::inFile(fileName))
{
    readArchive();
}

ZipSource::ZipSource(const void* block, std::size_t size, const std::string& name)
    : location(archive::ArchiveLocation::inMemory(block, size, name))
{
    readArchive();
}

ZipSource::~ZipSource() = default;

void ZipSource::readArchive()
{
    std::unique_ptr<ByteSource> bytes = location.open();
    if (!bytes) {
        archive::failArchive(location.name(), "cannot be opened");
        return;
    }
    broken = !readDirectory(*bytes);
    findOverlaps();
    if (!broken)
        printMessage(MessageStream::output, "Added zip source: %s\n", location.name().c_str());
}

bool ZipSource::readDirectory(const ByteSource& bytes)
{
    const std::string& name = location.name();
    const long long archiveSize = bytes.size();
    Tail tail;
    const long long record = readTail(bytes, tail) ? findEndRecord(tail, archiveSize) : -1;
    if (record < 0) {
        archive::failArchive(name, "not a ZIP archive");
        return false;
    }
    DirectoryPlace place;
    const char* damage = nullptr;
    if (!locateDirectory(bytes, tail, record, place, damage)) {
        archive::failArchive(name, "damaged central directory (%s)", damage);
        return false;
    }
    if (place.offset >= static_cast<std::uint64_t>(archiveSize)) {
        archive::failArchive(name, "damaged central directory (it starts past the end of the archive)");
        return false;
    }

    // The declared directory size is only a hint for how much to read at once: enough to reach
    // the first 46 bytes after it, which end the walk.
    const std::size_t firstRead = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::max<std::uint64_t>(addCapped(place.size, centralHeader::size), ForwardReader::blockSize),
        largestDirectoryRead));
    ForwardReader reader(bytes, place.offset, firstRead);
    if (place.offset >= static_cast<std::uint64_t>(tail.start))
        reader.adopt(std::move(tail.bytes), static_cast<std::uint64_t>(tail.start),
                     static_cast<std::size_t>(tail.length));

    // Room is made for as many members as the declared size holds, within reason.
    members.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(place.size / centralHeader::size, 65536)));
    return readMembers(reader, addCapped(place.offset, place.size), place.records, place.recordsMask);
}

bool ZipSource::readMembers(ForwardReader& reader, std::uint64_t directoryEnd,
                            std::uint64_t records, std::uint64_t recordsMask)
{
    // The members before a damaged record stay listed, although such a source is refused.
    const char* damage = nullptr;
    Record record = Record::member;
    while (record == Record::member) {
        const bool pastDeclaredEnd =
            reader.offset() >= directoryEnd || (members.size() & recordsMask) == records;
        ArchiveMember member;
        Kind kind = Kind::file;
        record = readCentralHeader(reader, member, kind, damage);
        if (record == Record::member) {
            if (kind != Kind::file)
                others.push_back({members.size(), kind});
            members.push_back(std::move(member));
        } else if (record == Record::damaged && pastDeclaredEnd) {
            record = Record::end;
        }
    }
    if (record == Record::damaged) {
        archive::failArchive(location.name(), "damaged central directory (record %zu: %s)",
                             members.size() + 1, damage);
        return false;
    }
    return true;
}

void ZipSource::findOverlaps()
{
    // The members by where their local headers start; of members that start together, the one
    // first in the directory comes first. Archivers write the directory in that order already.
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); i++)
        order[i] = i;
    auto before = [this](std::size_t a, std::size_t b) {
        return members[a].offset < members[b].offset ||
               (members[a].offset == members[b].offset && a < b);
    };
    if (!std::is_sorted(order.begin(), order.end(), before))
        std::sort(order.begin(), order.end(), before);

    // A member whose header starts inside the least span that an earlier member claims (its
    // local header and its data) overlaps it and is refused; every other member's data must end
    // before the next such member starts. So no two members served share a byte of data.
    overlapping.assign(members.size(), false);
    dataLimits.assign(members.size(), std::numeric_limits<std::uint64_t>::max());
    std::uint64_t claimedEnd = 0;
    std::size_t previous = members.size();  // the last member not refused, none at first
    for (std::size_t i : order) {
        const ArchiveMember& member = members[i];
        if (member.offset < claimedEnd) {
            overlapping[i] = true;
            continue;
        }
        if (previous < members.size())
            dataLimits[previous] = member.offset;
        claimedEnd = addCapped(member.offset, addCapped(localHeader::size, member.packedSize));
        previous = i;
    }
}

ZipSource::Kind ZipSource::kindOf(std::size_t i) const
{
    auto found = std::lower_bound(others.begin(), others.end(), i,
                                  [](const Other& other, std::size_t member) { return other.member < member; });
    return found != others.end() && found->member == i ? found->kind : Kind::file;
}

Data* ZipSource::getFile(const std::string& name)
{
    return readMember(name);
}

long ZipSource::findMember(const std::string& name) const
{
    // Stored directories are found through the directory index, not as members.
    if (lookups.fetch_add(1, std::memory_order_relaxed) == 0) {
        const std::string key = archive::foldName(name);
        for (std::size_t i = 0; i < members.size(); i++) {
            if (archive::foldsTo(members[i].name, key) && kindOf(i) != Kind::directory)
                return static_cast<long>(i);
        }
        return -1;
    }
    // Sized once, from the members the directory holds.
    std::call_once(indexOnce, [this] {
        index.reserve(members.size());
        auto other = others.begin();
        for (std::size_t i = 0; i < members.size(); i++) {
            const bool atOther = other != others.end() && other->member == i;
            const bool directory = atOther && other->kind == Kind::directory;
            if (atOther)
                ++other;
            if (!directory)
                index.add(members[i].name, i);
        }
    });
    return index.find(name);
}

long ZipSource::findFileMember(const std::string& name) const
{
    const long found = findMember(name);
    if (found < 0) {
        if (directories.holds(name, members))
            archive::failMember(location.name(), name, "is a directory");
        return -1;
    }
    if (kindOf(static_cast<std::size_t>(found)) == Kind::link) {
        archive::failMember(location.name(), members[static_cast<std::size_t>(found)].name,
                            "is a symbolic link");
        return -1;
    }
    return found;
}

Data* ZipSource::readMember(const std::string& name) const
{
    const long found = findFileMember(name);
    return found < 0 ? nullptr : extract(static_cast<std::size_t>(found));
}

bool ZipSource::isReadable(std::size_t i) const
{
    const ArchiveMember& member = members[i];
    const std::string& name = location.name();
    if (member.encrypted) {
        archive::failMember(name, member.name, MemberFault::encrypted);
        return false;
    }
    if (member.method != methodStored && member.method != methodDeflated) {
        archive::failMember(name, member.name, "unsupported method %u%s", member.method,
                            methodName(member.method));
        return false;
    }
    if (!archive::memberFitsLimit(name, member.name, member.size))
        return false;
    // A stored member's data is its contents: more would not fit the block, and fewer could
    // only be padded out, which lets a few bytes announce gigabytes. No archiver writes either.
    if (member.method == methodStored && member.packedSize != member.size) {
        archive::failMember(name, member.name, MemberFault::sizeMismatch);
        return false;
    }
    if (overlapping[i]) {
        archive::failMember(name, member.name, MemberFault::overlapping);
        return false;
    }
    return true;
}

Data* ZipSource::extract(std::size_t i) const
{
    if (!isReadable(i))
        return nullptr;
    const ArchiveMember& member = members[i];
    std::unique_ptr<ByteSource> bytes = location.open();
    if (!bytes) {
        archive::failArchive(location.name(), "cannot be opened");
        return nullptr;
    }
    ForwardReader reader(*bytes, member.offset, firstReadSize(member));
    if (!skipLocalHeader(reader)) {
        archive::failMember(location.name(), member.name, "damaged local header");
        return nullptr;
    }
    MemberFault fault = MemberFault::damagedData;
    Block block;
    if (addCapped(reader.offset(), member.packedSize) > dataLimits[i])
        fault = MemberFault::overlapping;
    else if (dataCanHold(reader, static_cast<std::uint64_t>(bytes->size()), member, fault))
        block = readContents(reader, member, fault);
    Data* data = block ? new (std::nothrow) Data(block.get(), static_cast<int>(member.size), true) : nullptr;
    if (!data) {
        archive::failMember(location.name(), member.name, block ? MemberFault::outOfMemory : fault);
        return nullptr;
    }
    block.release();
    return data;
}

FileStream* ZipSource::openStream(const std::string& name)
{
    const long found = findFileMember(name);
    if (found < 0 || !isReadable(static_cast<std::size_t>(found)))
        return nullptr;
    const std::size_t i = static_cast<std::size_t>(found);
    std::unique_ptr<ByteSource> bytes = location.open();
    if (!bytes) {
        archive::failArchive(location.name(), "cannot be opened");
        return nullptr;
    }
    std::unique_ptr<ZipMemberStream> stream(
        new (std::nothrow) ZipMemberStream(std::move(bytes), members[i], location.name()));
    if (!stream) {
        archive::failMember(location.name(), members[i].name, MemberFault::outOfMemory);
        return nullptr;
    }
    return stream->begin(dataLimits[i]) ? stream.release() : nullptr;
}

void ZipSource::list(std::vector<std::string>& names) const
{
    auto other = others.begin();
    for (std::size_t i = 0; i < members.size(); i++) {
        if (other != others.end() && other->member == i)
            ++other;
        else
            names.push_back(members[i].name);
    }
}

std::string ZipSource::getName() const
{
    return location.name();
}

bool addZipSource(const char* fileName)
{
    if (!fileName) {
        setError("addZipSource: no file name");
        return false;
    }
    return addSource(new (std::nothrow) ZipSource(fileName));
}

bool addZipSource(const void* block, std::size_t size, const char* name)
{
    if (!block && size > 0) {
        setError("addZipSource: no block for %zu bytes", size);
        return false;
    }
    return addSource(new (std::nothrow) ZipSource(block, size, name ? name : ""));
}

} // namespace vitrel
