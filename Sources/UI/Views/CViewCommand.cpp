#include "UI/Views/CViewCommand.h"

#include "UI/Views/CView.h"

namespace zun
{

CError* CViewCommand::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_owner = dynamic_cast<CView*>(parent());
    m_onEvent = getAttrString("on-event");
    return nullptr;
}

} // namespace zun
