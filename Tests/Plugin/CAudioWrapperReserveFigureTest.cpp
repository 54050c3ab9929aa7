// The product bundle's first instance takes its share of the pool's reserve from
// a figure measured when the bundle was built (with a margin for what differs
// between processes), instead of measuring on a scratch instance while the host
// waits. Class by class the figure must cover what a scratch instance measures in
// a fresh process like a host's, or the audio thread grows the pool; in all it
// stays near it, or the reserve holds memory for nothing. Measured as the build
// measures it: with the app-data stores, while one instance lives.
#include "ProductInstance.h"

#include "Core/Memory/CZunMemReserve.h"
#include "Support/ConfigFolder.h"

#include <gtest/gtest.h>

namespace zun
{
// Made by the bundle's build (Tools/PoolReserveMaker).
extern const CZunMemUsage g_productWorstCaseBuild;
} // namespace zun

using namespace zun;
using namespace zuntest;

namespace
{

TEST(ProductReserveFigureTest, TheBuiltFigureCoversWhatAScratchInstanceMeasures)
{
    if (CZunMemAllocator::kVisibleToSanitizers)
    {
        GTEST_SKIP() << "the pool keeps no reserve in this build";
    }
    CConfigFolder config;
    ASSERT_TRUE(config.open());
    ASSERT_EQ(productSharedErrors(), "");
    ProductInstance w;
    ASSERT_EQ(chainText(w.init()), "");
    const CZunMemUsage measured = CAudioWrapper::measureWorstCaseBuildNow();
    ASSERT_GT(measured.total(), 0u);
    for (int c = 0; c < CZunMemUsage::kCount; ++c)
    {
        EXPECT_GE(g_productWorstCaseBuild.blocks[c], measured.blocks[c]) << "class " << c;
    }
    EXPECT_LE(g_productWorstCaseBuild.total(), measured.total() + measured.total() / 2);
}

} // namespace
