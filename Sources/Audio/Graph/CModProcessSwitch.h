// "audio:modProcessSwitch": a container whose content is chosen by a parameter.
// The definition lists numbered alternatives ("process-list", items
// "index:path[=name]" separated by ';'), each naming another process definition;
// the switch holds an instance of the selected one (the "def-index" one when the
// selection has none; nothing, a straight connection, when that is missing too).
// In allpass-bank mode it holds the selected definition several times in series,
// one per element index from its own + 1 below the count parameter. Input ports
// other than 0 feed the first child's port of the same id.
//
// A child whose creation fails is reported to the log and skipped: the others
// are linked around it. A change while audio runs fades the output out, swaps
// the children and fades back in, so switching does not click; before host audio
// has run through the switch since processing last started, it swaps at once.
// A switch that chooses the latency every path is padded to keeps its running
// line instead and moves its tap, crossfading from the old delay to the new one
// over the history the line holds: no silence, and the host's figure is the
// same either way.
//
// With an attended CGraphPreparer in the context, the children of a change while
// audio runs are made on the main thread: the fade-out posts the wanted
// selection, the main thread's pass builds the piece, and the end of the fade
// swaps it in; the piece taken out goes back to be deleted on the main thread.
// The main thread also runs what the children's first update makes (their
// modules) for the input the switch had when it posted, so the swap only links
// them in; an input that changed meanwhile is followed by their update as inline.
// A piece not there when the fade ends is waited for in silence (the old
// children keep running behind the silent tail) for up to CGraphHandOff::kHoldSeconds of audio,
// then built inline as without a preparer. The first build, offline rendering
// and graphs without a preparer build inline, on whichever thread runs update.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CGraphHandOff.h"
#include "Audio/Graph/CProcessChain.h"
#include "Core/Containers/CTreeMap.h"

namespace zun
{

class CAudioParamStorage;
class CGraphPreparer;
class CSwitchHandOff;
class CSwitchPiece;
class CSwitchWatcher;

struct CSwitchAlternative
{
    int32_t index = 0;
    CString childName;
    CAudioProcessDefBase* definition = nullptr; // a definition of the tree, not owned
};

class CModProcessSwitchDef : public CAudioProcessDefBase
{
public:
    // Reads the attributes and parses "process-list"; the first bad item fails
    // (the alternatives before it stay).
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CAudioProcessBase* createProcess() const override;

    const CTreeMap<int32_t, CSwitchAlternative>& alternatives() const noexcept { return m_alternatives; }
    // The alternative of the index, else the default one, else null.
    const CSwitchAlternative* choose(int32_t index) const noexcept;
    // The alternative's index a parameter value selects (rounded half away
    // from zero; not a number selects 0).
    static int32_t indexOf(double value) noexcept;
    // Whether every alternative is a latency table's definition (a latency
    // uniformer): the switch then chooses the latency every path is padded to.
    bool choosesLatency() const noexcept;
    // The latency the alternative chosen by index pads to at the rate; -1 when
    // it is no latency table or its table lacks the rate.
    int32_t latencyOf(int32_t index, double sampleRate) const noexcept;

    int32_t defaultIndex = 0;
    bool isAllpassBank = false;
    // The alternative whose output is silence ("silent-index", -1: none): a
    // change away from it swaps without a fade-out.
    int32_t silentIndex = -1;

private:
    CTreeMap<int32_t, CSwitchAlternative> m_alternatives;
};

class CModProcessSwitch : public CAudioProcessBase
{
public:
    // A count parameter from a preset could ask for any number of bank members.
    static constexpr int32_t kMaxChildren = 64;

    CModProcessSwitch() noexcept;
    // Destroys the children from last to first (the owner unlinked first).
    ~CModProcessSwitch() override;

    [[nodiscard]] CError* init() override;
    // Audio thread.
    void reset() noexcept override;
    // Audio thread. Refreshes the forwarded ports and follows the parameters.
    void update() noexcept override;
    // Audio thread.
    void process() noexcept override;
    void processSettled(uint32_t length) noexcept override;
    void unlink() override;
    void registerParams() override;

    int childCount() const noexcept;
    // Null for a child whose creation failed.
    CAudioProcessBase* child(int index) const noexcept;
    int32_t currentIndex() const noexcept { return m_currentIndex; }
    int32_t currentCount() const noexcept { return m_currentCount; }
    const CString& childName() const noexcept;
    int failedCount() const noexcept { return m_failed; }
    const CArray<uint32_t>& forwardedPorts() const noexcept { return m_chain.forwardedPorts(); }
    CChainTail* tail() const noexcept { return m_chain.tail(); }
    // How the children of the changes so far were made: swapped in from the
    // main thread, or built here.
    int handedOverCount() const noexcept { return m_handedOver; }
    int inlineBuildCount() const noexcept { return m_builtInline; }
    // Of the pieces swapped in, those the main thread prepared (the children's
    // first update, all that no parameter decides) for the channels they got;
    // latencies may differ, the update follows them.
    int preparedCount() const noexcept { return m_preparedFor; }
    // Whether a change waits for the main thread's piece (the old children playing on).
    bool isHolding() const noexcept { return m_awaiting; }
    // Audio thread. With an outer fade, a change does not fade this switch's
    // own output: the container it sits in fades once around the swaps of all
    // its switches (takeFadeBegun tells it when a fade toward a swap begins,
    // isFadingToSwap until the swap).
    void setOuterFade(bool outer) noexcept { m_outerFade = outer; }
    bool takeFadeBegun() noexcept
    {
        const bool begun = m_fadeBegun;
        m_fadeBegun = false;
        return begun;
    }
    bool isFadingToSwap() const noexcept { return m_fadingToSwap; }

private:
    friend class CSwitchHandOff;
    // The sub-block past the gathering: the chain, the release, the state.
    void runChain() noexcept;
    // The children of one selection. Main thread (a detached scope) or the
    // thread that runs update when built inline.
    static CSwitchPiece* buildPiece(const CModProcessSwitchDef* def, const CString& switchName, int32_t index,
                                    int32_t count, CAudioProcessContext* context, uint32_t group,
                                    uint32_t element, CAudioBufferPool* pool);
    void rebuild(int32_t index, int32_t count);
    // Takes the current children out of the series (unlinked, not destroyed).
    CSwitchPiece* uninstall();
    // Puts the piece's children in the series (empty before).
    void install(CSwitchPiece* piece);
    // swapped: the children changed (the fade-in waits for what they add).
    void finishSwitch(bool swapped) noexcept;
    // Audio thread: whether the main thread's piece for the pending selection
    // is in hand (taken now or before).
    bool collect() noexcept;
    // Audio thread: the pending selection swapped in (the piece in hand, else
    // built here) and the change ended.
    void switchNow() noexcept;
    void startFade() noexcept;
    // Audio thread: a change between latency tables while audio runs moves the
    // running line's tap (crossfaded over the history it keeps) instead of
    // fading to a fresh line; false when it cannot, and nothing changed.
    bool retargetLatency(int32_t index, int32_t count) noexcept;
    // Audio thread, before a post: the input the children of the posted
    // selection will be fed, for the main thread to prepare them with.
    void publishFormat() noexcept;
    // Audio thread: tells the watcher the selection a change would start from.
    void publishState() noexcept;

    // A switch that chooses the graph's latency tells the instance's env where
    // the choice is read (see CLatencySelector).
    void registerLatencySelector();

    const CAudioParamStorage* m_selector = nullptr;
    uint32_t m_selectorMask = 0;
    const CAudioParamStorage* m_count = nullptr;
    uint32_t m_countMask = 0;
    int32_t m_currentIndex = -99999;
    int32_t m_currentCount = -1;
    CSwitchPiece* m_piece = nullptr;  // owned; the current children
    CSwitchPiece* m_inHand = nullptr; // taken from the main thread, not swapped in yet
    CProcessChain m_chain;
    CGraphHandOff<CSwitchPiece> m_handOff;
    CSwitchHandOff* m_request = nullptr; // the hand-off's request (it holds the reference)
    CSwitchWatcher* m_watcher = nullptr; // one reference; makes host-set selections ahead
    bool m_formatPublished = false;
    int m_failed = 0;
    int m_handedOver = 0;
    int m_builtInline = 0;
    int m_preparedFor = 0;
    bool m_running = false;
    bool m_switchScheduled = false; // a change is under way
    bool m_awaiting = false;        // ...waiting for its piece, before the fade
    bool m_aheadPosted = false;     // the piece of a change away from silence is asked for
    bool m_outerFade = false;
    bool m_fadeBegun = false;
    bool m_fadingToSwap = false;
    uint8_t m_switchDue = 0;
    uint8_t m_holdTick = 0; // raised each sub-block while awaiting, only to be called
    int32_t m_pendingIndex = 0;
    int32_t m_pendingCount = 0;
};

} // namespace zun
