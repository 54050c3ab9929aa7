// "ui:selector-group-minimal2": the compact channel-group selector. It has no
// buttons: it keeps a list control ("value-selector", a "ui:control-array" in
// object-value mode) showing the group that the group selector holds, turns a
// choice in that list ("popup-result") into a new group index, and fills its own
// "hint" ("%s" replaced by the channel names) for the status line. The group
// list, the channel list and the group selector are required links; while one
// is missing, selections are skipped. Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CParamGroupSelector;
class CValueList;

class CSelectorGroupMinimal : public CView
{
public:
    CSelectorGroupMinimal() noexcept = default;
    ~CSelectorGroupMinimal() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* initChilds() override;
    // A choice of the list control: its "object-value-string" names the group;
    // "is-internal" marks the selector's own messages, which write nothing back.
    [[nodiscard]] CError* onPopupResult(CAttrMap& args) override;
    [[nodiscard]] virtual CError* onUpdate();
    [[nodiscard]] virtual CError* onUpdateHint();

    // Shows the group in the list control (sent only when it changed); with
    // isUserAction also sets it on the group selector.
    [[nodiscard]] CError* selectGroup(int32_t groupIndex, bool isUserAction);

    int32_t shownGroup() const noexcept { return m_shownGroup; }
    int32_t shownPosition() const noexcept { return m_shownPosition; }

private:
    CTarget<CValueList*> m_channels;
    CTarget<CValueList*> m_groups;
    CString m_hintTemplate;
    int32_t m_shownGroup = -1;
    int32_t m_shownPosition = -1;
    CTarget<CParamGroupSelector*> m_groupSelector;
};

} // namespace zun
