/*
 * Steps through recorded parameter edits in both directions. The position splits the entry list:
 * entries below it are applied, those from it upwards can be redone. push cuts the upper part
 * before it appends, and setPosition crosses the split one entry at a time, with apply turning
 * each entry into changes for the collector. The first push creates the history, so a null
 * m_history is read as an empty one.
 */
#include "Audio/Params/CAudioParamUndo.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChangeRecord.h"
#include "Audio/Params/CAudioParamCollector.h"

namespace zun
{

void CAudioParamUndoHistory::deleteFrom(int from) noexcept
{
    for (int i = entries.count() - 1; i >= from; --i)
        delete entries[i];
    // With 3 entries and from 5, an unchecked resize would grow the list by two uninitialised
    // pointers.
    if (from < entries.count())
        entries.setCountUninitialised(from);
}

CAudioParamUndoHistory* CAudioParamUndoHistory::clone() const
{
    auto* copy = poolNew<CAudioParamUndoHistory>();
    copy->entries.ensureRoomFor(entries.count());
    for (const CAudioParamUndoData* entry : entries)
        copy->entries.add(entry->clone());
    copy->position = position;
    return copy;
}

CAudioParamUndo::~CAudioParamUndo()
{
    poolDelete(m_history);
}

CError* CAudioParamUndo::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    const int32_t limit = getAttrInt("undo-count-max");
    // The value is compared while still signed, so -1 gives 4 and not a huge unsigned limit.
    m_limit = limit < 5 ? kMinLimit : uint32_t(limit);
    if (!getAttrString("param-collector").isEmpty())
        if (CError* e = findObjectByAttr(m_collector, CString("param-collector"), true))
            return passError(e, getFullName());
    return nullptr;
}

int32_t CAudioParamUndo::entryCount()
{
    CScopedLock<CMutex> guard(m_mutex);
    return m_history ? m_history->entries.count() : 0;
}

int32_t CAudioParamUndo::position()
{
    CScopedLock<CMutex> guard(m_mutex);
    return m_history ? m_history->position : 0;
}

void CAudioParamUndo::push(CAudioParamUndoData* entry)
{
    if (!entry)
        return;
    CScopedLock<CMutex> guard(m_mutex);
    // This return comes before the redo side is cut, so an empty entry leaves redo possible.
    if (entry->groupRecordCount() == 0)
    {
        delete entry;
        return;
    }
    if (!m_history)
        m_history = poolNew<CAudioParamUndoHistory>();
    CAudioParamUndoHistory& h = *m_history;
    const int32_t p = h.position;
    // merge stands last because it changes the older entry when it succeeds. That entry keeps its
    // name and place, so a merge with nothing to redo needs no announcement.
    if (p >= 1 && entry->mergeFlag && h.entries[p - 1]->mergeFlag &&
        h.entries[p - 1]->parentId == entry->parentId &&
        CAudioParamUndoData::merge(*h.entries[p - 1], *entry))
    {
        delete entry;
        // The merged entry is newer than anything undone: nothing is left to redo.
        if (h.entries.count() > p)
        {
            h.deleteFrom(p);
            onHistoryChanged();
        }
        return;
    }
    h.deleteFrom(p);
    // At limit 4 with 4 applied entries, the oldest goes and the new one brings the count, and
    // with it the position, back to 4.
    if (uint32_t(h.entries.count()) >= m_limit)
    {
        delete h.entries[0];
        h.entries.removeAt(0);
    }
    h.entries.add(entry);
    h.position = h.entries.count();
    onHistoryChanged();
}

void CAudioParamUndo::getHistory(CObjArray<CString>& names, int32_t& position)
{
    CScopedLock<CMutex> guard(m_mutex);
    names.clear();
    // The extra first name makes position an index into names: 0 is the start, 2 the second entry.
    names.add("Undo history start");
    position = 0;
    if (!m_history)
        return;
    for (const CAudioParamUndoData* entry : m_history->entries)
        names.add(entry->name);
    position = m_history->position;
}

void CAudioParamUndo::apply(const CAudioParamUndoData& entry, bool after)
{
    if (!m_collector)
        return;
    CArray<CAudioParamUndoData::CReplay> replays;
    entry.collectChanges(after, replays);
    auto* list = new CAudioParamChangeList;
    CAudioParamChangeContext context{nullptr, list, false};
    for (const CAudioParamUndoData::CReplay& replay : replays)
        m_collector->getParam(*replay.paramName)->applyChange(replay.change, nullptr, context);
    m_collector->queueChanges(&list);
    // A list that the pointer still holds after queueChanges is freed here, records first.
    if (list)
    {
        CAudioParamChangeRecord::freeList(*list);
        delete list;
    }
}

void CAudioParamUndo::setPosition(int32_t target, bool notify)
{
    CScopedLock<CMutex> guard(m_mutex);
    if (target < 0 || !m_history || target > m_history->entries.count() || target == m_history->position)
        return;
    CAudioParamUndoHistory& h = *m_history;
    // From position 3 to 1 this applies the before-states of entry 2, then entry 1. Newest goes
    // first so that, where both changed one group, the older state remains.
    while (h.position > target)
    {
        --h.position;
        apply(*h.entries[h.position], false);
    }
    while (h.position < target)
    {
        apply(*h.entries[h.position], true);
        ++h.position;
    }
    if (notify)
        onHistoryChanged();
}

// Only pointers change hands: no parameter value is applied, and the caller then owns the previous
// history.
void CAudioParamUndo::exchangeHistory(CAudioParamUndoHistory*& saved)
{
    CScopedLock<CMutex> guard(m_mutex);
    CAudioParamUndoHistory* previous = m_history;
    m_history = saved;
    saved = previous;
    onHistoryChanged();
}

CAudioParamUndoHistory* CAudioParamUndo::copyHistory()
{
    CScopedLock<CMutex> guard(m_mutex);
    return m_history && m_history->entries.count() > 0 ? m_history->clone() : nullptr;
}

void CAudioParamUndo::clearHistory()
{
    CScopedLock<CMutex> guard(m_mutex);
    poolDelete(m_history);
    m_history = nullptr;
    onHistoryChanged();
}

} // namespace zun
