// The product bundle in a real JUCE 7 host (JUCE's own VST3 hosting, no editor
// open): for every oversampling and phase setting, given through JUCE's
// parameter API before prepareToPlay or during playback, by a program or by a
// state, in real time and offline (in 32- and 64-bit samples), the latency JUCE reports is where the audio
// leaves. JUCE reads the latency only at prepareToPlay and when it handles
// restartComponent(kLatencyChanged) on its message thread; the test thread is
// that thread and hands JUCE every message already posted after each block, as
// a host's message loop would between blocks. With the audio in real time on a
// thread of its own, a change during playback is heard at the new latency within
// the crossfades, with no main-thread call but JUCE's own.
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
// JUCE's Linux message loop: one message already posted, or false when none is.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr size_t kMaxLag = 1024;

struct Setting
{
    const char* oversampling;
    const char* phase;
};

enum class Road
{
    kBeforePrepare, // the parameter API, then prepareToPlay
    kPlaying,       // the parameter API between blocks
    kAutomation,    // the parameter API from another thread, as automation plays
    kProgram,       // setCurrentProgram between blocks
    kState,         // setStateInformation between blocks
};

struct Case
{
    Setting setting;
    Road road;
    bool offline;
    bool doubles = false; // 64-bit samples
};

class JuceHostLatencyTest : public ::testing::TestWithParam<Case>
{
protected:
    static void SetUpTestSuite() { s_juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    static void TearDownTestSuite() { s_juce.reset(); }

    void SetUp() override { plugin = create(); }

    void TearDown() override
    {
        if (plugin)
            plugin->releaseResources();
        plugin.reset();
        drainMessages();
    }

    static std::unique_ptr<juce::AudioPluginInstance> create()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile(found, ZUN_PRODUCT_BUNDLE);
        EXPECT_EQ(found.size(), 1);
        if (found.isEmpty())
            return nullptr;
        juce::String error;
        auto made = format.createInstanceFromDescription(*found[0], kRate, kBlock, error);
        EXPECT_NE(made, nullptr) << error;
        if (made)
            made->enableAllBuses();
        return made;
    }

    static void drainMessages()
    {
        while (juce::dispatchNextMessageOnSystemQueue(true))
        {
        }
    }

    juce::AudioProcessorParameter* param(juce::AudioPluginInstance& p, const char* title)
    {
        for (auto* q : p.getParameters())
            if (q->getName(128) == title)
                return q;
        ADD_FAILURE() << "no parameter " << title;
        return nullptr;
    }

    void set(juce::AudioPluginInstance& p, const char* title, const char* text)
    {
        auto* q = param(p, title);
        ASSERT_NE(q, nullptr);
        const float value = q->getValueForText(text);
        ASSERT_EQ(q->getText(value, 128), juce::String(text)) << title;
        q->setValueNotifyingHost(value);
    }

    void give(juce::AudioPluginInstance& p, const Setting& s)
    {
        set(p, "Oversampling", s.oversampling);
        set(p, "Resampling phase", s.phase);
    }

    static void prepare(juce::AudioPluginInstance& p, bool offline, bool doubles = false)
    {
        ASSERT_TRUE(!doubles || p.supportsDoublePrecisionProcessing());
        p.setProcessingPrecision(doubles ? juce::AudioProcessor::doublePrecision
                                         : juce::AudioProcessor::singlePrecision);
        p.setNonRealtime(offline);
        p.setPlayConfigDetails(2, 2, kRate, kBlock);
        p.prepareToPlay(kRate, kBlock);
        drainMessages();
    }
    void prepare(const Case& c) { prepare(*plugin, c.offline, c.doubles); }

    // The test signal: two slow sines, the same on both channels.
    static float signal(size_t i)
    {
        return float(0.2 * std::sin(0.01 * double(i)) + 0.2 * std::sin(0.0137 * double(i)));
    }

    // One block of the signal from sample `at`; the left output. JUCE's
    // messages posted meanwhile are handled after it.
    std::vector<float> block(size_t at) { return block(*plugin, at); }
    // drain: false on a thread other than JUCE's message thread.
    static std::vector<float> block(juce::AudioPluginInstance& p, size_t at, bool drain = true)
    {
        return p.getProcessingPrecision() == juce::AudioProcessor::doublePrecision
                   ? blockOf<double>(p, at, drain)
                   : blockOf<float>(p, at, drain);
    }
    template <typename Sample>
    static std::vector<float> blockOf(juce::AudioPluginInstance& p, size_t at, bool drain)
    {
        juce::AudioBuffer<Sample> buffer(2, kBlock);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample(c, i, Sample(signal(at + size_t(i))));
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);
        if (drain)
            drainMessages();
        std::vector<float> out(kBlock);
        for (int i = 0; i < kBlock; ++i)
            out[size_t(i)] = float(buffer.getSample(0, i));
        return out;
    }

    struct Lag
    {
        size_t samples = 0;
        double error = 1e9; // the largest difference at that lag
    };

    // The lag (within kMaxLag) at which output y, from sample `from` up to `to`,
    // is closest to the input; from is at least kMaxLag.
    static Lag lagOver(const std::vector<float>& y, size_t from, size_t to)
    {
        Lag best;
        for (size_t lag = 0; lag <= kMaxLag; ++lag)
        {
            double worst = 0.0;
            for (size_t i = from; i < to && i < y.size() && worst < best.error; ++i)
                worst = std::max(worst, std::fabs(double(y[i]) - signal(i - lag)));
            if (worst < best.error)
                best = {lag, worst};
        }
        return best;
    }

    // Runs `blocks` blocks from sample `at` and finds the lag (within kMaxLag)
    // at which the output is closest to the input over them.
    Lag measure(size_t& at, int blocks)
    {
        std::vector<float> y;
        for (int b = 0; b < blocks; ++b, at += kBlock)
        {
            const auto out = block(at);
            y.insert(y.end(), out.begin(), out.end());
        }
        const size_t from = at - y.size();
        Lag best;
        for (size_t lag = 0; lag <= kMaxLag; ++lag)
        {
            double worst = 0.0;
            for (size_t i = kMaxLag; i < y.size() && worst < best.error; ++i)
                worst = std::max(worst, std::fabs(double(y[i]) - signal(from + i - lag)));
            if (worst < best.error)
                best = {lag, worst};
        }
        return best;
    }

    // Plays until the output is a clean delayed copy of the input at one lag
    // twice running (any crossfade and hand-over of the change over), at most
    // kSettleBlocks blocks; that lag.
    Lag settle(size_t& at)
    {
        static constexpr int kWindow = 6, kSettleBlocks = 400;
        Lag previous;
        for (int played = 0; played < kSettleBlocks; played += kWindow)
        {
            const Lag now = measure(at, kWindow);
            if (now.error < kTolerance && previous.error < kTolerance && now.samples == previous.samples)
                return now;
            previous = now;
        }
        ADD_FAILURE() << "the output never settled into a delayed copy of the input";
        return previous;
    }

    static constexpr double kTolerance = 1e-2;

    // A program shapes the sound, so its output is no copy of the input: the
    // instance that changed to it while playing is held against a fresh one
    // given the program before its prepare (whose latency the settings' cases
    // hold true), fed the same samples. Their outputs must agree at the lag
    // their reported latencies differ by, once the change has played out.
    void expectAlignedWithFreshInstance(int program, bool offline, size_t& at, int reported)
    {
        auto fresh = create();
        ASSERT_NE(fresh, nullptr);
        fresh->setCurrentProgram(program);
        prepare(*fresh, offline);
        const int freshLatency = fresh->getLatencySamples();
        EXPECT_EQ(reported, freshLatency);
        static constexpr int kWindow = 6, kSettleBlocks = 400;
        size_t freshAt = at - std::min(at, size_t(8 * kBlock));
        while (freshAt < at)
        {
            (void)block(*fresh, freshAt);
            freshAt += kBlock;
        }
        long lag = -1;
        double error = 1e9;
        for (int played = 0;
             played < kSettleBlocks && !(error < kTolerance && lag == reported - freshLatency);
             played += kWindow)
        {
            std::vector<float> a, b;
            for (int k = 0; k < kWindow; ++k, at += kBlock)
            {
                const auto x = block(at), y = block(*fresh, at);
                a.insert(a.end(), x.begin(), x.end());
                b.insert(b.end(), y.begin(), y.end());
            }
            lag = -1;
            error = 1e9;
            for (long d = -long(kMaxLag); d <= long(kMaxLag); ++d)
            {
                double worst = 0.0;
                for (size_t i = kMaxLag; i + kMaxLag < a.size() && worst < error; ++i)
                    worst = std::max(worst, std::fabs(double(a[i]) - double(b[size_t(long(i) - d)])));
                if (worst < error)
                {
                    error = worst;
                    lag = d;
                }
            }
        }
        EXPECT_LT(error, kTolerance);
        EXPECT_EQ(lag, long(reported - freshLatency)) << "the outputs agree at another lag";
        fresh->releaseResources();
    }
    inline static std::unique_ptr<juce::ScopedJuceInitialiser_GUI> s_juce;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

// Every other setting than the case's, so that the change moves the latency.
Setting otherThan(const Setting& s)
{
    const bool linear = std::string(s.phase) == "Linear phase";
    return {std::string(s.oversampling) == "2X" ? "4X" : "2X", linear ? "Minimum phase" : "Linear phase"};
}

TEST_P(JuceHostLatencyTest, TheLatencyJuceReportsIsWhereTheAudioLeaves)
{
    const Case& c = GetParam();
    ASSERT_NE(plugin, nullptr);
    size_t at = 0;
    if (c.road == Road::kBeforePrepare)
    {
        give(*plugin, c.setting);
        prepare(c);
        const int reported = plugin->getLatencySamples();
        const Lag audio = settle(at);
        EXPECT_EQ(audio.samples, size_t(reported));
        return;
    }

    // What the program or the state brings: another instance given the setting.
    juce::MemoryBlock state;
    int program = -1;
    if (c.road == Road::kState)
    {
        auto other = create();
        ASSERT_NE(other, nullptr);
        give(*other, c.setting);
        drainMessages();
        other->getStateInformation(state);
        other.reset();
        drainMessages();
    }
    if (c.road == Road::kProgram)
        for (int p = 0; p < plugin->getNumPrograms(); ++p)
            if (plugin->getProgramName(p) == c.setting.oversampling)
                program = p;
    if (c.road != Road::kProgram)
        give(*plugin, otherThan(c.setting));

    prepare(c);
    const int before = plugin->getLatencySamples();
    EXPECT_EQ(settle(at).samples, size_t(before)) << "before the change";
    switch (c.road)
    {
    case Road::kPlaying: give(*plugin, c.setting); break;
    case Road::kProgram:
        ASSERT_GE(program, 0) << "no program " << c.setting.oversampling;
        plugin->setCurrentProgram(program);
        break;
    case Road::kState: plugin->setStateInformation(state.getData(), int(state.getSize())); break;
    case Road::kAutomation:
    {
        // JUCE hands a value set off its message thread to the controller from
        // a timer on that thread: the latency follows that call.
        std::vector<std::pair<juce::AudioProcessorParameter*, float>> values;
        for (const auto& [title, text] : {std::pair{"Oversampling", c.setting.oversampling},
                                          std::pair{"Resampling phase", c.setting.phase}})
        {
            auto* q = param(*plugin, title);
            ASSERT_NE(q, nullptr);
            values.emplace_back(q, q->getValueForText(text));
        }
        std::thread automation(
            [&]
            {
                for (const auto& [q, value] : values)
                    q->setValueNotifyingHost(value);
            });
        automation.join();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (plugin->getLatencySamples() == before && std::chrono::steady_clock::now() < until)
        {
            (void)block(at);
            at += kBlock;
        }
        const int told = plugin->getLatencySamples();
        EXPECT_NE(told, before) << "JUCE never learnt the automated setting's latency";
        EXPECT_EQ(settle(at).samples, size_t(told));
        EXPECT_EQ(plugin->getLatencySamples(), told);
        return;
    }
    case Road::kBeforePrepare: break;
    }
    // JUCE knows the new latency before the next block, so before the first
    // sample the new setting delays; it holds after that block, and once the
    // change has played out the audio leaves there.
    drainMessages();
    const int atOnce = plugin->getLatencySamples();
    (void)block(at);
    at += kBlock;
    EXPECT_EQ(plugin->getLatencySamples(), atOnce);
    if (c.road == Road::kProgram)
        expectAlignedWithFreshInstance(program, c.offline, at, atOnce);
    else
    {
        const Lag audio = settle(at);
        EXPECT_EQ(audio.samples, size_t(atOnce)) << "JUCE read " << before << " before the change";
    }
    EXPECT_EQ(plugin->getLatencySamples(), atOnce);
}

// Audio on a thread of its own at the pace of real time, while the test
// thread, JUCE's message thread, changes the setting through the parameter API
// and handles JUCE's messages: with no editor open these are the only calls
// the plug-in's main thread gets. From the block the change reaches on, the
// output is a clean copy at the latency JUCE then reports once the crossfades
// out and in (15 ms each) and a block for the sub-block the switch falls in
// have passed; a change that waited for a main-thread pass that never comes
// would still play the old setting there (its hold alone is 125 ms).
class JuceHostRealtimeSwitchTest : public JuceHostLatencyTest
{
};

TEST_P(JuceHostRealtimeSwitchTest, TheAudioFollowsTheReportedLatencyWithinTheCrossfade)
{
    const Case& c = GetParam();
    ASSERT_NE(plugin, nullptr);
    give(*plugin, otherThan(c.setting));
    prepare(c);
    const int before = plugin->getLatencySamples();
    constexpr int kSettled = 48, kAfter = 40, kTotal = kSettled + kAfter;
    std::vector<float> y(size_t(kTotal) * kBlock);
    std::atomic<int> started{0}, done{0};
    std::thread audio(
        [&]
        {
            const auto start = std::chrono::steady_clock::now();
            for (int b = 0; b < kTotal; ++b)
            {
                // A real-time host's period; a late block runs at once.
                std::this_thread::sleep_until(
                    start + std::chrono::microseconds(int64_t(b) * kBlock * 1000000 / int64_t(kRate)));
                started.store(b + 1);
                const auto out = block(*plugin, size_t(b) * kBlock, false);
                std::copy(out.begin(), out.end(), y.begin() + ptrdiff_t(b) * kBlock);
                done.store(b + 1);
            }
        });
    const auto waitFor = [&](int blocks)
    {
        while (done.load() < blocks)
        {
            drainMessages();
            std::this_thread::yield();
        }
    };
    waitFor(kSettled);
    give(*plugin, c.setting);
    // The first block that surely takes the change (the one running may too).
    const size_t changeAt = size_t(started.load()) * kBlock;
    drainMessages();
    const int reported = plugin->getLatencySamples();
    waitFor(kTotal);
    audio.join();
    drainMessages();
    EXPECT_EQ(plugin->getLatencySamples(), reported);
    EXPECT_NE(reported, before) << "the change should move the latency";

    const size_t fade = size_t(std::ceil(0.015 * kRate));
    const Lag old = lagOver(y, size_t(kSettled - 8) * kBlock, size_t(kSettled) * kBlock);
    EXPECT_LT(old.error, kTolerance) << "not settled before the change";
    EXPECT_EQ(old.samples, size_t(before)) << "before the change";
    const size_t cleanFrom = changeAt + 2 * size_t(kBlock) + 2 * fade + size_t(reported);
    ASSERT_LT(cleanFrom + 8 * size_t(kBlock), y.size());
    const Lag now = lagOver(y, cleanFrom, cleanFrom + 8 * size_t(kBlock));
    EXPECT_LT(now.error, kTolerance) << "the output is no clean copy "
                                     << double(cleanFrom - changeAt) / kRate * 1000 << " ms after the change";
    EXPECT_EQ(now.samples, size_t(reported)) << "JUCE reports " << reported;
    // Where the output does settle, to tell a late switch from a wrong one.
    if (now.error >= kTolerance || now.samples != size_t(reported))
        for (size_t b = size_t(kSettled - 2); b + 2 < size_t(kTotal); b += 2)
        {
            const Lag l = lagOver(y, b * kBlock, (b + 2) * kBlock);
            std::printf("%+.1f ms: lag %zu, largest difference %.4f\n",
                        (double(b * kBlock) - double(changeAt)) / kRate * 1000, l.samples, l.error);
        }
}

INSTANTIATE_TEST_SUITE_P(Switches, JuceHostRealtimeSwitchTest,
                         ::testing::Values(Case{{"8X", "Linear phase"}, Road::kPlaying, false},
                                           Case{{"1X", "Linear phase"}, Road::kPlaying, false},
                                           Case{{"4X", "Minimum phase"}, Road::kPlaying, false},
                                           Case{{"2X", "Linear phase"}, Road::kPlaying, false}),
                         [](const ::testing::TestParamInfo<Case>& info)
                         {
                             std::string name = std::string("To_") + info.param.setting.oversampling + "_" +
                                                info.param.setting.phase;
                             std::string out;
                             for (char ch : name)
                                 if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')
                                     out += ch;
                             return out;
                         });

std::vector<Case> cases()
{
    std::vector<Case> out;
    for (bool offline : {false, true})
    {
        for (const char* os : {"1X", "2X", "4X", "8X"})
            for (const char* phase : {"Minimum phase", "Linear phase"})
                for (Road road : {Road::kBeforePrepare, Road::kPlaying, Road::kState})
                    out.push_back({{os, phase}, road, offline});
        // A program's name in place of the oversampling: it brings its own phase.
        out.push_back({{"Linear-Phase Mastering", ""}, Road::kProgram, offline});
    }
    // Offline in 64-bit samples, as a render in double precision runs.
    for (const char* os : {"1X", "2X", "4X", "8X"})
        for (const char* phase : {"Minimum phase", "Linear phase"})
        {
            out.push_back({{os, phase}, Road::kPlaying, true, true});
            out.push_back({{os, phase}, Road::kAutomation, false});
        }
    return out;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    static const char* const kRoads[] = {"BeforePrepare", "Playing", "Automation", "Program", "State"};
    std::string name = std::string(kRoads[int(info.param.road)]) + "_" + info.param.setting.oversampling +
                       "_" + info.param.setting.phase + (info.param.offline ? "_Offline" : "_Realtime") +
                       (info.param.doubles ? "_Double" : "");
    std::string out;
    for (char ch : name)
        if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')
            out += ch;
    return out;
}

INSTANTIATE_TEST_SUITE_P(Settings, JuceHostLatencyTest, ::testing::ValuesIn(cases()), caseName);

} // namespace
