#pragma once

#include "files/Data.h"

namespace vitrel {

// A bounded view of a Data buffer from its cursor to its end, for decoders that convert whole
// rows or packets at a time: the bytes a piece needs are checked once, then read through a
// plain pointer. The Data's own cursor moves only when the view is finished or fails.
class ByteCursor {
public:
    // Starts at the buffer's cursor; the buffer must outlive the view.
    explicit ByteCursor(Data& data)
        : data(data), base(data.getPtrAt(0)), length(base ? data.getLength() : 0),
          pos(data.seekCur(0))
    {
    }

    // Returns the address of the next count bytes and moves past them, or null (without
    // moving) when fewer than count remain.
    const unsigned char* take(long long count)
    {
        if (!base || count < 0 || count > static_cast<long long>(length) - pos)
            return nullptr;
        const unsigned char* bytes = base + pos;
        pos += static_cast<int>(count);
        return bytes;
    }

    // Returns the address of the next byte, without moving; see remaining() for how many
    // can be read there.
    const unsigned char* peek() const { return base ? base + pos : nullptr; }

    // Returns how many bytes are left from the cursor.
    int remaining() const { return base ? length - pos : 0; }

    // Returns the next byte (0 to 255) and moves past it, or -1 at the end.
    int byte() { return pos < length ? base[pos++] : -1; }

    // Leaves the buffer's cursor after the bytes taken; returns true.
    bool finish()
    {
        data.seekAbs(pos);
        return true;
    }

    // Leaves the buffer's cursor at its end, where a byte-by-byte read that ran out of data
    // stops; returns false.
    bool fail()
    {
        data.seekAbs(data.getLength());
        return false;
    }

private:
    Data& data;
    const unsigned char* base;
    int length;
    int pos;
};

} // namespace vitrel
