/*
 * Checks the process-wide record of which window holds the key focus. Windows take it with acquire
 * and give it up with release, and holder reports the current one or null. The first two tests
 * walk through takeover, foreign release and destruction on one thread, and the last repeats
 * acquire, look and release from several threads at once.
 */
#include "UI/Windows/CKeyWindowHolder.h"
#include "UI/Windows/CSharedDataWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace zun;

namespace
{

// A window with no content view: only the holder's bookkeeping runs.
class CBareWindow final : public CSharedDataWindow
{
public:
    CObject* sharedRootView() const noexcept override { return nullptr; }
    platform::CSurfaceRect sharedScreenRect() const override { return {}; }
    double sharedBackingScale() const noexcept override { return 1.0; }
    CWindowInnerBorder sharedInnerBorder() const noexcept override { return {}; }
    CObject* sharedViewAtPixel(double, double, bool, bool) const override { return nullptr; }
    CWindowContentView* sharedContentView() const noexcept override { return nullptr; }
    bool sharedIsEmbedded() const noexcept override { return true; }
    bool sharedIsClosePending() const noexcept override { return false; }
};

TEST(KeyWindowHolderTest, ReleaseOnlyClearsTheOwnWindow)
{
    CBareWindow a, b;
    keywindow::acquire(&a);
    // The holder is a, so a release by b must change nothing.
    keywindow::release(&b);
    EXPECT_EQ(keywindow::holder(), &a);
    // Taking over needs no release by a first; the latest acquire wins.
    keywindow::acquire(&b);
    EXPECT_EQ(keywindow::holder(), &b);
    keywindow::release(&b);
    EXPECT_EQ(keywindow::holder(), nullptr);
}

TEST(KeyWindowHolderTest, AWindowThatGoesReleasesIt)
{
    auto w = std::make_unique<CBareWindow>();
    keywindow::acquire(w.get());
    // Destroying the window must clear the record by itself, otherwise holder would return a
    // dangling pointer.
    w.reset();
    EXPECT_EQ(keywindow::holder(), nullptr);
}

// Several instances' threads move the holder at once (ThreadSanitizer watches).
TEST(KeyWindowHolderTest, ConcurrentAcquireAndReleaseLeaveAConsistentHolder)
{
    constexpr int kThreads = 4;
    // Filled before the first thread starts and left unchanged until all are joined, so the
    // threads can walk it without a lock.
    std::vector<std::unique_ptr<CBareWindow>> windows;
    for (int i = 0; i < kThreads; ++i)
        windows.push_back(std::make_unique<CBareWindow>());
    std::atomic<int> strays{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                CBareWindow* mine = windows[t].get();
                for (int i = 0; i < 5000; ++i)
                {
                    keywindow::acquire(mine);
                    // This may be another thread's window or null. If thread 1 acquires right
                    // after thread 0, thread 0 sees window 1 here and its own release then does
                    // nothing.
                    CSharedDataWindow* now = keywindow::holder();
                    bool known = now == nullptr;
                    for (auto& w : windows)
                        known = known || now == w.get();
                    // Counted rather than asserted in the loop, so a single check after the joins
                    // covers all iterations.
                    if (!known)
                        ++strays;
                    keywindow::release(mine);
                }
            });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(strays.load(), 0);
    // Whichever thread acquired last also released afterwards, and no acquire followed, so the
    // record must end up empty.
    EXPECT_EQ(keywindow::holder(), nullptr);
}

} // namespace
