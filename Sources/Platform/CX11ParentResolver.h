// The window a file chooser should belong to: window managers honour
// transient-for only on top-level windows, and an editor is a child of the host's
// window, so the chooser is named after the top-level ancestor.
#pragma once

#include "Platform/CFileChooser.h"

#include <cstdint>

namespace zun::platform
{

// The ancestor of window that is a child of the root window (the window itself
// when it is one); 0 when the window does not exist. display is an Xlib Display*.
uint64_t x11TopLevelAncestor(void* display, uint64_t window);

// A resolver that asks the server of $DISPLAY through a connection of its own,
// made for each request, so that it does not depend on any editor's connection
// living as long as the chooser does. Without a display the window is kept.
CParentResolver x11ParentResolver();

} // namespace zun::platform
