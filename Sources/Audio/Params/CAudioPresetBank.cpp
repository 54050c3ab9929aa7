#include "Audio/Params/CAudioPresetBank.h"

#include "Audio/Params/PresetFiles_p.h"
#include "Core/Threads/CMutex.h"

#include <cstdlib>
#include <atomic>
#include <cstring>
#include <vector>

namespace zun
{

using namespace audiostream;
using namespace presetfiles;

CError* CAudioPresetBank::save(COutputStream& out) const
{
    if (CError* e = out.writeString(name))
        return passError(e);
    if (CError* e = writeU32(out, uint32_t(presets.count())))
        return passError(e);
    for (int i = 0; i < presets.count(); ++i)
        if (CError* e = presets[i].save(out))
            return passError(e);
    return nullptr;
}

CError* CAudioPresetBank::load(CInputStream& in)
{
    CString loadedName;
    if (CError* e = in.readString(loadedName))
        return passError(e);
    int32_t count = 0;
    if (CError* e = readRecordCount(in, kMaxPresets, count))
        return passError(e);
    CObjArray<CAudioPreset> loaded;
    for (int32_t i = 0; i < count; ++i)
        if (CError* e = loaded.add().load(in))
            return passError(e);
    // Only now is this bank changed; its preset objects are kept where they can be.
    name = loadedName;
    presets.setCount(count);
    for (int32_t i = 0; i < count; ++i)
        presets[i].swap(loaded[i]);
    return nullptr;
}

CError* CAudioPresetBank::loadFromFile(const CString& path)
{
    return loadRecordFromFile(*this, path, kTag);
}

namespace
{

// Banks read from embedded resources, by resource name. A bank enters once whole
// and is never changed or removed until the module goes.
struct CSharedBanks
{
    CMutex mutex;
    CTreeMap<CString, CAudioPresetBank*> banks ZUN_GUARDED_BY(mutex);
    // Bank records by their bytes; an entry goes when its bank is no longer held.
    struct CRecord
    {
        std::vector<uint8_t> bytes;
        std::weak_ptr<const CAudioPresetBank> bank;
    };
    std::vector<CRecord> records ZUN_GUARDED_BY(mutex);
};

// Made by the first instance that asks, freed by releaseSharedBanks when the
// module goes (no instance is left then): a module unloaded and loaded again
// leaks nothing and starts afresh.
std::atomic<CSharedBanks*> g_sharedBanks{nullptr};

CSharedBanks& sharedBanks()
{
    CSharedBanks* banks = g_sharedBanks.load(std::memory_order_acquire);
    if (!banks)
    {
        auto* made = new CSharedBanks;
        if (g_sharedBanks.compare_exchange_strong(banks, made, std::memory_order_acq_rel))
            banks = made;
        else
            delete made;
    }
    return *banks;
}

} // namespace

CError* CAudioPresetBank::sharedFactoryBank(const CString& name, const CAudioPresetBank*& out)
{
    out = nullptr;
    if (!resourceRegistry().find(name))
        return raiseError("@zunstr_CAudioPresetBank_sharedFactoryBank_NoResource No embedded resource "
                          "'%1'.",
                          {name});
    CSharedBanks& shared = sharedBanks();
    // Held while the first instance reads: the others wait for its bank rather
    // than read their own.
    CScopedLock<CMutex> guard(shared.mutex);
    if (const auto* found = shared.banks.find(name))
    {
        out = found->value;
        return nullptr;
    }
    auto* bank = poolNew<CAudioPresetBank>();
    if (CError* e = bank->loadFromFile(name))
    {
        poolDelete(bank);
        return passError(e);
    }
    bank->name = "Factory ROM";
    shared.banks[name] = bank;
    out = bank;
    return nullptr;
}

CError* CAudioPresetBank::sharedBankRecord(const uint8_t* bytes, uint32_t size,
                                           std::shared_ptr<const CAudioPresetBank>& out)
{
    out.reset();
    CSharedBanks& shared = sharedBanks();
    CScopedLock<CMutex> guard(shared.mutex);
    auto& records = shared.records;
    for (size_t i = 0; i < records.size();)
    {
        CSharedBanks::CRecord& r = records[i];
        if (r.bank.expired())
        {
            records[i] = std::move(records.back());
            records.pop_back();
            continue;
        }
        if (r.bytes.size() == size && (size == 0 || std::memcmp(r.bytes.data(), bytes, size) == 0))
            if ((out = r.bank.lock()))
                return nullptr;
        ++i;
    }
    auto* bank = poolNew<CAudioPresetBank>();
    CMemoryReader reader(bytes, size);
    if (CError* e = bank->load(reader))
    {
        poolDelete(bank);
        return passError(e);
    }
    out = std::shared_ptr<const CAudioPresetBank>(bank, [](const CAudioPresetBank* b)
                                                  { poolDelete(const_cast<CAudioPresetBank*>(b)); });
    records.push_back(CSharedBanks::CRecord{std::vector<uint8_t>(bytes, bytes + size), out});
    return nullptr;
}

void CAudioPresetBank::releaseSharedBanks() noexcept
{
    CSharedBanks* shared = g_sharedBanks.exchange(nullptr, std::memory_order_acq_rel);
    if (!shared)
        return;
    {
        CScopedLock<CMutex> guard(shared->mutex);
        for (auto& node : shared->banks)
            poolDelete(node.value);
        shared->banks.clear();
        // Every instance is gone by now: the records hold no bank.
        shared->records.clear();
    }
    delete shared;
}

CError* CAudioPresetBank::saveToFile(const CString& path) const
{
    return saveRecordToFile(*this, path, kTag);
}

void CAudioPresetBank::assign(const CAudioPresetBank& source)
{
    if (this == &source)
        return;
    presets.clear();
    for (int i = 0; i < source.presets.count(); ++i)
        presets.add(source.presets[i]);
}

int CAudioPresetBank::compareNames(const void* a, const void* b)
{
    const auto* pa = *static_cast<const CAudioPreset* const*>(a);
    const auto* pb = *static_cast<const CAudioPreset* const*>(b);
    return CString::compare(pa->name.toLower(), pb->name.toLower());
}

void CAudioPresetBank::assignSorted(CAudioPresetBank& dest) const
{
    CArray<const CAudioPreset*> order;
    order.ensureRoomFor(presets.count());
    for (int i = 0; i < presets.count(); ++i)
        order.add(&presets[i]);
    if (order.count() > 1)
        std::qsort(order.data(), size_t(order.count()), sizeof(const CAudioPreset*), &compareNames);
    // Copies first: dest may be this bank.
    CObjArray<CAudioPreset> sorted;
    for (const CAudioPreset* p : order)
        sorted.add(*p);
    dest.name = name;
    dest.presets.clear();
    for (int i = 0; i < sorted.count(); ++i)
        dest.presets.add(sorted[i]);
}

} // namespace zun
