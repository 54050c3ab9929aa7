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

#include "Core/App/CAppData.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <poll.h>

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <cmath>
#include <map>
#include <optional>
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

bool benchmarkQuick()
{
    return std::getenv("ZUN_BENCH_QUICK") != nullptr;
}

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
    // CPU seconds the audio thread has used so far.
    double cpuSeconds() const
    {
        while (!m_started)
            std::this_thread::yield();
        timespec t{};
        if (!m_clockReady || ::clock_gettime(m_clock, &t) != 0)
            return 0.0;
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    }

private:
    void run()
    {
        m_clockReady = ::pthread_getcpuclockid(::pthread_self(), &m_clock) == 0;
        m_started = true;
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
    std::atomic<bool> m_started{false};
    clockid_t m_clock{};
    bool m_clockReady = false;
    std::thread m_thread;
};

// The host's loop: each turn fires every timer whose interval is up, then
// reads what the server sent and the readable descriptors (the editor's posted
// ticks among them). fromCallEnd: the next interval counts from the end of the
// call (most hosts' timers); otherwise each timer keeps a fixed grid. idle:
// between turns the loop sleeps in poll() until a timer is due or a descriptor
// is readable, as a host's loop does, instead of turning every 250 us with a
// round trip to the server (which counts frames as soon as they are put, but
// costs CPU of its own).
class PacedHostLoop
{
public:
    PacedHostLoop(vst_test::X11EditorHost& host, bool fromCallEnd, bool idle = false)
        : m_host(host)
        , m_fromCallEnd(fromCallEnd)
        , m_idle(idle)
    {
    }

    // One turn; true when the editor put pixels on the server in it.
    bool turn()
    {
        FakeHostRunLoop& loop = m_host.loop;
        const auto now = Clock::now();
        const long before = g_puts.load(std::memory_order_relaxed);
        const std::vector<FakeHostRunLoop::Timer> timers = loop.timers;
        for (const FakeHostRunLoop::Timer& t : timers)
        {
            auto it = m_due.find(t.serial);
            if (it == m_due.end())
            {
                m_due[t.serial] = now + std::chrono::milliseconds(t.ms);
                continue;
            }
            if (now < it->second || !registered(t.serial))
                continue;
            t.handler->addRef();
            t.handler->onTimer();
            t.handler->release();
            const auto interval = std::chrono::milliseconds(t.ms);
            if (auto again = m_due.find(t.serial); again != m_due.end())
                again->second = m_fromCallEnd ? Clock::now() + interval : again->second + interval;
        }
        // Timers the editor took away are forgotten.
        for (auto it = m_due.begin(); it != m_due.end();)
            it = registered(it->first) ? std::next(it) : m_due.erase(it);
        if (!m_idle)
            XSync(m_host.display(), False);
        loop.pumpFiles();
        const bool shown = g_puts.load(std::memory_order_relaxed) != before;
        if (beforeWait)
            beforeWait();
        if (m_idle)
            waitForWork();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        return shown;
    }

    // Run at the end of each turn, before the loop sleeps (the user's hand).
    std::function<void()> beforeWait;

    // Turns for the given time; the frames shown in them.
    long runFor(std::chrono::duration<double> span)
    {
        long frames = 0;
        for (const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(span);
             Clock::now() < end;)
            frames += turn() ? 1 : 0;
        return frames;
    }

private:
    void waitForWork()
    {
        // A timer the turn registered counts from now, as a host's loop counts it
        // from its registration: else the sleep would not end for it.
        const auto now = Clock::now();
        for (const FakeHostRunLoop::Timer& t : m_host.loop.timers)
            m_due.emplace(t.serial, now + std::chrono::milliseconds(t.ms));
        // With a hand on the pointer the loop wakes for its next move too.
        auto next = now + std::chrono::milliseconds(beforeWait ? 4 : 100);
        for (const auto& [serial, due] : m_due)
            next = std::min(next, due);
        std::vector<pollfd> fds;
        for (const FakeHostRunLoop::Watch& w : m_host.loop.watches)
            fds.push_back(pollfd{w.fd, POLLIN, 0});
        // To the nanosecond: a wait in whole milliseconds would spin through the
        // last one before each timer, at a cost no host's loop has.
        const long long wait = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()).count());
        const timespec timeout{time_t(wait / 1000000000), long(wait % 1000000000)};
        (void)::ppoll(fds.data(), nfds_t(fds.size()), &timeout, nullptr);
    }

    // By registration: the editor installs a timer anew after each tick, and a
    // new handler may take a freed one's address, yet it starts its own interval.
    bool registered(unsigned long serial) const
    {
        const auto& timers = m_host.loop.timers;
        return std::any_of(timers.begin(), timers.end(),
                           [&](const FakeHostRunLoop::Timer& x) { return x.serial == serial; });
    }

    vst_test::X11EditorHost& m_host;
    bool m_fromCallEnd;
    bool m_idle;
    std::map<unsigned long, Clock::time_point> m_due;
};

// The bundle in the host with its editor open at width x height, noise playing;
// empty when ready, else why the benchmark skips.
std::string openPlaying(vst_test::X11EditorHost& host, int width, int height)
{
    if (!host.skipReason().empty())
        return host.skipReason();
    if (!host.load(ZUN_PRODUCT_BUNDLE) || !host.startProcessing(kRate, kBlock))
        return "the bundle did not load or process";
    host.makeParent(width, height);
    if (!host.openEditor())
        return "no editor";
    return "";
}

// state.range(0): 1 counts each interval from the end of the call, 0 keeps a
// fixed grid per timer.
void BM_FramesShownAt60(benchmark::State& state)
{
    const bool fromCallEnd = state.range(0) != 0;
    vst_test::X11EditorHost host;
    if (const std::string why = openPlaying(host, 960, 540); !why.empty())
    {
        state.SkipWithError(why.c_str());
        return;
    }
    AudioFeed feed(host.processor);
    PacedHostLoop loop(host, fromCallEnd);
    // A second for the editor to open and the spectrum to fill.
    (void)loop.runFor(std::chrono::seconds(1));
    long frames = 0;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        frames += loop.runFor(std::chrono::seconds(3));
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["frames_per_s"] = double(frames) / seconds;
    state.SetLabel(fromCallEnd ? "host timers count from the end of the call"
                               : "host timers keep a fixed grid");
}

BENCHMARK(BM_FramesShownAt60)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU seconds the process has used, all threads.
double processCpu()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// CPU seconds the calling thread has used.
double threadCpu()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// CPU seconds another process has used (user and system, from /proc), or -1.
double otherProcessCpu(pid_t pid)
{
    if (pid <= 0)
        return -1.0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces: fields count from its closing parenthesis.
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k)
    {
        if (k == 14)
            utime = std::stoull(field);
        else if (k == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// A settings folder of the benchmark's own, holding the user's editor scale as
// the scale selector stores it; the bundle reads it when the editor opens.
class StoredScale
{
public:
    explicit StoredScale(double scale)
    {
        if (scale == 1.0)
            return;
        std::string pattern = std::filesystem::temp_directory_path() / "quorvel-bench-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        if (const char* old = std::getenv("XDG_CONFIG_HOME"))
            m_old = old, m_hadOld = true;
        ::setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
        zun::createAppDataLocal(zun::CString("Brelmont"), zun::CString("Audio Plug-Ins"),
                                zun::CString("Quorvel"));
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", scale);
        if (zun::CError* e =
                zun::appDataLocal()->writeString(zun::CString("ui-scale"), zun::CString(text), nullptr))
            zun::deleteError(e);
        zun::destroyAppDataLocal(); // writes what is pending
    }
    ~StoredScale()
    {
        if (m_folder.empty())
            return;
        if (m_hadOld)
            ::setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    StoredScale(const StoredScale&) = delete;
    StoredScale& operator=(const StoredScale&) = delete;

private:
    std::string m_folder, m_old;
    bool m_hadOld = false;
};

// What the host and the user do meanwhile.
enum Activity : int64_t
{
    kPlaying,       // noise plays: the spectrum and the meters move
    kPointerMoving, // noise plays and the pointer moves over the plot
    kStopped,       // the host calls no process: nothing moves
};

// The pointer over the editor's plot as a mouse moves it, about 125 events a
// second (a common mouse's rate), on a path to and fro across the plot.
class PointerOverPlot
{
public:
    PointerOverPlot(Display* display, int width, int height)
        : m_display(display)
        , m_width(width)
        , m_height(height)
    {
    }
    // Moves on when the next event is due.
    void step()
    {
        const auto now = Clock::now();
        if (now < m_next)
            return;
        m_next = now + std::chrono::milliseconds(8);
        ++m_count;
        // Across the middle of the window (the plot), there and back in 4 s,
        // with a slow vertical sweep.
        const double t = double(m_count % 500) / 500.0;
        const double u = t < 0.5 ? 2.0 * t : 2.0 - 2.0 * t;
        const double v = 0.5 + 0.5 * std::sin(double(m_count) * 0.013);
        XTestFakeMotionEvent(m_display, -1, int(m_width * (0.2 + 0.6 * u)), int(m_height * (0.3 + 0.3 * v)),
                             CurrentTime);
        XFlush(m_display);
    }

private:
    Display* m_display;
    int m_width, m_height;
    long m_count = 0;
    Clock::time_point m_next{};
};

// What a host measures with the editor open: the host process's CPU (editor,
// audio and the host's own loop), its main thread's (the UI thread) and the X
// server's, each as a share of one core over 10 s, and the audio thread's alone,
// at the host window sizes given (width, height) and the user's editor scale
// (percent), the editor sized by the host, with the activity given
// (state.range(3)). The editor's goals at 2560 x 1440 and 175 %: UI thread and
// X server together at most 7 % of a core playing, 12 % with the pointer
// moving over the plot, under 1 % stopped (ui_and_xserver_pct).
void BM_HostCpu(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const double scale = double(state.range(2)) / 100.0;
    const auto activity = Activity(state.range(3));
    StoredScale stored(scale);
    char screen[32];
    std::snprintf(screen, sizeof screen, "%dx%dx24", std::max(width, 1024), std::max(height, 768));
    vst_test::X11EditorHost host(screen);
    if (const std::string why = openPlaying(host, width, height); !why.empty())
    {
        state.SkipWithError(why.c_str());
        return;
    }
    // The editor opens at its default size times the scale: proof the scale took.
    Steinberg::ViewRect opened;
    if (host.view->getSize(&opened) != Steinberg::kResultTrue ||
        std::abs(opened.getWidth() - std::lround(960 * scale)) > 1)
    {
        state.SkipWithError("the stored editor scale was not applied");
        return;
    }
    Steinberg::ViewRect size(0, 0, width, height);
    if (host.view->checkSizeConstraint(&size) != Steinberg::kResultTrue ||
        host.view->onSize(&size) != Steinberg::kResultTrue)
    {
        state.SkipWithError("the editor refused the size");
        return;
    }
    XResizeWindow(host.display(), host.parent, unsigned(size.getWidth()), unsigned(size.getHeight()));
    std::optional<AudioFeed> feed;
    if (activity != kStopped)
        feed.emplace(host.processor);
    // A display connection of the user's own moves the pointer.
    Display* hand = activity == kPointerMoving ? XOpenDisplay(DisplayString(host.display())) : nullptr;
    if (activity == kPointerMoving && !hand)
    {
        state.SkipWithError("no second connection to the server");
        return;
    }
    std::optional<PointerOverPlot> pointer;
    if (hand)
        pointer.emplace(hand, int(size.getWidth()), int(size.getHeight()));
    PacedHostLoop loop(host, true, true);
    if (pointer)
        loop.beforeWait = [&]
        {
            pointer->step();
        };
    (void)loop.runFor(std::chrono::seconds(1));
    // Stopped: the spectrum and the meters had their time to fall and settle.
    if (activity == kStopped)
        (void)loop.runFor(std::chrono::seconds(3));
    const double span = benchmarkQuick() ? 2.0 : 10.0;
    double process = 0, server = 0, audio = 0, ui = 0, seconds = 0;
    long frames = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        const double p0 = processCpu(), s0 = otherProcessCpu(host.serverPid()),
                     a0 = feed ? feed->cpuSeconds() : 0.0;
        const double u0 = threadCpu();
        frames += loop.runFor(std::chrono::duration<double>(span));
        ui += threadCpu() - u0;
        process += processCpu() - p0;
        server += otherProcessCpu(host.serverPid()) - s0;
        audio += (feed ? feed->cpuSeconds() : 0.0) - a0;
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    pointer.reset();
    if (hand)
        XCloseDisplay(hand);
    state.counters["host_pct"] = 100.0 * process / seconds;
    state.counters["audio_pct"] = 100.0 * audio / seconds;
    state.counters["editor_and_loop_pct"] = 100.0 * (process - audio) / seconds;
    // The host's main thread: its loop and the editor's timers, events and paints.
    state.counters["ui_thread_pct"] = 100.0 * ui / seconds;
    if (host.serverPid() > 0)
    {
        state.counters["xserver_pct"] = 100.0 * server / seconds;
        state.counters["ui_and_xserver_pct"] = 100.0 * (ui + server) / seconds;
    }
    state.counters["frames_per_s"] = double(frames) / seconds;
    char label[96];
    static const char* const kActivities[] = {"playing", "pointer moving over the plot", "stopped"};
    std::snprintf(label, sizeof label, "editor %dx%d at %.2f, %s", int(size.getWidth()),
                  int(size.getHeight()), scale, kActivities[activity]);
    state.SetLabel(label);
}

BENCHMARK(BM_HostCpu)
    ->Args({960, 540, 100, kPlaying})
    ->Args({1280, 720, 100, kPlaying})
    ->Args({2560, 1440, 100, kPlaying})
    ->Args({2560, 1440, 175, kPlaying})
    ->Args({2560, 1440, 175, kPointerMoving})
    ->Args({960, 540, 100, kStopped})
    ->Args({2560, 1440, 175, kStopped})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
