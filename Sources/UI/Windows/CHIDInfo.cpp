/*
 * Fills the pointer and modifier record from the desktop or from an event's arguments, and tells
 * registered handlers when asked to. Nothing here notifies on its own: whoever moves the pointer
 * calls notifyHandlers.
 */
#include "UI/Windows/CHIDInfo.h"

#include "Platform/CDesktop.h"

namespace zun
{

void CHIDInfo::readFromSystem(const platform::CDesktop& desktop, bool updatePos, bool setBaseline)
{
    if (updatePos)
    {
        const platform::CPoint p = desktop.pointerLocation();
        x = p.x;
        y = p.y;
    }
    const uint32_t keys = desktop.currentKeyModifiers();
    isAlt = (keys & platform::kKeyModOption) != 0;
    isCtrl = (keys & platform::kKeyModCommand) != 0;
    isShift = (keys & platform::kKeyModShift) != 0;
    const uint32_t buttons = desktop.currentButtonState();
    isButtonL = (buttons & platform::kButtonLeft) != 0;
    isButtonR = (buttons & platform::kButtonRight) != 0;
    // The baseline is taken only together with a fresh position; setBaseline alone changes
    // nothing.
    if (updatePos && setBaseline)
    {
        baseX = x;
        baseY = y;
    }
}

void CHIDInfo::readFromEventParams(CAttrMap& args, bool positionOnly)
{
    x = argDouble(args, "x");
    y = argDouble(args, "y");
    if (!positionOnly)
    {
        isButtonL = argBool(args, "is-button-l");
        isButtonR = argBool(args, "is-button-r");
        readModifiers(args);
    }
    // Even with positionOnly the baseline follows the event, so a distance measured from it starts
    // again at 0.
    baseX = x;
    baseY = y;
}

void CHIDInfo::readModifiers(CAttrMap& args)
{
    isAlt = argBool(args, "is-alt");
    isCtrl = argBool(args, "is-ctrl");
    isShift = argBool(args, "is-shift");
}

void CHIDInfo::addHandler(CHIDInfoUpdateHandler* handler)
{
    // A second entry would be told twice, and removeHandler, which stops at the first match, would
    // leave it behind.
    if (!hasHandler(handler))
        handlers.add(handler);
}

void CHIDInfo::removeHandler(CHIDInfoUpdateHandler* handler)
{
    for (int i = 0; i < handlers.count(); ++i)
    {
        if (handlers[i] == handler)
        {
            handlers.removeAt(i);
            return;
        }
    }
}

bool CHIDInfo::hasHandler(const CHIDInfoUpdateHandler* handler) const noexcept
{
    for (const CHIDInfoUpdateHandler* h : handlers)
        if (h == handler)
            return true;
    return false;
}

void CHIDInfo::notifyHandlers()
{
    // A handler may end its drag (and leave the list) while it is told.
    for (int i = 0; i < handlers.count(); ++i)
    {
        CHIDInfoUpdateHandler* h = handlers[i];
        h->handleHIDInfoUpdate();
        // If A of A, B, C leaves, B slides to index 0; stepping back lets the loop's increment
        // land on B instead of skipping it. After the call h is only compared, not used, as the
        // handler may be gone.
        if (i < handlers.count() && handlers[i] != h)
            --i;
    }
}

} // namespace zun
