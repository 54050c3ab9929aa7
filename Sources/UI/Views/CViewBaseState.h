// The state layer of every view: named states declared by "ui:view-state"
// children, the morphs that move the view between their combinations ("opacity",
// "width" and "height" eased over "duration", the colour target cross-faded over
// "morph-duration"), and the declarative commands of "ui:view-command" children.
// The state data exists only for views that use states or commands; without it
// the operations succeed without doing anything. Morphs step on the "render"
// event of the window object (the root view's "window"). Main thread only.
#pragma once

#include "UI/Views/CViewBasePlacement.h"

#include <cstdint>

namespace zun
{

class CViewCommand;
class CViewState;
class CViewStateData;
struct CViewAttrMorph;
struct CViewColorTarget;

class CViewBaseState : public CViewBasePlacement
{
public:
    // Direct "run-event" commands that run further commands stop at this depth
    // with an error, so a command that reaches its own event cannot recurse
    // without end.
    static constexpr int kMaxCommandDepth = 32;

    CViewBaseState() noexcept = default;
    ~CViewBaseState() override;

    static void initHandlerTable(CClassDesc& desc);

    // Creates the state data when the view shows a "color-state" or an
    // "image-set-range", or asks for it with "has-view-states".
    [[nodiscard]] CError* init() override;
    // The declared states and commands have registered: applies the states.
    [[nodiscard]] CError* initChilds() override;

    // \name States (names separated by blanks; immediate skips the morphs)
    [[nodiscard]] virtual CError* setState(const CString& names, bool immediate);
    [[nodiscard]] virtual CError* unsetState(const CString& names, bool immediate);
    // The whole text is one name: unset when active, else set.
    [[nodiscard]] CError* toggleState(const CString& name, bool immediate);
    // Recomputes the combination of the active states and starts the morphs.
    [[nodiscard]] CError* applyStates(bool immediate);
    bool isStateActive(const CString& name) const;
    // A colour cross-fade or an attribute morph runs.
    bool isMorphing() const noexcept;

    // \name Registration by the state and command children
    [[nodiscard]] CError* registerViewState(const CString& name, CViewState* state);
    void removeViewState(const CString& name);
    // The attribute set a state gives the view, "duration" and "morph-duration" included.
    [[nodiscard]] CError* addViewState(CViewState* state, CAttrMap& out);
    void addCommand(const CString& event, CViewCommand* command);
    void removeCommand(const CString& event, CViewCommand* command);

    // \name Commands
    // Runs the view's commands bound to the event name; args are what the caller
    // received (for "run-event-forward-params"), or null. A command may release
    // its view or itself: the run then ends after that step, with success.
    [[nodiscard]] virtual CError* runCommand(const CString& event, CAttrMap* args);

    // Seconds on the window's frame clock; the view class reads its window's.
    virtual double getCurrentTime() const { return 0.0; }
    // The colour state the view shows outside a cross-fade; empty without state data.
    const CString& colorStateName() const noexcept;
    CViewStateData* stateData() const noexcept { return m_stateData; }

    // \name Events
    [[nodiscard]] virtual CError* onSetState(CAttrMap& args);
    [[nodiscard]] virtual CError* onTimer();
    [[nodiscard]] virtual CError* onUnsetState(CAttrMap& args);

private:
    CViewStateData& ensureStateData();
    CError* changeStates(const CString& names, bool add, bool immediate);
    CError* startAttrMorph(CViewAttrMorph& morph, const CString& name, const CString& target,
                           double duration);
    CError* stepAttrMorphs();
    CError* stepAttrMorph(CViewAttrMorph& morph);
    CError* startColorMorph(const CViewColorTarget& target, double duration);
    void stepColorMorph();
    // Subscribes "timer" to "render" of the window object, or ends it.
    void listenRender(bool on);
    CError* runOneCommand(CViewCommand* command, const CString& event, CAttrMap* args, bool& gone);

    CViewStateData* m_stateData = nullptr;
};

} // namespace zun
