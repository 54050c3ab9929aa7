/*
 * Turns a parameter change into its stream form and back. save writes the head, then the values,
 * then the items that string or raw values refer to; load reads in the same order, checks as it
 * goes and hands over the result only once everything has passed. The loaded change owns nothing,
 * so the caller's buffer must outlive it and not be loaded again meanwhile.
 */
#include "Audio/Params/CAudioParamChange.h"

#include "Audio/Params/AudioStream_p.h"
#include "Core/Text/CError.h"

namespace zun
{

using namespace audiostream;

CError* CAudioParamChange::save(COutputStream& stream) const
{
    const uint32_t head[8] = {uint32_t(group),
                              uint32_t(start),
                              uint32_t(count),
                              endsList ? 1u : 0u,
                              uint32_t(valuesPerElement),
                              dataType,
                              singleGroup ? 1u : 0u,
                              singleElement ? 1u : 0u};
    for (uint32_t v : head)
        if (CError* e = writeU32(stream, v))
            return passError(e);
    // A negative count goes into the head as it stands but writes no values; load refuses such a
    // head.
    const int n = count > 0 ? count : 0;
    if (dataType == CAudioParamFormat::kNumeric)
    {
        for (int i = 0; i < n * valuesPerElement; ++i)
            if (CError* e = writeF64(stream, values[i]))
                return passError(e);
        return nullptr;
    }
    // Items go out renumbered 1..n in element order, ids before the list.
    CAudioParamData renumbered;
    // copyItem returns the id of the copy in the local set, so the stream carries just the items
    // this change uses, not the whole source set.
    for (int i = 0; i < n; ++i)
    {
        const int32_t id = items ? renumbered.copyItem(valueToId(values[i]), *items) : 0;
        if (CError* e = writeU32(stream, uint32_t(id)))
            return passError(e);
    }
    return passError(renumbered.save(stream));
}

CError* CAudioParamChange::load(CAudioParamValueBuffer& buffer, CInputStream& stream, CAudioParamChange& out,
                                const void* sender)
{
    uint32_t head[8] = {};
    for (uint32_t& v : head)
        if (CError* e = readU32(stream, v))
            return passError(e);
    CAudioParamChange c;
    c.group = int32_t(head[0]);
    c.start = int32_t(head[1]);
    c.count = int32_t(head[2]);
    c.endsList = head[3] != 0;
    c.valuesPerElement = int32_t(head[4]);
    c.dataType = head[5];
    c.singleGroup = head[6] != 0;
    c.singleElement = head[7] != 0;
    c.sender = sender;

    const bool groupOk = c.group == kAllGroups || (c.group >= 0 && c.group < kMaxGroups);
    // Subtracting from the limit avoids an overflowing sum: start 2147483647 with count 1 is
    // compared with 1048575 and refused.
    const bool rangeOk = c.start >= 0 && c.count >= 0 && c.start <= kMaxElements - c.count;
    const bool formatOk = c.valuesPerElement >= 1 && c.dataType <= CAudioParamFormat::kRaw &&
                          (c.dataType == CAudioParamFormat::kNumeric || c.valuesPerElement == 1) &&
                          c.valuesPerElement <= kMaxElements;
    if (!groupOk || !rangeOk || !formatOk)
        return raiseError(
            "@zunstr_CAudioParamChange_load_Invalid Invalid parameter change (group %1, element "
            "%2, count %3, element size %4, data type %5).",
            {CString(c.group), CString(c.start), CString(c.count), CString(c.valuesPerElement),
             CString(int64_t(c.dataType))});
    // In 64 bits because both factors may still be 1048576 here, a product of 2 to the power 40.
    const int64_t n = int64_t(c.count) * c.valuesPerElement;
    const int64_t end = (int64_t(c.start) + c.count) * c.valuesPerElement;
    const bool numeric = c.dataType == CAudioParamFormat::kNumeric;
    // The limit on end bounds n too, so n fits an int from here on. The stream is asked before
    // anything is allocated: 3 elements of 2 numbers need 48 bytes.
    if (end > kMaxElements || !fitsInStream(stream, uint64_t(n), numeric ? 8 : 4))
        return raiseError("@zunstr_CAudioParamChange_load_TooLong Parameter change of %1 values exceeds the "
                          "data.",
                          {CString(int64_t(n))});

    CAudioParamValueBuffer fresh;
    fresh.values.setCountUninitialised(int(n));
    if (numeric)
    {
        for (int64_t i = 0; i < n; ++i)
            if (CError* e = readF64(stream, fresh.values[int(i)]))
                return passError(e);
    }
    else
    {
        for (int64_t i = 0; i < n; ++i)
        {
            int32_t id = 0;
            if (CError* e = readI32(stream, id))
                return passError(e);
            fresh.values[int(i)] = double(id);
        }
        if (CError* e = fresh.items.load(stream))
            return passError(e);
        // Possible only now, as the item list follows the ids. An item whose type differs from the
        // change's counts as missing.
        for (int64_t i = 0; i < n; ++i)
        {
            const int32_t id = int32_t(fresh.values[int(i)]);
            const CAudioParamDataItem* item = fresh.items.find(id);
            if (!item || item->getType() != c.dataType)
                return raiseError(
                    "@zunstr_CAudioParamChange_load_MissingItem Parameter change refers to item "
                    "%1, which its item list lacks.",
                    {CString(id)});
        }
    }

    // No error return follows, so the caller's buffer is touched only on success. For a numeric
    // change the swap leaves it an empty item set.
    buffer.items.swap(fresh.items);
    buffer.values.clear();
    buffer.values.setCountUninitialised(int(n));
    for (int64_t i = 0; i < n; ++i)
        buffer.values[int(i)] = fresh.values[int(i)];
    c.values = n > 0 ? buffer.values.data() : nullptr;
    c.items = &buffer.items;
    out = c;
    return nullptr;
}

} // namespace zun
