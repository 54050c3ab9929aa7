// The product's half-band designs (Resources/SharedData.xml, "audio.flt"), loaded
// once per test program into a root of their own, with the ripple and attenuation
// each design states.
#pragma once

#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CObject.h"
#include "FilterGenTree.h"

#include <gtest/gtest.h>

#include <string>

namespace zun
{
extern const CResourceTableEntry g_productResources[];
}

namespace zuntest
{

inline zun::CObject* productDesigns()
{
    static zun::CObject* root = []
    {
        const CProgramSharedTree tree = loadProgramSharedTree(
            []
            {
                zun::registerResources(zun::g_productResources);
                return registerFilterGenCreators();
            },
            {"SharedData.xml"}, false);
        EXPECT_EQ(tree.errors, "");
        return tree.root;
    }();
    return root;
}

// "steep" or "soft", k = 1..8.
inline const zun::CAudioFilterHBFGen* halfBand(const char* kind, int k)
{
    const std::string path = std::string("audio.flt.hbf_") + kind + "_" + std::to_string(k);
    auto* g = zun::objectAs<zun::CAudioFilterHBFGen>(productDesigns()->findObject(path.c_str()));
    EXPECT_NE(g, nullptr) << path;
    return g;
}

// The stated "design-atten" / "design-ripple" (dB).
inline double stated(const zun::CAudioFilterHBFGen* g, const char* what)
{
    return std::stod(g->getAttrString(what).c_str());
}

} // namespace zuntest
