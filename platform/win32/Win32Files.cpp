#include "platform/File.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace vitrel {
namespace platform {

const char pathSeparator = '\\';

namespace {

// The framework's lines end in "\n" and its programs write files to standard output, so the
// standard streams carry bytes unchanged, as on POSIX systems: the C runtime's text mode would
// turn every "\n" into "\r\n". Set when the process starts, by any program that links the file
// layer (which every program of the framework does).
struct BinaryStandardStreams {
    BinaryStandardStreams()
    {
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
};

const BinaryStandardStreams binaryStandardStreams;

} // namespace

} // namespace platform
} // namespace vitrel
