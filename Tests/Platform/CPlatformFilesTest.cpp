/*
 * Checks the file helpers against a real temporary folder that each test gets for itself and that
 * is deleted with its contents afterwards. The tests build files, folders, links and a fifo with
 * direct system calls, then compare what the helpers report. Failures come back as false or as an
 * unknown type, not as exceptions.
 */
#include "Platform/CPlatformFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace zun::platform;

namespace
{

// A fresh folder under the system's temporary folder, removed afterwards.
class PlatformFilesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A writable array, because mkdtemp replaces the X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/zun-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    // The temporary stream is destroyed at the end of the statement, so the file is written and
    // closed when this returns.
    void touch(const std::string& name) const { std::ofstream(path(name)) << "x"; }

    std::string dir;
};

TEST_F(PlatformFilesTest, FolderAndFileTests)
{
    touch("f");
    EXPECT_TRUE(folderExists(dir.c_str()));
    EXPECT_FALSE(folderExists(path("f").c_str()));
    EXPECT_FALSE(folderExists(path("missing").c_str()));
    EXPECT_TRUE(fileExists(path("f").c_str()));
    // True for a folder as well: fileExists asks whether the path exists, not whether it is a
    // regular file.
    EXPECT_TRUE(fileExists(dir.c_str()));
    EXPECT_FALSE(fileExists(path("missing").c_str()));
}

TEST_F(PlatformFilesTest, MakeFolderOnceOnly)
{
    EXPECT_TRUE(makeFolder(path("sub").c_str()));
    // An existing folder counts as failure, so true means that this very call created it. Missing
    // parents are not created either.
    EXPECT_FALSE(makeFolder(path("sub").c_str()));
    EXPECT_FALSE(makeFolder(path("no/such/parent").c_str()));
    struct stat st
    {
    };
    ASSERT_EQ(stat(path("sub").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(PlatformFilesTest, ModificationTimeInWholeSeconds)
{
    touch("f");
    // The first entry is the access time, the second the modification time. Its fraction is one
    // nanosecond short of a full second, so rounding would give 1234567891 where cutting off gives
    // the expected 1234567890.
    const timespec times[2] = {{1000000000, 0}, {1234567890, 999999999}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("f").c_str(), times, 0), 0);
    int64_t seconds = 0;
    ASSERT_TRUE(modificationTime(path("f").c_str(), seconds));
    EXPECT_EQ(seconds, 1234567890);
    EXPECT_FALSE(modificationTime(path("missing").c_str(), seconds));
}

TEST_F(PlatformFilesTest, RemoveAndRename)
{
    touch("a");
    ASSERT_TRUE(makeFolder(path("empty").c_str()));
    EXPECT_TRUE(renamePath(path("a").c_str(), path("b").c_str()));
    EXPECT_FALSE(fileExists(path("a").c_str()));
    EXPECT_TRUE(removePath(path("b").c_str()));
    // The same call removes files and empty folders.
    EXPECT_TRUE(removePath(path("empty").c_str()));
    EXPECT_FALSE(removePath(path("b").c_str()));
    EXPECT_FALSE(renamePath(path("b").c_str(), path("c").c_str()));
}

TEST_F(PlatformFilesTest, ScanListsEveryEntryWithItsType)
{
    touch("file");
    ASSERT_TRUE(makeFolder(path("folder").c_str()));
    // The link leads to a folder, so a scan that followed links would report the wrong type.
    ASSERT_EQ(symlink("folder", path("link").c_str()), 0);
    CFolderScan scan;
    ASSERT_TRUE(scan.open(dir.c_str()));
    std::map<std::string, CEntryType> seen;
    CFolderEntry entry;
    // Collected in a map, because the order in which a folder lists its entries is not defined.
    while (scan.next(entry))
        seen[entry.name] = entry.type;
    EXPECT_EQ(seen, (std::map<std::string, CEntryType>{{".", kEntryFolder},
                                                       {"..", kEntryFolder},
                                                       {"file", kEntryFile},
                                                       {"folder", kEntryFolder},
                                                       {"link", kEntryLink}}));
    EXPECT_FALSE(scan.next(entry));
    EXPECT_FALSE(scan.open(path("missing").c_str()));
    // After a failed open the scan must be empty and not carry on with the folder opened before.
    EXPECT_FALSE(scan.next(entry));
}

// The fallback for file systems that leave the entry type unknown.
TEST_F(PlatformFilesTest, EntryTypeFromLstatDoesNotFollowLinks)
{
    touch("file");
    ASSERT_TRUE(makeFolder(path("folder").c_str()));
    ASSERT_EQ(symlink("folder", path("link").c_str()), 0);
    // A lookup that followed links would fail here, as the target does not exist.
    ASSERT_EQ(symlink("nowhere", path("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    // entryTypeAt looks names up relative to an open folder, so it needs a descriptor and not a
    // path.
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(CFolderScan::entryTypeAt(fd, "file"), kEntryFile);
    EXPECT_EQ(CFolderScan::entryTypeAt(fd, "folder"), kEntryFolder);
    EXPECT_EQ(CFolderScan::entryTypeAt(fd, "link"), kEntryLink);
    EXPECT_EQ(CFolderScan::entryTypeAt(fd, "dangling"), kEntryLink);
    EXPECT_EQ(CFolderScan::entryTypeAt(fd, "fifo"), kEntryFifo);
    // A name that cannot be looked up gives the unknown type, the only sign of failure this
    // function has.
    EXPECT_EQ(CFolderScan::entryTypeAt(fd, "missing"), kEntryUnknown);
    close(fd);
}

} // namespace
