// "ui:state-switch": changes parts of the editor by parameter values without
// code. Each "ui:state-data" element below it is a case: an "if" condition over
// watched parameters, attribute values for the objects its "state-target"
// names, and optionally a "state-tag" template from which the switch's targets
// are re-created under their own names. The cases that hold are applied in
// document order (later values win); when none holds, the elements without
// "if" (the default case) are. Conditions name bridges by full path. Main
// thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace zun
{

struct CStateSwitchCondition
{
    CString name;
    int32_t element = 0;
    bool negate = false;
    CArray<int32_t> values;
};

// Holds when all its conditions hold.
using CStateSwitchGroup = CObjArray<CStateSwitchCondition>;

struct CStateSwitchCase
{
    // Holds when any group holds.
    CObjArray<CStateSwitchGroup> expression;
    // "state-target" text (blank-separated paths) -> attribute values.
    CTreeMap<CString, CAttrMap> targetAttrs;
    CString stateTag;
};

class CStateSwitch : public CObject, public CUIParamUpdateHandler
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    // Targets, default bridge, cases (with the UI parameters they watch), then
    // one forced update.
    [[nodiscard]] CError* initChilds() override;

    void attachUIParam(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;

    // Evaluates every case and applies those that hold. Without force nothing
    // happens before the switch is fully loaded.
    [[nodiscard]] CError* update(bool force);

    // Parses an "if" text; conditions without a name take defaultBridge. Touches
    // nothing else, so it also serves the parser's fuzz target.
    [[nodiscard]] static CError* parseExpression(const CString& text, const CString& defaultBridge,
                                                 CObjArray<CStateSwitchGroup>& out);

    const CString& defaultBridge() const noexcept { return m_defaultBridge; }
    const CString& currentTag() const noexcept { return m_currentTag; }
    int caseCount() const noexcept { return m_cases.count(); }

private:
    CError* registerState(CObject* node);
    CError* buildExpression(const CString& text, CObjArray<CStateSwitchGroup>& expression);
    CError* ensureUIParam(const CString& name);
    bool holds(const CStateSwitchCase& stateCase);
    CError* applyCase(CStateSwitchCase& stateCase);
    CError* setStateTag(const CString& tag);

    CString m_defaultBridge;
    CStateSwitchCase m_defaultCase;
    CString m_currentTag;
    CObjArray<CStateSwitchCase> m_cases;
    CObjArray<CTarget<CObject*>> m_targets;
    CTreeMap<CString, CUIParam*> m_uiParams;
};

} // namespace zun
