/*
 * Translates modifier flags into key bits and finds the screen under a point.
 */
#include "Platform/CDesktop.h"

namespace zun::platform
{

uint32_t CDesktop::currentKeyModifiers() const
{
    const uint32_t flags = modifierFlags();
    // Flags other than these three are dropped.
    uint32_t bits = 0;
    if (flags & kModCommand)
        bits |= kKeyModCommand;
    if (flags & kModShift)
        bits |= kKeyModShift;
    if (flags & kModOption)
        bits |= kKeyModOption;
    return bits;
}

bool CDesktop::screenContaining(double x, double y, CScreenInfo& out) const
{
    // NSPointInRect: left and bottom edges inside, right and top edges outside.
    for (const CScreenInfo& s : screens())
    {
        const CSurfaceRect& f = s.frame;
        // A screen at x 0 of width 100 holds 0 but not 100, so adjoining screens never share a
        // point.
        if (x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height)
        {
            out = s;
            return true;
        }
    }
    return false;
}

} // namespace zun::platform
