#include "UI/Presets/CUserBankItem.h"

#include "Core/App/CAppData.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Threads/CThreadId.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"

#include <memory>
#include <utility>

namespace zun
{

CError* CUserBankItem::read(const uint8_t* data, int32_t size, CObjArray<CAudioPresetBank>& banks)
{
    if (!data || size < 4)
        return raiseError("@zunstr_CUserBankItem_read_Short The user-bank item is too short (%1 bytes).",
                          {CString(int64_t(size < 0 ? 0 : size))});
    CMemoryReader reader(data, size);
    uint8_t countBytes[4];
    if (CError* e = reader.read(countBytes, 4))
        return passError(e);
    const uint32_t count = uint32_t(countBytes[0]) | uint32_t(countBytes[1]) << 8 |
                           uint32_t(countBytes[2]) << 16 | uint32_t(countBytes[3]) << 24;
    const uint64_t left = uint64_t(size) - 4;
    if (count > left / kMinBankBytes)
        return raiseError("@zunstr_CUserBankItem_read_Count The user-bank item claims %1 banks in %2 bytes.",
                          {CString(int64_t(count)), CString(int64_t(left))});
    CObjArray<CAudioPresetBank> loaded;
    for (uint32_t i = 0; i < count; ++i)
        if (CError* e = loaded.add().load(reader))
            return passError(e, "bank " + CString(int64_t(i)));
    banks.takeFrom(loaded);
    return nullptr;
}

CError* CUserBankItem::write(const CObjArray<CAudioPresetBank>& banks, CByteBuffer& out)
{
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

CAppData* CUserBankItem::storeFor(bool global) noexcept
{
    return global ? static_cast<CAppData*>(appDataGlobal()) : appDataLocal();
}

CError* CUserBankItem::load(CAppData& store, const CString& itemName, bool reload,
                            CObjArray<CAudioPresetBank>& banks, bool& found)
{
    found = false;
    CByteBuffer data;
    if (CError* e = store.readData(itemName, data, kTag, reload))
        return passError(e, itemName);
    if (data.size() == 0)
        return nullptr;
    if (CError* e = read(data.data(), data.size(), banks))
        return passError(e, itemName);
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

CUserBanks::CUserBanks()
    : m_shared(poolNew<CShared>())
{
}

CUserBanks::~CUserBanks()
{
    release(m_shared);
}

bool CUserBanks::shared() const noexcept
{
    // Acquire: the store's last read of the banks happens before this owner's edit.
    return m_shared->refs.load(std::memory_order_acquire) > 1;
}

CObjArray<CAudioPresetBank>& CUserBanks::edit()
{
    if (shared())
    {
        serialise(*m_shared);
        // The stores read only the bytes now: the banks move out without a copy.
        auto* own = poolNew<CShared>();
        own->banks.takeFrom(m_shared->banks);
        release(m_shared);
        m_shared = own;
    }
    else
    {
        // Bytes made for an earlier store are no longer these banks'.
        CScopedLock lock(m_shared->mutex);
        m_shared->serialised = false;
        m_shared->failed = false;
        m_shared->bytes.setSize(0);
    }
    return m_shared->banks;
}

CObjArray<CAudioPresetBank>& CUserBanks::replace()
{
    if (shared())
    {
        release(m_shared);
        m_shared = poolNew<CShared>();
    }
    return m_shared->banks;
}

void CUserBanks::serialise(CShared& shared)
{
    CScopedLock lock(shared.mutex);
    if (shared.serialised)
        return;
    shared.serialised = true;
    if (CError* e = CUserBankItem::write(shared.banks, shared.bytes))
    {
        reportAndDeleteErrors(e);
        shared.failed = true;
        shared.bytes.setSize(0);
    }
}

CUserBanks::CShared* CUserBanks::retain(CShared* shared) noexcept
{
    shared->refs.fetch_add(1, std::memory_order_relaxed);
    return shared;
}

void CUserBanks::release(CShared* shared) noexcept
{
    if (shared->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        poolDelete(shared);
}

// The banks as they were at the store, serialised by whichever thread first needs
// the item's bytes (the writer's, as a rule), which also frees them when it is the
// last to hold them.
class CUserBankSource : public CAppDataSource
{
public:
    explicit CUserBankSource(CUserBanks::CShared* shared) noexcept
        : m_shared(shared)
    {
    }
    ~CUserBankSource() override { CUserBanks::release(m_shared); }
    CError* makeBytes(CByteBuffer& out) override
    {
        CUserBanks::serialise(*m_shared);
        CScopedLock lock(m_shared->mutex);
        if (m_shared->failed)
            return raiseError(
                "@zunstr_CUserBankSource_makeBytes_Failed The user banks could not be serialised.");
        out.assign(m_shared->bytes);
        return nullptr;
    }

private:
    CUserBanks::CShared* m_shared;
};

CError* CUserBankItem::store(CAppData& store, const CString& itemName, const CUserBanks& banks,
                             const void* sender)
{
    auto source = std::make_unique<CUserBankSource>(CUserBanks::retain(banks.m_shared));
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
            readError = CUserBankItem::read(data.data(), data.size(), banks);
        }
        // The bytes are not needed any more: freed here, not on the owner's thread.
        data.setSize(0);
        if (bridge)
            if (CError* e = bridge->postEvent(args))
                reportAndDeleteErrors(e);
        return nullptr;
    }

    CByteBuffer data;
    CObjArray<CAudioPresetBank> banks;
    CError* readError = nullptr;
    bool found = false;
    uint64_t ownerStores = 0;
    CObjectEventBridge* bridge = nullptr;
    CAttrMap args;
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
        m_again = true;
        return nullptr;
    }
    m_again = false;
    auto* job = poolNew<CJob>();
    if (CError* e = store.readData(itemName, job->data, CUserBankItem::kTag, false))
    {
        poolDelete(job);
        return passError(e, itemName);
    }
    job->ownerStores = m_ownerStores;
    if (owner)
    {
        CThreadId thread;
        if (owner->getEventBridge(thread, job->bridge) && job->bridge)
        {
            // What CObject::postEvent sends, made here on the owner's thread.
            const CString path = owner->getFullName();
            job->args["sender"].setText(path);
            job->args["listener"].setText(path);
            job->args["listener-id"].setInt(int32_t(owner->objectId()));
            job->args["listener-proc"].setText(handler);
        }
        else
            job->bridge = nullptr;
    }
    if (CError* e = m_pool.addJob(job))
    {
        poolDelete(job);
        return passError(e, itemName);
    }
    m_job = job;
    s_running.fetch_add(1, std::memory_order_acq_rel);
    m_pool.startJobs();
    return nullptr;
}

void CUserBankReloader::waitRead()
{
    if (m_job)
        (void)m_pool.waitAll(false);
}

CError* CUserBankReloader::finish(CObjArray<CAudioPresetBank>& banks, bool& applied)
{
    applied = false;
    if (!m_job)
        return nullptr;
    (void)m_pool.waitAll(false);
    CError* error = nullptr;
    if (m_job->ownerStores != m_ownerStores)
        deleteError(m_job->readError);
    else if (m_job->readError)
        error = passError(m_job->readError, m_itemName);
    else if (m_job->found)
    {
        banks.takeFrom(m_job->banks);
        applied = true;
    }
    m_job->readError = nullptr;
    m_pool.clear();
    m_job = nullptr;
    s_running.fetch_sub(1, std::memory_order_acq_rel);
    if (m_again && m_store)
        if (CError* e = request(*m_store, m_itemName, m_owner, m_handler))
        {
            if (error)
                reportAndDeleteErrors(e);
            else
                error = e;
        }
    return error;
}

void CUserBankReloader::stop()
{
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
    owner->postEvent(owner->getFullName(), CString(ownStore ? "shared-banks-stored" : "shared-banks-update"),
                     none);
}

} // namespace zun
