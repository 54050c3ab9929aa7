// A text view as a popup menu: an item with a sub-list opens a cascaded popup
// list beside it, on a click or when the pointer rests on it; any other chosen
// item goes as "popup-result" to the control that opened the first list.
// Main thread only.
#include "Core/Objects/CAttrValue.h"
#include "UI/Lists/CDynList.h"
#include "UI/Text/CTextView.h"

namespace zun
{

void CTextView::initPopupListHandlers(CClassDesc& desc)
{
    using C = CTextView;
    desc.addEventWithArgs<C, &C::onAutoClick>("auto-click");
}

CError* CTextView::openChildPopupList(int32_t item, bool& opened)
{
    opened = false;
    CDynList* list = m_dynListLink.get();
    if (!list)
        return nullptr;
    // Shuts the sub-list this view has open.
    CAttrMap none;
    if (CError* e = runEvent(CString("popup-toggle"), none))
        return fail(e);
    if (list->getChildListId(m_listId, m_wrapper->selectedParagraph) == -1)
        return nullptr;
    opened = true;
    CAttrMap args;
    args["popup-tag"].setText(CString("ui:window-app-popup-list"));
    args["is-local-popup"].setInt(1);
    args["is-popup-window"].setInt(0);
    args["is-same-width"].setInt(0);
    // A reference, so that every level reports to the first opener.
    args["original-opener"].setText(CString("{original-opener}"));
    args["popup-dynamic-list-parent-id"].setInt(m_listId);
    args["popup-dynamic-list-parent-item"].setInt(item);
    args["popup-inner-border"].setText(CString("LR6"));
    args["popup-result-target-redirect-attr"].setText(CString("original-opener"));
    args["popup-text-alignment"].setText(CString("left"));
    args["shift-x"].setInt(-5);
    args["shift-y"].setDouble(m_wrapper->paragraph(item).startY / windowScale());
    args["window-alignment"].setText(CString("right"));
    return fail(runEvent(CString("popup-toggle"), args));
}

CError* CTextView::onAutoClick(CAttrMap& args)
{
    const int32_t before = m_wrapper->selectedParagraph;
    m_wrapper->onParagraphClick(argDouble(args, "x"), argDouble(args, "y"));
    const int32_t after = m_wrapper->selectedParagraph;
    if (after == before)
        return nullptr;
    bool opened = false;
    return openChildPopupList(after, opened);
}

CError* CTextView::deliverChoice(int32_t item)
{
    CObject* target = findObject(getAttrString("result-target"));
    bool opened = false;
    if (CError* e = openChildPopupList(item, opened))
        return e;
    if (opened || !target)
        return nullptr;
    const CString& indexAttr = getAttrString("result-target-index-attr");
    if (!indexAttr.isEmpty())
        if (CError* e = target->setAttrInt(indexAttr, item, true))
            return fail(e);
    const CString& redirectAttr = getAttrString("result-target-redirect-attr");
    if (redirectAttr.isEmpty())
        return nullptr;
    CObject* redirect = findObject(target->getAttrString(redirectAttr.c_str()));
    if (!redirect)
        return nullptr;
    CAttrMap args;
    CDynList* list = m_dynListLink.get();
    if (list)
        if (CError* e = list->getItemSelectionParams(m_listId, item, args))
            return fail(e);
    args["list-id"].setInt(list ? m_listId : -1);
    args["index"].setInt(item);
    args["text"].setText(item >= 0 && item < m_sourceTexts.count() ? m_sourceTexts[item]
                                                                   : m_wrapper->paragraph(item).text);
    CView* top = getRootView();
    args["source-popup"].setText(top ? top->getFullName() : CString());
    return fail(redirect->runEvent(CString("popup-result"), args));
}

} // namespace zun
