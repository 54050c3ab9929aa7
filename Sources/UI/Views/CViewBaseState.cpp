#include "UI/Views/CViewBaseState.h"

namespace zun
{

void CViewBaseState::initHandlerTable(CClassDesc& desc)
{
    CViewBasePlacement::initHandlerTable(desc);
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
