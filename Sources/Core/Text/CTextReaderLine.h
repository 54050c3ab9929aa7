// Reads a text file line by line in one of four encodings: 0 UTF-8, 1 8-bit (one
// byte per character), 2 16-bit units, anything else 32-bit units (both in the
// processor's byte order). Characters come from a read buffer that is refilled
// from the file, never one call into the stream per character. No reader treats a
// byte-order mark specially: it is read as a character.
//
// Use: open, then call readLine on getReader() until endChar is 0 or an error
// comes back. A reader belongs to one thread at a time.
//
// Files: this header alone, inline: the character readers of each encoding
// (CCharReader*), the line readers over them (CLineReader*) and CTextReaderLine,
// which picks the reader for the encoding.
#pragma once

#include "Core/Containers/CBuffer.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CError.h"
#include "Core/Files/CFileReader.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Text/CString.h"

#include <cstdint>
#include <cstring>

namespace zun
{

class CTextReaderLine
{
public:
    // Smallest read buffer: one character of any encoding must fit.
    static constexpr int32_t kMinBufferBytes = 4;
    // Longest line read, in characters; a longer one is refused rather than let
    // the reserve grow without bound.
    static constexpr int32_t kMaxLineChars = 1 << 28;

    class CLineReaderBase : public CCheckedObject
    {
    public:
        // Binds the stream and the read buffer; nothing is buffered yet.
        virtual void init(CInputStream& stream, CByteBuffer& buffer) noexcept = 0;
        // The next line without its line end (carriage returns are dropped wherever
        // they stand). endChar is 10 when a line feed ended the line, 0 when the data
        // ended (a 0 character ends the data too); the text of that last call is
        // what followed the last line feed. The line is 8-bit until a character of
        // 256 or more arrives, then 32-bit.
        [[nodiscard]] virtual CError* readLine(CString& line, int32_t& endChar) = 0;
    };

    class CCharReader
    {
    protected:
        void bind(CInputStream& stream, CByteBuffer& buffer) noexcept
        {
            m_stream = &stream;
            m_buffer = &buffer;
            m_position = 0;
            m_left = 0;
        }

        // Moves the bytes left to the start of the buffer and appends what the
        // stream delivers behind them; delivered is 0 at the end of the data.
        [[nodiscard]] CError* refill(uint32_t& delivered)
        {
            uint8_t* base = m_buffer->data();
            if (m_left > 0 && m_position != 0)
                std::memmove(base, base + m_position, size_t(m_left));
            m_position = 0;
            delivered = uint32_t(m_buffer->size() - m_left);
            if (delivered > 0)
            {
                if (CError* e = m_stream->readAvailable(base + m_left, delivered))
                {
                    delivered = 0;
                    return passError(e);
                }
            }
            m_left += int32_t(delivered);
            return nullptr;
        }

        // Refills until n bytes are buffered or the data ends.
        [[nodiscard]] CError* need(int32_t n)
        {
            while (m_left < n)
            {
                uint32_t delivered = 0;
                if (CError* e = refill(delivered))
                    return passError(e);
                if (delivered == 0)
                    break;
            }
            return nullptr;
        }

        // One unit of Bytes bytes in the processor's byte order; 0 at the end of the
        // data, a trailing partial unit dropped.
        template <typename Unit>
        [[nodiscard]] CError* getUnit(uint32_t& c)
        {
            c = 0;
            if (m_left < int32_t(sizeof(Unit)))
            {
                if (CError* e = need(int32_t(sizeof(Unit))))
                    return passError(e);
                if (m_left < int32_t(sizeof(Unit)))
                    return nullptr;
            }
            Unit unit;
            std::memcpy(&unit, m_buffer->data() + m_position, sizeof(Unit));
            m_position += int32_t(sizeof(Unit));
            m_left -= int32_t(sizeof(Unit));
            c = uint32_t(unit);
            return nullptr;
        }

        CInputStream* m_stream = nullptr;
        CByteBuffer* m_buffer = nullptr;
        int32_t m_position = 0;
        int32_t m_left = 0;
    };

    class CCharReaderASCII : public CCharReader
    {
    public:
        [[nodiscard]] CError* getChar(uint32_t& c) { return getUnit<uint8_t>(c); }
    };

    class CCharReader16 : public CCharReader
    {
    public:
        // Surrogate halves are separate characters.
        [[nodiscard]] CError* getChar(uint32_t& c) { return getUnit<uint16_t>(c); }
    };

    class CCharReader32 : public CCharReader
    {
    public:
        [[nodiscard]] CError* getChar(uint32_t& c) { return getUnit<uint32_t>(c); }
    };

    class CCharReaderUTF8 : public CCharReader
    {
    public:
        // A sequence split across two fills is decoded whole. Bytes that cannot
        // start a sequence, and lead bytes whose following bytes are not all
        // continuation bytes, are skipped; so is a 0 byte that another character
        // follows. 0 at the end of the data.
        [[nodiscard]] CError* getChar(uint32_t& c)
        {
            if (decode(c, false) && c != 0)
                return nullptr;
            for (;;)
            {
                uint32_t delivered = 0;
                if (CError* e = refill(delivered))
                    return passError(e);
                const bool atEnd = delivered == 0;
                if (decode(c, atEnd))
                    return nullptr;
                if (atEnd)
                {
                    c = 0;
                    return nullptr;
                }
            }
        }

    private:
        // False when nothing decodable is buffered (an incomplete sequence waits
        // for more bytes unless the data has ended).
        bool decode(uint32_t& c, bool atEnd) noexcept
        {
            while (m_left > 0)
            {
                const uint8_t* p = m_buffer->data() + m_position;
                const uint8_t lead = p[0];
                if (lead < 0x80)
                {
                    c = lead;
                    ++m_position;
                    --m_left;
                    return true;
                }
                const int32_t trail = lead >= 0xC0 && lead <= 0xDF   ? 1
                                      : lead >= 0xE0 && lead <= 0xEF ? 2
                                      : lead >= 0xF0 && lead <= 0xF7 ? 3
                                                                     : 0;
                // Only continuation bytes may follow a lead byte: anything else (a
                // line feed above all) starts the next character, so the lead byte
                // is stray. Text in another encoding then loses single bytes, never
                // whole lines.
                bool stray = trail == 0;
                const int32_t present = m_left - 1 < trail ? m_left - 1 : trail;
                for (int32_t k = 1; k <= present && !stray; ++k)
                    stray = (p[k] & 0xC0) != 0x80;
                if (!stray && present < trail)
                {
                    if (!atEnd)
                        return false;
                    stray = true; // cut by the end of the data
                }
                if (stray)
                {
                    ++m_position;
                    --m_left;
                    continue;
                }
                uint32_t value = lead & (0x3Fu >> trail);
                for (int32_t k = 1; k <= trail; ++k)
                    value = (value << 6) | (p[k] & 0x3Fu);
                m_position += trail + 1;
                m_left -= trail + 1;
                c = value;
                return true;
            }
            return false;
        }
    };

    // The line reader over one character reader; getChar is a direct call.
    template <typename T>
    class CLineReader : public CLineReaderBase, public T
    {
    public:
        void init(CInputStream& stream, CByteBuffer& buffer) noexcept override { this->bind(stream, buffer); }

        [[nodiscard]] CError* readLine(CString& line, int32_t& endChar) override
        {
            endChar = 0;
            line = g_emptyString;
            int32_t reserved = 80;
            line.setLength(reserved, false);
            int32_t count = 0;
            for (;;)
            {
                uint32_t c = 0;
                if (CError* e = this->getChar(c))
                {
                    line.setLength(count);
                    return passError(e);
                }
                if (c == 13)
                    continue;
                if (c == 0 || c == 10)
                {
                    endChar = int32_t(c);
                    line.setLength(count);
                    return nullptr;
                }
                if (count == reserved)
                {
                    if (reserved >= kMaxLineChars)
                    {
                        line.setLength(count);
                        return raiseError(
                            "@zunstr_CTextReaderLine_readLine_TooLong Line longer than %1 characters.",
                            {CString(int(kMaxLineChars))});
                    }
                    reserved = reserved * 3 / 2;
                    line.setLength(reserved, true);
                }
                if (c >= 256 && !line.is32())
                    line.makeWide(count);
                if (line.is32())
                    line.data32()[count] = c;
                else
                    line.data8()[count] = char(uint8_t(c));
                ++count;
            }
        }
    };

    class CLineReaderUTF8 : public CLineReader<CCharReaderUTF8>
    {
    };
    class CLineReaderASCII : public CLineReader<CCharReaderASCII>
    {
    };
    class CLineReader16 : public CLineReader<CCharReader16>
    {
    };
    class CLineReader32 : public CLineReader<CCharReader32>
    {
    };

    CTextReaderLine() noexcept = default;
    CTextReaderLine(const CTextReaderLine&) = delete;
    CTextReaderLine& operator=(const CTextReaderLine&) = delete;
    // Deletes the line reader, closes the file, frees the buffer.
    ~CTextReaderLine() { delete m_reader; }

    // Prepares the line reader of the encoding (a new one only when the encoding
    // changes) and a read buffer of bufferSize bytes (at least kMinBufferBytes),
    // then opens the file for reading. On failure the reader reads nothing.
    [[nodiscard]] CError* open(const CString& path, int32_t encoding, int32_t bufferSize)
    {
        if (!m_reader || encoding != m_encoding)
        {
            CLineReaderBase* reader = encoding == 0   ? static_cast<CLineReaderBase*>(new CLineReaderUTF8)
                                      : encoding == 1 ? static_cast<CLineReaderBase*>(new CLineReaderASCII)
                                      : encoding == 2 ? static_cast<CLineReaderBase*>(new CLineReader16)
                                                      : static_cast<CLineReaderBase*>(new CLineReader32);
            delete m_reader;
            m_reader = reader;
            m_encoding = encoding;
        }
        const int32_t size = bufferSize > kMinBufferBytes ? bufferSize : kMinBufferBytes;
        if (m_buffer.size() != size)
            m_buffer.setSize(size);
        m_reader->init(m_file, m_buffer);
        return passError(m_file.open(path, false));
    }

    // The line reader of the current encoding; null before the first open.
    CLineReaderBase* getReader() noexcept { return m_reader; }
    int32_t getEncoding() const noexcept { return m_encoding; }

private:
    int32_t m_encoding = -1;
    CByteBuffer m_buffer;
    CFileReader m_file;
    CLineReaderBase* m_reader = nullptr; // owned
};

} // namespace zun
