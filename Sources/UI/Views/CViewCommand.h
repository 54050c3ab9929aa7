// "ui:view-command": a child of a view that declares what the view does on one of
// its events ("on-event"). It links to its owner view and reads its event at
// init; the command runner of the state layer takes it over when it comes.
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

namespace zun
{

class CView;

class CViewCommand : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    [[nodiscard]] CError* init() override;

    CView* owner() const noexcept { return m_owner; }
    const CString& onEvent() const noexcept { return m_onEvent; }

private:
    CView* m_owner = nullptr;
    CString m_onEvent;
};

} // namespace zun
