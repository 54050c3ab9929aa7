/*
 * Keeps an undo panel in step with the history held by an interface client. A history change
 * arrives as an event, and its handler rewrites the list, the select button's position and the
 * disabled state of the step buttons in one pass. A click or a popup choice sends a position to
 * the client and leaves the widgets alone until the next history event. The buttons found at
 * set-up are used without a further lookup, so set-up has to succeed before events are handled.
 */
#include "UI/Presets/CHistory.h"

#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Params/CValueList.h"

namespace zun
{

void CHistory::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    desc.addEvent<CHistory, &CHistory::onHistoryChange>("history-change");
    desc.addEvent<CHistory, &CHistory::onRedoClicked>("redo-clicked");
    desc.addEvent<CHistory, &CHistory::onUndoClicked>("undo-clicked");
}

CError* CHistory::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    if (CError* e = findObjectChecked(m_redoButton, CString(".button-redo")))
        return passError(e, getFullName());
    if (CError* e = findObjectChecked(m_undoButton, CString(".button-undo")))
        return passError(e, getFullName());
    if (CError* e = findObjectChecked(m_list, CString(".history-list")))
        return passError(e, getFullName());
    // Without this attribute m_selectButton stays null, and onHistoryChange takes the null as the
    // sign to skip the position display.
    if (getAttrBool("is-log-enabled"))
        if (CError* e = findObjectChecked(m_selectButton, CString(".button-select")))
            return passError(e, getFullName());
    m_client.init(this, CString(), CString("history-change"), nullptr, CString("interface-client"));
    m_client.isRequired = true;
    m_client.listen(CString("undo-history-changed"), CString("history-change"));
    return nullptr;
}

CError* CHistory::onHistoryChange()
{
    CAudioInterfaceClient* client = m_client.operator->();
    if (!client || !m_list)
        return nullptr;
    const uint32_t position = client->undoHistoryPosition();
    // Steps of one kind (two gain changes) would read alike in the list: a
    // repeated name gets its count, "Gain change (2)", so each step can be told
    // from the others and picked.
    const CObjArray<CString>& names = client->undoHistoryNames();
    CObjArray<CString> shown;
    for (int32_t i = 0; i < names.count(); ++i)
    {
        // Counts equal names before this one, so the first keeps its plain name: Gain, Pan, Gain
        // is shown as Gain, Pan, Gain (2).
        int64_t earlier = 0;
        for (int32_t j = 0; j < i; ++j)
            earlier += names[j] == names[i] ? 1 : 0;
        shown.add(earlier == 0 ? names[i] : names[i] + " (" + CString(earlier + 1) + ")");
    }
    if (CError* e = m_list->setValues(shown))
        return passError(e, getFullName());
    if (m_selectButton)
        if (CError* e = m_selectButton->setAttrInt(CString("selected-item"), int32_t(position), true))
            return passError(e, getFullName());
    const uint32_t n = uint32_t(m_list->count());
    // Tested before n - 1 is used, because on an unsigned 0 that wraps to the largest value. With
    // three entries, position 2 disables redo and position 0 disables undo.
    const bool none = n == 0 || position == CParamInterfaceClient::kNone;
    const CString disabled("is-disabled");
    if (CError* e = m_redoButton->setAttrInt(disabled, none || position == n - 1 ? 1 : 0, true))
        return passError(e, getFullName());
    if (CError* e = m_undoButton->setAttrInt(disabled, none || position == 0 ? 1 : 0, true))
        return passError(e, getFullName());
    return nullptr;
}

void CHistory::moveTo(uint32_t position)
{
    if (CAudioInterfaceClient* client = m_client.operator->())
        client->setUndoHistoryPos(position);
}

CError* CHistory::onRedoClicked()
{
    // The step starts from the client's position at the time of the click, not from the one last
    // shown.
    if (CAudioInterfaceClient* client = m_client.operator->())
        client->setUndoHistoryPos(client->undoHistoryPosition() + 1);
    return nullptr;
}

CError* CHistory::onUndoClicked()
{
    if (CAudioInterfaceClient* client = m_client.operator->())
        client->setUndoHistoryPos(client->undoHistoryPosition() - 1);
    return nullptr;
}

CError* CHistory::onPopupResult(CAttrMap& args)
{
    moveTo(uint32_t(argInt(args, "index")));
    return nullptr;
}

} // namespace zun
