// "ui:history": the editor's undo panel. It shows the interface client's copy of
// the audio side's undo history in its ".history-list" (a value list), disables
// ".button-undo" and ".button-redo" at the ends, and moves the history by asking
// the audio side for a position; it never changes the client's copy itself. With
// "is-log-enabled" a ".button-select" shows the current position.
// Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace zun
{

class CAudioInterfaceClient;
class CValueList;

class CHistory : public CView
{
public:
    CHistory() noexcept = default;
    ~CHistory() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // Finds the children (a missing one is the error) and binds the client,
    // following its "undo-history-changed".
    [[nodiscard]] CError* initChilds() override;
    // Jumps to the chosen entry: "index", 0 when absent.
    [[nodiscard]] CError* onPopupResult(CAttrMap& args) override;

    // \name Events
    [[nodiscard]] virtual CError* onHistoryChange();
    [[nodiscard]] virtual CError* onRedoClicked();
    [[nodiscard]] virtual CError* onUndoClicked();

private:
    // Positions are not range-checked here: the ends' buttons are disabled, and
    // the audio side ignores a position outside its history.
    void moveTo(uint32_t position);

    CObject* m_undoButton = nullptr;
    CObject* m_selectButton = nullptr;
    CObject* m_redoButton = nullptr;
    CValueList* m_list = nullptr;
    CTarget<CAudioInterfaceClient*> m_client;
};

} // namespace zun
