// The X11 files keep the display as void* in their headers, so that only they
// include Xlib; this gives it its type back.
#pragma once

#include <X11/Xlib.h>

namespace zun::platform
{

inline ::Display* dpy(void* d) noexcept
{
    return static_cast<::Display*>(d);
}

} // namespace zun::platform
