// "ui:mouse-move-notifier": an invisible view that re-sends the mouse events it
// receives. Each of the fifteen can go to the "target-view" under the event
// name of its attribute ("mouse-press-event" and so on; empty sends nothing),
// and with "is-send-to-parent" first to the parent view unchanged. The
// notifier's own commands and hover state never run. An event that arrives
// while the notifier is forwarding (a target or parent that sends it back) is
// dropped with a log line. Main thread.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace zun
{

class CMouseMoveNotifier : public CView
{
public:
    // The fifteen mouse events in storage order.
    enum Event
    {
        kCancel = 0,
        kCancelR,
        kEnter,
        kEnterTop,
        kExit,
        kExitTop,
        kMove,
        kPress,
        kPressR,
        kRelease,
        kReleaseR,
        kTopExit,
        kWheel,
        kXButtonPress,
        kXButtonRelease,
        kEventCount
    };

    CMouseMoveNotifier() noexcept = default;
    ~CMouseMoveNotifier() override = default;

    // CView's, then the configuration, read once.
    [[nodiscard]] CError* init() override;

    [[nodiscard]] CError* onMouseCancel() override;
    [[nodiscard]] CError* onMouseCancelR() override;
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseEnterTop() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseExitTop() override;
    [[nodiscard]] CError* onMouseTopExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePressR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseReleaseR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseXButtonPress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseXButtonRelease(CAttrMap& args) override;

    const CString& forwardedName(Event event) const noexcept { return m_names[event]; }

private:
    // The parent first (its error stops before the target), then the target
    // under the stored name; args null for the events without parameters.
    [[nodiscard]] CError* forward(Event event, CAttrMap* args);

    CString m_names[kEventCount];
    CView* m_parentView = nullptr;
    CTarget<CView*> m_target;
    bool m_forwarding = false;
};

} // namespace zun
