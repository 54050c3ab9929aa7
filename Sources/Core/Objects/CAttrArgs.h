// More readers of one argument of an event's set (or one attribute of an
// object's map), beside argBool, argInt, argDouble and argText.
#pragma once

#include "Core/Objects/CAttrValue.h"

namespace zun
{

// The text kept in the map itself, g_emptyString when absent: valid while the
// map and its entry live.
const CString& argString(const CAttrMap& args, const char* name);

// A whole number given as one or as its text: false (out untouched) when
// absent, empty or not a number.
bool readArgInt(const CAttrMap& args, const char* name, int32_t& out);

} // namespace zun
