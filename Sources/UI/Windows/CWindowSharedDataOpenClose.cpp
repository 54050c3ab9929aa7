#include "UI/Windows/CWindowSharedData.h"

#include "UI/Windows/CSharedDataWindow.h"
#include "UI/Windows/CWindowCloser.h"
#include "UI/Windows/CWindowOpener.h"

namespace zun
{

namespace
{

bool isSameOrInside(const CString& name, const CString& outer)
{
    const int n = outer.length();
    return name == outer || (name.length() > n && name.mid(0, n) == outer && name.charAt(n) == '.');
}

} // namespace

void CWindowSharedData::uninit()
{
    m_timerGroups.clear();
    CObject::uninit();
}

CError* CWindowSharedData::openWindow(const CString& owner, const CString& templateTag,
                                      const CString& childName, const CAttrMap& attributes,
                                      const CString& waitFor, bool check)
{
    auto* opener = dynamic_cast<CWindowOpener*>(m_opener.get());
    if (!opener)
        return passError(
            raiseError("@zunstr_CWindowSharedData_openWindow_NoOpener Unable to find window opener."),
            getFullName());
    return passError(opener->requestOpen(owner, templateTag, childName, attributes, waitFor, check),
                     getFullName());
}

CError* CWindowSharedData::closeWindow(CObject* renderer)
{
    auto* closer = dynamic_cast<CWindowCloser*>(m_closer.get());
    if (!closer)
        return passError(
            raiseError("@zunstr_CWindowSharedData_closeWindow_NoCloser Unable to find window closer."),
            getFullName());
    auto* window = dynamic_cast<CSharedDataWindow*>(renderer);
    CObject* root = window ? window->sharedRootView() : nullptr;
    if (!root)
        return nullptr;
    const CString rootName = root->getFullName();

    // The windows first, then the questions: answers run handlers that may
    // change the list of open windows.
    CObjArray<CString> modal, modeless;
    for (int i = m_openWindows.count() - 1; i >= 0; --i)
    {
        CSharedDataWindow* x = nullptr;
        if (CError* e = findObjectChecked(x, m_openWindows[i]))
            return passError(e, getFullName());
        CObject* view = x->sharedRootView();
        if (!view || !isSameOrInside(view->getFullName(), rootName))
            continue;
        (view->getAttrBool("is-modal-window") ? modal : modeless).add(view->getFullName());
    }
    const uint32_t id = closer->createQueue(renderer->getFullName());
    for (int i = 0; i < modal.count(); ++i)
        closer->addWindow(id, modal[i]);
    for (int i = 0; i < modeless.count(); ++i)
        closer->addWindow(id, modeless[i]);
    return passError(closer->closeQueue(id), getFullName());
}

} // namespace zun
