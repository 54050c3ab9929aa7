// "ui:view-command": a child of a view that declares what the view does when it
// reaches one of its events ("on-event"): run an event on other objects, change
// states, set or toggle an attribute, reset a shared attribute. Its attributes
// are read each time it runs (only "on-event" at registration). It joins its
// view's command list at init and leaves it when detached. Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

namespace zun
{

class CViewBaseState;

class CViewCommand : public CObject
{
public:
    CViewCommand() noexcept = default;
    ~CViewCommand() override;

    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    [[nodiscard]] CError* init() override;
    void detachFromParent() override;

    CViewBaseState* owner() const noexcept { return m_owner; }
    const CString& onEvent() const noexcept { return m_onEvent; }

private:
    CViewBaseState* m_owner = nullptr;
    CString m_onEvent;
};

// Tells the command runs of this thread that the command is gone.
void markCommandGone(CViewCommand* command) noexcept;

} // namespace zun
