#include "Audio/Params/CAudioPreset.h"

#include "Audio/Params/AudioStream_p.h"
#include "Audio/Params/PresetFiles_p.h"

namespace zun
{

using namespace audiostream;
using namespace presetfiles;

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

void CAudioPreset::copyEntries(const CAudioPreset& source)
{
    if (this != &source)
        entries = source.entries;
}

CError* CAudioPreset::save(COutputStream& out) const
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
    *this = loaded;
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

} // namespace zun
