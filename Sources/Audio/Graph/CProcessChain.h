// What the process sequence and the process switch share: a series of child
// processes inside a container, fed from the container's input, ending in a tail
// that is the container's one output (its forward). The tail passes buffers on by
// reference, can publish a corrected latency tag, and fades the output out and in
// around a change of the series, so that swapping processes while audio runs does
// not click. A child slot may be empty (its creation failed): it is neither linked
// nor run; the series closes over it.
// Set-up in init; everything else on the audio thread inside the sub-block loop.
#pragma once

#include "Audio/Graph/CAudioProcessBase.h"

namespace zun
{

// The tail: a leaf that hands what arrives at its port 0 to the container's
// destinations.
class CChainTail : public CAudioProcessBase
{
public:
    static constexpr double kFadeSeconds = 0.015;

    CChainTail() noexcept { m_hasSettledRun = true; }

    // Audio thread.
    void reset() noexcept override;
    void update() noexcept override;
    void process() noexcept override;
    void processSettled(uint32_t length) noexcept override;

    // Audio thread. The latency tag published on every channel; negative: the
    // arriving tags. Republishes at once when it changes.
    void setLatencyOverride(int32_t latency) noexcept;
    int32_t latencyOverride() const noexcept { return m_latency; }
    // Audio thread. Ramps to silence over the fade length and stays silent. The
    // sub-block in which the ramp would end carries it to its own end: the owner
    // switches at that boundary, and no sample before it is left silent.
    void startFadeOut() noexcept;
    // Audio thread. Silent from now on, without a ramp (what it passed was
    // silence).
    void silenceNow() noexcept;
    // Audio thread. Ramps from silence to unity. With fromLatency (the
    // container's input latency) after a swap, the ramp first waits, silent, for
    // what the new children add to that latency: a child that delays starts
    // with that much silence (a fresh delay line), which a ramp already under
    // way would end with a step.
    void startFadeIn(int32_t fromLatency = -1) noexcept;
    bool isFading() const noexcept { return m_state != kSteady; }
    // The fade length at the current rate, in seconds.
    double fadeSeconds() const noexcept;

private:
    // The sub-block past the gathering: the hand-on (faded while a fade runs), the release.
    void handOn() noexcept;

    enum State : uint8_t
    {
        kSteady,
        kFadingOut,
        kSilent,
        kFadingIn,
    };
    double gainAt(uint32_t k) const noexcept;
    uint32_t fadeLength() const noexcept;
    void publish() noexcept;

    int32_t m_latency = -1;
    State m_state = kSteady;
    uint32_t m_position = 0;
    uint32_t m_hold = 0;     // silent positions before the fade-in's ramp
    int32_t m_holdFrom = -1; // the latency the hold is measured from, until known
};

// The series and its links, for one container.
class CProcessChain
{
public:
    CProcessChain() noexcept = default;
    CProcessChain(const CProcessChain&) = delete;
    CProcessChain& operator=(const CProcessChain&) = delete;
    ~CProcessChain();

    // Makes the tail and makes it the container's forward (init, before any link).
    void attach(CAudioProcessBase& owner);
    CChainTail* tail() const noexcept { return m_tail; }

    // The live neighbours of a position: the last live child before `index` (null:
    // the container's input) and the first live child from `index` on (null: the tail).
    CAudioProcessBase* liveBefore(int index) const noexcept;
    CAudioProcessBase* liveFrom(int index) const noexcept;

    // Links from (null: the container's input) into to (null: the tail).
    void link(CAudioProcessBase* from, CAudioProcessBase* to);
    void unlinkPair(CAudioProcessBase* from, CAudioProcessBase* to);

    // Puts `child` (may be null) at `index` and closes the series over it.
    void insert(int index, CAudioProcessBase* child);
    // Takes the child at `index` out of the series (unlinked, not destroyed) and
    // returns it.
    CAudioProcessBase* remove(int index);
    int count() const noexcept { return m_children.count(); }
    CAudioProcessBase* at(int index) const noexcept { return m_children[index]; }
    // Changes with every insert and remove, so that a container can keep what it
    // found out about its children until they change.
    uint32_t version() const noexcept { return m_version; }

    // Forwarding of the container's ports other than 0 into the first live child.
    void refreshForwards();
    void dropForwards();
    const CArray<uint32_t>& forwardedPorts() const noexcept { return m_forwarded; }

    // Audio thread.
    void resetAll() noexcept;
    void processAll() noexcept;
    // Audio thread, after the owner gathered: whether its settled children at
    // its rate may run past their admission in this sub-block; and one child's
    // sub-block so (true) or whole.
    bool settledRuns() const noexcept;
    bool runChild(CAudioProcessBase* child, bool settledRuns, uint32_t length) noexcept;
    // Each child's unlink, then the tail's.
    void unlinkAll();

private:
    CAudioProcessBase* m_owner = nullptr;
    CString m_tailName;
    CChainTail* m_tail = nullptr;          // owned
    CArray<CAudioProcessBase*> m_children; // not owned here; null for a failed slot
    uint32_t m_version = 0;
    CArray<uint32_t> m_forwarded;
    CAudioProcessBase* m_forwardTarget = nullptr;
};

} // namespace zun
