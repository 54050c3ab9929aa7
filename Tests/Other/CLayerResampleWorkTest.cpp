#include "Other/CLayerResampleWork.h"

#include <gtest/gtest.h>

using zun::CLayerResampleWork;

namespace
{

// Leaks and double releases are caught by the sanitizers the tests run under.
TEST(LayerResampleWorkTest, ChainReleasesEveryArrayAndEveryBlockBehindTheHead)
{
    CLayerResampleWork* head = nullptr;
    for (int i = 0; i < 3; ++i)
    {
        auto* w = new CLayerResampleWork;
        for (int a = 0; a < CLayerResampleWork::kArrayCount; a += 1 + i)
            w->arrays[a] = new double[16 + a];
        w->next = head;
        head = w;
    }
    head->freeChain();
    for (double* a : head->arrays)
        EXPECT_EQ(a, nullptr);
    delete head;
}

} // namespace
