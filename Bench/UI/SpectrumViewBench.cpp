// One rendered frame of the spectrum display while audio plays: four filled
// spectra (main, secondary, an underlay and one import) of 4097 bins over 1000
// columns with 1/3-octave smoothing, each with a new frame since the last
// frame: the preparation (curves, fill and line records) and the drawing.
#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Text/CError.h"
#include "UI/Colours/UIColoursCreators.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Lists/UIListsCreators.h"
#include "UI/Params/UIParamsCreators.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/UIWindowsCreators.h"
#include "XMLCompiler.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

using namespace zun;

namespace
{

// Export-slot spectra need neither a group selector nor an exchange: the frames
// are handed to them as the exchange would.
std::string spectrum(int slot, const char* extra)
{
    // The slot number gives both the name, s0 to s3, by which the benchmark finds the view, and
    // the export-slot that frame.slot is set to match. The extra text lands inside the opening
    // tag, so it can hold only attributes.
    return "<ui:spectrum _name=\"s" + std::to_string(slot) + "\" placement=\"overlay\" width=\"1000\" " +
           "height=\"300\" viz-name=\"bench\" export-slot=\"" + std::to_string(slot) +
           "\" color-swatch=\"ui.swatch\" group-selector=\"ui.swatch\" min-max=\"^levels\" " +
           "min-max-freq=\"^freqs\" " + extra +
           "><ui:value-list-manual _name=\"audio-channel-list\"/><ui:value-list-manual "
           "_name=\"audio-channel-names\"/><ui:value-list-manual _name=\"audio-group-name\"/>"
           "<ui:ui-param _name=\"ui-param-filled-display\" is-simple-attr=\"true\" "
           "shared-attribute-value=\"1\"/></ui:spectrum>";
}

std::string document()
{
    // The ^levels and ^freqs paths climb to the spectra's parent, so both ranges have to stay
    // direct children of top.
    return R"(<doc><core:object _name="ui">
      <ui:window-shared-data _name="window-shared-data"/><ui:dynamic-palette _name="palette"/>
      <ui:color-swatch _name="swatch"/></core:object>
    <ui:view _name="top" is-root-view="true" width="1000" height="300">
      <ui:min-max _name="levels" min="-120" max="0"/>
      <ui:min-max _name="freqs" is-log="true" min="20" max="20000"/>)" +
           spectrum(0, "") + spectrum(1, "is-secondary=\"true\"") + spectrum(2, "") +
           spectrum(3, "is-imported=\"true\" is-filled=\"true\"") + "</ui:view></doc>";
}

void setUp()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
            kEndOfCreators,
        };
        for (const CCreatorEntry* t : {table, g_uiViewsCreators, g_uiColoursCreators, g_uiWindowsCreators,
                                       g_uiParamsCreators, g_uiListsCreators, g_uiAnalysisCreators})
            deleteError(registerCreatorTable(t));
        // The shared root stays empty, as no path in the document starts with shared::.
        g_sharedObject = CObject::createPlainObject();
        g_sharedObject->initRoot(nullptr);
        return true;
    }();
    (void)once;
}

void BM_SpectrumFrameFourFilled4097Bins(benchmark::State& state)
{
    setUp();
    const CXMLCompileResult doc = compileXML(document(), "bench.xml");
    if (!doc.ok)
    {
        state.SkipWithError(doc.error.c_str());
        return;
    }
    auto* info = new CRootObjectInfo;
    info->init();
    auto* root = new CObject;
    root->initRoot(info);
    CError* e = root->loadXMLMemory(doc.bytes.data(), uint32_t(doc.bytes.size()), true, true);
    auto* top = e ? nullptr : dynamic_cast<CView*>(root->findObject("top"));
    if (!e && top)
        e = top->updateLayout();
    CSpectrum* spectra[4] = {};
    for (int i = 0; i < 4 && top; ++i)
        spectra[i] =
            dynamic_cast<CSpectrum*>(root->findObject(CString(("top.s" + std::to_string(i)).c_str())));
    if (e || !top || !spectra[3])
    {
        CString text;
        takeErrorText(e, text, true);
        state.SkipWithError(e ? CUTF8Buffer(text).c_str() : "tree");
        root->release();
        return;
    }
    CAudioVizDataSpectrum frame;
    frame.sampleRate = 48000.0;
    frame.fftLength = 8192;
    frame.slot = 0;
    frame.setBinCount(4097);
    // The amplitude falls as one over the square root of k + 1, about 3 dB per octave, with a 30 %
    // ripple that repeats every 126 bins or so. Bin 0 is 1.0, or 0 dB; at k = 99 the value is 0.1
    // * (1 + 0.3 * sin 4.95), about 0.071 or -23 dB. The ripple factor stays between 0.7 and 1.3,
    // so no bin is zero.
    for (int k = 0; k < 4097; ++k)
        frame.bins[k] = 1.0 / std::sqrt(double(k + 1)) * (1.0 + 0.3 * std::sin(0.05 * k));
    // Each spectrum gets one untimed delivery after its smoothing is set, so the loop never times
    // a spectrum's very first frame.
    for (int i = 0; i < 4; ++i)
    {
        spectra[i]->curve(0).smoothing = 4; // 1/3 octave
        frame.slot = uint32_t(i);
        spectra[i]->onVizData(CString("bench"), frame);
    }
    CSector sector;
    (void)sector.context.setSize(1000, 300, true);
    sector.extentWidth = 1000;
    sector.extentHeight = 300;
    sector.clipRect = CRectI{0, 0, 1000, 300};
    sector.currentTarget = &sector.context;
    int points = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 4; ++i)
        {
            frame.slot = uint32_t(i);
            // Bin 10 starts at about 0.345, where a step of 1e-9 is far above double precision, so
            // each delivery really differs. The step is also too small to change the curve's shape
            // noticeably: a million rounds of four steps add only 0.004.
            frame.bins[10] += 1e-9; // a new frame, as at every render while audio plays
            spectra[i]->onVizData(CString("bench"), frame);
            benchmark::DoNotOptimize(spectra[i]->prepareDraw());
            spectra[i]->draw(sector);
        }
        points = spectra[0]->curve(0).pointCount;
    }
    // Both numbers describe spectrum 0 alone after the last round, not the sum over the four.
    state.SetLabel(std::to_string(points) + " points, " + std::to_string(spectra[0]->fillCount()) +
                   " records");
    // The spectra belong to this tree, so their pointers must not be used after the release. Each
    // call of the function builds a new tree, which is why the failure path above releases its
    // root too.
    root->release();
}
// One iteration covers all four spectra, so the reported time is that of a whole frame rather than
// of one spectrum.
BENCHMARK(BM_SpectrumFrameFourFilled4097Bins)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
