/*
 * Turns the bytes of a loaded file into characters and tokens in layers. A decoder chosen by open
 * yields code points, getChar counts lines and drops blanks and line feeds, and readChar removes
 * comments and resolves escapes for the identifier and string parsers. A character read too far
 * goes back through ungetChar and is met again by the next getChar. The layers steer one another
 * through shared flags: the parsers clear the newline flags to see line ends and put the caller's
 * values back on success only, so reading cannot go on after an error.
 */
#include "Core/Tools/CTextReader.h"
#include "Core/Text/AsciiChars.h"

#include "Core/Files/CFileReader.h"
#include "Core/Text/CError.h"

namespace zun
{

namespace
{

} // namespace

CTextReader::CTextReader() noexcept = default;

CTextReader::~CTextReader() = default;

// A string stays at one byte per character until the first code of 256 or more: 0xE9 is stored as
// the single byte E9, while 0x20AC widens the string, after which smaller codes take 32 bits too.
void CTextReader::appendCode(CString& text, uint32_t c) noexcept
{
    const int n = text.length();
    if (c >= 256 && !text.is32())
        text.makeWide(n);
    text.setLength(n + 1, true);
    if (text.is32())
        text.data32()[n] = c;
    else
        text.data8()[n] = char(uint8_t(c));
}

CError* CTextReader::open(CFileReader& file, bool noComments, uint32_t encoding)
{
    m_fileName = file.getPath();
    m_noComments = noComments ? 1 : 0;
    switch (encoding)
    {
    case kUTF8: m_decode = &CTextReader::decodeUTF8; break;
    case k8Bit: m_decode = &CTextReader::decode8; break;
    case k32Bit: m_decode = &CTextReader::decode32; break;
    default: m_decode = &CTextReader::decode16; break;
    }
    // The old text is given up before anything can fail, so after an error the decoders find
    // m_remaining at 0 and report the end instead of following a cursor into a buffer that has
    // since been resized.
    m_bufferSize = 0;
    m_cursor = nullptr;
    m_remaining = 0;
    m_pushback.clear();
    uint32_t size = 0;
    if (CError* e = file.getSizeInt(size))
        return passError(e);
    m_buffer.setSize(int(size));
    if (CError* e = file.read(m_buffer.data(), size))
        return passError(e);
    m_bufferSize = int32_t(size);
    m_cursor = m_buffer.data();
    m_remaining = m_bufferSize;
    m_skipBlanks = 1;
    m_line = 1;
    m_pos = 0;
    m_newlinePending = 0;
    m_afterNewline = 1;
    m_inDirective = 0;
    // Each open returns to dropping line feeds, so a caller that wants them calls
    // setSkipNewlines(false) after open, not before.
    m_skipNewline = 1;
    m_skipNewlineDefault = 1;
    m_escaped = 0;
    return nullptr;
}

// A decoded 0 ends the text for good: the rest is never decoded, so the end reads
// the same however often it is asked for.
uint32_t CTextReader::decodeUTF8() noexcept
{
    for (;;)
    {
        if (m_remaining <= 0)
            return 0;
        const uint8_t lead = m_cursor[0];
        int more = 0;
        uint32_t c = 0;
        if (lead < 0x80)
            c = lead;
        else if ((lead & 0xE0) == 0xC0)
        {
            more = 1;
            c = lead & 0x1F;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            more = 2;
            c = lead & 0x0F;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            more = 3;
            c = lead & 0x07;
        }
        else
        {
            // A stray continuation byte or 0xF8..0xFF.
            ++m_cursor;
            --m_remaining;
            continue;
        }
        // Keeps the loop below inside the buffer. A sequence cut short by the end counts as the
        // end of the text, and since nothing is consumed, later calls give 0 again.
        if (m_remaining < more + 1)
            return 0;
        // Each further byte adds six bits: E2 82 AC starts with 2, becomes 2 * 64 + 2 = 130, then
        // 130 * 64 + 44 = 8364, which is U+20AC.
        for (int i = 1; i <= more; ++i)
            c = (c << 6) | (m_cursor[i] & 0x3F);
        return takeUnit(c, more + 1);
    }
}

uint32_t CTextReader::takeUnit(uint32_t c, int32_t width) noexcept
{
    if (c == 0)
    {
        m_remaining = 0;
        return 0;
    }
    m_cursor += width;
    m_remaining -= width;
    return c;
}

uint32_t CTextReader::decode8() noexcept
{
    if (m_remaining < 1 || m_cursor[0] == 0)
    {
        m_remaining = 0;
        return 0;
    }
    --m_remaining;
    return *m_cursor++;
}

uint32_t CTextReader::decode16() noexcept
{
    if (m_remaining < 2)
        return 0;
    // Zero-extended: a unit from 0x8000 up is a character, not a negative number.
    const uint32_t c = uint32_t(m_cursor[0]) | uint32_t(m_cursor[1]) << 8;
    return takeUnit(c, 2);
}

uint32_t CTextReader::decode32() noexcept
{
    if (m_remaining < 4)
        return 0;
    const uint32_t c = uint32_t(m_cursor[0]) | uint32_t(m_cursor[1]) << 8 | uint32_t(m_cursor[2]) << 16 |
                       uint32_t(m_cursor[3]) << 24;
    return takeUnit(c, 4);
}

uint32_t CTextReader::getChar() noexcept
{
    for (;;)
    {
        uint32_t c;
        if (m_pushback.count() > 0)
        {
            // A pushed-back character restores its own position and skips the counting below, but
            // passes the blank and line feed rules again, under the flags now in force.
            const CPushedChar& p = m_pushback[m_pushback.count() - 1];
            c = p.c;
            m_line = p.line;
            m_pos = p.pos;
            m_afterNewline = p.firstOnLine;
            m_pushback.removeAt(m_pushback.count() - 1);
        }
        else
        {
            c = (this->*m_decode)();
            if (c == 0)
                return 0;
            // The line advances only with the character after a line feed, so an error raised at
            // the line feed still names the line it ends.
            if (m_newlinePending)
            {
                ++m_line;
                m_pos = 1;
                m_newlinePending = 0;
            }
            else
                ++m_pos;
        }
        if (c == 13)
            continue;
        // Blanks skipped at the start of a line leave m_afterNewline set, so the first visible
        // character counts as first on its line however far it is indented.
        m_firstOnLine = m_afterNewline;
        if (c == 9)
        {
            // Raises the column to a multiple of 4: a tab met at column 1 ends at 4, so the next
            // character stands at 5; at column 4 it adds nothing.
            m_pos += (0u - m_pos) & 3u;
            if (m_skipBlanks)
                continue;
            m_afterNewline = 0;
            return c;
        }
        if (c == 10)
        {
            m_newlinePending = 1;
            m_afterNewline = 1;
            m_skipBlanks = 1;
            // m_skipNewline holds for one line feed and then falls back to the default, which lets
            // readChar drop a single one for a caller that otherwise receives them.
            const bool drop = m_skipNewline != 0;
            m_skipNewline = m_skipNewlineDefault;
            if (drop)
                continue;
            return c;
        }
        if (m_skipBlanks && c == ' ')
            continue;
        m_skipBlanks = 0;
        m_afterNewline = 0;
        return c;
    }
}

void CTextReader::ungetChar(uint32_t c) noexcept
{
    m_pushback.add(CPushedChar{c, m_line, m_pos, m_firstOnLine});
}

void CTextReader::setSkipNewlines(bool skip) noexcept
{
    setNewlineFlags(skip ? 1 : 0);
}

void CTextReader::skipLine() noexcept
{
    // Needs the newline flags cleared: if line feeds were dropped, getChar would never return 10
    // and the loop would run to the end of the text.
    for (uint32_t c = getChar(); c != 0 && c != 10; c = getChar())
    {
    }
}

CError* CTextReader::placedError(const char* message, const CTextLocation& at) const
{
    return raiseError(CString(message), {at.fileName ? *at.fileName : m_fileName, CString(int64_t(at.line)),
                                         CString(int64_t(at.pos))});
}

CError* CTextReader::readChar(uint32_t& c)
{
    for (;;)
    {
        c = getChar();
        if (c == '/' && !m_noComments && !m_inDirective)
        {
            const CTextLocation slash = here();
            const uint8_t slashFirst = m_firstOnLine;
            const uint8_t saved = m_skipNewlineDefault;
            // Line feeds are returned while the comment is examined.
            setNewlineFlags(0);
            // If the line feed were dropped, a '/' ending one line and a '/' opening the next
            // would pass for a line comment.
            const uint32_t c2 = getChar();
            if (c2 == '/')
            {
                // A line feed right after the slashes has already ended the comment; skipLine
                // would then swallow the following line.
                const uint32_t c3 = getChar();
                if (c3 == '$')
                {
                    // While this is set, a '/' that an override of readDirective reads through
                    // readChar is an ordinary character. The override must consume the rest of the
                    // line itself, as whatever it leaves is read on as text.
                    m_inDirective = 1;
                    CError* e = readDirective();
                    m_inDirective = 0;
                    if (e)
                        return passError(e);
                }
                else if (c3 != 10 && c3 != 0)
                    skipLine();
                setNewlineFlags(saved);
                continue;
            }
            if (c2 == '*')
            {
                if (CError* e = skipCommentBlock(slash))
                    return passError(e);
                setNewlineFlags(saved);
                continue;
            }
            // Not a comment: the second character goes back with its own position, and only then
            // is the position reset to the slash, so that here() and a later ungetChar of the
            // slash give the slash's place. A line feed read here is judged anew under the
            // restored flags.
            setNewlineFlags(saved);
            ungetChar(c2);
            m_line = slash.line;
            m_pos = slash.pos;
            m_firstOnLine = slashFirst;
            m_escaped = 0;
            return nullptr;
        }
        if (c == '\\')
        {
            const CTextLocation backslash = here();
            const uint8_t saved = m_skipNewlineDefault;
            setNewlineFlags(0);
            const uint32_t c2 = getChar();
            setNewlineFlags(saved);
            // Lets parseStr tell an escaped quote, which is text, from a bare one, which closes
            // the piece; both arrive as the same character.
            m_escaped = 1;
            switch (c2)
            {
            case 'U': return passError(readHex(8, c, backslash));
            case 'u': return passError(readHex(4, c, backslash));
            case 'x': return passError(readHex(-1, c, backslash));
            case 'b': c = 8; return nullptr;
            case 'n': c = 10; return nullptr;
            case 'r': c = 13; return nullptr;
            case 't': c = 9; return nullptr;
            case ' ':
            case 9:
            case 10:
                // Joins the line with the next: the next line feed met is dropped once.
                m_skipNewline = 1;
                continue;
            case 0:
                return placedError("@zunstr_CTextReader_readChar_PrematureEOF Premature end of file (file "
                                   "'%1', line %2, pos %3).",
                                   backslash);
            default: c = c2; return nullptr;
            }
        }
        m_escaped = 0;
        return nullptr;
    }
}

CError* CTextReader::skipCommentBlock(const CTextLocation& start)
{
    uint32_t c = getChar();
    for (;;)
    {
        if (c == 0)
            return placedError(
                "@zunstr_CTextReader_skipCommentBlock_UnfinishedComment Unfinished comment (file "
                "'%1', line %2, pos %3).",
                start);
        if (c != '*')
        {
            c = getChar();
            continue;
        }
        c = getChar();
        if (c == '/')
        {
            m_skipBlanks = 1;
            return nullptr;
        }
    }
}

CError* CTextReader::readHex(int digits, uint32_t& value, const CTextLocation& at)
{
    value = 0;
    for (int read = 0; digits < 0 || read < digits; ++read)
    {
        const uint32_t c = getChar();
        const int d = ascii::hexDigit(c);
        if (d < 0)
        {
            if (digits >= 0)
                return placedError(
                    "@zunstr_CTextReader_readHex_InvalidHexValue Invalid hexadecimal value (file "
                    "'%1', line %2, pos %3).",
                    at);
            if (read == 0)
                return placedError(
                    "@zunstr_CTextReader_readHex_EmptyHexValue Empty hexadecimal value (file '%1', "
                    "line %2, pos %3).",
                    at);
            ungetChar(c);
            return nullptr;
        }
        // \x41B takes all three digits: 4, then 4 * 16 + 1 = 65, then 65 * 16 + 11 = 1051. Without
        // a digit limit, a longer number keeps its low 32 bits.
        value = value * 16u + uint32_t(d);
    }
    return nullptr;
}

CError* CTextReader::parseId(CString& id, CTextLocation* start, uint32_t extra1, uint32_t extra2)
{
    id.clear();
    const uint8_t saved = m_skipNewlineDefault;
    setNewlineFlags(0);
    m_skipBlanks = 1;
    CTextLocation begin = here();
    for (;;)
    {
        uint32_t c = 0;
        if (CError* e = readChar(c))
            return passError(e);
        if (id.isEmpty())
        {
            begin = here();
            if (start)
                *start = begin;
        }
        if (ascii::isDigit(c))
        {
            if (id.isEmpty())
            {
                return raiseError(CString("@zunstr_CTextReader_parseId_InvalidChar Invalid character '%1' "
                                          "encountered (file '%2', line %3, pos %4)."),
                                  {CString(int64_t(c)), m_fileName, CString(int64_t(begin.line)),
                                   CString(int64_t(begin.pos))});
            }
            appendCode(id, c);
            continue;
        }
        // The end of the text never matches an extra: an extra of 0 means none.
        if (ascii::isLetter(c) || c == '_' || (c != 0 && (c == extra1 || c == extra2)))
        {
            appendCode(id, c);
            continue;
        }
        if (id.isEmpty())
            return placedError("@zunstr_CTextReader_parseId_prematureEOF Premature end of file (file '%1', "
                               "line %2, pos %3).",
                               begin);
        // The character that ended the identifier is left for the next call, except a line feed
        // that the caller's flags would have dropped anyway.
        if (!(c == 10 && saved))
            ungetChar(c);
        setNewlineFlags(saved);
        return nullptr;
    }
}

// Each pass of the outer loop reads one quoted piece, so "ab" "cd" gives abcd. The first piece
// fixes the quote: in "ab" 'cd' the string ends after ab, and the single quote goes back for the
// next call.
CError* CTextReader::parseStr(CString& str, CTextLocation* start, bool allowUnquoted)
{
    str.clear();
    const uint8_t savedNoComments = m_noComments;
    const uint8_t saved = m_skipNewlineDefault;
    setNewlineFlags(0);
    uint32_t quote = '"';
    int pieces = 0;
    for (;;)
    {
        m_skipBlanks = 1;
        bool inQuotes = false;
        for (;;)
        {
            uint32_t c = 0;
            if (CError* e = readChar(c))
                return passError(e);
            if (!inQuotes)
            {
                if ((c == '\'' || c == '"') && !m_escaped && (pieces == 0 || c == quote))
                {
                    if (pieces == 0)
                    {
                        quote = c;
                        if (start)
                            *start = here();
                    }
                    m_noComments = 1;
                    ++pieces;
                    inQuotes = true;
                    continue;
                }
                if (pieces == 0)
                {
                    if (!allowUnquoted)
                        return placedError(
                            "@zunstr_CTextReader_parseStr_StringStartExpected String's starting "
                            "quote expected (file '%1', line %2, pos %3).",
                            here());
                    // parseUnquotedStr reads the word from its first character. Pushing that back
                    // does not move the current position, so *start still gets its place.
                    ungetChar(c);
                    CError* e = parseUnquotedStr(str, start);
                    if (e)
                        return passError(e);
                    setNewlineFlags(saved);
                    return nullptr;
                }
                if (c == 10 && saved)
                    continue;
                ungetChar(c);
                setNewlineFlags(saved);
                return nullptr;
            }
            if (c == quote && !m_escaped)
            {
                m_noComments = savedNoComments;
                break;
            }
            if (c == 0)
                return placedError(
                    "@zunstr_CTextReader_parseStr_PrematureEOF Premature end of file when reading "
                    "string (file '%1', line %2, pos %3).",
                    here());
            // An escaped line feed ("\n") is a character of the string; only a real
            // line end leaves the string unfinished.
            if (c == 10 && !m_escaped)
                return placedError(
                    "@zunstr_CTextReader_parseStr_UnfinishedLine Unfinished line when reading string "
                    "(file '%1', line %2, pos %3).",
                    here());
            appendCode(str, c);
        }
    }
}

CError* CTextReader::parseUnquotedStr(CString& str, CTextLocation* start)
{
    str.clear();
    const uint8_t saved = m_skipNewlineDefault;
    setNewlineFlags(0);
    if (start)
        *start = here();
    for (;;)
    {
        uint32_t c = 0;
        if (CError* e = readChar(c))
            return passError(e);
        // A line feed that ends the word is consumed, while other ending characters go back; if it
        // comes first, the word is empty.
        if (c == 0 || c == 10)
            break;
        if (ascii::isLetter(c) || ascii::isDigit(c) || c == '_' || c == '-')
        {
            appendCode(str, c);
            continue;
        }
        ungetChar(c);
        break;
    }
    setNewlineFlags(saved);
    return nullptr;
}

CError* CTextReader::readDirective()
{
    skipLine();
    return nullptr;
}

} // namespace zun
