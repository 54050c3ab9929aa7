/*
 * Gives item lists default answers for selection and sub-lists, and look-ups built on fillList().
 * A fill yields texts and may also record a value and a flag per item. Value and flag look-ups
 * start a fill when a list has no record yet; after that they answer from the record until
 * clearItemInfo() drops it. Two process-wide texts serve as separator item and not-available
 * prefix.
 */
#include "UI/Lists/CDynList.h"

#include "Core/Text/CError.h"

namespace zun
{

namespace
{

// Each text is a process global at its own load-time slot; made on first use
// when no start-up ran (tests).
CString*& notAvailableSlot()
{
    // The initialiser runs only once: after the release the slot stays null, and
    // notAvailablePrefix() falls back to g_emptyString.
    static CString* slot = new CString("[N/A]"); // freed by releaseNotAvailablePrefix
    return slot;
}

CString*& separatorSlot()
{
    static CString* slot = new CString("[IMG=is.button#HR:Action]"); // freed by releaseSeparatorItemText
    return slot;
}

bool startsWith(const CString& text, const CString& prefix)
{
    return text.length() >= prefix.length() && text.mid(0, prefix.length()) == prefix;
}

} // namespace

void buildNotAvailablePrefix()
{
    (void)notAvailableSlot();
}

void releaseNotAvailablePrefix()
{
    CString*& slot = notAvailableSlot();
    delete slot;
    slot = nullptr;
}

void buildSeparatorItemText()
{
    (void)separatorSlot();
}

void releaseSeparatorItemText()
{
    // A second release is harmless, because the slot is null by then and deleting null does
    // nothing.
    CString*& slot = separatorSlot();
    delete slot;
    slot = nullptr;
}

const CString& notAvailablePrefix()
{
    const CString* text = notAvailableSlot();
    return text ? *text : g_emptyString;
}

const CString& separatorItemText()
{
    const CString* text = separatorSlot();
    return text ? *text : g_emptyString;
}

bool isAvailableText(const CString& text)
{
    return !(text == separatorItemText()) && !startsWith(text, notAvailablePrefix());
}

// Marking twice adds one prefix: "Bus" becomes "[N/A]Bus" and then stays so, because a marked text
// no longer counts as available.
CString markNotAvailable(const CString& text, bool available)
{
    const CString& prefix = notAvailablePrefix();
    if (available)
        return startsWith(text, prefix) ? text.mid(prefix.length()) : text;
    return isAvailableText(text) ? prefix + text : text;
}

// \name CDynList

int32_t CDynList::getSelectedIndex(int32_t)
{
    return -1;
}

CError* CDynList::getItemSelectionParams(int32_t, int32_t, CAttrMap& args)
{
    args.clear();
    return nullptr;
}

int32_t CDynList::getChildListId(int32_t listId, int32_t)
{
    return listId == -1 ? 0 : -1;
}

void CDynList::refreshList(int32_t listId)
{
    // The texts are thrown away; the item data recorded during the fill is what callers want.
    CObjArray<CString> scratch;
    fillList(listId, scratch);
}

CString CDynList::getItemText(int32_t listId, int32_t item, bool shortForm)
{
    // The flag keeps this value after the call, and the whole list is filled to get one text.
    shortTexts = shortForm;
    CObjArray<CString> items;
    fillList(listId, items);
    if (item < 0 || item >= items.count())
        return CString();
    return items[item];
}

const CDynListItemInfo* CDynList::findInfo(int32_t listId, int32_t item)
{
    // A list that records nothing never gets an entry, so each look-up fills it again. The pointer
    // returned leads into m_itemInfo and must not be kept past a clear.
    if (!m_itemInfo.contains(listId))
        refreshList(listId);
    const auto* list = m_itemInfo.find(listId);
    if (!list)
        return nullptr;
    const auto* node = list->value.find(item);
    return node ? &node->value : nullptr;
}

int32_t CDynList::getItemValue(int32_t listId, int32_t item)
{
    const CDynListItemInfo* info = findInfo(listId, item);
    return info ? info->value : -1;
}

bool CDynList::getItemFlag(int32_t listId, int32_t item)
{
    const CDynListItemInfo* info = findInfo(listId, item);
    return info && info->flag;
}

// With values 4, 7, 7 recorded for items 0, 1, 2, a search for 7 gives 1.
int32_t CDynList::findItemByValue(int32_t listId, int32_t value)
{
    if (!m_itemInfo.contains(listId))
        refreshList(listId);
    const auto* list = m_itemInfo.find(listId);
    if (!list)
        return -1;
    // Items are keyed in increasing order: the first match is the smallest.
    for (const auto& entry : list->value)
        if (entry.value.value == value)
            return entry.key;
    return -1;
}

void CDynList::recordItemValue(int32_t listId, int32_t item, int32_t value)
{
    // Missing entries are created with value -1 and flag false, so value and flag can be recorded
    // in either order.
    m_itemInfo[listId][item].value = value;
}

void CDynList::recordItemFlag(int32_t listId, int32_t item, bool flag)
{
    m_itemInfo[listId][item].flag = flag;
}

// \name CDynListObject

CError* CDynListObject::notifyListUpdated()
{
    // Cleared before the event, so viewers that look up items while handling it get freshly filled
    // data.
    clearItemInfo();
    return passError(sendEvent(CString("dynamic-list-updated"), false), getFullName());
}

} // namespace zun
