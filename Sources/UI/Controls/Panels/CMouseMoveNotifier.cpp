/*
 * Passes each mouse event on to up to two receivers. The handlers only choose an Event value and
 * hand it to forward, which uses it as the index both into kEvents, for the fixed name the parent
 * gets, and into m_names, for the configured name the target gets. init fills m_names and the two
 * receivers. m_forwarding is set while receivers run, so an event that comes back to this view
 * meanwhile ends in forward instead of starting another round.
 */
#include "UI/Controls/Panels/CMouseMoveNotifier.h"

#include "Core/Text/CError.h"

namespace zun
{

namespace
{

// event is the name sent to the parent; attr is the attribute that holds the name to send to the
// target.
struct EventNames
{
    const char* event;
    const char* attr;
};

// By CMouseMoveNotifier::Event.
constexpr EventNames kEvents[CMouseMoveNotifier::kEventCount] = {
    {"mouse-cancel", "mouse-cancel-event"},
    {"mouse-cancel-r", "mouse-cancel-r-event"},
    {"mouse-enter", "mouse-enter-event"},
    {"mouse-enter-top", "mouse-enter-top-event"},
    {"mouse-exit", "mouse-exit-event"},
    {"mouse-exit-top", "mouse-exit-top-event"},
    {"mouse-move", "mouse-move-event"},
    {"mouse-press", "mouse-press-event"},
    {"mouse-press-r", "mouse-press-r-event"},
    {"mouse-release", "mouse-release-event"},
    {"mouse-release-r", "mouse-release-r-event"},
    {"mouse-top-exit", "mouse-top-exit-event"},
    {"mouse-wheel", "mouse-wheel-event"},
    {"mouse-xbutton-press", "mouse-xbutton-press-event"},
    {"mouse-xbutton-release", "mouse-xbutton-release-event"},
};

// Clears the forwarding flag on every way out.
class CForwardingScope
{
public:
    // Sets the flag without looking at its old value, so the caller has to test it first.
    explicit CForwardingScope(bool& flag) noexcept
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~CForwardingScope() { m_flag = false; }
    // A copy would clear the flag when it is destroyed, while the original is still forwarding.
    CForwardingScope(const CForwardingScope&) = delete;
    CForwardingScope& operator=(const CForwardingScope&) = delete;

private:
    bool& m_flag;
};

} // namespace

CError* CMouseMoveNotifier::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    // Null doubles as the switch: forward skips the parent step when sending to it is off or there
    // is no parent.
    m_parentView = getAttrBool("is-send-to-parent") ? getParentView() : nullptr;
    // The index ties three things together: the enum, kEvents and m_names have to keep the same
    // order. kMove is 6, so its row has to be the seventh.
    for (int i = 0; i < kEventCount; ++i)
        m_names[i] = getAttrString(kEvents[i].attr);
    m_target.init(this, CString(), CString(), this, CString("target-view"));
    return nullptr;
}

CError* CMouseMoveNotifier::forward(Event event, CAttrMap* args)
{
    // Tested before the scope below is created, which would otherwise make each event look like a
    // returning one.
    if (m_forwarding)
    {
        // A target or parent that sends the event back would recurse for ever.
        logLineWithContext(
            "Mouse notifier: event dropped while forwarding (loop through its target or parent)",
            getFullName());
        return nullptr;
    }
    CForwardingScope scope(m_forwarding);
    CAttrMap none;
    CAttrMap& params = args ? *args : none;
    // Comes before the name test, so the parent also gets events for which no target name is
    // configured.
    if (m_parentView)
        if (CError* e = m_parentView->runEvent(CString(kEvents[event].event), params))
            return passError(e, getFullName());
    if (m_names[event].isEmpty())
        return nullptr;
    CView* target = m_target.get();
    if (!target)
        return nullptr;
    // A fresh map, so anything the parent's handler may have put into its own doesn't reach the
    // target. When args is given, both receivers are handed that same map.
    CAttrMap empty;
    return passError(target->runEvent(m_names[event], args ? *args : empty), getFullName());
}

CError* CMouseMoveNotifier::onMouseCancel()
{
    // Null marks an event without parameters; forward supplies empty maps for it.
    return passError(forward(kCancel, nullptr), getFullName());
}

CError* CMouseMoveNotifier::onMouseCancelR()
{
    return passError(forward(kCancelR, nullptr), getFullName());
}

CError* CMouseMoveNotifier::onMouseEnter()
{
    return passError(forward(kEnter, nullptr), getFullName());
}

CError* CMouseMoveNotifier::onMouseEnterTop()
{
    return passError(forward(kEnterTop, nullptr), getFullName());
}

CError* CMouseMoveNotifier::onMouseExit()
{
    return passError(forward(kExit, nullptr), getFullName());
}

CError* CMouseMoveNotifier::onMouseExitTop()
{
    return passError(forward(kExitTop, nullptr), getFullName());
}

// A separate event from onMouseExitTop, with its own enum value, name and attribute, so the two
// can't be swapped.
CError* CMouseMoveNotifier::onMouseTopExit()
{
    return passError(forward(kTopExit, nullptr), getFullName());
}

CError* CMouseMoveNotifier::onMouseMove(CAttrMap& args)
{
    // Passes the caller's own map on, so the receivers get the event's parameters as they came in.
    // The handlers below do the same.
    return passError(forward(kMove, &args), getFullName());
}

CError* CMouseMoveNotifier::onMousePress(CAttrMap& args)
{
    return passError(forward(kPress, &args), getFullName());
}

CError* CMouseMoveNotifier::onMousePressR(CAttrMap& args)
{
    return passError(forward(kPressR, &args), getFullName());
}

CError* CMouseMoveNotifier::onMouseRelease(CAttrMap& args)
{
    return passError(forward(kRelease, &args), getFullName());
}

CError* CMouseMoveNotifier::onMouseReleaseR(CAttrMap& args)
{
    return passError(forward(kReleaseR, &args), getFullName());
}

CError* CMouseMoveNotifier::onMouseWheel(CAttrMap& args)
{
    return passError(forward(kWheel, &args), getFullName());
}

CError* CMouseMoveNotifier::onMouseXButtonPress(CAttrMap& args)
{
    return passError(forward(kXButtonPress, &args), getFullName());
}

CError* CMouseMoveNotifier::onMouseXButtonRelease(CAttrMap& args)
{
    return passError(forward(kXButtonRelease, &args), getFullName());
}

} // namespace zun
