// The creators of the message-interface connectors, for the application's
// creator registration.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_messageCreators[];

} // namespace zun
