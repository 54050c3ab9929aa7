// The description of one change of a parameter's values: one group (or all
// groups), a run of elements and their values in the parameter's format. Built
// on the caller's stack and read during the call only; its stream form is the
// payload of the parameter-change messages.
#pragma once

#include "Audio/Params/CAudioParamData.h"
#include "Core/Containers/CArray.h"

#include <cstdint>

namespace zun
{

class CError;
class CInputStream;
class COutputStream;

// The shape of a parameter's values, copied from its definition.
struct CAudioParamFormat
{
    static constexpr uint32_t kNumeric = 0;
    static constexpr uint32_t kString = 1;
    static constexpr uint32_t kRaw = 2;

    int32_t valuesPerElement = 0;
    uint32_t dataType = kNumeric;
    bool singleGroup = false;
    bool singleElement = false;

    bool operator==(const CAudioParamFormat&) const = default;
    bool hasItems() const noexcept { return dataType != kNumeric; }
};

// What CAudioParamChange::load fills and the loaded change points into.
struct CAudioParamValueBuffer
{
    CAudioParamData items;
    CArray<double> values;
};

// Where a change lands, who sent it and the shape of its values: what a change
// and the pending record that copies it (CAudioParamChangeRecord) share.
struct CAudioParamChangeHead
{
    int32_t group = 0;
    int32_t start = 0;
    int32_t count = 0;
    bool endsList = false;
    const void* sender = nullptr;
    int32_t valuesPerElement = 0;
    uint32_t dataType = 0;
    bool singleGroup = false;
    bool singleElement = false;

    CAudioParamFormat format() const noexcept
    {
        return CAudioParamFormat{valuesPerElement, dataType, singleGroup, singleElement};
    }
    void setFormat(const CAudioParamFormat& f) noexcept
    {
        valuesPerElement = f.valuesPerElement;
        dataType = f.dataType;
        singleGroup = f.singleGroup;
        singleElement = f.singleElement;
    }
};

struct CAudioParamChange : CAudioParamChangeHead
{
    // The group of a change of every group: the storage takes the change's format
    // and values as its format, defaults and group 0.
    static constexpr int32_t kAllGroups = 9999;
    // Limits of the groups and values (start + count elements times the element
    // size) a storage takes: far above any parameter of the product, far below
    // what a corrupt count could make us allocate.
    static constexpr int32_t kMaxGroups = 4096;
    static constexpr int32_t kMaxElements = 1 << 20;

    const double* values = nullptr; // count x valuesPerElement, element after element
    const CAudioParamData* items = nullptr;

    // The stream form: group, start, count, ends-list, the format (all u32), then
    // the values (numbers) or, for items, ids renumbered 1..count and the item list.
    [[nodiscard]] CError* save(COutputStream& stream) const;
    // Reads the stream form into out, whose values and items then point into
    // buffer. The whole record is checked (group, counts, format, every id present
    // in the item list) before out is written; on failure out is unchanged.
    [[nodiscard]] static CError* load(CAudioParamValueBuffer& buffer, CInputStream& stream,
                                      CAudioParamChange& out, const void* sender);
};

// The same record under the name the registry and message interface use.
using CAudioParamValueChange = CAudioParamChange;

} // namespace zun
