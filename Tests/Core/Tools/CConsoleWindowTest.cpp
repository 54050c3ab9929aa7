/*
 * Checks a console that keeps the newest log lines in memory, and tick counters that log one
 * summary line when they are destroyed. CInstalledConsole routes the log to a test's console for
 * one scope, and linesOf() copies the kept lines out for comparison. The log target is shared by
 * the whole process, so a console has to be built before it is installed and must outlive the
 * installation. The last test forks a child and reads its log file, because the shared counters
 * report only when a process ends.
 */
#include "Core/Tools/CBenchCounter.h"
#include "Core/Tools/CConsoleWindow.h"

#include "Core/Text/CError.h"

#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using namespace zuntest;
using zun::CBenchCounter;
using zun::CConsoleWindow;
using zun::CObjArray;
using zun::CString;

std::vector<std::string> linesOf(const CConsoleWindow& console)
{
    CObjArray<CString> lines;
    // The comparison works on a copy, so lines written later do not change it.
    console.copyLines(lines);
    std::vector<std::string> out;
    for (int i = 0; i < lines.count(); ++i)
        out.emplace_back(lines[i].c_str());
    return out;
}

// Installs a console for one scope.
class CInstalledConsole
{
public:
    // The log is handed the console's address, not ownership. Declare this object after the
    // console, so that it is destroyed first.
    explicit CInstalledConsole(zun::CConsole& console) { zun::setLogConsole(&console); }
    // Leaves no console installed instead of bringing back an earlier one, so these scopes must
    // not be nested.
    ~CInstalledConsole() { zun::setLogConsole(nullptr); }
    // The end of a copy would uninstall the console while the first object is still in scope.
    CInstalledConsole(const CInstalledConsole&) = delete;
    CInstalledConsole& operator=(const CInstalledConsole&) = delete;
};

// ---------------------------------------------------------------------------
// Console window

TEST(ConsoleWindowTest, KeepsTheNewest250Lines)
{
    CConsoleWindow console;
    for (int i = 0; i <= 250; ++i)
        console.writeLine(("line " + std::to_string(i)).c_str());
    const std::vector<std::string> lines = linesOf(console);
    ASSERT_EQ(lines.size(), 250u);
    for (int i = 0; i < 250; ++i)
        EXPECT_EQ(lines[size_t(i)], "line " + std::to_string(i + 1));
    console.clear();
    EXPECT_TRUE(linesOf(console).empty());
    console.writeLine("again");
    EXPECT_EQ(linesOf(console), std::vector<std::string>{"again"});
}

TEST(ConsoleWindowTest, ReceivesTheLogLines)
{
    CConsoleWindow console;
    {
        CInstalledConsole installed(console);
        zun::logLine("caf\xC3\xA9", true);
        zun::CError* e = zun::raiseError("@zunstr_Test_log Logged %1.", {CString("here")});
        zun::reportErrors(e);
        zun::deleteError(e);
        // Empties the installed console too but leaves it installed: the lines above vanish, and
        // the next one arrives.
        zun::resetLog();
        zun::logLine("after reset", true);
    }
    zun::logLine("not installed", true);
    EXPECT_EQ(linesOf(console), std::vector<std::string>{"after reset"});
}

TEST(ConsoleWindowTest, KeepsUtf8BytesOfLoggedLines)
{
    CConsoleWindow console;
    {
        CInstalledConsole installed(console);
        zun::logLine("caf\xC3\xA9", true);
        zun::CError* e = zun::raiseError("@zunstr_Test_log Logged %1.", {CString("here")});
        // Reporting does not release the error, so it is deleted separately.
        zun::reportErrors(e);
        zun::deleteError(e);
    }
    const std::vector<std::string> lines = linesOf(console);
    // One plain line, then two for the error: its text, with the leading @ key removed and %1
    // filled in, and its place in the source.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "caf\xC3\xA9");
    EXPECT_EQ(lines[1], "Logged here.");
    // rfind with start 0 tests for a prefix. The rest of the line holds the source line number,
    // which shifts with each edit of the file.
    EXPECT_EQ(lines[2].rfind("Tests/Core/Tools/CConsoleWindowTest.cpp( ", 0), 0u) << lines[2];
}

// Writers on many threads while another clears: every kept line is whole and the
// count never passes the limit (run under ThreadSanitizer as well).
TEST(ConsoleWindowTest, ConcurrentWritersAndClearer)
{
    CConsoleWindow console;
    // Declared after the console and before the threads, which are joined before either goes away.
    CInstalledConsole installed(console);
    constexpr int kWriters = 8;
    constexpr int kLinesEach = 2000;
    std::atomic<bool> writing{true};
    // Doubles as a starting gate: the writers spin until it leaves 0.
    std::atomic<int> clears{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t)
    {
        writers.emplace_back(
            [t, &console, &clears]
            {
                // The clearer is under way before the first line, however the
                // threads are scheduled.
                while (clears.load() == 0)
                    std::this_thread::yield();
                // Half through the log, half straight to the console.
                for (int i = 0; i < kLinesEach; ++i)
                {
                    const std::string line = "writer " + std::to_string(t) + " line " + std::to_string(i);
                    if (i % 2)
                        zun::logLine(line.c_str(), true);
                    else
                        console.writeLine(line.c_str());
                }
            });
    }
    std::thread clearer(
        [&]
        {
            while (writing.load())
            {
                console.clear();
                clears.fetch_add(1);
                std::this_thread::yield();
            }
        });
    for (auto& w : writers)
        w.join();
    // Set after the writers are joined, so clearing goes on through all the writing, and before
    // the clearer is joined, as its loop would otherwise never end.
    writing.store(false);
    clearer.join();
    EXPECT_GT(clears.load(), 0);

    const std::vector<std::string> lines = linesOf(console);
    EXPECT_LE(lines.size(), 250u);
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("writer ", 0), 0u) << line;
    // Within one writer the kept lines stay in writing order.
    std::vector<int> last(kWriters, -1);
    for (const std::string& line : lines)
    {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "writer %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < kWriters);
        EXPECT_GT(i, last[size_t(t)]);
        last[size_t(t)] = i;
    }
}

TEST(ConsoleWindowTest, StartedThreadEndsOnDestruction)
{
    // Allocated on the heap so that the test can choose when the destructor runs.
    auto* console = new CConsoleWindow;
    EXPECT_EQ(console->name(), CString("console"));
    EXPECT_FALSE(console->isRunning());
    ASSERT_EQ(console->runThread(false), nullptr);
    EXPECT_TRUE(console->isRunning());
    // Kept aside because the object is gone by the time of the last lookup.
    const pthread_t handle = console->handle();
    CString name;
    zun::getThreadName(name, handle);
    EXPECT_EQ(name, CString("console"));
    console->writeLine("while running");
    EXPECT_EQ(linesOf(*console).size(), 1u);
    delete console; // joins the thread
    zun::getThreadName(name, handle);
    EXPECT_TRUE(name.isEmpty());
}

// ---------------------------------------------------------------------------
// Benchmark counters

struct BenchCase
{
    const char* name;
    int32_t number;
    // Ticks of each call, passed to add() one by one.
    std::vector<uint64_t> runs;
    const char* context;
    const char* expected; // null: nothing is printed
};

// The expected texts rest on 3500000 ticks per millisecond. TwoCalls adds up to 7000000 ticks,
// which gives 2.0 msec, 1 ms and 3500000 ticks per call, with the larger run as the peak. In
// ShortRuns the 3 ticks over 3 calls average 1 tick, or 0.00000029 ms; the run of 0 ticks still
// counts as a call.
const BenchCase kBenchCases[] = {
    {"NoCalls", 3, {}, "", nullptr},
    {"NoCallsWithContext", 3, {}, "ctx", nullptr},
    {"TwoCalls",
     0,
     {3000000, 4000000},
     "",
     "BENCH 0:    2.0 msec,       2 calls, 1.00000000 ms/call, 3500000 tk/call, peak 4000000 tk"},
    {"WithContext",
     7,
     {3000000, 4000000},
     "host 1",
     "BENCH 7:    2.0 msec,       2 calls, 1.00000000 ms/call, 3500000 tk/call, peak 4000000 tk // host 1"},
    {"ManyCalls", 9, std::vector<uint64_t>(1000, 35000), "",
     "BENCH 9:   10.0 msec,    1000 calls, 0.01000000 ms/call, 35000 tk/call, peak 35000 tk"},
    {"ShortRuns",
     1,
     {1, 2, 0},
     "",
     "BENCH 1:    0.0 msec,       3 calls, 0.00000029 ms/call,    1 tk/call, peak    2 tk"},
};

// GoogleTest finds this by argument type and prints the name instead of the raw bytes of the case.
void PrintTo(const BenchCase& c, std::ostream* os)
{
    *os << c.name;
}

class BenchCounterTest : public testing::TestWithParam<BenchCase>
{
};

TEST_P(BenchCounterTest, ReportsWhenDestroyed)
{
    const BenchCase& c = GetParam();
    CConsoleWindow console;
    {
        CInstalledConsole installed(console);
        zun::setLogContext(CString(c.context));
        {
            // The inner scope ends the counter while the console is installed and the context
            // still set, since its destructor writes the line with that context behind it.
            CBenchCounter counter(c.number);
            for (const uint64_t ticks : c.runs)
                counter.add(ticks);
        }
        // Keeps the context from leaking into later tests.
        zun::setLogContext(CString());
    }
    const std::vector<std::string> lines = linesOf(console);
    if (!c.expected)
        EXPECT_TRUE(lines.empty());
    else
        EXPECT_EQ(lines, std::vector<std::string>{c.expected});
}

INSTANTIATE_TEST_SUITE_P(Reports, BenchCounterTest, testing::ValuesIn(kBenchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The process-wide counters report when the process ends, counter 9 first.
TEST(BenchCounterProcessTest, TenCountersReportAtExitFromNineDown)
{
    CTempFolder folder;
    const std::string path = folder.file("log.txt");
    // The child works on its own copy of the counters, so nothing it adds shows up in this
    // process.
    const pid_t child = fork();
    if (child == 0)
    {
        zun::setLogFilePath(path.c_str());
        // Counter i receives i + 1 milliseconds' worth of ticks, so each report differs and a
        // wrong order is noticed.
        for (int i = 0; i < CBenchCounter::kCount; ++i)
            zun::benchCounter(i).add(uint64_t(i + 1) * 3500000);
        // exit() does not unwind the stack, so the child's copy of folder is not destroyed and the
        // log file is left for the parent.
        std::exit(0); // runs the static destructors
    }
    int status = 0;
    // The file is complete once the child has ended, so it is read after this wait.
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    const Bytes bytes = readWholeFile(path);
    std::string expected;
    for (int i = CBenchCounter::kCount - 1; i >= 0; --i)
    {
        char line[200];
        std::snprintf(line, sizeof line,
                      "BENCH %d: %6.1f msec,       1 calls, %.8f ms/call, %4d tk/call, peak %4d tk\n", i,
                      double(i + 1), double(i + 1), (i + 1) * 3500000, (i + 1) * 3500000);
        expected += line;
    }
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
    // The counters of this process were never advanced.
    for (int i = 0; i < CBenchCounter::kCount; ++i)
        EXPECT_EQ(zun::benchCounter(i).calls(), 0u);
}

} // namespace
