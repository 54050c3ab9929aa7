/*
 * Turns the texts of a linked value list into one title string. initChilds sets up the link and
 * fills the title once; after that each "values-changed" of the list arrives as
 * "audio-routing-change" and rebuilds the title from scratch.
 */
#include "UI/Controls/Panels/CGroupLabel.h"

#include "UI/Params/CValueList.h"

namespace zun
{

void CGroupLabel::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    desc.addEvent<CGroupLabel, &CGroupLabel::onAudioRoutingChange>("audio-routing-change");
}

CError* CGroupLabel::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    m_valueList.init(this, CString(), CString(), this, CString("audio-routing-labels"));
    m_valueList.isRequired = true;
    m_valueList.listen(CString("values-changed"), CString("audio-routing-change"));
    // Called directly, because the list may already hold its values and send no event until they
    // next change.
    return passError(onAudioRoutingChange(), getFullName());
}

CError* CGroupLabel::onAudioRoutingChange()
{
    // The link logs a missing list; the label then keeps its title.
    CValueList* list = m_valueList.operator->();
    if (!list)
        return nullptr;
    const CObjArray<CString>& texts = list->fullTexts();
    if (texts.count() < 1)
        return passError(setAttr(CString("title"), CString("No active channels"), true), getFullName());
    CString title;
    // The separator goes between texts only: "Left" and "Right" give "Left, Right", and a single
    // text stays as it is.
    CObjArray<CString>::join(title, texts, ", ");
    return passError(setAttr(CString("title"), title, true), getFullName());
}

} // namespace zun
