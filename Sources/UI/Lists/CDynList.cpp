#include "UI/Lists/CDynList.h"

#include "Core/Text/CError.h"

namespace zun
{

namespace
{

struct CDynListTexts
{
    CString notAvailable{"[N/A]"};
    CString separator{"[IMG=is.button#HR:Action]"};
};

CDynListTexts*& textsSlot()
{
    static CDynListTexts* slot = new CDynListTexts; // freed by releaseDynListTexts
    return slot;
}

bool startsWith(const CString& text, const CString& prefix)
{
    return text.length() >= prefix.length() && text.mid(0, prefix.length()) == prefix;
}

} // namespace

void buildDynListTexts()
{
    (void)textsSlot();
}

void releaseDynListTexts()
{
    CDynListTexts*& slot = textsSlot();
    delete slot;
    slot = nullptr;
}

const CString& notAvailablePrefix()
{
    const CDynListTexts* texts = textsSlot();
    return texts ? texts->notAvailable : g_emptyString;
}

const CString& separatorItemText()
{
    const CDynListTexts* texts = textsSlot();
    return texts ? texts->separator : g_emptyString;
}

bool isAvailableText(const CString& text)
{
    return !(text == separatorItemText()) && !startsWith(text, notAvailablePrefix());
}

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
    CObjArray<CString> scratch;
    fillList(listId, scratch);
}

CString CDynList::getItemText(int32_t listId, int32_t item, bool shortForm)
{
    shortTexts = shortForm;
    CObjArray<CString> items;
    fillList(listId, items);
    if (item < 0 || item >= items.count())
        return CString();
    return items[item];
}

const CDynListItemInfo* CDynList::findInfo(int32_t listId, int32_t item)
{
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
    m_itemInfo[listId][item].value = value;
}

void CDynList::recordItemFlag(int32_t listId, int32_t item, bool flag)
{
    m_itemInfo[listId][item].flag = flag;
}

// \name CDynListObject

CError* CDynListObject::notifyListUpdated()
{
    clearItemInfo();
    return passError(sendEvent(CString("dynamic-list-updated"), false), getFullName());
}

} // namespace zun
