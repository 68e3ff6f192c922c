#include "files/FileStream.h"

#include "core/Error.h"
#include "files/Data.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace vitrel {

namespace {

// A whole file in memory, served in pieces.
class DataStream : public FileStream {
public:
    DataStream(Data* data, const char* name) : data(data), name(name ? name : "") {}

    long long read(void* buffer, std::size_t count) override
    {
        if (!data || !data->isOk() || data->getLength() < 0) {
            setError("%s: cannot be read", name.c_str());
            return -1;
        }
        const long long left = data->getLength() - position;
        const long long n = static_cast<long long>(count) < left ? static_cast<long long>(count) : left;
        if (n > 0)
            std::memcpy(buffer, data->getPtrAt(static_cast<int>(position)), static_cast<std::size_t>(n));
        position += n;
        return n;
    }

    long long size() const override { return data->getLength() > 0 ? data->getLength() : 0; }

    Data* readWhole() override
    {
        if (position > 0 || !data) {
            setError("%s: the stream was read from already", name.c_str());
            return nullptr;
        }
        return data.release();
    }

private:
    std::unique_ptr<Data> data;
    std::string name;
    long long position = 0;
};

} // namespace

FileStream* streamOfData(Data* data, const char* name)
{
    if (!data)
        return nullptr;
    FileStream* stream = new (std::nothrow) DataStream(data, name);
    if (!stream) {
        delete data;
        setError("cannot allocate a stream");
    }
    return stream;
}

} // namespace vitrel
