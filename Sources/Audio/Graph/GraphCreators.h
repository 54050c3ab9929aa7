// The creators of the process-graph definitions, as one table ending with
// kEndOfCreators. The product places these rows in its creator tables; tests
// register the table alone. The link-state definition has no creator: documents
// cannot declare one.
#pragma once

#include "Core/Objects/CClassDesc.h"

namespace zun
{

extern const CCreatorEntry g_audioGraphCreators[];

} // namespace zun
