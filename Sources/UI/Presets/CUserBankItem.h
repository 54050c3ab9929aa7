// The user-bank item: the app-data item (one 'alst' zlib block) in which the
// preset manager keeps the user banks, and from which the preset list and the
// quick preset selector read them. Byte form: a u32 bank count (little-endian),
// then that many bank records (CAudioPresetBank::save).
//
// The item is shared by every instance and written from any of them, so its
// bytes are untrusted: a damaged item is refused whole and the caller's banks
// stay as they were, since storing a part of it back would lose the rest for
// good. Stateless; callable from any thread on banks that thread owns.
#pragma once

#include "Audio/Params/CAudioPresetBank.h"
#include "Core/App/CAppData.h"
#include "Core/Containers/CArray.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Threads/CWorkerThread.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace zun
{

class CAppData;
class CByteBuffer;
class CError;
class COutputStream;
class CString;

class CObject;

// Posts "shared-banks-update" to the object, which reloads the item on its own
// thread, or for a store of its own "shared-banks-stored".
void postSharedBanksUpdate(CObject* owner, bool ownStore = false);

// Follows a bank item for an owner that reloads on "shared-banks-update". Runs on the
// writer's thread, so it only posts.
template <typename T>
class CSharedBanksListener : public CAppDataListener<T>
{
public:
    // The owner's own store is no news to its banks, which are what the item
    // holds: reading a large item back would cost its thread as much again. The
    // owner posts itself "shared-banks-stored" when it stores, to refresh what it
    // shows at once rather than once the writer has made the item's bytes.
    void onUpdate(const CUpdateRecord* update) override
    {
        const bool own =
            update && update->source && update->source == static_cast<const void*>(this->owner());
        if (!own)
            postSharedBanksUpdate(this->owner(), false);
    }
};

// The shared and the user bank item a preset list shows, each followed while its
// name is given. stop() returns once no notification of the items runs, so that
// nothing posts to the owner afterwards: owners call it in uninit and first thing
// in their destructor, before any of their own state goes.
template <typename T>
class CBankItemsFollower
{
public:
    void follow(T* owner, CAppData* store, const CString& sharedName, const CString& userName)
    {
        followOne(m_shared, owner, store, sharedName);
        followOne(m_user, owner, store, userName);
    }
    void stop()
    {
        m_shared.followItem(nullptr, g_emptyString);
        m_user.followItem(nullptr, g_emptyString);
    }

private:
    static void followOne(CSharedBanksListener<T>& listener, T* owner, CAppData* store, const CString& name)
    {
        if (name.isEmpty())
            return;
        listener.setOwner(owner);
        listener.followItem(store, name);
    }

    CSharedBanksListener<T> m_shared;
    CSharedBanksListener<T> m_user;
};

// The presets of one user bank, each held by pointer and shared with the
// snapshots that stores of the banks took: a preset is changed in place only
// while these presets alone hold it, and copied first otherwise, so a snapshot
// never changes under the writer serialising it and an edit never waits for it.
// Owned and changed on one thread; snapshots are only read and released, from
// any thread.
class CUserPresets
{
public:
    CUserPresets() noexcept = default;
    // Shares every preset of other: no preset is copied.
    CUserPresets(const CUserPresets& other) noexcept;
    CUserPresets& operator=(const CUserPresets& other) noexcept;
    ~CUserPresets();

    int count() const noexcept { return m_nodes.count(); }
    const CAudioPreset& operator[](int i) const noexcept { return m_nodes[i]->preset; }
    // The preset to change, copied first if a snapshot holds it.
    CAudioPreset& edit(int i);
    CAudioPreset& add();
    // A new empty preset at index, the later ones moving up one place.
    CAudioPreset& insert(int index);
    void remove(int i) noexcept;
    void clear() noexcept;
    // Takes over the presets' contents without copying an entry; presets is left empty.
    void takeFrom(CObjArray<CAudioPreset>& presets);
    // Sorted by name, case-insensitively (CAudioPresetBank::compareNames), equal
    // names keeping their order; no preset is copied.
    void sortByName();
    // Whether a snapshot also holds preset i.
    bool shared(int i) const noexcept;

private:
    struct CNode : public CZunMemAllocator
    {
        std::atomic<int> refs{1};
        CAudioPreset preset;
    };
    static void release(CNode* node) noexcept;

    CArray<CNode*> m_nodes;
};

// One user bank; a copy shares the presets (CUserPresets).
class CUserBank : public CZunMemAllocator
{
public:
    // The presets become copies of the source's; the name stays.
    void assign(const CAudioPresetBank& source);
    // The byte form of CAudioPresetBank::save.
    [[nodiscard]] CError* save(COutputStream& out) const;
    // A bank file, as CAudioPresetBank::saveToFile writes it.
    [[nodiscard]] CError* saveToFile(const CString& path) const;

    CString name;
    CUserPresets presets;
};

// User banks their owner edits on its thread while stores of the item serialise
// them on the store's writer thread. A store takes a snapshot of the banks that
// shares every preset (a copy of pointers), and an edit copies only the preset
// it changes: so the owner's thread never serialises the banks nor waits for a
// store doing it, no edit is lost, and every store writes the state it was given.
class CUserBanks
{
public:
    CUserBanks();
    CUserBanks(const CUserBanks&) = delete;
    CUserBanks& operator=(const CUserBanks&) = delete;
    ~CUserBanks() = default;

    const CObjArray<CUserBank>& banks() const noexcept { return m_banks; }
    int count() const noexcept { return m_banks.count(); }
    // The banks to change. Their presets are changed through CUserPresets::edit.
    CObjArray<CUserBank>& edit() noexcept { return m_banks; }
    // Replaces the banks whole (by a load), taking the loaded ones' presets over
    // without a copy; loaded is left empty.
    void replace(CObjArray<CAudioPresetBank>& loaded);
    // Whether a store still holds a snapshot of the banks.
    bool shared() const noexcept;

private:
    friend class CUserBankItem;

    CObjArray<CUserBank> m_banks;
    // The snapshots alive: shared with them, as they may outlive the banks.
    std::shared_ptr<std::atomic<int>> m_snapshots;
};

class CUserBankItem
{
public:
    static constexpr uint32_t kTag = CAudioPresetBank::kListTag;
    // The least bytes a bank record takes: a name length and a preset count.
    static constexpr uint32_t kMinBankBytes = 8;

    // Reads the whole item into a new list and only then hands it to banks
    // (replacing what banks held). Counts are checked against the bytes left
    // before anything is allocated; on an error banks is unchanged. Bytes after
    // the last bank are ignored.
    [[nodiscard]] static CError* read(const uint8_t* data, int32_t size, CObjArray<CAudioPresetBank>& banks);
    [[nodiscard]] static CError* write(const CObjArray<CAudioPresetBank>& banks, CByteBuffer& out);
    [[nodiscard]] static CError* write(const CObjArray<CUserBank>& banks, CByteBuffer& out);

    // The store the item lives in: the maker-wide one for global data, else the
    // product's. Null while that store does not exist.
    static CAppData* storeFor(bool global) noexcept;

    // Reads the item of store (reload: past the store's cache). A missing or empty
    // item sets found false and leaves banks; so does one whose banks cannot be
    // read, once its file is set aside (CAppData::setAsideUnreadable). Any other
    // damaged one is an error and leaves banks as well.
    [[nodiscard]] static CError* load(CAppData& store, const CString& itemName, bool reload,
                                      CObjArray<CAudioPresetBank>& banks, bool& found);
    // The same from the store of storeFor(global); no name or no store is not found.
    [[nodiscard]] static CError* loadNamed(bool global, const CString& itemName, bool reload,
                                           CObjArray<CAudioPresetBank>& banks, bool& found);
    // Hands the item to the store, which notifies the item's listeners on this
    // thread and writes the file on its writer thread (CAppData::writeDataLater).
    [[nodiscard]] static CError* store(CAppData& store, const CString& itemName,
                                       const CObjArray<CAudioPresetBank>& banks, const void* sender);
    // Hands the store a snapshot of the banks as they are now, sharing their
    // presets: the store's writer thread makes the item's bytes
    // (CAppData::writeDataFrom), then notifies the item's listeners on its thread
    // and writes the file.
    [[nodiscard]] static CError* store(CAppData& store, const CString& itemName, const CUserBanks& banks,
                                       const void* sender);
};

// Reads a bank item on a worker thread, so that an item of thousands of presets
// costs its owner's thread only a copy of the item's bytes and the hand-over of
// the banks read. One owner uses it, on that owner's thread; the worker posts the
// owner's handler when the banks are read, and the handler calls finish.
//
// Last state wins: a read begun before the owner stored its own banks is dropped
// (the owner's banks are newer than the bytes it read), and a request made while
// a read runs starts another read of the newest bytes once that one is finished.
class CUserBankReloader
{
public:
    CUserBankReloader() noexcept = default;
    CUserBankReloader(const CUserBankReloader&) = delete;
    CUserBankReloader& operator=(const CUserBankReloader&) = delete;
    ~CUserBankReloader() { stop(); }

    // Reads the item's bytes (from the store's cache) and hands them to a worker,
    // which posts handler to owner when done (nobody with a null owner). While a
    // read runs, only notes that another is wanted.
    [[nodiscard]] CError* request(CAppData& store, const CString& itemName, CObject* owner,
                                  const CString& handler);
    // The owner stored its banks: a read begun before is out of date.
    void ownerStored() noexcept { ++m_ownerStores; }
    // Waits for the read in hand (for an owner that was posted, at once) and gives
    // its banks to banks, unless it was dropped or found no item (applied false).
    // A damaged item is an error and leaves banks. Starts the read asked for meanwhile.
    [[nodiscard]] CError* finish(CObjArray<CAudioPresetBank>& banks, bool& applied);
    // Waits for the read in hand without taking its result.
    void waitRead();
    // Waits for the read in hand and drops it and any read asked for.
    void stop();
    bool running() const noexcept { return m_job != nullptr; }
    // Reads in hand in the process, for tests that wait until all are taken.
    static int runningCount() noexcept { return s_running.load(std::memory_order_acquire); }

private:
    class CJob;

    CWorkerThreadPool m_pool;
    CJob* m_job = nullptr; // owned by m_pool once added
    uint64_t m_ownerStores = 0;
    bool m_again = false;
    CAppData* m_store = nullptr;
    CString m_itemName;
    CObject* m_owner = nullptr;
    CString m_handler;
    static std::atomic<int> s_running;
};

} // namespace zun
