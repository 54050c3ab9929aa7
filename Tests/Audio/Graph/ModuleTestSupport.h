// Registers the module creator table once per test process, whichever suite
// comes first.
#pragma once

#include "Audio/Graph/ModuleCreators.h"
#include "ProcessTestSupport.h"

namespace zuntest
{

inline void registerModuleCreatorsOnce()
{
    if (zun::findCreator(zun::CString("audio:modGain")))
        return;
    zun::CError* e = zun::registerCreatorTable(zun::g_audioModuleCreators);
    EXPECT_EQ(e, nullptr) << errorText(e);
}

} // namespace zuntest
