/*
 * Links a container's live children into a series from the owner's port 0 to the tail, and fades
 * the tail's output around changes. attach must come first, since link falls back on the owner and
 * the tail. insert and remove then relink the neighbours, and refreshForwards routes the owner's
 * other fed ports to the first live child. In a sub-block processAll runs the children in order
 * and the tail last, where handOn applies the gain of the current state. State and position carry
 * over between sub-blocks, so a running fade can be turned round.
 */
#include "Audio/Graph/CProcessChain.h"

#include "Audio/Graph/CAudioProcess.h"
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Audio/Graph/ProcessHandOff_p.h"

#include <numbers>
#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

template <typename T>
void insertAt(CArray<T>& array, int index, const T& value)
{
    // The append only makes room: X into [A, B, C] at 1 gives [A, B, C, X], then [A, B, B, C]
    // after the shift, then [A, X, B, C]. The index must lie in 0..count, and value must not refer
    // into the array, whose elements move.
    array.add(value);
    for (int i = array.count() - 1; i > index; --i)
        array[i] = array[i - 1];
    array[index] = value;
}

} // namespace

// ---------------------------------------------------------------------------
// Tail

void CChainTail::reset() noexcept
{
    CAudioProcessBase::reset();
    // A fade in progress ends where it was going.
    if (m_state == kFadingIn)
        m_state = kSteady;
    else if (m_state == kFadingOut)
        m_state = kSilent;
}

void CChainTail::update() noexcept
{
    if (formatChanged)
        publish();
}

void CChainTail::publish() noexcept
{
    passFormatThrough(*this, 1.0, m_latency);
}

void CChainTail::setLatencyOverride(int32_t latency) noexcept
{
    if (latency == m_latency)
        return;
    m_latency = latency;
    // update publishes only on a format change, so a new override has to go out from here.
    publish();
}

uint32_t CChainTail::fadeLength() const noexcept
{
    // Rounded to whole samples, 720 at 48000 Hz. The result is at least 1, so it can be divided
    // by, and at most 1e7, so it fits uint32_t.
    const double n = std::floor(sampleRate * kFadeSeconds + 0.5);
    return n < 1 ? 1u : uint32_t(std::min(n, 1e7));
}

double CChainTail::fadeSeconds() const noexcept
{
    return double(fadeLength()) / sampleRate;
}

double CChainTail::gainAt(uint32_t k) const noexcept
{
    // Half-cosine ramps, with k counted from the start of the fade, hold included. Using k + 1
    // makes the last ramp sample land exactly on 0 or 1: with n = 720, k = 359 gives 0.5 and k =
    // 719 the end value.
    const uint32_t n = fadeLength();
    switch (m_state)
    {
    case kFadingOut:
        return k + 1 >= n ? 0.0 : 0.5 * (1.0 + std::cos(std::numbers::pi * double(k + 1) / double(n)));
    case kFadingIn:
        if (k < m_hold)
            return 0.0;
        k -= m_hold;
        return k + 1 >= n ? 1.0 : 0.5 * (1.0 - std::cos(std::numbers::pi * double(k + 1) / double(n)));
    case kSilent: return 0.0;
    case kSteady: break;
    }
    return 1.0;
}

void CChainTail::startFadeOut() noexcept
{
    const uint32_t n = fadeLength();
    if (m_state == kSteady)
        m_position = 0;
    else if (m_state == kFadingIn && (m_holdFrom >= 0 || m_position < m_hold))
    {
        // Still silent before the ramp.
        m_state = kSilent;
        m_holdFrom = -1;
        m_hold = 0;
        return;
    }
    else if (m_state == kFadingIn)
    {
        // Continue from the gain reached: the fade-out position of equal gain.
        const uint32_t k = m_position - m_hold;
        // The mirrored position continues with the gain the fade-in would have had next: n = 720
        // and k = 100 give 618, and both use the cosine at 101/720 of the ramp. Near the top the
        // subtraction would wrap below zero, so the fade starts at 0. The hold was ruled out
        // above, which keeps k from wrapping too.
        m_position = k + 2 >= n ? 0 : n - k - 2;
    }
    else
        return;
    m_hold = 0;
    m_state = kFadingOut;
}

void CChainTail::silenceNow() noexcept
{
    m_state = kSilent;
    m_position = 0;
    m_hold = 0;
    m_holdFrom = -1;
}

void CChainTail::startFadeIn(int32_t fromLatency) noexcept
{
    // From silence the ramp starts at 0, and a non-negative fromLatency leaves the hold for handOn
    // to work out. A running fade-out is mirrored as in startFadeOut, position 618 of 720 becoming
    // 100, and needs no hold because the output is still audible.
    const uint32_t n = fadeLength();
    m_hold = 0;
    m_holdFrom = -1;
    if (m_state == kSilent)
    {
        m_position = 0;
        // The new children's latency is known once their formats arrive.
        m_holdFrom = fromLatency;
    }
    else if (m_state == kFadingOut)
        m_position = m_position + 2 >= n ? 0 : n - m_position - 2;
    else
        return;
    m_state = kFadingIn;
}

void CChainTail::process() noexcept
{
    gatherInputs();
    handOn();
}

void CChainTail::processSettled(uint32_t length) noexcept
{
    gatherSettled(length);
    handOn();
}

void CChainTail::handOn() noexcept
{
    CAudioProcessPort* port = port0();
    const uint32_t n = blockLength;
    if (m_state == kFadingIn && m_holdFrom >= 0)
    {
        // Measured in the first sub-block after the swap: from latency 64 to an arriving 192 the
        // ramp waits 128 samples. A latency that did not grow gives no wait, and the test keeps
        // the unsigned result from wrapping.
        m_hold = inputLatency > m_holdFrom ? uint32_t(inputLatency - m_holdFrom) : 0u;
        m_holdFrom = -1;
    }
    if (m_state == kSteady)
    {
        for (uint32_t k = 0; k < port->channelCount; ++k)
            handOnInput(*this, port->slots[k].code, port->buffer(int(k)));
        // Each link took its own reference in handOnInput, so the tail's can go now.
        releaseInputs();
        return;
    }
    // The gains are computed once per chunk for every channel.
    const double* ins[CAudioProcessPort::kMaxChannels];
    double* outs[CAudioProcessPort::kMaxChannels];
    int32_t codes[CAudioProcessPort::kMaxChannels];
    int used = 0;
    for (uint32_t k = 0; k < port->channelCount; ++k)
    {
        // Channels without an input buffer, or for which the pool gives none, are left out. The
        // three arrays stay packed, so codes[c] belongs to outs[c] whatever the slot number was.
        const double* in = port->buffer(int(k));
        if (!in)
            continue;
        auto* out = static_cast<double*>(CAudioBufferPool::acquire(pool, int32_t(n * sizeof(double) + 8)));
        if (!out)
            continue;
        ins[used] = in;
        outs[used] = out;
        codes[used] = port->slots[k].code;
        ++used;
    }
    // The owner switches at the first boundary past the fade-out: the ramp's
    // last stretch ends with this sub-block rather than leaving its end silent.
    const uint32_t length = fadeLength();
    // With a 720-sample fade and sub-blocks of 256, the third starts at 512 with 208 samples of
    // ramp left. These are spread over all 256, so the gain reaches 0 on the last sample. The
    // position test covers a fade length that shrank with the sample rate; gainAt then gives 0.
    const bool stretch = m_state == kFadingOut && m_position < length && length - m_position <= n;
    const double from = std::numbers::pi * double(m_position) / double(length);
    constexpr uint32_t kChunk = 256;
    double gains[kChunk];
    for (uint32_t at = 0; at < n; at += kChunk)
    {
        const uint32_t m = std::min(kChunk, n - at);
        for (uint32_t i = 0; i < m; ++i)
            gains[i] = stretch ? 0.5 * (1.0 + std::cos(from + (std::numbers::pi - from) * double(at + i + 1) /
                                                                  double(n)))
                               : gainAt(m_position + at + i);
        for (int c = 0; c < used; ++c)
            for (uint32_t i = 0; i < m; ++i)
                outs[c][at + i] = ins[c][at + i] * gains[i];
    }
    for (int c = 0; c < used; ++c)
        handOnOwned(*this, codes[c], outs[c], n);
    if (m_state == kFadingOut || m_state == kFadingIn)
    {
        m_position += n;
        // A fade-in's position also counts the silent hold, so its end lies that much later.
        if (m_position >= fadeLength() + (m_state == kFadingIn ? m_hold : 0u))
        {
            m_state = m_state == kFadingOut ? kSilent : kSteady;
            m_hold = 0;
        }
    }
    releaseInputs();
}

// ---------------------------------------------------------------------------
// Chain

CProcessChain::~CProcessChain()
{
    delete m_tail;
}

void CProcessChain::attach(CAudioProcessBase& owner)
{
    // The tail copies the owner's pool, context and indices here, so these must be set before. Its
    // name points into m_tailName, which therefore has to live as long as the tail. The direct
    // link from owner to tail makes an empty series pass its input through.
    m_owner = &owner;
    m_tailName = owner.processName();
    m_tailName.append(".output");
    m_tail = new CChainTail;
    m_tail->envLink = owner.envLink;
    m_tail->pool = owner.pool;
    m_tail->context = owner.context;
    m_tail->name = &m_tailName;
    m_tail->groupIndex = owner.groupIndex;
    m_tail->elementIndex = owner.elementIndex;
    owner.addForward(m_tail);
    owner.addOutputLink(0, m_tail, 0);
}

CAudioProcessBase* CProcessChain::liveBefore(int index) const noexcept
{
    for (int i = std::min(index, m_children.count()) - 1; i >= 0; --i)
        if (m_children[i])
            return m_children[i];
    return nullptr;
}

CAudioProcessBase* CProcessChain::liveFrom(int index) const noexcept
{
    for (int i = std::max(index, 0); i < m_children.count(); ++i)
        if (m_children[i])
            return m_children[i];
    return nullptr;
}

// link and unlinkPair mirror each other (add or remove the same link) and stay
// two short functions rather than one with a flag.
void CProcessChain::link(CAudioProcessBase* from, CAudioProcessBase* to)
{
    CAudioProcessBase* target = to ? to : m_tail;
    if (from)
        from->addInputLink(target, 0, 0);
    else
        m_owner->addOutputLink(0, target, 0);
}

// The mirror of link; see there.
void CProcessChain::unlinkPair(CAudioProcessBase* from, CAudioProcessBase* to)
{
    CAudioProcessBase* target = to ? to : m_tail;
    if (from)
        from->removeInputLink(target, 0, 0);
    else
        m_owner->removeOutputLink(0, target, 0);
}

void CProcessChain::insert(int index, CAudioProcessBase* child)
{
    index = std::clamp(index, 0, m_children.count());
    insertAt(m_children, index, child);
    ++m_version;
    if (!child)
        return;
    // Empty slots are skipped: X put at 2 in [A, null, C] goes between A and C. The direct link is
    // removed last, so the neighbours stay connected throughout. A child with no live one before
    // it becomes the new target of the forwarded ports.
    CAudioProcessBase* before = liveBefore(index);
    CAudioProcessBase* after = liveFrom(index + 1);
    link(before, child);
    link(child, after);
    unlinkPair(before, after);
    if (!before && m_forwardTarget)
        refreshForwards();
}

CAudioProcessBase* CProcessChain::remove(int index)
{
    if (index < 0 || index >= m_children.count())
        return nullptr;
    CAudioProcessBase* child = m_children[index];
    m_children.removeAt(index);
    ++m_version;
    if (!child)
        return nullptr;
    CAudioProcessBase* before = liveBefore(index);
    // The followers have moved down by one, so the search starts at index itself, not at index + 1
    // as in insert.
    CAudioProcessBase* after = liveFrom(index);
    link(before, after);
    unlinkPair(before, child);
    unlinkPair(child, after);
    // Moves the forwarded ports to the new first child, or drops them when no live child is left,
    // before the caller gets the child back.
    if (m_forwardTarget == child)
        refreshForwards();
    return child;
}

void CProcessChain::dropForwards()
{
    for (uint32_t id : m_forwarded)
        if (m_forwardTarget)
            m_owner->removeOutputLink(id, m_forwardTarget, id);
    m_forwarded.clear();
    m_forwardTarget = nullptr;
}

void CProcessChain::refreshForwards()
{
    CAudioProcessBase* target = liveFrom(0);
    // Forwards to a former target are all dropped; the second loop below then links them anew to
    // the current one.
    if (target != m_forwardTarget)
        dropForwards();
    if (!target)
        return;
    m_forwardTarget = target;
    // A port that nothing feeds any more stops being forwarded (it is then dropped).
    for (int i = 0; i < m_forwarded.count();)
    {
        const CAudioProcessPort* p = m_owner->findPort(m_forwarded[i]);
        if (p && p->formats.count() > 0)
        {
            ++i;
            continue;
        }
        m_owner->removeOutputLink(m_forwarded[i], target, m_forwarded[i]);
        // i stays put, because the next id has moved into this place.
        m_forwarded.removeAt(i);
    }
    for (int i = 0; i < m_owner->ports().count(); ++i)
    {
        const CAudioProcessPort* p = m_owner->ports()[i];
        // Port 0 is carried by the series' own links.
        if (p->id == 0 || p->formats.count() == 0)
            continue;
        bool listed = false;
        for (uint32_t id : m_forwarded)
            listed = listed || id == p->id;
        if (listed)
            continue;
        const uint32_t id = p->id;
        m_forwarded.add(id);
        m_owner->addOutputLink(id, target, id);
    }
}

void CProcessChain::resetAll() noexcept
{
    for (CAudioProcessBase* c : m_children)
        if (c)
            c->reset();
    if (m_tail)
        m_tail->reset();
}

void CProcessChain::processAll() noexcept
{
    // The owner gathered and handed its input on in this sub-block, and each
    // child (the tail too) reads the one before it, which ran before it: where
    // the pass decides the length, a settled child at the owner's rate runs as
    // in a container (CAudioProcess::process).
    const uint32_t length = m_owner ? m_owner->blockLength : 0;
    const bool runs = settledRuns();
    int64_t settled = 0;
    for (CAudioProcessBase* c : m_children)
        if (c)
            settled += runChild(c, runs, length) ? 1 : 0;
    if (m_tail)
        settled += runChild(m_tail, runs, length) ? 1 : 0;
    if (settled)
        CAudioProcess::countSettledChildRuns(settled);
}

bool CProcessChain::runChild(CAudioProcessBase* c, bool settledRuns, uint32_t length) noexcept
{
    // length counts samples at the owner's rate, so a child at another rate has to take the full
    // process.
    if (settledRuns && c->hasSettledRun() && c->isSettled() && c->sampleRate == m_owner->sampleRate)
    {
        c->processSettled(length);
        c->countSettledRun();
        return true;
    }
    c->process();
    return false;
}

bool CProcessChain::settledRuns() const noexcept
{
    const uint32_t length = m_owner ? m_owner->blockLength : 0;
    // The length test comes first because it also covers a missing owner, which the last test
    // would dereference.
    return length != 0 && CAudioProcess::runsSettledChildren() && m_owner->passLength() == length;
}

void CProcessChain::unlinkAll()
{
    for (CAudioProcessBase* c : m_children)
        if (c)
            c->unlink();
    if (m_tail)
        m_tail->unlink();
}

} // namespace zun
