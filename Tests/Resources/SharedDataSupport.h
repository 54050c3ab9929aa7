// The product's shared document as the application loads it: the product's
// creator tables, the embedded resources and one shared tree per test program.
// The definitions are immutable afterwards.
#pragma once

#include "Audio/ProductCreators.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CObject.h"

#include <string>

namespace zun
{
extern const CResourceTableEntry g_productResources[];
} // namespace zun

namespace zuntest
{

// The text of an error chain (the chain is freed), or "" for none.
inline std::string errorString(zun::CError* e)
{
    if (!e)
        return "";
    zun::CString t;
    zun::takeErrorText(e, t, true);
    return t.c_str();
}

struct CSharedTreeLoad
{
    zun::CObject* shared = nullptr;
    std::string error;
};

inline const CSharedTreeLoad& sharedTreeLoad()
{
    static const CSharedTreeLoad result = []
    {
        CSharedTreeLoad r;
        for (const zun::CCreatorEntry* table : zun::g_productCreatorTables)
            r.error += errorString(zun::registerCreatorTable(table));
        zun::registerResources(zun::g_productResources);
        r.shared = zun::CObject::createPlainObject();
        r.shared->initRoot(nullptr);
        zun::g_sharedObject = r.shared;
        r.error += errorString(r.shared->loadXMLData("SharedData.xml", true));
        return r;
    }();
    return result;
}

inline zun::CObject* sharedTree()
{
    return sharedTreeLoad().shared;
}

inline const std::string& sharedTreeErrors()
{
    return sharedTreeLoad().error;
}

} // namespace zuntest
