// The creators of the window layer's objects ("ui:ui-event-bridge",
// "ui:url-opener"), for the application's creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiWindowsCreators[];

} // namespace zun
