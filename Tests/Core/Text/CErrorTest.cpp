/*
 * Checks error chains, message formatting and the log they are reported to. A chain starts with a
 * message line and a location line, and later calls append to it, so the tests read its lines by
 * index. The log tests share process-wide state (console pointer, file path, context), so each one
 * installs a local console and detaches it again at the end. Chains are released with deleteError,
 * also after reportErrors, but no deleteError follows takeErrorText.
 */
#include "Core/Text/CError.h"
#include "Core/Text/FirstError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace zun;

namespace
{

// The std::string copies the bytes up to the first zero while the UTF-8 buffer is still alive, so
// the result may outlive both.
std::string str(const CString& s)
{
    CUTF8Buffer utf8(s);
    return std::string(reinterpret_cast<const char*>(utf8.data()));
}

// Needs a non-null chain. The copied lines stay valid after deleteError.
std::vector<std::string> linesOf(const CError* e)
{
    std::vector<std::string> out;
    for (int i = 0; i < e->lines.count(); ++i)
        out.push_back(str(e->lines[i]));
    return out;
}

TEST(ErrorTest, NewChainHoldsExpandedMessageThenLocation)
{
    // The id up to the first blank is dropped, then %1 and %2 become a and b.
    CError* e = makeError(nullptr, "Sources/Core/X.cpp", 42, g_emptyString, "@zunstr_X_y Value %1 of %2", "a",
                          "b", g_emptyString, g_emptyString, g_emptyString);
    EXPECT_EQ(linesOf(e), (std::vector<std::string>{"Value a of b", "Sources/Core/X.cpp( 42 )"}));

    // With an existing chain and an empty message only the location is appended, giving three
    // lines rather than four. The context follows it after " // ".
    e = makeError(e, "Sources/UI/Y.cpp", 7, "ui.main", g_emptyString, g_emptyString, g_emptyString,
                  g_emptyString, g_emptyString, g_emptyString);
    ASSERT_EQ(e->lines.count(), 3);
    EXPECT_EQ(str(e->lines[2]), "Sources/UI/Y.cpp( 7 ) // ui.main");
    deleteError(e);
}

TEST(ErrorTest, EmptyMessageStartsWithAnEmptyLine)
{
    CError* e = makeError(nullptr, "f.cpp", 1, g_emptyString, g_emptyString, g_emptyString, g_emptyString,
                          g_emptyString, g_emptyString, g_emptyString);
    EXPECT_EQ(linesOf(e), (std::vector<std::string>{"", "f.cpp( 1 )"}));
    deleteError(e);
}

TEST(ErrorTest, MessageWithoutBlankKeepsItsId)
{
    CError* e = raiseError("@zunstr_only_id");
    EXPECT_EQ(str(e->lines[0]), "@zunstr_only_id");
    deleteError(e);
}

struct FormatCase
{
    const char* pattern;
    std::vector<const char*> args;
    const char* expected;
};

// %% gives one percent sign, while a number without an argument expands to nothing: with only x
// given, "%1, %3" becomes "x, ". A lone trailing % and an unknown pair such as %q vanish too.
const FormatCase kFormatCases[] = {
    {"100%% of %1, %3", {"x"}, "100% of x, "},
    {"%3%%", {"a", "b", "c"}, "c%"},
    {"[%7]", {"a"}, "[]"},
    {"ab%", {}, "ab"},
    {"%q%1", {"z"}, "z"},
    {"no placeholders", {"a"}, "no placeholders"},
};

class FormatMessageTest : public testing::TestWithParam<FormatCase>
{
};

TEST_P(FormatMessageTest, Expands)
{
    CObjArray<CString> args;
    for (const char* a : GetParam().args)
        args.add(a);
    EXPECT_EQ(str(formatMessage(CString(GetParam().pattern), args)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatMessageTest, testing::ValuesIn(kFormatCases));

TEST(ErrorTest, PassingOnAddsTheCallersLocation)
{
    CError* e = raiseError("@zunstr_A_b Failed.");
    // The expected number is that of the very next line, so the passError call must stay directly
    // below this one.
    const int line = __LINE__ + 1;
    e = passError(e, CString("plugin.audio"));
    ASSERT_EQ(e->lines.count(), 3);
    char want[96];
    std::snprintf(want, sizeof want, "Tests/Core/Text/CErrorTest.cpp( %d ) // plugin.audio", line);
    EXPECT_EQ(str(e->lines[2]), want);
    EXPECT_EQ(passError(nullptr), nullptr);
    deleteError(e);
}

TEST(ErrorTest, TakeErrorText)
{
    // Starts non-empty to show that a null chain clears the output as well as returning false.
    CString out("stale");
    EXPECT_FALSE(takeErrorText(nullptr, out, false));
    EXPECT_EQ(out.length(), 0);

    CError* e = raiseError("@zunstr_A_b First.");
    // Adding a message appends its text and its location, so two errors make four lines.
    e = addError(e, "@zunstr_C_d Second.");
    ASSERT_EQ(e->lines.count(), 4);
    EXPECT_TRUE(takeErrorText(e, out, false));
    EXPECT_EQ(str(out), "First.\n");

    e = raiseError("@zunstr_A_b One.");
    EXPECT_TRUE(takeErrorText(e, out, true));
    const std::string all = str(out);
    EXPECT_EQ(all.substr(0, 5), "One.\n");
    // The second line is a location that shifts with edits here, so only the newline count is
    // checked.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2);
}

// Stores copies of the lines, so they can be checked after the logged chain is deleted.
class RecordingConsole : public CConsole
{
public:
    void clear() override { lines.clear(); }
    void writeLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

TEST(LogTest, LinesGoToConsoleAndLogFileWhichResetTruncates)
{
    char path[] = "/tmp/zunlogXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);

    RecordingConsole console;
    setLogConsole(&console);
    setLogFilePath(path);
    resetLog();
    logLine("first", true);
    logLine("second", false);
    CError* e = raiseError("@zunstr_A_b Logged %1.", {"here"});
    reportErrors(e);
    deleteError(e);
    auto read = [&]
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // The flag false leaves out the newline, so "second" runs into the next message. The 25
    // characters are 6 + 6 + 13, which stops short of the location line.
    EXPECT_EQ(read().substr(0, 25), "first\nsecondLogged here.\n");
    EXPECT_EQ(console.lines.front(), "first");
    resetLog();
    EXPECT_TRUE(console.lines.empty());
    logLine("after reset", true);
    EXPECT_EQ(read(), "after reset\n");

    setLogFilePath("");
    setLogConsole(nullptr);
    logLine("nowhere", true); // no console, no path: no effect
    EXPECT_EQ(read(), "after reset\n");
    std::remove(path);
}

// Every step runs: the first failure is what the caller returns, the later
// ones go to the log, and no step's success replaces a kept failure.
TEST(LogTest, KeepFirstErrorReturnsTheFirstAndLogsTheRest)
{
    RecordingConsole console;
    setLogConsole(&console);
    CError* first = nullptr;
    keepFirstError(first, nullptr);
    EXPECT_EQ(first, nullptr);
    keepFirstError(first, raiseError("@zunstr_A_b Step one."));
    keepFirstError(first, nullptr);
    keepFirstError(first, raiseError("@zunstr_A_b Step two."));
    keepFirstError(first, raiseError("@zunstr_A_b Step three."));
    // Detached before the ASSERT, which may leave the test early while the console is a local
    // object.
    setLogConsole(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(str(first->lines[0]), "Step one.");
    deleteError(first);
    const auto logged = [&](const std::string& text)
    {
        return std::count(console.lines.begin(), console.lines.end(), text);
    };
    EXPECT_EQ(logged("Step one."), 0);
    EXPECT_EQ(logged("Step two."), 1);
    EXPECT_EQ(logged("Step three."), 1);
}

TEST(LogTest, LongLinesAreCutTo1023Bytes)
{
    RecordingConsole console;
    setLogConsole(&console);
    CError* e = raiseError(CString(std::string(3000, 'x').c_str()));
    reportErrors(e);
    deleteError(e);
    setLogConsole(nullptr);
    // One message line and one location line: the long text is cut, not wrapped onto further
    // lines.
    ASSERT_EQ(console.lines.size(), 2u);
    EXPECT_EQ(console.lines[0].size(), 1023u);
}

// Reported errors carry the log context after " // " while it is set; a 32-bit
// context is cut to its low bytes.
TEST(LogTest, ReportedErrorsCarryTheLogContext)
{
    RecordingConsole console;
    setLogConsole(&console);
    CString wide("ctx");
    // The string must be in 32-bit form before data32 is written. Growing it to 4 has to keep
    // "ctx", as the expected suffix shows.
    wide.makeWide(3);
    wide.setLength(4, true);
    wide.data32()[3] = 0x141; // cut to 'A'
    // The empty context comes last, which also leaves none set for later tests.
    for (const auto& [context, suffix] :
         {std::pair{CString("run 7"), std::string(" // run 7")}, std::pair{wide, std::string(" // ctxA")},
          std::pair{CString(), std::string()}})
    {
        console.lines.clear();
        setLogContext(context);
        EXPECT_EQ(getLogContext(), context);
        CError* e = raiseError("@zunstr_A_b Logged %1.", {"here"});
        reportErrors(e);
        deleteError(e);
        ASSERT_EQ(console.lines.size(), 2u);
        EXPECT_EQ(console.lines[0], "Logged here." + suffix);
        // Counts the characters after the closing " )" of the location: 9 for " // run 7", 0
        // without a context.
        EXPECT_EQ(console.lines[1].size() - console.lines[1].rfind(" )") - 2, suffix.size())
            << console.lines[1];
        // Plain log lines stay as they are.
        logLine("plain", true);
        EXPECT_EQ(console.lines.back(), "plain");
    }
    setLogConsole(nullptr);
}

} // namespace
