/*
 * Checks CSV reading, sorting and writing by moving between a table, its bytes, and Rows, the
 * nested vectors of UTF-32 text in which the expectations are written. tableOf and written lead
 * from Rows to bytes, loadBytes leads back through a temporary file, and a round trip joins the
 * two. The helpers report a failed write or load with a non-fatal expectation and still return
 * what they have, so one cause can show up as two failures.
 */
#include "Other/CCSVTable.h"

#include "Core/Streams/CWriteSeqBuffer.h"

#include "../Core/StreamTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

using namespace zuntest;
using zun::CCSVTable;
using zun::CString;

using Rows = std::vector<std::vector<std::u32string>>;

std::u32string charsOf(const CString& s)
{
    std::u32string out;
    for (int i = 0; i < s.length(); ++i)
        out.push_back(char32_t(s.charAt(i)));
    return out;
}

Rows rowsOf(const CCSVTable& table)
{
    Rows rows;
    for (int r = 0; r < table.count(); ++r)
    {
        rows.emplace_back();
        for (int f = 0; f < table[r].count(); ++f)
            rows.back().push_back(charsOf(table[r][f]));
    }
    return rows;
}

// Joins one-character pieces: U+00E9 is below 256 and goes into an 8-bit piece, while U+20AC needs
// a wide one. Mixed strings therefore also put append through both widths.
CString makeString(const std::u32string& text)
{
    CString s;
    for (char32_t c : text)
    {
        CString one;
        if (c >= 256)
            one.makeWide(0);
        one.setLength(1, false);
        if (one.is32())
            one.data32()[0] = uint32_t(c);
        else
            one.data8()[0] = char(uint8_t(c));
        s.append(one);
    }
    return s;
}

// An empty inner vector becomes a row with no fields, which differs from a row holding one empty
// field.
CCSVTable tableOf(const Rows& rows)
{
    CCSVTable table;
    for (const auto& row : rows)
    {
        auto& added = table.addRow();
        for (const auto& field : row)
            added.add(makeString(field));
    }
    return table;
}

Bytes written(const CCSVTable& table)
{
    zun::CWriteSeqBuffer out;
    const ErrorInfo error = takeError(table.write(out));
    EXPECT_FALSE(error.failed) << error.message;
    Bytes bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

Rows loadBytes(const Bytes& bytes)
{
    CTempFolder folder;
    const std::string path = folder.file("table.csv");
    writeWholeFile(path, bytes);
    CCSVTable table;
    EXPECT_FALSE(takeError(table.load(cs(path))).failed);
    return rowsOf(table);
}

Bytes bytesOf(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

/// \name Dialects

struct DialectCase
{
    const char* name;
    std::string text;
    Rows rows;
};

// Quotes may open in the middle of a field: in ab"c;d"e the quoted semicolon is text, which gives
// abc;de. Trimming comes after quote removal, so blanks inside the quotes go too. A line with
// nothing or just a comment gives a row of one empty field, while an empty file gives no row. In
// the last case E9 before a semicolon is not valid UTF-8; that byte alone is lost.
const DialectCase kDialects[] = {
    {"CommaAndSemicolonWithBlanks", "a, b ;c\n", {{U"a", U"b", U"c"}}},
    {"QuotedSeparator", "\"x;y\",2\n", {{U"x;y", U"2"}}},
    {"DoubledQuotes", "\"say \"\"hi\"\"\"\n", {{U"say \"hi\""}}},
    {"TrailingComment", " 1 ; 2 # note\n", {{U"1", U"2"}}},
    {"EmptyLine", "\n", {{U""}}},
    {"CommentLine", "# comment\n", {{U""}}},
    {"UnclosedQuote", "\"a b\n", {{U"a b"}}},
    {"QuotesInsideAField", "ab\"c;d\"e\n", {{U"abc;de"}}},
    {"TrimmedAfterQuoteRemoval", "\" a \"\n", {{U"a"}}},
    {"QuotedHash", "\"#1\";2#3\n", {{U"#1", U"2"}}},
    {"TabIsNoSeparator", " \ta\tb\t\n", {{U"a\tb"}}},
    {"EmptyFieldsKept", ";;x;\n", {{U"", U"", U"x", U""}}},
    {"CarriageReturnLineEnds", "1;2\r\n3;4\r\n", {{U"1", U"2"}, {U"3", U"4"}}},
    {"EmptyFile", "", {}},
    {"LastLineWithoutLineFeed", "a;b\nc", {{U"a", U"b"}, {U"c"}}},
    {"Utf8Text",
     "Gr\xC3\xBC\xC3\x9F"
     "e;\xE2\x82\xAC 5\n",
     {{U"Gr\u00FC\u00DFe", U"\u20AC 5"}}},
    {"Utf8MarkStaysInTheFirstField", "\xEF\xBB\xBFx;1\n", {{U"\uFEFFx", U"1"}}},
    {"Latin1ByteIsDroppedNotTheRow", "caf\xE9;1\nnext\n", {{U"caf", U"1"}, {U"next"}}},
};

class CSVDialectTest : public testing::TestWithParam<DialectCase>
{
};

TEST_P(CSVDialectTest, ReadsTheFields)
{
    EXPECT_EQ(loadBytes(bytesOf(GetParam().text)), GetParam().rows);
}

// GoogleTest builds the test names from this, so each case name must be unique and made of letters
// and digits.
std::string dialectName(const testing::TestParamInfo<DialectCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Dialects, CSVDialectTest, testing::ValuesIn(kDialects), dialectName);

TEST(CSVTableTest, LoadAppendsAfterTheRowsAlreadyThere)
{
    CTempFolder folder;
    const std::string path = folder.file("more.csv");
    writeWholeFile(path, bytesOf("2;two\n"));
    CCSVTable table = tableOf({{U"1", U"one"}});
    ASSERT_FALSE(takeError(table.load(cs(path))).failed);
    EXPECT_EQ(rowsOf(table), (Rows{{U"1", U"one"}, {U"2", U"two"}}));
}

TEST(CSVTableTest, MissingFileIsAnErrorAndLeavesTheTable)
{
    CTempFolder folder;
    const std::string path = folder.file("absent.csv");
    // The row put in beforehand shows that a failed open neither clears the table nor adds to it.
    CCSVTable table = tableOf({{U"kept"}});
    const ErrorInfo error = takeError(table.load(cs(path)));
    EXPECT_EQ(error.message, "Unable to open file '" + path + "' for reading (error 2).");
    EXPECT_GE(error.lines, 4) << "the file reader, the line reader's open and load each add a line";
    EXPECT_EQ(rowsOf(table), (Rows{{U"kept"}}));
}

/// \name Sorting

TEST(CSVTableTest, SortsByTheNumberInAColumnWithMissingAndBadKeysAsZero)
{
    // The keys in column 0 count as 3, 0, -1, 0 and 2.5, so ascending order is -1, 0, 0, 2.5, 3.
    // The descending result is reversed first, which lets one set of expectations serve both
    // directions.
    for (bool ascending : {true, false})
    {
        CCSVTable table = tableOf({{U"3", U"c"}, {U"x", U"?"}, {U"-1", U"a"}, {}, {U"2.5e0", U"b"}});
        table.sortByColumn(0, ascending);
        Rows rows = rowsOf(table);
        ASSERT_EQ(rows.size(), 5u);
        if (!ascending)
            std::reverse(rows.begin(), rows.end());
        // Whole rows move with their keys; the two zero keys in either order.
        EXPECT_EQ(rows[0], (std::vector<std::u32string>{U"-1", U"a"}));
        const Rows zeros(rows.begin() + 1, rows.begin() + 3);
        EXPECT_TRUE(std::count(zeros.begin(), zeros.end(), std::vector<std::u32string>{}) == 1 &&
                    std::count(zeros.begin(), zeros.end(), std::vector<std::u32string>{U"x", U"?"}) == 1);
        EXPECT_EQ(rows[3], (std::vector<std::u32string>{U"2.5e0", U"b"}));
        EXPECT_EQ(rows[4], (std::vector<std::u32string>{U"3", U"c"}));
    }
}

TEST(CSVTableTest, SortsBySecondColumnAndLeavesAnEmptyTableAlone)
{
    // As text, 100 would come before 9,5; the expected order shows that keys compare as numbers.
    CCSVTable table = tableOf({{U"a", U"10"}, {U"b", U"9,5"}, {U"c", U"-20"}, {U"d", U"100"}});
    table.sortByColumn(1, true);
    EXPECT_EQ(rowsOf(table), (Rows{{U"c", U"-20"}, {U"b", U"9,5"}, {U"a", U"10"}, {U"d", U"100"}}));
    // No row has a column 7, so the keys are all zero and the order is left open; just the row
    // count is checked.
    table.sortByColumn(7, false);
    EXPECT_EQ(rowsOf(table).size(), 4u);

    CCSVTable empty;
    empty.sortByColumn(0, true);
    EXPECT_EQ(empty.count(), 0);
}

/// \name Writing

TEST(CSVTableTest, WritesQuotedFieldsAndReadsThemBack)
{
    const Rows rows = {{U"a", U"b;c"}, {U"1", U"say \"hi\""}, {U"", U"x, y", U"#tag", U" blank "}, {}};
    // A field gets quotes when it holds a semicolon, comma, quote or hash, since reading would
    // otherwise split, alter or cut it. The row without fields becomes a bare line end.
    const Bytes bytes = written(tableOf(rows));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "a;\"b;c\"\r\n1;\"say \"\"hi\"\"\"\r\n;\"x, y\";\"#tag\"; blank \r\n\r\n");
    // Blanks are written as they are and trimmed away by reading; a row without
    // fields comes back as a row of one empty field.
    EXPECT_EQ(loadBytes(bytes),
              (Rows{{U"a", U"b;c"}, {U"1", U"say \"hi\""}, {U"", U"x, y", U"#tag", U"blank"}, {U""}}));
}

TEST(CSVTableTest, TextBeyondAsciiSurvivesAWriteAndARead)
{
    const Rows rows = {{U"caf\u00E9", U"Gr\u00FC\u00DFe"}, {U"\u20AC 5", U"\U0001F600;\u00FF"}};
    const Bytes bytes = written(tableOf(rows));
    // The literal is split before the e because a hex escape takes in every hex digit that
    // follows, so \x9Fe would be read as one escape.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "caf\xC3\xA9;Gr\xC3\xBC\xC3\x9F"
              "e\r\n\xE2\x82\xAC 5;\"\xF0\x9F\x98\x80;\xC3\xBF\"\r\n");
    EXPECT_EQ(loadBytes(bytes), rows);
}

TEST(CSVTableTest, AFailingRowEndsTheWriteWithItsError)
{
    // If the first call fails nothing comes out, and if the second fails the whole first row is
    // there with its line end: a row reaches the stream in a single write.
    for (const int failAt : {0, 1})
    {
        CRecordingStream target;
        target.failAtCall = failAt;
        const ErrorInfo error = takeError(tableOf({{U"first"}, {U"second", U"2"}, {U"third"}}).write(target));
        EXPECT_TRUE(error.failed) << failAt;
        EXPECT_EQ(std::string(target.bytes.begin(), target.bytes.end()), failAt == 0 ? "" : "first\r\n")
            << "nothing after the failing row is written";
    }
}

} // namespace
