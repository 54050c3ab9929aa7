// An "audio:param-remap" element of a process definition: while a process made
// from that definition exists, a parameter asked for under a requested name is
// the parameter of the new name. Pairs come from "orig"/"new" and from the
// "value" of "content" children. Read-only after initChilds.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace zun
{

class CAudioParamCollector;

class CAudioParamRemapDef : public CObject
{
public:
    struct CPair
    {
        CString requested;
        CString replacement;
    };

    // Reads the pairs once the children exist; at least one is required. On a bad
    // "content" text the pairs read before it stay. Errors carry the full name.
    [[nodiscard]] CError* initChilds() override;

    // A name of a pair as seen from a process of path processPath: "/x" is the full
    // name x; each leading '^' drops the last dotted part of the path; the rest is
    // appended with a '.' between (a rest that starts with '.' as it stands).
    static CString resolveName(const CString& processPath, const CString& name);

    // The collector side of a process's life (main thread): install adds one use
    // of each resolved pair to the collector's remappings; release takes back
    // exactly what install added.
    void install(CAudioParamCollector& collector, const CString& processPath) const;
    void release(CAudioParamCollector& collector, const CString& processPath) const;

    CObjArray<CPair> pairs;

private:
    [[nodiscard]] CError* readContent(const CString& value);
};

} // namespace zun
