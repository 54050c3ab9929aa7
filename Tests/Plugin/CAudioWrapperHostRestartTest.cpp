// Restart requests for the host: raised on any thread, taken once on the main
// thread only; a latency change counts only when the latency differs from what
// the host last asked.
#include "CoreTestSupport.h"

#include "Plugin/CAudioHostRequests.h"

#include <thread>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

// Checks a set of restart bits that threads raise and one take empties, first on the bare request
// object, then through a whole instance. There a take off the main thread gets nothing and leaves
// the bits pending. A latency change passes from a rate change through blocks run on another
// thread to publishAudioThreadWork, which raises the bit only if the latency differs from the last
// latencySamples answer.
TEST(HostRequestsRestart, EveryRaisedBitIsTakenOnce)
{
    CAudioHostRequests requests;
    EXPECT_EQ(requests.takeRestart(), 0u);
    std::vector<std::thread> threads;
    for (uint32_t bit : {uint32_t(CAudioHostRestart::kLatency), uint32_t(CAudioHostRestart::kParamValues)})
        threads.emplace_back(
            [&requests, bit]
            {
                // Many overlapping raises of two different bits: an update that was not atomic
                // could lose one of them.
                for (int i = 0; i < 1000; ++i)
                    requests.requestRestart(bit);
            });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(requests.takeRestart(),
              uint32_t(CAudioHostRestart::kLatency | CAudioHostRestart::kParamValues));
    EXPECT_EQ(requests.takeRestart(), 0u);
}

class HostRestartFixture : public CoreFixture
{
protected:
    // Both inputs share one buffer, while each output has its own. The buffers hold 64 doubles, so
    // a block must not be longer.
    static void runBlocks(TestWrapper& w, int blocks)
    {
        std::vector<double> x(64, 0.25), y0(64), y1(64);
        void* in[2] = {x.data(), x.data()};
        void* out[2] = {y0.data(), y1.data()};
        for (int b = 0; b < blocks; ++b)
            w.process(in, out, 64);
    }
};

TEST_F(HostRestartFixture, OnlyTheMainThreadTakesTheRequests)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance(48000.0);
    ASSERT_NE(w, nullptr);
    // Starts nonzero, so the 0 expected below can only come from the refused take.
    uint32_t elsewhere = 1;
    std::thread other(
        [&]
        {
            w->requestHostRestart(CAudioHostRestart::kParamValues);
            elsewhere = w->takeHostRestartRequests();
        });
    other.join();
    EXPECT_EQ(elsewhere, 0u);
    EXPECT_EQ(w->takeHostRestartRequests(), uint32_t(CAudioHostRestart::kParamValues));
    EXPECT_EQ(w->takeHostRestartRequests(), 0u);
}

TEST_F(HostRestartFixture, ALatencyChangeCountsOnlyAgainstWhatTheHostAsked)
{
    ASSERT_EQ(errorText(loadShared(coreDocument())), "");
    TestWrapper* w = makeInstance(48000.0);
    ASSERT_NE(w, nullptr);
    // Before the host asked, a change needs no restart: the host asks anyway.
    (void)w->takeHostRestartRequests();
    w->setSampleRate(96000.0);
    // The temporary thread plays the audio thread; joining it first means the blocks are done
    // before the main thread publishes.
    std::thread([&] { runBlocks(*w, 2); }).join();
    w->publishAudioThreadWork();
    EXPECT_EQ(w->takeHostRestartRequests(), 0u);

    // This question sets the reference: 200 samples at 96 kHz, so the return to 64 at 48 kHz
    // counts as a change.
    EXPECT_EQ(w->latencySamples(), 200u);
    w->setSampleRate(48000.0);
    std::thread([&] { runBlocks(*w, 2); }).join();
    w->publishAudioThreadWork();
    EXPECT_EQ(w->takeHostRestartRequests(), uint32_t(CAudioHostRestart::kLatency));
    EXPECT_EQ(w->takeHostRestartRequests(), 0u);
    // Asking again moves the reference to 64, which the round trip below ends on.
    EXPECT_EQ(w->latencySamples(), 64u);

    // Changed and changed back before the pass: nothing to report.
    w->setSampleRate(96000.0);
    std::thread([&] { runBlocks(*w, 2); }).join();
    w->setSampleRate(48000.0);
    std::thread([&] { runBlocks(*w, 2); }).join();
    w->publishAudioThreadWork();
    EXPECT_EQ(w->takeHostRestartRequests(), 0u);
}

} // namespace
