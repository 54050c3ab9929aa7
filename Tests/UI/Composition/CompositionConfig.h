// The one settings folder of the composition tests' process: the product's
// shared tree keeps the app-data stores it met first, so every editor of every
// test file must use the same stores.
#pragma once

#include "Support/ConfigFolder.h"

namespace zuntest
{

inline bool compositionConfigOpen()
{
    static CConfigFolder config;
    static const bool configured = config.open();
    return configured;
}

} // namespace zuntest
