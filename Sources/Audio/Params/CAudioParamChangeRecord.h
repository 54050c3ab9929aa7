// A pending change on its way to the audio side: a self-contained copy of one
// CAudioParamChange (values and data items included) that outlives the change
// and the caller's buffers, and the list that carries such records from the
// editor side to the audio thread. While the audio side is not processing, a
// later change of the same parameter and group is merged into its record when
// their element ranges touch or overlap. No lock of their own: the collector's
// pending list is guarded by the audio environment's spin lock, a batch list
// belongs to the one caller that fills it.
#pragma once

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamData.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Memory/CZunMemAllocator.h"

#include <cstdint>

namespace zun
{

class CAudioParam;

class CAudioParamChangeRecord : public CZunMemAllocator, public CAudioParamChangeHead
{
public:
    // Copies the change's values and, for data types, its items under new ids.
    CAudioParamChangeRecord(CAudioParam* param, const CAudioParamChange& change);
    CAudioParamChangeRecord(const CAudioParamChangeRecord&) = delete;
    CAudioParamChangeRecord& operator=(const CAudioParamChangeRecord&) = delete;

    // Merges a later change of the same parameter and group; false (record
    // unchanged) when the formats differ or a gap would lie between them.
    bool merge(const CAudioParamChange& change);
    // The record's part from `group` on, as a change.
    CAudioParamChange asChange() const noexcept;

    // Releases every record of the list, first to last; the list head stays for
    // its holder to free.
    static void freeList(struct CAudioParamChangeList& list) noexcept;
    // Merges the change into the last record of the parameter and group that no
    // all-groups record of the parameter follows; false when there is none or the
    // merge is refused (the caller then appends a record).
    static bool mergeIntoList(CAudioParamChangeList& list, CAudioParam* param,
                              const CAudioParamChange& change);

    CAudioParam* param = nullptr;
    double* values = nullptr; // valueBuffer's storage; null for an empty change
    CAudioParamData* items = &ownItems;
    CBuffer<double> valueBuffer;
    CAudioParamData ownItems;
    CAudioParamChangeRecord* next = nullptr;

private:
    // Element i of the change into element at of this record (items copied).
    void copyElementIn(int at, const CAudioParamChange& change, int i);
    void releaseElement(int at);
};

struct CAudioParamChangeList : CZunMemAllocator
{
    CAudioParamChangeRecord* first = nullptr;
    CAudioParamChangeRecord* last = nullptr;

    bool isEmpty() const noexcept { return first == nullptr; }
    void append(CAudioParamChangeRecord* record) noexcept
    {
        record->next = nullptr;
        (first ? last->next : first) = record;
        last = record;
    }
    // Moves the other list's records here, merging each into the record of its
    // parameter and group where possible; the other list is left empty.
    void mergeList(CAudioParamChangeList& other);
    // Links the other list's records behind the last one; the other list is left empty.
    void appendList(CAudioParamChangeList& other) noexcept;
};

} // namespace zun
