/*
 * Converts user-bank items between stored bytes and banks, and keeps both directions cheap for the
 * thread that owns the banks. Presets sit in reference-counted nodes, so a store takes a snapshot
 * by sharing nodes and the bytes are made later, while an edit copies only a node that something
 * else still holds. Reading back runs on a worker: request fetches the bytes and starts a job, the
 * job parses them and posts a handler, and finish hands the banks over on the owner's thread.
 * Errors are owned pointers, so each path returns, reports or deletes them.
 */
#include "UI/Presets/CUserBankItem.h"

#include "Core/App/CAppData.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Objects/CObject.h"
#include "UI/Presets/OwnerPost_p.h"
#include "Core/Threads/CThreadId.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace zun
{

namespace
{

// The item's bytes: a u32 bank count, then each bank as a bank file holds it.
template <class Banks>
CError* writeBanks(const Banks& banks, CByteBuffer& out)
{
    // Serves both bank types, CAudioPresetBank and CUserBank, so that the item's layout has one
    // writer. The count goes out lowest byte first: 258 banks give the bytes 2, 1, 0, 0.
    CWriteSeqBuffer buffer;
    const auto count = uint32_t(banks.count());
    const uint8_t countBytes[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16),
                                   uint8_t(count >> 24)};
    if (CError* e = buffer.write(countBytes, 4))
        return passError(e);
    for (int i = 0; i < banks.count(); ++i)
        if (CError* e = banks[i].save(buffer))
            return passError(e);
    buffer.getData(out);
    return nullptr;
}

} // namespace

CError* CUserBankItem::read(const uint8_t* data, int32_t size, CObjArray<CAudioPresetBank>& banks)
{
    if (!data || size < 4)
        return raiseError("@zunstr_CUserBankItem_read_Short The user-bank item is too short (%1 bytes).",
                          {CString(int64_t(size < 0 ? 0 : size))});
    CMemoryReader reader(data, size);
    uint8_t countBytes[4];
    if (CError* e = reader.read(countBytes, 4))
        return passError(e);
    // Each byte is widened before its shift; as a plain int, a top byte of 128 or more would be
    // shifted into the sign bit.
    const uint32_t count = uint32_t(countBytes[0]) | uint32_t(countBytes[1]) << 8 |
                           uint32_t(countBytes[2]) << 16 | uint32_t(countBytes[3]) << 24;
    const uint64_t left = uint64_t(size) - 4;
    // Checked before any bank is made, so that a damaged count cannot cause a huge allocation.
    // Dividing the bytes left, instead of multiplying the count, also rules out overflow. A count
    // of 0 passes and gives an empty set of banks.
    if (count > left / kMinBankBytes)
        return raiseError("@zunstr_CUserBankItem_read_Count The user-bank item claims %1 banks in %2 bytes.",
                          {CString(int64_t(count)), CString(int64_t(left))});
    // Loaded into a local array and handed over only when the last bank has been read, so a
    // failure halfway leaves the caller's banks untouched.
    CObjArray<CAudioPresetBank> loaded;
    for (uint32_t i = 0; i < count; ++i)
        if (CError* e = loaded.add().load(reader))
            return passError(e, "bank " + CString(int64_t(i)));
    banks.takeFrom(loaded);
    return nullptr;
}

CError* CUserBankItem::write(const CObjArray<CAudioPresetBank>& banks, CByteBuffer& out)
{
    return writeBanks(banks, out);
}

CAppData* CUserBankItem::storeFor(bool global) noexcept
{
    return global ? static_cast<CAppData*>(appDataGlobal()) : appDataLocal();
}

CError* CUserBankItem::loadNamed(bool global, const CString& itemName, bool reload,
                                 CObjArray<CAudioPresetBank>& banks, bool& found)
{
    found = false;
    // An empty name or an absent store means there is nothing to load: no error, found stays false
    // and banks is not touched.
    if (itemName.isEmpty())
        return nullptr;
    CAppData* store = storeFor(global);
    if (!store)
        return nullptr;
    return load(*store, itemName, reload, banks, found);
}

CError* CUserBankItem::load(CAppData& store, const CString& itemName, bool reload,
                            CObjArray<CAudioPresetBank>& banks, bool& found)
{
    found = false;
    CByteBuffer data;
    if (CError* e = store.readData(itemName, data, kTag, reload))
        return passError(e, itemName);
    // No bytes at all counts as not found. An item holding only a zero count is found, and
    // replaces the caller's banks with none.
    if (data.size() == 0)
        return nullptr;
    if (CError* e = read(data.data(), data.size(), banks))
    {
        // A sound block of banks that cannot be read (another version, or damaged
        // inside): the user's file goes aside and the item goes on empty. Bytes
        // from elsewhere stay an error, so that nobody stores over them unread.
        CString why;
        getErrorText(why, e);
        if (store.setAsideUnreadable(itemName, kTag, data, why.replaceChar('\n', ' ').trimmed()))
        {
            // The error ends here, and the caller sees the same result as for an item without
            // data: found is false and its banks are as before.
            deleteError(e);
            return nullptr;
        }
        return passError(e, itemName);
    }
    found = true;
    return nullptr;
}

CError* CUserBankItem::store(CAppData& store, const CString& itemName,
                             const CObjArray<CAudioPresetBank>& banks, const void* sender)
{
    CByteBuffer data;
    if (CError* e = write(banks, data))
        return passError(e, itemName);
    // A large bank takes long to compress and put on the disk: the store's writer
    // thread does that, while every reader already sees the new banks.
    return passError(store.writeDataLater(itemName, std::move(data), sender, kTag), itemName);
}

CUserPresets::CUserPresets(const CUserPresets& other) noexcept
{
    *this = other;
}

// Copies pointers, not presets: both sides then hold the same nodes, and edit separates them when
// one is changed. Relaxed order is enough for the increment, as the reference held by other keeps
// the node alive meanwhile.
CUserPresets& CUserPresets::operator=(const CUserPresets& other) noexcept
{
    if (this == &other)
        return *this;
    clear();
    m_nodes.ensureRoomFor(other.count());
    for (CNode* node : other.m_nodes)
    {
        node->refs.fetch_add(1, std::memory_order_relaxed);
        m_nodes.add(node);
    }
    return *this;
}

CUserPresets::~CUserPresets()
{
    clear();
}

void CUserPresets::release(CNode* node) noexcept
{
    // Whoever takes the count from 1 to 0 deletes the node. The acquire and release order makes
    // the other holders' last use of the preset happen before that, whichever thread they were on.
    if (node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        poolDelete(node);
}

// A false answer stays true while the caller works: with a count of 1 nobody else has the node, so
// no other thread can add a reference. A true answer may go out of date at any time, which costs
// at most a needless copy.
bool CUserPresets::shared(int i) const noexcept
{
    // Acquire: a snapshot's last read of the preset happens before its change here.
    return m_nodes[i]->refs.load(std::memory_order_acquire) > 1;
}

// Gives a preset that may be changed without a snapshot noticing. The reference must not be kept
// across a later copy of the presets, as the node is shared again from then on.
CAudioPreset& CUserPresets::edit(int i)
{
    if (shared(i))
    {
        auto* copy = poolNew<CNode>();
        // Copied before the old node is released: the snapshot may have let go since the check,
        // and then this release is the last one and deletes the node.
        copy->preset = m_nodes[i]->preset;
        release(m_nodes[i]);
        m_nodes[i] = copy;
    }
    return m_nodes[i]->preset;
}

CAudioPreset& CUserPresets::add()
{
    return m_nodes.add(poolNew<CNode>())->preset;
}

CAudioPreset& CUserPresets::insert(int index)
{
    auto* node = poolNew<CNode>();
    m_nodes.add(node);
    // Appends first and then shifts the pointers up. Inserting n at 1 into a, b, c goes from a, b,
    // c, n to a, b, b, c and then a, n, b, c. The index may run from 0 to the old count, where
    // nothing is shifted.
    for (int i = count() - 1; i > index; --i)
        m_nodes[i] = m_nodes[i - 1];
    m_nodes[index] = node;
    return node->preset;
}

void CUserPresets::remove(int i) noexcept
{
    // Gives up only this holder's reference; a snapshot that shares the node still has the preset.
    release(m_nodes[i]);
    m_nodes.removeAt(i);
}

void CUserPresets::clear() noexcept
{
    for (int i = count() - 1; i >= 0; --i)
        release(m_nodes[i]);
    m_nodes.clear();
}

void CUserPresets::takeFrom(CObjArray<CAudioPreset>& presets)
{
    clear();
    m_nodes.ensureRoomFor(presets.count());
    // Contents are swapped into new nodes, so no preset is copied; what is left in the source is
    // dropped below.
    for (int i = 0; i < presets.count(); ++i)
        add().swap(presets[i]);
    presets.clear();
}

void CUserPresets::sortByName()
{
    // Only pointers move, so sorting needs no edit and a snapshot keeps its own order. Presets
    // that compare equal keep their relative order.
    std::stable_sort(m_nodes.begin(), m_nodes.end(),
                     [](const CNode* a, const CNode* b)
                     {
                         const CAudioPreset* pa = &a->preset;
                         const CAudioPreset* pb = &b->preset;
                         // compareNames takes pointers to preset pointers, hence the two locals.
                         return CAudioPresetBank::compareNames(&pa, &pb) < 0;
                     });
}

void CUserBank::assign(const CAudioPresetBank& source)
{
    presets.clear();
    for (int i = 0; i < source.presets.count(); ++i)
        presets.add() = source.presets[i];
}

// Has to produce what CAudioPresetBank::load reads, since CUserBankItem::read loads each bank with
// that: the name, the preset count lowest byte first, then the presets.
CError* CUserBank::save(COutputStream& out) const
{
    if (CError* e = out.writeString(name))
        return passError(e);
    const auto count = uint32_t(presets.count());
    const uint8_t countBytes[4] = {uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16),
                                   uint8_t(count >> 24)};
    if (CError* e = out.write(countBytes, 4))
        return passError(e);
    for (int i = 0; i < presets.count(); ++i)
        if (CError* e = presets[i].save(out))
            return passError(e);
    return nullptr;
}

CError* CUserBank::saveToFile(const CString& path) const
{
    // A bank file is saved on the user's request, rarely: through a copy, so that
    // the file has one writer.
    CAudioPresetBank bank;
    bank.name = name;
    for (int i = 0; i < presets.count(); ++i)
        bank.presets.add(presets[i]);
    return passError(bank.saveToFile(path));
}

CError* CUserBankItem::write(const CObjArray<CUserBank>& banks, CByteBuffer& out)
{
    return writeBanks(banks, out);
}

CUserBanks::CUserBanks()
    : m_snapshots(std::make_shared<std::atomic<int>>(0))
{
}

void CUserBanks::replace(CObjArray<CAudioPresetBank>& loaded)
{
    CObjArray<CUserBank> banks;
    for (int i = 0; i < loaded.count(); ++i)
    {
        CUserBank& bank = banks.add();
        bank.name = loaded[i].name;
        // Moves the presets over without copying them. Snapshots of the old banks keep their
        // nodes, as the old banks only drop their own references.
        bank.presets.takeFrom(loaded[i].presets);
    }
    loaded.clear();
    m_banks.takeFrom(banks);
}

bool CUserBanks::shared() const noexcept
{
    // Acquire pairs with the release in the snapshot's destructor: on reading 0, the snapshots'
    // references to the presets have already been given up.
    return m_snapshots->load(std::memory_order_acquire) > 0;
}

namespace
{

// The banks as they were at the store, serialised by whichever thread first needs
// the item's bytes (the writer's, as a rule), which also lets go of the presets
// the banks no longer hold.
class CUserBankSource : public CAppDataSource
{
public:
    // Copying the banks here fixes the state to be stored at the cost of the names and one
    // reference for each preset. The counter is held through a shared pointer because the snapshot
    // may outlive the CUserBanks it came from.
    CUserBankSource(const CObjArray<CUserBank>& banks, std::shared_ptr<std::atomic<int>> snapshots) noexcept
        : m_banks(banks)
        , m_snapshots(std::move(snapshots))
    {
        m_snapshots->fetch_add(1, std::memory_order_relaxed);
    }
    ~CUserBankSource() override
    {
        // Cleared by hand before the count drops. Left to the member's own destruction, the nodes
        // would still be held for a moment after CUserBanks::shared says that no snapshot is left.
        m_banks.clear();
        m_snapshots->fetch_sub(1, std::memory_order_release);
    }
    CError* makeBytes(CByteBuffer& out) override { return passError(CUserBankItem::write(m_banks, out)); }

private:
    CObjArray<CUserBank> m_banks;
    std::shared_ptr<std::atomic<int>> m_snapshots;
};

} // namespace

CError* CUserBankItem::store(CAppData& store, const CString& itemName, const CUserBanks& banks,
                             const void* sender)
{
    // Nothing is serialised here, so later edits by the owner are not in these bytes: they go to
    // copied nodes.
    auto source = std::make_unique<CUserBankSource>(banks.m_banks, banks.m_snapshots);
    return passError(store.writeDataFrom(itemName, std::move(source), sender, kTag), itemName);
}

std::atomic<int> CUserBankReloader::s_running{0};

// One read of the item's bytes into banks, on a worker thread. It touches no object
// of its owner: the post goes straight to the owner's event bridge, which lives as
// long as the owner, and the owner waits for the job before it goes.
class CUserBankReloader::CJob : public CWorkerThread
{
public:
    CError* run() override
    {
        if (data.size() > 0)
        {
            found = true;
            // The error is kept in the job for finish to judge, and is not returned to the pool.
            // For an item without data, found stays false and finish leaves the owner's banks
            // alone.
            readError = CUserBankItem::read(data.data(), data.size(), banks);
        }
        // The bytes are not needed any more: freed here, not on the owner's thread.
        data.setSize(0);
        // Sent last, when the result is complete. The owner may call finish at once, but that
        // waits for the pool before it frees the job.
        post.send();
        return nullptr;
    }

    CByteBuffer data;
    CObjArray<CAudioPresetBank> banks;
    CError* readError = nullptr;
    bool found = false;
    // The value of m_ownerStores at the request; if it differs by the time of finish, this read is
    // out of date and is dropped.
    uint64_t ownerStores = 0;
    COwnerPost post;
};

CError* CUserBankReloader::request(CAppData& store, const CString& itemName, CObject* owner,
                                   const CString& handler)
{
    m_store = &store;
    m_itemName = itemName;
    m_owner = owner;
    m_handler = handler;
    if (m_job)
    {
        // Requests made during a read are merged: three of them lead to one further read, started
        // by finish with the latest arguments. The store and the owner are kept as plain pointers
        // and so must last until then.
        m_again = true;
        return nullptr;
    }
    m_again = false;
    auto* job = poolNew<CJob>();
    // The bytes are fetched on the caller's thread, and only the parsing goes to the worker, which
    // therefore never touches the store.
    if (CError* e = store.readData(itemName, job->data, CUserBankItem::kTag, false))
    {
        poolDelete(job);
        return passError(e, itemName);
    }
    job->ownerStores = m_ownerStores;
    job->post.prepare(owner, handler);
    if (CError* e = m_pool.addJob(job))
    {
        // Until addJob succeeds the job belongs to this method, so it is freed here; afterwards
        // the pool owns it.
        poolDelete(job);
        return passError(e, itemName);
    }
    m_job = job;
    s_running.fetch_add(1, std::memory_order_acq_rel);
    m_pool.startJobs();
    return nullptr;
}

// Only waits: the result stays in the job, and finish must still be called to take it over.
void CUserBankReloader::waitRead()
{
    if (m_job)
        (void)m_pool.waitAll(false);
}

CError* CUserBankReloader::finish(CObjArray<CAudioPresetBank>& banks, bool& applied)
{
    applied = false;
    // A handler that arrives after stop, or after the result was already taken, ends here with
    // applied false.
    if (!m_job)
        return nullptr;
    (void)m_pool.waitAll(false);
    CError* error = nullptr;
    // Tested before the error, so that a failed read of bytes the owner has since replaced is not
    // reported either.
    if (m_job->ownerStores != m_ownerStores)
        deleteError(m_job->readError);
    else if (m_job->readError)
        error = passError(m_job->readError, m_itemName);
    else if (m_job->found)
    {
        banks.takeFrom(m_job->banks);
        applied = true;
    }
    // The error has been deleted or handed on by now, so the job must not keep the pointer.
    m_job->readError = nullptr;
    m_pool.clear();
    m_job = nullptr;
    s_running.fetch_sub(1, std::memory_order_acq_rel);
    // m_job has to be null by this point, or request would take the reader for busy and only set
    // m_again once more. The banks just applied stay valid until the next read is finished.
    if (m_again && m_store)
        if (CError* e = request(*m_store, m_itemName, m_owner, m_handler))
        {
            // Only one error can be returned: the read's own has priority, and the one from the
            // restart is then reported here.
            if (error)
                reportAndDeleteErrors(e);
            else
                error = e;
        }
    return error;
}

void CUserBankReloader::stop()
{
    // Withdraws the merged request too, so nothing starts again. Once this returns no job is left
    // that could post to the owner.
    m_again = false;
    if (!m_job)
        return;
    (void)m_pool.waitAll(false);
    deleteError(m_job->readError);
    m_job->readError = nullptr;
    m_pool.clear();
    m_job = nullptr;
    s_running.fetch_sub(1, std::memory_order_acq_rel);
}

void postSharedBanksUpdate(CObject* owner, bool ownStore)
{
    if (!owner)
        return;
    CAttrMap none;
    // The two events let an owner tell its own store from a change made elsewhere, so that it need
    // not read back what it has just written.
    owner->postEvent(owner->getFullName(), CString(ownStore ? "shared-banks-stored" : "shared-banks-update"),
                     none);
}

} // namespace zun
