// The set-up the generator-driven filter modules (FIR and IIR) share in their
// first init: finding the definition's "gen-array" and binding the design
// parameters.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CAudioFilterGenArray;
class CAudioModule;
struct CAudioModuleParam;

// The generator array the definition's "gen-array" names; null, after a log line
// that names the process, when there is none.
CAudioFilterGenArray* findGenArray(const CAudioModule& module);

// Binds every allocation whose parameter name isDesign accepts, in increasing
// id, to a slot of slots, maps its name to the slot's index in names, and points
// its change flag at changed. slots is sized before any binding, so the bound
// addresses never move. Returns the number of design parameters.
int bindDesignParams(CAudioModule& module, bool (*isDesign)(const CString&), CArray<CAudioModuleParam>& slots,
                     CTreeMap<CString, int>& names, uint8_t& changed);

} // namespace zun
