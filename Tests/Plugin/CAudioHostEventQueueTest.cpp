#include "Plugin/CAudioHostEventQueue.h"

#include "AllocationProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace zun;

namespace
{

// How the host's events of one block are laid out before the queue orders them.
enum class Layout
{
    Sorted,         // one parameter's points
    Runs,           // several parameters, each queue in order, one after another
    Reversed,       // every event before the one before it
    RandomWithTies, // many events on few samples
    OutsideBlock,   // negative and late offsets among the rest
};

struct QueueCase
{
    const char* name;
    Layout layout;
    int32_t count;
    int32_t blockLength;
};

const QueueCase kCases[] = {
    {"Empty", Layout::Sorted, 0, 512},
    {"One", Layout::Sorted, 1, 512},
    {"SortedPoints", Layout::Sorted, 32, 512},
    {"ParameterRuns", Layout::Runs, 45 * 32, 512},
    {"Reversed", Layout::Reversed, 1000, 4096},
    {"TiesOnFewSamples", Layout::RandomWithTies, 777, 4},
    {"FullQueue", Layout::RandomWithTies, CAudioHostEventQueue::kCapacity, 333},
    {"OffsetsOutsideTheBlock", Layout::OutsideBlock, 300, 64},
};

std::vector<CAudioHostEvent> makeEvents(const QueueCase& c)
{
    std::mt19937 gen(0x1234u);
    std::vector<CAudioHostEvent> events;
    for (int32_t i = 0; i < c.count; ++i)
    {
        CAudioHostEvent e;
        e.kind = CAudioHostEvent::kHostParam;
        e.index = i; // tells equal offsets apart
        switch (c.layout)
        {
        case Layout::Sorted: e.sampleOffset = uint32_t(i * c.blockLength / std::max(c.count, 1)); break;
        case Layout::Runs: e.sampleOffset = uint32_t((i % 32) * c.blockLength / 32); break;
        case Layout::Reversed: e.sampleOffset = uint32_t((c.count - 1 - i) * c.blockLength / c.count); break;
        case Layout::RandomWithTies: e.sampleOffset = uint32_t(gen() % uint32_t(c.blockLength)); break;
        case Layout::OutsideBlock:
            // int32 offsets as a careless host gives them, stored as the queue stores them
            e.sampleOffset = uint32_t(int32_t(gen() % 200) - 60);
            break;
        }
        events.push_back(e);
    }
    return events;
}

class HostEventQueueTest : public testing::TestWithParam<QueueCase>
{
};

// The queue hands the events on in sample order, equal samples in the order the
// host gave them, offsets outside the block at its edges; the same as a stable
// sort of the clamped offsets.
TEST_P(HostEventQueueTest, DeliversInSampleOrderKeepingTheHostsOrderOnTies)
{
    const QueueCase& c = GetParam();
    const std::vector<CAudioHostEvent> events = makeEvents(c);
    CAudioHostEventQueue queue;
    for (const CAudioHostEvent& e : events)
        ASSERT_TRUE(queue.add(e));

    std::vector<CAudioHostEvent> expected = events;
    for (CAudioHostEvent& e : expected)
        e.sampleOffset = uint32_t(std::clamp(int32_t(e.sampleOffset), 0, c.blockLength - 1));
    std::stable_sort(expected.begin(), expected.end(),
                     [](const CAudioHostEvent& a, const CAudioHostEvent& b)
                     { return a.sampleOffset < b.sampleOffset; });

    size_t allocations = 0;
    {
        zuntest::CAllocationProbe probe;
        queue.beginBlock(c.blockLength);
        allocations = probe.allocationCount();
    }
    if (zuntest::CAllocationProbe::available())
        EXPECT_EQ(allocations, 0u) << "ordering the block's events allocated";

    std::vector<CAudioHostEvent> delivered;
    for (int32_t position = 0; position < c.blockLength; ++position)
        while (const CAudioHostEvent* e = queue.takeAt(position))
            delivered.push_back(*e);
    EXPECT_EQ(queue.nextOffset(), -1);
    ASSERT_EQ(delivered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(delivered[i].sampleOffset, expected[i].sampleOffset) << i;
        EXPECT_EQ(delivered[i].index, expected[i].index) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(All, HostEventQueueTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<QueueCase>& info)
                         { return std::string(info.param.name); });

TEST(HostEventQueueLimitTest, DropsEventsBeyondItsCapacity)
{
    CAudioHostEventQueue queue;
    for (int32_t i = 0; i < CAudioHostEventQueue::kCapacity; ++i)
        ASSERT_TRUE(queue.add(CAudioHostEvent{}));
    EXPECT_FALSE(queue.add(CAudioHostEvent{}));
    EXPECT_EQ(queue.count(), CAudioHostEventQueue::kCapacity);
}

} // namespace
