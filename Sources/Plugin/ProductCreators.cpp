/*
 * Binds the class names used in documents to pairs of functions: one that creates an object and
 * one that sets up a handler table. Most rows come from creatorEntry, while plainEntry and
 * plainObject build the rows that register only CObject's own table. The rows sit in constant
 * arrays, each closed by kEndOfCreators, and g_productCreatorTables lists those arrays in order.
 * setProductCreatorTables then hands the pointers to an application setup. No object is created
 * here, and the arrays live as long as the module, so a setup can keep pointing at them.
 */
#include "Plugin/ProductCreators.h"

#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamFilterDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamSharedStorage.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Audio/Params/Converters/CAudioParamConverterBW.h"
#include "Audio/Params/Converters/CAudioParamConverterEnum.h"
#include "Audio/Params/Converters/CAudioParamConverterFreq.h"
#include "Audio/Params/Converters/CAudioParamConverterGain.h"
#include "Audio/Params/Converters/CAudioParamConverterPercent.h"
#include "Audio/Params/Converters/CAudioParamConverterRatio.h"
#include "Audio/Params/Converters/CAudioParamConverterReal.h"
#include "Audio/Params/Converters/CAudioParamConverterText.h"
#include "Audio/Params/Converters/CAudioParamConverterTime.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterOstrelGen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Graph/CModInterpolator.h"
#include "Audio/Graph/CModMSCoder.h"
#include "Audio/Graph/CModNode.h"
#include "Audio/Graph/CModOutput.h"
#include "Audio/Graph/CModProcessSwitch.h"
#include "Audio/Graph/CModResampler.h"
#include "Audio/Graph/CModRouter.h"
#include "Audio/Graph/MeasureModuleDefs.h"
#include "Audio/Graph/ModuleCreators.h"
#include "Core/App/CSharedAttribute.h"
#include "Core/Objects/CAttrDoubler.h"
#include "Core/Threads/CTimerQueued.h"
#include "Messages/CAudioInterfaceBase.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CParamInterfaceBaseConnectorUni.h"
#include "Messages/CParamInterfaceClientConnectorUni.h"
#include "UI/Windows/CStdEventBridge.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CIntervalTimer.h"
#include "UI/Windows/CURLOpener.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CUpdateTimerGroup.h"
#include "UI/Windows/CWindowSharedData.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace zun
{

namespace
{

// Objects whose attributes are read by name in init keep the object model's table.
template <typename T>
constexpr CCreatorEntry plainEntry(const char* name)
{
    // The two functions come from different classes: T is created, but the handler table is
    // CObject's. A T that gains handlers of its own needs a creatorEntry row instead, because this
    // row would never register them.
    return CCreatorEntry{name, &createObject<T>, &CObject::initHandlerTable};
}

// For names that have no class of their own. "core:object", "ui:textview-p", "ui:param-data" and
// "ui:state-data" all create the same plain CObject, and only the name tells their rows apart.
constexpr CCreatorEntry plainObject(const char* name)
{
    return CCreatorEntry{name, &CObject::createPlainObject, &CObject::initHandlerTable};
}

// Each table keeps the fixed row order; a class still missing has no row until it
// exists (the editor's view classes).
const CCreatorEntry kTable1[] = {
    creatorEntry<CAudioEnv>("audio:audio-env"),
    creatorEntry<CAudioParamConverterReal>("audio:cvt-real"),
    plainEntry<CAudioFilterFIRLPGen>("audio:fltgen-firlp"),
    creatorEntry<CAudioInterfaceClient>("audio:interface-client"),
    creatorEntry<CModFilterFIRDef>("audio:modFilterFIR"),
    creatorEntry<CModMeterDef>("audio:modMeter"),
    creatorEntry<CModRouterDef>("audio:modRouter"),
    plainEntry<CAudioParamFilterBypassMSDef>("audio:param-filter-bypass-ms"),
    creatorEntry<CAudioVizCollector>("audio:viz-collector"),
    creatorEntry<CParamInterfaceBaseConnectorUni>("other:param-interface-base-connector-uni"),
    creatorEntry<CURLOpener>("ui:url-opener"),
    kEndOfCreators,
};

// The arrays differ in length, from eight rows to twelve, and are reached through bare pointers
// that carry no size. The closing kEndOfCreators is therefore the only mark of where a table
// stops, and new rows must go above it.
const CCreatorEntry kTable2[] = {
    plainEntry<CAudioCCTable>("audio:cctable"),
    creatorEntry<CAudioParamConverterText>("audio:cvt-text"),
    plainEntry<CAudioFilterHBFGen>("audio:fltgen-hbf"),
    creatorEntry<CModFilterIIRDef>("audio:modFilterIIR"),
    creatorEntry<CModMultDef>("audio:modMult"),
    creatorEntry<CModSatEVDef>("audio:modSatEV"),
    plainEntry<CAudioParamFilterBypassOSDef>("audio:param-filter-bypass-os"),
    creatorEntry<CAttrDoubler>("core:attr-doubler"),
    creatorEntry<CParamInterfaceClientConnectorUni>("other:param-interface-client-connector-uni"),
    plainObject("ui:textview-p"),
    kEndOfCreators,
};

// "core:object" gives the base class itself under its own name, with the same pair of functions as
// "ui:textview-p" in the table before.
const CCreatorEntry kTable3[] = {
    creatorEntry<CAudioParamConverterBW>("audio:cvt-bw"),
    creatorEntry<CAudioParamConverterTime>("audio:cvt-time"),
    plainEntry<CAudioFilterLPHP1Gen>("audio:fltgen-lphp1"),
    creatorEntry<CModAlphaCompDef>("audio:modAlphaComp"),
    creatorEntry<CModGainDef>("audio:modGain"),
    creatorEntry<CModNodeDef>("audio:modNode"),
    creatorEntry<CAudioParamRegistry>("audio:param-registry"),
    plainObject("core:object"),
    creatorEntry<CStdEventBridge>("ui:ui-event-bridge"),
    kEndOfCreators,
};

// The last two rows are identical but for their names, so code that receives such an object cannot
// tell from its type which name it was created under.
const CCreatorEntry kTable4[] = {
    creatorEntry<CAudioParamConverterEnum>("audio:cvt-enum"),
    plainEntry<CAudioExtParam>("audio:ext-param"),
    plainEntry<CAudioFilterOstrelGen>("audio:fltgen-ostrel"),
    creatorEntry<CModAlphaEnvDef>("audio:modAlphaEnv"),
    creatorEntry<CModInterpolatorDef>("audio:modInterpolator"),
    creatorEntry<CModSpectrumDef>("audio:modSpectrum"),
    creatorEntry<CAudioParamRemapDef>("audio:param-remap"),
    creatorEntry<CSharedAttribute>("core:shared-attribute"),
    plainObject("ui:param-data"),
    plainObject("ui:state-data"),
    kEndOfCreators,
};

// The timer row is written out by hand because creation goes through CTimerQueued::create rather
// than through one of the row helpers. Both functions must name the same class, or the object
// would be created with another class's handlers registered.
const CCreatorEntry kTable5[] = {
    creatorEntry<CAudioParamConverterFreq>("audio:cvt-freq"),
    plainEntry<CAudioExtParamList>("audio:ext-param-list"),
    plainEntry<CAudioFilterRBJGen>("audio:fltgen-rbj"),
    creatorEntry<CModLatencyUniformerDef>("audio:modLatencyUniformer"),
    creatorEntry<CModOutputDef>("audio:modOutput"),
    creatorEntry<CAudioParamDef>("audio:param"),
    creatorEntry<CAudioParamSharedStorage>("audio:param-shared-storage"),
    {"core:timer", &CTimerQueued::create, &CTimerQueued::initHandlerTable},
    kEndOfCreators,
};

// "font" carries no folder prefix, and neither does "imageset" in the next table. The strings are
// the names as documents spell them, so adding a prefix for uniformity would change which name the
// row answers to.
const CCreatorEntry kTable6[] = {
    creatorEntry<CAudioParamConverterGain>("audio:cvt-gain"),
    plainEntry<CAudioFilterGenArray>("audio:fltgen-array"),
    plainEntry<CAudioFilterSerialGen>("audio:fltgen-serial"),
    creatorEntry<CModBypassDef>("audio:modBypass"),
    creatorEntry<CModLevelerDef>("audio:modLeveler"),
    creatorEntry<CModProcessSwitchDef>("audio:modProcessSwitch"),
    creatorEntry<CAudioParamAllocDef>("audio:param-alloc"),
    creatorEntry<CAudioProcessBypassStateDef>("audio:process-bypass-state"),
    creatorEntry<CFontObject>("font"),
    kEndOfCreators,
};

// The two item rows match the containers "audio:fltgen-array" and "audio:fltgen-serial", whose
// rows are in the sixth table. A change to one of these pairs usually concerns both tables.
const CCreatorEntry kTable7[] = {
    creatorEntry<CAudioParamConverterPercent>("audio:cvt-percent"),
    plainEntry<CAudioFilterGenArrayItem>("audio:fltgen-array-item"),
    plainEntry<CAudioFilterSerialGenItem>("audio:fltgen-serial-item"),
    creatorEntry<CModMSCoderDef>("audio:modMSCoder"),
    creatorEntry<CModRMSDef>("audio:modRMS"),
    creatorEntry<CAudioParamCollector>("audio:param-collector"),
    creatorEntry<CAudioProcessDef>("audio:process-def"),
    creatorEntry<CImageSetObject>("imageset"),
    creatorEntry<CUpdateTimer>("ui:update-timer"),
    creatorEntry<CWindowSharedData>("ui:window-shared-data"),
    kEndOfCreators,
};

// The longest table, with twelve rows. "audio:modCaldrix" follows "audio:modDecimator" although
// the names otherwise run alphabetically, so do not sort the rows: their order is fixed.
const CCreatorEntry kTable8[] = {
    creatorEntry<CAudioParamConverterRatio>("audio:cvt-ratio"),
    plainEntry<CAudioFilterBypassGen>("audio:fltgen-bypass"),
    creatorEntry<CAudioInterfaceBase>("audio:interface-base"),
    creatorEntry<CModDecimatorDef>("audio:modDecimator"),
    creatorEntry<CModCaldrixDef>("audio:modCaldrix"),
    creatorEntry<CModResamplerDef>("audio:modResampler"),
    plainEntry<CAudioParamFilterBypassGroupSoloDef>("audio:param-filter-bypass-group-solo"),
    plainEntry<CAudioParamFilterSoloBandsDef>("audio:param-filter-solo-bands"),
    creatorEntry<CAudioProcessLinkDef>("audio:process-link"),
    creatorEntry<CGlobalSettings>("ui:global-settings"),
    creatorEntry<CIntervalTimer>("ui:interval-timer"),
    creatorEntry<CUpdateTimerGroup>("ui:update-timer-group"),
    kEndOfCreators,
};

} // namespace

// The array bound is kTableCount, not the length of the list. With a larger count the missing
// entries would silently be null pointers, and with a smaller one the list would not compile, so
// the count and the list must change together. The header's extern declaration gives this constant
// external linkage.
const CCreatorEntry* const g_productCreatorTables[CApplicationSetup::kTableCount] = {
    kTable1, kTable2, kTable3, kTable4, kTable5, kTable6, kTable7, kTable8,
};

// Copies pointers, not rows: kTable1 goes to tables[0] and kTable8 to tables[7], replacing
// whatever the setup held in those slots. Call it before the setup is used to start the
// application.
void setProductCreatorTables(CApplicationSetup& setup)
{
    for (int i = 0; i < CApplicationSetup::kTableCount; ++i)
        setup.tables[i] = g_productCreatorTables[i];
}

} // namespace zun
