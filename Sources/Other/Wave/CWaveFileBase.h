// A source of sample frames as double-precision values, one array per channel.
#pragma once

#include "Core/Objects/CCheckedObject.h"

#include <cstdint>

namespace zun
{

class CError;

class CWaveFileBase : public CCheckedObject
{
public:
    // framesRead receives this when the data was already exhausted.
    static constexpr uint32_t kEndOfData = 0xFFFFFFFFu;

    ~CWaveFileBase() override = default;

    // Writes up to frames frames (below 2^31) from index 0 of each of the source's
    // channel arrays; framesRead receives the count delivered, or kEndOfData.
    [[nodiscard]] virtual CError* readSamples(double* const* channels, uint32_t frames,
                                              uint32_t* framesRead) = 0;
};

} // namespace zun
