/*
 * Checks two halves of opening a link: which links become an xdg-open argument list, and how an
 * argument list is run as a child process. The first test only compares returned lists. The second
 * starts a real shell that writes into a temporary folder, then advances a manual clock and pumps
 * the loop by hand until the child is reaped.
 */
#include "Platform/CClock.h"
#include "Platform/CManualRunLoop.h"
#include "Platform/CURLLauncher.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using namespace zun::platform;

namespace
{

TEST(URLOpenCommand, OnlyWebAndMailLinksBecomeOneArgumentOfXdgOpen)
{
    // The space is neither escaped nor split on: the whole link stays one element.
    EXPECT_EQ(urlOpenCommand("https://example.org/a b"),
              (std::vector<std::string>{"xdg-open", "https://example.org/a b"}));
    EXPECT_EQ(urlOpenCommand("Http://x").size(), 2u);
    EXPECT_EQ(urlOpenCommand("mailto:a@b").size(), 2u);
    EXPECT_TRUE(urlOpenCommand("ftp://example.org").empty());
    EXPECT_TRUE(urlOpenCommand("file:///etc/passwd").empty());
    // The scheme must begin at the first character. A leading dash could otherwise be read as an
    // option.
    EXPECT_TRUE(urlOpenCommand(" https://example.org").empty());
    EXPECT_TRUE(urlOpenCommand("-https://x").empty());
    EXPECT_TRUE(urlOpenCommand("mailto:").empty());
}

// The child gets its arguments as they are (no shell), runs without the caller
// waiting, and is reaped from the loop's timer once it has ended.
TEST(SpawnLauncher, StartsWithoutAShellAndReapsTheChildFromTheLoop)
{
    CManualClock clock;
    CManualRunLoop loop(clock);
    char folder[] = "/tmp/zun-launch-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string out = std::string(folder) + "/args";
    const std::string marker = std::string(folder) + "/ran";
    {
        CSpawnLauncher launcher(loop);
        // printf's format is the program's own; the link after it would run a
        // command if anything went through a shell.
        const std::string link = "https://example.org/?a=1&b=2;touch " + marker;
        // After sh -c, the word following the script becomes $0, so link is $1 and out is $2.
        ASSERT_TRUE(launcher.launch({"sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", link, out}));
        EXPECT_EQ(loop.timerCount(), 1);
        // The count is static, not per launcher, hence at least one.
        EXPECT_GE(CSpawnLauncher::unreapedCount(), 1);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (CSpawnLauncher::unreapedCount() > 0 && std::chrono::steady_clock::now() < end)
        {
            // Loop time jumps half a second per turn, while the short real sleep lets the child
            // get on.
            clock.advanceSeconds(0.5);
            loop.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(CSpawnLauncher::unreapedCount(), 0);
        EXPECT_EQ(loop.timerCount(), 0) << "the timer goes with the last child";
        std::ifstream in(out);
        std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got, link);
        EXPECT_NE(::access(marker.c_str(), F_OK), 0);

        EXPECT_FALSE(launcher.launch({"zun-no-such-program-here"}));
        EXPECT_FALSE(launcher.launch({}));
    }
    std::remove(out.c_str());
    ::rmdir(folder);
}

} // namespace
