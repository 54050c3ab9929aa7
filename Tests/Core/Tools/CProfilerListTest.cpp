/*
 * Runs the text writer and the profiler list against real files in temporary folders and compares
 * the bytes left on disk. The list reads lines of the form id;name, gives new names the next id
 * and saves itself in ascending order of id. Writer and list share one handover: an open, locked
 * CFileReader is inherited by a CTextWriter, so the lock lasts from opening to the end of the
 * save. Locks are probed from forked child processes, which answer through exit codes or a pipe.
 */
#include "Core/Tools/CProfilerList.h"
#include "Core/Tools/CTextWriter.h"

#include "Core/Files/CFileReader.h"
#include "Core/Text/CError.h"

#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using namespace zuntest;
using zun::CError;
using zun::CFileReader;
using zun::CProfilerList;
using zun::CString;
using zun::CTextWriter;

std::string readText(const std::string& path)
{
    const Bytes b = readWholeFile(path);
    return std::string(b.begin(), b.end());
}

void writeText(const std::string& path, const std::string& text)
{
    writeWholeFile(path, Bytes(text.begin(), text.end()));
}

// Whether another process can take the file's lock at once.
bool otherProcessCanLock(const std::string& path)
{
    // A process never conflicts with its own record locks, and closing any descriptor of the file
    // would drop them, so the probe has to run in a child.
    const pid_t child = fork();
    if (child == 0)
    {
        const int fd = open(path.c_str(), O_RDWR);
        // F_TLOCK fails at once where F_LOCK would wait. _exit leaves out the exit handlers and
        // stream buffers copied from the test process, and ends the child's own lock.
        _exit(fd >= 0 && lockf(fd, F_TLOCK, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class RecordingConsole : public zun::CConsole
{
public:
    void clear() override { lines.clear(); }
    void writeLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// ---------------------------------------------------------------------------
// Text writer

TEST(TextWriterTest, WritesUtf8OfBothWidths)
{
    CTempFolder folder;
    const std::string path = folder.file("out.txt");
    CString wide("x");
    wide.makeWide(1);
    // These take three, four and two bytes in UTF-8, and each goes into the place that growing the
    // string by one has just opened.
    for (const uint32_t c : {0x20ACu, 0x1F600u, 0xE9u})
    {
        wide.setLength(wide.length() + 1, true);
        wide.data32()[wide.length() - 1] = c;
    }
    {
        CTextWriter writer;
        ASSERT_EQ(writer.open(cs(path)), nullptr);
        ASSERT_EQ(writer.writeLine(CString("caf\xE9"), true), nullptr);
        ASSERT_EQ(writer.writeLine(wide, false), nullptr);
        ASSERT_EQ(writer.writeLine(CString("!"), true), nullptr);
        // Buffered until flushed.
        EXPECT_EQ(readText(path), "");
        ASSERT_EQ(writer.flush(), nullptr);
        EXPECT_EQ(readText(path), "caf\xC3\xA9\nx\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9!\n");
        ASSERT_EQ(writer.writeLine(CString("end"), false), nullptr);
    }
    // The destructor flushes.
    EXPECT_EQ(readText(path), "caf\xC3\xA9\nx\xE2\x82\xAC\xF0\x9F\x98\x80\xC3\xA9!\nend");
}

TEST(TextWriterTest, CloseTruncatesOnlyWhenAsked)
{
    for (const bool truncate : {false, true})
    {
        CTempFolder folder;
        const std::string path = folder.file("t.txt");
        writeText(path, "0123456789\n");
        CFileReader source;
        ASSERT_EQ(source.open(cs(path), true), nullptr);
        CTextWriter writer;
        ASSERT_EQ(writer.inherit(source), nullptr);
        ASSERT_EQ(writer.writeLine(CString("ab"), false), nullptr);
        ASSERT_EQ(writer.close(truncate), nullptr);
        // The two new bytes replace "01"; without truncation the other nine of the eleven old
        // bytes stay behind them.
        EXPECT_EQ(readText(path), truncate ? "ab" : "ab23456789\n");
    }
}

TEST(TextWriterTest, InheritKeepsTheLockAndRewinds)
{
    CTempFolder folder;
    const std::string path = folder.file("locked.txt");
    writeText(path, "old text that is long\n");
    CFileReader source;
    ASSERT_EQ(source.open(cs(path), true), nullptr);
    // Moves off the start, so a takeover without rewinding would put "new" at offset 8, behind the
    // old text.
    ASSERT_EQ(source.setPosition(8), nullptr);
    bool locked = false;
    ASSERT_EQ(source.lock(locked, 0, 10), nullptr);
    ASSERT_TRUE(locked);

    CTextWriter writer;
    ASSERT_EQ(writer.inherit(source), nullptr);
    EXPECT_FALSE(source.isOpen());
    EXPECT_TRUE(writer.file().isLocked());
    EXPECT_EQ(writer.file().getPath(), cs(path));
    // Holds only if the open descriptor itself moves over: closing it and opening the path anew
    // would have given up the lock.
    EXPECT_FALSE(otherProcessCanLock(path));
    ASSERT_EQ(writer.writeLine(CString("new"), true), nullptr);
    ASSERT_EQ(writer.close(true), nullptr);
    EXPECT_EQ(readText(path), "new\n");
    EXPECT_TRUE(otherProcessCanLock(path));

    // A closed source cannot be taken over.
    CTextWriter second;
    EXPECT_EQ(takeError(second.inherit(source)).message, "Unable to inherit file - file not open.");
}

TEST(TextWriterTest, FailingFlushInDestructorIsLogged)
{
    RecordingConsole console;
    zun::setLogConsole(&console);
    {
        CTextWriter writer;
        // /dev/full opens normally but refuses each write with ENOSPC. The line is only buffered,
        // so the error first arises in the destructor, which has no return value and sends it to
        // the log.
        ASSERT_EQ(writer.open(CString("/dev/full")), nullptr);
        ASSERT_EQ(writer.writeLine(CString("lost"), true), nullptr);
    }
    // Taken back before the assertions, as a failing ASSERT returns from the test and would leave
    // the log pointing at a destroyed console.
    zun::setLogConsole(nullptr);
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines[0],
              "Unable to write to file '/dev/full' (error " + std::to_string(ENOSPC) + ").");
}

// ---------------------------------------------------------------------------
// Profiler list

struct ListCase
{
    const char* name;
    std::string file;
    std::string saved; // what save writes back
    int32_t maxId;
    const char* probeName; // a name whose id is checked, or null
    int32_t probeId;
};

// The id ends at the first semicolon and the name at the next one or at the line's end. Ids and
// names are looked up separately: after "1;a" and "2;a" both lines are saved but "a" gives 2, and
// after "4;x" and "4;y" only y is saved while "x" still gives 4. The hexadecimal forms 0x10, #1F
// and $20 read as 16, 31 and 32, and saving sorts ids as signed numbers, with -3 first.
const ListCase kListCases[] = {
    {"OnlyNumber", "5\n", "5;\n", 5, "", 5},
    {"EmptyIdField", ";name\n", "0;name\n", 0, "name", 0},
    {"EmptyLines", "\n\n1;a\n\n", "1;a\n", 1, "a", 1},
    {"HexIdWrittenDecimal", "0x10;x\n", "16;x\n", 16, "x", 16},
    {"OtherHexForms", "#1F;a\n$20;b\n-3;c\n", "-3;c\n31;a\n32;b\n", 32, "c", -3},
    {"BlanksKeptAfterSemicolon", "  \t3; b c ;ignored;more\n", "3; b c \n", 3, " b c ", 3},
    {"DuplicateNameKeepsLaterId", "1;a\n2;a\n", "1;a\n2;a\n", 2, "a", 2},
    {"DuplicateIdKeepsLaterName", "4;x\n4;y\n", "4;y\n", 4, "x", 4},
    {"CrLfAndNoLastLineFeed", "2;a\r\n1;b", "1;b\n2;a\n", 2, "b", 1},
    {"UnreadableIdIsZero", "abc;n\n", "0;n\n", 0, "n", 0},
    {"Utf8Names", "7;caf\xC3\xA9 \xE2\x82\xAC\n", "7;caf\xC3\xA9 \xE2\x82\xAC\n", 7, nullptr, 0},
    {"SemicolonOnly", ";\n", "0;\n", 0, "", 0},
};

void PrintTo(const ListCase& c, std::ostream* os)
{
    *os << c.name;
}

class ProfilerListCaseTest : public testing::TestWithParam<ListCase>
{
};

TEST_P(ProfilerListCaseTest, ReadsAndWritesBack)
{
    const ListCase& c = GetParam();
    CTempFolder folder;
    const std::string path = folder.file("profiler.lst");
    writeText(path, c.file);
    CProfilerList list;
    ASSERT_EQ(list.open(0, cs(path)), nullptr);
    EXPECT_EQ(list.maxId(), c.maxId);
    // Null for the UTF-8 case, because CString takes each byte of a char literal as one character
    // and so cannot spell a name with U+20AC.
    if (c.probeName)
    {
        EXPECT_EQ(list.getId(CString(c.probeName)), c.probeId);
    }
    EXPECT_EQ(list.maxId(), c.maxId);
    // Written into the held file, truncated: a list shorter than the file leaves no tail.
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_EQ(readText(path), c.saved);
}

INSTANTIATE_TEST_SUITE_P(Lines, ProfilerListCaseTest, testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProfilerListTest, MissingFileIsCreatedEmpty)
{
    CTempFolder folder;
    const std::string path = folder.file("profiler.lst");
    CProfilerList list;
    ASSERT_EQ(list.open(0, cs(path)), nullptr);
    EXPECT_EQ(readText(path), "");
    // -1 stands for an empty list, so that the first new id, one above the maximum, is 0.
    EXPECT_EQ(list.maxId(), -1);
    EXPECT_EQ(list.getId(CString("first")), 0);
    EXPECT_EQ(list.getId(CString("second")), 1);
    EXPECT_EQ(list.getId(CString("first")), 0);
    EXPECT_EQ(list.maxId(), 1);
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_EQ(readText(path), "0;first\n1;second\n");
}

TEST(ProfilerListTest, HeldFileIsSavedOnce)
{
    CTempFolder folder;
    const std::string path = folder.file("profiler.lst");
    writeText(path, "3;a\n");
    CProfilerList list;
    ASSERT_EQ(list.open(0, cs(path)), nullptr);
    EXPECT_FALSE(otherProcessCanLock(path));
    ASSERT_EQ(list.save(), nullptr);
    EXPECT_TRUE(otherProcessCanLock(path));
    // The first save moved the held file into a writer and closed it, so a second one has nothing
    // to take over.
    EXPECT_EQ(takeError(list.save()).message, "Unable to inherit file - file not open.");
    EXPECT_EQ(readText(path), "3;a\n");
}

TEST(ProfilerListTest, NegativeTimeoutReadsAndReleases)
{
    CTempFolder folder;
    const std::string path = folder.file("profiler.lst");
    writeText(path, "10;long name of an old entry\n3;a\n");
    CProfilerList list;
    ASSERT_EQ(list.open(-1, cs(path)), nullptr);
    EXPECT_TRUE(otherProcessCanLock(path));
    // One above the maximum, 10 + 1, although lower ids are free.
    EXPECT_EQ(list.getId(CString("b")), 11);
    // Without a held file save rewrites the path, as often as asked.
    const std::string copy = folder.file("copy.lst");
    ASSERT_EQ(list.save(cs(copy)), nullptr);
    ASSERT_EQ(list.save(cs(copy)), nullptr);
    // Sorted by number; as text, 10 would come before 3.
    EXPECT_EQ(readText(copy), "3;a\n10;long name of an old entry\n11;b\n");
}

TEST(ProfilerListTest, FailedOpenLeavesListEmpty)
{
    CTempFolder folder;
    const std::string path = folder.file("profiler.lst");
    writeText(path, "3;a\n");
    CProfilerList list;
    ASSERT_EQ(list.open(-1, cs(path)), nullptr);
    EXPECT_EQ(list.maxId(), 3);
    // The list already holds an entry when this open fails, so it must drop the old content as
    // well as read nothing new.
    EXPECT_TRUE(takeError(list.open(0, cs(folder.file("no/such/folder/x.lst")))).failed);
    EXPECT_EQ(list.maxId(), -1);
}

// Another process holds the list between its open and its save. POSIX record
// locks belong to a process, so the holder must be a child process.
class CListHolder
{
public:
    // The child opens the list with timeout 0 and reports; on release it waits
    // delayMs, adds "child" and saves.
    CListHolder(const std::string& path, int delayMs)
    {
        // ready carries one status byte from child to parent. releasePipe carries no data: closing
        // its write end is the signal.
        int ready[2];
        int releasePipe[2];
        if (pipe(ready) != 0 || pipe(releasePipe) != 0)
        {
            ADD_FAILURE() << "pipe failed";
            return;
        }
        m_child = fork();
        if (m_child == 0)
        {
            close(ready[0]);
            // The child's own copy of the write end would keep the pipe open, and its read below
            // would never see the end.
            close(releasePipe[1]);
            char status = 'E';
            {
                CProfilerList list;
                CError* e = list.open(0, cs(path));
                status = e ? 'E' : 'L';
                zun::deleteError(e);
                if (write(ready[1], &status, 1) != 1)
                    _exit(2);
                char c;
                // Blocks until the parent closes its end, when read returns 0; a signal may
                // interrupt it earlier, hence the retry.
                while (read(releasePipe[0], &c, 1) < 0 && errno == EINTR)
                {
                }
                // Keeps the lock a little longer, giving the parent time to start waiting for it.
                usleep(useconds_t(delayMs) * 1000);
                (void)list.getId(CString("child"));
                CError* saved = list.save();
                status = saved ? 'E' : 'S';
                zun::deleteError(saved);
            }
            _exit(status == 'S' ? 0 : 3);
        }
        // With this copy closed, the read below returns 0 if the child dies early, instead of
        // blocking for good.
        close(ready[1]);
        close(releasePipe[0]);
        m_release = releasePipe[1];
        char status = 0;
        if (read(ready[0], &status, 1) != 1 || status != 'L')
            ADD_FAILURE() << "the child could not open the list";
        close(ready[0]);
    }
    // Covers tests that return early, so the child neither stays blocked nor is left unreaped.
    ~CListHolder() { wait(); }

    void release()
    {
        if (m_release >= 0)
            close(m_release);
        m_release = -1;
    }

    // Whether the child saved.
    bool wait()
    {
        // Must come before waitpid, or parent and child would wait for each other.
        release();
        if (m_child <= 0)
            return m_saved;
        int status = 0;
        waitpid(m_child, &status, 0);
        m_child = -1;
        m_saved = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return m_saved;
    }

private:
    pid_t m_child = -1;
    int m_release = -1;
    bool m_saved = false;
};

TEST(ProfilerListLockTest, OtherProcessHoldingTheList)
{
    CTempFolder folder;
    const std::string path = folder.file("profiler.lst");
    writeText(path, "0;parent\n");
    CListHolder holder(path, 100);

    CProfilerList list;
    EXPECT_EQ(takeError(list.open(0, cs(path))).message, "File was not locked.");
    EXPECT_EQ(list.maxId(), -1);

    const auto before = std::chrono::steady_clock::now();
    // A positive timeout counts milliseconds: 60 is reported as 0.060 seconds.
    EXPECT_EQ(takeError(list.open(60, cs(path))).message, "Lock wait timeout after 0.060 seconds.");
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(60));
    EXPECT_EQ(list.maxId(), -1);

    // Waits until the child has saved, and so reads its entry.
    holder.release();
    ASSERT_EQ(list.open(-1, cs(path)), nullptr);
    EXPECT_TRUE(holder.wait());
    EXPECT_EQ(list.maxId(), 1);
    EXPECT_EQ(list.getId(CString("child")), 1);
    EXPECT_EQ(list.getId(CString("parent")), 0);
    EXPECT_EQ(readText(path), "0;parent\n1;child\n");
}

} // namespace
