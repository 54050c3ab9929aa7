// The creators of the window layer's objects ("ui:ui-event-bridge",
// "ui:url-opener", the timers, the global settings and the window shared data),
// for the application's creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiWindowsCreators[];

} // namespace zun
