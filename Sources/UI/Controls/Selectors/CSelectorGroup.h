// "ui:selector-group": the row of channel-group buttons. Items read "name;N"
// with N the group index plus 1. The active button follows the group selector
// ("group-selector", its "group-change"); a click sets it. The label
// ("group-label") says "Group", or "No groups" when no button is active. A right
// click selects the same position on the opposite selector
// ("group-selector-opposite"), whose button shows "is-temp-pushed" while the
// right button is held. Main thread only.
#pragma once

#include "UI/Controls/Selectors/CSelector.h"

#include <cstdint>

namespace zun
{

class CParamGroupSelector;
class CTextView;

class CSelectorGroup : public CSelector
{
public:
    CSelectorGroup() noexcept = default;
    ~CSelectorGroup() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* updateActiveButton() override;
    [[nodiscard]] CError* setActiveButton(int32_t index, bool isUserAction) override;
    [[nodiscard]] CError* onButtonEnter(CAttrMap& args) override;
    [[nodiscard]] CError* onButtonExit(CAttrMap& args) override;
    [[nodiscard]] CError* onButtonCancelledR(CAttrMap& args) override;
    [[nodiscard]] CError* onButtonPressedR(CAttrMap& args) override;
    [[nodiscard]] CError* onButtonReleasedR(CAttrMap& args) override;
    // A rebuild never falls back to the first button: the group decides.
    [[nodiscard]] CError* checkActiveTitle(const CString& previousTitle) override;
    [[nodiscard]] virtual CError* onGroupChange(CAttrMap& args);

    // Activates the first button whose key is groupIndex + 1; none matching
    // changes nothing, no buttons leaves none active.
    [[nodiscard]] CError* selectGroup(int32_t groupIndex, bool isUserAction);
    // Shows or clears the temporary push of the opposite's button at index.
    [[nodiscard]] CError* pushOpposite(int32_t index, bool pushed);

    // The number after the last ';' of the text (the whole text without one);
    // 0 when it is not a number.
    static int32_t groupKey(const CString& realTitle);
    int32_t pushedIndex() const noexcept { return m_pushedIndex; }

private:
    // The opposite selector, looked up by path on each use so that one destroyed
    // meanwhile is never touched; logs when the path names no group selector.
    CSelectorGroup* findOpposite(bool logMissing);

    int32_t m_pushedIndex = -1;
    CTarget<CTextView*> m_label;
    CTarget<CSelectorGroup*> m_opposite;
    CTarget<CParamGroupSelector*> m_groupSelector;
};

} // namespace zun
