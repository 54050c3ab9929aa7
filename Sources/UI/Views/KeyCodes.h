// The codes a "keycode" of key events carries besides characters (1 to
// 0xDFFF). They sit on the views' floor so that the windows, which translate
// and route keys, and every control that takes keys name them alike.
#pragma once

#include <cstdint>

namespace zun::keys
{

enum EKey : int32_t
{
    kKeyEscape = 0xE001,
    kKeyInsert = 0xE002, // no key of this platform sends it; other senders do
    kKeyDelete = 0xE003,
    kKeyBackspace = 0xE004,
    kKeyTab = 0xE005,
    kKeyReturn = 0xE006,
    kKeyHome = 0xE007,
    kKeyEnd = 0xE008,
    kKeyPageUp = 0xE009,
    kKeyPageDown = 0xE00A,
    kKeyLeft = 0xE00B,
    kKeyRight = 0xE00C,
    kKeyUp = 0xE00D,
    kKeyDown = 0xE00E,
    kKeyUnused1 = 0xE00F, // dropped by the shortcut translation
    kKeyUnused2 = 0xE010,
    kKeySelectAll = 0xE014,
    kKeyCut = 0xE015,
    kKeyCopy = 0xE016,
    kKeyPaste = 0xE017,
    kKeyUndo = 0xE018,
    kKeyRedo = 0xE019,
};

} // namespace zun::keys
