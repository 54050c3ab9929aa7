/*
 * Feeds the text reader files built byte by byte and compares what comes out, place by place. For
 * the main table, encode turns a case's text into bytes, CLoadedReader opens them, and trace
 * renders tokens, characters and errors into one string, which must be the same in four encodings.
 * Tests on getChar look at decoding and push-back; those on readChar, parseId and parseStr also
 * cover comments, escapes and joined strings. Zero means the end of the text, so the reading loops
 * stop on it.
 */
#include "Core/Tools/CTextReader.h"

#include "Core/Files/CFileReader.h"

#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{

using namespace zuntest;
using zun::CError;
using zun::CFileReader;
using zun::CString;
using zun::CTextLocation;
using zun::CTextReader;

// Code points in a file of the given encoding (the reader's numbering).
Bytes encode(const std::u32string& text, uint32_t encoding)
{
    Bytes out;
    for (const char32_t c : text)
    {
        const uint32_t u = uint32_t(c);
        switch (encoding)
        {
        case CTextReader::kUTF8:
            if (u < 0x80)
                out.push_back(uint8_t(u));
            else if (u < 0x800)
            {
                // The shift binds tighter than the bar. 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, the
                // bytes C3 A9.
                out.push_back(uint8_t(0xC0 | u >> 6));
                out.push_back(uint8_t(0x80 | (u & 0x3F)));
            }
            else if (u < 0x10000)
            {
                out.push_back(uint8_t(0xE0 | u >> 12));
                out.push_back(uint8_t(0x80 | (u >> 6 & 0x3F)));
                out.push_back(uint8_t(0x80 | (u & 0x3F)));
            }
            else
            {
                // 0x1F600 splits into 0, 0x1F, 0x18 and 0, giving F0 9F 98 80.
                out.push_back(uint8_t(0xF0 | u >> 18));
                out.push_back(uint8_t(0x80 | (u >> 12 & 0x3F)));
                out.push_back(uint8_t(0x80 | (u >> 6 & 0x3F)));
                out.push_back(uint8_t(0x80 | (u & 0x3F)));
            }
            break;
        // Keeps the low byte, so texts for this encoding must stay below U+0100.
        case CTextReader::k8Bit: out.push_back(uint8_t(u)); break;
        case CTextReader::k32Bit: appendU32(out, u); break;
        default:
            // 16-bit units, low byte first. Nothing is split into surrogates, so code points must
            // stay below U+10000.
            out.push_back(uint8_t(u));
            out.push_back(uint8_t(u >> 8));
            break;
        }
    }
    return out;
}

std::u32string widen(const std::string& ascii)
{
    // Converts byte by byte and keeps embedded NULs. Only ASCII comes through unchanged on every
    // platform, since a signed char above 0x7F would turn into a huge code point.
    return std::u32string(ascii.begin(), ascii.end());
}

// A reader over bytes written to a file of its own.
class CLoadedReader
{
public:
    CLoadedReader(const Bytes& bytes, uint32_t encoding, bool noComments = false)
    {
        path = folder.file("text.txt");
        writeWholeFile(path, bytes);
        // ASSERT macros return from the function in a way a constructor does not allow, so a
        // failure here is recorded and the test goes on.
        EXPECT_EQ(file.open(cs(path)), nullptr);
        const ErrorInfo e = takeError(reader.open(file, noComments, encoding));
        EXPECT_FALSE(e.failed) << e.message;
    }

    // Members are destroyed from last to first: the reader and the file go before the folder,
    // which therefore must be declared first.
    CTempFolder folder;
    std::string path;
    CFileReader file;
    CTextReader reader;
};

std::string render(uint32_t c)
{
    if (c == 10)
        return "\\n";
    if (c == 9)
        return "\\t";
    if (c >= 0x20 && c < 0x7F)
        return std::string(1, char(c));
    char buffer[16];
    // Shows control and wide characters by number: 8 gives <8>, 0x1F600 gives <1F600>. Eight
    // digits, the brackets and the NUL take 11 bytes at most.
    std::snprintf(buffer, sizeof buffer, "<%X>", unsigned(c));
    return buffer;
}

std::string render(const CString& s)
{
    std::string out;
    for (int i = 0; i < s.length(); ++i)
        out += render(s.charAt(i));
    return out;
}

std::string place(uint32_t line, uint32_t pos)
{
    return "@" + std::to_string(line) + ":" + std::to_string(pos) + "|";
}

// An error as the trace shows it: its message, with the file path as %F.
std::string renderError(CError* e, const std::string& path)
{
    std::string message = takeError(e).message;
    for (size_t at = message.find(path); at != std::string::npos; at = message.find(path))
        message.replace(at, path.size(), "%F");
    return "ERR " + message;
}

enum class Op
{
    kChars,       // readChar to the end
    kId,          // parseId with '.' and ':' as extras, then readChar to the end
    kStr,         // parseStr with quotes required, then readChar to the end
    kStrUnquoted, // parseStr with unquoted words allowed, then readChar to the end
};

struct ReaderCase
{
    const char* name;
    std::string text;
    Op op;
    bool skipNewlines;
    // Each character read as char@line:column|, a token as [token]@start|, an error
    // as ERR and its message.
    std::string expected;
};

const ReaderCase kReaderCases[] = {
    {"EmptyFile", "", Op::kChars, true, ""},
    {"NulFirst", std::string("\0ab", 3), Op::kChars, true, ""},
    {"NulEndsText", std::string("a\0b", 3), Op::kChars, true, "a@1:1|"},
    {"SlashBetweenLetters", "a/b", Op::kChars, true, "a@1:1|/@1:2|b@1:3|"},
    {"SlashAtEnd", "a/", Op::kChars, true, "a@1:1|/@1:2|"},
    {"LineCommentNewlinesDropped", "a // c\n  b\n", Op::kChars, true, "a@1:1| @1:2|b@2:3|"},
    {"LineCommentNewlinesReturned", "a // c\n  b\n", Op::kChars, false, "a@1:1| @1:2|b@2:3|\\n@2:4|"},
    {"LineCommentAtEnd", "a//", Op::kChars, true, "a@1:1|"},
    {"BlockCommentHoldingStarBlankSlash", "a/* * / */b", Op::kChars, true, "a@1:1|b@1:11|"},
    {"BlockCommentRunOfStars", "a/***/b", Op::kChars, true, "a@1:1|b@1:7|"},
    {"BlockCommentSkipsBlanksAfter", "a /* x */  b", Op::kChars, true, "a@1:1| @1:2|b@1:12|"},
    {"UnfinishedComment", "ab\n /* x *", Op::kChars, true,
     "a@1:1|b@1:2|ERR Unfinished comment (file '%F', line 2, pos 2)."},
    {"EscapeU4", "\\u0041", Op::kChars, true, "A@1:6|"},
    {"EscapeU4ThreeDigits", "x\\u041z", Op::kChars, true,
     "x@1:1|ERR Invalid hexadecimal value (file '%F', line 1, pos 2)."},
    {"EscapeHexRun", "\\x41z", Op::kChars, true, "A@1:5|z@1:5|"},
    {"EscapeHexNoDigit", "\\xq", Op::kChars, true, "ERR Empty hexadecimal value (file '%F', line 1, pos 1)."},
    {"EscapeU8AboveBmp", "\\U0001F600!", Op::kChars, true, "<1F600>@1:10|!@1:11|"},
    {"EscapeLetters", "\\n\\t\\b\\r\\\\\\q", Op::kChars, true,
     "\\n@1:2|\\t@1:4|<8>@1:6|<D>@1:8|\\@1:10|q@1:12|"},
    {"EscapeAtEnd", "a\\", Op::kChars, true, "a@1:1|ERR Premature end of file (file '%F', line 1, pos 2)."},
    {"EscapedNewlineJoinsLines", "a\\\n   b\nc\n", Op::kChars, false, "a@1:1|b@2:4|c@3:1|\\n@3:2|"},
    {"TabsSkippedFromColumns1And5", "\t\tb", Op::kChars, true, "b@1:9|"},
    {"TabsReturnedAfterText", "\tx\ty", Op::kChars, true, "x@1:5|\\t@1:8|y@1:9|"},
    {"CarriageReturnsDropped", "a\r\nb\r\n", Op::kChars, false, "a@1:1|\\n@1:3|b@2:1|\\n@2:3|"},
    {"DirectiveSkipsLine", "//$ set x\nb", Op::kChars, true, "b@2:1|"},
    {"IdWithExtras", "  ab.c:d9 x", Op::kId, true, "[ab.c:d9]@1:3| @1:10|x@1:11|"},
    {"IdStartingWithDigit", "9abc", Op::kId, true,
     "ERR Invalid character '57' encountered (file '%F', line 1, pos 1)."},
    {"IdAfterLineFeed", "\nabc", Op::kId, true, "ERR Premature end of file (file '%F', line 1, pos 1)."},
    {"IdAtPunctuation", "a\n+", Op::kId, false, "[a]@1:1|\\n@1:2|+@2:1|"},
    {"IdDropsEndingLineFeed", "a\n+", Op::kId, true, "[a]@1:1|+@2:1|"},
    {"IdEmptyText", "", Op::kId, true, "ERR Premature end of file (file '%F', line 1, pos 0)."},
    {"StrJoinsSingleQuotedPieces", "'ab' 'cd'x", Op::kStr, true, "[abcd]@1:1|x@1:10|"},
    {"StrDoubleThenSingle", "\"ab\" 'c'", Op::kStr, true, "[ab]@1:1|'@1:6|c@1:7|'@1:8|"},
    {"StrEscapedTab", "'a\\tb'", Op::kStr, true, "[a\\tb]@1:1|"},
    {"StrEscapedQuote", "'a\\'b'", Op::kStr, true, "[a'b]@1:1|"},
    {"StrEscapedLineFeed", "'a\\nb'", Op::kStr, true, "[a\\nb]@1:1|"},
    {"StrKeepsSlashes", "'a//b /*c*/'", Op::kStr, true, "[a//b /*c*/]@1:1|"},
    {"StrPiecesAcrossLines", "'a'\n  'b'", Op::kStr, true, "[ab]@1:1|"},
    {"StrCommentBetweenPieces", "'a' /* x */ 'b'", Op::kStr, true, "[ab]@1:1|"},
    {"StrContinuedLine", "'a\\\n  b'", Op::kStr, true, "[ab]@1:1|"},
    {"StrUnquotedWord", "ab-c_9 x", Op::kStrUnquoted, true, "[ab-c_9]@1:1| @1:7|x@1:8|"},
    {"StrQuoteRequired", "abc", Op::kStr, true,
     "ERR String's starting quote expected (file '%F', line 1, pos 1)."},
    {"StrUnfinishedAtEnd", "'ab", Op::kStr, true,
     "ERR Premature end of file when reading string (file '%F', line 1, pos 3)."},
    {"StrUnfinishedLine", "'ab\ncd'", Op::kStr, true,
     "ERR Unfinished line when reading string (file '%F', line 1, pos 4)."},
};

void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextReaderCaseTest : public testing::TestWithParam<std::tuple<ReaderCase, uint32_t>>
{
};

std::string trace(const ReaderCase& c, uint32_t encoding)
{
    CLoadedReader loaded(encode(widen(c.text), encoding), encoding);
    CTextReader& r = loaded.reader;
    r.setSkipNewlines(c.skipNewlines);
    std::string out;
    // The token comes first, then the loop below reads what the parser left, which shows how far
    // it looked ahead. After "ab" 'c' the blank is gone, because parseStr looked past it for a
    // further piece, and the single quote is read again at 1:6.
    if (c.op != Op::kChars)
    {
        CString token;
        CTextLocation start;
        CError* e = c.op == Op::kId ? r.parseId(token, &start, '.', ':')
                                    : r.parseStr(token, &start, c.op == Op::kStrUnquoted);
        if (e)
            return renderError(e, loaded.path);
        // The location points at the reader's own file name instead of holding a copy, so it must
        // not outlive the reader.
        EXPECT_EQ(start.fileName, &r.fileName());
        out += "[" + render(token) + "]" + place(start.line, start.pos);
    }
    for (int guard = 0; guard < 1000; ++guard)
    {
        uint32_t ch = 0;
        if (CError* e = r.readChar(ch))
            return out + renderError(e, loaded.path);
        // A NUL inside the text ends it too: a, NUL, b yields only a.
        if (ch == 0)
            return out;
        // line and pos speak of the character just returned, so they have to be read before the
        // next readChar.
        out += render(ch) + place(r.line(), r.pos());
    }
    ADD_FAILURE() << "no end";
    return out;
}

TEST_P(TextReaderCaseTest, ReadsAsExpected)
{
    const auto& [c, encoding] = GetParam();
    EXPECT_EQ(trace(c, encoding), c.expected);
}

std::string caseName(const testing::TestParamInfo<std::tuple<ReaderCase, uint32_t>>& info)
{
    // Indexed by the encoding number, so the order must follow the reader's constants: 0 is UTF-8,
    // 1 is 16-bit, 2 is 32-bit and 3 is 8-bit.
    static const char* const kEncodings[] = {"Utf8", "Bits16", "Bits32", "Bits8"};
    return std::string(std::get<0>(info.param).name) + "_" + kEncodings[std::get<1>(info.param)];
}

// The same text reads alike in all four encodings.
INSTANTIATE_TEST_SUITE_P(
    AllEncodings, TextReaderCaseTest,
    testing::Combine(testing::ValuesIn(kReaderCases),
                     testing::Values(uint32_t(CTextReader::kUTF8), uint32_t(CTextReader::k16Bit),
                                     uint32_t(CTextReader::k32Bit), uint32_t(CTextReader::k8Bit))),
    caseName);

// Raw decoding: malformed and cut input of each encoding, and units above 0x7FFF.
struct DecodeCase
{
    const char* name;
    uint32_t encoding;
    // Bytes with zeros among them are given with an explicit length, as a plain literal would end
    // at the first zero.
    std::string bytes;
    std::vector<uint32_t> expected;
};

// The decoder does not check continuation bytes: C3 followed by A (0x41) gives 3 << 6 | 1 = 0xC1,
// and the overlong pair C0 80 gives 0, which ends the text before b. Stray continuation bytes and
// the lead bytes F8 and FF are skipped, while a sequence or unit cut off by the end of the file
// ends the text. Literals are split after an escape because \x takes every hex digit that follows,
// so "\x80a" would be one character too large for a byte.
const DecodeCase kDecodeCases[] = {
    {"Utf8TwoThreeFourBytes", 0, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE9, 0x20AC, 0x1F600}},
    {"Utf8StrayContinuationSkipped",
     0,
     "\x80"
     "a\xBF"
     "b",
     {'a', 'b'}},
    {"Utf8HighLeadBytesSkipped",
     0,
     "\xF8\xFF"
     "a",
     {'a'}},
    {"Utf8CutSequenceEnds", 0, "a\xE2\x82", {'a'}},
    {"Utf8ContinuationTakenAsItComes",
     0,
     "\xC3"
     "A",
     {0xC1}},
    {"Utf8OverlongNulEnds",
     0,
     "a\xC0\x80"
     "b",
     {'a'}},
    {"Bits16AboveSignBit", 1, std::string("\x00\x80\xFF\xFF\x34\x12", 6), {0x8000, 0xFFFF, 0x1234}},
    {"Bits16AnyOtherNumber", 7, std::string("\x00\x80", 2), {0x8000}},
    {"Bits16SurrogatesNotCombined", 1, std::string("\x3D\xD8\x00\xDE", 4), {0xD83D, 0xDE00}},
    {"Bits16OddByteEnds",
     1,
     std::string("a\x00"
                 "b",
                 3),
     {'a'}},
    {"Bits32", 2, std::string("\x00\xF6\x01\x00\xFF\xFF\xFF\xFF", 8), {0x1F600, 0xFFFFFFFF}},
    {"Bits32ShortTailEnds",
     2,
     std::string("a\x00\x00\x00"
                 "b\x00",
                 6),
     {'a'}},
    {"Bits8HighBytes", 3, "\xE9\xFF", {0xE9, 0xFF}},
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class TextReaderDecodeTest : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(TextReaderDecodeTest, DecodesCharacters)
{
    const DecodeCase& c = GetParam();
    CLoadedReader loaded(Bytes(c.bytes.begin(), c.bytes.end()), c.encoding);
    std::vector<uint32_t> got;
    for (uint32_t ch = loaded.reader.getChar(); ch != 0 && got.size() < 100; ch = loaded.reader.getChar())
        got.push_back(ch);
    EXPECT_EQ(got, c.expected);
    // The end stays the end.
    EXPECT_EQ(loaded.reader.getChar(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Encodings, TextReaderDecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Text beyond 8 bits reads alike from UTF-8, 16-bit and 32-bit files, and its
// identifiers and strings keep the code points.
TEST(TextReaderTest, WideTextReadsAlikeInEachWideEncoding)
{
    // 0x8000 and 0xFFFD have the top bit of a 16-bit unit set, so they would come out wrong if
    // units were read as signed.
    const std::u32string text = U"'\u00E9\u8000\uFFFD' x\u4E2D";
    for (const uint32_t encoding :
         {uint32_t(CTextReader::kUTF8), uint32_t(CTextReader::k16Bit), uint32_t(CTextReader::k32Bit)})
    {
        SCOPED_TRACE(encoding);
        CLoadedReader loaded(encode(text, encoding), encoding);
        CString s;
        ASSERT_EQ(loaded.reader.parseStr(s, nullptr, false), nullptr);
        ASSERT_TRUE(s.is32());
        ASSERT_EQ(s.length(), 3);
        EXPECT_EQ(s.charAt(0), 0xE9u);
        EXPECT_EQ(s.charAt(1), 0x8000u);
        EXPECT_EQ(s.charAt(2), 0xFFFDu);
        CString id;
        ASSERT_EQ(loaded.reader.parseId(id, nullptr, 0x4E2D, 0), nullptr);
        EXPECT_EQ(render(id), "x<4E2D>");
    }
}

TEST(TextReaderTest, PushbackRestoresPlaceAndFirstOnLine)
{
    CLoadedReader loaded(encode(U"ab\n  cd", 0), 0);
    CTextReader& r = loaded.reader;
    EXPECT_EQ(r.getChar(), uint32_t('a'));
    // The flag tells whether the character just read is the first on its line after leading
    // blanks: true for a and c, false for b and d.
    EXPECT_TRUE(r.firstOnLine());
    EXPECT_EQ(r.getChar(), uint32_t('b'));
    EXPECT_FALSE(r.firstOnLine());
    // The record keeps the current line, column and flag with the character, so reading b again
    // brings back 1:2.
    r.ungetChar('b');
    EXPECT_EQ(r.getChar(), uint32_t('b'));
    EXPECT_EQ(place(r.line(), r.pos()), place(1, 2));
    EXPECT_FALSE(r.firstOnLine());
    EXPECT_EQ(r.getChar(), uint32_t('c'));
    EXPECT_TRUE(r.firstOnLine());
    EXPECT_EQ(place(r.line(), r.pos()), place(2, 3));
    r.ungetChar('c');
    // Records pushed at other places come back last in, first out; the last one
    // brings back the place and first-on-line flag of 'c'.
    EXPECT_EQ(r.getChar(), uint32_t('c'));
    r.ungetChar('c');
    for (uint32_t i = 0; i < 20; ++i)
        r.ungetChar('A' + i);
    // Tests before decrementing, so the body sees 19 down to 0 and an unsigned counter still ends
    // the loop.
    for (uint32_t i = 20; i-- > 0;)
        EXPECT_EQ(r.getChar(), 'A' + i);
    EXPECT_EQ(r.getChar(), uint32_t('c'));
    EXPECT_EQ(place(r.line(), r.pos()), place(2, 3));
    EXPECT_TRUE(r.firstOnLine());
    EXPECT_EQ(r.getChar(), uint32_t('d'));
    EXPECT_EQ(place(r.line(), r.pos()), place(2, 4));
    EXPECT_FALSE(r.firstOnLine());
}

// 64 bytes stay in the reader, 65 take a pooled block; both read whole.
TEST(TextReaderTest, InlineAndPooledText)
{
    for (const int size : {64, 65, 5000})
    {
        SCOPED_TRACE(size);
        std::u32string text;
        for (int i = 0; i < size; ++i)
            text.push_back(char32_t('a' + i % 26));
        // One byte for each character in encoding 3, so size is the byte count that decides
        // between inline and pooled storage.
        CLoadedReader loaded(encode(text, 3), 3);
        EXPECT_EQ(loaded.reader.isTextInline(), size <= 64);
        std::u32string got;
        for (uint32_t ch = loaded.reader.getChar(); ch != 0; ch = loaded.reader.getChar())
            got.push_back(char32_t(ch));
        EXPECT_EQ(got, text);
        EXPECT_EQ(loaded.reader.pos(), uint32_t(size));
    }
}

TEST(TextReaderTest, NoCommentsReadsSlashesAsText)
{
    CLoadedReader loaded(encode(U"a//b/*c", 0), 0, true);
    std::string got;
    uint32_t ch = 0;
    while (loaded.reader.readChar(ch) == nullptr && ch != 0)
        got += render(ch);
    EXPECT_EQ(got, "a//b/*c");
}

TEST(TextReaderTest, OpenFailsOnClosedFile)
{
    CFileReader file;
    CTextReader reader;
    EXPECT_TRUE(takeError(reader.open(file, false, 0)).failed);
    // After a failed open the reader behaves like one at the end of its text.
    EXPECT_EQ(reader.getChar(), 0u);
}

// A derived reader acts on "//$" lines; reading goes on after them.
class CDirectiveReader : public CTextReader
{
public:
    // Called from readChar once "//$" has been read, with the text behind the dollar sign next.
    // Its error becomes that of readChar.
    CError* readDirective() override
    {
        // Consumes the line including its line feed, which getChar must return here even while
        // line feeds are otherwise skipped; without it the loop would run into the next line.
        for (uint32_t c = getChar(); c != 0 && c != 10; c = getChar())
            appendCode(directive, c);
        if (directive == "fail")
            return zun::raiseError("@zunstr_Test_directive Bad directive.");
        return nullptr;
    }
    CString directive;
};

TEST(TextReaderTest, DirectiveGoesToDerivedReader)
{
    for (const auto& [text, directive, rest, fails] :
         {std::tuple{"a//$set x\nb", "set x", "ab", false}, std::tuple{"//$fail\nb", "fail", "", true}})
    {
        CTempFolder folder;
        const std::string path = folder.file("d.txt");
        const std::string bytes = text;
        writeWholeFile(path, Bytes(bytes.begin(), bytes.end()));
        CFileReader file;
        ASSERT_EQ(file.open(cs(path)), nullptr);
        CDirectiveReader reader;
        ASSERT_EQ(reader.open(file, false, 0), nullptr);
        std::string got;
        uint32_t ch = 0;
        CError* e = nullptr;
        // e is declared outside so that it survives the loop: null at the end of the text, the
        // directive's error otherwise.
        while ((e = reader.readChar(ch)) == nullptr && ch != 0)
            got += render(ch);
        EXPECT_EQ(takeError(e).failed, fails);
        EXPECT_EQ(render(reader.directive), directive);
        EXPECT_EQ(got, rest);
    }
}

} // namespace
