// For a run of steps that all go on though one fails, as the endings of a
// gesture: the caller returns the first failure, the later ones go to the log.
#pragma once

#include "Core/Text/CError.h"

namespace zun
{

// The first chain stays in first for the caller to return; every later one is
// reported and deleted.
inline void keepFirstError(CError*& first, CError* e)
{
    if (!e)
        return;
    if (!first)
        first = e;
    else
        reportAndDeleteErrors(e);
}

} // namespace zun
