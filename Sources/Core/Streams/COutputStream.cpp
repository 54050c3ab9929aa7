#include "Core/Streams/COutputStream.h"

#include "Core/Containers/CBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Core/Streams/CWriteSeqBuffer.h"

namespace zun
{

namespace
{

constexpr int kStageBytes = 512;

// The staging buffer of the default writeUTF8: whole characters only, and the
// terminator, too, waits for room.
class CStage
{
public:
    explicit CStage(COutputStream& target) noexcept
        : m_target(target)
    {
    }

    // Hands the staged bytes on when fewer than room bytes are free.
    [[nodiscard]] CError* makeRoom(int room)
    {
        if (m_fill + room <= kStageBytes)
            return nullptr;
        return flush();
    }
    [[nodiscard]] CError* flush()
    {
        if (m_fill == 0)
            return nullptr;
        const int n = m_fill;
        m_fill = 0;
        return passError(m_target.write(m_bytes, uint32_t(n)));
    }
    uint8_t* tail() noexcept { return m_bytes + m_fill; }
    void advance(int n) noexcept { m_fill += n; }

private:
    COutputStream& m_target;
    int m_fill = 0;
    uint8_t m_bytes[kStageBytes];
};

// Code points (bytes or UTF-32) as UTF-8; room for a whole code point before
// each is written: one byte below 0x80, else up to longest.
template <typename Unit>
CError* writeUtf8Units(COutputStream& out, const Unit* text, bool withTerminator, int longest)
{
    CStage stage(out);
    for (const Unit* p = text; p && *p; ++p)
    {
        if (CError* e = stage.makeRoom(*p < 0x80 ? 1 : longest))
            return passError(e);
        stage.advance(encodeUtf8(*p, stage.tail()));
    }
    if (withTerminator)
    {
        if (CError* e = stage.makeRoom(1))
            return passError(e);
        *stage.tail() = 0;
        stage.advance(1);
    }
    return passError(stage.flush());
}

} // namespace

CError* COutputStream::writeUTF8(const char* text, bool withTerminator)
{
    return writeUtf8Units(*this, reinterpret_cast<const uint8_t*>(text), withTerminator, 2);
}

CError* COutputStream::writeUTF8(const uint32_t* text, bool withTerminator)
{
    return writeUtf8Units(*this, text, withTerminator, 4);
}

CError* COutputStream::writeCount(uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    return passError(write(bytes, 4));
}

CError* COutputStream::writeString(const CString& text)
{
    CWriteSeqBuffer encoded;
    CError* e =
        text.is32() ? encoded.writeUTF8(text.data32(), false) : encoded.writeUTF8(text.c_str(), false);
    if (e)
        return passError(e);
    if ((e = writeCount(uint32_t(encoded.getSize()))))
        return passError(e);
    return passError(encoded.writeTo(*this));
}

CError* COutputStream::writeData(const CByteBuffer& data)
{
    const int size = data.size() > 0 ? data.size() : 0;
    if (CError* e = writeCount(uint32_t(size)))
        return passError(e);
    if (size == 0)
        return nullptr;
    return passError(write(data.data(), uint32_t(size)));
}

} // namespace zun
