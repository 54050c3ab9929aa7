/*
 * Ties a state object to the view that contains it: setup checks the parent and the name, then
 * registers the state, and detaching removes it under that same name.
 */
#include "UI/Views/CViewState.h"

#include "UI/Views/CViewBaseState.h"

namespace zun
{

CError* CViewState::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    auto* owner = dynamic_cast<CViewBaseState*>(parent());
    if (!owner)
        return passError(
            raiseError("@zunstr_CViewState_initChilds_InvalidParent Parent object is not a view."),
            getFullName());
    const CString& name = getAttrString("state-name");
    if (name.isEmpty())
        return passError(raiseError("@zunstr_CViewState_initChilds_NoStateName State name is empty."),
                         getFullName());
    m_owner = owner;
    m_stateName = name;
    return passError(owner->registerViewState(name, this), getFullName());
}

void CViewState::detachFromParent()
{
    // The owner is still null if setup failed on the parent or the name, so there is nothing to
    // remove.
    if (m_owner)
        m_owner->removeViewState(m_stateName);
    m_owner = nullptr;
    CObject::detachFromParent();
}

} // namespace zun
