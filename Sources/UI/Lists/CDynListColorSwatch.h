// "ui:dynlist-color-swatch": a colour swatch shown as a dynamic list of colour
// chips, in index order; each item records its table index as its value, so a
// chosen item maps back to the entry. Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Lists/CDynList.h"

namespace zun
{

class CColorSwatch;

class CDynListColorSwatch : public CDynListObject
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    // Binds "color-swatch" (required).
    [[nodiscard]] CError* init() override;
    // Without a swatch the list is empty (the link has logged it).
    void fillList(int32_t listId, CObjArray<CString>& items) override;

private:
    CTarget<CColorSwatch*> m_swatch;
};

} // namespace zun
