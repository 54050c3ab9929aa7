// The product's eight creator tables, registered in this order at start-up: one
// row for every class that the product's documents may name. Rows reuse the
// create and registration functions of each folder's own table.
#pragma once

#include "Core/App/CApplication.h"

namespace zun
{

extern const CCreatorEntry* const g_productCreatorTables[CApplicationSetup::kTableCount];

// Gives an application setup the product's tables.
void setProductCreatorTables(CApplicationSetup& setup);

} // namespace zun
