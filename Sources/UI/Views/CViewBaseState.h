// The state layer of every view: its states, morphs and declarative commands live
// in a state-data record that a document gives the view. A view without that
// record has neither states nor commands, and the operations here then succeed
// without doing anything. Main thread only.
#pragma once

#include "UI/Views/CViewBasePlacement.h"

namespace zun
{

class CViewBaseState : public CViewBasePlacement
{
public:
    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;

    // Runs the view's commands bound to the event name.
    [[nodiscard]] virtual CError* runCommand(const CString& event, CAttrMap* args);
    [[nodiscard]] virtual CError* setState(const CString& state, bool immediate);
    [[nodiscard]] virtual CError* unsetState(const CString& state, bool immediate);
    [[nodiscard]] virtual CError* onStateChanged();
    // Seconds on the window's frame clock; the view class reads its window's.
    virtual double getCurrentTime() const { return 0.0; }
    // The name of the colour state the view is in; empty without state data.
    const CString& colorStateName() const noexcept;

    // \name Events
    [[nodiscard]] virtual CError* onSetState(CAttrMap& args);
    [[nodiscard]] virtual CError* onTimer();
    [[nodiscard]] virtual CError* onUnsetState(CAttrMap& args);

    void* stateData() const noexcept { return m_stateData; }

private:
    void* m_stateData = nullptr;
};

} // namespace zun
