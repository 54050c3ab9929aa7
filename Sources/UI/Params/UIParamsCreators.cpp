/*
 * Maps document tag names to the classes created for them in a table that ends with
 * kEndOfCreators, which has to stay last because the header declares the array without a size.
 */
#include "UI/Params/UIParamsCreators.h"

#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CUIParamConverter.h"
#include "UI/Params/CValueList.h"

namespace zun
{

const CCreatorEntry g_uiParamsCreators[] = {
    creatorEntry<CUIParam>("ui:ui-param"),
    creatorEntry<CParamBridge>("ui:param-bridge"),
    creatorEntry<CParamGroupSelector>("ui:param-group-selector"),
    creatorEntry<CUIParamConverter>("ui:ui-param-converter"),
    creatorEntry<CValueList>("ui:value-list-manual"),
    creatorEntry<CMinMax>("ui:min-max"),
    kEndOfCreators,
};

} // namespace zun
