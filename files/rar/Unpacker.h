#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace vitrel {
namespace rar {

class MemberBlock;

// One of the kit's unpackers behind one face, so that the kit holds the state of any method's
// stream alike. Each method's unpacker (Rar15Unpacker.h, ...) is a plain class with the same
// unpack operation; UnpackerFor wraps it.
class Unpacker {
public:
    virtual ~Unpacker() = default;

    // Unpacks one member of unpackedSize bytes from packedSize bytes at packed into out, or
    // into nothing when out is null (an earlier member of a solid stream). With solid set, the
    // member continues the stream the previous call left; otherwise it starts afresh. Returns
    // false when the member cannot be unpacked whole.
    virtual bool unpack(const unsigned char* packed, std::size_t packedSize,
                        std::size_t unpackedSize, bool solid, MemberBlock* out) = 0;

    // Why the latest unpack failed, when the method says (a refused dictionary or filter, ...);
    // null when it only knows that the data is damaged.
    virtual const char* failure() const { return nullptr; }
};

namespace detail {

// Tells whether the method's unpacker reports its failures.
template <class Method, class = void>
struct HasFailure : std::false_type {};
template <class Method>
struct HasFailure<Method, std::void_t<decltype(std::declval<const Method&>().failure())>>
    : std::true_type {};

} // namespace detail

// A method's unpacker as an Unpacker.
template <class Method>
class UnpackerFor final : public Unpacker {
public:
    template <class... Arguments>
    explicit UnpackerFor(Arguments&&... arguments) : method(std::forward<Arguments>(arguments)...)
    {
    }

    bool unpack(const unsigned char* packed, std::size_t packedSize, std::size_t unpackedSize,
                bool solid, MemberBlock* out) override
    {
        return method.unpack(packed, packedSize, unpackedSize, solid, out);
    }

    const char* failure() const override
    {
        if constexpr (detail::HasFailure<Method>::value)
            return method.failure();
        else
            return nullptr;
    }

private:
    Method method;
};

} // namespace rar
} // namespace vitrel
