#include "UI/Controls/Analysis/UIAnalysisCreators.h"

#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Controls/Analysis/CVizExchange.h"

namespace zun
{

const CCreatorEntry g_uiAnalysisCreators[] = {
    creatorEntry<CVizExchange>("ui:viz-exchange"),
    creatorEntry<CRuler>("ui:ruler"),
    creatorEntry<CRulerArea>("ui:ruler-area"),
    kEndOfCreators,
};

} // namespace zun
