/*
 * Fills the class table with a view's click-through attribute and input events, reads the input
 * flags at init and gives each event its default reaction. A default either returns null at once
 * or goes through runCommandFor(), which runs the command of that event name and passes an error
 * on with this view's full name. Enter and exit go on to change the "hover" state once their
 * command has succeeded. The event names stand both in the table and in the handlers, so a renamed
 * event has to be changed in both.
 */
#include "UI/Views/CViewBaseCtlEvents.h"

#include "Core/Objects/CAttrFields.h"

namespace zun
{

void CViewBaseCtlEvents::initHandlerTable(CClassDesc& desc)
{
    CViewBaseState::initHandlerTable(desc);
    using E = CViewBaseCtlEvents;
    // The table writes straight into m_clickThrough, and a value that does not convert counts as
    // false. The other four flags get no entry here, so they keep what init() read.
    addFieldAttr<&CViewBaseCtlEvents::m_clickThrough, [](CAttrValue& v)
                 {
                     return attrBoolOr(v, false);
                 }>(desc, "is-click-through");
    // A handler without parameters goes through addEvent, one taking a CAttrMap through
    // addEventWithArgs. The handlers are virtual, so an override in a derived class is reached
    // through these same entries.
    desc.addEvent<E, &E::onBlur>("blur");
    desc.addEventWithArgs<E, &E::onFocus>("focus");
    desc.addEventWithArgs<E, &E::onKeyPress>("key-press");
    desc.addEventWithArgs<E, &E::onKeyRelease>("key-release");
    desc.addEvent<E, &E::onMouseCancel>("mouse-cancel");
    desc.addEvent<E, &E::onMouseCancelR>("mouse-cancel-r");
    desc.addEvent<E, &E::onMouseEnter>("mouse-enter");
    desc.addEvent<E, &E::onMouseEnterTop>("mouse-enter-top");
    desc.addEvent<E, &E::onMouseExit>("mouse-exit");
    desc.addEvent<E, &E::onMouseExitTop>("mouse-exit-top");
    desc.addEvent<E, &E::onMouseTopExit>("mouse-top-exit");
    desc.addEventWithArgs<E, &E::onMouseMove>("mouse-move");
    desc.addEventWithArgs<E, &E::onMousePress>("mouse-press");
    desc.addEventWithArgs<E, &E::onMousePressR>("mouse-press-r");
    desc.addEventWithArgs<E, &E::onMouseRelease>("mouse-release");
    desc.addEventWithArgs<E, &E::onMouseReleaseR>("mouse-release-r");
    desc.addEventWithArgs<E, &E::onMouseWheel>("mouse-wheel");
    desc.addEventWithArgs<E, &E::onMouseXButtonPress>("mouse-xbutton-press");
    desc.addEventWithArgs<E, &E::onMouseXButtonRelease>("mouse-xbutton-release");
}

// The base has to succeed first; if it fails, the flags are not read and stay false.
CError* CViewBaseCtlEvents::init()
{
    if (CError* e = CViewBaseState::init())
        return passError(e, getFullName());
    m_clickThrough = getAttrBool("is-click-through");
    m_focusable = getAttrBool("is-focusable");
    m_intercepting = getAttrBool("is-intercepting");
    m_interceptingAllowChilds = getAttrBool("is-intercepting-allow-childs");
    m_interceptingHoverOther = getAttrBool("is-intercepting-hover-other");
    return nullptr;
}

// The view reaches its window through the root view, whose "window" attribute holds the path, and
// leaves the change of focus to the window's "focus-lost" event. A missing root, an empty path or
// a path that finds nothing ends the call with null.
CError* CViewBaseCtlEvents::releaseKeyFocus()
{
    const CViewBasePlacement* top = rootView();
    if (!top)
        return nullptr;
    const CString& path = top->getAttrString("window");
    CObject* window = path.isEmpty() ? nullptr : findObject(path);
    if (!window)
        return nullptr;
    return passError(window->runEvent("focus-lost"), getFullName());
}

CError* CViewBaseCtlEvents::runCommandFor(const char* event, CAttrMap* args)
{
    return passError(runCommand(event, args), getFullName());
}

CError* CViewBaseCtlEvents::onBlur()
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onFocus(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onKeyPress(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onKeyRelease(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseCancel()
{
    return runCommandFor("mouse-cancel", nullptr);
}

CError* CViewBaseCtlEvents::onMouseCancelR()
{
    return runCommandFor("mouse-cancel-r", nullptr);
}

// A failing command returns before the state is touched, so "hover" is then not set.
CError* CViewBaseCtlEvents::onMouseEnter()
{
    if (CError* e = runCommandFor("mouse-enter", nullptr))
        return e;
    return passError(setState("hover", false), getFullName());
}

CError* CViewBaseCtlEvents::onMouseEnterTop()
{
    return nullptr;
}

// The mirror of onMouseEnter(): if the command fails, "hover" stays set.
// CViewBasePlacement::setDisabled() runs this event too, so a change of the disabled flag also
// drops the hover state.
CError* CViewBaseCtlEvents::onMouseExit()
{
    if (CError* e = runCommandFor("mouse-exit", nullptr))
        return e;
    return passError(unsetState("hover", false), getFullName());
}

CError* CViewBaseCtlEvents::onMouseExitTop()
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseTopExit()
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseMove(CAttrMap& args)
{
    return runCommandFor("mouse-move", &args);
}

CError* CViewBaseCtlEvents::onMousePress(CAttrMap& args)
{
    return runCommandFor("mouse-press", &args);
}

CError* CViewBaseCtlEvents::onMousePressR(CAttrMap& args)
{
    return runCommandFor("mouse-press-r", &args);
}

CError* CViewBaseCtlEvents::onMouseRelease(CAttrMap& args)
{
    return runCommandFor("mouse-release", &args);
}

CError* CViewBaseCtlEvents::onMouseReleaseR(CAttrMap& args)
{
    return runCommandFor("mouse-release-r", &args);
}

CError* CViewBaseCtlEvents::onMouseWheel(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseXButtonPress(CAttrMap&)
{
    return nullptr;
}

CError* CViewBaseCtlEvents::onMouseXButtonRelease(CAttrMap&)
{
    return nullptr;
}

} // namespace zun
