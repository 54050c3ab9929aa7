// The signal core of the router: which input channels feed which output channel,
// the group of each output channel, the per-group output counts that the router
// publishes, and the mean of a route with several inputs. The router process
// reads its map (id 0) and grouping (id 1) through this and hands the buffers on.
// Audio thread: no allocation, no lock.
#pragma once

#include <cstdint>

namespace zun
{

class CAudioParamStorage;

struct CRoute
{
    uint32_t code = 0; // output channel code
    int32_t group = 0; // 0 .. kGroups - 1
    int32_t inputCount = 0;
    double scale = 1.0;       // 1 / inputCount
    uint32_t inputs[16] = {}; // positions in the main input port
};

class CRouteTable
{
public:
    // Outputs and inputs per route: the sizes of the router's tables. A map entry
    // beyond them (a preset with more entries, an output number above 16, more than
    // 16 inputs on one output) has no place and is left out.
    static constexpr int kMaxRoutes = 16;
    static constexpr int kMaxInputs = 16;
    // Groups whose output counts are published; a grouping value outside is clamped.
    static constexpr int kGroups = 8;

    // Audio thread. Rebuilds the routes from the main port's channel codes (by
    // position). Input router: map element c (a 1-based output number, 0 none)
    // says which output the input channel with code c feeds. Output router
    // (isOutput): map element e says which input channel code (1-based) feeds
    // output e. Each route's group is the grouping value at its code, clamped.
    // firstChannel is the map value that names channel 0 (1 for the stored
    // routing maps; 0 for maps that count channels from 0, where a negative
    // value is none); values below it name no channel. With selfIsNone an output
    // router gives no route to an output whose entry names its own code (the
    // sidechain sources: a band keyed by its own channel has no key).
    void build(bool isOutput, const CAudioParamStorage* map, const CAudioParamStorage* grouping,
               const uint32_t* inputCodes, int inputCount, int32_t firstChannel = 1,
               bool selfIsNone = false) noexcept;

    // Routes in creation order; none means one silent output (code 0, group 0)
    // when the input had channels, and no output at all when it had none.
    int count() const noexcept { return m_count; }
    // The silent output that stands for a routing taking every input nowhere. An
    // input with no channel (a branch the graph cut off) has nothing to stand in
    // for: a channel 0 made up there would join the signal downstream.
    bool hasSilentOutput() const noexcept { return m_count == 0 && m_hadInputs; }
    const CRoute& route(int i) const noexcept { return m_routes[i]; }

    // Output channels of group g in the output format (the silent output counts).
    int channelsInGroup(int g) const noexcept;

    // out = (sum of the inputs) * scale over n samples; the sum runs in input order.
    static void mix(const double* const* inputs, int inputCount, double scale, double* out, int n) noexcept;

private:
    CRoute* routeFor(uint32_t code) noexcept;

    CRoute m_routes[kMaxRoutes];
    int m_count = 0;
    bool m_hadInputs = false;
};

// The counts last published per group: a group's count is published when it
// differs from the last one, so the first call publishes all eight.
class CRouterChannelCounts
{
public:
    // Calls publish(group, count) for each changed group; returns how many.
    template <typename F>
    int publish(const CRouteTable& table, F&& publishCount)
    {
        int changed = 0;
        for (int g = 0; g < CRouteTable::kGroups; ++g)
        {
            const int c = table.channelsInGroup(g);
            if (c == m_last[g])
                continue;
            m_last[g] = c;
            publishCount(g, c);
            ++changed;
        }
        return changed;
    }
    void forget() noexcept
    {
        for (int32_t& c : m_last)
            c = -1;
    }

private:
    int32_t m_last[CRouteTable::kGroups] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

} // namespace zun
