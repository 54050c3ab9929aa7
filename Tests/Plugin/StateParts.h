// A host state of the product taken apart and put together again, stored
// numbers replaced, and the check that every stored number lies in its
// parameter's range. Used by the product tests and the state fuzz target (no
// test framework here).
#pragma once

#include "ProductInstance.h"

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace zuntest
{

using namespace zun;

// ok stays true while every step succeeds; the error is dropped.
inline void keep(bool& ok, CError* e)
{
    if (e)
    {
        ok = false;
        deleteError(e);
    }
}

// A state taken apart: the master's preset and the sub-registries' presets of
// the extra section, by registry id, in stream order.
struct StateParts
{
    bool ok = true;
    CAudioPreset master;
    std::vector<std::pair<CString, CByteBuffer>> extra;
};

// parts.ok says whether the state split cleanly.
inline StateParts split(const std::vector<uint8_t>& state)
{
    StateParts parts;
    bool& ok = parts.ok;
    CMemoryReader outer(state.data(), int32_t(state.size()));
    CByteBuffer payload;
    keep(ok, outer.readCompressedData(payload, CAudioWrapper::kStateTag));
    CMemoryReader in(payload.data(), payload.size());
    keep(ok, parts.master.load(in));
    uint32_t header[2] = {0, 0};
    keep(ok, in.read(header, 8));
    ok = ok && header[0] == CAudioWrapper::kExtraTag;
    for (uint32_t i = 0; i < header[1]; ++i)
    {
        auto& entry = parts.extra.emplace_back();
        keep(ok, in.readString(entry.first));
        keep(ok, in.readData(entry.second));
    }
    return parts;
}

// Empty when the parts do not write.
inline std::vector<uint8_t> join(const StateParts& parts)
{
    bool ok = true;
    CWriteSeqBuffer payload;
    keep(ok, parts.master.save(payload));
    const uint32_t header[2] = {CAudioWrapper::kExtraTag, uint32_t(parts.extra.size())};
    keep(ok, payload.write(header, 8));
    for (const auto& [id, bytes] : parts.extra)
    {
        keep(ok, payload.writeString(id));
        keep(ok, payload.writeData(bytes));
    }
    CByteBuffer bytes;
    payload.getData(bytes);
    CWriteSeqBuffer out;
    keep(ok, out.writeCompressedData(bytes, CAudioWrapper::kStateTag));
    if (!ok)
        return {};
    std::vector<uint8_t> result(size_t(out.getSize()));
    out.copyTo(result.data());
    return result;
}

// One stored number of a preset entry (definition name, then the data set)
// replaced; false when the entry or element is missing.
inline bool setStored(CAudioWrapper& w, CAudioPreset& preset, const char* key, int element, double value,
                      const CString& hierarchy = CString("plugin"))
{
    auto* node = preset.entries.find(CString(key));
    if (!node)
        return false;
    CMemoryReader in(node->value.data(), node->value.size());
    CString definition;
    CAudioParamStorage storage;
    {
        CAudioParam* p = w.paramCollector()->getParam(hierarchy + CString(".") + CString(key));
        CAudioParamLock lock(p);
        storage.reset(p->values.format());
    }
    bool ok = true;
    keep(ok, in.readString(definition));
    if (ok)
        keep(ok, storage.load(in));
    if (!ok || storage.groupCount() < 1 || storage.elementCount(0) <= element || storage.format().hasItems())
        return false;
    CAudioParamChange change;
    change.group = 0;
    change.start = element;
    change.count = 1;
    change.setFormat(storage.format());
    change.values = &value;
    storage.setValues(change);
    CWriteSeqBuffer out;
    keep(ok, out.writeString(definition));
    keep(ok, storage.save(out, -1));
    out.getData(node->value);
    return ok;
}

// Every stored number of every parameter of the instance's registries inside
// its parameter's range ("" when so).
inline std::string outOfRange(CAudioWrapper& w)
{
    bool ok = true;
    std::string found;
    for (CAudioParamRegistry* r : w.paramCollector()->registries())
    {
        CWriteSeqBuffer out;
        keep(ok, r->acquirePreset(false, -1, -1, out));
        CByteBuffer bytes;
        out.getData(bytes);
        CMemoryReader in(bytes.data(), bytes.size());
        CAudioPreset preset;
        keep(ok, preset.load(in));
        for (const auto& node : preset.entries)
        {
            CString full = r->getAttrString("hierarchy");
            full.append(".");
            full.append(node.key);
            CAudioParam* p = w.paramCollector()->getParam(full);
            CAudioParamLock lock(p);
            const CAudioParamInfo* info = p->info();
            if (!info || p->values.format().hasItems())
                continue;
            const int size = p->values.valuesPerElement();
            for (int g = 0; g < p->values.groupCount(); ++g)
                for (int k = 0; k < p->values.elementCount(g) * size; ++k)
                {
                    const double v = p->values.groupValues(g)[k];
                    const int at = k % size;
                    const bool bounded = at < info->minValues.count() && at < info->maxValues.count();
                    const double lo = bounded ? std::min(info->minValues[at], info->maxValues[at]) : -1e300;
                    const double hi = bounded ? std::max(info->minValues[at], info->maxValues[at]) : 1e300;
                    if (!(v >= lo && v <= hi))
                        found += std::string(full.c_str()) + "[" + std::to_string(k) +
                                 "]=" + std::to_string(v) + " ";
                }
        }
    }
    return ok ? found : found + "(a registry's preset did not read)";
}

} // namespace zuntest
