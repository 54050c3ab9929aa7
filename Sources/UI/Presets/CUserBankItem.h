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

#include <cstdint>

namespace zun
{

class CAppData;
class CByteBuffer;
class CError;
class CString;

class CObject;

// Posts "shared-banks-update" to the object, which reloads the item on its own thread.
void postSharedBanksUpdate(CObject* owner);

// Follows a bank item for an owner that reloads on "shared-banks-update". Runs on the
// writer's thread, so it only posts.
template <typename T>
class CSharedBanksListener : public CAppDataListener<T>
{
public:
    void onUpdate(const CUpdateRecord*) override { postSharedBanksUpdate(this->owner()); }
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

    // The store the item lives in: the maker-wide one for global data, else the
    // product's. Null while that store does not exist.
    static CAppData* storeFor(bool global) noexcept;

    // Reads the item of store (reload: past the store's cache). A missing or empty
    // item sets found false and leaves banks; a damaged one is an error and leaves
    // banks as well.
    [[nodiscard]] static CError* load(CAppData& store, const CString& itemName, bool reload,
                                      CObjArray<CAudioPresetBank>& banks, bool& found);
    // Hands the item to the store, which notifies the item's listeners on this
    // thread and writes the file on its writer thread (CAppData::writeDataLater).
    [[nodiscard]] static CError* store(CAppData& store, const CString& itemName,
                                       const CObjArray<CAudioPresetBank>& banks, const void* sender);
};

} // namespace zun
