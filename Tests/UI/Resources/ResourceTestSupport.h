// A shared tree with the resource objects' creators, loaded from readable XML
// compiled in-process, and the product's embedded resources registered.
#pragma once

#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CObject.h"
#include "UI/Resources/UIResourceCreators.h"
#include "Support/SharedTree.h"
#include "Support/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zun
{
extern const CResourceTableEntry g_productResources[];
}

namespace restest
{

using zuntest::str;

// Takes the chain over; "" for success.
inline std::string errorText(zun::CError* e)
{
    if (!e)
        return "";
    zun::CString text;
    zun::takeErrorText(e, text, true);
    return str(text);
}

inline void registerOnce()
{
    static const bool once = []
    {
        zun::registerResources(zun::g_productResources);
        EXPECT_EQ(errorText(zun::registerCreatorTable(zun::g_uiResourceCreators)), "");
        if (!zun::findCreator("core:object"))
        {
            static const zun::CCreatorEntry plain[] = {
                {"core:object", &zun::CObject::createPlainObject, &zun::CObject::initHandlerTable},
                zun::kEndOfCreators};
            EXPECT_EQ(errorText(zun::registerCreatorTable(plain)), "");
        }
        return true;
    }();
    (void)once;
}

// A shared object for each test with the resource objects' creators.
class SharedTree : public zuntest::CSharedTreeFixture
{
protected:
    SharedTree()
        : CSharedTreeFixture(registerOnce)
    {
    }
};

} // namespace restest
