// The generators of the filter tests' document ("flt.iir_bands"), in one shared
// tree per test program that the FIR and IIR module tests both use.
#pragma once

#include "Audio/Filters/AudioFilterCreators.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CObject.h"
#include "Support/SharedTree.h"

#include <gtest/gtest.h>

#include <string>

namespace zun
{
extern const CResourceTableEntry testProcessResources[];
}

namespace zuntest
{

// The plain object and the filter generators' creators; another test of this
// program may have registered them already.
inline std::string registerFilterGenCreators()
{
    static const zun::CCreatorEntry plain[] = {
        {"core:object", &zun::CObject::createPlainObject, &zun::CObject::initHandlerTable},
        zun::kEndOfCreators,
    };
    zun::deleteError(zun::registerCreatorTable(plain));
    zun::deleteError(zun::registerCreatorTable(zun::g_audioFilterCreators));
    return "";
}

// Built on first use and made g_sharedObject then; never released.
inline zun::CObject* filterGenTree()
{
    static zun::CObject* root = []
    {
        const CProgramSharedTree tree = loadProgramSharedTree(
            []
            {
                zun::registerResources(zun::testProcessResources);
                return registerFilterGenCreators();
            },
            {"FilterGens.xml"});
        EXPECT_EQ(tree.errors, "");
        return tree.root;
    }();
    return root;
}

} // namespace zuntest
