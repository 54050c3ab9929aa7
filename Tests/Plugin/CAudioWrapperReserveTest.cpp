// The pool's reserve against the routing presets. The first instance of a
// process sizes the reserve from its worst-case builds, which apply every preset
// that a registry lists; the routing registry lists the built-in routing presets
// once the process has its app-data stores, as the bundle does. So this program
// makes the stores before its first instance. With every free block of the
// pool beyond the reserve held elsewhere (as in a long session), the first round
// of routing changes on a thread of the host's processes then takes no memory
// from the system.
#include "SidechainToneBlocks.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Memory/CZunMemReserve.h"
#include "Support/ConfigFolder.h"
#include "Support/RealtimeCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

// Holds every free block of the pool's classes beyond their reserve while it
// lives (the main thread's next top-up then restores the reserve), so that what
// a real-time thread takes comes from the reserve alone.
class CReserveOnly
{
public:
    CReserveOnly()
    {
        for (int c = 0; c < CZunMemUsage::kCount; ++c)
        {
            const size_t bytes = c < CZunMemUsage::kFirstLarge
                                     ? size_t(16) * size_t(c + 1)
                                     : CZunMemAllocator::kLargeClassBase << (c - CZunMemUsage::kFirstLarge);
            for (int guard = 0;
                 guard < 1000000 && CZunMemReserve::freeBlocks(c) > CZunMemReserve::reserved(c); ++guard)
                m_held.push_back(CZunMemAllocator::alloc(bytes));
        }
        (void)CZunMemReserve::topUp();
    }
    ~CReserveOnly()
    {
        for (void* block : m_held)
            CZunMemAllocator::free(block);
    }
    CReserveOnly(const CReserveOnly&) = delete;
    CReserveOnly& operator=(const CReserveOnly&) = delete;

private:
    std::vector<void*> m_held;
};

TEST(ProductReserveTest, TheFirstRoundOfRoutingPresetsFindsItsBlocksInTheReserve)
{
    CConfigFolder config;
    ASSERT_TRUE(config.open());
    ASSERT_EQ(productSharedErrors(), "");
    ProductInstance w;
    void* keys[2] = {};
    ASSERT_EQ(startWithSidechain(w, keys), "");
    auto* io =
        objectAs<CAudioParamRegistry>(w.paramCollector()->findObject(CString("plugin.param-registry-io")));
    ASSERT_NE(io, nullptr);
    const CAudioPresetBank* routings = io->presetList();
    ASSERT_NE(routings, nullptr) << "the routing registry lists no presets";
    // The one that takes the sidechain pair into a group of its own.
    int sidechain = -1;
    for (int k = 0; k < routings->presets.count(); ++k)
        if (routings->presets[k].name.find(CString("Stereo Side-Chain")) >= 0)
            sidechain = k;
    ASSERT_GT(sidechain, 0);
    w.set("eq.band-count", 2);
    w.set("eq.freq", 1000);
    w.set("eq.dyn", std::pow(10.0, -12.0 / 20));
    w.set("eq.dyn-threshold", -30);
    w.set("eq.dyn-sidechain", 1);
    (void)runToneBlocks(w, keys, 8, true);

    CReserveOnly reserveOnly;
    CRealtimeCheck::reset();
    io->applyPreset(routings->presets[sidechain], nullptr, false, -1);
    const double keyed = runToneBlocks(w, keys, 24, true);
    io->applyPreset(routings->presets[0], nullptr, false, -1);
    const double plain = runToneBlocks(w, keys, 24, true);
    const CRealtimeCounts first = CRealtimeCheck::counts();
    std::printf("[realtime] routing presets with the stores, first round: allocations %llu, frees %llu, "
                "blocking locks %llu\n",
                static_cast<unsigned long long>(first.allocations),
                static_cast<unsigned long long>(first.frees), static_cast<unsigned long long>(first.locks));
    // The key reaches the bands only with the sidechain routing: the change took effect.
    EXPECT_GT(std::fabs(20 * std::log10(keyed / plain)), 1.0) << keyed << " " << plain;
    EXPECT_EQ(first.locks, 0u) << CRealtimeCheck::report();
    w.stopProcessing();
    std::string reason;
    if (CZunMemAllocator::kVisibleToSanitizers || !CRealtimeCheck::allocationsVisible(&reason))
    {
        GTEST_SKIP() << "locks checked; allocations not: "
                     << (reason.empty() ? "the pool keeps no reserve in this build" : reason);
    }
    EXPECT_EQ(first.allocations, 0u) << CRealtimeCheck::report();
    EXPECT_EQ(first.frees, 0u) << CRealtimeCheck::report();
}

} // namespace
