// Definitions of parameter filters in the shared document: the source ("src")
// and destination ("dst") names, relative to the process that owns the
// definition, and the filter class they create.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace zun
{

class CAudioParamFilter;

class CAudioParamFilterDef : public CObject
{
public:
    // Reads "src" and "dst" (',' separated, at least one name each).
    [[nodiscard]] CError* init() override;
    // A new unbound filter of the matching class; the caller owns it.
    [[nodiscard]] virtual CAudioParamFilter* createFilter() const = 0;

    CObjArray<CString> srcNames;
    CObjArray<CString> dstNames;
};

class CAudioParamFilterBypassGroupSoloDef : public CAudioParamFilterDef
{
public:
    [[nodiscard]] CAudioParamFilter* createFilter() const override;
};

class CAudioParamFilterBypassMSDef : public CAudioParamFilterDef
{
public:
    [[nodiscard]] CAudioParamFilter* createFilter() const override;
};

class CAudioParamFilterBypassOSDef : public CAudioParamFilterDef
{
public:
    [[nodiscard]] CAudioParamFilter* createFilter() const override;
};

class CAudioParamFilterSoloBandsDef : public CAudioParamFilterDef
{
public:
    [[nodiscard]] CAudioParamFilter* createFilter() const override;
};

} // namespace zun
