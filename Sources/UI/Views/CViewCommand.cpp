/*
 * Enters a command in its view's list under its event name at init and takes it out again on
 * detach.
 */
#include "UI/Views/CViewCommand.h"

#include "UI/Views/CViewBaseState.h"

namespace zun
{

CViewCommand::~CViewCommand()
{
    markCommandGone(this);
}

CError* CViewCommand::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    auto* owner = dynamic_cast<CViewBaseState*>(parent());
    if (!owner)
        return passError(raiseError("@zunstr_CViewCommand_init_InvalidParent Parent object is not a view."),
                         getFullName());
    m_owner = owner;
    m_onEvent = getAttrString("on-event");
    owner->addCommand(m_onEvent, this);
    return nullptr;
}

void CViewCommand::detachFromParent()
{
    // Uses the name stored at init, so the command is found under the event it was registered for.
    if (m_owner)
        m_owner->removeCommand(m_onEvent, this);
    m_owner = nullptr;
    CObject::detachFromParent();
}

} // namespace zun
