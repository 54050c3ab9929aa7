// Children made from a run-time template with a scheme, which only the child's
// init reads.
#pragma once

#include "Core/Objects/CObject.h"

namespace zun
{

// parent->createChild, after which the scheme is taken off the child again, so
// that it never outlives the call; without requireTemplate the tag may name a
// creator.
template <typename T>
[[nodiscard]] CError* makeChild(CObject* parent, T*& out, const CString& tag, const CString& name,
                                CAttrMap* scheme, bool requireTemplate = true)
{
    CError* e = parent->createChild(out, tag, name, requireTemplate, scheme);
    if (out)
        out->setScheme(nullptr);
    return e;
}

// makeChild for a child that must not stay half made (a timer that failed to
// start would never tick): on an error it is released and out is null.
template <typename T>
[[nodiscard]] CError* makeWholeChild(CObject* parent, T*& out, const CString& tag, const CString& name,
                                     CAttrMap* scheme)
{
    CError* e = makeChild(parent, out, tag, name, scheme);
    if (e && out)
    {
        out->release();
        out = nullptr;
    }
    return e;
}

} // namespace zun
