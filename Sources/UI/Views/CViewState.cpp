#include "UI/Views/CViewState.h"

#include "UI/Views/CView.h"

namespace zun
{

CError* CViewState::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    m_owner = dynamic_cast<CView*>(parent());
    m_stateName = getAttrString("state-name");
    return nullptr;
}

} // namespace zun
