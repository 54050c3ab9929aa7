// Position and size of a stream, and the two stream kinds that have them. A
// class that is both a reader or writer and a positioned object (the files)
// shares one CPosStream, so it is always inherited virtually.
#pragma once

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

#include <cstdint>

namespace zun
{

class CPosStream
{
public:
    CPosStream() noexcept = default;
    CPosStream(const CPosStream&) = delete;
    CPosStream& operator=(const CPosStream&) = delete;
    virtual ~CPosStream() = default;

    [[nodiscard]] virtual CError* getPosition(int64_t& position) = 0;
    [[nodiscard]] virtual CError* setPosition(int64_t position) = 0;
    [[nodiscard]] virtual CError* getSize(int64_t& size) = 0;

    // The position or size as a value below 2^31; anything else (a negative value
    // included) is refused.
    [[nodiscard]] CError* getPositionInt(uint32_t& position);
    [[nodiscard]] CError* getSizeInt(uint32_t& size);
};

class CPosInputStream : public CInputStream, public virtual CPosStream
{
};

class CPosOutputStream : public COutputStream, public virtual CPosStream
{
};

} // namespace zun
