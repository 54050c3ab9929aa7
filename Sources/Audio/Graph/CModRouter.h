// The router process: builds output channels from the channels of its main port
// by a routing map (allocation 0; an input router maps input codes to outputs,
// "is-output" maps outputs to input codes) and gives each output the group of
// its code (allocation 1). A channel fed by one input is that input's buffer;
// several inputs are averaged into a fresh buffer; no route at all gives one
// silent channel, or none while the main port has no channel either.
// Optionally publishes the channel count of each group
// ("channel-counts-param"). With "hold-length" a change of the map or the
// grouping while audio flows waits that long (RoutingHold_p.h). Everything but
// init runs on the audio thread.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/RoutingHold_p.h"
#include "Audio/Processes/CRouteTable.h"

namespace zun
{

class CAudioParam;

class CModRouter : public CAudioProcessBase
{
public:
    CModRouter() noexcept { m_hasSettledRun = true; }

    [[nodiscard]] CError* init() override;
    void registerParams() override;
    // Audio thread.
    void update() noexcept override;
    // Audio thread.
    void process() noexcept override;
    void processSettled(uint32_t length) noexcept override;
    // Audio thread.
    void reset() noexcept override;

    const CRouteTable& routes() const noexcept { return m_table; }

private:
    // The sub-block past the gathering: the routes, the release.
    void route() noexcept;

    const CAudioParamStorage* m_map = nullptr;
    uint32_t m_mapMask = 0;
    const CAudioParamStorage* m_grouping = nullptr;
    uint32_t m_groupingMask = 0;
    // The map value naming channel 0: 1 (0 = none), or 0 with "is-zero-based"
    // for maps that count channels from 0 (the sidechain sources).
    int32_t m_firstChannel = 1;
    bool m_isOutput = false;
    // "is-self-none": an output whose entry names its own code gets no route.
    bool m_selfIsNone = false;
    CRouteTable m_table;
    CAudioParam* m_countsParam = nullptr;
    CRouterChannelCounts m_counts;
    CRoutingHold m_hold;
};

class CModRouterDef : public CAudioProcessDefBase
{
public:
    [[nodiscard]] CAudioProcessBase* createProcess() const override { return new CModRouter; }
};

} // namespace zun
