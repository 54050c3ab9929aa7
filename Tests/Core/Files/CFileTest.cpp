/*
 * Tests the file reader and writer on real files, pipes and the standard streams, and their locks
 * against other processes. Most tests work in a temporary folder, compare exact error texts
 * through takeError, and read results back with helpers that do not use the classes under test.
 * CInterrupter bombards the transferring thread with signals to force partial transfers.
 * CLockHolder and otherProcessCanLock fork children, because a lock of this kind can be observed
 * from another process alone. Threads and children need a strict order of closing and joining, or
 * one side waits for ever.
 */
#include "Core/Files/CFileReader.h"
#include "Core/Files/CFileWriter.h"

#include "StreamTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using namespace zuntest;
using zun::CFileReader;
using zun::CFileWriter;
using zun::CString;

// Writes at the current position of an open writer. A failed ASSERT ends this helper and not the
// test that called it.
void writeFile(CFileWriter& writer, const std::string& text)
{
    ASSERT_EQ(writer.write(text.data(), uint32_t(text.size())), nullptr);
}

std::string readText(const std::string& path)
{
    const Bytes b = readWholeFile(path);
    return std::string(b.begin(), b.end());
}

int64_t positionOf(zun::CFileBase& file)
{
    // Starts at an impossible position, so a failed query cannot pass for position 0.
    int64_t position = -1;
    EXPECT_EQ(file.getPosition(position), nullptr);
    return position;
}

TEST(FileTest, WriteThenReadBack)
{
    CTempFolder folder;
    const std::string path = folder.file("data.bin");
    {
        CFileWriter writer;
        ASSERT_EQ(writer.open(cs(path)), nullptr);
        EXPECT_TRUE(writer.isWritable());
        writeFile(writer, "0123456789");
        ASSERT_EQ(writer.writeString(CString("caf\xE9")), nullptr);
        // The 10 digits and 9 bytes for the string: its 4 characters take more room than one byte
        // each, so the string has to be read back with readString.
        EXPECT_EQ(positionOf(writer), 19);
        ASSERT_EQ(writer.close(), nullptr);
        // A successful close also clears the path, whereas a failed open keeps it for the caller.
        EXPECT_EQ(utf8Of(writer.getPath()), "");
    }
    CFileReader reader;
    ASSERT_EQ(reader.open(cs(path)), nullptr);
    EXPECT_FALSE(reader.isWritable());
    char digits[10];
    ASSERT_EQ(reader.read(digits, 10), nullptr);
    EXPECT_EQ(std::string(digits, 10), "0123456789");
    CString text;
    ASSERT_EQ(reader.readString(text), nullptr);
    EXPECT_EQ(text, CString("caf\xE9"));
}

TEST(FileTest, PositionSizeAndSkip)
{
    CTempFolder folder;
    const std::string path = folder.file("pos.bin");
    writeWholeFile(path, Bytes(1000, 7));
    CFileReader reader;
    ASSERT_EQ(reader.open(cs(path)), nullptr);
    ASSERT_EQ(reader.setPosition(300), nullptr);
    int64_t size = 0;
    // Asked from position 300 on purpose: finding the size must leave the position where it was.
    ASSERT_EQ(reader.getSize(size), nullptr);
    EXPECT_EQ(size, 1000);
    EXPECT_EQ(positionOf(reader), 300);
    ASSERT_EQ(reader.skip(-100), nullptr);
    EXPECT_EQ(positionOf(reader), 200);
    ASSERT_EQ(reader.skip(50), nullptr);
    EXPECT_EQ(positionOf(reader), 250);
    // From 250 this would lead to -750, which is refused. The text is compared up to the number,
    // as more may follow it.
    EXPECT_EQ(takeError(reader.skip(-1000))
                  .message.rfind("Unable to increment file's '" + path + "' position by -1000", 0),
              0u);
    uint32_t sizeInt = 0;
    ASSERT_EQ(reader.getSizeInt(sizeInt), nullptr);
    EXPECT_EQ(sizeInt, 1000u);
}

TEST(FileTest, EndOfFile)
{
    CTempFolder folder;
    const std::string path = folder.file("end.bin");
    writeWholeFile(path, Bytes{1, 2, 3});
    CFileReader reader;
    ASSERT_EQ(reader.open(cs(path)), nullptr);
    uint8_t buffer[8] = {};
    // count goes in as the room in the buffer and comes back as the bytes read: 8 becomes 3 and,
    // at the end of the file, 0 without an error.
    uint32_t count = 8;
    ASSERT_EQ(reader.readAvailable(buffer, count), nullptr);
    EXPECT_EQ(count, 3u);
    count = 8;
    ASSERT_EQ(reader.readAvailable(buffer, count), nullptr);
    EXPECT_EQ(count, 0u);
    // read, unlike readAvailable, treats a short result as an error, so reaching the end of the
    // file counts as a failure unless 0 bytes were asked for.
    EXPECT_EQ(takeError(reader.read(buffer, 2)).message,
              "Unable to read from file '" + path + "' (required 2 bytes, read 0 bytes).");
    ASSERT_EQ(reader.read(buffer, 0), nullptr);
}

// A transfer of 2^31 bytes or more at once is refused, not skipped in silence.
// The buffers are small: nothing may touch them.
TEST(FileTest, TransfersOf2GBOrMoreAreRefused)
{
    CTempFolder folder;
    const std::string path = folder.file("big.bin");
    writeWholeFile(path, Bytes(16, 1));
    uint8_t buffer[16] = {};

    CFileReader reader;
    ASSERT_EQ(reader.open(cs(path)), nullptr);
    // The smallest refused count and the largest that the 32-bit parameter can hold.
    for (const uint32_t count : {0x80000000u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(takeError(reader.read(buffer, count)).message,
                  "Unable to read " + std::to_string(count) + " bytes at once from file '" + path + "'.");
        uint32_t available = count;
        EXPECT_TRUE(takeError(reader.readAvailable(buffer, available)).failed);
        // A refused call leaves count as it was, so the caller must look at the error before using
        // it as a number of bytes read.
        EXPECT_EQ(available, count);
    }
    EXPECT_EQ(positionOf(reader), 0);

    CFileWriter writer;
    // Opened for appending, so the 16 bytes stay in place and the size check below can show that
    // nothing was added.
    ASSERT_EQ(writer.open(cs(path), true), nullptr);
    EXPECT_EQ(takeError(writer.write(buffer, 0x80000000u)).message,
              "Unable to write 2147483648 bytes at once to file '" + path + "'.");
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_EQ(readWholeFile(path).size(), 16u);
}

TEST(FileTest, RewriteEmptiesAndAppendKeeps)
{
    CTempFolder folder;
    const std::string path = folder.file("mode.txt");
    writeWholeFile(path, Bytes{'o', 'l', 'd'});
    {
        // The writer lives in its own block so that it is gone before the file is read back.
        CFileWriter writer;
        ASSERT_EQ(writer.open(cs(path), true), nullptr);
        writeFile(writer, "+more");
    }
    EXPECT_EQ(readText(path), "old+more");
    {
        CFileWriter writer;
        ASSERT_EQ(writer.open(cs(path), false), nullptr);
        writeFile(writer, "new");
        ASSERT_EQ(writer.flush(), nullptr);
    }
    EXPECT_EQ(readText(path), "new");
}

TEST(FileTest, TruncateCutsAtThePosition)
{
    CTempFolder folder;
    const std::string path = folder.file("cut.txt");
    writeWholeFile(path, Bytes{'a', 'b', 'c', 'd', 'e'});
    {
        CFileReader readOnly;
        ASSERT_EQ(readOnly.open(cs(path)), nullptr);
        EXPECT_EQ(takeError(readOnly.truncate()).message,
                  "Unable to truncate file '" + path + "' - file is not writable.");
    }
    CFileReader readWrite;
    // The second argument asks for write access as well, which truncate and the locks need.
    ASSERT_EQ(readWrite.open(cs(path), true), nullptr);
    // truncate takes its length from the position: at 2, "ab" stays and the other three bytes go.
    ASSERT_EQ(readWrite.setPosition(2), nullptr);
    ASSERT_EQ(readWrite.truncate(), nullptr);
    ASSERT_EQ(readWrite.close(), nullptr);
    EXPECT_EQ(readText(path), "ab");
}

TEST(FileTest, OpenFailuresNameThePath)
{
    CTempFolder folder;
    const std::string missing = folder.file("no/such/file");
    CFileReader reader;
    // The number is built from ENOENT, so the expected text follows the platform's value.
    EXPECT_EQ(takeError(reader.open(cs(missing))).message,
              "Unable to open file '" + missing + "' for reading (error " + std::to_string(ENOENT) + ").");
    EXPECT_FALSE(reader.isOpen());
    // The failed open keeps the path although no file is open.
    EXPECT_EQ(utf8Of(reader.getPath()), missing);

    CFileWriter writer;
    EXPECT_EQ(takeError(writer.open(cs(missing), false)).message,
              "Unable to open file '" + missing + "' for rewriting (error " + std::to_string(ENOENT) + ").");
    EXPECT_EQ(takeError(writer.open(cs(missing), true)).message,
              "Unable to open file '" + missing + "' for appending (error " + std::to_string(ENOENT) + ").");
}

TEST(FileTest, OpenIfExistsTellsAMissingFileFromAnUnreadableOne)
{
    CTempFolder folder;
    CFileReader reader;
    // A missing file and a missing folder on the way to it both count as absence.
    for (const std::string& missingPath : {folder.file("none"), folder.file("no/such/file")})
    {
        bool missing = false;
        ASSERT_EQ(reader.openIfExists(cs(missingPath), missing), nullptr) << missingPath;
        EXPECT_TRUE(missing);
        EXPECT_FALSE(reader.isOpen());
    }
    const std::string path = folder.file("there");
    writeWholeFile(path, Bytes{7});
    // Set to the opposite of the expected result, so the test fails if openIfExists leaves the
    // flag alone.
    bool missing = true;
    ASSERT_EQ(reader.openIfExists(cs(path), missing), nullptr);
    EXPECT_FALSE(missing);
    uint8_t byte = 0;
    ASSERT_EQ(reader.read(&byte, 1), nullptr);
    EXPECT_EQ(byte, 7);
    ASSERT_EQ(reader.close(), nullptr);

    // Any failure but absence is an error, for the superuser too.
    const std::string loop = folder.file("loop");
    // A link that points to itself cannot be resolved, whoever asks, so the open fails with ELOOP
    // and not with absence.
    std::filesystem::create_symlink(loop, loop);
    EXPECT_EQ(takeError(reader.openIfExists(cs(loop), missing)).message,
              "Unable to open file '" + loop + "' for reading (error " + std::to_string(ELOOP) + ").");
    EXPECT_FALSE(missing);
    if (geteuid() != 0) // the superuser reads every file
    {
        std::filesystem::permissions(path, std::filesystem::perms::none);
        EXPECT_EQ(takeError(reader.openIfExists(cs(path), missing)).message,
                  "Unable to open file '" + path + "' for reading (error " + std::to_string(EACCES) + ").");
        EXPECT_FALSE(missing);
    }
}

// A signal without SA_RESTART, sent again and again to the thread that moves the
// bytes, so that its reads and writes come back interrupted or short.
class CInterrupter
{
public:
    // Takes the thread to disturb, which must outlive this object, as pthread_kill needs a live
    // target.
    explicit CInterrupter(pthread_t target)
        : m_target(target)
    {
        struct sigaction action = {};
        // An empty handler is enough: the signal has to interrupt a blocked call, while the
        // default action of SIGUSR1 would end the process.
        action.sa_handler = [](int) {
        };
        sigemptyset(&action.sa_mask);
        // With SA_RESTART the kernel would resume an interrupted call by itself, and the retry in
        // the file classes would not be exercised.
        action.sa_flags = 0;
        // Left installed afterwards: a last signal may still be on its way.
        sigaction(SIGUSR1, &action, nullptr);
        // Started in the body, when m_stop has been initialised, since the loop reads it from its
        // first pass.
        m_thread = std::thread(
            [this]
            {
                while (!m_stop.load())
                {
                    pthread_kill(m_target, SIGUSR1);
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
    }
    ~CInterrupter()
    {
        // The flag must be set before the join, or the loop would not end. The join itself is
        // required, as destroying a running std::thread ends the program.
        m_stop.store(true);
        m_thread.join();
    }

private:
    pthread_t m_target;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The first term repeats every 256 bytes; the second adds 1 per block of 256, so index 0 gives 0
// and index 256 gives 1. A lost or doubled block therefore changes the result.
Bytes patternBytes(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 131 + (i >> 8));
    return b;
}

TEST(FileTransferTest, AReadGetsEveryByteThroughInterruptionsAndShortTransfers)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const Bytes sent = patternBytes(200000);
    // The bytes trickle in small pieces, so every read of the pipe is short.
    std::thread producer(
        [&]
        {
            for (size_t at = 0; at < sent.size();)
            {
                const size_t n = std::min<size_t>(1500, sent.size() - at);
                // A failed write returns -1 and leaves the offset alone, so the same piece is
                // tried again.
                const ssize_t w = ::write(fds[1], sent.data() + at, n);
                if (w > 0)
                    at += size_t(w);
                if (at % 30000 < 1500)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ::close(fds[1]);
        });
    CFileReader reader;
    // Opening the entry under /proc/self/fd gives the reader a descriptor of its own for the pipe.
    // It has to happen before the original is closed, because the entry vanishes with it.
    ASSERT_EQ(reader.open(cs("/proc/self/fd/" + std::to_string(fds[0]))), nullptr);
    ::close(fds[0]);
    Bytes received(sent.size());
    {
        // The block limits the signals to this one read; they stop before the producer is joined.
        CInterrupter interrupter(pthread_self());
        const ErrorInfo error = takeError(reader.read(received.data(), uint32_t(received.size())));
        EXPECT_FALSE(error.failed) << error.message;
    }
    // By the time of the join the producer has closed the last write end, so the read below meets
    // the end of the pipe and does not wait for more.
    producer.join();
    EXPECT_TRUE(received == sent);
    uint8_t extra = 0;
    EXPECT_TRUE(takeError(reader.read(&extra, 1)).failed) << "the end of the pipe is still an error";
}

TEST(FileTransferTest, AWriteHandsOverEveryByteThroughInterruptionsAndShortTransfers)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const Bytes sent = patternBytes(1 << 20); // many times the pipe's capacity
    Bytes received;
    // The consumer reads more slowly than the writer writes, so the pipe fills up, the write
    // blocks, and a signal can cut it short after part of the bytes.
    std::thread consumer(
        [&]
        {
            uint8_t chunk[700];
            for (;;)
            {
                const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
                // Zero means that no write end is open any more. A negative result is simply tried
                // again.
                if (n == 0)
                    break;
                if (n > 0)
                    received.insert(received.end(), chunk, chunk + n);
                if (received.size() % 70000 < 700)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ::close(fds[0]);
        });
    CFileWriter writer;
    ASSERT_EQ(writer.open(cs("/proc/self/fd/" + std::to_string(fds[1]))), nullptr);
    ::close(fds[1]);
    {
        CInterrupter interrupter(pthread_self());
        const ErrorInfo error = takeError(writer.write(sent.data(), uint32_t(sent.size())));
        EXPECT_FALSE(error.failed) << error.message;
    }
    // The close must come before the join: it shuts the last write end, and without that the
    // consumer would wait for ever.
    ASSERT_EQ(writer.close(), nullptr);
    consumer.join();
    // The consumer thread fills received, so it may be looked at after the join and not before.
    EXPECT_TRUE(received == sent);
}

TEST(FileTest, BackslashesBecomeSlashes)
{
    CTempFolder folder;
    std::filesystem::create_directories(folder.file("a/b"));
    writeWholeFile(folder.file("a/b/c.txt"), Bytes{'x'});
    CFileReader reader;
    ASSERT_EQ(reader.open(cs(folder.path() + "\\a\\b\\c.txt")), nullptr);
    // getPath reports the converted path, not the one that was passed in.
    EXPECT_EQ(utf8Of(reader.getPath()), folder.file("a/b/c.txt"));
    char c = 0;
    ASSERT_EQ(reader.read(&c, 1), nullptr);
    EXPECT_EQ(c, 'x');
}

bool descriptorIsOpen(int fd)
{
    // Reading the descriptor flags changes nothing and fails for a number that is not open.
    return fcntl(fd, F_GETFD) != -1;
}

TEST(FileTest, StandardStreamsAreNamedAndNeverClosed)
{
    {
        CFileReader in;
        // For a reader "*" means standard input, for a writer standard output; "*e" names standard
        // error for a writer.
        ASSERT_EQ(in.open(CString("*")), nullptr);
        EXPECT_EQ(in.getDescriptor(), 0);
        EXPECT_EQ(utf8Of(in.getPath()), "stdin");
        ASSERT_EQ(in.close(), nullptr);
    }
    {
        CFileWriter err;
        ASSERT_EQ(err.open(CString("*e")), nullptr);
        EXPECT_EQ(err.getDescriptor(), 2);
        EXPECT_EQ(utf8Of(err.getPath()), "stderr");
        CFileWriter out;
        ASSERT_EQ(out.open(CString("*")), nullptr);
        EXPECT_EQ(out.getDescriptor(), 1);
        EXPECT_EQ(utf8Of(out.getPath()), "stdout");
    }
    // One stream was closed by an explicit call and two by the end of their scope; all three
    // descriptors must have survived, as the test program itself still uses them.
    EXPECT_TRUE(descriptorIsOpen(0));
    EXPECT_TRUE(descriptorIsOpen(1));
    EXPECT_TRUE(descriptorIsOpen(2));

    // "*e" is no standard stream for reading.
    CFileReader reader;
    // The reader takes it as an ordinary file name and fails to find such a file.
    EXPECT_TRUE(takeError(reader.open(CString("*e"))).failed);
    EXPECT_EQ(utf8Of(reader.getPath()), "*e");
}

TEST(FileTest, InheritTakesTheDescriptorOver)
{
    CTempFolder folder;
    const std::string path = folder.file("inherit.txt");
    CFileWriter source;
    CFileWriter receiver;
    EXPECT_EQ(takeError(receiver.inherit(source)).message, "Unable to inherit file - file not open.");

    writeWholeFile(path, Bytes{'a'});
    CFileReader readOnly;
    ASSERT_EQ(readOnly.open(cs(path)), nullptr);
    EXPECT_EQ(takeError(receiver.inherit(readOnly)).message,
              "Unable to inherit file '" + path + "' - file is not writable.");

    ASSERT_EQ(source.open(cs(path), false), nullptr);
    writeFile(source, "hello");
    const int descriptor = source.getDescriptor();
    // The descriptor, not a duplicate, passes to the receiver. The source ends up closed with no
    // path, so a single object is left to close the descriptor.
    ASSERT_EQ(receiver.inherit(source), nullptr);
    EXPECT_EQ(receiver.getDescriptor(), descriptor);
    EXPECT_EQ(utf8Of(receiver.getPath()), path);
    // The source stood at 5 after "hello". The receiver starts at 0, so its "J" overwrites the
    // first byte and gives "Jello".
    EXPECT_EQ(positionOf(receiver), 0);
    EXPECT_FALSE(source.isOpen());
    EXPECT_EQ(utf8Of(source.getPath()), "");
    writeFile(receiver, "J");
    ASSERT_EQ(receiver.close(), nullptr);
    EXPECT_EQ(readText(path), "Jello");
}

// ---------------------------------------------------------------------------
// Locks between processes. A child process holds or probes the lock; the
// advisory lock does not exclude descriptors of the same process.

class CLockHolder
{
public:
    // Returns when the child has reported whether it holds the lock, so a test can rely on the
    // contention from its next line on.
    explicit CLockHolder(const std::string& path)
    {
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
            // Only async-signal-safe calls in the child.
            close(ready[0]);
            // The child must drop its own copy of the write end, or its read below would not see
            // the end of the pipe when the parent closes the other copy.
            close(releasePipe[1]);
            // Record locks are not inherited through fork, so the child opens the file and takes a
            // lock of its own.
            const int fd = open(path.c_str(), O_RDWR);
            const char status = (fd >= 0 && lockf(fd, F_LOCK, 0) == 0) ? 'L' : 'E';
            if (write(ready[1], &status, 1) != 1)
                _exit(2);
            char c;
            // No byte is ever sent: the read returns 0 once the parent closes its end, also when
            // the parent dies. An interrupted read starts again.
            while (read(releasePipe[0], &c, 1) < 0 && errno == EINTR)
            {
            }
            // _exit skips the exit handlers and buffered output copied from the test program,
            // which would otherwise run twice.
            _exit(0);
        }
        // With this copy closed, the read below returns 0 instead of hanging if the child ends
        // without reporting.
        close(ready[1]);
        close(releasePipe[0]);
        m_release = releasePipe[1];
        char status = 0;
        if (read(ready[0], &status, 1) != 1 || status != 'L')
            ADD_FAILURE() << "the child could not take the lock";
        close(ready[0]);
    }
    ~CLockHolder() { release(); }

    void release()
    {
        // Covers a failed pipe or fork and a second call, so the destructor can follow an explicit
        // release.
        if (m_child <= 0)
            return;
        close(m_release);
        int status = 0;
        // Waiting for the child makes sure that its lock is gone when release returns, since the
        // lock ends with the process.
        waitpid(m_child, &status, 0);
        m_child = -1;
    }

private:
    pid_t m_child = -1;
    int m_release = -1;
};

// Whether another process can take the lock at once.
bool otherProcessCanLock(const std::string& path)
{
    const pid_t child = fork();
    if (child == 0)
    {
        const int fd = open(path.c_str(), O_RDWR);
        // F_TLOCK fails at once where F_LOCK would wait. A lock that is obtained ends with the
        // child, so the probe leaves nothing behind.
        _exit(fd >= 0 && lockf(fd, F_TLOCK, 0) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(FileLockTest, ContentionWithAnotherProcess)
{
    CTempFolder folder;
    const std::string path = folder.file("locked.dat");
    writeWholeFile(path, Bytes(10, 0));
    CFileWriter writer;
    ASSERT_EQ(writer.open(cs(path), true), nullptr);

    CLockHolder holder(path);
    // Starts as true to show that the call itself sets it to false. With a timeout of 0, a lock
    // held elsewhere is an answer and not an error.
    bool locked = true;
    ASSERT_EQ(writer.lock(locked, 0, 10), nullptr);
    EXPECT_FALSE(locked);
    EXPECT_FALSE(writer.isLocked());

    // A positive timeout that runs out is an error. The argument is in milliseconds and the text
    // in seconds: 50 becomes "0.050".
    for (const auto& [timeout, text] : {std::pair{50, "0.050"}, std::pair{1, "0.001"}})
    {
        locked = true;
        const ErrorInfo e = takeError(writer.lock(locked, timeout, 10));
        EXPECT_EQ(e.message, std::string("Lock wait timeout after ") + text + " seconds.");
        EXPECT_FALSE(locked);
    }

    holder.release();
    // The holder has been waited for, so the lock is free and this call gets it.
    ASSERT_EQ(writer.lock(locked, -1, 1), nullptr);
    EXPECT_TRUE(locked);
    EXPECT_TRUE(writer.isLocked());
    EXPECT_FALSE(otherProcessCanLock(path));

    // Closing unlocks.
    ASSERT_EQ(writer.close(), nullptr);
    EXPECT_TRUE(otherProcessCanLock(path));
}

TEST(FileLockTest, TryLockKeepsThePosition)
{
    CTempFolder folder;
    const std::string path = folder.file("pos.dat");
    writeWholeFile(path, Bytes(200, 0));
    CFileReader file;
    ASSERT_EQ(file.open(cs(path), true), nullptr);
    // The lock is asked for from the middle of the file: the position must still be 100
    // afterwards, so that the caller's next read goes on from there.
    ASSERT_EQ(file.setPosition(100), nullptr);
    bool locked = false;
    ASSERT_EQ(file.tryLock(locked), nullptr);
    EXPECT_TRUE(locked);
    EXPECT_EQ(positionOf(file), 100);
    EXPECT_FALSE(otherProcessCanLock(path));

    // Opening again first unlocks and closes the old file.
    ASSERT_EQ(file.open(cs(path), false), nullptr);
    // The lock belonged to the old opening and must not be carried over to the new one, which is
    // read-only.
    EXPECT_FALSE(file.isLocked());
    EXPECT_TRUE(otherProcessCanLock(path));
}

TEST(FileLockTest, ReadOnlyFileCannotBeLocked)
{
    CTempFolder folder;
    const std::string path = folder.file("ro.dat");
    writeWholeFile(path, Bytes(4, 0));
    CFileReader file;
    ASSERT_EQ(file.open(cs(path)), nullptr);
    bool locked = true;
    const ErrorInfo e = takeError(file.lock(locked, 1000, 1));
    // An exclusive lock needs a writable descriptor, so the system reports EBADF. That comes back
    // as this error and not as a timeout, although 1000 milliseconds were allowed.
    EXPECT_EQ(e.message, "Unable to lock file '" + path + "' (error " + std::to_string(EBADF) + ").");
    EXPECT_FALSE(locked);
}

} // namespace
