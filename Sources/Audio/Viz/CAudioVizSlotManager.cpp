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
    static CMutex mutex;
    return mutex;
}

CAudioVizSlotManager* g_vizSlotManager = nullptr;

bool sameText(const CString& a, const CString& b)
{
    return a.length() == b.length() && a == b;
}

void addListen(CAudioVizSlotManager::CListenMap*& map, const CString& name, int32_t delta)
{
    if (!map)
        map = poolNew<CAudioVizSlotManager::CListenMap>();
    auto* node = map->findOrInsert(name);
    node->value += delta;
    if (node->value == 0)
        map->eraseNode(node);
}

} // namespace

void CAudioVizSlotManager::CEntryList::append(CEntry* entry) noexcept
{
    entry->next = nullptr;
    entry->prev = tail;
    (tail ? tail->next : head) = entry;
    tail = entry;
}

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
        s.names.clear();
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
        taken = s.entries;
        s.entries = nullptr;
    }
    releaseEntries(s, taken);
    CScopedLock<CSpinLock> hold(m_namesLock);
    if (removeFirstName(s, ownerId))
        m_changeCounter.fetch_add(1, std::memory_order_acq_rel);
}

bool CAudioVizSlotManager::removeFirstName(CSlot& slot, uint32_t ownerId)
{
    for (int i = 0; i < slot.names.count(); ++i)
    {
        if (slot.names[i].owner != ownerId)
            continue;
        slot.names.remove(i);
        return i == 0 || slot.names.count() == 0;
    }
    return false;
}

void CAudioVizSlotManager::listenSlot(int slot, const CString& name)
{
    CSlot& s = m_slots[slot];
    CScopedLock<CSpinLock> hold(s.listenLock);
    addListen(s.pendingListens, name, 1);
}

void CAudioVizSlotManager::unlistenSlot(int slot, const CString& name)
{
    CSlot& s = m_slots[slot];
    CScopedLock<CSpinLock> hold(s.listenLock);
    addListen(s.pendingListens, name, -1);
}

CAudioVizSlotManager::CListenMap* CAudioVizSlotManager::takePendingListens(CSlot& slot)
{
    CScopedLock<CSpinLock> hold(slot.listenLock);
    CListenMap* taken = slot.pendingListens;
    slot.pendingListens = nullptr;
    return taken;
}

void CAudioVizSlotManager::setSlotNames(const CTreeMap<int32_t, CString>& texts, uint32_t ownerId)
{
    CScopedLock<CSpinLock> hold(m_namesLock);
    bool changed = false;
    for (CSlot& s : m_slots)
    {
        if (s.names.count() > 0 && !texts.contains(int32_t(s.index)))
            changed |= removeFirstName(s, ownerId);
    }
    for (const auto& node : texts)
    {
        const int32_t index = node.key;
        const CString& text = node.value;
        if (index < 0 || index >= kSlotCount)
            continue;
        CSlot& s = m_slots[index];
        int found = -1;
        for (int i = 0; i < s.names.count() && found < 0; ++i)
            if (s.names[i].owner == ownerId)
                found = i;
        if (found >= 0)
        {
            if (!sameText(s.names[found].text, text))
            {
                s.names[found].text = text;
                changed |= found == 0;
            }
        }
        else
        {
            changed |= s.names.count() == 0;
            CNameRecord& record = s.names.add();
            record.owner = ownerId;
            record.text = text;
        }
    }
    if (changed)
        m_changeCounter.fetch_add(1, std::memory_order_acq_rel);
}

void CAudioVizSlotManager::removeOwnerNames(uint32_t ownerId)
{
    CScopedLock<CSpinLock> hold(m_namesLock);
    bool changed = false;
    for (CSlot& s : m_slots)
    {
        for (int i = s.names.count() - 1; i >= 0; --i)
        {
            if (s.names[i].owner != ownerId)
                continue;
            s.names.remove(i);
            changed |= i == 0 || s.names.count() == 0;
        }
    }
    if (changed)
        m_changeCounter.fetch_add(1, std::memory_order_acq_rel);
}

CError* CAudioVizSlotManager::writeSlotNames(COutputStream& out)
{
    // The texts are copied under the lock and written after it: the lock is one an
    // audio thread may wait for, the stream is not ours to time.
    CTreeMap<int32_t, CString> shown;
    {
        CScopedLock<CSpinLock> hold(m_namesLock);
        for (const CSlot& s : m_slots)
            if (s.names.count() > 0)
                shown[int32_t(s.index)] = s.names[0].text;
    }
    const uint32_t count = uint32_t(shown.count());
    CError* e = out.write(&count, 4);
    for (const auto& node : shown)
    {
        if (e)
            break;
        const uint32_t slotIndex = uint32_t(node.key);
        e = out.write(&slotIndex, 4);
        if (!e)
            e = out.writeString(node.value);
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
    CScopedLock<CSpinLock> hold(slot.entryLock);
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
            while (list.head && list.head->time < now - kEntryLifetime)
            {
                CEntry* entry = list.head;
                list.unlink(entry);
                expired.append(entry);
            }
        }
    }
    while (CEntry* entry = expired.head)
    {
        expired.unlink(entry);
        CScopedLock<CSpinLock> hold(slot.entryLock);
        releaseEntryLocked(entry);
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
        CScopedLock<CSpinLock> hold(slot.entryLock);
        releaseEntryLocked(entry);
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
    while (CEntry* entry = node->value.head)
    {
        node->value.unlink(entry);
        releaseEntryLocked(entry);
    }
    slot.entries->eraseNode(node);
}

bool CAudioVizSlotManager::dropFrameRef(CAudioVizData* frame) noexcept
{
    if (frame->refCount < 2)
        return true;
    --frame->refCount;
    return false;
}

void CAudioVizSlotManager::releaseEntryLocked(CEntry* entry) noexcept
{
    if (dropFrameRef(entry->frame))
        delete entry->frame;
    delete entry;
}

} // namespace zun
