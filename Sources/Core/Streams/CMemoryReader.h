// Positioned readers over a block of memory that they do not own. Reads and skips
// past the end fail without moving the position; readAvailable never fails.
// Allocated from the general heap. A reader belongs to one thread at a time.
#pragma once

#include "Core/Streams/CPosStream.h"

#include <cstdint>

namespace zun
{

class CMemoryReader : public CPosInputStream
{
public:
    // A negative size is taken as 0.
    CMemoryReader(const void* data, int32_t size) noexcept;

    [[nodiscard]] CError* skip(int32_t count) override;
    [[nodiscard]] CError* read(void* data, uint32_t count) override;
    [[nodiscard]] CError* readAvailable(void* data, uint32_t& count) override;

    [[nodiscard]] CError* getPosition(int64_t& position) override;
    // Any position from 0 to the size (inclusive).
    [[nodiscard]] CError* setPosition(int64_t position) override;
    [[nodiscard]] CError* getSize(int64_t& size) override;

protected:
    const uint8_t* m_data;
    int32_t m_size;
    int32_t m_position = 0;
};

// The same over memory that outlives the reader (embedded resources), whose
// bytes are offered in place.
class CMemoryReaderStatic : public CMemoryReader
{
public:
    using CMemoryReader::CMemoryReader;

    const uint8_t* getDataPtr() noexcept override;
};

} // namespace zun
