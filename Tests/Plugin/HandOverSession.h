// An instance of the product with its host audio thread and a two-tone signal,
// for the tests of pieces the main thread builds: blocks run on the audio thread
// with the real-time checker armed, and the main thread's pass runs where a test
// calls it.
#pragma once

#include "ProductInstance.h"

#include "HostAudioThread.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CGraphPreparer.h"
#include "Audio/Graph/CModProcessSwitch.h"
#include "Support/RealtimeCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zuntest::handover
{

constexpr double kRate = 48000;
constexpr int kBlock = 512;
constexpr int kWarmUp = 16;
constexpr int kAfter = 40;

// One instance, its host audio thread and the signal it processes.
struct Session
{
    // Room for `changes` changes of kAfter blocks after the warm-up.
    explicit Session(bool inlineOnly, int changes = 4)
    {
        error = w.start(kRate);
        if (!error.empty())
            return;
        w.graphPreparer()->setInlineOnly(inlineOnly);
        // Instances seed their denormal noise apart; these two must match.
        w.noise().seed(1);
        w.set("eq.band-count", 2);
        const size_t n = size_t(kBlock) * size_t(kWarmUp + changes * kAfter + 16);
        x.assign(2, std::vector<double>(n));
        y.assign(2, std::vector<double>(n, 0.0));
        for (size_t i = 0; i < n; ++i)
        {
            x[0][i] = 0.5 * std::sin(2 * 3.14159265358979323846 * 1000 * double(i) / kRate);
            x[1][i] = 0.25 * std::sin(2 * 3.14159265358979323846 * 440 * double(i) / kRate);
        }
    }

    // One host block on the audio thread, the real-time checker armed around it.
    void block()
    {
        void* in[2] = {x[0].data() + at, x[1].data() + at};
        void* out[2] = {y[0].data() + at, y[1].data() + at};
        audio.run(
            [&]
            {
                zuntest::CRealtimeScope scope;
                w.process(in, out, kBlock);
            });
        at += kBlock;
    }
    // The warm-up blocks, each followed by the main thread's pass.
    void warmUp()
    {
        for (int b = 0; b < kWarmUp; ++b)
        {
            block();
            w.publishAudioThreadWork();
        }
    }
    // The largest sample of the last block's first channel.
    double lastPeak() const
    {
        double peak = 0.0;
        for (size_t i = at - kBlock; i < at; ++i)
            peak = std::max(peak, std::fabs(y[0][i]));
        return peak;
    }
    // A child of the main process, of class T.
    template <class T>
    T* childNamed(const char* name)
    {
        auto* main = dynamic_cast<zun::CAudioProcess*>(w.mainProcess());
        const zun::CAudioProcess::CChildEntry* e = main ? main->child(zun::CString(name)) : nullptr;
        return e ? dynamic_cast<T*>(e->process) : nullptr;
    }
    zun::CModProcessSwitch* switchNamed(const char* name) { return childNamed<zun::CModProcessSwitch>(name); }

    ProductInstance w;
    std::string error;
    AudioThread audio;
    std::vector<std::vector<double>> x, y;
    size_t at = 0;
};

// The first sample where two sessions' outputs differ (SIZE_MAX: none).
inline size_t firstDifference(const Session& a, const Session& b)
{
    for (size_t i = 0; i < a.at; ++i)
        for (size_t ch = 0; ch < 2; ++ch)
            if (a.y[ch][i] != b.y[ch][i])
                return i;
    return SIZE_MAX;
}

// Where the main thread builds a change, the old setting plays on until its
// piece is here, so the handed-over session switches a block or two after the
// inline one. The largest difference between the two over the second half of
// every change's kAfter blocks, once both have switched and settled.
inline double settledDifference(const Session& a, const Session& b, int changes)
{
    double largest = 0.0;
    for (int c = 0; c < changes; ++c)
    {
        const size_t from = size_t(kBlock) * size_t(kWarmUp + c * kAfter + kAfter / 2);
        const size_t to = std::min(size_t(kBlock) * size_t(kWarmUp + (c + 1) * kAfter), std::min(a.at, b.at));
        for (size_t i = from; i < to; ++i)
            for (size_t ch = 0; ch < 2; ++ch)
                largest = std::max(largest, std::fabs(a.y[ch][i] - b.y[ch][i]));
    }
    return largest;
}

// Whole blocks of silence in the first channel from block `from` up to `to`
// (negative: the last block run).
inline int silentBlocks(const Session& s, int from, int to = -1)
{
    const size_t end = to < 0 ? s.at / size_t(kBlock) : std::min(size_t(to), s.at / size_t(kBlock));
    int n = 0;
    for (size_t b = size_t(from); b < end; ++b)
    {
        double peak = 0.0;
        for (size_t i = b * size_t(kBlock); i < (b + 1) * size_t(kBlock); ++i)
            peak = std::max(peak, std::fabs(s.y[0][i]));
        n += peak < 1e-6;
    }
    return n;
}

// The real-time checker's counts of the inline instance (counts[0]) and of the
// handed-over one (counts[1]) in the counted round, printed; neither took a lock
// (the inline rebuild binds definitions its parameters hold already), and the
// handed-over one, where this build sees them, took nothing from the system.
// Last in a test: where allocations are not visible the test is marked skipped.
inline void expectHandedOverRealtime(const std::string& what, const zuntest::CRealtimeCounts (&counts)[2])
{
    std::printf(
        "[realtime] %s handed over, second round: allocations %llu, frees %llu, blocking locks %llu "
        "(inline: %llu, %llu, %llu)\n",
        what.c_str(), static_cast<unsigned long long>(counts[1].allocations),
        static_cast<unsigned long long>(counts[1].frees), static_cast<unsigned long long>(counts[1].locks),
        static_cast<unsigned long long>(counts[0].allocations),
        static_cast<unsigned long long>(counts[0].frees), static_cast<unsigned long long>(counts[0].locks));
    EXPECT_EQ(counts[1].locks, 0u) << zuntest::CRealtimeCheck::report();
    EXPECT_EQ(counts[0].locks, 0u) << "inline build (ZUN_REALTIME_TRACE_ALL=1 shows where)";
    std::string reason;
    if (!zuntest::CRealtimeCheck::allocationsVisible(&reason))
    {
        GTEST_SKIP() << "locks checked; allocations not: " << reason;
    }
    EXPECT_EQ(counts[1].allocations, 0u) << zuntest::CRealtimeCheck::report();
    EXPECT_EQ(counts[1].frees, 0u) << zuntest::CRealtimeCheck::report();
}

// Blocks of a 1 kHz tone back to back on a thread of their own, as a host's
// audio thread, while the test's main thread races them; afterBlock runs on that
// thread after each block.
class RacingAudio
{
public:
    explicit RacingAudio(Session& s, std::function<void()> afterBlock = {})
        : RacingAudio(s.w, kBlock, std::numeric_limits<int>::max(), std::move(afterBlock))
    {
    }
    // Blocks of `frames`; the first `allowed` run before allowUpTo says more.
    RacingAudio(ProductInstance& w, int frames, int allowed, std::function<void()> afterBlock = {})
        : m_allowed(allowed)
    {
        m_thread = std::thread([this, &w, frames, afterBlock] { run(w, frames, afterBlock); });
    }
    ~RacingAudio() { stop(); }
    RacingAudio(const RacingAudio&) = delete;
    RacingAudio& operator=(const RacingAudio&) = delete;

    int blocks() const { return m_blocks.load(); }
    // From now on the thread runs up to block count n only, so that it cannot
    // outrun the main thread's passes on a loaded machine (a hold would expire).
    void allowUpTo(int n) { m_allowed.store(n); }
    // The main thread's passes, one after another, until this thread has run
    // count more blocks; paced, it runs no further than that.
    void passFor(ProductInstance& w, int count, bool paced = false)
    {
        const int until = blocks() + count;
        if (paced)
            allowUpTo(until);
        while (blocks() < until)
        {
            w.publishAudioThreadWork();
            std::this_thread::yield();
        }
    }
    void stop()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    // Whether every output sample was finite; read after stop().
    bool finite() const { return m_finite; }

private:
    void run(ProductInstance& w, int frames, const std::function<void()>& afterBlock)
    {
        std::vector<std::vector<double>> x(2, std::vector<double>(size_t(frames))), y = x;
        for (size_t i = 0; i < size_t(frames); ++i)
            x[0][i] = x[1][i] = 0.5 * std::sin(2 * 3.14159265358979323846 * 1000 * double(i) / kRate);
        for (;;)
        {
            while (!m_stop.load() && m_blocks.load() >= m_allowed.load())
                std::this_thread::yield();
            if (m_stop.load())
                break;
            w.block(x, y, 0, frames);
            for (double v : y[0])
                m_finite = m_finite && std::isfinite(v);
            if (afterBlock)
                afterBlock();
            m_blocks.fetch_add(1);
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_blocks{0};
    std::atomic<int> m_allowed;
    bool m_finite = true;
    std::thread m_thread; // last: started once the rest exists
};

} // namespace zuntest::handover
