// A 32768-byte write buffer in front of an unbuffered output stream such as a
// file writer, so that the target receives few large writes.
// Order of use: open on the target, any writes, flush, and only then close or
// destroy the target. Used by one thread at a time.
#pragma once

#include "Core/Containers/CBuffer.h"
#include "Core/Streams/COutputStream.h"

#include <cstdint>

namespace zun
{

class COutputBufStream : public COutputStream
{
public:
    static constexpr int kBufferBytes = 32768;

    COutputBufStream() noexcept = default;
    // Flushes; an error of that flush goes to the log.
    ~COutputBufStream() override;

    // Refused while bytes of an earlier target wait for a flush.
    [[nodiscard]] CError* open(COutputStream& target);
    // Hands the buffered bytes to the target. They are dropped whether or not the
    // target accepts them.
    [[nodiscard]] CError* flush();

    [[nodiscard]] CError* write(const void* data, uint32_t count) override;
    [[nodiscard]] CError* writeUTF8(const char* text, bool withTerminator) override;
    [[nodiscard]] CError* writeUTF8(const uint32_t* text, bool withTerminator) override;

    int32_t getFill() const noexcept { return m_fill; }

private:
    [[nodiscard]] CError* writeBuffer(int32_t count);
    template <typename Char, int MaxBytes, typename Encode>
    [[nodiscard]] CError* encodeText(const Char* text, bool withTerminator, Encode encode);

    COutputStream* m_target = nullptr;
    CByteBuffer m_buffer;
    int32_t m_fill = 0;
};

} // namespace zun
