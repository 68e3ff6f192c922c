#pragma once

#include "Printf.h"

namespace vitrel {

// Where a line the framework prints is meant to go: the framework's informational lines
// ("Added zip source: pack.zip", the driver report) go to the output, its complaints
// ("No loader for stone.xyz !!!") to the error stream.
enum class MessageStream { output, error };

// Receives every line the framework prints, with its stream and the text as it would be
// printed (its newline included). user is the pointer given to setMessageSink.
using MessageSink = void (*)(MessageStream stream, const char* text, void* user);

// Sends every later framework line to sink instead of standard output and standard error;
// a null sink restores that default. The sink may be called from any thread that calls into
// the framework, so it must be safe for that; set it before other threads start.
void setMessageSink(MessageSink sink, void* user);

// Prints one framework line through the current sink, from a printf format.
void printMessage(MessageStream stream, const char* format, ...) VITREL_PRINTF(2, 3);

} // namespace vitrel
