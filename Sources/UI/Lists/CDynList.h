// Dynamic lists: sources of item texts that list views, popup lists, buttons,
// selectors and the control array ask for when they show them. Lists are
// hierarchical (list id 0 is the root; an item may open a sub-list) and may
// record a value and a flag per item while they fill. CDynListObject is a list
// that lives in the object tree and tells its viewers through
// "dynamic-list-updated" when its items change. Main thread only.
//
// Item text conventions: the separator item "[IMG=is.button#HR:Action]" and the
// not-available prefix "[N/A]" are process globals (built at their load-time
// slots, or on first use when no start-up ran).
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CError;

struct CDynListItemInfo
{
    int32_t value = -1;
    bool flag = false;
};

class CDynList : public CCheckedObject
{
public:
    CDynList() noexcept = default;
    ~CDynList() override = default;

    // \name What lists override
    virtual int32_t getSelectedIndex(int32_t listId);
    [[nodiscard]] virtual CError* getItemSelectionParams(int32_t listId, int32_t item, CAttrMap& args);
    // 0 for the root request (-1), else -1: the item opens no sub-list.
    virtual int32_t getChildListId(int32_t listId, int32_t item);
    // Appends the texts of that list's items; may record item data.
    virtual void fillList(int32_t listId, CObjArray<CString>& items) = 0;
    // Fills into a scratch list so that the item data is recorded.
    virtual void refreshList(int32_t listId);

    // \name Look-ups (absent lists, items and values give empty text, -1, false)
    CString getItemText(int32_t listId, int32_t item, bool shortForm);
    int32_t getItemValue(int32_t listId, int32_t item);
    // The smallest item index recorded with that value.
    int32_t findItemByValue(int32_t listId, int32_t value);
    bool getItemFlag(int32_t listId, int32_t item);

    // \name Item data (fillList records it)
    void recordItemValue(int32_t listId, int32_t item, int32_t value);
    void recordItemFlag(int32_t listId, int32_t item, bool flag);
    void clearItemInfo() { m_itemInfo.clear(); }
    void clearItemInfo(int32_t listId) { m_itemInfo.erase(listId); }
    bool hasItemInfo(int32_t listId) const noexcept { return m_itemInfo.contains(listId); }

    // Set by a caller just before fillList: asks for short texts where a list has them.
    bool shortTexts = false;

private:
    const CDynListItemInfo* findInfo(int32_t listId, int32_t item);

    CTreeMap<int32_t, CTreeMap<int32_t, CDynListItemInfo>> m_itemInfo;
};

class CDynListObject : public CObject, public CDynList
{
public:
    // Drops every list's item data, then sends "dynamic-list-updated".
    [[nodiscard]] CError* notifyListUpdated();
};

// \name Item texts
const CString& notAvailablePrefix();
const CString& separatorItemText();
// False for the separator item and for a text that begins with "[N/A]".
bool isAvailableText(const CString& text);
// Not available: "[N/A]" put in front of an available text. Available: a leading
// "[N/A]" removed. Any other text unchanged (the separator item keeps its form).
CString markNotAvailable(const CString& text, bool available);

// The two texts as process globals, each at its slot.
void buildNotAvailablePrefix();
void releaseNotAvailablePrefix();
void buildSeparatorItemText();
void releaseSeparatorItemText();

} // namespace zun
