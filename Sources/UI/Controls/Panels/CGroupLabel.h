// "ui:group-label": names the channels of the current routing in one line, its
// attribute "title": the texts of the value list named by "audio-routing-labels"
// joined by ", ", or "No active channels" for an empty list. Follows every
// "values-changed" of the list; draws nothing itself (views that bind "title"
// show it). Without its list the title stays as it was. Main thread.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace zun
{

class CValueList;

class CGroupLabel : public CView
{
public:
    CGroupLabel() noexcept = default;
    ~CGroupLabel() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] virtual CError* onAudioRoutingChange();

private:
    CTarget<CValueList*> m_valueList;
};

} // namespace zun
