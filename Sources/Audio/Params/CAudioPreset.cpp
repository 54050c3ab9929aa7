/*
 * Keeps a preset as a name and a map of named byte blocks, and writes and reads both as one
 * record: name, entry count, then key and block for each entry. Saving and loading pass the blocks
 * through without looking inside. Only the routing check decodes some of them, each as a path
 * string followed by a parameter data set.
 */
#include "Audio/Params/CAudioPreset.h"
#include "Core/Tools/Numbers.h"

#include "Audio/Params/AudioStream_p.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Params/PresetFiles_p.h"

#include <cmath>
#include <utility>

namespace zun
{

using namespace audiostream;
using namespace presetfiles;

namespace
{

// Mode 0 and 2: some value of group 0 rounds to non-zero. Mode 1: some element i
// does not round to i. An unreadable block, no group or no element: false.
bool testPresetEntry(const CAudioPreset::CEntries& entries, const char* name, int mode)
{
    const auto* entry = entries.find(CString(name));
    if (!entry)
        return false;
    CMemoryReader reader(entry->value.data(), entry->value.size());
    CString path;
    CAudioParamStorage storage;
    // The storage needs its format before load, which checks the data set against it; a block in
    // another format thus ends as false.
    storage.reset(CAudioParamFormat{1, CAudioParamFormat::kNumeric, false, false});
    // The path itself is not used, but reading it moves the reader on to the data set.
    if (CError* e = reader.readString(path))
    {
        deleteError(e);
        return false;
    }
    if (CError* e = storage.load(reader))
    {
        deleteError(e);
        return false;
    }
    if (storage.groupCount() < 1 || storage.elementCount(0) < 1)
        return false;
    const double* v = storage.groupValues(0);
    for (int i = 0; i < storage.elementCount(0); ++i)
    {
        const int r = roundIndex(v[i]);
        // In mode 1 the values 0, 1, 2 give false, while 0, 1, 3 give true at element 2.
        if (mode == 1 ? r != i : r != 0)
            return true;
    }
    return false;
}

} // namespace

CAudioPreset::CAudioPreset(const CAudioPreset& other)
    : CZunMemAllocator()
    , name(other.name)
    , entries(other.entries)
{
}

CAudioPreset& CAudioPreset::operator=(const CAudioPreset& other)
{
    if (this != &other)
    {
        name = other.name;
        entries = other.entries;
    }
    return *this;
}

void CAudioPreset::swap(CAudioPreset& other) noexcept
{
    CString held(std::move(name));
    name = std::move(other.name);
    other.name = std::move(held);
    entries.swap(other.entries);
}

// The name of this preset stays; only the blocks are replaced.
void CAudioPreset::copyEntries(const CAudioPreset& source)
{
    if (this != &source)
        entries = source.entries;
}

CError* CAudioPreset::save(COutputStream& out) const
{
    return saveRecord(name, entries, out);
}

CError* CAudioPreset::saveRecord(const CString& name, const CEntries& entries, COutputStream& out)
{
    if (CError* e = out.writeString(name))
        return passError(e);
    if (CError* e = writeU32(out, uint32_t(entries.count())))
        return passError(e);
    for (const auto& node : entries)
    {
        if (CError* e = out.writeString(node.key))
            return passError(e);
        if (CError* e = out.writeData(node.value))
            return passError(e);
    }
    return nullptr;
}

CError* CAudioPreset::load(CInputStream& in)
{
    // Everything is read into a local preset and swapped in at the end, so a failure halfway
    // leaves this one unchanged.
    CAudioPreset loaded;
    if (CError* e = in.readString(loaded.name))
        return passError(e);
    int32_t count = 0;
    if (CError* e = readRecordCount(in, kMaxEntries, count))
        return passError(e);
    CString key;
    for (int32_t i = 0; i < count; ++i)
    {
        if (CError* e = in.readString(key))
            return passError(e);
        // A name given twice keeps its later block.
        if (CError* e = in.readData(loaded.entries[key]))
            return passError(e);
    }
    swap(loaded);
    return nullptr;
}

CError* CAudioPreset::loadFromFile(const CString& path)
{
    return loadRecordFromFile(*this, path, kTag);
}

CError* CAudioPreset::saveToFile(const CString& path) const
{
    return saveRecordToFile(*this, path, kTag);
}

// A missing or unreadable entry counts as not in use and so never makes a preset incompatible.
bool CAudioPreset::isRoutingCompatible(const CEntries& entries, bool msAllowed, bool sidechainAvailable)
{
    const bool msInUse = testPresetEntry(entries, "ms-pairs", 0);
    if (msInUse && !msAllowed)
        return false;
    // Sidechain values 0, 1 map each element to itself and need no sidechain; 0, 3 do, as does a
    // non-zero mute value.
    const bool sidechainInUse =
        testPresetEntry(entries, "sidechain", 1) || testPresetEntry(entries, "sidechain-mute", 2);
    return !sidechainInUse || sidechainAvailable;
}

} // namespace zun
