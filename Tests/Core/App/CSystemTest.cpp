/*
 * Checks the system helpers: wildcard matching, GUID parsing, path texts, error texts, file and
 * folder operations, folder scans, and the settings and bundle folders. The text functions run
 * from tables that pair an input with the expected result, so a new case is usually one more row.
 * Tests that touch the disk work in a temporary folder, which the fixture creates and removes.
 * Environment variables and bundle globals are shared by the whole process, so tests that change
 * them restore the old values.
 */
#include "Core/App/CSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace zun;

namespace
{

std::string str(const CString& s)
{
    CUTF8Buffer utf8(s);
    return std::string(utf8.c_str());
}

// Decodes the bytes as UTF-8, so "é" arrives as one character. That matters where characters are
// counted, as with '?' in a pattern or the 36 characters of a GUID.
CString utf8(const char* text)
{
    CString s;
    s.assignUtf8(text);
    return s;
}

// Gives the same characters in 32-bit storage. Plain ASCII texts would otherwise stay in 8 bits
// and leave the wide comparisons untested.
CString widened(const CString& s)
{
    CString w(s);
    w.makeWide(w.length());
    return w;
}

// ---------------------------------------------------------------------------
// Wildcards

struct WildcardCase
{
    const char* text;
    const char* pattern;
    bool matches;
};

class SystemWildcardTest : public testing::TestWithParam<WildcardCase>
{
};

// Every case in all four combinations of 8-bit and 32-bit storage.
TEST_P(SystemWildcardTest, MatchesWholeTextInEveryWidth)
{
    const CString text = utf8(GetParam().text);
    const CString pattern = utf8(GetParam().pattern);
    EXPECT_EQ(matchesWildcard(text, pattern), GetParam().matches);
    EXPECT_EQ(matchesWildcard(widened(text), pattern), GetParam().matches);
    EXPECT_EQ(matchesWildcard(text, widened(pattern)), GetParam().matches);
    EXPECT_EQ(matchesWildcard(widened(text), widened(pattern)), GetParam().matches);
}

// A '?' needs exactly one character and a '*' takes any number, also none. So "*?" matches "abc",
// with the star on "ab", but not an empty text, and "?*?" needs at least two characters. The last
// row has no 'b' to find: a matcher that retried every earlier star would take an extreme number
// of steps before giving up.
const WildcardCase kWildcardCases[] = {
    {"bank.cpf", "*.cpf", true},
    {".cpf", "*.cpf", true},
    {"bank.cpfx", "*.cpf", false},
    {"Bank.CPF", "*.cpf", false}, // no case folding
    {"abc", "a?c", true},
    {"ac", "a?c", false},
    {"abx", "**x", true},
    {"x", "**x", true},
    {"", "*", true},
    {"", "", true},
    {"a", "", false},
    {"", "?", false},
    {"abc", "abc*", true},
    {"abc", "*?", true},
    {"", "*?", false},
    {"a", "?*?", false},
    {"aXbXc", "*b*c", true},
    {"aXbXcd", "*b*c", false},
    {"whatsnew-1.2", "whatsnew*", true},
    {"compact 50%", "compact *%", true},
    {"compact50%", "compact *%", false},
    {"é€", "?€", true},
    {"é€x", "*€", false},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", "*a*a*a*a*a*a*a*a*a*a*b", false},
};
INSTANTIATE_TEST_SUITE_P(Patterns, SystemWildcardTest, testing::ValuesIn(kWildcardCases));

// fnmatch without bracket expressions or escapes is an independent reference.
TEST(SystemWildcardReferenceTest, AgreesWithFnmatchOnSeededRandomCases)
{
    // The fixed seed makes a failing case come back on the next run.
    std::mt19937 rng(0x1234u);
    // So few different characters make matches frequent. Texts get 0 to 8 characters and patterns
    // 0 to 6; the divisors 3 and 5 leave out the terminating zero of the arrays.
    const char textChars[] = "ab.";
    const char patternChars[] = "ab.*?";
    for (int round = 0; round < 20000; ++round)
    {
        std::string text, pattern;
        for (int n = int(rng() % 9); n > 0; --n)
            text += textChars[rng() % 3];
        for (int n = int(rng() % 7); n > 0; --n)
            pattern += patternChars[rng() % 5];
        // Without FNM_PATHNAME and FNM_PERIOD, fnmatch lets the wildcards match a dot anywhere,
        // also at the front. Note that it takes the pattern first, while matchesWildcard takes the
        // text first.
        const bool expected = fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE) == 0;
        ASSERT_EQ(matchesWildcard(CString(text.c_str()), CString(pattern.c_str())), expected)
            << "'" << text << "' against '" << pattern << "'";
    }
}

TEST(SystemWildcardTest, StartsAtTheGivenPosition)
{
    // From position 2 the remaining text is "abc", from position 1 it is "xabc". The whole
    // remainder has to match.
    EXPECT_TRUE(matchesWildcard(CString("xxabc"), CString("abc"), 2));
    EXPECT_FALSE(matchesWildcard(CString("xxabc"), CString("abc"), 1));
    // A start beyond the end leaves an empty text, which the empty pattern matches. A negative
    // start counts as the beginning.
    EXPECT_TRUE(matchesWildcard(CString("abc"), CString(""), 9));
    EXPECT_TRUE(matchesWildcard(CString("abc"), CString("abc"), -3));
}

// ---------------------------------------------------------------------------
// GUID texts

struct GuidCase
{
    const char* text;
    bool ok;
    // The expected state of the whole buffer, for failing rows too. Elements not listed are zero.
    uint8_t bytes[16];
};

class SystemParseGuidTest : public testing::TestWithParam<GuidCase>
{
};

TEST_P(SystemParseGuidTest, DigitsInTextOrder)
{
    uint8_t out[16];
    // The filler makes untouched bytes visible. Rows that fail at once expect sixteen zeros, so
    // the parser has to clear the buffer before it reads.
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(CSystem::parseGUID(utf8(GetParam().text), out), GetParam().ok);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 16),
              std::vector<uint8_t>(GetParam().bytes, GetParam().bytes + 16));
}

// The form has 32 digits, with separators at index 8, 13, 18 and 23. Each byte is built from its
// high digit first: in the row ending in "eg", the 'e' is already stored when 'g' fails, which
// leaves 0xE0 as the last byte.
const GuidCase kGuidCases[] = {
    {"0123ABCD-89ab-CDEF-0123-456789abcdef",
     true,
     {0x01, 0x23, 0xAB, 0xCD, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
    // Separator positions are not examined, and text after 36 characters is ignored.
    {"0123ABCDx89abxCDEFx0123€456789abcdef}",
     true,
     {0x01, 0x23, 0xAB, 0xCD, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
    {"ffffffff-ffff-ffff-ffff-ffffffffffff",
     true,
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    // In braces the digits are shifted onto the separators.
    {"{0123ABCD-89ab-CDEF-0123-456789abcdef}", false, {}},
    {"0123ABCD89abCDEF0123456789abcdef", false, {}}, // 32 digits: too short
    {"", false, {}},
    // A bad digit fails; what was read before it stays.
    {"0123ABCD-89ab-CDEF-0123-456789abcdeg",
     false,
     {0x01, 0x23, 0xAB, 0xCD, 0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xE0}},
    {"01 3ABCD-89ab-CDEF-0123-456789abcdef", false, {0x01}},
    {"0123ABCD-89éb-CDEF-0123-456789abcdef", false, {0x01, 0x23, 0xAB, 0xCD, 0x89}},
};
INSTANTIATE_TEST_SUITE_P(Texts, SystemParseGuidTest, testing::ValuesIn(kGuidCases));

// ---------------------------------------------------------------------------
// Path texts

struct TextCase
{
    const char* in;
    const char* out;
};

class SystemFileExtensionTest : public testing::TestWithParam<TextCase>
{
};

TEST_P(SystemFileExtensionTest, LowerCasedTextAfterTheLastDot)
{
    EXPECT_EQ(str(CSystem::getFileExtension(utf8(GetParam().in))), GetParam().out);
}

// The last dot is looked for in the whole path, not only in the file name. A dot in a folder name
// therefore yields a result with a slash in it, as "a.dir/file" shows.
const TextCase kExtensionCases[] = {
    {"Song.Preset.CPF", "cpf"},
    {"a.dir/file", "dir/file"},
    {"file", ""},
    {"", ""},
    {"x.", ""},
    {".BAK", "bak"},
};
INSTANTIATE_TEST_SUITE_P(Paths, SystemFileExtensionTest, testing::ValuesIn(kExtensionCases));

class SystemAbsolutePathTest : public testing::TestWithParam<TextCase>
{
};

TEST_P(SystemAbsolutePathTest, ResolvesDotsInTheText)
{
    EXPECT_EQ(str(CSystem::makeAbsolutePath(utf8(GetParam().in))), GetParam().out);
}

// Backslashes become slashes, and each "/../" removes the folder before it. "/a/b/c/../../d/"
// first becomes "/a/b/../d/" and then "/a/d/".
const TextCase kAbsoluteCases[] = {
    {"", ""},
    {"/a/b/c", "/a/b/c"},
    {"\\a\\b", "/a/b"},
    {"/a/./b/./c", "/a/b/c"},
    {"/a/b/../c", "/a/c"},
    {"/a/b/c/../../d/", "/a/d/"},
    {"/a/../../b", "/b"}, // above the top stays at the top
    {"/../../x", "/x"},
    {"/a/b/..", "/a/b/.."}, // only "/../" with its closing slash counts
};
INSTANTIATE_TEST_SUITE_P(Paths, SystemAbsolutePathTest, testing::ValuesIn(kAbsoluteCases));

TEST(SystemAbsolutePathTest, RelativePathJoinsTheWorkingFolder)
{
    const CString cwd = CSystem::getCurrentFolder();
    // The current folder ends in a slash, so the relative path can be appended as it is.
    ASSERT_EQ(cwd.charAt(cwd.length() - 1), '/');
    EXPECT_EQ(str(CSystem::makeAbsolutePath(CString("x/./y"))), str(cwd) + "x/y");
}

struct NormalizeCase
{
    const char* in;
    // Asks for a slash at the end. One that is there already is not doubled, and an empty path
    // becomes "/" either way.
    bool trailingSlash;
    const char* out;
};

class SystemNormalizePathTest : public testing::TestWithParam<NormalizeCase>
{
};

TEST_P(SystemNormalizePathTest, InPlace)
{
    CString path = utf8(GetParam().in);
    CSystem::normalizePath(path, GetParam().trailingSlash);
    EXPECT_EQ(str(path), GetParam().out);
}

// Runs of separators of either kind shrink to one slash, and a leading slash is added. A drive
// such as "C:" stays in front instead and gets its slash behind the colon, so "C:dir" becomes
// "C:/dir".
const NormalizeCase kNormalizeCases[] = {
    {"", false, "/"},
    {"", true, "/"},
    {"a//b\\\\c", false, "/a/b/c"},
    {"  a b/c d", false, "/ab/c d"}, // blanks before the first separator go
    {"/x/y", true, "/x/y/"},
    {"/x/y/", true, "/x/y/"},
    {"C:", false, "C:/"},
    {"C:dir", false, "C:/dir"},
    {"C:\\dir", true, "C:/dir/"},
};
INSTANTIATE_TEST_SUITE_P(Paths, SystemNormalizePathTest, testing::ValuesIn(kNormalizeCases));

// A name is accepted if it matches an include pattern, or if there are none, and matches no
// exclude pattern.
struct PatternCase
{
    const char* name;
    std::vector<const char*> includes;
    std::vector<const char*> excludes;
    bool accepted;
};

class SystemMatchesPatternsTest : public testing::TestWithParam<PatternCase>
{
};

TEST_P(SystemMatchesPatternsTest, LowerCasedNameAgainstPatternsAsGiven)
{
    CObjArray<CString> includes, excludes;
    for (const char* p : GetParam().includes)
        includes.add(p);
    for (const char* p : GetParam().excludes)
        excludes.add(p);
    EXPECT_EQ(CSystem::matchesPatterns(CString(GetParam().name), includes, excludes), GetParam().accepted);
}

// "A.TXT" is compared as "a.txt", so the pattern "*.TXT" can never match. "a.txt" passes the
// include "*.txt" but is still rejected by the exclude "a*".
const PatternCase kPatternCases[] = {
    {"A.TXT", {}, {"*.bak"}, true},           {"OLD.BAK", {}, {"*.bak"}, false},
    {"A.TXT", {"*.TXT"}, {}, false}, // patterns are not lower-cased
    {"A.TXT", {"*.txt"}, {}, true},           {"a.txt", {"*.cpf", "*.txt"}, {"a*"}, false},
    {"b.doc", {"*.cpf", "*.txt"}, {}, false}, {"anything", {}, {}, true},
};
INSTANTIATE_TEST_SUITE_P(Names, SystemMatchesPatternsTest, testing::ValuesIn(kPatternCases));

TEST(SystemWideStringTest, ThirtyTwoBitCharactersUpToTheTerminator)
{
    // wchar_t has 32 bits on Linux, so U+1F600 is one element and the length is 4.
    const CString s = wideString(L"a\u00E9\u20AC\U0001F600");
    ASSERT_TRUE(s.is32());
    ASSERT_EQ(s.length(), 4);
    EXPECT_EQ(s.charAt(0), 'a');
    EXPECT_EQ(s.charAt(1), 0xE9u);
    EXPECT_EQ(s.charAt(2), 0x20ACu);
    EXPECT_EQ(s.charAt(3), 0x1F600u);
    // Reading at the length gives 0.
    EXPECT_EQ(s.charAt(4), 0u);
    // Even an empty wide text comes back in 32-bit storage, while null just gives an empty text.
    EXPECT_TRUE(wideString(L"").is32());
    EXPECT_TRUE(wideString(nullptr).isEmpty());
    // Equality goes by the characters, not by the storage width.
    EXPECT_EQ(wideString(L"plain"), CString("plain"));
}

TEST(SystemErrorTextTest, JoinsLinesAndReleases)
{
    // The leading identifier is not shown, and %1 is replaced by the first argument, which gives
    // "Broken x.".
    CError* chain = raiseError("@zunstr_T_t Broken %1.", {CString("x")});
    // The call releases the chain, so the pointer must not be used after it.
    const std::string text = str(CSystem::errorTextAndRelease(chain));
    EXPECT_EQ(text.rfind("Broken x.\n", 0), 0u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_TRUE(CSystem::errorTextAndRelease(nullptr).isEmpty());

    testing::internal::CaptureStdout();
    // An error without text prints nothing at all, not even the newline that precedes a shown
    // message.
    CSystem::printAndReleaseErrors(raiseError(""));
    CSystem::printAndReleaseErrors(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    CSystem::printAndReleaseErrors(raiseError("@zunstr_T_t Shown."));
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("\nShown.\n", 0), 0u);
}

// ---------------------------------------------------------------------------
// Folders on disk

// Removes a tree through folder descriptors, so that paths longer than the
// system's limit go too.
void removeTree(int parentFd, const char* name)
{
    // O_NOFOLLOW makes the open fail on a symbolic link, so the link itself is unlinked below and
    // its target keeps its contents.
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0)
    {
        unlinkat(parentFd, name, 0);
        return;
    }
    // The stream takes over the descriptor: closedir closes it, and a separate close would be
    // wrong.
    DIR* dir = fdopendir(fd);
    // The names are gathered first because deleting entries during readdir can affect what it
    // still returns.
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir))
    {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    // Each call gets one name relative to an open folder, so the length of the full path never
    // matters. One descriptor stays open per level.
    for (const std::string& n : names)
        removeTree(dirfd(dir), n.c_str());
    closedir(dir);
    // AT_REMOVEDIR works only on an empty folder, hence after the children.
    unlinkat(parentFd, name, AT_REMOVEDIR);
}

class SystemFoldersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // An array, because mkdtemp writes the chosen name over the X characters.
        char pattern[] = "/tmp/zun-system-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { removeTree(AT_FDCWD, dir.c_str()); }

    std::string path(const std::string& name) const { return dir + "/" + name; }
    CString cpath(const std::string& name) const { return utf8(path(name).c_str()); }
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // function returns.
    void touch(const std::string& name) const { std::ofstream(path(name)) << "x"; }
    // Asks the system directly, so that the results of CSystem are not checked with its own
    // functions.
    static bool isFolder(const std::string& p)
    {
        struct stat st
        {
        };
        return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }

    std::string dir;
};

TEST_F(SystemFoldersTest, EmptyPathsExist)
{
    // An empty path counts as existing, although createFolderPath refuses to create one.
    EXPECT_TRUE(CSystem::folderExists(CString()));
    EXPECT_TRUE(CSystem::fileExists(CString()));
    EXPECT_FALSE(CSystem::folderExists(cpath("missing")));
    EXPECT_FALSE(CSystem::fileExists(cpath("missing")));
}

TEST_F(SystemFoldersTest, CreateFolderPathMakesEveryMissingParent)
{
    EXPECT_TRUE(CSystem::createFolderPath(cpath("a/b/")));
    EXPECT_TRUE(isFolder(path("a")));
    EXPECT_TRUE(isFolder(path("a/b")));
    EXPECT_TRUE(CSystem::createFolderPath(cpath("a/b/"))); // all there already
    // Doubled slashes and backslashes are accepted as separators, and the last part is created
    // without a closing slash too.
    EXPECT_TRUE(CSystem::createFolderPath(cpath("a//b\\c\\d")));
    EXPECT_TRUE(isFolder(path("a/b/c/d")));
    EXPECT_FALSE(CSystem::createFolderPath(CString()));
}

TEST_F(SystemFoldersTest, CreateFolderPathFailsOnAFileInTheWay)
{
    // A plain file takes the name that the first folder would need.
    touch("a");
    EXPECT_FALSE(CSystem::createFolderPath(cpath("a/b/")));
    EXPECT_FALSE(isFolder(path("a/b")));
}

TEST_F(SystemFoldersTest, NonAsciiPathsReachTheSystemAsUtf8)
{
    const CString folder = utf8((dir + "/Pr\xC3\xA9sets \xE2\x82\xAC").c_str());
    // The euro sign does not fit in 8 bits, so the path has 32-bit storage and must be converted
    // before it reaches the system.
    ASSERT_TRUE(folder.is32());
    ASSERT_TRUE(CSystem::createFolderPath(folder));
    EXPECT_TRUE(isFolder(path("Pr\xC3\xA9sets \xE2\x82\xAC")));
    touch("Pr\xC3\xA9sets \xE2\x82\xAC/x.txt");
    EXPECT_TRUE(CSystem::renameFile(folder + "/x.txt", folder + "/y.txt"));
    EXPECT_TRUE(CSystem::fileExists(folder + "/y.txt"));
    EXPECT_TRUE(CSystem::deleteFile(folder + "/y.txt"));
    EXPECT_TRUE(CSystem::deleteFolder(folder));
    EXPECT_FALSE(CSystem::folderExists(folder));
}

TEST_F(SystemFoldersTest, FileTimesCompareBySecond)
{
    touch("old");
    touch("new");
    // The second entry of each array is the modification time. The files lie 0.1 seconds apart, at
    // 1000.9 and 1001.0; the fraction is cut off, not rounded, so the comparison is 1000 against
    // 1001.
    const timespec oldTimes[2] = {{0, 0}, {1000, 900000000}};
    const timespec newTimes[2] = {{0, 0}, {1001, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path("old").c_str(), oldTimes, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, path("new").c_str(), newTimes, 0), 0);
    int64_t seconds = 0;
    ASSERT_TRUE(CSystem::getFileTime(cpath("old"), seconds));
    EXPECT_EQ(seconds, 1000);
    EXPECT_TRUE(CSystem::isFileOlder(cpath("old"), cpath("new")));
    EXPECT_FALSE(CSystem::isFileOlder(cpath("new"), cpath("old")));
    EXPECT_FALSE(CSystem::isFileOlder(cpath("old"), cpath("old")));
    // A missing file counts as older than an existing one.
    EXPECT_TRUE(CSystem::isFileOlder(cpath("missing"), cpath("old")));
}

TEST_F(SystemFoldersTest, CollectFilesRecursesSkipsHiddenAndNeverFollowsLinks)
{
    touch("a.txt");
    touch(".hidden");
    ASSERT_TRUE(CSystem::createFolderPath(cpath("sub")));
    touch("sub/b.txt");
    touch("sub/c.bak");
    // A link to a folder is taken as a file, so the scan cannot loop.
    ASSERT_EQ(symlink(".", path("sub/loop").c_str()), 0);

    CTreeMap<CString, CSystem::CFileRecord> out;
    // An entry that is already there must survive, because the scan adds to the map and does not
    // clear it.
    out[CString("kept")].name = "kept";
    CObjArray<CString> none, excludes;
    excludes.add("*.bak");
    CError* e = CSystem::collectFiles(utf8(dir.c_str()), true, true, out, none, excludes);
    ASSERT_EQ(e, nullptr) << str(CSystem::errorTextAndRelease(e));

    std::vector<std::pair<std::string, bool>> seen;
    // The map is walked in key order. The paths start with '/', which sorts before the 'k' of
    // "kept", so that entry comes last.
    for (auto& node : out)
        seen.emplace_back(str(node.key), node.value.isFolder);
    const std::vector<std::pair<std::string, bool>> expected = {
        {dir + "/a.txt", false},    {dir + "/sub", true}, {dir + "/sub/b.txt", false},
        {dir + "/sub/loop", false}, {"kept", false},
    };
    EXPECT_EQ(seen, expected);
    // The key is the full path, while the record's name holds only its last part.
    EXPECT_EQ(str(out[utf8((dir + "/sub/b.txt").c_str())].name), "b.txt");
}

TEST_F(SystemFoldersTest, CollectFilesWithoutRecursionListsOnlyTheFolder)
{
    touch("a.txt");
    ASSERT_TRUE(CSystem::createFolderPath(cpath("sub")));
    touch("sub/b.txt");
    CTreeMap<CString, CSystem::CFileRecord> out;
    CObjArray<CString> none;
    // The closing slash must not appear twice in the keys. Without recursion the subfolder itself
    // is not listed either, so one entry remains.
    ASSERT_EQ(CSystem::collectFiles(utf8((dir + "/").c_str()), false, true, out, none, none), nullptr);
    ASSERT_EQ(out.count(), 1);
    EXPECT_EQ(str(out.begin()->key), dir + "/a.txt");
}

TEST_F(SystemFoldersTest, CollectFilesOnAMissingFolderNamesIt)
{
    CTreeMap<CString, CSystem::CFileRecord> out;
    CObjArray<CString> none;
    CError* e = CSystem::collectFiles(cpath("missing"), true, false, out, none, none);
    ASSERT_NE(e, nullptr);
    // The message shows the folder with the slash that the scan added.
    EXPECT_EQ(str(e->lines[0]), "Folder '" + path("missing") + "/' cannot be opened");
    deleteError(e);
    EXPECT_EQ(out.count(), 0);
}

// A folder nested beyond the system's path limit cannot be opened: the scan
// returns the error and keeps what it found on the way down.
TEST_F(SystemFoldersTest, CollectFilesKeepsWhatItFoundWhenANestedScanFails)
{
    const std::string name(200, 'd');
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Each level adds 201 characters with its slash, so 25 levels make more than 5000, beyond the
    // 4096 that Linux allows for a path. Creating each folder relative to its parent's descriptor
    // avoids that limit here.
    for (int level = 0; level < 25; ++level)
    {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);
    CTreeMap<CString, CSystem::CFileRecord> out;
    CObjArray<CString> none;
    CError* e = CSystem::collectFiles(utf8(dir.c_str()), true, true, out, none, none);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(str(e->lines[0]).find("cannot be opened"), std::string::npos);
    EXPECT_GT(e->lines.count(), 2); // wrapped at each level
    deleteError(e);
    EXPECT_GE(out.count(), 1);
    // The topmost nested folder was recorded before the scan reached the level that failed.
    EXPECT_TRUE(out.find(utf8((dir + "/" + name).c_str())) != nullptr);
}

// ---------------------------------------------------------------------------
// Settings folders and the bundle

class EnvironmentGuard
{
public:
    explicit EnvironmentGuard(const char* name)
        : m_name(name)
    {
        // The value is copied because later changes to the environment may overwrite what getenv
        // returned. m_had keeps an unset variable apart from an empty one, so that the destructor
        // can restore either.
        const char* v = getenv(name);
        m_had = v != nullptr;
        if (v)
            m_value = v;
    }
    ~EnvironmentGuard()
    {
        if (m_had)
            setenv(m_name, m_value.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name has to outlive the guard; the tests pass literals.
    const char* m_name;
    bool m_had = false;
    std::string m_value;
};

TEST_F(SystemFoldersTest, UserPreferencesFolderFollowsXdgConfigHome)
{
    // Made before the variable is changed. Its destructor also restores the value when an ASSERT
    // ends the test early.
    EnvironmentGuard xdg("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    EXPECT_EQ(str(CSystem::getUserPreferencesFolder()), dir + "/");
}

TEST_F(SystemFoldersTest, UserPreferencesFolderWithoutXdgIsHomeDotConfig)
{
    EnvironmentGuard xdg("XDG_CONFIG_HOME");
    EnvironmentGuard home("HOME");
    unsetenv("XDG_CONFIG_HOME");
    // This folder is never created, so the path has to be built without asking whether it exists.
    // The é checks that the variable is read as UTF-8.
    const std::string fakeHome = dir + "/h\xC3\xA9";
    setenv("HOME", fakeHome.c_str(), 1);
    EXPECT_EQ(str(CSystem::getUserPreferencesFolder()), fakeHome + "/.config/");
}

TEST(SystemPreferencesTest, LocalFolderIsAnAbsoluteFolder)
{
    // The location depends on the machine, so only its form is checked.
    const std::string folder = str(CSystem::getLocalPreferencesFolder());
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
}

class SystemBundlePathTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Both globals are emptied because the bundle folder is set only once: a value from
        // earlier would keep the tests from seeing a new one.
        savedPath = g_bundlePath;
        savedFolder = g_bundleFolder;
        g_bundlePath = g_emptyString;
        g_bundleFolder = g_emptyString;
    }
    void TearDown() override
    {
        g_bundlePath = savedPath;
        g_bundleFolder = savedFolder;
    }

    CString savedPath, savedFolder;
};

TEST_F(SystemBundlePathTest, ModuleInsideABundleSetsPathAndFolderOnce)
{
    // The bundle is the folder that holds Contents, and the bundle folder is its parent with a
    // closing slash. The parent here is itself called ".vst3" and must not be mistaken for the
    // bundle.
    CSystem::initBundlePath(CString("com.example.q"),
                            utf8("/home/u/.vst3/Q\xC3\xBC.vst3/Contents/x86_64-linux/Q.so"));
    EXPECT_EQ(str(g_bundlePath), "/home/u/.vst3/Q\xC3\xBC.vst3");
    EXPECT_EQ(str(g_bundleFolder), "/home/u/.vst3/");
    // The folder is set at most once.
    CSystem::initBundlePath(CString("com.example.q"), CString("/opt/R.vst3/Contents/x86_64-linux/R.so"));
    // The second call replaces the path, but the folder keeps its first value.
    EXPECT_EQ(str(g_bundlePath), "/opt/R.vst3");
    EXPECT_EQ(str(g_bundleFolder), "/home/u/.vst3/");
}

TEST_F(SystemBundlePathTest, WithoutIdentifierOrBundleThePathStays)
{
    // Without an identifier nothing is set, even though the module lies in a bundle. With one, a
    // plain library path changes nothing either.
    CSystem::initBundlePath(CString(), CString("/a/Q.vst3/Contents/x86_64-linux/Q.so"));
    EXPECT_TRUE(g_bundlePath.isEmpty());
    EXPECT_TRUE(g_bundleFolder.isEmpty());
    CSystem::initBundlePath(CString("id"), CString("/usr/lib/libq.so"));
    EXPECT_TRUE(g_bundlePath.isEmpty());
    EXPECT_TRUE(g_bundleFolder.isEmpty());
    // The test program lies in no bundle.
    CSystem::initBundlePath(CString("id"));
    EXPECT_TRUE(g_bundlePath.isEmpty());
}

} // namespace
