// "ui:view-state": a child of a view that declares one of its named states
// ("state-name"): the view attributes it sets ("state-attrs", each given as an
// attribute of the state) and the timing of the move into it ("duration",
// "morph-duration"). It registers in its view once its own children are set up
// and leaves when it is detached. Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

namespace zun
{

class CViewBaseState;

class CViewState : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    [[nodiscard]] CError* initChilds() override;
    void detachFromParent() override;

    CViewBaseState* owner() const noexcept { return m_owner; }
    const CString& stateName() const noexcept { return m_stateName; }

private:
    CString m_stateName;
    CViewBaseState* m_owner = nullptr;
};

} // namespace zun
