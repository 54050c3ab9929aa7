// Walks of a UI tree that tests and benchmarks share: every object below a
// root, and the open window made from a template, found by its tag.
#pragma once

#include "Core/Objects/CObject.h"
#include "UI/Views/CView.h"

#include <functional>

namespace zuntest
{

// root and every object below it, depth first, parents before children.
inline void walk(zun::CObject* root, const std::function<void(zun::CObject*)>& visit)
{
    visit(root);
    for (int i = 0; i < root->childCount(); ++i)
        walk(root->child(i), visit);
}

// The root view of the open window made from the template with this tag, or null.
inline zun::CView* windowOf(zun::CObject* root, const char* tag)
{
    zun::CView* found = nullptr;
    walk(root,
         [&](zun::CObject* o)
         {
             auto* v = dynamic_cast<zun::CView*>(o);
             if (!found && v && v->getAttrBool("is-root-view") && v->getAttrString("window-tag") == tag)
                 found = v;
         });
    return found;
}

} // namespace zuntest
