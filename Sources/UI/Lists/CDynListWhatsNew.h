// "ui:dynlist-whats-new": the version history declared in the shared document
// ("whatsnew*" children of the shared object), as one list of headers and
// bulleted entries with a separator item between versions. Main thread only.
#pragma once

#include "UI/Lists/CDynList.h"

namespace zun
{

class CDynListWhatsNew : public CDynListObject
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    // Replaces the items; the list id plays no part and no item data is recorded.
    void fillList(int32_t listId, CObjArray<CString>& items) override;
    // The history from the given top object (the shared object in the editor).
    static void fillHistory(const CObject* top, CObjArray<CString>& items);
};

} // namespace zun
