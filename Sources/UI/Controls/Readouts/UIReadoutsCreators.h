// The creators of the read-outs ("ui:readout", "ui:readout-alt"), for the
// application's creator tables.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_uiReadoutsCreators[];

} // namespace zun
