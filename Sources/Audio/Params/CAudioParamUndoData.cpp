/*
 * Captures parameter groups before and after an edit and turns either side back into changes.
 * recordBefore has to come first for a group, since it creates the record and fixes its format;
 * recordAfter then fills the other side as often as needed, and collectChanges reads one side out.
 * In formats with items the stored doubles are ids into the record's own item set, not the
 * storage's. Code that moves values from one set to another therefore copies the item and stores
 * the id that the copy returned.
 */
#include "Audio/Params/CAudioParamUndoData.h"

#include "Audio/Params/AudioStream_p.h"
#include "Audio/Params/CAudioParamStorage.h"

namespace zun
{

using namespace audiostream;

CAudioParamUndoData::~CAudioParamUndoData()
{
    for (auto& node : m_params)
        poolDelete(node.value);
}

CAudioParamUndoData::CParamItem* CAudioParamUndoData::findParam(const CString& name) const noexcept
{
    const auto* node = m_params.find(name);
    return node ? node->value : nullptr;
}

CAudioParamUndoData::CParamItem& CAudioParamUndoData::paramItem(const CString& name)
{
    auto* node = m_params.findOrInsert(name);
    // A null value marks a node that was just inserted. It is filled at once, which is why the
    // loops over m_params use node.value without a null check.
    if (!node->value)
        node->value = poolNew<CParamItem>();
    return *node->value;
}

// Rewrites one side of a record. An absent group, an empty one and a storage without a format all
// leave the same state: count 0 and no values.
void CAudioParamUndoData::takeState(CGroupRecord& record, bool after, const CAudioParamStorage& storage,
                                    int group, bool absent)
{
    CArray<double>& values = after ? record.after : record.before;
    uint32_t& count = after ? record.countAfter : record.countBefore;
    // The before side is taken once, on a fresh record, so only the after side can hold items from
    // an earlier call. They are removed before the clear below, which drops the ids needed to find
    // them.
    if (after && record.format.hasItems())
        for (double id : record.after)
            record.items.removeItem(valueToId(id));
    values.clear();
    count = 0;
    const int n = absent || !storage.isFormatted() ? 0 : storage.elementCount(group);
    if (n == 0)
        return;
    const int size = storage.valuesPerElement();
    const double* from = storage.groupValues(group);
    count = uint32_t(n);
    // count is in elements and values in doubles: 2 elements of 3 values give count 2 and 6
    // doubles.
    values.setCountUninitialised(n * size);
    for (int i = 0; i < n * size; ++i)
        values[i] = record.format.hasItems()
                        ? double(record.items.copyItem(valueToId(from[i]), storage.items()))
                        : from[i];
}

void CAudioParamUndoData::recordBefore(const CString& paramName, int group, const CAudioParamStorage& storage,
                                       bool absent)
{
    CParamItem& item = paramItem(paramName);
    for (int i = 0; i < item.groups.count(); ++i)
        if (item.groups[i].group == uint32_t(group))
            return;
    CGroupRecord& record = item.groups.add();
    record.group = uint32_t(group);
    record.format = storage.format();
    takeState(record, false, storage, group, absent);
}

void CAudioParamUndoData::recordAfter(const CString& paramName, int group, const CAudioParamStorage& storage,
                                      bool absent)
{
    CParamItem* item = findParam(paramName);
    if (!item)
        return;
    for (int i = 0; i < item->groups.count(); ++i)
    {
        CGroupRecord& record = item->groups[i];
        if (record.group != uint32_t(group))
            continue;
        // A record has one format for both sides, so after a format change the earlier after-copy
        // is kept.
        if (!(record.format == storage.format()))
            return;
        takeState(record, true, storage, group, absent);
        return;
    }
}

// The first pass only compares and the second only writes, so a refusal at any point leaves older
// as it was. Records are compared by index: groups recorded as 0, 1 do not merge with 1, 0.
bool CAudioParamUndoData::merge(CAudioParamUndoData& older, const CAudioParamUndoData& newer)
{
    int matched = 0;
    for (const auto& node : older.m_params)
    {
        const CParamItem* other = newer.findParam(node.key);
        if (!other || other->groups.count() != node.value->groups.count())
            return false;
        for (int i = 0; i < other->groups.count(); ++i)
        {
            const CGroupRecord& a = node.value->groups[i];
            const CGroupRecord& b = other->groups[i];
            if (a.group != b.group || a.countAfter != b.countAfter || !(a.format == b.format))
                return false;
        }
        ++matched;
    }
    // Every parameter of older was found in newer, so equal counts mean that newer has no others.
    // Older with {a} and newer with {a, b} gives 1 against 2 and is refused.
    if (matched != newer.m_params.count())
        return false;
    for (const auto& node : older.m_params)
    {
        const CParamItem* other = newer.findParam(node.key);
        for (int i = 0; i < other->groups.count(); ++i)
        {
            CGroupRecord& a = node.value->groups[i];
            const CGroupRecord& b = other->groups[i];
            // The before-copy stays, so one undo goes back past both edits. countAfter needs no
            // update because the first pass required it to be equal.
            if (a.format.hasItems())
                for (double id : a.after)
                    a.items.removeItem(valueToId(id));
            a.after.clear();
            a.after.setCountUninitialised(b.after.count());
            for (int k = 0; k < b.after.count(); ++k)
                a.after[k] = a.format.hasItems() ? double(a.items.copyItem(valueToId(b.after[k]), b.items))
                                                 : b.after[k];
        }
    }
    return true;
}

CAudioParamUndoData* CAudioParamUndoData::clone() const
{
    auto* copy = new CAudioParamUndoData;
    copy->name = name;
    copy->mergeFlag = mergeFlag;
    copy->parentId = parentId;
    for (const auto& node : m_params)
    {
        CParamItem& item = copy->paramItem(node.key);
        for (int i = 0; i < node.value->groups.count(); ++i)
        {
            const CGroupRecord& from = node.value->groups[i];
            CGroupRecord& to = item.groups.add();
            to.group = from.group;
            to.format = from.format;
            to.countBefore = from.countBefore;
            to.countAfter = from.countAfter;
            for (double v : from.before)
                to.before.add(v);
            for (double v : from.after)
                to.after.add(v);
            // The item set is taken over whole with its ids, so the values above are copied
            // without translation.
            to.items.assign(from.items);
        }
    }
    return copy;
}

// A record counts even if its two sides are equal; only an entry for which recordBefore added
// nothing gives 0.
int CAudioParamUndoData::groupRecordCount() const noexcept
{
    int n = 0;
    for (const auto& node : m_params)
        n += node.value->groups.count();
    return n;
}

// The pointers lead into this entry's own nodes, empty sets included, so the entry must outlive
// them.
void CAudioParamUndoData::collectEditSets(CArray<const CTreeMap<uint32_t, CAudioParam*>*>& out) const
{
    out.clear();
    out.ensureRoomFor(m_params.count());
    for (const auto& node : m_params)
        out.add(&node.value->openEdits);
}

void CAudioParamUndoData::collectChanges(bool after, CArray<CReplay>& out) const
{
    out.clear();
    for (const auto& node : m_params)
        for (int i = 0; i < node.value->groups.count(); ++i)
        {
            const CGroupRecord& r = node.value->groups[i];
            CReplay& replay = out.add();
            replay.paramName = &node.key;
            replay.change = CAudioParamChange{};
            CAudioParamChange& c = replay.change;
            c.group = int32_t(r.group);
            // The change covers the group from element 0 and ends its list there. If an edit grew
            // a group from 2 to 5 elements, undo sends count 2 and redo count 5.
            c.start = 0;
            c.count = int32_t(after ? r.countAfter : r.countBefore);
            c.endsList = true;
            c.sender = this;
            c.setFormat(r.format);
            const CArray<double>& values = after ? r.after : r.before;
            // A count of 0 is sent with null values. Otherwise the pointer leads into the record,
            // so the entry must neither be deleted nor recorded into while the changes are in use.
            c.values = c.count > 0 ? values.data() : nullptr;
            c.items = &r.items;
        }
}

} // namespace zun
