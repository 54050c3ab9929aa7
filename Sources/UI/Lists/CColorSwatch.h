// "ui:color-swatch": a numbered table of palette colour names, built once from
// the children that carry "is-color" ("index" and "color"; a later child of the
// same index wins). Things coloured by number (bands, groups, export slots) read
// entry k. Main thread only.
#pragma once

#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CColorSwatch : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    [[nodiscard]] CError* initChilds() override;

    // The colour name of an index; empty when the table has none.
    const CString& colorName(int32_t index) const noexcept;
    const CTreeMap<int32_t, CString>& table() const noexcept { return m_table; }

private:
    CTreeMap<int32_t, CString> m_table;
};

} // namespace zun
