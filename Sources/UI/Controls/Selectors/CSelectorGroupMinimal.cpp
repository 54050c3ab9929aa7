/*
 * Synchronises three parties: the group selector, a list control and the view's own hint. Every
 * route to a group, whether a list choice, a group change or a new group list, ends in
 * selectGroup, which sends the list control a "popup-result" and writes the group selector only
 * for user actions. Changes of the channel list take a separate path that only rebuilds the hint.
 */
#include "UI/Controls/Selectors/CSelectorGroupMinimal.h"

#include "UI/Lists/CControlArray.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CWindowSharedData.h"

namespace zun
{

namespace
{

// Links the list named by the attribute and routes its event to one of the owner's own handlers.
void bindRequired(CObject* owner, CTarget<CValueList*>& link, const char* attr, const char* event,
                  const char* handler)
{
    link.init(owner, CString(), CString(), owner, CString(attr));
    link.isRequired = true;
    link.listen(CString(event), CString(handler));
}

} // namespace

void CSelectorGroupMinimal::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    desc.addEvent<CSelectorGroupMinimal, &CSelectorGroupMinimal::onUpdate>("update");
    desc.addEvent<CSelectorGroupMinimal, &CSelectorGroupMinimal::onUpdateHint>("update-hint");
}

CError* CSelectorGroupMinimal::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    // Read once: the hint is overwritten with the filled-in text.
    m_hintTemplate = getAttrString("hint");
    // New channels only alter the hint, while new groups can move the shown group to another
    // position and so run the full update.
    bindRequired(this, m_channels, "audio-channel-list", "values-changed", "update-hint");
    bindRequired(this, m_groups, "audio-group-list", "values-changed", "update");
    m_groupSelector.init(this, CString(), CString(), this, CString("group-selector"));
    m_groupSelector.isRequired = true;
    m_groupSelector.listen(CString("group-change"), CString("update"));
    if (CError* e = onUpdate())
        return passError(e, getFullName());
    return passError(onUpdateHint(), getFullName());
}

CError* CSelectorGroupMinimal::selectGroup(int32_t groupIndex, bool isUserAction)
{
    // A missing required link has logged itself; there is nothing to select in.
    CValueList* groups = m_groups.get();
    CParamGroupSelector* selector = m_groupSelector.get();
    if (!groups || !selector)
        return nullptr;
    CControlArray* valueSelector = nullptr;
    if (CError* e = findObjectByAttr(valueSelector, CString("value-selector"), true))
        return passError(e, getFullName());

    // Stays 0 when no item carries the group, so the list control is then sent its first position
    // along with the requested group.
    int32_t position = 0;
    const CObjArray<CString>& items = groups->fullTexts();
    for (int i = 0; i < items.count(); ++i)
        if (CParamGroupSelector::parseGroupIndex(items[i]) == groupIndex)
        {
            position = i;
            break;
        }
    // Both are compared: after a reordering of the list the same group can sit at a new position,
    // and the control must hear of it.
    if (position != m_shownPosition || groupIndex != m_shownGroup)
    {
        // Recorded before the event goes out, so that a nested call for the same group finds
        // nothing changed and sends nothing.
        m_shownPosition = position;
        m_shownGroup = groupIndex;
        CAttrMap args;
        args["index"].setInt(position);
        // Group 2 is sent as ";2", with an empty name part, and marked internal so that
        // onPopupResult does not take it for a user's choice.
        args["object-value-string"].setText(";" + CString(groupIndex));
        args["is-internal"].setInt(1);
        if (CError* e = valueSelector->runEvent(CString("popup-result"), args))
            return passError(e, getFullName());
    }
    // Also reached when the shown pair was already right, so a user's choice is always passed on
    // to the group selector.
    if (isUserAction)
        return passError(selector->setGroupIndex(groupIndex), getFullName());
    return nullptr;
}

CError* CSelectorGroupMinimal::onPopupResult(CAttrMap& args)
{
    if (CError* e = CView::onPopupResult(args))
        return passError(e, getFullName());
    const int32_t group = CParamGroupSelector::parseGroupIndex(argText(args, "object-value-string"));
    const bool isUserAction = !argBool(args, "is-internal");
    return passError(selectGroup(group, isUserAction), getFullName());
}

CError* CSelectorGroupMinimal::onUpdate()
{
    CParamGroupSelector* selector = m_groupSelector.get();
    if (!selector)
        return nullptr;
    return passError(selectGroup(selector->getGroupIndex(), false), getFullName());
}

CError* CSelectorGroupMinimal::onUpdateHint()
{
    CValueList* channels = m_channels.get();
    if (!channels)
        return nullptr;
    CString names;
    CObjArray<CString>::join(names, channels->fullTexts(), ", ");
    if (names.isEmpty())
        names = CString("N/A");
    // Every "%s", searching on behind each inserted text.
    CString hint;
    // Position in the template, not in the result, so a "%s" inside a channel name is left alone.
    // For "In: %s." and "L, R", the match is at 4, "In: " and the names are appended, from becomes
    // 6, and the last pass adds "." to give "In: L, R.".
    int from = 0;
    for (;;)
    {
        const int at = m_hintTemplate.find(CString("%s"), from);
        if (at < 0)
        {
            hint.appendMid(m_hintTemplate, from);
            break;
        }
        hint.appendMid(m_hintTemplate, from, at - from);
        hint.append(names);
        from = at + 2;
    }
    if (CError* e = setAttr(CString("hint"), hint, true))
        return passError(e, getFullName());
    if (auto* shared = dynamic_cast<CWindowSharedData*>(windowSharedData()))
        return passError(shared->setHintView(), getFullName());
    return nullptr;
}

} // namespace zun
