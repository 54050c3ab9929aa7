// "ui:ui-param-converter": writes the value of its child UI parameter into the
// attribute "attr" of the object "target" at every change, optionally rounded
// ("is-integer") and offset ("incr"); "is-ignore-negative" skips negative integer
// results. Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace zun
{

class CUIParamConverter : public CObject, public CUIParamUpdateHandler
{
public:
    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;

private:
    bool m_ignoreNegative = false;
    bool m_integer = false;
};

} // namespace zun
