// One value change of an audio parameter, and the list that carries changes from
// the editor side to the audio thread. Records are single pooled blocks appended
// at the end of a list and released together when the holder drops the list.
#pragma once

#include "Core/Containers/CBuffer.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Memory/CZunMemAllocator.h"

#include <cstdint>

namespace zun
{

class CAudioParamChangeRecord : public CZunMemAllocator
{
public:
    CAudioParamChangeRecord() noexcept = default;
    CAudioParamChangeRecord(const CAudioParamChangeRecord&) = delete;
    CAudioParamChangeRecord& operator=(const CAudioParamChangeRecord&) = delete;

    struct List : CZunMemAllocator
    {
        CAudioParamChangeRecord* first = nullptr;
        CAudioParamChangeRecord* last = nullptr;

        void append(CAudioParamChangeRecord* record) noexcept
        {
            record->next = nullptr;
            (last ? last->next : first) = record;
            last = record;
        }
    };

    // Releases every record of the list, first to last; the list object stays for
    // its holder to free.
    static void freeList(List& list) noexcept;

    int32_t group = 0; // 9999: every group
    int32_t element = 0;
    int32_t count = 0;
    uint32_t flags = 0;
    CBuffer<double> values;                        // sized for the change's values
    CTreeMap<uint64_t, CCheckedObject*> dataItems; // owned items by pointer or integer key
    CAudioParamChangeRecord* next = nullptr;
};

} // namespace zun
