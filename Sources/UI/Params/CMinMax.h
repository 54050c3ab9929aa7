// "ui:min-max": a value range that displays link to by name and redraw from on
// "min-max-update". Set by the attributes "min", "max" and "scale-power", by two
// child UI parameters "ui-param-min" and "ui-param-max" (their display values),
// or by one "ui-param-param-min-max" (its display values at the normalised 0 and
// 1). The values are passed on as they come: a minimum above the maximum stays.
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace zun
{

class CMinMax : public CObject, public CUIParamUpdateHandler
{
public:
    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    void attachUIParam(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;

    [[nodiscard]] CError* updateRange();
    // Beyond the relative tolerance of a double.
    static bool differs(double stored, double value) noexcept;

    bool isLog() const noexcept { return m_log; }
    double minValue() const noexcept { return m_min; }
    double maxValue() const noexcept { return m_max; }
    double scalePower() const noexcept { return m_scalePower; }
    // The child parameters that set the range; null when absent.
    CUIParam* minParam() const noexcept { return m_minParam; }
    CUIParam* maxParam() const noexcept { return m_maxParam; }
    CUIParam* combinedParam() const noexcept { return m_combinedParam; }

private:
    void setActive(CUIParam* param, bool active);

    bool m_log = false;
    bool m_minActive = false;
    bool m_maxActive = false;
    bool m_combinedActive = false;
    double m_min = 0.0;
    double m_max = 0.0;
    double m_scalePower = 0.0;
    CUIParam* m_minParam = nullptr;
    CUIParam* m_maxParam = nullptr;
    CUIParam* m_combinedParam = nullptr;
};

} // namespace zun
