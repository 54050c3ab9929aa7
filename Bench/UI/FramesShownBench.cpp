// Frames the product's editor shows a second at its 60 fps setting while the
// spectrum moves: the bundle loaded by a host whose run loop fires each timer
// when its interval is up, the editor open in the host's window on a private
// Xvfb server, noise through the processor in real time on an audio thread.
// A frame is a turn of the host's loop (its due timers, then the descriptors
// that are readable, the editor's posted ticks among them) in which the editor
// put pixels on the server (its XShmPutImage and XPutImage calls, counted as
// they pass here).
// Two host loops: one that counts the next interval from the end of the call
// (most hosts' timers) and one that keeps its own fixed grid. The count is a
// result, not a goal the benchmark asserts; without Xvfb it is left out.
// GoogleTest before any X11 header: Xlib defines names it uses.
#include <gtest/gtest.h>

#include "X11EditorHost.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <thread>

namespace
{

std::atomic<long> g_puts{0};

template <typename F>
F nextSymbol(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// The bundle resolves these against the process first: counted, then passed on.
extern "C" Bool XShmPutImage(Display* d, Drawable w, GC gc, XImage* image, int sx, int sy, int dx, int dy,
                             unsigned width, unsigned height, Bool sendEvent)
{
    using F = Bool (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned, Bool);
    static const F next = nextSymbol<F>("XShmPutImage");
    g_puts.fetch_add(1, std::memory_order_relaxed);
    return next ? next(d, w, gc, image, sx, sy, dx, dy, width, height, sendEvent) : False;
}

extern "C" int XPutImage(Display* d, Drawable w, GC gc, XImage* image, int sx, int sy, int dx, int dy,
                         unsigned width, unsigned height)
{
    using F = int (*)(Display*, Drawable, GC, XImage*, int, int, int, int, unsigned, unsigned);
    static const F next = nextSymbol<F>("XPutImage");
    g_puts.fetch_add(1, std::memory_order_relaxed);
    return next ? next(d, w, gc, image, sx, sy, dx, dy, width, height) : 0;
}

namespace
{

using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// Noise through the processor at the pace of the audio, until stopped.
class AudioFeed
{
public:
    explicit AudioFeed(Steinberg::Vst::IAudioProcessor* processor)
        : m_processor(processor)
        , m_thread([this] { run(); })
    {
    }
    ~AudioFeed()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run()
    {
        vst_test::Buffers<float> in(2, kBlock), out(2, kBlock);
        std::minstd_rand random(7);
        std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
        const auto block =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kBlock / kRate));
        auto next = Clock::now();
        while (!m_stop)
        {
            for (auto& channel : in.samples)
                for (float& s : channel)
                    s = noise(random);
            vst_test::StereoBlock b(in.pointers.data(), out.pointers.data(), kBlock);
            m_processor->process(b.data);
            next += block;
            std::this_thread::sleep_until(next);
        }
    }

    Steinberg::Vst::IAudioProcessor* m_processor;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// state.range(0): 1 counts each interval from the end of the call, 0 keeps a
// fixed grid per timer.
void BM_FramesShownAt60(benchmark::State& state)
{
    const bool fromCallEnd = state.range(0) != 0;
    vst_test::X11EditorHost host;
    if (!host.skipReason().empty())
    {
        state.SkipWithError(host.skipReason().c_str());
        return;
    }
    if (!host.load(ZUN_PRODUCT_BUNDLE) || !host.startProcessing(kRate, kBlock))
    {
        state.SkipWithError("the bundle did not load or process");
        return;
    }
    host.makeParent(960, 540);
    if (!host.openEditor())
    {
        state.SkipWithError("no editor");
        return;
    }
    AudioFeed feed(host.processor);
    FakeHostRunLoop& loop = host.loop;
    // By registration: the editor installs a timer anew after each tick, and a
    // new handler may take a freed one's address, yet it starts its own interval.
    std::map<unsigned long, Clock::time_point> due;
    long frames = 0;
    double seconds = 0.0;
    const auto registered = [&](unsigned long serial)
    {
        return std::any_of(loop.timers.begin(), loop.timers.end(),
                           [&](const FakeHostRunLoop::Timer& x) { return x.serial == serial; });
    };
    // One turn: every timer whose interval is up, then what the server sent.
    const auto turn = [&](bool count)
    {
        const auto now = Clock::now();
        const long before = g_puts.load(std::memory_order_relaxed);
        const std::vector<FakeHostRunLoop::Timer> timers = loop.timers;
        for (const FakeHostRunLoop::Timer& t : timers)
        {
            auto it = due.find(t.serial);
            if (it == due.end())
            {
                due[t.serial] = now + std::chrono::milliseconds(t.ms);
                continue;
            }
            if (now < it->second || !registered(t.serial))
                continue;
            t.handler->addRef();
            t.handler->onTimer();
            t.handler->release();
            const auto interval = std::chrono::milliseconds(t.ms);
            if (auto again = due.find(t.serial); again != due.end())
                again->second = fromCallEnd ? Clock::now() + interval : again->second + interval;
        }
        // Timers the editor took away are forgotten.
        for (auto it = due.begin(); it != due.end();)
            it = registered(it->first) ? std::next(it) : due.erase(it);
        XSync(host.display(), False);
        // The ticks reach the editor's objects through its posted tasks.
        loop.pumpFiles();
        if (count && g_puts.load(std::memory_order_relaxed) != before)
            ++frames;
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    };
    // A second for the editor to open and the spectrum to fill.
    for (auto end = Clock::now() + std::chrono::seconds(1); Clock::now() < end;)
        turn(false);
    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (auto end = start + std::chrono::seconds(3); Clock::now() < end;)
            turn(true);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["frames_per_s"] = double(frames) / seconds;
    state.SetLabel(fromCallEnd ? "host timers count from the end of the call"
                               : "host timers keep a fixed grid");
}

BENCHMARK(BM_FramesShownAt60)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
