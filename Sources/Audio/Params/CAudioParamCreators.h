// The creators of the parameter definitions and value converters, as one table
// ending with kEndOfCreators. The product places these rows in its creator
// tables; tests register the table alone.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_audioParamCreators[];

} // namespace zun
