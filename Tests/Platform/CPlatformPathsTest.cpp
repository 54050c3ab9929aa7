/*
 * Checks how the bundle, module, configuration and working folders are found. The rules that
 * depend on a path or on environment values are tested through overloads that take those values as
 * arguments, so tables can cover them without touching the process. A few tests use the real
 * environment, the running program and the working folder. Folders come back with a trailing
 * slash, bundle paths without one, and an empty string means that nothing was found.
 */
#include "Platform/CPlatformPaths.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace zun::platform;

namespace
{

struct BundleCase
{
    const char* module;
    const char* bundle;
};

class BundlePathTest : public testing::TestWithParam<BundleCase>
{
};

// The search goes from the module outwards and stops at the first name that ends in .vst3.
TEST_P(BundlePathTest, NearestVst3FolderAroundTheModule)
{
    EXPECT_EQ(bundlePathFromModulePath(GetParam().module), GetParam().bundle);
}

// With Outer.vst3/Inner.vst3 the inner folder wins, being nearer to the module. The name must end
// in .vst3 and have something before it, so X.vst3x and a bare .vst3 folder give an empty result.
// Doubled slashes do not get in the way.
const BundleCase kBundleCases[] = {
    {"/home/u/.vst3/Quorvel.vst3/Contents/x86_64-linux/Quorvel.so", "/home/u/.vst3/Quorvel.vst3"},
    {"/usr/lib/vst3/X.vst3/Contents/aarch64-linux/X.so", "/usr/lib/vst3/X.vst3"},
    {"/a/Outer.vst3/Inner.vst3/Contents/x86_64-linux/I.so", "/a/Outer.vst3/Inner.vst3"},
    {"/a/Plain.vst3", "/a/Plain.vst3"}, // a module file that is its own bundle
    {"/Top.vst3/Contents/x86_64-linux/T.so", "/Top.vst3"},
    {"rel/Y.vst3/Contents/x86_64-linux/Y.so", "rel/Y.vst3"},
    {"/a/X.vst3//Contents//x86_64-linux/X.so", "/a/X.vst3"},
    {"/usr/lib/libzun.so", ""},
    {"/a/X.vst3x/Contents/x86_64-linux/X.so", ""},
    {"/a/.vst3/Contents/x86_64-linux/X.so", ""},
    {"X.so", ""},
    {"", ""},
};
INSTANTIATE_TEST_SUITE_P(Layouts, BundlePathTest, testing::ValuesIn(kBundleCases));

TEST(OwnModulePathTest, NamesTheRunningProgram)
{
    // This code is linked into the test program itself.
    const std::string path = ownModulePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    char expected[PATH_MAX];
    char actual[PATH_MAX];
    // Both paths are resolved before the comparison, since either may lead through symbolic links.
    ASSERT_NE(realpath("/proc/self/exe", expected), nullptr);
    ASSERT_NE(realpath(path.c_str(), actual), nullptr);
    EXPECT_STREQ(actual, expected);
}

// A null pointer represents a variable that is not set, as getenv would return it.
struct ConfigCase
{
    const char* xdgConfigHome;
    const char* home;
    const char* folder;
};

class UserConfigFolderTest : public testing::TestWithParam<ConfigCase>
{
};

TEST_P(UserConfigFolderTest, XdgConfigHomeElseHomeDotConfig)
{
    EXPECT_EQ(userConfigFolder(GetParam().xdgConfigHome, GetParam().home), GetParam().folder);
}

const ConfigCase kConfigCases[] = {
    {"/tmp/cfg", "/home/u", "/tmp/cfg/"},
    {"/tmp/cfg/", "/home/u", "/tmp/cfg/"},
    {nullptr, "/home/u", "/home/u/.config/"},
    {"", "/home/u/", "/home/u/.config/"},
    {"relative/cfg", "/home/u", "/home/u/.config/"}, // relative values are ignored
    {nullptr, "/", "/.config/"},
};
INSTANTIATE_TEST_SUITE_P(Environments, UserConfigFolderTest, testing::ValuesIn(kConfigCases));

TEST(UserConfigFolderTest, WithoutHomeFallsBackToThePasswordDatabase)
{
    const std::string folder = userConfigFolder(nullptr, nullptr);
    // Either the account has a home folder, or nothing is known.
    if (!folder.empty())
    {
        EXPECT_EQ(folder.front(), '/');
        // 9 is the length of "/.config/".
        EXPECT_EQ(folder.substr(folder.size() - 9), "/.config/");
    }
    // A home that is not absolute is treated like a missing one, so both calls must end at the
    // same fallback.
    EXPECT_EQ(userConfigFolder(nullptr, "not/absolute"), folder);
}

TEST(UserConfigFolderTest, ReadsTheEnvironment)
{
    const char* saved = getenv("XDG_CONFIG_HOME");
    // Copied, because setenv may invalidate the text that getenv returned. The pointer itself is
    // still needed below to tell an unset variable from an empty one.
    const std::string keep = saved ? saved : "";
    setenv("XDG_CONFIG_HOME", "/tmp/zun-config-test", 1);
    EXPECT_EQ(userConfigFolder(), "/tmp/zun-config-test/");
    if (saved)
        setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

struct SystemConfigCase
{
    const char* dirs;
    const char* folder;
};

class SystemConfigFolderTest : public testing::TestWithParam<SystemConfigCase>
{
};

TEST_P(SystemConfigFolderTest, FirstAbsoluteEntryElseEtcXdg)
{
    EXPECT_EQ(systemConfigFolder(GetParam().dirs), GetParam().folder);
}

// The list is split at colons, and empty or relative entries are passed over: "::/c" skips two
// empty entries and gives "/c/". A list without an absolute entry gives "/etc/xdg/", just like an
// unset one.
const SystemConfigCase kSystemConfigCases[] = {
    {nullptr, "/etc/xdg/"}, {"", "/etc/xdg/"}, {"/opt/cfg:/etc/xdg", "/opt/cfg/"},
    {"rel:/b/", "/b/"},     {"::/c", "/c/"},   {"rel", "/etc/xdg/"},
};
INSTANTIATE_TEST_SUITE_P(Environments, SystemConfigFolderTest, testing::ValuesIn(kSystemConfigCases));

TEST(CurrentFolderTest, WorkingFolderWithTrailingSlash)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string expected = cwd;
    // Only the root folder already ends in a slash.
    if (expected.back() != '/')
        expected += '/';
    EXPECT_EQ(currentFolder(), expected);
}

} // namespace
