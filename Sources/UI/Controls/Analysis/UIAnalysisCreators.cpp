/*
 * Pairs the "ui:" tags of the analysis controls with the entries that creatorEntry builds for
 * their classes; it is constant data without logic.
 */
#include "UI/Controls/Analysis/UIAnalysisCreators.h"

#include "UI/Controls/Analysis/CFilterResponse.h"
#include "UI/Controls/Analysis/CLevelMeterBase.h"
#include "UI/Controls/Analysis/CLevelMeter.h"
#include "UI/Controls/Analysis/CLevelMeterListener.h"
#include "UI/Controls/Analysis/CSampleRateMonitor.h"
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "UI/Controls/Analysis/CSpectrumFileActions.h"
#include "UI/Controls/Analysis/CVizExchange.h"
#include "UI/Controls/Analysis/CGraph.h"
#include "UI/Controls/Analysis/CGraphLogLines.h"
#include "UI/Controls/Analysis/CGraphSampleRate.h"

namespace zun
{

// The header declares the array without a size, so kEndOfCreators must stay last to mark where a
// walk over the table ends; new classes go above it. Including that header also gives the array
// external linkage, which a const at namespace scope does not have by itself.
const CCreatorEntry g_uiAnalysisCreators[] = {
    creatorEntry<CVizExchange>("ui:viz-exchange"),
    creatorEntry<CSampleRateMonitor>("ui:sample-rate-monitor"),
    creatorEntry<CLevelMeterListener>("ui:level-meter-listener"),
    creatorEntry<CFilterResponse>("ui:filter-response"),
    creatorEntry<CLevelMeterBase>("ui:level-meter-base"),
    creatorEntry<CRuler>("ui:ruler"),
    creatorEntry<CRulerArea>("ui:ruler-area"),
    creatorEntry<CLevelMeter>("ui:level-meter"),
    creatorEntry<CGraph>("ui:graph"),
    creatorEntry<CGraphLogLines>("ui:graph-log-lines"),
    creatorEntry<CGraphSampleRate>("ui:graph-sample-rate"),
    creatorEntry<CSpectrum>("ui:spectrum"),
    creatorEntry<CSpectrumContainer>("ui:spectrum-container"),
    creatorEntry<CSpectrumFileActions>("ui:spectrum-file-actions"),
    kEndOfCreators,
};

} // namespace zun
