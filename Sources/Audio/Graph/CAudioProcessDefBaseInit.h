// Common base of every process definition: sorts the parameter children of a
// definition into typed lists and turns relative parameter names into full ones.
// Definitions are loaded once with the shared document and are read-only
// afterwards, shared by every instance and every process made from them.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace zun
{

class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioParamFilterDef;
class CAudioParamRemapDef;
class CAudioParamSharedStorage;

// A child of a definition and the path of its parameter relative to a process
// made from the definition (".g.p" for parameter p inside the group g).
template <typename T>
struct CDefChildRef
{
    T* child = nullptr;
    CString path;
};

class CAudioProcessDefBaseInit : public CObject
{
public:
    // Sorts the direct children (and the children of plain "core:object"
    // groups, one level deep) into the lists below.
    [[nodiscard]] CError* initChilds() override;

    // The full dotted name of rel written inside the process whose full name is
    // base: a leading '/' makes it absolute, each leading '^' goes up one level.
    [[nodiscard]] static CString resolvePath(const CString& rel, const CString& base);

    // Creates (or finds) the collector parameter of every persistent, storable
    // or global parameter definition under prefix and binds the definition to it;
    // names that the collector remaps are left alone; then ties each shared
    // storage's parameter to its app-data item, once per collector (a missing
    // store is logged: the parameter then works unshared).
    void createParams(const CString& prefix, CAudioParamCollector* collector) const;

    const CObjArray<CDefChildRef<CAudioParamDef>>& paramDefs() const noexcept { return m_paramDefs; }
    // Allocations by "index" (a later child of the same index wins), remappings,
    // shared storages and filters, in child order. The tree owns the children.
    const CTreeMap<int32_t, CAudioParamAllocDef*>& allocs() const noexcept { return m_allocs; }
    const CArray<CAudioParamRemapDef*>& remaps() const noexcept { return m_remaps; }
    const CObjArray<CDefChildRef<CAudioParamSharedStorage>>& sharedStorages() const noexcept
    {
        return m_shared;
    }
    const CObjArray<CDefChildRef<CAudioParamFilterDef>>& filterDefs() const noexcept { return m_filters; }

private:
    CTreeMap<int32_t, CAudioParamAllocDef*> m_allocs;
    CArray<CAudioParamRemapDef*> m_remaps;
    CObjArray<CDefChildRef<CAudioParamSharedStorage>> m_shared;
    CObjArray<CDefChildRef<CAudioParamFilterDef>> m_filters;
    CObjArray<CDefChildRef<CAudioParamDef>> m_paramDefs;
};

} // namespace zun
