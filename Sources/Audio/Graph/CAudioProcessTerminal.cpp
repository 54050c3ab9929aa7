/*
 * Runs the modules of one graph node, one per channel of its first port or one for the whole port,
 * and swaps a module under a crossfade when a smooth parameter changes. update() turns format and
 * parameter changes into module states, an output table and a run list, and the processing calls
 * then walk those lists. Output blocks travel by reference: fading pairs are mixed into one block,
 * and the reference then moves on to the linked formats. Modules taken out of use wait in a spare
 * list for reuse. init() must come before the first module is made, because modules bind to the
 * parameter entries it lays out.
 */
#include "Audio/Graph/CAudioProcessTerminal.h"
#include "Core/Tools/Numbers.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioProcessDefBase.h"

#include <numbers>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace zun
{

namespace
{

// The slot takes the caller's reference to b in place of what it held; with no
// slot, the reference is dropped.
inline void handOver(CAudioChannelDesc* d, double* b) noexcept
{
    if (!d)
    {
        CAudioBufferPool::release(b);
        return;
    }
    if (d->buffer)
        CAudioBufferPool::release(d->buffer);
    d->buffer = b;
}

// Range-for over an owning array.
template <typename T>
struct CEach
{
    struct CIt
    {
        CObjArray<T>* array;
        int i;
        T& operator*() const noexcept { return (*array)[i]; }
        CIt& operator++() noexcept
        {
            ++i;
            return *this;
        }
        bool operator!=(const CIt& o) const noexcept { return i != o.i; }
    };
    CObjArray<T>& array;
    CIt begin() const noexcept { return CIt{&array, 0}; }
    // The count is read once when the loop starts, and iterators compare by index alone, so the
    // loop body must not add or remove elements.
    CIt end() const noexcept { return CIt{&array, array.count()}; }
};

template <typename T>
CEach<T> each(CObjArray<T>& array) noexcept
{
    return CEach<T>{array};
}

// A NaN or an infinity from the host stays in a recursive state for ever and makes
// every later sample non-finite too, so the block's last sample shows it. Finite
// blocks never pass here: their results stay the same.
bool endsNonFinite(const CAudioModule& m, uint32_t length) noexcept
{
    // With a length of 0, length - 1 would wrap to 4294967295 and read far outside the block.
    if (length == 0)
        return false;
    for (int k = 0; k < m.outputCount; ++k)
        if (const double* b = m.outputs[k].buffer; b && !std::isfinite(b[length - 1]))
            return true;
    return false;
}

// The buffers of the slots the modules read, each sub-block. A slot's code and
// group change only with a new input format, whose update sets the modules up
// (and every slot with them) again.
void refreshModuleBuffers(const CArray<CAudioProcessPort*>& ports) noexcept
{
    for (CAudioProcessPort* p : ports)
        for (uint32_t k = 0; k < p->channelCount; ++k)
            p->moduleInputs[k].buffer = p->buffer(int(k));
}

} // namespace

CAudioProcessTerminalBase::~CAudioProcessTerminalBase()
{
    // The bindings hold addresses inside m_params, so they are undone while those entries still
    // exist.
    unbindParams();
    for (int i = m_spare.count() - 1; i >= 0; --i)
        delete m_spare[i];
    m_states.clear();
}

CObject* CAudioProcessTerminalBase::definitionObject()
{
    return m_moduleDefinition ? m_moduleDefinition : const_cast<CAudioProcessDefBase*>(definition);
}

CError* CAudioProcessTerminalBase::init()
{
    // With no parameters this stays -1, which gives every module an empty flag table
    // (m_highestIndex + 1 entries).
    m_highestIndex = -1;
    m_params.clear();
    m_allocations.clear();
    if (definition)
    {
        // Sized first: the bindings keep the entries' addresses.
        m_params.setCountUninitialised(definition->allocs().count());
        int i = 0;
        for (const auto& node : definition->allocs())
        {
            const CAudioParamAllocDef* alloc = node.value;
            CTerminalParam& entry = m_params[i++];
            // The array was sized without initialising its elements, so each entry is set to
            // defaults before single fields are filled in.
            entry = CTerminalParam{};
            entry.index = node.key;
            entry.isSmooth = alloc->isSmoothUpdate;
            entry.useAllGroups = alloc->useAllGroups;
            m_highestIndex = std::max(m_highestIndex, node.key);
            CAudioModuleAllocation& a = m_allocations.add();
            a.id = uint32_t(node.key);
            a.paramName = alloc->paramName;
        }
        for (i = 0; i < m_params.count(); ++i)
            allocParam(*definition->allocs().find(m_params[i].index)->value, &m_params[i].value,
                       &m_params[i].mask);
    }
    m_runList.clear();
    m_runListDirty = false;
    m_xfadeSeconds = definition ? definition->getAttrDouble("xfade-length") : 0.0;
    // Written as a negated comparison so that a NaN attribute also ends up at the minimum of 0.1
    // ms; a plain "less than" test would let it through.
    if (!(m_xfadeSeconds >= 0.0001))
        m_xfadeSeconds = 0.0001;
    return nullptr;
}

// Gives the module a pointer to the parameter's storage, not a copy of its values, so later value
// changes are visible without binding again. This is also why a spare module can be reused without
// registering its parameters a second time.
void CAudioProcessTerminalBase::regModuleParam(uint32_t id, const CAudioParamStorage** slot)
{
    // A module binds every id it knows (a gain module 0 to 2, a meter 0 to 10)
    // and a definition allocates only the ones it sets: an id left out keeps the
    // module's fallback, which is what the definition asks for, so it is no
    // error and says nothing (each rebuild on the audio thread would repeat it).
    for (CTerminalParam& entry : m_params)
        if (entry.index == int32_t(id))
        {
            *slot = entry.value;
            entry.isBound = true;
            return;
        }
}

// Translates wanted channels into addresses inside the port's moduleInputs. A channel that isn't
// found gives null, as does every channel of an unknown port; a count below 1 leaves out
// untouched. The addresses stay useful from block to block because only the buffer field behind
// them is refreshed.
void CAudioProcessTerminalBase::mapPortChannels(CAudioInputSlot** out, CAudioInputSlot* const* channels,
                                                int count, uint32_t portId)
{
    if (count < 1)
        return;
    CAudioProcessPort* p = findPort(portId);
    if (!p)
    {
        for (int i = 0; i < count; ++i)
            out[i] = nullptr;
        return;
    }
    // A single channel may settle for another of its group. Each slot of the right group
    // overwrites the result and an exact code match ends the search, so without an exact match the
    // last slot of the group wins. With slots (code 0, group 0), (code 1, group 0), (code 2, group
    // 1), a request for code 5 in group 0 gets the second slot.
    if (count == 1)
    {
        out[0] = nullptr;
        const CAudioInputSlot* want = channels[0];
        for (uint32_t k = 0; want && k < p->channelCount; ++k)
            if (p->slots[k].group == want->group)
            {
                out[0] = &p->moduleInputs[k];
                if (uint32_t(p->slots[k].code) == want->channelCode)
                    return;
            }
        return;
    }
    // Several channels must match in both code and group. The fallback used for one channel could
    // map two requests to the same slot here.
    for (int i = 0; i < count; ++i)
    {
        out[i] = nullptr;
        const CAudioInputSlot* want = channels[i];
        for (uint32_t k = 0; want && k < p->channelCount; ++k)
            if (uint32_t(p->slots[k].code) == want->channelCode && p->slots[k].group == want->group)
            {
                out[i] = &p->moduleInputs[k];
                break;
            }
    }
}

// Uses the single-channel path, so the result may be another channel of the same group. The cast
// only fits the parameter type; the slot is read and not written.
CAudioInputSlot* CAudioProcessTerminalBase::mapPortChannel(const CAudioInputSlot* mainSlot, int port)
{
    CAudioInputSlot* out = nullptr;
    CAudioInputSlot* in = const_cast<CAudioInputSlot*>(mainSlot);
    mapPortChannels(&out, &in, 1, uint32_t(port));
    return out;
}

// Copies code and group as well as the buffer, so it is needed whenever the port's layout may have
// changed. Between format changes the lighter refreshModuleBuffers() is enough.
void CAudioProcessTerminalBase::refreshModuleInputs() noexcept
{
    for (CAudioProcessPort* p : m_ports)
        for (uint32_t k = 0; k < p->channelCount; ++k)
        {
            CAudioInputSlot& s = p->moduleInputs[k];
            s.buffer = p->buffer(int(k));
            s.channelCode = uint32_t(p->slots[k].code);
            s.group = p->slots[k].group;
        }
}

// Keeps the module for reuse instead of deleting it, which saves building a new one at the next
// crossfade. Null is accepted, so callers can pass a previous module that may not exist.
void CAudioProcessTerminalBase::retire(CAudioModule* m) noexcept
{
    if (m)
        m_spare.add(m);
}

// Fills state.current from the spare list or, failing that, with a new module. The spare path
// overwrites the pointer without freeing it, so a module already in the state has to be moved out
// first. A spare one still carries the settings and signal state of its last use, and the callers
// therefore set its channel data and call init().
void CAudioProcessTerminalBase::obtainModule(CModuleState& state)
{
    if (m_spare.count() > 0)
    {
        // The last one is taken, so a module retired just before this call is the one that comes
        // back.
        state.current = m_spare[m_spare.count() - 1];
        m_spare.removeAt(m_spare.count() - 1);
        return;
    }
    CAudioModule* m = createModule();
    delete state.current;
    state.current = m;
    m->owner = this;
    m->context = envLink;
    m->pool = pool;
    m->elementIndex = elementIndex;
    // The flag table is indexed directly by parameter id, so it spans every id up to the highest,
    // gaps included. With ids 0 and 7 it has 8 entries, and those the module doesn't claim are
    // pointed at a shared dummy below.
    const int flags = m_highestIndex + 1;
    m->changeFlags.setCountUninitialised(flags);
    for (int i = 0; i < flags; ++i)
        m->changeFlags[i] = nullptr;
    m->registerParams();
    // An entry the module left unset must not be written through a null pointer.
    for (uint8_t*& flag : m->changeFlags)
        if (!flag)
            flag = &m_unusedFlag;
}

void CAudioProcessTerminalBase::removeModuleState(int position)
{
    m_states.remove(position);
}

// Brings the module set in line with the current input format and keeps the modules whose channel
// is still there, so their signal state survives. It may remove states, so no crossfade may still
// be listed when it runs: m_crossfades holds pointers to those states.
void CAudioProcessTerminalBase::setupModules()
{
    refreshModuleInputs();
    CAudioProcessPort* p0 = port0();
    CArray<CAudioModule*> fresh;
    if (!definition || !definition->isTerminalWhole)
    {
        // Indexed by channel code. positionOf has no initial values and is only read for codes
        // whose groupOf entry is not -1.
        int32_t groupOf[16];
        int32_t positionOf[16];
        bool consumed[16] = {};
        std::fill(std::begin(groupOf), std::end(groupOf), -1);
        for (uint32_t k = 0; k < p0->channelCount; ++k)
        {
            const int32_t n = p0->slots[k].code;
            // Codes outside 0 to 15 get no module. If two slots carry the same code, the later one
            // decides both group and position.
            if (n >= 0 && n < 16)
            {
                groupOf[n] = int32_t(p0->slots[k].group);
                positionOf[n] = int32_t(k);
            }
        }
        // Keeps each module whose code is still present and retires the rest. With modules for
        // codes 0 and 1 and a new format of 0 and 2, module 0 stays, module 1 is retired, and the
        // next loop makes one for code 2. The index doesn't advance after a removal, since the
        // next state has moved into its place.
        for (int i = 0; i < m_states.count();)
        {
            CModuleState& s = m_states[i];
            const int32_t n = s.current ? s.current->channelCode : -1;
            if (n >= 0 && n < 16 && groupOf[n] >= 0 && !consumed[n])
            {
                s.current->groupIndex = uint32_t(groupOf[n]);
                consumed[n] = true;
                ++i;
                continue;
            }
            retire(s.current);
            s.current = nullptr;
            removeModuleState(i);
            m_runListDirty = true;
        }
        for (int n = 0; n < 16; ++n)
        {
            if (groupOf[n] < 0 || consumed[n])
                continue;
            CModuleState& s = m_states.add();
            obtainModule(s);
            s.current->groupIndex = uint32_t(groupOf[n]);
            s.current->channelCode = n;
            m_runListDirty = true;
            fresh.add(s.current);
        }
        // Kept modules are pointed at their slots again too, because a channel can sit at another
        // position in the new format.
        for (CModuleState& s : each(m_states))
        {
            const int32_t n = s.current->channelCode;
            s.current->inputs[0] = &p0->moduleInputs[positionOf[n]];
            s.current->inputCount = 1;
        }
    }
    else
    {
        // The one module is made on the first call and then kept, with code -1 as it stands for no
        // single channel. Only its inputs are renewed on later calls.
        if (m_states.count() == 0)
        {
            CModuleState& s = m_states.add();
            obtainModule(s);
            s.current->groupIndex = groupIndex;
            s.current->channelCode = -1;
            m_runListDirty = true;
            fresh.add(s.current);
        }
        CAudioModule* m = m_states[0].current;
        m->inputCount = p0->channelCount;
        for (uint32_t k = 0; k < p0->channelCount; ++k)
            m->inputs[k] = &p0->moduleInputs[k];
    }
    // Outputs start as a copy of the inputs' layout with the input latency and no buffer. This
    // happens before init() and update(), so what a module changes in its records there is not
    // overwritten.
    for (CModuleState& s : each(m_states))
    {
        CAudioModule* m = s.current;
        m->sampleRate = sampleRate;
        m->inputLatency = uint32_t(std::max(inputLatency, 0));
        m->outputCount = int32_t(m->inputCount);
        for (uint32_t k = 0; k < m->inputCount; ++k)
            m->outputs[k] = CAudioOutputRecord{m->inputs[k]->channelCode, m->inputs[k]->group,
                                               uint32_t(std::max(inputLatency, 0)), nullptr};
    }
    // New modules are initialised last, when their inputs, outputs, sample rate and latency are in
    // place. Kept modules are left out, so init() doesn't run on them again.
    for (CAudioModule* m : fresh)
        m->init();
}

void CAudioProcessTerminalBase::prepareFirstUpdate()
{
    setupModules();
    publishFormat();
}

// Raises the flag of one parameter and the module's general one. The second is what update() tests
// to decide whether the module needs any work.
void CAudioProcessTerminalBase::markEntry(CAudioModule* m, const CTerminalParam& entry) noexcept
{
    if (entry.index < m->changeFlags.count())
        *m->changeFlags[entry.index] = 1;
    m->paramsChanged = 1;
}

// Lowers the flags of all parameters of this terminal, but not paramsChanged, which the callers
// clear themselves. It has to follow the module's update(), which would otherwise find no flag
// raised.
void CAudioProcessTerminalBase::clearFlags(CAudioModule* m) noexcept
{
    for (const CTerminalParam& entry : m_params)
        if (entry.index < m->changeFlags.count())
            *m->changeFlags[entry.index] = 0;
}

// Leaves the current module alone in charge and retires the previous one. It doesn't take the
// state out of m_crossfades; each caller does that, since it is walking the list at the time.
void CAudioProcessTerminalBase::endCrossfade(CModuleState& s) noexcept
{
    s.crossfading = false;
    s.ramps.clear();
    retire(s.previous);
    s.previous = nullptr;
    m_runListDirty = true;
}

void CAudioProcessTerminalBase::abandonCrossfades() noexcept
{
    for (CModuleState* s : m_crossfades)
        endCrossfade(*s);
    m_crossfades.clear();
}

// Works in a fixed order: apply format or parameter changes, finish or restart fades, then rebuild
// what those steps marked dirty. The rebuilds come last because every step before them can swap
// modules, and the table and the run list hold plain pointers to modules and their outputs.
void CAudioProcessTerminalBase::update() noexcept
{
    if (formatChanged)
    {
        // Must come before setupModules(), which may remove states that m_crossfades still points
        // to. A running fade is cut short and its current module takes over at once.
        abandonCrossfades();
        setupModules();
        m_formatDirty = true;
        dropTimers();
        // At 48000 Hz the shortest fade of 0.0001 s gives 4.8, rounded to 5 samples. The lower
        // bound of 1 keeps the divisions by this length in beginCrossfade() valid at very low
        // rates.
        m_xfadeSamples = std::max(roundHalfAwayTo<int32_t>(sampleRate * m_xfadeSeconds), 1);
        // A new format makes all derived values stale, so every parameter counts as changed and
        // reinit is set. The smooth flags play no part here: modules are updated in place.
        for (CModuleState& s : each(m_states))
        {
            for (const CTerminalParam& entry : m_params)
                markEntry(s.current, entry);
            s.current->reinit = 1;
            s.current->paramsChanged = 1;
        }
        for (CModuleState& s : each(m_states))
            if (s.current->paramsChanged)
            {
                s.current->update();
                s.current->reinit = 0;
                s.current->paramsChanged = 0;
            }
        for (CModuleState& s : each(m_states))
            clearFlags(s.current);
    }
    else
    {
        const bool smoothDefinition = definition && definition->isSmoothUpdate;
        bool changed = false;
        for (CModuleState& s : each(m_states))
            s.smoothChange = false;
        for (const CTerminalParam& entry : m_params)
        {
            if (entry.mask == 0)
                continue;
            changed = true;
            const bool perGroup =
                entry.value && entry.value->isFormatted() && !entry.value->format().singleGroup;
            for (CModuleState& s : each(m_states))
            {
                // Values kept per group have one mask bit each, and groups from 32 on share bits:
                // group 33 looks at bit 1. Values without groups report every change in bit 0.
                const uint32_t bit = perGroup ? (s.current->groupIndex & 31) : 0;
                const bool own = (entry.mask >> bit) & 1;
                if (entry.useAllGroups || own)
                    markEntry(s.current, entry);
                // Only a change of the module's own group's values starts a fresh
                // module: one of another group's (reaching it through all groups)
                // leaves its values as they were, and a fresh module starting
                // from empty state would move the sound of a group nobody changed.
                if (own && (smoothDefinition || entry.isSmooth))
                    s.smoothChange = true;
            }
        }
        if (changed)
        {
            for (CModuleState& s : each(m_states))
            {
                CAudioModule* m = s.current;
                if (!m->paramsChanged)
                    continue;
                // Three ways to take a change: in place when it isn't smooth, through a fresh
                // module and a fade when it is, or put off when a fade is already running.
                if (!s.smoothChange)
                {
                    m->update();
                    m->reinit = 0;
                    m->paramsChanged = 0;
                }
                else if (!s.crossfading)
                {
                    if (beginCrossfade(s))
                        m_crossfades.add(&s);
                }
                else
                {
                    // The running fade goes on with the values it has. Further changes meanwhile
                    // only set this again, so they end in one restart, whose new module reads the
                    // values that hold by then.
                    s.restartPending = true;
                    m->paramsChanged = 0;
                }
            }
            for (CModuleState& s : each(m_states))
                clearFlags(s.current);
        }
    }

    // Looks after fades whose time is up. A restart keeps its place in the list, with the module
    // just faded in becoming the one to fade out; in the other cases the entry is removed and the
    // index stays.
    for (int i = 0; i < m_crossfades.count();)
    {
        CModuleState& s = *m_crossfades[i];
        if (!s.done)
        {
            ++i;
            continue;
        }
        if (!s.restartPending)
        {
            endCrossfade(s);
            m_crossfades.removeAt(i);
        }
        else if (beginCrossfade(s))
            ++i;
        else
            m_crossfades.removeAt(i);
    }

    // publishFormat() rebuilds the output table itself, so one branch covers both flags. The table
    // alone is renewed when a fade began with an unchanged layout: its entries must then point
    // into the new current module.
    if (m_formatDirty)
    {
        m_formatDirty = false;
        m_tableDirty = false;
        publishFormat();
    }
    else if (m_tableDirty)
    {
        m_tableDirty = false;
        rebuildOutputTable();
    }
    if (m_runListDirty)
    {
        m_runListDirty = false;
        rebuildRunList();
    }
}

// Replaces the state's module with a fresh one set to the present parameter values and prepares
// the fade from the old one. Returns true if a fade runs, and the state then belongs in
// m_crossfades. Returns false if the output layouts differ, in which case the new module has
// already taken over alone.
bool CAudioProcessTerminalBase::beginCrossfade(CModuleState& s)
{
    retire(s.previous);
    s.previous = s.current;
    s.current = nullptr;
    obtainModule(s);
    CAudioModule* n = s.current;
    CAudioModule* p = s.previous;
    m_tableDirty = true;
    m_runListDirty = true;

    n->groupIndex = p->groupIndex;
    n->channelCode = p->channelCode;
    n->sampleRate = p->sampleRate;
    n->inputLatency = p->inputLatency;
    n->inputCount = p->inputCount;
    std::copy(std::begin(p->inputs), std::end(p->inputs), std::begin(n->inputs));
    n->outputCount = int32_t(p->inputCount);
    for (uint32_t k = 0; k < p->inputCount; ++k)
        n->outputs[k] =
            CAudioOutputRecord{p->inputs[k]->channelCode, p->inputs[k]->group, p->inputLatency, nullptr};
    n->init();
    // The module may be a spare one with values from an earlier use, so every parameter is marked
    // and reinit set, not just the parameter that changed.
    for (const CTerminalParam& entry : m_params)
        markEntry(n, entry);
    n->reinit = 1;
    n->update();
    n->reinit = 0;
    n->paramsChanged = 0;
    clearFlags(n);
    // Follows the update, so the new module already has its own settings when it is given the old
    // one to continue from.
    n->continueFrom(*p);

    // Channels are mixed index by index, so count, code and group must agree. A different latency
    // doesn't prevent the fade, but it has to be announced through a new format.
    bool differ = n->outputCount != p->outputCount;
    for (int k = 0; !differ && k < n->outputCount; ++k)
    {
        if (n->outputs[k].latency != p->outputs[k].latency)
            m_formatDirty = true;
        differ = n->outputs[k].channelCode != p->outputs[k].channelCode ||
                 n->outputs[k].group != p->outputs[k].group;
    }
    s.ramps.clear();
    if (differ)
    {
        retire(s.previous);
        s.previous = nullptr;
        s.crossfading = false;
        m_formatDirty = true;
        return false;
    }
    s.crossfading = true;
    s.done = 0;
    s.restartPending = false;
    // Prepares a cosine without calling cos per sample: v(n) = 0.5 cos(pi n / x) follows from
    // v(n+1) = 2 cos(pi / x) v(n) - v(n-1), starting at v(0) = 0.5 and v(-1) = 0.5 cos(pi / x).
    // For x = 4, v runs 0.5, 0.354, 0, -0.354, so the new module's weight 0.5 - v runs 0, 0.146,
    // 0.5, 0.854.
    const double x = double(m_xfadeSamples);
    for (int k = 0; k < n->outputCount; ++k)
        s.ramps.add(CXFadeRamp{0.5, 0.5 * std::sin(std::numbers::pi / 2 - std::numbers::pi / x),
                               2 * std::cos(std::numbers::pi / x)});
    int32_t latest = 0;
    for (int k = 0; k < n->outputCount; ++k)
        latest = std::max(latest, int32_t(n->outputs[k].latency));
    // The old module is heard alone until the new one's output is usable: its latency beyond the
    // input's plus its warm-up. With 64 samples of added latency and 100 of warm-up, the ramp
    // starts after 164 samples.
    s.delayRemaining = std::max(latest - inputLatency, 0) + std::max(n->warmUpSamples(), 0);
    s.rampRemaining = m_xfadeSamples;
    // The flag's address lies inside the state, so pending timers have to be dropped when fades
    // are abandoned. update() reads the flag to end or restart the fade.
    scheduleFlag(double(s.delayRemaining + m_xfadeSamples) / sampleRate, &s.done);
    return true;
}

void CAudioProcessTerminalBase::mixCrossfade(CModuleState& s) noexcept
{
    CAudioModule* cur = s.current;
    CAudioModule* prev = s.previous;
    const int channels = cur->outputCount;
    const uint32_t b = blockLength;
    // A side that made nothing this pass has nothing to mix: the current one's
    // output goes on as it is.
    for (int k = 0; k < channels; ++k)
        if (!cur->outputs[k].buffer || k >= prev->outputCount || !prev->outputs[k].buffer)
            return;
    // The mix goes into a block one side holds alone where there is one (each
    // sample is read before it is written), so that a crossfade takes no block of
    // its own: many bands may fade at once. Only where both sides share their
    // blocks (a stage that passes its input on) does it take one from the pool.
    const int32_t bytes = int32_t(std::max<uint32_t>(b, 1) * sizeof(double));
    // A reference count of 1 also rules out a block shared between two channels, where writing one
    // would spoil the other. Shared zero blocks must not be written, and the capacity has to hold
    // the whole block.
    const auto writable = [bytes](const double* x) noexcept
    {
        return CAudioBufferPool::refCount(x) == 1 && !CAudioBufferPool::holdsZeros(x) &&
               CAudioBufferPool::capacity(x) >= bytes;
    };
    double* fresh[CAudioModule::kMaxOutputs];
    for (int k = 0; k < channels; ++k)
    {
        double* c = cur->outputs[k].buffer;
        double* o = prev->outputs[k].buffer;
        if (c != o && writable(c))
            fresh[k] = c;
        else if (c != o && writable(o))
            fresh[k] = o;
        else
            fresh[k] = static_cast<double*>(CAudioBufferPool::acquire(pool, bytes));
    }
    uint32_t p = 0;
    uint32_t left = b;
    // One block can cross all three phases. With 64 samples, 20 of delay and 30 of ramp left, it
    // takes 20 from the old module, 30 mixed and the last 14 from the new one. The remaining
    // counts live in the state, so the next block goes on from there.
    while (left > 0)
    {
        uint32_t n;
        if (s.delayRemaining > 0)
        {
            n = std::min(left, uint32_t(s.delayRemaining));
            s.delayRemaining -= int32_t(n);
            // When the mix goes into the old module's own block, these samples are already in
            // place.
            for (int k = 0; k < channels; ++k)
                if (fresh[k] != prev->outputs[k].buffer)
                    std::memcpy(fresh[k] + p, prev->outputs[k].buffer + p, n * sizeof(double));
        }
        else if (s.rampRemaining > 0)
        {
            n = std::min(left, uint32_t(s.rampRemaining));
            s.rampRemaining -= int32_t(n);
            for (int k = 0; k < channels; ++k)
            {
                CXFadeRamp& r = s.ramps[k];
                const double* c = cur->outputs[k].buffer + p;
                const double* o = prev->outputs[k].buffer + p;
                double* d = fresh[k] + p;
                double v = r.v;
                double before = r.previous;
                for (uint32_t i = 0; i < n; ++i)
                {
                    // The two weights add up to 1, so a signal that is the same on both sides
                    // passes at its level.
                    d[i] = (0.5 - v) * c[i] + (0.5 + v) * o[i];
                    const double next = r.c * v - before;
                    before = v;
                    v = next;
                }
                // Stored back so that the ramp continues without a step in the next block.
                r.v = v;
                r.previous = before;
            }
        }
        else
        {
            n = left;
            for (int k = 0; k < channels; ++k)
                if (fresh[k] != cur->outputs[k].buffer)
                    std::memcpy(fresh[k] + p, cur->outputs[k].buffer + p, n * sizeof(double));
        }
        p += n;
        left -= n;
    }
    for (int k = 0; k < channels; ++k)
    {
        // The block mixed into keeps its reference as the output.
        if (fresh[k] != cur->outputs[k].buffer)
            CAudioBufferPool::release(cur->outputs[k].buffer);
        // If both sides held the same block, each had its own reference to it, so both are
        // released and the pool block takes their place.
        if (fresh[k] != prev->outputs[k].buffer)
            CAudioBufferPool::release(prev->outputs[k].buffer);
        prev->outputs[k].buffer = nullptr;
        cur->outputs[k].buffer = fresh[k];
    }
}

// Collects the addresses of the current modules' output records, state by state, up to
// kMaxOutputChannels; outputs beyond that are left out. The entries go stale as soon as a state
// gets another current module, so each such swap marks the table dirty.
void CAudioProcessTerminalBase::rebuildOutputTable() noexcept
{
    m_outputTable.clear();
    for (CModuleState& s : each(m_states))
        for (int k = 0; k < s.current->outputCount; ++k)
            if (m_outputTable.count() < kMaxOutputChannels)
                m_outputTable.add(&s.current->outputs[k]);
}

// Rebuilds the table first, since the channel list is read from it, then passes channels, count
// and rate to every linked format.
void CAudioProcessTerminalBase::publishFormat() noexcept
{
    outSampleRate = sampleRate;
    rebuildOutputTable();
    outChannelCount = uint32_t(m_outputTable.count());
    for (int i = 0; i < m_outputTable.count(); ++i)
    {
        const CAudioOutputRecord* r = m_outputTable[i];
        outChannels[i] = CAudioChannelRecord{int32_t(r->channelCode), r->group, int32_t(r->latency)};
    }
    for (CAudioChannelFormat* f : m_outputFormats)
        if (f)
            f->assign(outChannels, outChannelCount, outSampleRate);
}

// Moves each output block to the linked formats and clears the record, so the module gives up its
// reference here. Blocks of channels a format doesn't have are dropped by handOver().
void CAudioProcessTerminalBase::publishOutputs() noexcept
{
    const int links = m_outputFormats.count();
    const uint64_t now = currentPass();
    // One link, as most terminals have: the same as the loops below, without
    // their counting (every terminal, every sub-block).
    if (links == 1 && m_outputFormats[0])
    {
        CAudioChannelFormat* f = m_outputFormats[0];
        f->publish(blockLength, now);
        for (CAudioOutputRecord* r : m_outputTable)
        {
            double* b = r->buffer;
            r->buffer = nullptr;
            if (b)
                handOver(f->descOf(int32_t(r->channelCode)), b);
        }
        return;
    }
    for (CAudioChannelFormat* f : m_outputFormats)
        f->publish(blockLength, now);
    for (CAudioOutputRecord* r : m_outputTable)
    {
        double* b = r->buffer;
        r->buffer = nullptr;
        if (!b)
            continue;
        if (links == 0)
        {
            CAudioBufferPool::release(b);
            continue;
        }
        // The block arrives with one reference and every link uses up one, so 3 links need 2 more.
        // They are taken before the first hand-over, which may already drop a reference.
        for (int i = 1; i < links; ++i)
            CAudioBufferPool::retain(b);
        for (CAudioChannelFormat* f : m_outputFormats)
        {
            handOver(f->descOf(int32_t(r->channelCode)), b);
        }
    }
}

// Lists each current module and, during a fade, the previous one right behind it, so both process
// the same inputs and mixCrossfade() finds both outputs. It must be rebuilt when a fade ends, or
// the retired module would keep running.
void CAudioProcessTerminalBase::rebuildRunList() noexcept
{
    m_runList.clear();
    for (CModuleState& s : each(m_states))
    {
        m_runList.add(s.current);
        if (s.crossfading && s.previous)
            m_runList.add(s.previous);
    }
}

// Inline in both ways a terminal runs: a call more per terminal and sub-block
// is a share of a small host block's graph work.
[[gnu::always_inline]] inline void CAudioProcessTerminalBase::runModuleList() noexcept
{
    const int n = m_runList.count();
    for (int k = 0; k < n; ++k)
    {
        CAudioModule* m = m_runList[k];
        m->blockLength = blockLength;
        // A module without inputs (a whole terminal on an empty port), or
        // whose main input made no block this pass, has nothing to read and
        // publishes nothing.
        if (!hasMainInput(*m))
            continue;
        if (m->canPair && k + 1 < n)
        {
            CAudioModule* next = m_runList[k + 1];
            next->blockLength = blockLength;
            if (next->canPair && hasMainInput(*next) && m->processPair(*next))
            {
                // Their signal states start over: the outputs are finite again
                // from the next block on.
                if (endsNonFinite(*m, blockLength))
                    m->reset();
                if (endsNonFinite(*next, blockLength))
                    next->reset();
                // The neighbour has been processed too, so it is skipped.
                ++k;
                continue;
            }
        }
        m->process();
        // Its signal state starts over: the output is finite again from the
        // next block on.
        if (endsNonFinite(*m, blockLength))
            m->reset();
    }
}

// The order matters: input pointers are renewed before the modules read them, and fades are mixed
// before publishOutputs() empties the output records. The inputs are released even when there is
// no module to run.
[[gnu::always_inline]] inline void CAudioProcessTerminalBase::runModules() noexcept
{
    if (m_runList.count() > 0)
    {
        refreshModuleBuffers(ports());
        runModuleList();
        for (CModuleState* s : m_crossfades)
            mixCrossfade(*s);
        publishOutputs();
    }
    releaseInputs();
}

void CAudioProcessTerminalBase::process() noexcept
{
    gatherInputs();
    runModules();
}

void CAudioProcessTerminalBase::processSettled(uint32_t length) noexcept
{
    gatherSettled(length);
    runModules();
}

// Tells whether the outputs can go straight to one format, with no delay, combine or route step
// and no fade running. If so, it fills in the format and one descriptor per table entry and
// returns their number; otherwise it returns -1. A descriptor stays valid for handStraight() only
// while the output table keeps its order.
int CAudioProcessTerminalBase::straightOutputs(CAudioChannelFormat** format, CAudioChannelDesc** descs,
                                               int room) const noexcept
{
    if (m_delayList.count() != 0 || m_combineList || m_routeList.count() != 0 || m_crossfades.count() != 0 ||
        m_outputFormats.count() != 1 || !m_outputFormats[0] || m_outputTable.count() > room)
        return -1;
    CAudioChannelFormat* f = m_outputFormats[0];
    *format = f;
    for (int i = 0; i < m_outputTable.count(); ++i)
        descs[i] = f->descOf(int32_t(m_outputTable[i]->channelCode));
    return m_outputTable.count();
}

// Runs the modules without gathering, mixing or publishing. The output blocks stay in the modules'
// records until handStraight() collects them.
void CAudioProcessTerminalBase::runStraight(uint32_t length) noexcept
{
    blockLength = length;
    if (m_runList.count() > 0)
    {
        refreshModuleBuffers(ports());
        runModuleList();
    }
}

// Second half of runStraight(): descs must be in the order of the output table, as
// straightOutputs() fills it. The input buffers are released here, after the modules have read
// them and even if none ran.
void CAudioProcessTerminalBase::handStraight(uint32_t length, CAudioChannelFormat* format,
                                             CAudioChannelDesc* const* descs) noexcept
{
    if (m_runList.count() > 0)
    {
        format->publish(length, currentPass());
        const int n = m_outputTable.count();
        for (int i = 0; i < n; ++i)
        {
            CAudioOutputRecord* r = m_outputTable[i];
            double* b = r->buffer;
            r->buffer = nullptr;
            if (!b)
                continue;
            handOver(descs[i], b);
        }
    }
    for (CAudioChannelFormat* f : m_inputList)
        f->releaseBuffers();
}

// Finds, for each output, which entry of into feeds the module behind it, and writes that index to
// from. It compares addresses, not contents, so no block has to be present. On false, from may be
// partly filled and must not be used.
bool CAudioProcessTerminalBase::passSources(const CAudioChannelFormat* tap, CAudioChannelDesc* const* into,
                                            uint32_t channels, uint8_t* from) const noexcept
{
    // Module i and output i have to belong together. A fade puts a second module in the run list
    // without adding an output, so the counts or the address check below then fail.
    if (m_inputList.count() != 1 || m_inputList[0] != tap || m_outputTable.count() != m_runList.count())
        return false;
    for (int i = 0; i < m_outputTable.count(); ++i)
    {
        const CAudioModule* m = m_runList[i];
        if (m->outputCount != 1 || &m->outputs[0] != m_outputTable[i] || m->inputCount == 0 || !m->inputs[0])
            return false;
        int found = -1;
        for (const CAudioProcessPort* p : ports())
            for (uint32_t kk = 0; kk < p->channelCount; ++kk)
                if (&p->moduleInputs[kk] == m->inputs[0])
                    for (uint32_t k = 0; k < channels; ++k)
                        if (into[k] && p->channels[kk] == &into[k]->buffer)
                            found = int(k);
        if (found < 0)
            return false;
        from[i] = uint8_t(found);
    }
    return true;
}

// Publishes ready-made blocks in place of module output. The blocks follow the order of the output
// table, and the caller's reference to each non-null one passes to the format; a null entry leaves
// that descriptor as it was.
void CAudioProcessTerminalBase::passOn(uint32_t length, CAudioChannelFormat* format,
                                       CAudioChannelDesc* const* descs, double* const* blocks) noexcept
{
    if (m_runList.count() == 0)
    {
        blockLength = length;
        return;
    }
    takeLength(length);
    // No reset to look for: a run takes only a block that ends finite (else
    // each band runs its own sections), and that block is each module's output.
    format->publish(length, currentPass());
    for (int i = 0; i < m_outputTable.count(); ++i)
        if (double* b = blocks[i])
            handOver(descs[i], b);
}

// Timers go first, as they point at flags of fades that are about to be abandoned. Only current
// modules are reset; the previous ones are retired, and init() runs on them before their next use.
void CAudioProcessTerminalBase::reset() noexcept
{
    CAudioProcessBase::reset();
    dropTimers();
    for (CModuleState& s : each(m_states))
        s.current->reset();
    const bool abandoned = m_crossfades.count() > 0;
    abandonCrossfades();
    // Abandoning a fade retires a module that is still in the run list. The list is rebuilt here
    // because processing may follow without an update() in between.
    if (abandoned || m_runListDirty)
    {
        m_runListDirty = false;
        rebuildRunList();
    }
}

} // namespace zun
