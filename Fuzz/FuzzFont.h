// The product's micro font (with the button image set its inline tags name),
// loaded once into a shared object of the fuzz process, for targets that lay
// out text.
#pragma once

#include "FuzzSupport.h"

#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/UIResourceCreators.h"

namespace zun
{
extern const CResourceTableEntry g_productResources[];
}

namespace zunfuzz
{

inline zun::CFontObject* microFont()
{
    using namespace zun;
    static CFontObject* object = []
    {
        registerResources(g_productResources);
        check(registerCreatorTable(g_uiResourceCreators) == nullptr);
        static const CCreatorEntry plain[] = {
            {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable}, kEndOfCreators};
        check(registerCreatorTable(plain) == nullptr);
        auto* shared = new CObject;
        shared->initRoot(nullptr);
        g_sharedObject = shared;
        CObject* fonts = addObject(shared, "core:object", "font");
        CObject* family = nullptr;
        check(fonts->addChild(family, CString("font"), CString("micro"), false) == nullptr);
        addObject(family, "core:object", "regular",
                  {{"is-font-style", "true"}, {"file", "../../../Gfx/Fonts/micro.fnt"}});
        check(family->init() == nullptr && family->initAttrs() == nullptr && family->initChilds() == nullptr);
        CObject* sets = addObject(shared, "core:object", "is");
        addObject(sets, "imageset", "button", {{"file", "../../../Gfx/Imagesets/button.is"}});
        return static_cast<CFontObject*>(family);
    }();
    return object;
}

} // namespace zunfuzz
