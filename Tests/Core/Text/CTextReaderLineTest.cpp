/*
 * Reads text line by line in several encodings and compares the characters and end marker of each
 * line with the expected ones. A table of inputs runs through CTextReaderLine with several buffer
 * sizes, the open tests cover a missing file and reuse of the reader, and the stream tests drive
 * single line readers directly. readAll calls readLine until endChar is 0, so the end of the data
 * arrives as a last line that may be empty. Failures are inspected through takeError.
 */
#include "Core/Text/CTextReaderLine.h"

#include "Core/Streams/CMemoryReader.h"

#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace zuntest;
using zun::CString;
using zun::CTextReaderLine;

// The end marker is 10 for a line ended by a line feed and 0 for the one ended by the data, so
// "\n" alone gives two empty lines.
struct Line
{
    std::u32string text;
    int32_t endChar;

    bool operator==(const Line& other) const { return text == other.text && endChar == other.endChar; }
};

std::ostream& operator<<(std::ostream& out, const Line& line)
{
    out << "{";
    for (char32_t c : line.text)
        out << (c >= 32 && c < 127 ? std::string(1, char(c)) : "\\u" + std::to_string(uint32_t(c)));
    return out << ", " << line.endChar << "}";
}

std::u32string charsOf(const CString& s)
{
    std::u32string out;
    for (int i = 0; i < s.length(); ++i)
        out.push_back(char32_t(s.charAt(i)));
    return out;
}

// Copying by the string's length keeps embedded zeros, which the "a\0b\n" inputs built with a
// count of 4 rely on.
Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes units16(const std::u16string& s)
{
    Bytes out;
    for (char16_t u : s)
    {
        // Low byte first: the unit 0x68 becomes 68 00.
        out.push_back(uint8_t(u));
        out.push_back(uint8_t(u >> 8));
    }
    return out;
}

Bytes units32(const std::u32string& s)
{
    Bytes out;
    for (char32_t u : s)
        appendU32(out, uint32_t(u));
    return out;
}

// Every line until the data ends, checking that each line is 8-bit exactly when
// all its characters are below 256.
std::vector<Line> readAll(CTextReaderLine::CLineReaderBase& reader)
{
    std::vector<Line> lines;
    // The bound ends the loop if a reader does not report the end of its data.
    for (int guard = 0; guard < 10000; ++guard)
    {
        CString text;
        // Neither 10 nor 0, so a reader that leaves endChar unset shows up in the comparison.
        int32_t endChar = -1;
        const ErrorInfo error = takeError(reader.readLine(text, endChar));
        EXPECT_FALSE(error.failed) << error.message;
        const std::u32string chars = charsOf(text);
        bool wide = false;
        for (char32_t c : chars)
            wide = wide || c >= 256;
        EXPECT_EQ(text.is32(), wide);
        lines.push_back({chars, endChar});
        if (endChar == 0 || error.failed)
            break;
    }
    return lines;
}

struct LineCase
{
    // Becomes part of the test name, so it must be unique and made of letters and digits.
    const char* name;
    // 0 reads UTF-8, 1 single bytes, 2 16-bit units and 3 32-bit units; the row with 9 shows
    // another value read like 3.
    int32_t encoding;
    Bytes data;
    std::vector<Line> lines;
};

// Must stay above kLineCases: these objects are initialized in order of definition, and the table
// copies this string.
const std::u32string k100(100, U'x');

// Carriage returns are dropped wherever they stand, so "b\rc" reads as "bc". A zero byte ends
// 8-bit data but is skipped in UTF-8. Unlike CString::assignUtf8, the UTF-8 reader does not
// consume a byte that cannot continue a sequence: E9 before a line feed disappears and the line
// still ends, and C3 before a semicolon leaves the semicolon. Byte order marks stay in the text,
// and surrogate halves in 16-bit data stay separate characters.
const LineCase kLineCases[] = {
    {"EmptyFile", 0, {}, {{U"", 0}}},
    {"OneLineFeed", 1, bytesOf("\n"), {{U"", 10}, {U"", 0}}},
    {"LastLineWithoutFeed", 0, bytesOf("ab\ncd"), {{U"ab", 10}, {U"cd", 0}}},
    {"CarriageReturnsDisappear", 1, bytesOf("a\r\nb\rc\n\r"), {{U"a", 10}, {U"bc", 10}, {U"", 0}}},
    {"HundredCharacters", 1, bytesOf(std::string(100, 'x') + "\n"), {{k100, 10}, {U"", 0}}},
    {"EightBitByteIsItsCode", 1, bytesOf("caf\xE9\n"), {{U"caf\u00E9", 10}, {U"", 0}}},
    {"EightBitReadsAMarkAsThreeCharacters", 1, bytesOf("\xEF\xBB\xBFz"), {{U"\u00EF\u00BB\u00BFz", 0}}},
    {"EightBitZeroEndsTheData", 1, bytesOf(std::string("a\0b\n", 4)), {{U"a", 0}}},
    {"Utf8TwoAndThreeByteSequences",
     0,
     bytesOf("\xC3\xA9\n\xE2\x82\xAC!\n"),
     {{U"\u00E9", 10}, {U"\u20AC!", 10}, {U"", 0}}},
    {"Utf8FourByteSequence", 0, bytesOf("\xF0\x9F\x98\x80\n"), {{U"\U0001F600", 10}, {U"", 0}}},
    {"Utf8MarkIsACharacter", 0, bytesOf("\xEF\xBB\xBFid\n"), {{U"\uFEFFid", 10}, {U"", 0}}},
    {"Utf8StrayBytesAreSkipped",
     0,
     bytesOf("a\x80\xBF\xF8"
             "b\n"),
     {{U"ab", 10}, {U"", 0}}},
    {"Utf8LeadBeforeLineFeedLosesOnlyItself", 0, bytesOf("caf\xE9\nx\xC3;y"), {{U"caf", 10}, {U"x;y", 0}}},
    {"Utf8ZeroByteBeforeACharacterIsSkipped", 0, bytesOf(std::string("a\0b\n", 4)), {{U"ab", 10}, {U"", 0}}},
    {"Utf8SequenceCutByTheEnd", 0, bytesOf("ab\n\xE2\x82"), {{U"ab", 10}, {U"", 0}}},
    {"Utf8WideAfterTheReserveGrew",
     0,
     bytesOf(std::string(90, 'y') + "\xE2\x82\xAC\n"),
     {{std::u32string(90, U'y') + U"\u20AC", 10}, {U"", 0}}},
    {"SixteenBitUnitsAndSurrogateHalves",
     2,
     units16(u"hi\n\xFEFF\xD83D\xDE00\r\n"),
     {{U"hi", 10}, {std::u32string{0xFEFF, 0xD83D, 0xDE00}, 10}, {U"", 0}}},
    {"SixteenBitDropsAPartialUnit",
     2,
     []
     {
         // Four bytes hold the two units; the fifth is half a unit and must not become a
         // character.
         Bytes b = units16(u"ok");
         b.push_back('!');
         return b;
     }(),
     {{U"ok", 0}}},
    {"ThirtyTwoBitUnits", 3, units32(U"\U0001F600a\n\U0010FFFF"), {{U"\U0001F600a", 10}, {U"\U0010FFFF", 0}}},
    {"OtherEncodingsReadThirtyTwoBitUnits",
     9,
     []
     {
         // Adds three zero bytes, one short of a unit, which must not be read as another
         // character.
         Bytes b = units32(U"\u00E9z");
         b.resize(b.size() + 3);
         return b;
     }(),
     {{U"\u00E9z", 0}}},
};

class TextReaderLineTest : public testing::TestWithParam<LineCase>
{
};

TEST_P(TextReaderLineTest, ReadsTheLinesWithAnyBufferSize)
{
    const LineCase& c = GetParam();
    CTempFolder folder;
    const std::string path = folder.file("lines.txt");
    writeWholeFile(path, c.data);
    // Tiny buffers cut characters and line ends across fills.
    for (int32_t bufferSize : {1, 4, 5, 7, 16384})
    {
        // A new reader for each size keeps state from the previous one out. A 1-byte buffer is
        // smaller than a 16-bit or 32-bit unit, yet the lines must be the same.
        CTextReaderLine reader;
        ASSERT_FALSE(takeError(reader.open(cs(path), c.encoding, bufferSize)).failed);
        ASSERT_NE(reader.getReader(), nullptr);
        EXPECT_EQ(readAll(*reader.getReader()), c.lines) << "buffer " << bufferSize;
    }
}

std::string lineCaseName(const testing::TestParamInfo<LineCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Encodings, TextReaderLineTest, testing::ValuesIn(kLineCases), lineCaseName);

TEST(TextReaderLineOpenTest, MissingFileFailsAndTheReaderThenReadsNothing)
{
    CTempFolder folder;
    const std::string path = folder.file("absent.txt");
    CTextReaderLine reader;
    const ErrorInfo error = takeError(reader.open(cs(path), 0, 64));
    // Error 2 is the system's code for a file that does not exist.
    EXPECT_EQ(error.message, "Unable to open file '" + path + "' for reading (error 2).");
    EXPECT_GE(error.lines, 3) << "the file reader's line and the location of each level";
    CString line;
    int32_t endChar = -1;
    // A failed open still leaves a reader object behind. Reading from it must report an error and
    // leave the line empty.
    EXPECT_TRUE(takeError(reader.getReader()->readLine(line, endChar)).failed);
    EXPECT_EQ(line.length(), 0);
}

TEST(TextReaderLineOpenTest, KeepsTheReaderForTheSameEncodingAndReplacesItForAnother)
{
    CTempFolder folder;
    const std::string first = folder.file("a.txt");
    const std::string second = folder.file("b.txt");
    writeWholeFile(first, bytesOf("one\ntwo\n"));
    writeWholeFile(second, bytesOf("\xC3\xA9\n"));
    CTextReaderLine reader;
    EXPECT_EQ(reader.getReader(), nullptr);
    ASSERT_FALSE(takeError(reader.open(cs(first), 1, 16384)).failed);
    CTextReaderLine::CLineReaderBase* kept = reader.getReader();
    CString line;
    int32_t endChar = 0;
    // Reads one line and leaves "two" unread, so text carried over from the first file would show
    // after the reopening.
    ASSERT_FALSE(takeError(kept->readLine(line, endChar)).failed);
    // Reopening starts from the new file's beginning, with nothing left over.
    ASSERT_FALSE(takeError(reader.open(cs(second), 1, 16384)).failed);
    EXPECT_EQ(reader.getReader(), kept);
    // With encoding 1 the bytes C3 A9 are two characters; the same file opened with encoding 0
    // below gives the single character E9.
    EXPECT_EQ(readAll(*reader.getReader()), (std::vector<Line>{{U"\u00C3\u00A9", 10}, {U"", 0}}));
    ASSERT_FALSE(takeError(reader.open(cs(second), 0, 16384)).failed);
    // The reader is fetched again after the change of encoding, because the pointer in kept
    // belongs to the earlier one.
    EXPECT_EQ(reader.getEncoding(), 0);
    EXPECT_EQ(readAll(*reader.getReader()), (std::vector<Line>{{U"\u00E9", 10}, {U"", 0}}));
}

TEST(TextReaderLineStreamTest, LineReadersWorkOverAnyInputStream)
{
    const Bytes data = units16(u"x\xE9y\nz");
    zun::CMemoryReader memory(data.data(), int32_t(data.size()));
    // Six bytes hold three 16-bit units, so the line feed after the first three characters lies
    // beyond one buffer's worth. The reader is declared after the stream and the buffer, so it is
    // destroyed before them.
    zun::CByteBuffer buffer(6);
    CTextReaderLine::CLineReader16 reader;
    reader.init(memory, buffer);
    EXPECT_EQ(readAll(reader), (std::vector<Line>{{U"x\u00E9y", 10}, {U"z", 0}}));
}

// The source's own message must arrive unchanged, with at least three lines in the error once
// locations are added on the way up. The three bytes present do not turn the failure into a short
// line.
TEST(TextReaderLineStreamTest, StreamErrorsComeBackWithTheLocationsAdded)
{
    CSequentialSource failing(bytesOf("abc"));
    zun::CByteBuffer buffer(16);
    CTextReaderLine::CLineReaderASCII reader;
    // The default readAvailable wants the whole count, which this source lacks.
    reader.init(failing, buffer);
    CString line;
    int32_t endChar = -1;
    const ErrorInfo error = takeError(reader.readLine(line, endChar));
    EXPECT_EQ(error.message, "End of test data.");
    EXPECT_GE(error.lines, 3);
}

} // namespace
