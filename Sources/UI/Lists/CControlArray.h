// "ui:control-array": one child view per element, made from the "object-tag"
// template. Each child gets its index, title, value and value title as
// attributes, which the array keeps in step with a values UI parameter (or, in
// attribute mode, with its own "object-value"); a choice made in a child's popup
// is written back into the parameter with undo. The number of children comes
// from a count UI parameter, a title list or "object-count". Removed children
// are hidden at once and released later through the event bridge. Main thread
// only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamChangeGroup.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CAudioInterfaceClient;
class CDynListObject;
class CValueList;

class CControlArray : public CView, public CUIParamUpdateHandler
{
public:
    static void initHandlerTable(CClassDesc& desc);

    // Flags, template name and change group; an empty "object-tag" fails.
    [[nodiscard]] CError* init() override;
    // The title list and the first children, then "control-array-ready".
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* setDisabled(bool disabled) override;
    [[nodiscard]] CError* attrIsDisabled(CAttrValue& v) override;
    [[nodiscard]] CError* onDisabledChanged() override;
    [[nodiscard]] CError* onPopupResult(CAttrMap& args) override;

    void attachUIParam(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;
    [[nodiscard]] virtual CError* onObjectTitleListUpdate();
    [[nodiscard]] virtual CError* onObjectValueListUpdate();
    [[nodiscard]] virtual CError* onSetObjectValueByString(CAttrMap& args);
    [[nodiscard]] virtual CError* onToggleDefaultValue(CAttrMap& args);

    // Makes or removes children until there are n (below 0 counts as 0).
    [[nodiscard]] CError* rebuild(int32_t n);
    [[nodiscard]] CError* updateValues();
    int32_t elementValue(int32_t index);

    int childViewCount() const noexcept { return m_children.count(); }
    CView* childView(int i) const noexcept { return m_children[i]; }
    int32_t selectedIndex() const noexcept { return m_selectedIndex; }

private:
    CError* resolveValueList();
    CDynListObject* valueList();
    // The value list's texts of list 0 in their short form, item data refreshed.
    void fetchTexts(CObjArray<CString>& texts, bool shortForm);
    CString titleOf(int32_t index);
    CError* updateDisabled(bool given);
    CError* setValueItem(int32_t index, double v);
    static CView* stateTarget(CView* child);

    int32_t m_elementOffset = 0;
    CTarget<CAudioInterfaceClient*> m_client;
    bool m_isAttrMode = false;
    // "is-call-popup-result", "is-disable-values-update", "is-unique-values-only":
    // what a choice from the pop-up does.
    bool m_isCallPopupResult = false;
    bool m_isDisableValuesUpdate = false;
    bool m_isIgnoreInactiveValues = false;
    bool m_isUniqueValuesOnly = false; // see m_isCallPopupResult
    CArray<CView*> m_children;
    CString m_objectTag;
    CTarget<CValueList*> m_titleList;
    CTarget<CDynListObject*> m_valueList;
    bool m_resolvingValueList = false;
    CUIParamChangeGroup m_changeGroup;
    CTreeMap<int32_t, CTreeMap<int32_t, double>> m_remembered;
    int32_t m_selectedIndex = -1;
    CUIParam* m_countParam = nullptr;
    CUIParam* m_selectedParam = nullptr;
    CUIParam* m_valuesParam = nullptr;
    CString m_unknownText;
    CString m_valueSeparator;
};

} // namespace zun
