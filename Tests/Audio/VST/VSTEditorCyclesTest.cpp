// The product bundle's editor opened and closed many times in the test host
// under Xvfb while an audio thread processes blocks, as a user opening and
// closing the plug-in's window during playback does. What an open leaves behind
// (pooled blocks, descriptors, X windows, host-loop registrations, event
// bridges, threads) must not grow: after the first cycle and after the last the
// counts are equal. Some cycles close with a button held on the curve editor.
#include "BundleSymbols.h"
#include "X11EditorHost.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

#if defined(__SANITIZE_THREAD__)
constexpr int kDefaultCycles = 10;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int kDefaultCycles = 10;
#else
constexpr int kDefaultCycles = 100;
#endif
#else
constexpr int kDefaultCycles = 100;
#endif

// QUORVEL_EDITOR_CYCLES overrides the count (at least 2: the first and the last
// are compared).
int cycleCount()
{
    const char* text = std::getenv("QUORVEL_EDITOR_CYCLES");
    const int n = text ? std::atoi(text) : 0;
    return n >= 2 ? n : kDefaultCycles;
}

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// Entries of a /proc folder, without "." and "..".
std::vector<std::string> entries(const char* folder)
{
    std::vector<std::string> out;
    if (DIR* dir = ::opendir(folder))
    {
        while (const dirent* e = ::readdir(dir))
            if (e->d_name[0] != '.')
                out.emplace_back(e->d_name);
        ::closedir(dir);
    }
    return out;
}

int threadsNamed(const std::string& name)
{
    int n = 0;
    for (const std::string& task : entries("/proc/self/task"))
    {
        std::ifstream comm("/proc/self/task/" + task + "/comm");
        std::string line;
        n += std::getline(comm, line) && line == name;
    }
    return n;
}

struct Counts
{
    int64_t pooledBlocks = 0;
    size_t descriptors = 0;
    size_t parentWindows = 0;
    size_t rootWindows = 0;
    size_t watches = 0;
    size_t timers = 0;
    int bridges = 0;
    size_t threads = 0;
    int workers = 0;

    bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c)
{
    return out << "pooled blocks " << c.pooledBlocks << ", descriptors " << c.descriptors
               << ", windows under the parent " << c.parentWindows << ", under the root " << c.rootWindows
               << ", watches " << c.watches << ", timers " << c.timers << ", bridges " << c.bridges
               << ", threads " << c.threads << ", worker threads " << c.workers;
}

// A host's audio thread: stereo blocks of a quiet tone until stopped. The test
// holds `gate` while it counts, so that no block is half way through.
class AudioThread
{
public:
    explicit AudioThread(IAudioProcessor* processor)
        : m_thread([this, processor] { run(processor); })
    {
    }
    ~AudioThread()
    {
        m_stop = true;
        m_thread.join();
    }
    int64_t blocks() const { return m_blocks.load(); }
    std::mutex gate;

private:
    void run(IAudioProcessor* processor)
    {
        Buffers<float> in(2, kBlock), out(2, kBlock);
        for (int64_t b = 0; !m_stop; ++b)
        {
            for (auto& channel : in.samples)
                for (int i = 0; i < kBlock; ++i)
                    channel[size_t(i)] = float(0.1 * std::sin(0.05 * double(b * kBlock + i)));
            StereoBlock block(in.pointers.data(), out.pointers.data(), kBlock);
            {
                std::lock_guard<std::mutex> hold(gate);
                processor->process(block.data);
            }
            m_blocks.fetch_add(1);
            // Roughly the pace of a host's blocks, so the editor gets its turns.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_blocks{0};
    std::thread m_thread;
};

TEST(VSTEditorCyclesTest, OpeningAndClosingLeavesNothingBehind)
{
    X11EditorHost host;
    if (!host.skipReason().empty())
        GTEST_SKIP() << host.skipReason();
    Display* display = host.display();
    int event = 0, error = 0, major = 0, minor = 0;
    const bool canAct = XTestQueryExtension(display, &event, &error, &major, &minor);

    ASSERT_TRUE(host.load(ZUN_PRODUCT_BUNDLE));
    IAudioProcessor* processor = host.processor;

    // The bundle's own counters, behind its hidden symbols.
    const BundleSymbols symbols(reinterpret_cast<const void*>(host.bundle->getFactory));
    const auto liveBlocks = symbols.function<int64_t()>("_ZN3zun16CZunMemAllocator10liveBlocksEv");
    const auto bridges = symbols.function<int()>("_ZN3zun14CUIEventBridge15registeredCountEv");
    ASSERT_NE(liveBlocks, nullptr) << "the bundle has no symbol table";
    ASSERT_NE(bridges, nullptr);

    ASSERT_TRUE(host.startProcessing(kRate, kBlock));

    const Window root = DefaultRootWindow(display);
    const Window parent = host.makeParent(1000, 700);
    FakeHostRunLoop& loop = host.loop;
    const auto pump = [&](int rounds)
    {
        for (int round = 0; round < rounds; ++round)
            host.pumpOnce();
    };

    const int cycles = cycleCount();
    Counts first, last;
    int mostWorkers = 0;
    {
        AudioThread audio(processor);
        for (int cycle = 1; cycle <= cycles; ++cycle)
        {
            ASSERT_TRUE(host.openEditor()) << "cycle " << cycle;
            ASSERT_TRUE(host.waitForChildren(1)) << "cycle " << cycle << ": no editor window";

            pump(3);

            // Every fifth cycle closes in the middle of a press on the curve
            // editor; the others after the pointer passed over it.
            if (canAct)
            {
                XTestFakeMotionEvent(display, -1, 300 + cycle % 7 * 20, 200, 0);
                if (cycle % 5 == 0)
                    XTestFakeButtonEvent(display, 1, True, 0);
                XTestFakeMotionEvent(display, -1, 320 + cycle % 7 * 20, 220, 0);
                pump(3);
            }
            mostWorkers = std::max(mostWorkers, threadsNamed("worker-thread"));

            host.closeEditor();
            if (canAct)
            {
                if (cycle % 5 == 0)
                    XTestFakeButtonEvent(display, 1, False, 0);
                XTestFakeMotionEvent(display, -1, 990, 690, 0);
            }
            ASSERT_TRUE(host.waitForChildren(0)) << "cycle " << cycle << ": the editor window stayed";

            if (cycle == 1 || cycle == cycles)
            {
                // What the editor posted on its way out is delivered before counting.
                pump(5);
                std::lock_guard<std::mutex> hold(audio.gate);
                Counts& c = cycle == 1 ? first : last;
                c.pooledBlocks = liveBlocks();
                c.descriptors = entries("/proc/self/fd").size();
                c.parentWindows = childWindows(display, parent).size();
                c.rootWindows = childWindows(display, root).size();
                c.watches = loop.watches.size();
                c.timers = loop.timers.size();
                c.bridges = bridges();
                c.threads = entries("/proc/self/task").size();
                c.workers = threadsNamed("worker-thread");
            }
        }
        EXPECT_GT(audio.blocks(), int64_t(cycles)) << "the audio thread hardly ran";
    }

    // Blocks in flight between the audio thread and the message queues vary by
    // a few at any instant (9 seen); a block kept by every cycle adds one per
    // cycle, which the hundred cycles of the full run show.
    const int64_t slack = 16;
    EXPECT_LE(std::llabs(last.pooledBlocks - first.pooledBlocks), slack)
        << "after cycle 1: " << first << "\nafter cycle " << cycles << ": " << last;
    Counts lastButBlocks = last;
    lastButBlocks.pooledBlocks = first.pooledBlocks;
    EXPECT_EQ(first, lastButBlocks) << "after cycle 1: " << first << "\nafter cycle " << cycles << ": "
                                    << last;
    // Closed, the editor holds nothing of the host's and no bridge.
    EXPECT_EQ(last.parentWindows, 0u);
    EXPECT_EQ(last.watches, 0u);
    EXPECT_EQ(last.timers, 0u);
    EXPECT_EQ(last.bridges, 0);
    // The renderer's extra threads: min(ceil(processors x 0.37), 9) - 1 at most.
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    const int bound = std::min(int(std::ceil(processors * 0.37)), 9) - 1;
    EXPECT_LE(mostWorkers, bound);
    EXPECT_LE(last.workers, bound);
    EXPECT_EQ(loop.refs, 1);
    EXPECT_EQ(host.frame.refs, 1);
    if (!canAct)
        std::printf("XTest missing: the cycles ran without pointer input\n");
    host.close();
}

} // namespace
