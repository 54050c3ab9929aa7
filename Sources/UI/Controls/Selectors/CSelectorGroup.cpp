/*
 * Keeps a button row and a group selector on the same group, translating between button position,
 * the 1-based key in "real-title" and the 0-based group index. Changes from the group selector
 * arrive through onGroupChange and selectGroup with isUserAction false, so setActiveButton does
 * not write them back; clicks do write. The right-button handlers mirror the press onto the
 * opposite row and, on release, select there. m_pushedIndex carries the held position between
 * those handlers.
 */
#include "UI/Controls/Selectors/CSelectorGroup.h"

#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"

#include <cstdio>

namespace zun
{

void CSelectorGroup::initHandlerTable(CClassDesc& desc)
{
    CSelector::initHandlerTable(desc);
    desc.addEventWithArgs<CSelectorGroup, &CSelectorGroup::onGroupChange>("group-change");
}

int32_t CSelectorGroup::groupKey(const CString& realTitle)
{
    // "Drums;3" gives 3, which stands for group index 2. Only the last ';' counts, so a name may
    // itself contain one.
    const int at = CValueList::findLast(realTitle, CString(";"));
    return (at < 0 ? realTitle : realTitle.mid(at + 1)).toInt(0);
}

CError* CSelectorGroup::initChilds()
{
    // The rebuild and "active-button" of the base run while the links below are
    // still unbound: they neither follow the group nor write the label.
    if (CError* e = CSelector::initChilds())
        return passError(e, getFullName());
    m_label.init(this, CString(), CString(), this, CString("group-label"));
    m_groupSelector.init(this, CString(), CString(), this, CString("group-selector"));
    m_groupSelector.listen(CString("group-change"), CString("group-change"));
    m_opposite.init(this, CString(), CString(), this, CString("group-selector-opposite"));
    // The first sync with the group, possible only now that the link is bound.
    if (m_groupSelector.get())
        return passError(updateActiveButton(), getFullName());
    return nullptr;
}

CError* CSelectorGroup::updateActiveButton()
{
    CParamGroupSelector* groups = m_groupSelector.get();
    if (!groups)
        return nullptr;
    return passError(selectGroup(groups->getGroupIndex(), false), getFullName());
}

CError* CSelectorGroup::selectGroup(int32_t groupIndex, bool isUserAction)
{
    if (m_buttons.count() == 0)
        return passError(setActiveButton(-1, false), getFullName());
    // Widened to 64 bits because groupIndex + 1 would overflow for the largest int32_t. A title
    // without a number has key 0 and so matches only group index -1.
    for (int i = 0; i < m_buttons.count(); ++i)
        if (int64_t(groupKey(m_buttons[i]->getAttrString("real-title"))) == int64_t(groupIndex) + 1)
            return passError(setActiveButton(i, isUserAction), getFullName());
    return nullptr;
}

CError* CSelectorGroup::setActiveButton(int32_t index, bool isUserAction)
{
    const int32_t before = m_activeIndex;
    if (CError* e = CSelector::setActiveButton(index, isUserAction))
        return passError(e, getFullName());
    // Stops here when the position stayed the same, so neither the group nor the label is written
    // again.
    if (m_activeIndex == before)
        return nullptr;
    // Key 3 becomes group 2. A key of 0 becomes -1, which the test for group >= 0 below keeps from
    // reaching the group selector.
    int32_t group = -1;
    if (m_activeIndex >= 0 && m_activeIndex < m_buttons.count())
        group = groupKey(m_buttons[m_activeIndex]->getAttrString("real-title")) - 1;
    CParamGroupSelector* groups = m_groupSelector.get();
    if (groups && isUserAction && group >= 0)
        if (CError* e = groups->setGroupIndex(group))
            return passError(e, getFullName());
    if (CTextView* label = m_label.get())
        if (CError* e =
                label->setAttr(CString("title"), CString(m_activeIndex == -1 ? "No groups" : "Group"), true))
            return passError(e, getFullName());
    return nullptr;
}

CError* CSelectorGroup::checkActiveTitle(const CString&)
{
    // Replaces the base's fallback to the first button, which would show a group that the group
    // selector does not hold.
    return nullptr;
}

CError* CSelectorGroup::onGroupChange(CAttrMap& args)
{
    return passError(selectGroup(indexArg(args), false), getFullName());
}

CSelectorGroup* CSelectorGroup::findOpposite(bool logMissing)
{
    CSelectorGroup* opposite = m_opposite.get();
    // Callers that can do without the opposite pass false and get a silent null. With true, an
    // empty path is still not logged, since then no opposite was asked for.
    if (opposite || !logMissing)
        return opposite;
    const CString path = getAttrString("group-selector-opposite");
    if (path.isEmpty())
        return nullptr;
    char line[1024];
    std::snprintf(line, sizeof line, "Opposite group selector not found: %s", path.toNarrow().c_str());
    logLineWithContext(line, getFullName());
    return nullptr;
}

CError* CSelectorGroup::pushOpposite(int32_t index, bool pushed)
{
    CSelectorGroup* opposite = findOpposite(true);
    // The index comes from this row and the opposite may have fewer buttons, so it is checked
    // against the opposite's count. This also absorbs the -1 of a missing "index".
    if (!opposite || index < 0 || index >= opposite->buttonCount())
        return nullptr;
    return passError(opposite->button(index)->setAttrInt(CString("is-temp-pushed"), pushed ? 1 : 0, true),
                     getFullName());
}

CError* CSelectorGroup::onButtonPressedR(CAttrMap& args)
{
    // Remembered so that leaving and re-entering with the button held affects only the position
    // where the press began.
    m_pushedIndex = indexArg(args);
    return passError(pushOpposite(m_pushedIndex, true), getFullName());
}

CError* CSelectorGroup::onButtonExit(CAttrMap& args)
{
    const int32_t index = indexArg(args);
    if (index != m_pushedIndex)
        return nullptr;
    return passError(pushOpposite(index, false), getFullName());
}

CError* CSelectorGroup::onButtonEnter(CAttrMap& args)
{
    const int32_t index = indexArg(args);
    if (index != m_pushedIndex)
        return nullptr;
    return passError(pushOpposite(index, true), getFullName());
}

CError* CSelectorGroup::onButtonCancelledR(CAttrMap& args)
{
    m_pushedIndex = -1;
    return passError(pushOpposite(indexArg(args), false), getFullName());
}

CError* CSelectorGroup::onButtonReleasedR(CAttrMap& args)
{
    const int32_t index = indexArg(args);
    m_pushedIndex = -1;
    if (CError* e = pushOpposite(index, false))
        return passError(e, getFullName());
    CSelectorGroup* opposite = findOpposite(false);
    if (!opposite)
        return nullptr;
    // Passed as a user action, so the opposite also writes the choice to its own group selector.
    return passError(opposite->setActiveButton(index, true), getFullName());
}

} // namespace zun
