#include "core/Limits.h"

#include <atomic>

#ifndef VITREL_DEFAULT_MAX_IMAGE_PIXELS
#define VITREL_DEFAULT_MAX_IMAGE_PIXELS (1LL << 28)
#endif

namespace vitrel {

namespace {

constexpr long long defaultImagePixels = VITREL_DEFAULT_MAX_IMAGE_PIXELS;
constexpr long long defaultFileBytes = 0x7FFFFFFELL;

std::atomic<long long> imagePixels{defaultImagePixels};
std::atomic<long long> fileBytes{defaultFileBytes};

long long lowered(long long wanted, long long ceiling)
{
    return wanted <= 0 || wanted > ceiling ? ceiling : wanted;
}

} // namespace

Limits defaultLimits()
{
    return {defaultImagePixels, defaultFileBytes};
}

Limits getLimits()
{
    return {imagePixels.load(std::memory_order_relaxed), fileBytes.load(std::memory_order_relaxed)};
}

void setLimits(const Limits& limits)
{
    imagePixels.store(lowered(limits.maxImagePixels, defaultImagePixels), std::memory_order_relaxed);
    fileBytes.store(lowered(limits.maxFileBytes, defaultFileBytes), std::memory_order_relaxed);
}

} // namespace vitrel
