// The process-wide table of 48 export slots through which plug-in instances of
// one process show each other's visualisation frames. A collector claims a slot
// for one of its channel groups and is then its single owner; any collector may
// register listeners for a source name in any slot; the owner's frames for a
// listened name wait in the slot as timed entries until every expected consumer
// took them or they are 0.75 s old. Instances that want a slot also register a
// display text for it; the first text of each slot is what the editors list.
//
// Owners post and expire entries on their audio threads, so every lock here is a
// spin lock held for a few links and counts: the names lock (every slot's names
// and the change counter) and per slot an entry lock and a listen lock. The
// names lock and an entry lock are never held together. A frame's refCount,
// while the frame sits in an entry, is changed only under that slot's entry lock.
// Nothing is allocated or freed under these locks off the audio thread: records,
// nodes and maps are made before and freed after, only linked in between.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Text/CString.h"
#include "Core/Threads/CMutex.h"

#include <atomic>
#include <cstdint>

namespace zun
{

class CAudioVizData;
class CError;
class COutputStream;

class CAudioVizSlotManager : public CZunMemAllocator
{
public:
    static constexpr int kSlotCount = 48;
    static constexpr uint32_t kNoOwner = 0xFFFFFFFFu;
    // Seconds of the owner's audio time an entry waits at most.
    static constexpr double kEntryLifetime = 0.75;

    using CListenMap = CTreeMap<CString, int32_t>;

    struct CEntry : CZunMemAllocator
    {
        double time = 0.0; // the owner's audio time when added
        CAudioVizData* frame = nullptr;
        CArray<uint32_t> deliveredTo; // owner ids of the collectors that took the frame
        int32_t expected = 0;         // deliveries the owner expected
        CEntry* next = nullptr;
        CEntry* prev = nullptr;
    };
    // Oldest at the head.
    struct CEntryList
    {
        CEntry* head = nullptr;
        CEntry* tail = nullptr;
        void append(CEntry* entry) noexcept;
        void unlink(CEntry* entry) noexcept;
    };
    using CEntryMap = CTreeMap<CString, CEntryList>;

    // A registered text. Its text never changes while it is linked into a slot
    // (a new text is a new record), so a reader holding a reference may read it
    // outside the names lock; the last reference frees it.
    struct CNameRecord
    {
        uint32_t owner = 0;
        CString text;
        CNameRecord* next = nullptr; // in the slot, then in a list of records to release
        std::atomic<int32_t> refs{1};
    };

    struct CSlot
    {
        CSlot() noexcept = default;
        CSlot(const CSlot&) = delete;
        CSlot& operator=(const CSlot&) = delete;

        mutable CSpinLock entryLock;  // owner, entries, delivery lists, frame references in entries
        mutable CSpinLock listenLock; // pendingListens
        // Net listener changes since the owner last took them (any instance).
        CListenMap* pendingListens ZUN_GUARDED_BY(listenLock) = nullptr;
        // The counts owners have taken over; kept across owners. Only the owning
        // collector's audio thread touches it.
        CListenMap* activeListens = nullptr;
        uint32_t owner ZUN_GUARDED_BY(entryLock) = kNoOwner;
        CNameRecord* names = nullptr; // in order of registration; under the names lock
        CEntryMap* entries ZUN_GUARDED_BY(entryLock) = nullptr;
        int index = 0;
    };

    CAudioVizSlotManager() noexcept;
    CAudioVizSlotManager(const CAudioVizSlotManager&) = delete;
    CAudioVizSlotManager& operator=(const CAudioVizSlotManager&) = delete;
    // Releases every entry's frame reference, the names and the listen maps.
    ~CAudioVizSlotManager();

    // \name The process-wide manager
    // Creates the manager when there is none and takes a new owner id (from 1,
    // never reused). Main thread.
    static CAudioVizSlotManager* acquire(uint32_t& ownerId);
    // Destroys the manager at unload, when no collector uses it any more.
    static void releaseGlobal();
    uint32_t instanceCounter() const noexcept { return m_instanceCounter; }

    // \name Ownership (the owner's audio thread; releaseSlot also from uninit)
    // The slot's record when it was free, else null (also for its own owner).
    CSlot* claimSlot(int slot, uint32_t ownerId);
    // Frees a slot of that owner: its entries are released and the owner's first
    // name record in it goes. A slot of another owner is left alone.
    void releaseSlot(int slot, uint32_t ownerId);
    CSlot& slot(int index) noexcept { return m_slots[index]; }

    // \name Listeners
    // Any thread: a net change of the name's listener count in the slot.
    void listenSlot(int slot, const CString& name);
    void unlistenSlot(int slot, const CString& name);
    // The owner's audio thread: the changes since the last take (null: none).
    CListenMap* takePendingListens(CSlot& slot);

    // \name Display texts (main thread)
    // The owner's texts, by slot index; replaces what the owner registered before.
    void setSlotNames(const CTreeMap<int32_t, CString>& texts, uint32_t ownerId);
    // Every name record of an owner that goes away.
    void removeOwnerNames(uint32_t ownerId);
    // The "export-slot-names" payload: u32 count of slots with a text, then per
    // slot in ascending order u32 index and the first text (string).
    [[nodiscard]] CError* writeSlotNames(COutputStream& out);
    // Advanced whenever the list the editors see may have changed. Any thread.
    uint32_t changeCounter() const noexcept { return m_changeCounter.load(std::memory_order_acquire); }
    CSpinLock& namesLock() noexcept ZUN_RETURN_CAPABILITY(m_namesLock) { return m_namesLock; }

    // \name Entries
    // The owner's audio thread: appends a frame for the name; the entry takes over
    // the caller's reference.
    void addEntry(CSlot& slot, const CString& name, CAudioVizData* frame, int32_t expected, double time);
    // The owner's audio thread: releases the entries older than now - 0.75 s.
    void expireEntries(CSlot& slot, double now);
    // Takes every entry out of the slot (null when none).
    CEntryMap* takeEntries(CSlot& slot);
    // Releases each entry's frame reference (under the entry lock, once per entry)
    // and frees the entries and the map.
    void releaseEntries(CSlot& slot, CEntryMap* taken);
    // An entry taken out of the slot: drops its frame reference under the entry
    // lock and frees what is left after it.
    static void releaseEntry(CSlot& slot, CEntry* entry) noexcept;
    // The caller holds the slot's entry lock: removes the name's list and releases
    // its frame references.
    void dropEntries(CSlot& slot, const CString& name) ZUN_REQUIRES(slot.entryLock);
    // The caller holds the entry lock: drops one reference; true when it was the
    // last and the caller must destroy the frame.
    static bool dropFrameRef(CAudioVizData* frame) noexcept;

private:
    void releaseEntryLocked(CEntry* entry) noexcept;
    void changeListen(int slot, const CString& name, int32_t delta);
    // Under the names lock: moves the owner's first record of a slot onto the
    // released list; true when the shown list changed.
    static bool removeFirstName(CSlot& slot, uint32_t ownerId, CNameRecord*& released) noexcept;
    // After the names lock: drops a reference of each record of the list.
    static void releaseNames(CNameRecord* list) noexcept;
    static void releaseName(CNameRecord* record) noexcept;

    CSpinLock m_namesLock;
    std::atomic<uint32_t> m_changeCounter{0};
    CSlot m_slots[kSlotCount];
    uint32_t m_instanceCounter = 0; // under the process-wide mutex
};

} // namespace zun
