// The product bundle's editor opened and closed many times in the test host
// under Xvfb while an audio thread processes blocks, as a user opening and
// closing the plug-in's window during playback does. What an open leaves behind
// (pooled blocks, descriptors, X windows, host-loop registrations, event
// bridges, threads) must not grow: after the first cycle and after the last the
// counts are equal. Some cycles close with a button held on the curve editor,
// some with a drop-down open, one with a text field focused and typed into.
#include "Support/Eventually.h"
#include "BundleSymbols.h"
#include "CEditorHarness.h"
#include "X11EditorHost.h"

#include "UI/Views/CView.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// Open descriptors, but those on files under folder: the settings store's writer
// finishes on its own thread what a closing editor handed it (the palette
// cache), so at any instant it may hold one of its files open.
// What each descriptor outside the folder points at, so that a difference says
// which one came or went.
std::vector<std::string> descriptorsOutside(const std::string& folder)
{
    std::vector<std::string> targets;
    for (const std::string& fd : entries("/proc/self/fd"))
    {
        char target[4096];
        const std::string link = "/proc/self/fd/" + fd;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        // One closed since the listing (the listing's own handle among them) is gone.
        if (length <= 0)
            continue;
        const std::string to(target, size_t(length));
        if (!folder.empty() && to.rfind(folder, 0) == 0)
            continue;
        targets.push_back(to);
    }
    std::sort(targets.begin(), targets.end());
    return targets;
}

// Whether every descriptor in `later` was open in `earlier` too: one opened for
// a moment may be open at either count, one kept by every cycle is new at the end.
bool noNewDescriptors(const std::vector<std::string>& later, const std::vector<std::string>& earlier)
{
    return std::includes(earlier.begin(), earlier.end(), later.begin(), later.end());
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
    std::vector<std::string> descriptors;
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
    out << "pooled blocks " << c.pooledBlocks << ", descriptors " << c.descriptors.size() << " (";
    for (size_t i = 0; i < c.descriptors.size(); ++i)
        out << (i ? ", " : "") << c.descriptors[i];
    return out << "), windows under the parent " << c.parentWindows << ", under the root " << c.rootWindows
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

// The settings of this test only: a fresh XDG_CONFIG_HOME for the bundle, so
// that the user's (a stored editor scale) cannot move what the test clicks.
class FreshConfig
{
public:
    FreshConfig()
    {
        std::string pattern = std::filesystem::temp_directory_path() / "quorvel-cycles-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_folder = pattern;
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            m_old = old, m_hadOld = true;
        if (!m_folder.empty())
            ::setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
    }
    ~FreshConfig()
    {
        if (m_hadOld)
            ::setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder, ignored);
    }
    bool made() const { return !m_folder.empty(); }
    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
    std::string m_old;
    bool m_hadOld = false;
};

// How a cycle ends: the pointer passed over the curve editor, a press held on
// it, a drop-down open, or a text field focused with typed text in it.
enum class Closing
{
    kPassing,
    kPressHeld,
    kDropDownOpen,
    kFieldTyped,
};

Closing closingOf(int cycle)
{
    if (cycle == 1)
        return Closing::kDropDownOpen;
    if (cycle == 3)
        return Closing::kFieldTyped;
    if (cycle % 5 == 0)
        return Closing::kPressHeld;
    if (cycle % 5 == 2)
        return Closing::kDropDownOpen;
    return Closing::kPassing;
}

constexpr const char* kDropDown = "ui.main-window.header.tools-room.scale.button";
constexpr const char* kField = "ui.main-window.meters.knobs.in-gain.readout";

// Where the headless editor draws a view: its centre in the window, whole
// pixels (backing scale 1). False when it shows no such view.
bool centreOf(zun::snapshot::CEditorHarness& harness, const char* path, int& x, int& y)
{
    auto* view = dynamic_cast<zun::CView*>(harness.uiRoot()->findObject(path));
    if (!view || view->lastTotalArea().isEmpty())
        return false;
    const zun::CAreaRect& a = view->lastTotalArea();
    x = int(std::floor(a.x + a.width / 2));
    y = int(std::floor(a.y + a.height / 2));
    return true;
}

TEST(VSTEditorCyclesTest, OpeningAndClosingLeavesNothingBehind)
{
    X11EditorHost host;
    if (!host.skipReason().empty())
        GTEST_SKIP() << host.skipReason();
    Display* display = host.display();
    int event = 0, error = 0, major = 0, minor = 0;
    const bool canAct = XTestQueryExtension(display, &event, &error, &major, &minor);

    // Where the drop-down's opener (the header's scale list) and a text field
    // (the input gain's read-out, whose double-click opens its edit box) are,
    // asked of the headless editor of the same size and (default) scale before
    // the bundle loads.
    const FreshConfig config;
    ASSERT_TRUE(config.made());
    int dropX = 0, dropY = 0, fieldX = 0, fieldY = 0;
    {
        zun::snapshot::CEditorHarness harness;
        ASSERT_EQ(harness.open(zun::snapshot::CEditorOptions{}), "");
        ASSERT_TRUE(centreOf(harness, kDropDown, dropX, dropY)) << kDropDown;
        ASSERT_TRUE(centreOf(harness, kField, fieldX, fieldY)) << kField;
    }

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
    // Keys the editor passes on to its host arrive here.
    XSelectInput(display, parent, KeyPressMask);
    FakeHostRunLoop& loop = host.loop;
    const auto pump = [&](int rounds)
    {
        for (int round = 0; round < rounds; ++round)
            host.pumpOnce();
    };
    // Turns of the loop until done() holds; false when it has not within a minute,
    // long enough for a loaded two-core machine.
    const auto waitFor = [&](const auto& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline)
        {
            host.pumpOnce();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    int passedKeys = 0;
    const auto countPassedKeys = [&]
    {
        XSync(display, False);
        XEvent e;
        while (XCheckTypedWindowEvent(display, parent, KeyPress, &e))
            passedKeys += e.xkey.send_event ? 1 : 0;
        return passedKeys;
    };
    const auto tap = [&](KeySym sym)
    {
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        pump(2);
    };
    // The editor's first frames, laid out and painted, before it is clicked.
    const auto settle = [&]
    {
        for (int round = 0; round < 20; ++round)
        {
            host.pumpOnce();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    const auto click = [&](int x, int y, int times)
    {
        XTestFakeMotionEvent(display, -1, x, y, 0);
        pump(3);
        for (int i = 0; i < times; ++i)
        {
            XTestFakeButtonEvent(display, 1, True, 0);
            pump(1);
            XTestFakeButtonEvent(display, 1, False, 0);
            pump(1);
        }
    };

    const int cycles = cycleCount();
    Counts first, last;
    int mostWorkers = 0;
    int dropDowns = 0, typedFields = 0;
    {
        AudioThread audio(processor);
        for (int cycle = 1; cycle <= cycles; ++cycle)
        {
            const size_t rootBefore = childWindows(display, root).size();
            ASSERT_TRUE(host.openEditor()) << "cycle " << cycle;
            ASSERT_TRUE(host.waitForChildren(1)) << "cycle " << cycle << ": no editor window";

            pump(3);
            int ox = 0, oy = 0;
            Window ignored = 0;
            ASSERT_TRUE(XTranslateCoordinates(display, childWindows(display, parent)[0], root, 0, 0, &ox, &oy,
                                              &ignored));

            // Every fifth cycle closes in the middle of a press on the curve
            // editor; the others after the pointer passed over it.
            const Closing closing = canAct ? closingOf(cycle) : Closing::kPassing;
            if (canAct)
            {
                XTestFakeMotionEvent(display, -1, 300 + cycle % 7 * 20, 200, 0);
                if (closing == Closing::kPressHeld)
                    XTestFakeButtonEvent(display, 1, True, 0);
                XTestFakeMotionEvent(display, -1, 320 + cycle % 7 * 20, 220, 0);
                pump(3);
            }
            // The first cycle also types into the field before it opens the
            // drop-down: what the process keeps after a first use (20 pooled
            // blocks after the first drop-down, seen never to grow after it) is
            // then in the first count, and any growth after it is a leak.
            const bool typeFirst = canAct && cycle == 1;
            if (closing == Closing::kDropDownOpen || closing == Closing::kFieldTyped)
                settle();
            if (closing == Closing::kFieldTyped || typeFirst)
            {
                // A key with nothing focused goes on to the host; once the
                // read-out's edit box has the focus, the typed keys stay in it.
                XTestFakeMotionEvent(display, -1, ox + fieldX, oy + fieldY, 0);
                pump(3);
                const int before = countPassedKeys();
                tap(XK_7);
                ASSERT_TRUE(waitFor([&] { return countPassedKeys() > before; }))
                    << "cycle " << cycle << ": a key with nothing focused did not reach the host";
                click(ox + fieldX, oy + fieldY, 2);
                pump(5);
                const int focused = countPassedKeys();
                tap(XK_1);
                tap(XK_2);
                pump(5);
                EXPECT_EQ(countPassedKeys(), focused)
                    << "cycle " << cycle << ": the edit box did not take the keys";
                typedFields += closing == Closing::kFieldTyped;
            }
            if (closing == Closing::kDropDownOpen)
            {
                // The drop-down is a window of its own under the root, shown.
                const std::vector<Window> before = childWindows(display, root);
                click(ox + dropX, oy + dropY, 1);
                const auto shownSince = [&]
                {
                    for (const Window w : childWindows(display, root))
                    {
                        XWindowAttributes a{};
                        if (std::find(before.begin(), before.end(), w) == before.end() &&
                            XGetWindowAttributes(display, w, &a) && a.map_state == IsViewable)
                            return true;
                    }
                    return false;
                };
                ASSERT_TRUE(waitFor(shownSince)) << "cycle " << cycle << ": the drop-down did not open";
                ++dropDowns;
            }
            mostWorkers = std::max(mostWorkers, threadsNamed("worker-thread"));

            host.closeEditor();
            if (canAct)
            {
                if (closing == Closing::kPressHeld)
                    XTestFakeButtonEvent(display, 1, False, 0);
                XTestFakeMotionEvent(display, -1, 990, 690, 0);
            }
            ASSERT_TRUE(host.waitForChildren(0)) << "cycle " << cycle << ": the editor window stayed";
            ASSERT_TRUE(waitFor([&] { return childWindows(display, root).size() == rootBefore; }))
                << "cycle " << cycle << ": a popup outlived the editor";

            if (cycle == 1 || cycle == cycles)
            {
                // What the editor posted on its way out is delivered before counting.
                pump(5);
                // Threads of the host, the X library or the sanitizers open a
                // descriptor for a moment now and then; one that stays is counted.
                if (cycle == cycles)
                    waitFor(
                        [&]
                        { return noNewDescriptors(descriptorsOutside(config.folder()), first.descriptors); });
                std::lock_guard<std::mutex> hold(audio.gate);
                Counts& c = cycle == 1 ? first : last;
                c.pooledBlocks = liveBlocks();
                c.descriptors = descriptorsOutside(config.folder());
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
    EXPECT_TRUE(noNewDescriptors(last.descriptors, first.descriptors))
        << "after cycle 1: " << first << "\nafter cycle " << cycles << ": " << last;
    Counts lastButBlocks = last;
    lastButBlocks.pooledBlocks = first.pooledBlocks;
    lastButBlocks.descriptors = first.descriptors;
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
    if (canAct)
    {
        EXPECT_EQ(dropDowns, 1 + (cycles + 3) / 5);
        EXPECT_EQ(typedFields, cycles >= 3 ? 1 : 0);
    }
    else
        std::printf("XTest missing: the cycles ran without pointer input\n");
    host.close();
}

// The editor's wakes a second: what its timers on the host's loop ask for.
double wakesPerSecond(const FakeHostRunLoop& loop)
{
    double rate = 0.0;
    for (const FakeHostRunLoop::Timer& t : loop.timers)
        rate += 1000.0 / double(t.ms);
    return rate;
}

// An open editor with no audio and no user settles to a slow poll of the audio
// side and stays there, however often its remaining timer fires; the first
// block the host processes brings its rate back. An editor whose timers never
// rest keeps the 20 Hz publication and the 10 Hz polls of the audio side (and
// while anything moves, the render timer) on the loop.
TEST(VSTEditorCyclesTest, AStoppedEditorRestsUntilAudioComes)
{
    X11EditorHost host;
    if (!host.skipReason().empty())
        GTEST_SKIP() << host.skipReason();
    const FreshConfig config;
    ASSERT_TRUE(config.made());
    ASSERT_TRUE(host.load(ZUN_PRODUCT_BUNDLE));
    ASSERT_TRUE(host.startProcessing(kRate, kBlock));
    host.makeParent(960, 540);
    ASSERT_TRUE(host.openEditor());
    ASSERT_TRUE(host.waitForChildren(1));
    const double busy = wakesPerSecond(host.loop);
    EXPECT_GE(busy, 20.0);

    // The idle rate: one timer at the editor's idle tick (4 a second). The
    // render timer rests once it has drawn nothing for its quiet time, which
    // the turns wait for.
    const double idle = 1.0 / 0.25 + 1e-9;
    const bool rested =
        zuntest::eventually([&] { return wakesPerSecond(host.loop) <= idle; }, [&] { host.pumpOnce(); });
    ASSERT_TRUE(rested) << "wakes a second: " << wakesPerSecond(host.loop);
    // Each turn fires every timer: 200 idle ticks, nothing wakes anything.
    for (int round = 0; round < 200; ++round)
    {
        host.pumpOnce();
        ASSERT_LE(wakesPerSecond(host.loop), idle) << "turn " << round;
    }

    // Audio: the next tick sees the host's calls and the rate comes back.
    bool woken = false;
    {
        AudioThread audio(host.processor);
        woken = zuntest::eventually([&] { return wakesPerSecond(host.loop) >= 20.0; },
                                    [&]
                                    {
                                        if (audio.blocks() > 0)
                                            host.pumpOnce();
                                    });
    }
    EXPECT_TRUE(woken) << "wakes a second: " << wakesPerSecond(host.loop);
    host.close();
}

} // namespace
