// "ui:view-state": a child of a view that declares one of its named states
// ("state-name"). It links to its owner view and reads its name once its own
// children are set up; the state layer takes it over when states come.
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

namespace zun
{

class CView;

class CViewState : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    [[nodiscard]] CError* initChilds() override;

    CView* owner() const noexcept { return m_owner; }
    const CString& stateName() const noexcept { return m_stateName; }

private:
    CString m_stateName;
    CView* m_owner = nullptr;
};

} // namespace zun
