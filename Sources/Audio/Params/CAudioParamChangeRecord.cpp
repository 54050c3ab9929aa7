/*
 * Keeps pending parameter changes in linked lists and folds a newer change into an older record
 * where the order of effects allows it. A record copies the values and items it is built from;
 * merge combines runs that overlap or touch, and the list routines choose which record may take a
 * change. A refused merge leaves the record as it was.
 */
#include "Audio/Params/CAudioParamChangeRecord.h"

#include "Audio/Params/AudioStream_p.h"
#include "Core/Containers/CTreeMap.h"

#include <cstring>

namespace zun
{

using namespace audiostream;

CAudioParamChangeRecord::CAudioParamChangeRecord(CAudioParam* p, const CAudioParamChange& c)
    : CAudioParamChangeHead(c)
    , param(p)
{
    if (c.count < 1 || c.valuesPerElement < 1)
        return;
    valueBuffer.setCapacity(c.count * c.valuesPerElement);
    values = valueBuffer.data();
    for (int i = 0; i < c.count; ++i)
        copyElementIn(i, c, i);
}

// The result borrows the record's values and items, so it is good only until the next merge or the
// record's deletion.
CAudioParamChange CAudioParamChangeRecord::asChange() const noexcept
{
    CAudioParamChange c;
    static_cast<CAudioParamChangeHead&>(c) = *this;
    c.values = count > 0 ? values : nullptr;
    c.items = items;
    return c;
}

// Overwrites the slot's id without dropping the item behind it, so a slot in use must go through
// releaseElement first.
void CAudioParamChangeRecord::copyElementIn(int at, const CAudioParamChange& c, int i)
{
    const int s = valuesPerElement;
    if (dataType == CAudioParamFormat::kNumeric)
    {
        std::memcpy(values + at * s, c.values + i * s, size_t(s) * sizeof(double));
        return;
    }
    values[at] = c.items ? double(ownItems.copyItem(valueToId(c.values[i]), *c.items)) : 0.0;
}

void CAudioParamChangeRecord::releaseElement(int at)
{
    if (dataType != CAudioParamFormat::kNumeric)
        ownItems.removeItem(valueToId(values[at]));
}

// Neither parameter nor group is compared: the caller picks a matching record. Where both runs
// have an element, c's value wins.
bool CAudioParamChangeRecord::merge(const CAudioParamChange& c)
{
    if (c.valuesPerElement != valuesPerElement || c.dataType != dataType || c.singleGroup != singleGroup ||
        c.singleElement != singleElement || c.count < 0 || valuesPerElement < 1)
        return false;
    const int s = valuesPerElement;
    const int r = start, m = count, a = c.start, k = c.count;
    // Record 2..5 and change 4..6 give off 2 and end 5: old slots 2 and 3 are released, the block
    // grows to 5 elements and the record becomes 2..6.
    if (a > r)
    {
        if (a > r + m)
            return false;
        const int off = a - r;
        const int end = off + k;
        for (int e = off; e < (end < m ? end : m); ++e)
            releaseElement(e);
        if (end > m)
        {
            count = end;
            // Growing has to keep the slots before off, and the block may move, so values is
            // fetched again.
            valueBuffer.setCapacity(end * s);
            values = valueBuffer.data();
        }
        for (int i = 0; i < k; ++i)
            copyElementIn(off + i, c, i);
        if (c.endsList)
        {
            for (int e = end; e < count; ++e)
                releaseElement(e);
            count = end;
            endsList = true;
        }
        return true;
    }
    // Starting at or before the record and ending the list, the change leaves nothing of the old
    // run, so even a gap between them is fine. With k 0 the record holds just the new end.
    if (c.endsList)
    {
        for (int e = 0; e < m; ++e)
            releaseElement(e);
        if (k > m)
        {
            valueBuffer.setCapacity(k * s);
            values = valueBuffer.data();
        }
        start = a;
        count = k;
        endsList = true;
        if (k < 1)
            values = valueBuffer.data();
        for (int i = 0; i < k; ++i)
            copyElementIn(i, c, i);
        return true;
    }
    if (a + k < r)
        return false;
    const int d = r - a;
    // Length from the change's start to the record's end. Record 4..6 with change 2..4 gives d 2
    // and total 5, more than k 3, so old elements 5 and 6 survive; change 2..6 has k 5 and
    // replaces the whole run.
    const int total = m + d;
    if (total <= k)
    {
        for (int e = 0; e < m; ++e)
            releaseElement(e);
        if (k * s > valueBuffer.capacity())
            valueBuffer.setCapacity(k * s);
        values = valueBuffer.data();
        for (int i = 0; i < k; ++i)
            copyElementIn(i, c, i);
        start = a;
        count = k;
        return true;
    }
    CBuffer<double> merged;
    merged.setCapacity(total * s);
    double* old = values;
    values = merged.data();
    for (int i = 0; i < k; ++i)
        copyElementIn(i, c, i);
    // releaseElement reads through values, which now points at merged, so the k - d replaced ids
    // come from old.
    for (int e = 0; e < k - d; ++e)
        if (dataType != CAudioParamFormat::kNumeric)
            ownItems.removeItem(valueToId(old[e]));
    // Must precede the resize below, as old points into valueBuffer. The tail keeps its ids, which
    // ownItems still holds.
    std::memcpy(values + k * s, old + (k - d) * s, size_t(m - (k - d)) * size_t(s) * sizeof(double));
    // The new contents go back into the record's own buffer.
    valueBuffer.setCapacity(total * s);
    std::memcpy(valueBuffer.data(), merged.data(), size_t(total) * size_t(s) * sizeof(double));
    values = valueBuffer.data();
    start = a;
    count = total;
    return true;
}

void CAudioParamChangeRecord::freeList(CAudioParamChangeList& list) noexcept
{
    for (CAudioParamChangeRecord* r = list.first; r;)
    {
        CAudioParamChangeRecord* next = r->next;
        delete r; // its item set and value block go with it
        r = next;
    }
    list.first = list.last = nullptr;
}

bool CAudioParamChangeRecord::mergeIntoList(CAudioParamChangeList& list, CAudioParam* param,
                                            const CAudioParamChange& change)
{
    if (change.group == CAudioParamChange::kAllGroups)
        return false;
    CAudioParamChangeRecord* candidate = nullptr;
    // Only the group's last record after any all-groups record qualifies; merging into an earlier
    // one would move the change ahead of a record that overrides it.
    for (CAudioParamChangeRecord* r = list.first; r; r = r->next)
    {
        if (r->param != param)
            continue;
        if (r->group == CAudioParamChange::kAllGroups)
            candidate = nullptr;
        else if (r->group == change.group)
            candidate = r;
    }
    return candidate && candidate->merge(change);
}

void CAudioParamChangeList::mergeList(CAudioParamChangeList& other)
{
    if (other.isEmpty())
        return;
    if (isEmpty())
    {
        first = other.first;
        last = other.last;
        other.first = other.last = nullptr;
        return;
    }
    // The record that takes merges, per parameter and group; null after an
    // all-groups record of the parameter.
    CTreeMap<CAudioParam*, CTreeMap<int32_t, CAudioParamChangeRecord*>> index;
    const auto note = [&index](CAudioParamChangeRecord* r)
    {
        auto& groups = index[r->param];
        if (r->group != CAudioParamChange::kAllGroups)
            groups[r->group] = r;
        else
            for (auto& g : groups)
                g.value = nullptr;
    };
    for (CAudioParamChangeRecord* r = first; r; r = r->next)
        note(r);
    CAudioParamChangeRecord* incoming = other.first;
    other.first = other.last = nullptr;
    while (incoming)
    {
        CAudioParamChangeRecord* s = incoming;
        incoming = s->next;
        auto& groups = index[s->param];
        auto* entry = groups.find(s->group);
        // asChange borrows from s, so s is deleted only after the merge. If refused, s is appended
        // and takes later merges for its group; an all-groups record finds no entry and is always
        // appended.
        if (entry && entry->value && entry->value->merge(s->asChange()))
        {
            delete s;
            continue;
        }
        note(s);
        append(s);
    }
}

// Links the chains without merging; other's records keep their order behind this list's.
void CAudioParamChangeList::appendList(CAudioParamChangeList& other) noexcept
{
    if (other.isEmpty())
        return;
    (first ? last->next : first) = other.first;
    last = other.last;
    other.first = other.last = nullptr;
}

} // namespace zun
