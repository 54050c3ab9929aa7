// "ui:dynlist-value-list": a value list shown as a dynamic list. Each item's
// full text is split at its last separator into the label shown and the value
// recorded (the item's index when no integer follows). resolveList lets an
// owner take either kind of list under one attribute. Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Lists/CDynList.h"

namespace zun
{

class CValueList;

class CDynListValueList : public CDynListObject
{
public:
    ~CDynListValueList() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // Binds "value-list" (required) and follows its "values-changed".
    [[nodiscard]] CError* init() override;
    [[nodiscard]] virtual CError* onValuesChanged();
    void fillList(int32_t listId, CObjArray<CString>& items) override;

    // Binds link to the list that the owner's attribute names. A value list gets
    // a wrapper child made from the owner's "dynlist-value-list-tag"; a dynamic
    // list is linked directly. handler (may be empty) follows the list's
    // "dynamic-list-updated". Fails when a required list is missing or the
    // wrapper cannot be made.
    [[nodiscard]] static CError* resolveList(CObject* owner, CTarget<CDynListObject*>& link,
                                             const CString& attrName, const CString& handler, bool required);

private:
    CTarget<CValueList*> m_valueList;
};

} // namespace zun
