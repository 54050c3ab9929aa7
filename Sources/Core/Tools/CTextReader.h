// A tokenizer for hand-written text files: the whole file is read at once and
// decoded from memory, character by character, with line and column counting,
// pushback, comment removal (// and /* */), backslash escapes and parsers for
// identifiers and strings. Every error names the file, line and column.
//
// Characters are code points; 0 is the end of the text, so a NUL in the file ends
// it. Line feeds are dropped unless the caller clears the newline flags
// (setSkipNewlines(false)); the token parsers return them while a token is read.
// A reader belongs to one thread at a time and is abandoned after any error.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CError;
class CFileReader;

// A place in the text: line and column from 1, and the reader's file name.
struct CTextLocation
{
    uint32_t line = 0;
    uint32_t pos = 0;
    const CString* fileName = nullptr;
};

class CTextReader : public CCheckedObject
{
public:
    // The encoding numbers of open. Not those of CTextReaderLine.
    enum EEncoding : uint32_t
    {
        kUTF8 = 0,
        k32Bit = 2, // little-endian units
        k8Bit = 3,  // one byte per character, 0..255
        k16Bit = 1, // any other number: little-endian units, surrogates not combined
    };

    CTextReader() noexcept;
    ~CTextReader() override;
    CTextReader(const CTextReader&) = delete;
    CTextReader& operator=(const CTextReader&) = delete;

    // \name Loading
    // Reads the whole file from its current position (it must stand at the start)
    // in one read. A failure leaves the reader without text.
    [[nodiscard]] CError* open(CFileReader& file, bool noComments, uint32_t encoding);

    // \name Raw characters
    // The next character after line counting, carriage-return removal, blank
    // skipping and newline dropping; no comments or escapes. 0 at the end.
    uint32_t getChar() noexcept;
    // Pushed back with the current line, column and first-on-line flag; re-read
    // last in, first out.
    void ungetChar(uint32_t c) noexcept;

    // \name Characters and tokens
    // The next character with comments removed and escapes resolved; 0 at the end
    // of the text, which is no error.
    [[nodiscard]] CError* readChar(uint32_t& c);
    // Skips to the end of a block comment whose '/' stood at start.
    [[nodiscard]] CError* skipCommentBlock(const CTextLocation& start);
    // Exactly digits hexadecimal digits, or as many as follow when digits is -1;
    // errors are placed at `at` (the backslash).
    [[nodiscard]] CError* readHex(int digits, uint32_t& value, const CTextLocation& at);
    // Letters, '_' and the two extras, then digits too. A line feed before the
    // identifier is an error: it must begin where reading stands. An extra of 0
    // allows nothing.
    [[nodiscard]] CError* parseId(CString& id, CTextLocation* start, uint32_t extra1, uint32_t extra2);
    // One or more quoted pieces of the same quote character, joined; or, when
    // allowed, an unquoted word.
    [[nodiscard]] CError* parseStr(CString& str, CTextLocation* start, bool allowUnquoted);
    // Letters, digits, '_' and '-'; an empty word is no error.
    [[nodiscard]] CError* parseUnquotedStr(CString& str, CTextLocation* start);

    // Called for a line comment that begins with '$' ("//$..."); the base skips the
    // rest of the line. A derived reader acts on it.
    [[nodiscard]] virtual CError* readDirective();

    // \name State
    // Sets both newline flags: whether line feeds are dropped, now and after each
    // line feed.
    void setSkipNewlines(bool skip) noexcept;
    uint32_t line() const noexcept { return m_line; }
    uint32_t pos() const noexcept { return m_pos; }
    bool firstOnLine() const noexcept { return m_firstOnLine != 0; }
    // The character last returned by readChar came from a backslash escape.
    bool escaped() const noexcept { return m_escaped != 0; }
    const CString& fileName() const noexcept { return m_fileName; }
    // Whether the loaded text fits the reader's own 64 bytes (no pooled block).
    bool isTextInline() const noexcept { return m_buffer.isInline(); }

    // Appends one code point, widening the string for codes of 256 or more.
    static void appendCode(CString& text, uint32_t c) noexcept;

private:
    struct CPushedChar
    {
        uint32_t c;
        uint32_t line;
        uint32_t pos;
        uint8_t firstOnLine;
    };

    uint32_t decodeUTF8() noexcept;
    uint32_t decode8() noexcept;
    uint32_t decode16() noexcept;
    uint32_t decode32() noexcept;
    // A decoded unit of width bytes, taken; a 0 ends the text for good instead.
    uint32_t takeUnit(uint32_t c, int32_t width) noexcept;

    CTextLocation here() const noexcept { return {m_line, m_pos, &m_fileName}; }
    void setNewlineFlags(uint8_t value) noexcept { m_skipNewline = m_skipNewlineDefault = value; }
    // Reads raw characters up to and including the next line feed, or to the end.
    void skipLine() noexcept;
    [[nodiscard]] CError* placedError(const char* message, const CTextLocation& at) const;

    uint8_t m_skipBlanks = 1;
    uint8_t m_noComments = 0;
    uint8_t m_firstOnLine = 0;
    CString m_fileName;
    uint32_t (CTextReader::*m_decode)() noexcept = &CTextReader::decodeUTF8;
    int32_t m_bufferSize = 0;
    CByteBuffer m_buffer;
    const uint8_t* m_cursor = nullptr;
    int32_t m_remaining = 0;
    uint32_t m_line = 1;
    uint32_t m_pos = 0;
    uint8_t m_newlinePending = 0;
    uint8_t m_afterNewline = 1;
    uint8_t m_inDirective = 0;
    uint8_t m_skipNewline = 1;
    uint8_t m_skipNewlineDefault = 1;
    uint8_t m_escaped = 0;
    CArray<CPushedChar> m_pushback;
};

} // namespace zun
