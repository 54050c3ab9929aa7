#include "UI/Presets/CUserBankItem.h"

#include "Core/App/CAppData.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Objects/CObject.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"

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
    return passError(store.writeDataLater(itemName, data, sender, kTag), itemName);
}

void postSharedBanksUpdate(CObject* owner)
{
    if (!owner)
        return;
    CAttrMap none;
    owner->postEvent(owner->getFullName(), CString("shared-banks-update"), none);
}

} // namespace zun
