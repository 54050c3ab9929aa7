// Plain text to and from the clipboard. Editor thread; no state between calls.
#pragma once

#include "Core/Text/CString.h"

namespace zun
{

// The first text flavour of the first item that has one: UTF-16 (surrogate pairs
// combined), UTF-8, or other plain text read byte by byte. Empty when the
// clipboard holds no text or cannot be read.
void getClipboardText(CString& text);
// Replaces the clipboard's content with one item of UTF-8 text; a clipboard that
// cannot be cleared is left as it was.
void setClipboardText(const CString& text);

} // namespace zun
