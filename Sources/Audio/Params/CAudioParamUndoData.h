// One undo entry's record of parameter values: per parameter and group the state
// before the first change of the entry and after the last one, with copies of the
// items they refer to. Used under the message interface's base lock.
#pragma once

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamData.h"
#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CAudioParam;
class CAudioParamStorage;

class CAudioParamUndoData : public CZunMemAllocator
{
public:
    struct CGroupRecord
    {
        uint32_t group = 0;
        CAudioParamFormat format;
        uint32_t countBefore = 0;
        uint32_t countAfter = 0;
        CArray<double> before;
        CArray<double> after;
        CAudioParamData items; // the items that before and after values refer to
    };

    struct CParamItem
    {
        CObjArray<CGroupRecord> groups;
        // Key element << 8 | group: the edit gestures the entry has begun.
        CTreeMap<uint32_t, CAudioParam*> openEdits;
    };

    CAudioParamUndoData() noexcept = default;
    CAudioParamUndoData(const CAudioParamUndoData&) = delete;
    CAudioParamUndoData& operator=(const CAudioParamUndoData&) = delete;
    ~CAudioParamUndoData();

    // Keeps the group's state before a change; a later call for the same
    // parameter and group keeps the first copy. absent: the group does not exist.
    void recordBefore(const CString& paramName, int group, const CAudioParamStorage& storage, bool absent);
    // Replaces the after-copy (nothing without a before-copy or in another format).
    void recordAfter(const CString& paramName, int group, const CAudioParamStorage& storage, bool absent);
    // Folds newer into older when both cover the same parameters and groups in the
    // same formats: older takes newer's after-copies. False changes nothing.
    static bool merge(CAudioParamUndoData& older, const CAudioParamUndoData& newer);
    // A deep copy (records and their items under the same ids); the open-edit
    // sets, which live only while the editor's transaction is open, are not copied.
    CAudioParamUndoData* clone() const;
    // Number of group records of all parameters: 0 means the entry recorded nothing.
    int groupRecordCount() const noexcept;
    // Every parameter's open-edit set, in name order.
    void collectEditSets(CArray<const CTreeMap<uint32_t, CAudioParam*>*>& out) const;

    // The changes that set every recorded group to its before-copy (undo) or its
    // after-copy (redo), in name and record order; they point into this data.
    struct CReplay
    {
        const CString* paramName;
        CAudioParamChange change;
    };
    void collectChanges(bool after, CArray<CReplay>& out) const;

    const CTreeMap<CString, CParamItem*>& params() const noexcept { return m_params; }

    // The text the editor shows; merge flag and parent id decide whether a newer
    // entry may fold into this one (registry entries: false and -1).
    CString name;
    bool mergeFlag = false;
    int32_t parentId = -1;
    CParamItem* findParam(const CString& name) const noexcept;
    CParamItem& paramItem(const CString& name);

private:
    static void takeState(CGroupRecord& record, bool after, const CAudioParamStorage& storage, int group,
                          bool absent);

    CTreeMap<CString, CParamItem*> m_params;
};

} // namespace zun
