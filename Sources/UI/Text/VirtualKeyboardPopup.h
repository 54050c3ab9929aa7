// The on-screen keyboard as the views that take keys from it open and type
// with it: one keyboard per window, and its keys typed as key presses. Main
// thread only.
#pragma once

#include "Core/Objects/CAttrValue.h"

namespace zun
{

class CError;
class CObject;
class CView;

// Opens view's keyboard popup ("virtual-keyboard-tag") below it. With a window,
// the keyboard it opened last is closed first and the new one is recorded as
// its "last-virtual-keyboard".
[[nodiscard]] CError* openVirtualKeyboardPopup(CView& view, CObject* window);
// A "virtual-keyboard-press" on view: the key labelled "key" runs view's
// "key-press", the caps key flips the "caps-button" instead; no label types
// nothing.
[[nodiscard]] CError* pressVirtualKey(CView& view, CAttrMap& args);

} // namespace zun
