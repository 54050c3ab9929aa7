// The channel routing of one plug-in instance: which host input feeds which
// internal channel, which internal channel feeds which host output, the channel
// groups, the sidechain channels and the names of inputs and groups. All of it
// lives in ordinary parameters of the main process ("plugin.modMain.io-params.*")
// that the user edits and presets store; this class rewrites them to an automatic
// layout whenever the host's channel configuration changes, but only while they
// still hold such a layout, so that a routing the user customised is kept.
// Owned by the plug-in core (CAudioWrapper), which forwards its routing-provider
// and channel-label-import operations here.
//
// Locks: the routing mutex (recursive) is taken before any parameter lock and
// never inside one; the parameter registry may call in with its registry mutex
// held (registry, routing, parameter). Undo entries are pushed to the history
// with no parameter locked, as the history locks parameters inside its mutex.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Threads/CMutex.h"
#include "Core/Text/CString.h"

namespace zun
{

class CAudioParam;
class CAudioParamCollector;
class CAudioParamLock;
class CAudioParamUndo;
struct CAudioParamChangeContext;

class CAudioChannelRouting
{
public:
    // Full names of the routing parameters.
    static constexpr const char* kInChannelNames = "plugin.modMain.io-params.in-channel-names";
    static constexpr const char* kGroupNames = "plugin.modMain.io-params.group-names";
    static constexpr const char* kInRouting = "plugin.modMain.io-params.in-routing";
    static constexpr const char* kOutRouting = "plugin.modMain.io-params.out-routing";
    static constexpr const char* kGrouping = "plugin.modMain.io-params.grouping";
    static constexpr const char* kMsPairs = "plugin.modMain.io-params.ms-pairs";
    static constexpr const char* kSidechain = "plugin.modMain.io-params.sidechain";
    static constexpr const char* kSidechainMute = "plugin.modMain.io-params.sidechain-mute";
    // The undo entry of an import.
    static constexpr const char* kImportUndoName = "Channel label import";
    static constexpr int kMaxChannels = 16;
    static constexpr int kGroupNameCount = 8;

    struct CConfig
    {
        int internalChannelCount = 1; // "plugin-intchannel-count", 1..16
        bool useRouting = false;
        bool useMidSide = false; // only with useRouting
        bool useSidechain = false;
    };

    CAudioChannelRouting() noexcept = default;
    CAudioChannelRouting(const CAudioChannelRouting&) = delete;
    CAudioChannelRouting& operator=(const CAudioChannelRouting&) = delete;

    // \name Set-up (main thread, from the core's init)
    // Keeps the flags and takes the parameter handles from the collector, which
    // creates missing ones: the sidechain pair with useSidechain, the routing
    // parameters with useRouting ("ms-pairs" only with useMidSide as well).
    // Without routing mid/side is off. The channel count is kept within 1..16.
    // sender marks every change this object makes (the owning core).
    void init(CAudioParamCollector* collector, const void* sender, const CConfig& config);

    // \name Host channel labels (main thread, the format binding)
    // One label per channel of the host's main input bus and of its sidechain bus;
    // sidechainLabelsPresent says the host has a sidechain bus at all. Taken under
    // the routing mutex; a forced rebuild afterwards applies them.
    void setChannelLabels(const CObjArray<CString>& inputLabels, const CObjArray<CString>& sidechainLabels,
                          bool sidechainLabelsPresent);

    // \name Routing (main thread)
    // Rewrites the routing parameters to the automatic layout of the current labels
    // when they hold one now; otherwise, unforced (after a preset, program or
    // state), gives each host channel the routing takes neither in nor out a
    // free internal channel of its own (keepHostChannels). force marks the routing as
    // configured (the binding forces a rebuild each time it sets the channel configuration); until then an
    // unforced rebuild does nothing. Each parameter changes in one change with
    // sender and the context.
    void rebuildRouting(bool force, const void* sender, CAudioParamChangeContext& context);
    // The routing provider's operation: an unforced rebuild under the routing mutex.
    void updateRouting(CAudioParamChangeContext& context);
    // Copies the host's labels into "in-channel-names" as one undo entry of undo
    // ("Channel label import"); equal names change nothing and make no entry.
    // Without an undo history the change is made without an entry.
    void importChannelLabels(CAudioParamUndo* undo);

    // \name State
    // The routing mutex: held by the binding around its label rebuild.
    CMutex& mutex() noexcept ZUN_RETURN_CAPABILITY(m_mutex) { return m_mutex; }
    bool isRoutingConfigured();
    bool useRouting() const noexcept { return m_useRouting; }
    bool useMidSide() const noexcept { return m_useMidSide; }
    bool useSidechain() const noexcept { return m_useSidechain; }
    int internalChannelCount() const noexcept { return m_channelCount; }
    // The parameter handles (null when the flags do not ask for them).
    CAudioParam* inChannelNamesParam() const noexcept { return m_inChannelNames; }
    CAudioParam* groupNamesParam() const noexcept { return m_groupNames; }
    CAudioParam* inRoutingParam() const noexcept { return m_inRouting; }
    CAudioParam* outRoutingParam() const noexcept { return m_outRouting; }
    CAudioParam* groupingParam() const noexcept { return m_grouping; }
    CAudioParam* msPairsParam() const noexcept { return m_msPairs; }
    CAudioParam* sidechainParam() const noexcept { return m_sidechain; }
    CAudioParam* sidechainMuteParam() const noexcept { return m_sidechainMute; }

private:
    // Under the routing mutex and every routing parameter's lock.
    bool isAutomaticLayout() const ZUN_REQUIRES(m_mutex);
    void writeLayout(const void* sender, CAudioParamChangeContext& context) ZUN_REQUIRES(m_mutex);
    // Passes the host channels a routing leaves with no way in or out through
    // free internal channels (under the routing mutex and the three locks).
    void keepHostChannels(const void* sender, CAudioParamChangeContext& context, CAudioParamLock& inRouting,
                          CAudioParamLock& outRouting, CAudioParamLock& grouping) ZUN_REQUIRES(m_mutex);

    CMutex m_mutex;
    CAudioParamCollector* m_collector = nullptr;
    const void* m_sender ZUN_GUARDED_BY(m_mutex) = nullptr;
    CObjArray<CString> m_inputLabels ZUN_GUARDED_BY(m_mutex);
    CObjArray<CString> m_sidechainLabels ZUN_GUARDED_BY(m_mutex);
    bool m_sidechainLabelsPresent ZUN_GUARDED_BY(m_mutex) = false;
    bool m_routingConfigured ZUN_GUARDED_BY(m_mutex) = false;
    bool m_useRouting = false;
    bool m_useMidSide = false;
    bool m_useSidechain = false;
    int m_channelCount = 1;
    CAudioParam* m_inChannelNames = nullptr;
    CAudioParam* m_groupNames = nullptr;
    CAudioParam* m_inRouting = nullptr;
    CAudioParam* m_outRouting = nullptr;
    CAudioParam* m_grouping = nullptr;
    CAudioParam* m_msPairs = nullptr;
    CAudioParam* m_sidechain = nullptr;
    CAudioParam* m_sidechainMute = nullptr;
};

} // namespace zun
