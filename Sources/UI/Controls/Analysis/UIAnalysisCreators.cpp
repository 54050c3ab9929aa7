#include "UI/Controls/Analysis/UIAnalysisCreators.h"

#include "UI/Controls/Analysis/CVizExchange.h"

namespace zun
{

const CCreatorEntry g_uiAnalysisCreators[] = {
    creatorEntry<CVizExchange>("ui:viz-exchange"),
    kEndOfCreators,
};

} // namespace zun
