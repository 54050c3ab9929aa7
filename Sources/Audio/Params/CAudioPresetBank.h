// A named, ordered list of presets: the programs of the master registry, bank
// files ("cbf", an 'abnk' block), the embedded factory bank and the first bank
// of a registry's 'alst' preset list. Byte form: name string, u32 preset count,
// the preset records in list order. No lock of its own.
#pragma once

#include "Audio/Params/CAudioPreset.h"
#include "Core/Containers/CArray.h"

#include <memory>

namespace zun
{

class CAudioPresetBank : public CZunMemAllocator
{
public:
    static constexpr uint32_t kTag = blockTag("abnk");
    static constexpr uint32_t kListTag = blockTag("alst");
    // A bank of more presets than this is a damaged record.
    static constexpr int32_t kMaxPresets = 1 << 16;

    CAudioPresetBank() noexcept = default;
    CAudioPresetBank(const CAudioPresetBank&) = delete;
    CAudioPresetBank& operator=(const CAudioPresetBank&) = delete;

    [[nodiscard]] CError* save(COutputStream& out) const;
    // Replaces name and presets with the record read, reusing the preset objects
    // held (surplus ones deleted from the end). A bank that does not read whole is
    // an error and leaves this bank as it was.
    [[nodiscard]] CError* load(CInputStream& in);
    // One 'abnk' block from an embedded resource or a file.
    [[nodiscard]] CError* loadFromFile(const CString& name);
    // Through a temporary file renamed over path.
    [[nodiscard]] CError* saveToFile(const CString& path) const;

    // The bank of an embedded resource, read once per module and shared by every
    // instance: it never changes after it is read, so any thread may read it. Null
    // with an error when the resource does not read as a bank, or when name is
    // no embedded resource (a file may change between two reads: callers load it
    // themselves). The bank is named "Factory ROM".
    [[nodiscard]] static CError* sharedFactoryBank(const CString& name, const CAudioPresetBank*& out);
    // The bank record at the start of bytes (what follows it is not read), shared
    // with every caller that gave the same bytes while one of them still holds it:
    // instances read the same preset lists from the app-data stores, and a list
    // the user changed has other bytes. The bank never changes, so any thread may
    // read it. An error when the record does not read whole.
    [[nodiscard]] static CError* sharedBankRecord(const uint8_t* bytes, uint32_t size,
                                                  std::shared_ptr<const CAudioPresetBank>& out);
    // Exit action of the module: the shared banks go back to the pool.
    static void releaseSharedBanks() noexcept;

    // The presets become deep copies of the source's; the name stays.
    void assign(const CAudioPresetBank& source);
    // dest becomes a copy of this bank with its presets sorted by name,
    // case-insensitively; this bank is unchanged.
    void assignSorted(CAudioPresetBank& dest) const;
    static int compareNames(const void* a, const void* b);

    CString name;
    CObjArray<CAudioPreset> presets;
};

} // namespace zun
