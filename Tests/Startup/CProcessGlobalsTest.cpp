/*
 * Checks process start-up and shut-down from outside, by loading a module with dlopen, calling its
 * exported functions, unloading it and then reading the trace and log files it wrote. The module
 * picks up both file names from the environment while it loads, so they are set before dlopen, and
 * the files are read after dlclose so that they hold the release half too. The remaining tests
 * call the build-info parser and the random seed functions directly.
 */
#include "Startup/CProcessGlobals.h"
#include "Core/Threads/CRandom.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zun;

namespace
{

std::string str(const CString& s)
{
    // The buffer is a temporary that lasts to the end of this statement, so its text is copied
    // into the result before it goes.
    return std::string(CUTF8Buffer(s).c_str());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    // A file that can't be opened adds nothing, so the result is an empty string; for the trace,
    // the check that built is not empty catches that.
    s << in.rdbuf();
    return s.str();
}

TEST(ProcessGlobalsTest, LoadedModuleBuildsGlobalsInOrderAndReleasesThemInReverse)
{
    // A writable array, since mkdtemp replaces the X's in place.
    char folder[] = "/tmp/zunglobalsXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string tracePath = std::string(folder) + "/trace";
    const std::string logPath = std::string(folder) + "/log";
    setenv("ZUN_GLOBALS_TRACE", tracePath.c_str(), 1);
    setenv("ZUN_GLOBALS_LOG", logPath.c_str(), 1);

    void* module = dlopen(ZUN_GLOBALS_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto hooksBuilt = reinterpret_cast<int (*)()>(dlsym(module, "moduleHooksBuilt"));
    auto buildValue = reinterpret_cast<const char* (*)(const char*)>(dlsym(module, "moduleBuildInfo"));
    auto hasProject = reinterpret_cast<bool (*)()>(dlsym(module, "moduleHasSharedProject"));
    auto title = reinterpret_cast<const char* (*)()>(dlsym(module, "moduleTitle"));
    ASSERT_TRUE(hooksBuilt && buildValue && hasProject && title);
    EXPECT_EQ(hooksBuilt(), 2);
    // The module returns a pointer into one static string that the next call overwrites, so each
    // result is compared at once.
    EXPECT_STREQ(buildValue("_build-plat"), "gcc-linux64");
    EXPECT_STREQ(buildValue("a"), "b");
    EXPECT_STREQ(buildValue("lone"), "");
    EXPECT_EQ(buildValue(""), nullptr);
    EXPECT_TRUE(hasProject());
    EXPECT_STREQ(title(), "Brelmont Quorvel VST3 ");
    EXPECT_EQ(dlclose(module), 0);
    unsetenv("ZUN_GLOBALS_TRACE");
    unsetenv("ZUN_GLOBALS_LOG");

    // A trace line is a sign and a number: "+7" puts 7 in built, "-7" puts 7 in released.
    std::vector<int> built, released;
    std::istringstream lines(readFile(tracePath));
    for (std::string line; std::getline(lines, line);)
        (line[0] == '+' ? built : released).push_back(std::stoi(line.substr(1)));
    ASSERT_FALSE(built.empty());
    EXPECT_TRUE(std::is_sorted(built.begin(), built.end()));
    EXPECT_EQ(built.front(), kSlotStartTime);
    EXPECT_EQ(built.back(), kSlotStartUp);
    // The hook's own release line sits inside its slot's exit.
    std::vector<int> slotsReleased;
    // The module's hook traces 1000 plus its slot, so numbers from 1000 up are left out before the
    // order is compared.
    for (int slot : released)
        if (slot < 1000)
            slotsReleased.push_back(slot);
    EXPECT_EQ(slotsReleased, std::vector<int>(built.rbegin(), built.rend()));
    EXPECT_NE(std::find(released.begin(), released.end(), 1000 + kSlotBrushCache), released.end());

    const std::string log = readFile(logPath);
    // Searching backwards from position 0 can match only there, so this asks that the log begins
    // with the line.
    EXPECT_EQ(log.rfind("Initializing application...\n", 0), 0u);
    EXPECT_NE(log.find("loadXMLData \"SharedData.xml\" init time: "), std::string::npos);
    EXPECT_NE(log.find("Finalizing application...\n"), std::string::npos);
}

TEST(ProcessGlobalsTest, BuildInfoParsing)
{
    struct Case
    {
        const char* text;
        std::vector<std::pair<std::string, std::string>> expected;
    };
    const Case cases[] = {
        {"a=b=c", {{"a", "b"}}},
        {"key", {{"key", ""}}},
        {"x=1;;y=2", {{"x", "1"}, {"y", "2"}}},
        {"k=1;k=2", {{"k", "2"}}},
        {"", {}},
        {nullptr, {}},
    };
    for (const Case& c : cases)
    {
        CTreeMap<CString, CString> map;
        // An entry from before the call must be gone afterwards, even for empty or null text.
        map["stale"] = "value";
        parseBuildInfo(map, c.text);
        std::vector<std::pair<std::string, std::string>> got;
        for (auto& n : map)
            got.emplace_back(str(n.key), str(n.value));
        EXPECT_EQ(got, c.expected) << (c.text ? c.text : "(null)");
    }
}

TEST(ProcessGlobalsTest, ProductBuildInfoNamesThisPlatform)
{
    CTreeMap<CString, CString> map;
    parseBuildInfo(map, productBuildInfo());
    // Stops the test before a null node is dereferenced below.
    ASSERT_NE(map.find("_build-arch-list"), nullptr);
#if defined(__x86_64__)
    EXPECT_EQ(str(map.find("_build-arch-list")->value), "x86_64");
#endif
    EXPECT_NE(str(map.find("_build-plat")->value).find("-linux64"), std::string::npos);
    EXPECT_EQ(str(map.find("_plugin-format")->value), "VST3");
    EXPECT_EQ(str(map.find("_bundle-id")->value), "com.brelmont.audio-plugins.VST3.Quorvel");
    EXPECT_EQ(map.count(), 5);
}

TEST(RandomTest, UsersReadConsecutiveCounterValuesAcrossThreads)
{
    const uint64_t first = nextRandomSeed();
    EXPECT_EQ(nextRandomSeed(), first + 1);
    constexpr int kThreads = 4, kEach = 1000;
    // Each thread appends to its own vector, and the outer one is sized beforehand, so no lock is
    // needed.
    std::vector<std::vector<uint64_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int i = 0; i < kEach; ++i)
                    seen[size_t(t)].push_back(nextRandomSeed());
            });
    for (auto& th : threads)
        th.join();
    std::set<uint64_t> all;
    for (auto& v : seen)
        all.insert(v.begin(), v.end());
    // The set drops duplicates, so 4000 entries mean no value was handed out twice.
    ASSERT_EQ(all.size(), size_t(kThreads * kEach));
    // With 4000 distinct values, a span of 3999 leaves no gap: from 10 they would end at 4009.
    EXPECT_EQ(*all.rbegin() - *all.begin(), uint64_t(kThreads * kEach - 1));
}

TEST(RandomTest, SeedsDependOnTheTime)
{
    CRandomState a, b;
    initRandomState(a, 1000, 1);
    initRandomState(b, 1000, 2);
    // Both calls pass 1000, so a counter set from that alone would be equal and fail here.
    EXPECT_NE(a.counter, b.counter);
    releaseRandomState(a);
    releaseRandomState(b);
}

} // namespace
