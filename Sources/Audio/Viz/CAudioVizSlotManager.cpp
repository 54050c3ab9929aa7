/*
 * Carries frames, listener counts and display texts between collectors through an array of slots
 * whose work is split over several short spin locks. A collector claims a slot, takes the pending
 * listener changes, adds frames as entries and expires them, while other collectors change
 * listener counts from their side. The recurring pattern is to detach or link under the lock and
 * to free afterwards from a local list. Names and entries use different locks, so operations that
 * touch both take them one after the other. The change counter moves when the first text of a slot
 * is added, replaced or removed.
 */
#include "Audio/Viz/CAudioVizSlotManager.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Text/CError.h"

namespace zun
{

namespace
{

// Guards the pointer's creation and the taking of owner ids; main thread only.
CMutex& globalMutex()
{
    // A function-local static is built on the first call, so the mutex is ready whatever the order
    // of static initialisation in other sources.
    static CMutex mutex;
    return mutex;
}

CAudioVizSlotManager* g_vizSlotManager = nullptr;

bool sameText(const CString& a, const CString& b)
{
    return a.length() == b.length() && a == b;
}

} // namespace

void CAudioVizSlotManager::CEntryList::append(CEntry* entry) noexcept
{
    // The new entry becomes the tail; in an empty list tail is null, so the head is set as well.
    entry->next = nullptr;
    entry->prev = tail;
    (tail ? tail->next : head) = entry;
    tail = entry;
}

// The entry must belong to this very list: a missing neighbour is read as being its head or tail,
// so an entry of another list would overwrite the wrong ends. The links are cleared last because
// both neighbour updates read them.
void CAudioVizSlotManager::CEntryList::unlink(CEntry* entry) noexcept
{
    (entry->prev ? entry->prev->next : head) = entry->next;
    (entry->next ? entry->next->prev : tail) = entry->prev;
    entry->next = entry->prev = nullptr;
}

CAudioVizSlotManager::CAudioVizSlotManager() noexcept
{
    for (int i = 0; i < kSlotCount; ++i)
        m_slots[i].index = i;
}

CAudioVizSlotManager::~CAudioVizSlotManager()
{
    for (int i = kSlotCount - 1; i >= 0; --i)
    {
        CSlot& s = m_slots[i];
        releaseEntries(s, takeEntries(s));
        releaseNames(s.names);
        s.names = nullptr;
        poolDelete(s.pendingListens);
        poolDelete(s.activeListens);
        s.pendingListens = s.activeListens = nullptr;
    }
}

CAudioVizSlotManager* CAudioVizSlotManager::acquire(uint32_t& ownerId)
{
    CScopedLock<CMutex> hold(globalMutex());
    if (!g_vizSlotManager)
        g_vizSlotManager = new CAudioVizSlotManager;
    // The id comes from the manager's own counter, raised before use, so the first collector gets
    // 1. A manager created after releaseGlobal counts from the start again.
    ownerId = ++g_vizSlotManager->m_instanceCounter;
    return g_vizSlotManager;
}

void CAudioVizSlotManager::releaseGlobal()
{
    CScopedLock<CMutex> hold(globalMutex());
    delete g_vizSlotManager;
    g_vizSlotManager = nullptr;
}

CAudioVizSlotManager::CSlot* CAudioVizSlotManager::claimSlot(int slot, uint32_t ownerId)
{
    CSlot& s = m_slots[slot];
    // Test and claim happen under one hold of the lock, so two audio threads wanting the same free
    // slot cannot both get it.
    CScopedLock<CSpinLock> hold(s.entryLock);
    if (s.owner != kNoOwner)
        return nullptr;
    s.owner = ownerId;
    return &s;
}

void CAudioVizSlotManager::releaseSlot(int slot, uint32_t ownerId)
{
    CSlot& s = m_slots[slot];
    CEntryMap* taken = nullptr;
    {
        CScopedLock<CSpinLock> hold(s.entryLock);
        if (s.owner != ownerId)
            return;
        s.owner = kNoOwner;
        // The entries leave under the same hold that frees the slot, so the next owner cannot find
        // or lose frames through this release.
        taken = s.entries;
        s.entries = nullptr;
    }
    // Runs after the hold has ended, because releasing an entry takes the entry lock again for its
    // frame count.
    releaseEntries(s, taken);
    CNameRecord* released = nullptr;
    {
        CScopedLock<CSpinLock> hold(m_namesLock);
        if (removeFirstName(s, ownerId, released))
            m_changeCounter.fetch_add(1, std::memory_order_acq_rel);
    }
    releaseNames(released);
}

bool CAudioVizSlotManager::removeFirstName(CSlot& slot, uint32_t ownerId, CNameRecord*& released) noexcept
{
    // Walks by the address of the link rather than by record, so unlinking the head and unlinking
    // a later record are the same assignment. Removing a later record returns false, since the
    // shown text stays as it was.
    for (CNameRecord** at = &slot.names; *at; at = &(*at)->next)
    {
        CNameRecord* record = *at;
        if (record->owner != ownerId)
            continue;
        const bool first = at == &slot.names;
        *at = record->next;
        record->next = released;
        released = record;
        return first;
    }
    return false;
}

void CAudioVizSlotManager::releaseNames(CNameRecord* list) noexcept
{
    while (CNameRecord* record = list)
    {
        list = record->next;
        releaseName(record);
    }
}

void CAudioVizSlotManager::releaseName(CNameRecord* record) noexcept
{
    // fetch_sub returns the count before the drop, so 1 means this was the last holder. A record
    // still held by writeSlotNames survives its removal from the slot and is freed there.
    if (record->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        poolDelete(record);
}

void CAudioVizSlotManager::listenSlot(int slot, const CString& name)
{
    changeListen(slot, name, 1);
}

void CAudioVizSlotManager::unlistenSlot(int slot, const CString& name)
{
    changeListen(slot, name, -1);
}

void CAudioVizSlotManager::changeListen(int slot, const CString& name, int32_t delta)
{
    CSlot& s = m_slots[slot];
    // The node is made before the lock although the name may already have one; it is then freed
    // unused at the end.
    CListenMap::Node* made = CListenMap::makeNode(name);
    CListenMap::Node* dropped = nullptr;
    CListenMap* map = nullptr; // made only when the slot had none at the last look
    // The first pass finds either a map to use or none. In the latter case a map is made outside
    // the lock and the loop tries again; if another thread installed one meanwhile, that one is
    // used and ours is freed below.
    for (;;)
    {
        {
            CScopedLock<CSpinLock> hold(s.listenLock);
            if (!s.pendingListens && map)
            {
                s.pendingListens = map;
                map = nullptr;
            }
            if (s.pendingListens)
            {
                // link gives back the node already present for the name, or made itself once it is
                // in the map, which then owns it.
                CListenMap::Node* node = s.pendingListens->link(made);
                if (node == made)
                    made = nullptr;
                node->value += delta;
                // Changes that cancel out leave no node: a listen and an unlisten before the
                // owner's next take give 1, then 0, and the owner sees nothing. An unlisten alone
                // stays as -1, to be counted against what the owner took earlier.
                if (node->value == 0)
                {
                    s.pendingListens->unlink(node);
                    dropped = node;
                }
                break;
            }
        }
        map = poolNew<CListenMap>();
    }
    if (made)
        CListenMap::freeNode(made);
    if (dropped)
        CListenMap::freeNode(dropped);
    poolDelete(map);
}

CAudioVizSlotManager::CListenMap* CAudioVizSlotManager::takePendingListens(CSlot& slot)
{
    CScopedLock<CSpinLock> hold(slot.listenLock);
    CListenMap* taken = slot.pendingListens;
    // Later changes start a new map, so the caller can read and free the taken one without the
    // lock.
    slot.pendingListens = nullptr;
    return taken;
}

void CAudioVizSlotManager::setSlotNames(const CTreeMap<int32_t, CString>& texts, uint32_t ownerId)
{
    // A changed text is a new record: records are made here, linked under the
    // lock, and the replaced and unused ones released after it.
    CNameRecord* made[kSlotCount] = {};
    for (const auto& node : texts)
    {
        // Keys outside 0 to 47 are skipped, as they would index past the array.
        if (node.key < 0 || node.key >= kSlotCount)
            continue;
        CNameRecord* record = poolNew<CNameRecord>();
        record->owner = ownerId;
        record->text = node.value;
        made[node.key] = record;
    }
    CNameRecord* released = nullptr;
    bool changed = false;
    {
        CScopedLock<CSpinLock> hold(m_namesLock);
        for (CSlot& s : m_slots)
        {
            CNameRecord* record = made[s.index];
            if (!record)
            {
                // A slot without a new text loses this owner's old one.
                changed |= removeFirstName(s, ownerId, released);
                continue;
            }
            CNameRecord** at = &s.names;
            // Stops at the owner's record or at the null link at the end, so a first text queues
            // behind those of other owners.
            while (*at && (*at)->owner != ownerId)
                at = &(*at)->next;
            CNameRecord* old = *at;
            // An equal text keeps the old record and its place; the new one goes to the released
            // list and the counter is not touched on its account.
            if (old && sameText(old->text, record->text))
            {
                record->next = released;
                released = record;
                continue;
            }
            // Only the head is shown. If owner 3 is first and owner 7 second, a new text from 7
            // replaces its record in place without counting as a change.
            changed |= at == &s.names;
            if (old)
            {
                record->next = old->next;
                old->next = released;
                released = old;
            }
            *at = record;
        }
        if (changed)
            m_changeCounter.fetch_add(1, std::memory_order_acq_rel);
    }
    releaseNames(released);
}

void CAudioVizSlotManager::removeOwnerNames(uint32_t ownerId)
{
    CNameRecord* released = nullptr;
    {
        CScopedLock<CSpinLock> hold(m_namesLock);
        bool changed = false;
        for (CSlot& s : m_slots)
            for (CNameRecord** at = &s.names; *at;)
            {
                // After a removal the link already points to the following record, so it is tested
                // without advancing and several records of one owner in a row all go.
                CNameRecord* record = *at;
                if (record->owner != ownerId)
                {
                    at = &record->next;
                    continue;
                }
                changed |= at == &s.names;
                *at = record->next;
                record->next = released;
                released = record;
            }
        if (changed)
            m_changeCounter.fetch_add(1, std::memory_order_acq_rel);
    }
    releaseNames(released);
}

CError* CAudioVizSlotManager::writeSlotNames(COutputStream& out)
{
    // The shown records are held by a reference taken under the lock and written
    // after it: the lock is one an audio thread may wait for, the stream is not
    // ours to time.
    CNameRecord* shown[kSlotCount] = {};
    uint32_t count = 0;
    {
        CScopedLock<CSpinLock> hold(m_namesLock);
        for (const CSlot& s : m_slots)
        {
            if (!s.names)
                continue;
            // Relaxed order is enough to add a reference, because the slot's own reference keeps
            // the record alive while the lock is held.
            s.names->refs.fetch_add(1, std::memory_order_relaxed);
            shown[s.index] = s.names;
            ++count;
        }
    }
    CError* e = out.write(&count, 4);
    for (uint32_t index = 0; index < uint32_t(kSlotCount) && !e; ++index)
    {
        if (!shown[index])
            continue;
        e = out.write(&index, 4);
        if (!e)
            e = out.writeString(shown[index]->text);
    }
    // Runs after a failed write too, since every reference taken above must be given back.
    for (CNameRecord* record : shown)
    {
        if (record)
            releaseName(record);
    }
    return passError(e);
}

void CAudioVizSlotManager::addEntry(CSlot& slot, const CString& name, CAudioVizData* frame, int32_t expected,
                                    double time)
{
    auto* entry = new CEntry;
    entry->time = time;
    entry->frame = frame;
    entry->expected = expected;
    // Consumers record their delivery under the entry lock; room for every one
    // but the last is made here so that they never grow the list there.
    entry->deliveredTo.ensureRoomFor(expected - 1);
    CScopedLock<CSpinLock> hold(slot.entryLock);
    // The map is made with the first frame after a claim or a take.
    if (!slot.entries)
        slot.entries = poolNew<CEntryMap>();
    slot.entries->findOrInsert(name)->value.append(entry);
}

void CAudioVizSlotManager::expireEntries(CSlot& slot, double now)
{
    CEntryList expired;
    {
        CScopedLock<CSpinLock> hold(slot.entryLock);
        if (!slot.entries)
            return;
        for (auto& node : *slot.entries)
        {
            CEntryList& list = node.value;
            // Entries are appended in time order, so the first one young enough ends the search.
            // With now at 10.0 the limit is 9.25: an entry of 9.2 goes, one of exactly 9.25 stays.
            while (list.head && list.head->time < now - kEntryLifetime)
            {
                CEntry* entry = list.head;
                list.unlink(entry);
                // Collected first and released after the hold, as releaseEntry takes this lock
                // itself.
                expired.append(entry);
            }
        }
    }
    while (CEntry* entry = expired.head)
    {
        expired.unlink(entry);
        releaseEntry(slot, entry);
    }
}

CAudioVizSlotManager::CEntryMap* CAudioVizSlotManager::takeEntries(CSlot& slot)
{
    CScopedLock<CSpinLock> hold(slot.entryLock);
    CEntryMap* taken = slot.entries;
    slot.entries = nullptr;
    return taken;
}

void CAudioVizSlotManager::releaseEntries(CSlot& slot, CEntryMap* taken)
{
    if (!taken)
        return;
    CEntryList all;
    for (auto& node : *taken)
    {
        while (CEntry* entry = node.value.head)
        {
            node.value.unlink(entry);
            all.append(entry);
        }
    }
    while (CEntry* entry = all.head)
    {
        all.unlink(entry);
        releaseEntry(slot, entry);
    }
    poolDelete(taken);
}

void CAudioVizSlotManager::dropEntries(CSlot& slot, const CString& name)
{
    if (!slot.entries)
        return;
    auto* node = slot.entries->find(name);
    if (!node)
        return;
    // The lock is already held here, so the variant that does not take it is used.
    while (CEntry* entry = node->value.head)
    {
        node->value.unlink(entry);
        releaseEntryLocked(entry);
    }
    slot.entries->eraseNode(node);
}

bool CAudioVizSlotManager::dropFrameRef(CAudioVizData* frame) noexcept
{
    // The last reference is reported, not counted down: from 2 the count drops to 1 and the frame
    // lives on, while at 1 it stays and the caller deletes the frame.
    if (frame->refCount < 2)
        return true;
    --frame->refCount;
    return false;
}

void CAudioVizSlotManager::releaseEntry(CSlot& slot, CEntry* entry) noexcept
{
    bool last = false;
    {
        CScopedLock<CSpinLock> hold(slot.entryLock);
        // The count is decided under the lock because other holders may change it there; the
        // deletion can wait until after, since no other reference is left by then.
        last = dropFrameRef(entry->frame);
    }
    if (last)
        delete entry->frame;
    delete entry;
}

void CAudioVizSlotManager::releaseEntryLocked(CEntry* entry) noexcept
{
    if (dropFrameRef(entry->frame))
        delete entry->frame;
    delete entry;
}

} // namespace zun
