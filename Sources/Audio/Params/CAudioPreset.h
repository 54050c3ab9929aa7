// A stored parameter state: a name ("registry id:display name" by convention)
// and, per parameter name relative to its registry, the parameter's saved state
// as an opaque block. The record knows nothing of parameters; the registry fills
// it and applies it back. Records carry no lock: their owner guards them.
//
// Byte form: name string, u32 entry count, then per entry in ascending name order
// the name string and the block (u32 length and bytes). Files, app-data items and
// the host state wrap it in one zlib block tagged 'aprs'.
#pragma once

#include "Core/Containers/CBuffer.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class COutputStream;
class CError;

class CAudioPreset : public CZunMemAllocator
{
public:
    static constexpr uint32_t kTag = blockTag("aprs");
    // More entries than any registry has parameters: a count beyond it is a
    // damaged record, refused before anything is allocated.
    static constexpr int32_t kMaxEntries = 1 << 20;

    using CEntries = CTreeMap<CString, CByteBuffer>;

    CAudioPreset() noexcept = default;
    CAudioPreset(const CAudioPreset& other);
    CAudioPreset& operator=(const CAudioPreset& other);
    // Exchanges name and entries without copying an entry.
    void swap(CAudioPreset& other) noexcept;

    // \name Byte form
    [[nodiscard]] CError* save(COutputStream& out) const;
    // The byte form of a preset of that name and those entries.
    [[nodiscard]] static CError* saveRecord(const CString& name, const CEntries& entries, COutputStream& out);
    // Replaces name and entries with the record read. A record that does not read
    // whole is an error and leaves this preset as it was. A count field with its
    // top bit set reads as no entries.
    [[nodiscard]] CError* load(CInputStream& in);
    // One 'aprs' block from an embedded resource of that name, or else the file of
    // that path; nothing after the record is looked at.
    [[nodiscard]] CError* loadFromFile(const CString& name);
    // Writes one 'aprs' block to a temporary file beside path and renames it over
    // path, so a failed save leaves the previous file as it was.
    [[nodiscard]] CError* saveToFile(const CString& path) const;

    // \name Entries
    void clearEntries() noexcept { entries.clear(); }
    // Deep copy of the source's entries; the name stays.
    void copyEntries(const CAudioPreset& source);

    // \name Routing
    // False when the entries use mid-side pairs ("ms-pairs") without msAllowed, or
    // a side-chain ("sidechain", "sidechain-mute") without sidechainAvailable. A
    // pure function of the record, so the editor can check presets it holds.
    static bool isRoutingCompatible(const CEntries& entries, bool msAllowed, bool sidechainAvailable);

    CString name;
    CEntries entries;
};

} // namespace zun
