/*
 * Changes the main-side values of a parameter and tells the rest of the program about it. Setters,
 * reset, assignDefaults and the group and element loads each build a CAudioParamChange and send it
 * through applyChange, which stores it with its undo records and then calls announce for the audio
 * side, preset registry, listeners and filters. A load of all groups swaps the storage instead and
 * calls announce itself. Methods pass their own lock down to nested calls. A change holds only
 * pointers to its values and items, and item ids mean something only together with their own item
 * table. Bindings sit apart, in a list under the collector's spin lock.
 */
#include "Audio/Params/CAudioParam.h"

#include "Audio/Params/AudioStream_p.h"
#include "Audio/Params/CAudioParamChangeRecord.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstdio>

#include <cstring>

namespace zun
{

using namespace audiostream;

namespace
{

// One element set to one item (a string's or raw data's id in items).
CAudioParamChange oneItemChange(const CAudioParamInfo& bound, int32_t group, int32_t element,
                                const void* sender, const double& id, CAudioParamData& items)
{
    CAudioParamChange c;
    c.group = group;
    c.start = element;
    c.count = 1;
    c.sender = sender;
    c.setFormat(bound.format());
    // The change keeps the address of id, not a copy, so id and items must both outlive it. The
    // callers hold them as locals until applyChange has returned.
    c.values = &id;
    c.items = &items;
    return c;
}

} // namespace

const CString& CAudioParam::name() const noexcept
{
    return m_name ? *m_name : g_emptyString;
}

void CAudioParam::applyChange(const CAudioParamChange& c, CAudioParamLock* callerLock,
                              CAudioParamChangeContext& context)
{
    // A selector moved through here may load its preset. With false, applyChangeWith stores and
    // announces the same change but leaves the registry out.
    applyChangeWith(c, callerLock, context, true);
}

void CAudioParam::applyChangeWith(const CAudioParamChange& c, CAudioParamLock* callerLock,
                                  CAudioParamChangeContext& context, bool mayLoadPreset)
{
    CAudioParamLock lock(this, callerLock);
    if (c.group != CAudioParamChange::kAllGroups && c.start >= 0 && c.valuesPerElement >= 1)
    {
        const int n = values.elementCount(c.group);
        // Written as a subtraction so that a huge start cannot overflow a sum. A gap too large for
        // kMaxElements is not widened, and the change goes on as it came.
        if (c.start > n && c.start - n <= CAudioParamChange::kMaxElements - c.count)
        {
            // Widen the change so that it starts at the group's end; the gap takes
            // the defaults of its elements.
            CAudioParamChange wide = c;
            // Example with one value per element: the group holds 2 elements and the change sets
            // element 5. The gap is 3, so the wide change starts at 2 with 4 elements: slots 0 to
            // 2 take the defaults of elements 2, 3 and 4, and slot 3 takes the new value.
            const int s = c.valuesPerElement;
            const int gap = c.start - n;
            wide.start = n;
            wide.count = c.count + gap;
            CBuffer<double> buffer;
            buffer.setCapacity(wide.count * s);
            double* v = buffer.data();
            if (c.count > 0 && c.values)
                std::memcpy(v + gap * s, c.values, size_t(c.count) * size_t(s) * sizeof(double));
            const int defaultElements = values.defaultValueCount() / s;
            const double* defaults = values.defaultValues();
            CAudioParamData items;
            if (c.dataType == CAudioParamFormat::kNumeric)
            {
                // An element past the end of the default list takes default element 0, and 0.0
                // when there are no defaults at all. With 2 default elements, element 1 takes
                // default 1 and element 4 takes default 0.
                for (int e = n; e < c.start; ++e)
                    for (int p = 0; p < s; ++p)
                        v[(e - n) * s + p] =
                            defaultElements > 0 ? defaults[(e < defaultElements ? e : 0) * s + p] : 0.0;
            }
            else
            {
                // The change's own items come first, so the ids already copied behind the gap
                // still match. Each default's item is then copied over from the stored table, and
                // the id it gets in the new table is the one written.
                if (c.items)
                    items.assign(*c.items);
                for (int e = n; e < c.start; ++e)
                {
                    const double d = defaultElements > 0 ? defaults[(e < defaultElements ? e : 0) * s] : 0.0;
                    v[(e - n) * s] = double(items.copyItem(valueToId(d), values.items()));
                }
                wide.items = &items;
            }
            wide.values = v;
            // The wide change starts exactly at the group's end, so the gap test fails the second
            // time and the recursion stops at one level. It has to run inside this block, while
            // buffer and items still exist.
            applyChangeWith(wide, &lock, context, mayLoadPreset);
            return;
        }
    }

    const CAudioParamInfo* bound = info();
    const bool recordsUndo =
        context.undo && bound && (bound->isPersistent || bound->isStorable || bound->isUndoable);
    // A preset selector loads its preset only when the edit moves it to another
    // entry: the stage's own values, sent with an unchanged selector, stay.
    const bool loadsPreset = mayLoadPreset && m_presetRegistry && movesSelection(c);
    // The two undo records must enclose setValues: the first reads the group as it was, the second
    // as it became. Parameters that are neither persistent, storable nor undoable leave no record.
    if (recordsUndo)
        context.undo->recordBefore(name(), c.group, values, false);
    // movesSelection had to be asked before this line, because afterwards the stored values
    // already equal the change and no move would be seen.
    values.setValues(c);
    if (recordsUndo)
        context.undo->recordAfter(name(), c.group, values, false);

    announce(c, lock, context, loadsPreset);
}

// Answers true whenever old and new cannot be compared entry by entry: all groups at once, an
// unknown group, a changed list length or missing values. Only a change that fits inside the
// stored list and rounds to the same entries counts as no move.
bool CAudioParam::movesSelection(const CAudioParamChange& c) const noexcept
{
    if (c.group == CAudioParamChange::kAllGroups || c.group < 0 || c.group >= values.groupCount() ||
        !values.isFormatted() || values.valuesPerElement() != 1 || c.valuesPerElement != 1 || c.start < 0)
        return true;
    const int n = values.elementCount(c.group);
    if (c.start + c.count > n || (c.endsList && c.start + c.count != n))
        return true;
    if (c.count > 0 && !c.values)
        return true;
    // Entries are chosen by the rounded value, as the registry reads it.
    const double* now = values.groupValues(c.group);
    // A stored 3.0 and a sent 3.2 both choose entry 3, so that edit loads nothing, while a sent
    // 4.0 does.
    for (int e = 0; e < c.count; ++e)
        if (valueToId(now[c.start + e]) != valueToId(c.values[e]))
            return true;
    return false;
}

// Runs after the values are stored, so the registry, listeners and filters called from here
// already read the new state. It never writes values itself, which lets load use it after a swap.
void CAudioParam::announce(const CAudioParamChange& c, CAudioParamLock& lock,
                           CAudioParamChangeContext& context, bool toRegistry)
{
    // When the context says that the audio side already holds this parameter's value, sending it
    // again is skipped, but the registry, listeners and filters still hear of it.
    if (context.audioHolds != this)
    {
        // A caller that collects changes gets the record in its own list, and the collector's
        // queue is then not used. Queueing here as well would send the change twice.
        if (context.changes)
            context.changes->append(new CAudioParamChangeRecord(this, c));
        else if (m_collector)
            m_collector->queueChange(this, c, context.immediate);
    }

    if (m_presetRegistry && toRegistry)
        m_presetRegistry->onPresetIndexChange(c, context);

    if (m_collector)
    {
        // The update points at the caller's change, lock and context, so a listener may use them
        // only during this call. The parameter's address serves as the update id.
        CAudioParamUpdate update;
        update.source = c.sender;
        update.updateId = int64_t(reinterpret_cast<intptr_t>(this));
        update.param = this;
        update.change = &c;
        update.lock = &lock;
        update.context = &context;
        m_collector->notifyUpdate(&update);
    }
    // A filter may attach or detach others while it runs: walk by index.
    for (int i = 0; i < m_filters.count(); ++i)
        m_filters[i]->run(&lock, c, context);
}

// The values at v must use ids from the parameter's own item table. Callers that pass values of
// another storage, such as resetValues or the record's defaults, must replace items afterwards,
// and the format too where it may differ.
CAudioParamChange CAudioParam::ownChange(int32_t group, int32_t start, int32_t count, bool endsList,
                                         const double* v) const
{
    CAudioParamChange c;
    c.group = group;
    c.start = start;
    c.count = count;
    c.endsList = endsList;
    c.sender = this;
    c.setFormat(values.format());
    c.values = count > 0 ? v : nullptr;
    c.items = &values.items();
    return c;
}

void CAudioParam::setValue(int32_t group, const void* sender, CAudioParamLock* callerLock, double value)
{
    CAudioParamLock lock(this, callerLock);
    if (!values.isFormatted() || values.format().dataType != CAudioParamFormat::kNumeric)
        return;
    CAudioParamChange c;
    c.group = group;
    c.start = 0;
    c.count = 1;
    // Start 0, count 1 and endsList together make the group exactly one element long, so a longer
    // list is cut to its first element.
    c.endsList = true;
    c.sender = sender ? sender : this;
    c.setFormat(values.format());
    // One element of the parameter's size: the value first, then the rest of the
    // element as stored (element 0 of a single-value parameter is the value).
    const int s = values.valuesPerElement();
    // With three values per element stored as 0.5, 0.2, 0.7, a new value of 0.9 is sent as 0.9,
    // 0.2, 0.7.
    CBuffer<double> element;
    element.setCapacity(s);
    for (int p = 0; p < s; ++p)
        element.data()[p] = p == 0 ? value : values.getValue(group, 0, p, 0.0);
    c.values = element.data();
    c.items = &values.items();
    CAudioParamChangeContext none;
    applyChange(c, &lock, none);
}

void CAudioParam::setString(int32_t group, int32_t element, const CString& text, const void* sender,
                            CAudioParamLock* callerLock, CAudioParamChangeContext& context)
{
    // The text goes into its item table before the lock is taken, which keeps that work out of the
    // locked section. A parameter that is unbound or does not hold strings drops it unchanged.
    CAudioParamData items;
    const double id = items.addString(text);
    CAudioParamLock lock(this, callerLock);
    const CAudioParamInfo* bound = info();
    if (!bound || bound->dataType != int32_t(CAudioParamFormat::kString) || element < 0)
        return;
    CAudioParamChange c = oneItemChange(*bound, group, element, sender ? sender : this, id, items);
    applyChange(c, &lock, context);
}

void CAudioParam::setRawData(int32_t group, int32_t element, CByteBuffer& data, const void* sender,
                             CAudioParamLock* callerLock, CAudioParamChangeContext& context)
{
    CAudioParamData items;
    // The buffer is handed over before the type check, so a caller should not count on its content
    // afterwards, even when the call changes nothing.
    const double id = items.adoptRaw(data);
    CAudioParamLock lock(this, callerLock);
    const CAudioParamInfo* bound = info();
    if (!bound || bound->dataType != int32_t(CAudioParamFormat::kRaw) || element < 0)
        return;
    CAudioParamChange c = oneItemChange(*bound, group, element, sender ? sender : this, id, items);
    applyChange(c, &lock, context);
}

CString CAudioParam::getString(int32_t group, int32_t element) const
{
    const CAudioParamInfo* bound = info();
    if (!bound || bound->dataType != int32_t(CAudioParamFormat::kString) || group < 0 || element < 0)
        return CString();
    double v = 0.0;
    // Takes no lock, so the caller must keep changes away while it reads. A missing group or
    // element falls back to the element's own default, then to default element 0. An unformatted
    // storage is read with id 0.
    if (values.isFormatted())
    {
        if (group < values.groupCount() && element < values.elementCount(group))
            v = values.groupValues(group)[element];
        else if (element < values.defaultValueCount())
            v = values.defaultValues()[element];
        else if (values.defaultValueCount() > 0)
            v = values.defaultValues()[0];
    }
    return values.items().getString(valueToId(v));
}

bool CAudioParam::isSameRecord(const CAudioParamInfo* bound, const CAudioParamInfo& info) noexcept
{
    // Two records count as the same by name and format, not by address. Binding a second one that
    // differs only in its defaults therefore leaves the first in place.
    return bound && bound->name == info.name && bound->format() == info.format();
}

void CAudioParam::setDef(const CAudioParamInfo& info, CAudioParamLock* callerLock,
                         CAudioParamChangeContext& context)
{
    // Binding the same record again changes nothing: an audio-thread rebuild
    // that finds it bound leaves without the lock the main thread may hold.
    if (isSameRecord(m_settled.load(std::memory_order_acquire), info))
        return;
    CAudioParamLock lock(this, callerLock);
    // Asked again under the lock, because another thread may have bound the record between the
    // first test and the lock.
    if (isSameRecord(this->info(), info))
        return;
    // m_settled stays null until the defaults are in place, so the test without a lock cannot
    // succeed on a half-bound parameter. m_info is set earlier because applyChange reads it while
    // applying those defaults. The record is kept by address and must outlive the binding.
    m_settled.store(nullptr, std::memory_order_relaxed);
    m_info.store(&info, std::memory_order_release);
    // The registry is looked up before the defaults are applied. The first of them goes to all
    // groups, which movesSelection always counts as a move, so the default selection reaches the
    // registry.
    m_presetRegistry = nullptr;
    if (!info.registryName.isEmpty() && info.elementSize == 1 && info.dataType == 0 && m_collector)
        if (CObject* found = m_collector->findObject(info.registryName))
            m_presetRegistry = objectAs<CAudioParamRegistry>(found);
    // Undo is left out, since taking the defaults of a new record is not an edit. The caller's
    // change list and immediate flag still apply.
    CAudioParamChangeContext applied{nullptr, context.changes, context.immediate};
    const CAudioParamStorage& defaults = info.defaults;
    // The record's first default group goes to all groups, and later ones then replace single
    // groups, so this order must stay. resetValues takes the same changes and holds them until
    // load replaces it.
    for (int g = 0; g < defaults.groupCount(); ++g)
    {
        CAudioParamChange c;
        c.group = g == 0 ? CAudioParamChange::kAllGroups : g;
        c.start = 0;
        c.count = defaults.elementCount(g);
        c.endsList = true;
        c.sender = this;
        c.setFormat(info.format());
        c.values = defaults.groupValues(g);
        c.items = &defaults.items();
        applyChange(c, &lock, applied);
        resetValues.setValues(c);
    }
    m_settled.store(&info, std::memory_order_release);
}

bool CAudioParam::initDef(const CObjArray<CString>& prefixes, const CObjArray<CString>& paths,
                          CAudioParamLock* lock, CAudioParamChangeContext& context)
{
    if (info())
        return true;
    const CString& n = name();
    // Prefixes and paths are pairs by index, and the part of the name behind the prefix is
    // appended to the path. For a name "eq.gain", a prefix "eq." and a path "defs/", the search is
    // for "defs/gain". A match that finds no definition does not end the search; the next pair is
    // tried.
    for (int i = 0; i < prefixes.count() && i < paths.count(); ++i)
    {
        const CString& prefix = prefixes[i];
        if (prefix.length() > n.length() || !(n.mid(0, prefix.length()) == prefix) || !g_sharedObject)
            continue;
        CString path = paths[i];
        path.append(n.mid(prefix.length()));
        CObject* found = g_sharedObject->findObject(path);
        if (auto* def = found ? objectAs<CAudioParamDef>(found) : nullptr)
        {
            setDef(def->info, lock, context);
            return true;
        }
    }
    return false;
}

void CAudioParam::addFilter(CAudioParamFilter* filter, CAudioParamLock* lock)
{
    m_filters.add(filter);
    // Without a record there is nothing to replay; the filter then gets its first values when
    // setDef applies the defaults.
    const CAudioParamInfo* bound = info();
    if (!bound)
        return;
    CAudioParamChangeContext context{nullptr, nullptr, true};
    // The new filter is brought up to date with what it would have seen: first the defaults as an
    // all-groups change, then each stored group as a complete list. Only this filter runs;
    // listeners and the audio side hear nothing.
    CAudioParamChange c;
    c.group = CAudioParamChange::kAllGroups;
    c.start = 0;
    c.count = values.valuesPerElement() > 0 ? values.defaultValueCount() / values.valuesPerElement() : 0;
    c.endsList = true;
    c.sender = this;
    c.setFormat(bound->format());
    c.values = c.count > 0 ? values.defaultValues() : nullptr;
    c.items = &bound->defaults.items();
    filter->run(lock, c, context);
    for (int g = 0; g < values.groupCount(); ++g)
    {
        c.group = g;
        c.count = values.elementCount(g);
        c.values = c.count > 0 ? values.groupValues(g) : nullptr;
        c.items = &values.items();
        filter->run(lock, c, context);
    }
}

void CAudioParam::removeFilter(CAudioParamFilter* filter)
{
    for (int i = 0; i < m_filters.count(); ++i)
        if (m_filters[i] == filter)
        {
            m_filters.removeAt(i);
            return;
        }
}

void CAudioParam::setPresetNamesToUser(CAudioParamLock* lock, int32_t group, CAudioParamUndoData* undo)
{
    (void)lock;
    // The mutex stays held while each preset name parameter is locked and changed. Code reached
    // from that change must not take these locks in the opposite order, or two threads could block
    // each other.
    CScopedLock<CMutex> guard(m_registryMutex);
    for (CAudioParamRegistry* r : m_registries)
    {
        CAudioParam* p = r->presetNameParam();
        const CAudioParamInfo* bound = info();
        if (!p || !bound)
            continue;
        // An edit turns the preset name into "User" only if the preset covers this parameter: it
        // is storable, or it is global and the registry stores global parameters.
        if (!bound->isStorable && !(r->isGlobalParamStorable() && bound->isGlobal))
            continue;
        CAudioParamLock presetLock(p);
        const CAudioParamInfo* presetInfo = p->info();
        if (!presetInfo || presetInfo->dataType != int32_t(CAudioParamFormat::kString))
            continue;
        // A name that already reads "User" is left alone, so further edits add no more changes or
        // undo records for it.
        if (p->getString(group, 0) == "User")
            continue;
        CAudioParamData items;
        const double id = items.addString(CString("User"));
        CAudioParamChange c;
        c.group = group;
        c.start = 0;
        c.count = 1;
        c.sender = this;
        c.setFormat(presetInfo->format());
        c.values = &id;
        c.items = &items;
        CAudioParamChangeContext context{undo, nullptr, false};
        p->applyChange(c, &presetLock, context);
    }
}

void CAudioParam::removeLockPeer(CAudioParam* peer)
{
    for (int i = 0; i < m_lockPeers.count(); ++i)
        if (m_lockPeers[i] == peer)
        {
            m_lockPeers.removeAt(i);
            return;
        }
}

void CAudioParam::addRegistry(CAudioParamRegistry* registry)
{
    CScopedLock<CMutex> guard(m_registryMutex);
    // A registry is kept once, so removeRegistry may stop at its first match and
    // setPresetNamesToUser handles each one a single time.
    for (CAudioParamRegistry* r : m_registries)
        if (r == registry)
            return;
    m_registries.add(registry);
}

void CAudioParam::removeRegistry(CAudioParamRegistry* registry)
{
    CScopedLock<CMutex> guard(m_registryMutex);
    for (int i = 0; i < m_registries.count(); ++i)
        if (m_registries[i] == registry)
        {
            m_registries.removeAt(i);
            return;
        }
}

CAudioParamBinding* CAudioParam::addBinding(CAudioParamStorage** out, uint8_t* dirty, uint32_t* groupMask,
                                            int32_t group, int32_t element)
{
    // Allocated before the spin lock is taken, so the lock covers only the linking and the mask.
    CAudioParamBinding* b = m_collector->allocBinding();
    CScopedLock<CSpinLock> guard(m_collector->bindingLock());
    b->param = this;
    b->dirty = dirty;
    b->groupMask = groupMask;
    b->group = group;
    b->element = element;
    b->next = nullptr;
    b->prev = m_lastBinding;
    (m_lastBinding ? m_lastBinding->next : m_firstBinding) = b;
    m_lastBinding = b;
    // Not audioValues' own count: the audio thread reshapes that outside this
    // lock while a piece is prepared on the main thread.
    const int g = m_signalledGroupCount;
    // One bit per group: with 3 groups, -1 gives 0x7 and group 2 gives 0x4. Shifting a 32-bit
    // value by 32 is undefined, so 32 or more groups take the full mask directly. A single group
    // from 32 up has no bit and leaves the mask 0.
    uint32_t mask = 0;
    if (group == -1 && g > 0)
        mask = g >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu << g);
    else if (group >= 0 && group < g && group < 32)
        mask = 1u << group;
    *groupMask = mask;
    *out = &audioValues;
    return b;
}

void CAudioParam::removeBinding(CAudioParamBinding* b)
{
    // The same lock as in addBinding guards the links. The binding is unlinked before it is given
    // back, so the list never points at one the collector may hand out again.
    CScopedLock<CSpinLock> guard(m_collector->bindingLock());
    (b->prev ? b->prev->next : m_firstBinding) = b->next;
    (b->next ? b->next->prev : m_lastBinding) = b->prev;
    m_collector->freeBinding(b);
}

} // namespace zun

// ---------------------------------------------------------------------------
// State, defaults and reset

namespace zun
{

void CAudioParam::reset(int32_t group, int32_t element, CAudioParamLock* callerLock,
                        CAudioParamChangeContext& context, bool useFirst)
{
    CAudioParamLock lock(this, callerLock);
    if (!info() || group >= values.groupCount())
        return;
    // Replaces a whole group. A group without reset values gets an empty list that ends at 0, so
    // it is emptied rather than kept.
    const auto groupFromReset = [&](int32_t g)
    {
        const bool has = resetValues.isFormatted() && resetValues.elementCount(g) > 0;
        CAudioParamChange c = ownChange(g, 0, has ? resetValues.elementCount(g) : 0, true,
                                        has ? resetValues.groupValues(g) : nullptr);
        c.setFormat(resetValues.format());
        c.items = &resetValues.items();
        applyChange(c, &lock, context);
    };
    if (group < 0)
    {
        // The larger count covers both sides: with 3 stored groups and 1 reset group, group 0
        // takes its reset values and groups 1 and 2 become empty.
        const int n =
            values.groupCount() > resetValues.groupCount() ? values.groupCount() : resetValues.groupCount();
        for (int g = 0; g < n; ++g)
            groupFromReset(g);
        return;
    }
    if (element == -1)
    {
        groupFromReset(group);
        return;
    }
    if (element < 0)
        return;
    const int s = values.valuesPerElement();
    const int defaultElements = s > 0 ? values.defaultValueCount() / s : 0;
    const auto defaultOf = [&](int e) -> const double*
    {
        return defaultElements > 0 ? values.defaultValues() + (e < defaultElements ? e : 0) * s : nullptr;
    };
    const int stored = values.elementCount(group);
    // Elements missing before the target get their defaults first: with 1 stored element and
    // element 3 to reset, 1 and 2 are filled here. When the target lies within or right after the
    // list, the loop does not run.
    for (int e = stored < element ? stored : element; e < element; ++e)
    {
        const double* d = defaultOf(e);
        if (d)
            applyChange(ownChange(group, e, 1, false, d), &lock, context);
    }
    // useFirst takes the source from element 0 of group 0, while the target stays the element
    // asked for. Without a reset value the default is used, and without a default nothing changes.
    const int g2 = useFirst ? 0 : group;
    const int e2 = useFirst ? 0 : element;
    CAudioParamChange c;
    if (resetValues.isFormatted() && resetValues.elementCount(g2) > e2)
    {
        c = ownChange(group, element, 1, false,
                      resetValues.groupValues(g2) + e2 * resetValues.valuesPerElement());
        c.setFormat(resetValues.format());
        c.items = &resetValues.items();
    }
    else
    {
        const double* d = defaultOf(e2);
        if (!d)
            return;
        c = ownChange(group, element, 1, false, d);
    }
    applyChange(c, &lock, context);
}

void CAudioParam::assignDefaults(int32_t group, int32_t element, bool endsList, CAudioParamLock* callerLock,
                                 CAudioParamChangeContext& context)
{
    CAudioParamLock lock(this, callerLock);
    const CAudioParamInfo* bound = info();
    if (!bound)
        return;
    const int s = values.valuesPerElement();
    const int defaultElements = s > 0 ? values.defaultValueCount() / s : 0;
    const CAudioParamStorage& defs = bound->defaults;
    if (group < 0)
    {
        // At least one group is handled, so group 0 gets the defaults even when none is stored
        // yet. The other groups are emptied.
        const int n = values.groupCount() > 1 ? values.groupCount() : 1;
        for (int g = 0; g < n; ++g)
            applyChange(ownChange(g, 0, g == 0 ? defaultElements : 0, true, values.defaultValues()), &lock,
                        context);
        return;
    }
    if (element == -1)
    {
        if (group == CAudioParamChange::kAllGroups)
        {
            // The all-groups case takes the record's own defaults, not the current ones in values,
            // so the record's item table must go with them.
            CAudioParamChange c = ownChange(group, 0, defs.elementCount(0), true, defs.groupValues(0));
            c.items = &defs.items();
            applyChange(c, &lock, context);
        }
        else
            applyChange(ownChange(group, 0, group == 0 ? defaultElements : 0, true, values.defaultValues()),
                        &lock, context);
        return;
    }
    if (group != CAudioParamChange::kAllGroups)
    {
        if (element >= 0 && defaultElements > 0)
            applyChange(ownChange(group, element, 1, endsList, values.defaultValues()), &lock, context);
        return;
    }
    if (element <= 0)
    {
        if (defs.elementCount(0) < 1)
            return;
        CAudioParamChange c = ownChange(group, 0, 1, true, defs.groupValues(0));
        c.items = &defs.items();
        applyChange(c, &lock, context);
        return;
    }
    // The all-groups list grows one element at a time, in order. With 2 default elements present
    // only element 2 is accepted; another index is logged and dropped.
    if (element != defaultElements)
    {
        char line[1024];
        const CString narrow = name().toNarrow();
        std::snprintf(line, sizeof line, "Unexpected Element %i (expected %i), param '%s'.", element,
                      defaultElements, narrow.c_str());
        logLineWithContext(line, name());
        return;
    }
    const int n = element;
    CArray<double> built;
    built.setCountUninitialised((n + 1) * s);
    for (int i = 0; i < n * s; ++i)
        built[i] = values.defaultValues()[i];
    // The new element takes the record's default at its own index, or element 0 when the record
    // has fewer. For n = 2, a record with 5 elements gives element 2 and one with 2 elements gives
    // element 0.
    const int from = defs.elementCount(0) > n ? n : 0;
    CAudioParamData items;
    // Starting from a copy of the stored table keeps the ids of the first n elements valid; only
    // the new element's item has to be copied in from the record.
    items.assign(values.items());
    for (int p = 0; p < s; ++p)
    {
        const double d = defs.groupValues(0) ? defs.groupValues(0)[from * s + p] : 0.0;
        built[n * s + p] =
            values.format().hasItems() ? double(items.copyItem(valueToId(d), defs.items())) : d;
    }
    CAudioParamChange c = ownChange(group, 0, n + 1, true, built.data());
    c.items = &items;
    applyChange(c, &lock, context);
}

void CAudioParam::save(CByteBuffer& out, CAudioParamLock* callerLock, int32_t group)
{
    CAudioParamLock lock(this, callerLock);
    CWriteSeqBuffer buffer;
    const CAudioParamInfo* bound = info();
    // The record's name comes first in the data, and load reads it before the values, so the two
    // must keep the same order.
    CError* e = buffer.writeString(bound ? bound->name : g_emptyString);
    if (!e)
        e = values.save(buffer, group);
    if (e)
    {
        reportAndDeleteErrors(e);
    }
    buffer.getData(out);
}

CError* CAudioParam::load(const CByteBuffer& data, CAudioParamLock* callerLock, bool toReset,
                          CAudioParamChangeContext& context, int32_t group, int32_t element, bool endsList)
{
    CAudioParamLock lock(this, callerLock);
    CMemoryReader reader(data.data(), data.size());
    CString definitionName;
    if (CError* e = reader.readString(definitionName))
        return passError(e, name());
    // The data set is read into a separate storage of the same format and takes
    // the place of the old values only once all of it read cleanly.
    CAudioParamStorage loaded;
    const CAudioParamStorage& target = toReset ? resetValues : values;
    const CAudioParamInfo* bound = info();
    // The reader needs the format beforehand. It is that of the storage to be replaced, or the
    // record's when that has none; a load of one group always uses the record's when bound.
    loaded.reset(target.isFormatted() ? target.format() : (bound ? bound->format() : target.format()));
    if (!toReset && group != -1 && bound)
        loaded.reset(bound->format());
    if (CError* e = loaded.load(reader))
        return passError(e, name());
    if (!loaded.isFinite())
        return passError(
            raiseError("@zunstr_CAudioParam_load_NotFinite A stored value is not a finite number."), name());
    // Clamping comes after the finite check, since a NaN compares false with both limits and could
    // slip through a range test.
    if (bound)
        loaded.clampValues(*bound);

    if (toReset)
    {
        // The swap exchanges whole storages, so the current defaults are copied into the loaded
        // one first or they would be lost. Reset values are not announced, because nothing current
        // has changed.
        loaded.setDefaults(resetValues.defaultValues(), resetValues.defaultValueCount(),
                           &resetValues.items());
        resetValues.swap(loaded);
        return nullptr;
    }
    if (group == -1)
    {
        // p is the group count before the swap and q the one after. With p = 2 and q = 4, groups 2
        // and 3 are recorded as absent before; with p = 4 and q = 2 they are recorded as absent
        // after and announced as empty lists. The old groups must be recorded before the swap.
        const int p = values.groupCount();
        if (context.undo)
            for (int g = 0; g < p; ++g)
                context.undo->recordBefore(name(), g, values, false);
        loaded.setDefaults(values.defaultValues(), values.defaultValueCount(), &values.items());
        values.swap(loaded);
        const int q = values.groupCount();
        if (context.undo)
        {
            for (int g = p; g < q; ++g)
                context.undo->recordBefore(name(), g, values, true);
            for (int g = 0; g < q; ++g)
                context.undo->recordAfter(name(), g, values, false);
            for (int g = q; g < p; ++g)
                context.undo->recordAfter(name(), g, values, true);
        }
        // The values are already in place, so announce is called directly. The registry hears of
        // each loaded group even if its selection is the same as before, but not of the groups
        // that vanished.
        for (int g = 0; g < q; ++g)
            announce(ownChange(g, 0, values.elementCount(g), true, values.groupValues(g)), lock, context,
                     true);
        for (int g = q; g < p; ++g)
            announce(ownChange(g, 0, 0, true, nullptr), lock, context, false);
        return nullptr;
    }

    // Data without a single element stands for the defaults, so assignDefaults handles the same
    // group and element.
    if (!loaded.isFormatted() || loaded.groupCount() == 0 || loaded.elementCount(0) == 0)
    {
        assignDefaults(group, element, endsList, &lock, context);
        return nullptr;
    }
    const double* v = loaded.groupValues(0);
    CAudioParamChange c;
    c.sender = this;
    c.setFormat(loaded.format());
    c.items = &loaded.items();
    c.values = v;
    if (element == -1)
    {
        c.group = group;
        c.count = loaded.elementCount(0);
        c.endsList = true;
    }
    else if (group != CAudioParamChange::kAllGroups)
    {
        c.group = group;
        c.start = element;
        c.count = 1;
        c.endsList = endsList;
    }
    else if (element <= 0)
    {
        c.group = group;
        c.count = 1;
        c.endsList = true;
    }
    else
    {
        const int s = values.valuesPerElement();
        const int defaultElements = s > 0 ? values.defaultValueCount() / s : 0;
        if (element != defaultElements)
        {
            char line[1024];
            std::snprintf(line, sizeof line, "Unexpected LoadElement %i (expected %i).", element,
                          defaultElements);
            logLineWithContext(line, name());
            return nullptr;
        }
        CArray<double> built;
        built.setCountUninitialised((element + 1) * s);
        // The change uses the loaded item table, where the new element's ids already belong. The
        // items of the existing defaults are therefore copied into it and their ids rewritten.
        for (int i = 0; i < element * s; ++i)
        {
            const double d = values.defaultValues()[i];
            built[i] = values.format().hasItems()
                           ? double(loaded.items().copyItem(valueToId(d), values.items()))
                           : d;
        }
        for (int p = 0; p < s; ++p)
            built[element * s + p] = v[p];
        c.group = group;
        c.count = element + 1;
        c.endsList = true;
        c.values = built.data();
        // Applied here and not by the shared call below, because built ends with this block and
        // the change points into it.
        applyChange(c, &lock, context);
        return nullptr;
    }
    applyChange(c, &lock, context);
    return nullptr;
}

} // namespace zun
