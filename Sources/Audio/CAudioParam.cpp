/*
 * Stores the values of one audio parameter and passes each change on. The setters, the
 * definition's defaults and the "User" preset name are all turned into a change and given to
 * applyChange, which works under the parameter's lock. It updates the stored values, then informs
 * the change list or collector, the preset registry, the listeners and the filters. setString and
 * setRawData do nothing until setDef, often reached through initDef, has supplied a definition.
 * The registry list has its own mutex, and bindings to the audio-side values are guarded by the
 * collector's spin lock.
 */
#include "Audio/CAudioParam.h"

#include "Audio/AudioStream_p.h"
#include "Audio/CAudioParamChangeRecord.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamFilter.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndoData.h"
#include "Core/Objects/CObject.h"

#include <cstring>

namespace zun
{

using namespace audiostream;

const CString& CAudioParam::name() const noexcept
{
    // A parameter without a name returns the global empty string, so the reference is valid in
    // both cases.
    return m_name ? *m_name : g_emptyString;
}

void CAudioParam::applyChange(const CAudioParamChange& c, CAudioParamLock* callerLock,
                              CAudioParamChangeContext& context)
{
    // callerLock is the lock a caller already holds on this parameter; the setters pass theirs on
    // in this way.
    CAudioParamLock lock(this, callerLock);
    if (c.group != CAudioParamChange::kAllGroups && c.start >= 0 && c.valuesPerElement >= 1)
    {
        const int n = values.elementCount(c.group);
        // The limit is on gap plus count, written as a subtraction so that the sum cannot
        // overflow. A change beyond it is not widened and goes on as it came.
        if (c.start > n && c.start - n <= CAudioParamChange::kMaxElements - c.count)
        {
            // Widen the change so that it starts at the group's end; the gap takes
            // the defaults of its elements.
            CAudioParamChange wide = c;
            const int s = c.valuesPerElement;
            const int gap = c.start - n;
            // With 2 elements stored and a change of 1 element at 5, the gap is 3: the wide change
            // starts at 2, has 4 elements, and the new value lands in the last one.
            wide.start = n;
            wide.count = c.count + gap;
            CBuffer<double> buffer;
            buffer.setCapacity(wide.count * s);
            double* v = buffer.data();
            if (c.count > 0 && c.values)
                std::memcpy(v + gap * s, c.values, size_t(c.count) * size_t(s) * sizeof(double));
            // Counts whole default elements. A gap element past them takes element 0: with 2
            // defaults, element 1 uses its own and element 3 uses the first.
            const int defaultElements = values.defaultValueCount() / s;
            const double* defaults = values.defaultValues();
            CAudioParamData items;
            if (c.dataType == CAudioParamFormat::kNumeric)
            {
                for (int e = n; e < c.start; ++e)
                    for (int p = 0; p < s; ++p)
                        v[(e - n) * s + p] =
                            defaultElements > 0 ? defaults[(e < defaultElements ? e : 0) * s + p] : 0.0;
            }
            else
            {
                // The change's own items go in first, because the ids already copied into v must
                // still refer to them. Each default item is then copied in and its new id is
                // written to the gap.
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
            // The wide change starts exactly at the group's end, so the second call does not widen
            // again. Its buffer and items live only until that call returns.
            applyChange(wide, &lock, context);
            return;
        }
    }

    // Decided once, so that the records before and after always come as a pair around setValues.
    // Changes without a definition, or to a parameter neither persistent nor storable, leave no
    // undo.
    const bool recordsUndo = context.undo && m_info && (m_info->isPersistent || m_info->isStorable);
    if (recordsUndo)
        context.undo->recordBefore(name(), c.group, values, false);
    values.setValues(c);
    if (recordsUndo)
        context.undo->recordAfter(name(), c.group, values, false);

    // A caller's own list takes precedence, and the change is then not queued in the collector as
    // well. With neither, it stays in the stored values.
    if (context.changes)
        context.changes->append(new CAudioParamChangeRecord(this, c));
    else if (m_collector)
        m_collector->queueChange(this, c, context.immediate);

    if (m_presetRegistry)
        m_presetRegistry->onPresetIndexChange(c, context);

    if (m_collector)
    {
        // The update points to locals of this call and to the caller's change, so a listener may
        // use them only until notifyUpdate returns.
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

void CAudioParam::setValue(int32_t group, const void* sender, CAudioParamLock* callerLock, double value)
{
    CAudioParamLock lock(this, callerLock);
    // Only a formatted numeric parameter is changed; otherwise the call does nothing.
    if (!values.isFormatted() || values.format().dataType != CAudioParamFormat::kNumeric)
        return;
    CAudioParamChange c;
    c.group = group;
    c.start = 0;
    c.count = 1;
    c.endsList = true;
    c.sender = sender ? sender : this;
    c.setFormat(values.format());
    // One element of the parameter's size: the value first, then the rest of the
    // element as stored (element 0 of a single-value parameter is the value).
    const int s = values.valuesPerElement();
    // With three values per element, stored as 1, 2, 3, setting 9 sends 9, 2, 3, so the other
    // parts of the element are kept.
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
    CAudioParamData items;
    // The text is stored before the lock is taken, which keeps that work outside it.
    const double id = items.addString(text);
    CAudioParamLock lock(this, callerLock);
    // The definition is read under the lock. A negative element is refused, but one past the
    // group's end is fine: applyChange fills the gap with defaults.
    if (!m_info || m_info->dataType != int32_t(CAudioParamFormat::kString) || element < 0)
        return;
    CAudioParamChange c;
    c.group = group;
    c.start = element;
    c.count = 1;
    c.sender = sender ? sender : this;
    c.setFormat(m_info->format());
    c.values = &id;
    c.items = &items;
    applyChange(c, &lock, context);
}

void CAudioParam::setRawData(int32_t group, int32_t element, CByteBuffer& data, const void* sender,
                             CAudioParamLock* callerLock, CAudioParamChangeContext& context)
{
    CAudioParamData items;
    // The buffer is handed over before the type check, so this happens even when the change is
    // then refused.
    const double id = items.adoptRaw(data);
    CAudioParamLock lock(this, callerLock);
    if (!m_info || m_info->dataType != int32_t(CAudioParamFormat::kRaw) || element < 0)
        return;
    CAudioParamChange c;
    c.group = group;
    c.start = element;
    c.count = 1;
    c.sender = sender ? sender : this;
    c.setFormat(m_info->format());
    c.values = &id;
    c.items = &items;
    applyChange(c, &lock, context);
}

// Takes no lock, so the caller holds it, as setPresetNamesToUser does.
CString CAudioParam::getString(int32_t group, int32_t element) const
{
    if (!m_info || m_info->dataType != int32_t(CAudioParamFormat::kString) || group < 0 || element < 0)
        return CString();
    double v = 0.0;
    if (values.isFormatted())
    {
        // Falls back from the stored element to the default at the same index, then to the first
        // default. With 1 stored and 3 default elements, element 2 reads default 2 and element 5
        // reads default 0.
        if (group < values.groupCount() && element < values.elementCount(group))
            v = values.groupValues(group)[element];
        else if (element < values.defaultValueCount())
            v = values.defaultValues()[element];
        else if (values.defaultValueCount() > 0)
            v = values.defaultValues()[0];
    }
    return values.items().getString(valueToId(v));
}

void CAudioParam::setDef(const CAudioParamInfo& info, CAudioParamLock* callerLock,
                         CAudioParamChangeContext& context)
{
    CAudioParamLock lock(this, callerLock);
    // The same name and format count as the same definition, so repeating the call does not reset
    // values that have changed since.
    if (m_info && m_info->name == info.name && m_info->format() == info.format())
        return;
    // Only the address is kept: info must stay alive as long as the parameter uses it.
    m_info = &info;
    // Cleared first, so that a registry from an earlier definition does not stay when the new one
    // names none or the look-up fails.
    m_presetRegistry = nullptr;
    if (!info.registryName.isEmpty() && info.elementSize == 1 && info.dataType == 0 && m_collector)
        if (CObject* found = m_collector->findObject(info.registryName))
            m_presetRegistry = objectAs<CAudioParamRegistry>(found);
    // The undo pointer is left out, so loading defaults is not an undoable step; the change list
    // and the immediate flag are passed on.
    CAudioParamChangeContext applied{nullptr, context.changes, context.immediate};
    const CAudioParamStorage& defaults = info.defaults;
    for (int g = 0; g < defaults.groupCount(); ++g)
    {
        CAudioParamChange c;
        // Default group 0 is applied to every group and later groups then overwrite their own, so
        // the ascending order is needed.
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
}

bool CAudioParam::initDef(const CObjArray<CString>& prefixes, const CObjArray<CString>& paths,
                          CAudioParamLock* lock, CAudioParamChangeContext& context)
{
    if (m_info)
        return true;
    const CString& n = name();
    // The arrays are read in pairs up to the shorter one. With prefix "a." and path "x/", the name
    // "a.gain" is looked up as "x/gain". A match that finds no definition moves on to the next
    // pair.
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
    // Without a definition there is nothing to replay; the filter gets its first values when
    // setDef applies the defaults.
    if (!m_info)
        return;
    CAudioParamChangeContext context{nullptr, nullptr, true};
    CAudioParamChange c;
    c.group = CAudioParamChange::kAllGroups;
    c.start = 0;
    // 6 default values at 2 per element make 3 elements; the test avoids a division by zero.
    c.count = values.valuesPerElement() > 0 ? values.defaultValueCount() / values.valuesPerElement() : 0;
    c.endsList = true;
    c.sender = this;
    c.setFormat(m_info->format());
    c.values = c.count > 0 ? values.defaultValues() : nullptr;
    c.items = &m_info->defaults.items();
    filter->run(lock, c, context);
    // After the defaults for all groups, each stored group is sent, so the filter ends with the
    // current values.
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
    // Removes the first match only and does not delete the filter.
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
    // Held for the whole walk, so the list cannot change; each preset-name parameter's lock is
    // taken inside it.
    CScopedLock<CMutex> guard(m_registryMutex);
    for (CAudioParamRegistry* r : m_registries)
    {
        CAudioParam* p = r->presetNameParam();
        if (!p || !m_info)
            continue;
        // A registry is concerned if this parameter is storable, or if it is global and the
        // registry stores global parameters.
        if (!m_info->isStorable && !(r->isGlobalParamStorable() && m_info->isGlobal))
            continue;
        CAudioParamLock presetLock(p);
        if (!p->m_info || p->m_info->dataType != int32_t(CAudioParamFormat::kString))
            continue;
        // A name that is already "User" is left alone, so repeated edits add no further changes or
        // undo records.
        if (p->getString(group, 0) == "User")
            continue;
        CAudioParamData items;
        const double id = items.addString(CString("User"));
        CAudioParamChange c;
        c.group = group;
        c.start = 0;
        c.count = 1;
        c.sender = this;
        c.setFormat(p->m_info->format());
        c.values = &id;
        c.items = &items;
        CAudioParamChangeContext context{undo, nullptr, false};
        p->applyChange(c, &presetLock, context);
    }
}

void CAudioParam::addRegistry(CAudioParamRegistry* registry)
{
    // claimParam calls this with the registry's own mutex held. Code that holds m_registryMutex
    // must therefore not take a registry's mutex, or the two could deadlock.
    CScopedLock<CMutex> guard(m_registryMutex);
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
    // The collector must be set. The dirty and groupMask pointers are kept in the binding, so what
    // they point to has to live until removeBinding.
    CScopedLock<CSpinLock> guard(m_collector->bindingLock());
    CAudioParamBinding* b = m_collector->allocBinding();
    b->param = this;
    b->dirty = dirty;
    b->groupMask = groupMask;
    b->group = group;
    b->element = element;
    b->next = nullptr;
    b->prev = m_lastBinding;
    (m_lastBinding ? m_lastBinding->next : m_firstBinding) = b;
    m_lastBinding = b;
    uint32_t mask = 0;
    if (audioValues.isFormatted())
    {
        // One bit stands for each group: with 3 groups, -1 gives 7 and group 2 gives 4. From 32
        // groups on, all bits are set directly, because shifting by 32 is undefined. A group
        // outside the range gives 0.
        const int g = audioValues.groupCount();
        if (group == -1)
            mask = g >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu << g);
        else if (group >= 0 && group < g && group < 32)
            mask = 1u << group;
    }
    *groupMask = mask;
    *out = &audioValues;
    return b;
}

void CAudioParam::removeBinding(CAudioParamBinding* b)
{
    // b must belong to this parameter: where it has no neighbour, this parameter's first or last
    // pointer is moved instead. It is unlinked before it is freed, under the same lock.
    CScopedLock<CSpinLock> guard(m_collector->bindingLock());
    (b->prev ? b->prev->next : m_firstBinding) = b->next;
    (b->next ? b->next->prev : m_lastBinding) = b->prev;
    m_collector->freeBinding(b);
}

} // namespace zun
