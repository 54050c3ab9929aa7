// The parameter bridge against the real audio side: the copy it keeps, its
// conversions and the changes, resets and undo entries it sends.
#include "ParamsFixture.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <cmath>

using namespace paramtest;

namespace
{

TEST_F(ParamsTest, BridgesReceiveInformationAndValues)
{
    CParamBridge* gain = bridge("gain");
    ASSERT_TRUE(gain->hasInfo());
    EXPECT_EQ(str(gain->info()->visualName), "Gain");
    EXPECT_EQ(gain->getItemCount(0), 3);
    double v[4] = {};
    ASSERT_EQ(gain->getValues(0, 1, v), 1);
    EXPECT_NEAR(v[0], std::pow(10.0, -6.0 / 20.0), 1e-12);
    EXPECT_FALSE(bridge("unknown")->hasInfo());
}

} // namespace
