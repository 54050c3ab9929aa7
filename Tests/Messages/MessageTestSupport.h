// The message creators, registered once per test process whichever test of the
// binary comes first.
#pragma once

#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "Messages/MessageCreators.h"

#include <gtest/gtest.h>

namespace zuntest
{

// The object tests' creators (Tests/Core/ObjectFixture.h). Their table also names
// "core:object", which the parameter tests register only when it is missing: a
// fixture that builds parameter trees calls this first, so both agree in one process.
void registerObjectTestCreators();

inline void registerMessageCreators()
{
    if (zun::findCreator(zun::CString(zun::g_messageCreators[0].name)))
        return;
    zun::CError* e = zun::registerCreatorTable(zun::g_messageCreators);
    EXPECT_EQ(e, nullptr);
    zun::deleteError(e);
}

} // namespace zuntest
