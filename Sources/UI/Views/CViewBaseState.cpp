#include "UI/Views/CViewBaseState.h"

namespace zun
{

void CViewBaseState::initHandlerTable(CClassDesc& desc)
{
    CViewBasePlacement::initHandlerTable(desc);
    using S = CViewBaseState;
    desc.addEventWithArgs<S, &S::onSetState>("set-state");
    desc.addEvent<S, &S::onTimer>("timer");
    desc.addEventWithArgs<S, &S::onUnsetState>("unset-state");
}

const CString& CViewBaseState::colorStateName() const noexcept
{
    return g_emptyString;
}

CError* CViewBaseState::onSetState(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseState::onTimer()
{
    return nullptr;
}

CError* CViewBaseState::onUnsetState(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseState::init()
{
    return passError(CViewBasePlacement::init());
}

CError* CViewBaseState::runCommand(const CString&, CAttrMap*)
{
    return nullptr;
}

CError* CViewBaseState::setState(const CString&, bool)
{
    return nullptr;
}

CError* CViewBaseState::unsetState(const CString&, bool)
{
    return nullptr;
}

CError* CViewBaseState::onStateChanged()
{
    return nullptr;
}

} // namespace zun
