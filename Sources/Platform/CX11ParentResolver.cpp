#include "Platform/CX11ParentResolver.h"

#include <X11/Xlib.h>

namespace zun::platform
{

namespace
{

// A window that vanishes between two queries must not end the host.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

uint64_t x11TopLevelAncestor(void* display, uint64_t window)
{
    auto* d = static_cast<Display*>(display);
    if (!d || !window)
        return 0;
    XSync(d, False);
    XErrorHandler previous = XSetErrorHandler(&ignoreErrors);
    Window current = Window(window);
    uint64_t result = 0;
    // Bounded: a tree deeper than this is not one a host builds.
    for (int depth = 0; depth < 64; ++depth)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, current, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
        {
            result = current;
            break;
        }
        current = parent;
    }
    XSync(d, False);
    XSetErrorHandler(previous);
    return result;
}

CParentResolver x11ParentResolver()
{
    return [](uint64_t window) -> uint64_t
    {
        Display* d = XOpenDisplay(nullptr);
        if (!d)
            return window;
        const uint64_t top = x11TopLevelAncestor(d, window);
        XCloseDisplay(d);
        return top ? top : window;
    };
}

} // namespace zun::platform
