// The product's editor document ("UserInterface.xml", as embedded) loaded the way
// the VST3 editor loads it, on a real product instance and the headless desktop:
// its structure, its layout at every scale and size, and a picture of the main
// window that a person looks at.
#include "CompositionConfig.h"
#include "MainWindowFixture.h"
#include "ProductInstance.h"
#include "Support/ConfigFolder.h"
#include "Support/PngFile.h"

#include "Plugin/VST/CAudioWrapperVST3Editor.h"
#include "Audio/Params/CAudioParam.h"
#include "Core/Text/CError.h"
#include "Core/Tools/CConsoleWindow.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CParamInterfaceClientConnector.h"
#include "Platform/CHeadless.h"
#include "UI/Colours/CDynamicColor.h"
#include "UI/Colours/CDynamicPalette.h"
#include "UI/Colours/CStyle.h"
#include "UI/Controls/Analysis/CFilterResponse.h"
#include "UI/Controls/Analysis/CGraph.h"
#include "UI/Controls/Analysis/CLevelMeter.h"
#include "UI/Controls/Analysis/CLevelMeterDragTarget.h"
#include "UI/Controls/Analysis/CLevelMeterListener.h"
#include "UI/Controls/Analysis/CGraphLogLines.h"
#include "UI/Controls/Analysis/CGraphSampleRate.h"
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "UI/Controls/Analysis/CVizExchange.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/Buttons/CButtonAB.h"
#include "UI/Controls/CurveEditor/CControlSurface.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Controls/Panels/CStatusLineController.h"
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Controls/Values/CKnob.h"
#include "UI/Controls/Values/CScrollerBar.h"
#include "UI/Params/CUIParam.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CPluginControl.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowResizer.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CWindowSharedData.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace zun;
using zuntest::chainText;

using namespace mainwindowtest;

// \name Structure

TEST(MainWindowStructure, LoadsOpensAndPaintsWithoutAnyLogLine)
{
    // Declared ahead of the editor, which is given its address below. Locals are destroyed in
    // reverse order, so the log outlives the editor and the pointer stays valid while the editor
    // shuts down.
    CLogLines log;
    Editor e;
    e.log = &log;
    // open() hands back a text that is empty on success. Comparing it with "" rather than testing
    // a flag makes a failure print the reason, and the fatal form stops before anything looks into
    // a tree that did not load.
    ASSERT_EQ(e.open(1.0), "");
    int w = 0, h = 0;
    e.savePng("main-window-1x", w, h);
    // At scale 1.0 the picture must have exactly the design size. The scaled variant of this check
    // is in MainWindowPicture, which rounds the product instead of truncating it.
    EXPECT_EQ(w, int(kDefW));
    EXPECT_EQ(h, int(kDefH));
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// Walks a table of paths and class predicates. Code and other tests reach these objects by path
// and then cast them, so renaming an element or giving it another class shows up here with its
// path instead of as a null pointer elsewhere.
TEST(MainWindowStructure, FixedPathsHaveTheirClasses)
{
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    struct Row
    {
        const char* path;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Each one hides a different dynamic_cast target behind the same signature, which lets a
        // single loop check every row.
        bool (*is)(CObject*);
    };
    const Row rows[] = {
        {"ui.main-window.window-renderer",
         [](CObject* o)
         {
             // dynamic_cast accepts derived classes too, so a row states the least its object must
             // be able to do and not its exact type.
             return dynamic_cast<CWindowRenderer*>(o) != nullptr;
         }},
        {"ui.window-shared-data",
         [](CObject* o)
         {
             return dynamic_cast<CWindowSharedData*>(o) != nullptr;
         }},
        {"ui.global-settings",
         [](CObject* o)
         {
             return dynamic_cast<CGlobalSettings*>(o) != nullptr;
         }},
        {"ui.palette",
         [](CObject* o)
         {
             return dynamic_cast<CDynamicPalette*>(o) != nullptr;
         }},
        {"ui.palette.FlatPanels",
         [](CObject* o)
         {
             // This entry and the two after it must be dynamic colours in their own right.
             // MainWindowPalette later reads the editing limits of these same three names.
             return dynamic_cast<CDynamicColor*>(o) != nullptr;
         }},
        {"ui.palette.LargerPanelBorder",
         [](CObject* o)
         {
             return dynamic_cast<CDynamicColor*>(o) != nullptr;
         }},
        {"ui.palette.MeterInnerBorder",
         [](CObject* o)
         {
             return dynamic_cast<CDynamicColor*>(o) != nullptr;
         }},
        {"ui.style",
         [](CObject* o)
         {
             return dynamic_cast<CStyle*>(o) != nullptr;
         }},
        {"ui.viz-exchange",
         [](CObject* o)
         {
             return dynamic_cast<CVizExchange*>(o) != nullptr;
         }},
        {"ui.interface-client",
         [](CObject* o)
         {
             return dynamic_cast<CAudioInterfaceClient*>(o) != nullptr;
         }},
        {"ui.plugin-control",
         [](CObject* o)
         {
             return dynamic_cast<CPluginControl*>(o) != nullptr;
         }},
        {"ui.main-window.window-resizer",
         [](CObject* o)
         {
             return dynamic_cast<CWindowResizer*>(o) != nullptr;
         }},
        {"ui.main-window.header.ab",
         [](CObject* o)
         {
             return dynamic_cast<CButtonAB*>(o) != nullptr;
         }},
        {"ui.main-window.curve.plot.curve-editor",
         [](CObject* o)
         {
             return dynamic_cast<CControlSurface*>(o) != nullptr;
         }},
        {"ui.main-window.status",
         [](CObject* o)
         {
             return dynamic_cast<CStatusLineController*>(o) != nullptr;
         }},
        {"ui.main-window.curve.plot.graph",
         [](CObject* o)
         {
             return dynamic_cast<CGraph*>(o) != nullptr;
         }},
        {"ui.main-window.curve.plot.log-lines",
         [](CObject* o)
         {
             return dynamic_cast<CGraphLogLines*>(o) != nullptr;
         }},
        {"ui.main-window.curve.plot.rate-marks",
         [](CObject* o)
         {
             return dynamic_cast<CGraphSampleRate*>(o) != nullptr;
         }},
        {"ui.group-selector",
         [](CObject* o)
         {
             return dynamic_cast<CParamGroupSelector*>(o) != nullptr;
         }},
    };
    for (const Row& r : rows)
    {
        CObject* o = e.find(r.path);
        // Fatal, so a path that leads nowhere is told apart from one that leads to an object of
        // the wrong class, which is reported by the next line while the loop goes on.
        ASSERT_NE(o, nullptr) << r.path;
        EXPECT_TRUE(r.is(o)) << r.path;
    }
    // The document's order: the bridge owns everything, the renderer is the
    // root view's direct child.
    EXPECT_EQ(e.find("ui")->creatorTag(), CString("ui:ui-event-bridge"));
    EXPECT_EQ(e.find("ui.main-window.window-renderer")->parent(), e.find("ui.main-window"));
    // The render rate is the global setting's, and follows it.
    CObject* settings = e.find("ui.global-settings");
    CObject* renderTimer = e.find("ui.main-window.window-renderer.render-timer");
    ASSERT_NE(renderTimer, nullptr);
    // Without this bound the equality that follows could also hold with both rates at zero, which
    // would prove no link between the setting and the timer.
    EXPECT_GT(settings->getAttrDouble("frames-per-second"), 0.0);
    EXPECT_EQ(renderTimer->getAttrDouble("fps"), settings->getAttrDouble("frames-per-second"));
    // The rate is written as the text "30" and read back from the timer as the number 30.0. That
    // shows the timer following a later change of the setting, not merely having started with an
    // equal value.
    ASSERT_EQ(chainText(settings->setAttr(CString("frames-per-second"), CString("30"), true)), "");
    EXPECT_EQ(renderTimer->getAttrDouble("fps"), 30.0);
    EXPECT_EQ(str(e.find("ui.main-window.window-renderer")->getAttrString("is-retina-mode")), "");
    // Templates are looked up by their name from the main window, the place in the tree from which
    // these two have to be reachable.
    for (const char* name : {"ui:update-timer-group", "ui:ui-param"})
        EXPECT_TRUE(e.find("ui.main-window")->templateExists(CString(name))) << name;
}

// Template names, image sets, bridges, hints, over the whole tree.
TEST(MainWindowStructure, EveryLinkOfTheTreeResolves)
{
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    // The counters record how many links of each kind the walk has met. The checks inside the walk
    // only run for objects that carry such a link, so a tree without them would pass unnoticed if
    // the totals were not checked afterwards.
    int bridges = 0, tags = 0, sets = 0;
    bool hinted = false;
    walk(e.find("ui"),
         [&](CObject* o)
         {
             // Goes through the object's own attribute map entry by entry, so a new attribute
             // ending in "-tag" is covered without being listed here.
             for (auto* n = o->attributes().first(); n; n = CAttrMap::next(n))
             {
                 const std::string name = str(n->key);
                 // The length test comes first because size() is unsigned: for a three-letter
                 // name, size() - 4 would wrap round and compare() would throw. It also leaves out
                 // an attribute called just "-tag". For a ten-letter name the comparison starts at
                 // index 6.
                 if (name.size() > 4 && name.compare(name.size() - 4, 4, "-tag") == 0)
                 {
                     ++tags;
                     const CString value = o->getAttrString(name.c_str());
                     // The template is looked up from the object that carries the attribute, not
                     // from the root, so the name has to resolve at the place where it is used.
                     EXPECT_TRUE(o->templateExists(value))
                         << str(o->getFullName()) << " " << name << "=" << str(value);
                 }
             }
             if (auto* bridge = dynamic_cast<CParamBridge*>(o))
             {
                 ++bridges;
                 // A bridge without info has not found its parameter's description, so a misspelt
                 // parameter name in the document surfaces here with the bridge's full name.
                 EXPECT_TRUE(bridge->hasInfo()) << str(o->getFullName());
             }
             if (auto* view = dynamic_cast<CView*>(o))
             {
                 // Views without an image set are passed over. Only a view that names one is
                 // required to have it resolved to an object.
                 if (!view->getAttrString("image-set").isEmpty())
                 {
                     ++sets;
                     EXPECT_NE(view->imageSet(), nullptr) << str(o->getFullName());
                 }
                 // Or-ing with the old value keeps the flag set once a single view with a hint has
                 // been seen, whatever the views after it carry.
                 hinted = hinted || !view->getAttrString("hint").isEmpty();
             }
         });
    EXPECT_GT(bridges, 0);
    EXPECT_GT(tags, 0);
    EXPECT_GT(sets, 0);
    // A hinted view needs the status object with a "title" in its window.
    ASSERT_TRUE(hinted);
    // The path comes from the main view's own attribute and is resolved from that view, so the
    // document may move its status object as long as it changes the attribute with it.
    CObject* status = e.mainView()->findObject(e.mainView()->getAttrString("window-status-path"));
    ASSERT_NE(status, nullptr);
}

// The bottom panel's tabs: one page shows at a time, its tab button is active.
TEST(MainWindowStructure, TabButtonsSwitchThePages)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    // These short names are used twice: as page names under "pages" and, with "tab-" in front, as
    // button names under "tabs". A page and its button must therefore keep the same suffix.
    const char* const tabs[] = {"band", "comp", "tube", "sat", "io"};
    // Returns the names of all visible pages joined by spaces. Two pages showing at once give
    // "band tube" and none gives "", so comparing with one name checks that this page shows and
    // that the others do not.
    auto shown = [&]
    {
        std::string r;
        for (const char* t : tabs)
        {
            const std::string page = std::string("ui.main-window.bottom.pages.") + t;
            if (e.as<CView>(page.c_str())->viewArea()->isVisibleSelf())
                r += std::string(r.empty() ? "" : " ") + t;
        }
        return r;
    };
    // The same joined text for the buttons' "is-active" attribute. It is kept apart from the pages
    // because a click has to change both, and a failure then tells which of the two stayed behind.
    auto active = [&]
    {
        std::string r;
        for (const char* t : tabs)
        {
            const std::string tab = std::string("ui.main-window.bottom.tabs.tab-") + t;
            if (e.find(tab.c_str())->getAttrBool("is-active"))
                r += std::string(r.empty() ? "" : " ") + t;
        }
        return r;
    };
    EXPECT_EQ(shown(), "band");
    EXPECT_EQ(active(), "band");
    // Each step goes to a page other than the one showing, and the last returns to the first. A
    // click that did nothing would leave the previous name in place and fail the comparison.
    for (const char* t : {"tube", "io", "band"})
    {
        const std::string tab = std::string("ui.main-window.bottom.tabs.tab-") + t;
        CObject* button = e.find(tab.c_str());
        CAttrMap none;
        // A click is delivered as the two events it consists of, press and then release, straight
        // to the button. No pointer position is involved, so this does not depend on where the
        // button lies.
        ASSERT_EQ(chainText(button->runEvent(CString("mouse-press"), none)), "");
        ASSERT_EQ(chainText(button->runEvent(CString("mouse-release"), none)), "");
        // The layout is brought up to date before visibility is read, so the checks see the state
        // the next picture would be painted from.
        ASSERT_EQ(chainText(e.mainView()->updateLayout()), "");
        EXPECT_EQ(shown(), t);
        EXPECT_EQ(active(), t);
    }
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// \name Pictures

class MainWindowPicture : public testing::TestWithParam<double>
{
};

// Opens the editor at the scale given by the parameter and compares the picture with the design
// size times that scale. The percentage goes into the file name, so scales 1.0 and 2.0 write
// "main-window-100" and "main-window-200" without overwriting each other.
TEST_P(MainWindowPicture, PaintsAtTheDefaultSize)
{
    Editor e;
    // A few bands, so that the curve editor shows its points.
    e.before = [](zuntest::ProductInstance& w)
    {
        // Set on the instance before the editor opens, so the curve editor finds the bands there
        // when it is built and no later change has to reach it.
        w.set("eq.band-count", 4);
    };
    ASSERT_EQ(e.open(GetParam()), "");
    int w = 0, h = 0;
    e.savePng("main-window-" + std::to_string(int(GetParam() * 100)), w, h);
    // Rounded to the nearest pixel and not truncated, so a product that floating point leaves a
    // hair under a whole number still gives that number.
    EXPECT_EQ(w, int(std::lround(kDefW * GetParam())));
    EXPECT_EQ(h, int(std::lround(kDefH * GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Scales, MainWindowPicture, testing::Values(1.0, 2.0));

// Bands spread over the whole plot: the editor opens, lays its labels and
// rulers out once, and every point lands on a pixel.
TEST(MainWindowBands, OpensWithBandsSpreadOverThePlot)
{
    Editor e;
    e.before = [](zuntest::ProductInstance& w)
    {
        w.set("eq.band-count", 4);
        // One value per band, in band order: the first band sits at 60, the last at 9000. The
        // gains below are matched to these by position, so both lists need as many entries as the
        // band count.
        setList(w, "eq.freq", {60, 400, 2500, 9000});
        // The parameter holds linear gain; its converter shows dB.
        std::vector<double> gains;
        // Turns decibels into linear gain with 10^(dB/20): 6 dB becomes about 1.995, -9 dB about
        // 0.355, 4 dB about 1.585 and -3 dB about 0.708. Writing the decibel figures directly
        // would put the points at quite different heights.
        for (double dB : {6.0, -9.0, 4.0, -3.0})
            gains.push_back(std::pow(10.0, dB / 20.0));
        setList(w, "eq.gain", gains);
    };
    ASSERT_EQ(e.open(1.0), "");
    auto* cs = dynamic_cast<CControlSurface*>(e.find("ui.main-window.curve.plot.curve-editor"));
    ASSERT_NE(cs, nullptr);
    // Fatal because the loop below indexes points 0 to 3 without looking at the count again.
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 4);
    const CAreaRect& area = cs->lastTotalArea();
    for (int i = 0; i < 4; ++i)
    {
        const CControlSurfaceDisplayPoint& d = cs->displayModel.displayPoints[i];
        // The bounds are cut to whole pixels before comparing, since the points' pixel positions
        // are integers. Both edges are included: a point lying exactly on the border of the area
        // passes.
        EXPECT_GE(d.pixelX, int(area.x)) << i;
        EXPECT_LE(d.pixelX, int(area.x + area.width)) << i;
        EXPECT_GE(d.pixelY, int(area.y)) << i;
        EXPECT_LE(d.pixelY, int(area.y + area.height)) << i;
    }
    int w = 0, h = 0;
    e.savePng("main-window-bands", w, h);
    EXPECT_GT(w, 0);
}

// \name Curve area

// The graph draws over the same axes and the same content origin as the curve
// editor, the grid and the rulers: a band point and its response peak meet.
TEST(MainWindowCurveArea, GraphEditorGridAndRulersShareRangesAndOrigin)
{
    // Compares object identity, not equal numbers. Two axis objects with the same range today
    // would look right and drift apart as soon as one of them changed, whereas one shared object
    // cannot disagree with itself.
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    auto* graph = e.as<CGraph>("ui.main-window.curve.plot.graph");
    auto* cs = e.as<CControlSurface>("ui.main-window.curve.plot.curve-editor");
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(cs, nullptr);
    CObject* freq = e.find("ui.mm-freq");
    CObject* gain = e.find("ui.mm-gain");
    // These two casts also rule out null. Without them the pointer comparisons that follow could
    // succeed with null on both sides.
    ASSERT_NE(dynamic_cast<CMinMax*>(freq), nullptr);
    ASSERT_NE(dynamic_cast<CMinMax*>(gain), nullptr);
    EXPECT_EQ(graph->minMaxFreq.get(), freq);
    EXPECT_EQ(graph->minMaxGain.get(), gain);
    EXPECT_EQ(graph->filterResponse.get(), e.find("ui.main-window.filter-response"));
    // The cast brings both sides to the same base type, so it is the address of the object that is
    // compared, whichever class the selector pointer has.
    EXPECT_EQ(static_cast<CObject*>(graph->groupSelector.get()), e.find("ui.group-selector"));
    EXPECT_NE(graph->fadeTimer.get(), nullptr);
    EXPECT_NE(graph->controlSurface.get(), nullptr);
    // Every other user of the two axes names the same objects.
    struct Row
    {
        const char* path;
        // Name of the attribute on that object which holds the path of its axis. Some elements use
        // one axis under "min-max", others name two, such as "min-max-x" and "min-max-y".
        const char* attr;
        CObject* axis;
    };
    const Row rows[] = {
        {"ui.main-window.curve.plot.curve-editor.bands", "min-max-x", freq},
        {"ui.main-window.curve.plot.curve-editor.bands", "min-max-y", gain},
        {"ui.main-window.curve.ruler-freq", "min-max", freq},
        {"ui.main-window.curve.ruler-gain", "min-max", gain},
        {"ui.main-window.curve.plot.log-lines", "min-max-freq", freq},
        {"ui.main-window.curve.plot.log-lines", "min-max-gain", gain},
        {"ui.main-window.curve.plot.rate-marks", "min-max-freq", freq},
    };
    for (const Row& r : rows)
    {
        CObject* o = e.find(r.path);
        ASSERT_NE(o, nullptr) << r.path;
        // The attribute's path is resolved from the object that owns it, so relative paths count
        // as they do in the document, and the result must be the very object found at the top of
        // the test.
        EXPECT_EQ(o->findObject(o->getAttrString(r.attr)), r.axis) << r.path << " " << r.attr;
    }
    const CAreaRect& g = graph->viewArea()->totalArea();
    const CAreaRect& c = cs->viewArea()->totalArea();
    // An area of zero width would make the equalities below meaningless, since two views that were
    // never laid out could agree as well.
    EXPECT_GT(g.width, 0.0);
    EXPECT_DOUBLE_EQ(g.x, c.x);
    EXPECT_DOUBLE_EQ(g.y, c.y);
    EXPECT_DOUBLE_EQ(g.width, c.width);
    EXPECT_DOUBLE_EQ(g.height, c.height);
    // Curves under the band points, grid and marks under the curves.
    EXPECT_LT(graph->zIndex(), cs->zIndex());
    for (const char* path : {"ui.main-window.curve.plot.log-lines", "ui.main-window.curve.plot.rate-marks"})
    {
        // Together with the check before the loop this fixes a strict order: grid and rate marks
        // lowest, then the graph, then the curve editor. Equal indices fail too, because they
        // would leave the order open.
        EXPECT_LT(e.as<CView>(path)->zIndex(), graph->zIndex()) << path;
        const CAreaRect& a = e.as<CView>(path)->viewArea()->totalArea();
        EXPECT_DOUBLE_EQ(a.x, c.x) << path;
        EXPECT_DOUBLE_EQ(a.y, c.y) << path;
        EXPECT_DOUBLE_EQ(a.width, c.width) << path;
        EXPECT_DOUBLE_EQ(a.height, c.height) << path;
    }
}

// The graph's current band is the curve editor's published one, none at first.
TEST(MainWindowCurveArea, TheGraphFollowsTheCurveEditorsCurrentBand)
{
    Editor e;
    e.before = [](zuntest::ProductInstance& w)
    {
        w.set("eq.band-count", 4);
    };
    ASSERT_EQ(e.open(1.0), "");
    auto* graph = e.as<CGraph>("ui.main-window.curve.plot.graph");
    CObject* cs = e.find("ui.main-window.curve.plot.curve-editor");
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->currentGraph, -1);
    // Every value differs from the one before it, starting from -1, so a graph that missed an
    // update keeps a stale number and fails. Band 0 is included because it must not be confused
    // with -1, and the final -1 checks that the selection can be dropped again.
    for (int band : {2, 0, 3, -1})
    {
        // Written on the curve editor and read from the graph: nothing in the test touches the
        // graph, so the value can only get there through the link between the two.
        ASSERT_EQ(chainText(cs->setAttrInt("current-graph-point", band, true)), "");
        EXPECT_EQ(graph->currentGraph, band);
    }
}

// The plot's spectra: the output in the main slot, the input as its secondary
// spectrum, both named by the processes' full names, under the curves.
TEST(MainWindowCurveArea, TheSpectraAreTheOutputAndInputProcesses)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    auto* container = e.as<CSpectrumContainer>("ui.main-window.curve.plot.spectra");
    ASSERT_NE(container, nullptr);
    CSpectrum* out = container->mainSlot().primary;
    CSpectrum* in = container->mainSlot().secondary;
    ASSERT_NE(out, nullptr);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(str(out->vizName()), "plugin.modMain.modSpectrumOut");
    EXPECT_EQ(str(in->vizName()), "plugin.modMain.modSpectrumIn");
    EXPECT_FALSE(out->isSecondary());
    EXPECT_TRUE(in->isSecondary());
    // A viz name is a process's full name: the process's switch parameter exists.
    for (CSpectrum* s : {out, in})
    {
        const std::string name = str(s->vizName());
        // Cuts the 15 characters of "plugin.modMain." off the full name and appends the suffix, so
        // "plugin.modMain.modSpectrumOut" becomes "modSpectrumOut-enable". The instance looks its
        // parameters up by this shorter name.
        const std::string relative = name.substr(std::string("plugin.modMain.").size()) + "-enable";
        EXPECT_NE(e.instance.param(relative), nullptr) << relative;
    }
    const CAreaRect& a = out->viewArea()->totalArea();
    const CAreaRect& c = e.as<CView>("ui.main-window.curve.plot.curve-editor")->viewArea()->totalArea();
    // Only the horizontal placement is compared, the direction in which a frequency has to fall on
    // the same column in the spectrum and in the curve editor.
    EXPECT_DOUBLE_EQ(a.x, c.x);
    EXPECT_DOUBLE_EQ(a.width, c.width);
    auto* graph = e.as<CView>("ui.main-window.curve.plot.graph");
    EXPECT_LT(out->zIndex(), graph->zIndex());
    EXPECT_LT(in->zIndex(), graph->zIndex());
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// A zoom bar scales the plot's content: the graph, the grid, the spectra and the
// curve editor keep one content area, and the ruler of that axis shows just the
// visible part of it, at every scale.
struct ZoomCase
{
    // Scale the editor is opened at. The other fields are fractions and do not depend on it.
    double scale;
    bool vertical;
    // Visible share of the content, from above 0 up to 1. At 0.5 the content is twice as long as
    // the window onto it, at 0.1 ten times.
    double ratio;
    double offset; // of the content, a fraction
};

// One case zooms one axis through its own bar. The test then looks at both axes, because zooming
// one must leave the start of the other where it was.
class MainWindowZoom : public testing::TestWithParam<ZoomCase>
{
};

// Sets a bar and checks the result along the whole chain: the plot's ratio attribute, the size of
// the content, the area shared by the layers inside it, and last the part of the range the ruler
// shows.
TEST_P(MainWindowZoom, TheBarsZoomGraphEditorSpectraAndRulersTogether)
{
    const ZoomCase z = GetParam();
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = [](zuntest::ProductInstance& w)
    {
        w.set("eq.band-count", 6);
    };
    ASSERT_EQ(e.open(z.scale), "");
    // The bar, the ruler that must follow it and the ruler that must not are all chosen by the
    // same flag, so one body serves both directions.
    auto* bar = e.as<CScrollerBar>(z.vertical ? "ui.main-window.curve.scroller-v.bar"
                                              : "ui.main-window.curve.scroller-h.bar");
    ASSERT_NE(bar, nullptr);
    auto* plot = e.as<CView>("ui.main-window.curve.plot");
    auto* ruler =
        e.as<CRuler>(z.vertical ? "ui.main-window.curve.ruler-gain" : "ui.main-window.curve.ruler-freq");
    auto* other =
        e.as<CRuler>(z.vertical ? "ui.main-window.curve.ruler-freq" : "ui.main-window.curve.ruler-gain");
    // Copied by value on purpose. The same area is read again after the zoom, and a reference
    // might by then show the new state and make the comparison empty.
    const CAreaRect visible = plot->viewArea()->clipArea();
    const double along = z.vertical ? visible.height : visible.width;
    ASSERT_GT(along, 0.0);

    // The ratio goes first, since an offset needs room: a start at 0.9 of the content only fits
    // once the visible share is down to 0.1.
    ASSERT_EQ(chainText(bar->setRatio(0, true, z.ratio)), "");
    ASSERT_EQ(chainText(bar->setOffset(true, true, z.offset)), "");
    ASSERT_EQ(chainText(e.mainView()->updateLayout()), "");
    // Lets work queued on the manual loop run before anything is measured. The loop does not turn
    // by itself in the test.
    e.context->manualLoop().pump();

    EXPECT_NEAR(plot->getAttrDouble(z.vertical ? "ratio-y" : "ratio-x"), z.ratio, 1e-9);
    const CAreaRect after = plot->viewArea()->clipArea();
    // Zooming must not resize the window onto the content. Only the content inside it grows.
    EXPECT_DOUBLE_EQ(after.width, visible.width);
    EXPECT_DOUBLE_EQ(after.height, visible.height);
    const CAreaRect content = e.as<CView>("ui.main-window.curve.plot.graph")->viewArea()->totalArea();
    // With a window 600 pixels long and a ratio of 0.5 the content must be 1200 pixels long. One
    // pixel of tolerance leaves room for layout rounding.
    EXPECT_NEAR(z.vertical ? content.height : content.width, along / z.ratio, 1.0);
    for (const char* path : {"ui.main-window.curve.plot.curve-editor", "ui.main-window.curve.plot.log-lines",
                             "ui.main-window.curve.plot.spectra"})
    {
        const CAreaRect& a = e.as<CView>(path)->viewArea()->totalArea();
        // Compared with the graph's area as it is after the zoom. A layer that kept its old area
        // would still draw, but its points would no longer lie on the curves.
        EXPECT_DOUBLE_EQ(a.x, content.x) << path;
        EXPECT_DOUBLE_EQ(a.y, content.y) << path;
        EXPECT_DOUBLE_EQ(a.width, content.width) << path;
        EXPECT_DOUBLE_EQ(a.height, content.height) << path;
    }
    // The zoomed ruler's visible part is the window into the content; the
    // other axis still shows all of its range.
    const double start = (z.vertical ? content.height : content.width) * z.offset;
    // Worked through for a content of 1200 pixels, a ratio of 0.5 and an offset of 0.25: the ruler
    // starts at 300 and, by the next line, spans the 600 pixels of the window, thus ending at 900.
    EXPECT_NEAR(ruler->scale().visibleLo, start, 1.0);
    EXPECT_NEAR(ruler->scale().visibleHi - ruler->scale().visibleLo, along, 1.0);
    EXPECT_NEAR(other->scale().visibleLo, 0.0, 1.0);
    int w = 0, h = 0;
    // Direction and percentage make up the name, giving for example "main-window-zoom-h100" and
    // "main-window-zoom-v80", so no case replaces the picture of another.
    e.savePng(std::string("main-window-zoom-") + (z.vertical ? "v" : "h") +
                  std::to_string(int(z.scale * 100)),
              w, h);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// The offsets cover the start (0.0), the middle and the very end of the content (0.9 with a ratio
// of 0.1). In every case offset plus ratio is at most 1, so the requested window lies inside the
// content and can be compared exactly as asked for.
INSTANTIATE_TEST_SUITE_P(Bars, MainWindowZoom,
                         testing::Values(ZoomCase{1.0, false, 0.5, 0.25}, ZoomCase{1.0, true, 0.25, 0.5},
                                         ZoomCase{1.5, false, 0.1, 0.9}, ZoomCase{0.8, true, 0.5, 0.0}));

// \name Meters

// Each meter listens to its process by full name and hands its drags to the gain
// knob of the same side, which edits that gain.
TEST(MainWindowMeters, EachMeterListensToItsProcessAndDrivesItsGainKnob)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    struct Row
    {
        // A row ties together four names that live in different places: the meter, the process it
        // listens to, the knob on the same side and the parameter that knob edits. Crossing the
        // input and output sides in any of them breaks a row.
        const char* meter;
        const char* viz;
        const char* knob;
        const char* param;
    };
    const Row rows[] = {
        {"ui.main-window.meters.well-in.meter-in", "plugin.modMain.modMeterIn",
         "ui.main-window.meters.knobs.in-gain.knob-base", "plugin.modMain.in-gain"},
        {"ui.main-window.meters.well-out.meter-out", "plugin.modMain.modMeterOut",
         "ui.main-window.meters.knobs.out-gain.knob-base", "plugin.modMain.out-gain"},
    };
    for (const Row& r : rows)
    {
        auto* meter = e.as<CLevelMeter>(r.meter);
        ASSERT_NE(meter, nullptr) << r.meter;
        // The listener is found as a child with this fixed name, so the meter's template has to
        // keep calling it "listener".
        auto* listener = dynamic_cast<CLevelMeterListener*>(meter->findChild(CString("listener")));
        ASSERT_NE(listener, nullptr) << r.meter;
        EXPECT_EQ(str(listener->getAttrString("viz-name")), r.viz);
        const std::string relative =
            std::string(r.viz).substr(std::string("plugin.modMain.").size()) + "-enable";
        EXPECT_NE(e.instance.param(relative), nullptr) << relative;
        auto* knob = e.as<CKnob>(r.knob);
        ASSERT_NE(knob, nullptr) << r.knob;
        // The link names the knob's container and the meter marks that knob's
        // gain; it hands its drags on once its channels' marks exist (with
        // its first frames).
        CObject* target = meter->findObject(meter->getAttrString("target-knob") + CString(".knob-base"));
        EXPECT_EQ(target, static_cast<CObject*>(knob)) << r.meter;
        EXPECT_NE(dynamic_cast<CLevelMeterDragTarget*>(target), nullptr) << r.meter;
        EXPECT_TRUE(meter->hasThresholdBridge) << r.meter;
        // Both links are checked before they are followed, because the lines below go through the
        // knob's parameter to its bridge without testing again.
        ASSERT_NE(knob->uiParam(), nullptr) << r.knob;
        ASSERT_NE(knob->uiParam()->bridge(), nullptr) << r.knob;
        // The meter stores its threshold bridge as a name, so the bridge's full name is what has
        // to match. This ties the mark on the meter and the knob to one and the same bridge, not
        // just to the same parameter.
        EXPECT_EQ(str(meter->getAttrString("threshold-bridge")),
                  str(knob->uiParam()->bridge()->getFullName()))
            << r.meter;
        EXPECT_EQ(str(knob->uiParam()->bridge()->getAttrString("param")), r.param);
        EXPECT_TRUE(knob->uiParam()->bridge()->hasInfo()) << r.param;
        EXPECT_GT(meter->viewArea()->totalArea().width, 0.0) << r.meter;
    }
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// \name Band page

// Every control of the band page shows the curve editor's current band: a
// click on band 3 moves the page to element 2, and a drag on the page's gain
// knob reaches that band's gain on the audio side and no other band's.
TEST(MainWindowBandPage, FollowsTheSelectedBandAndEditsIt)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = [](zuntest::ProductInstance& w)
    {
        w.set("eq.band-count", 4);
        // Four distinct frequencies keep the points apart on the plot, so that clicking at one
        // point's position cannot mean another. The gains all start at 1.0, which makes any change
        // to a single band easy to see.
        setList(w, "eq.freq", {60, 400, 2500, 9000});
        setList(w, "eq.gain", {1.0, 1.0, 1.0, 1.0});
    };
    ASSERT_EQ(e.open(1.0), "");
    const char* const page = "ui.main-window.bottom.pages.band";
    const char* const cells[] = {"type", "freq", "gain", "bw", "dyn", "thr", "ratio", "knee", "att", "rel"};
    const char* const switches[] = {"sc", "solo"};
    // Collects the element index of every control on the page in a fixed order: 2 switches, 10
    // read-outs and 9 knobs, 21 entries in all. One comparison then shows whether the whole page
    // moved together.
    auto elements = [&]
    {
        std::vector<int> r;
        for (const char* c : switches)
        {
            const std::string path = std::string(page) + ".switches." + c + ".ui-param-activity";
            auto* p = e.as<CUIParam>(path.c_str());
            // A control that is not found adds -9, a value different from the -1 of a control
            // attached to no band, so the two cannot be mixed up in a failure message.
            r.push_back(p ? p->elementOffset() : -9);
        }
        for (const char* c : cells)
        {
            const std::string base = std::string(page) + "." + c;
            auto* readout = e.as<CReadOut>((base + ".readout").c_str());
            r.push_back(readout ? readout->element() : -9);
            // The type cell has a read-out but no knob, which is why there are 9 knobs to 10
            // read-outs.
            if (std::string(c) == "type")
                continue;
            auto* knob = e.as<CKnob>((base + ".knob-base").c_str());
            r.push_back(knob ? knob->element() : -9);
        }
        return r;
    };
    const std::vector<int> none(21, -1);
    EXPECT_EQ(elements(), none) << "no band selected";

    auto* cs = dynamic_cast<CControlSurface*>(e.find("ui.main-window.curve.plot.curve-editor"));
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 4);
    CControlSurfaceSelection* sel = cs->currentSelection();
    ASSERT_NE(sel, nullptr);
    // Clicks at a point and lets the change run through. A fatal assertion inside this lambda only
    // leaves the lambda, so the checks after the call would still be run.
    auto select = [&](double x, double y)
    {
        ASSERT_EQ(chainText(sel->clickSelect(false, 1, false, x, y)), "");
        settle(e);
        // As the next frame would.
        cs->applyPendingCurrentPoint();
    };
    select(cs->displayModel.displayPoints[2].x, cs->displayModel.displayPoints[2].y);
    // The parameter counts bands from 1 and keeps 0 for none, while the curve editor and the
    // controls count from 0 and use -1. Band 3 here is therefore element 2 in the next two checks.
    ASSERT_EQ(baseValues(e.instance, "eq.band-sel"), std::vector<double>{3.0});
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), 2);
    EXPECT_EQ(elements(), std::vector<int>(21, 2));

    // Each control is on the parameter its caption names.
    const std::pair<const char*, const char*> params[] = {
        {"type", "type"},      {"freq", "freq"},         {"gain", "gain"},       {"bw", "bw"},
        {"dyn", "dyn"},        {"thr", "dyn-threshold"}, {"ratio", "dyn-ratio"}, {"knee", "dyn-knee"},
        {"att", "dyn-attack"}, {"rel", "dyn-release"}};
    // Cell names are short forms and differ from the parameter names in half the rows: "thr" has
    // to be bound to "plugin.modMain.eq.dyn-threshold". The pairs spell this out instead of
    // deriving one from the other.
    for (const auto& [cell, param] : params)
    {
        const std::string base = std::string(page) + "." + cell;
        auto* readout = e.as<CReadOut>((base + ".readout").c_str());
        ASSERT_NE(readout, nullptr) << cell;
        ASSERT_NE(readout->uiParam(), nullptr) << cell;
        ASSERT_NE(readout->uiParam()->bridge(), nullptr) << cell;
        EXPECT_EQ(str(readout->uiParam()->bridge()->getAttrString("param")),
                  std::string("plugin.modMain.eq.") + param);
        EXPECT_TRUE(readout->uiParam()->bridge()->hasInfo()) << param;
        EXPECT_TRUE(readout->getAttrBool("is-focusable")) << cell;
        // Tab order is kept per group, so a read-out with another group name would drop out of the
        // walk that TabVisitsTheReadOutsInVisualOrder checks.
        EXPECT_EQ(str(readout->getAttrString("tab-group")), "band") << cell;
    }

    auto* knob = e.as<CKnob>("ui.main-window.bottom.pages.band.gain.knob-base");
    ASSERT_NE(knob, nullptr);
    const CAreaRect& a = knob->viewArea()->totalArea();
    const double cx = a.x + a.width / 2, cy = a.y + a.height / 2;
    // Goes through the pointer injector like a real drag: move onto the knob, press, drag,
    // release. The press acts on whatever lies under the pointer, so the move has to come first.
    e.context->injector().move(cx, cy);
    e.context->injector().press(0);
    // Coordinates grow downwards, so 20 pixels less is an upward drag, and upward must raise the
    // value.
    e.context->injector().drag(cx, cy - 20);
    e.context->injector().release(0);
    settle(e);
    int pw = 0, ph = 0;
    e.savePng("main-window-band-page", pw, ph);
    EXPECT_GT(pw, 0);
    // Read from the product instance and not from the knob, so the check covers the whole way from
    // the control to the audio side.
    const std::vector<double> gains = baseValues(e.instance, "eq.gain");
    ASSERT_EQ(gains.size(), 4u);
    EXPECT_GT(gains[2], 1.0) << "the selected band is louder";
    // Exact comparison is right here: bands nobody touched must still hold the very 1.0 written
    // before the editor opened.
    EXPECT_EQ(gains[0], 1.0);
    EXPECT_EQ(gains[1], 1.0);
    EXPECT_EQ(gains[3], 1.0);

    // The page's two switches: on their parameters, and a click turns the
    // selected band's value on and no other band's.
    for (const auto& [cell, param] : {std::pair{"sc", "dyn-sidechain"}, std::pair{"solo", "solo"}})
    {
        const std::string base = std::string(page) + ".switches." + cell;
        auto* button = e.as<CButton>(base.c_str());
        auto* p = e.as<CUIParam>((base + ".ui-param-activity").c_str());
        ASSERT_NE(button, nullptr) << cell;
        ASSERT_NE(p, nullptr) << cell;
        ASSERT_NE(p->bridge(), nullptr) << cell;
        EXPECT_EQ(str(p->bridge()->getAttrString("param")), std::string("plugin.modMain.eq.") + param);
        EXPECT_TRUE(p->bridge()->hasInfo()) << param;
        EXPECT_FALSE(button->getAttrString("hint").isEmpty()) << cell;
        // The switch has to be off before the click, otherwise finding it on afterwards would say
        // nothing about the click.
        EXPECT_FALSE(button->isActive()) << cell;
        const CAreaRect& r = button->viewArea()->totalArea();
        e.context->injector().move(r.x + r.width / 2, r.y + r.height / 2);
        e.context->injector().click(0);
        settle(e);
        // The list may be shorter than the band count, because an element nobody has written need
        // not be stored. It is padded to four on the next line before it is compared.
        std::vector<double> values = baseValues(e.instance, std::string("eq.") + param);
        values.resize(4, 0.0); // elements never written hold the default, off
        EXPECT_EQ(values, (std::vector<double>{0.0, 0.0, 1.0, 0.0})) << param;
        EXPECT_TRUE(button->isActive()) << cell;
    }

    // Back to no band (as undo or a preset would bring it): the page lets go
    // of every element.
    setList(e.instance, "eq.band-sel", {0.0});
    settle(e);
    cs->applyPendingCurrentPoint();
    // A stored 0 comes out as -1 on the zero-based side, the same shift by one that turned 3 into
    // 2 above.
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), -1);
    EXPECT_EQ(elements(), none);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// Tab walks the band page's read-outs left to right and wraps; Shift+Tab
// walks back.
TEST(MainWindowBandPage, TabVisitsTheReadOutsInVisualOrder)
{
    Editor e;
    // A band is selected: the read-outs of no band are disabled.
    e.before = [](zuntest::ProductInstance& w)
    {
        w.set("eq.band-count", 2);
        // Counted from 1, so 2.0 selects the second of the two bands.
        setList(w, "eq.band-sel", {2.0});
    };
    ASSERT_EQ(e.open(1.0), "");
    const char* const cells[] = {"type", "freq", "gain", "bw", "dyn", "thr", "ratio", "knee", "att", "rel"};
    std::vector<CReadOut*> readouts;
    for (const char* c : cells)
    {
        const std::string path = std::string("ui.main-window.bottom.pages.band.") + c + ".readout";
        readouts.push_back(e.as<CReadOut>(path.c_str()));
        ASSERT_NE(readouts.back(), nullptr) << path;
    }
    // Their visual order is left to right.
    for (size_t i = 1; i < readouts.size(); ++i)
        EXPECT_LT(readouts[i - 1]->viewArea()->totalArea().x, readouts[i]->viewArea()->totalArea().x);
    // Sends one Tab key press, with Shift when going back. The event goes to the renderer and
    // names no read-out, so it is the window's own focus handling that decides who gets it and who
    // comes next.
    auto tab = [&](bool back)
    {
        CAttrMap args;
        args["keycode"].setInt(0xE005);
        args["is-ctrl"].setBool(false);
        args["is-shift"].setBool(back);
        EXPECT_EQ(chainText(e.renderer->runEvent(CString("key-press"), args)), "");
        // The box opens at the next layout.
        EXPECT_EQ(chainText(e.mainView()->updateLayout()), "");
        settle(e);
    };
    // Puts the focus on the first read-out by hand, which gives the walk a known starting point.
    ASSERT_EQ(chainText(readouts[0]->changeKeyFocus(readouts[0]->getFullName(), false)), "");
    // The index of the one read-out with the key focus, itself or in its edit
    // box (Tab opens the next one's box), -1 for none or more.
    auto focused = [&]
    {
        int r = -1;
        for (size_t i = 0; i < readouts.size(); ++i)
        {
            // While a read-out is being edited, the focus lies in a text view inside a temporary
            // box and not on the read-out. Without a box the lookup gives null, and only the
            // read-out's own flag counts.
            CObject* box = readouts[i]->findChild(CString("temp-editbox"));
            auto* field = box ? dynamic_cast<CTextView*>(box->findChild(CString("readout"))) : nullptr;
            if (readouts[i]->hasKeyFocus || (field && field->hasKeyFocus))
                r = r < 0 ? int(i) : -2;
        }
        return r < 0 ? -1 : r;
    };
    ASSERT_EQ(focused(), 0);
    // Runs one step further than the last index: with ten read-outs, step 9 reaches index 9 and
    // step 10 gives 10 % 10 = 0, which is the wrap to the first one.
    for (size_t i = 1; i <= readouts.size(); ++i)
    {
        tab(false);
        EXPECT_EQ(focused(), int(i % readouts.size())) << i;
    }
    // From the first read-out one step back has to land on the last, so the wrap is checked in
    // this direction too.
    tab(true);
    EXPECT_EQ(focused(), int(readouts.size()) - 1);
}

// \name Compander page

// Shown by its tab, the page lays out its two rows inside itself, each
// read-out names its chain's parameter, and a drag on the first chain's
// threshold reaches that parameter on the audio side.
TEST(MainWindowCompanderPage, ShowsBothChainsAndEditsTheThreshold)
{
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(1.0), "");
    CObject* tab = e.find("ui.main-window.bottom.tabs.tab-comp");
    ASSERT_NE(tab, nullptr);
    CAttrMap none;
    // The page is opened through its tab first, because the checks below need a page that is
    // visible and laid out.
    ASSERT_EQ(chainText(tab->runEvent(CString("mouse-press"), none)), "");
    ASSERT_EQ(chainText(tab->runEvent(CString("mouse-release"), none)), "");
    ASSERT_EQ(chainText(e.mainView()->updateLayout()), "");
    auto* page = e.as<CView>("ui.main-window.bottom.pages.comp");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->viewArea()->isVisibleSelf());
    const CAreaRect& pa = page->viewArea()->totalArea();
    // Cell name and parameter suffix of one chain. Both chains share the table: chain 1 with "thr"
    // gives "plugin.modMain.compander.comp1-threshold", chain 2 the same with "comp2".
    const std::pair<const char*, const char*> cells[] = {
        {"thr", "threshold"}, {"ratio", "ratio"}, {"knee", "knee"},  {"att", "attack"},
        {"rel", "release"},   {"gain", "gain"},   {"inv", "inverse"}};
    for (int chain : {1, 2})
        for (const auto& [cell, param] : cells)
        {
            const std::string path =
                "ui.main-window.bottom.pages.comp.comp" + std::to_string(chain) + "." + cell + ".readout";
            auto* r = e.as<CReadOut>(path.c_str());
            ASSERT_NE(r, nullptr) << path;
            ASSERT_NE(r->uiParam(), nullptr) << path;
            EXPECT_EQ(str(r->uiParam()->bridge()->getAttrString("param")),
                      "plugin.modMain.compander.comp" + std::to_string(chain) + "-" + param);
            EXPECT_TRUE(r->uiParam()->bridge()->hasInfo()) << path;
            // These parameters hold a single value, so their controls stay on element 0 and do not
            // follow the selected band as those of the band page do.
            EXPECT_EQ(r->element(), 0) << path;
            const CAreaRect& a = r->viewArea()->totalArea();
            EXPECT_GT(a.width, 0.0) << path;
            EXPECT_GT(a.height, 0.0) << path;
            // The four comparisons from here on keep each read-out inside the page's rectangle. A
            // row too tall for the bottom panel would fail them by its lower edge.
            EXPECT_GE(a.x, pa.x) << path;
            EXPECT_GE(a.y, pa.y) << path;
            EXPECT_LE(a.x + a.width, pa.x + pa.width) << path;
            EXPECT_LE(a.y + a.height, pa.y + pa.height) << path;
        }
    int pw = 0, ph = 0;
    e.savePng("main-window-compander-page", pw, ph);
    EXPECT_GT(pw, 0);

    // Both thresholds are taken before the drag: the first to see that it rose, the second to see
    // that it stayed. No particular default is assumed for either.
    const std::vector<double> before = baseValues(e.instance, "compander.comp1-threshold");
    const std::vector<double> other = baseValues(e.instance, "compander.comp2-threshold");
    // Fatal because element 0 is read further down. On an empty list that access would be
    // undefined.
    ASSERT_EQ(before.size(), 1u);
    auto* thr = e.as<CReadOut>("ui.main-window.bottom.pages.comp.comp1.thr.readout");
    const CAreaRect& a = thr->viewArea()->totalArea();
    const double cx = a.x + a.width / 2, cy = a.y + a.height / 2;
    e.context->injector().move(cx, cy);
    e.context->injector().press(0);
    e.context->injector().drag(cx, cy - 20);
    e.context->injector().release(0);
    settle(e);
    const std::vector<double> after = baseValues(e.instance, "compander.comp1-threshold");
    ASSERT_EQ(after.size(), 1u);
    // Only the direction is checked, not the amount, so the test does not depend on how far 20
    // pixels move the value.
    EXPECT_GT(after[0], before[0]);
    EXPECT_EQ(baseValues(e.instance, "compander.comp2-threshold"), other) << "only the first chain";
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

// A stored size is the size the window opens at.
TEST(MainWindowSizes, AStoredSizeOpensAtThatSize)
{
    Editor e;
    e.before = [](zuntest::ProductInstance& w)
    {
        // Width first, then height. It is written before open(), since the size is taken up while
        // the window is being built.
        setList(w, "main-window-size", {1000, 700});
    };
    ASSERT_EQ(e.open(1.0), "");
    const CAreaRect& whole = e.mainView()->viewArea()->totalArea();
    EXPECT_NEAR(whole.width, 1000.0, 0.5);
    EXPECT_NEAR(whole.height, 700.0, 0.5);
}

// \name Layout table

struct LayoutCase
{
    // Factor from design units to pixels. A case of 1600 by 1000 at 1.5 asks for a window of 2400
    // by 1500 pixels.
    double scale;
    double width, height; // design units
};

// Builds the full product of 7 scales and 4 sizes, 28 cases. The smallest and the largest size
// come from the project's limits, where a layout runs out of room or has too much of it.
std::vector<LayoutCase> layoutCases()
{
    std::vector<LayoutCase> r;
    for (double s : {0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75})
        for (auto [w, h] : {std::pair{kMinW, kMinH}, {kDefW, kDefH}, {1600.0, 1000.0}, {kMaxW, kMaxH}})
            r.push_back({s, w, h});
    return r;
}

class MainWindowLayout : public testing::TestWithParam<LayoutCase>
{
};

// Resizes the window to the case's size, then takes each visible view as a parent and checks its
// visible children three ways: none is empty, none sticks out of the parent, and no two siblings
// overlap unless one of them is meant to lie on top.
TEST_P(MainWindowLayout, NoEmptyNoEscapingNoOverlappingViews)
{
    const LayoutCase c = GetParam();
    Editor e;
    ASSERT_EQ(e.open(c.scale), "");
    auto* resizer = e.as<CWindowResizer>("ui.main-window.window-resizer");
    // The request is in pixels, so the design size is multiplied by the scale here. The clamping
    // limits scale by the same factor, which lets the smallest and largest sizes through
    // unchanged.
    ASSERT_EQ(chainText(resizer->requestSize(true, false, c.width * c.scale, c.height * c.scale)), "");
    CView* main = e.mainView();
    const CAreaRect& whole = main->viewArea()->totalArea();
    EXPECT_NEAR(whole.width, c.width * c.scale, 1.0);
    EXPECT_NEAR(whole.height, c.height * c.scale, 1.0);

    // Slack in pixels for sums of floating point positions. It is far below one pixel, so a real
    // overlap is still found.
    constexpr double kEps = 0.01;
    // Tells which views may cover their siblings: the two overlay placements and those that let
    // clicks through. They are left out of the overlap check only, and must still have a size and
    // stay inside their parent.
    auto stacked = [](CView* v)
    {
        const CString& p = v->getAttrString("placement");
        return p == "overlay" || p == "window-overlay" || v->getAttrBool("is-click-through");
    };
    walk(main,
         [&](CObject* o)
         {
             auto* parent = dynamic_cast<CView*>(o);
             // Hidden branches are left out, such as the bottom pages whose tab is not active:
             // they need no valid area, and several of them may claim the same place.
             if (!parent || !parent->viewArea()->isVisible())
                 return;
             const CAreaRect& pa = parent->viewArea()->totalArea();
             std::vector<CView*> kids;
             // Only direct children are collected. Deeper levels have their turn when the walk
             // reaches the child as a parent itself.
             for (int i = 0; i < o->childCount(); ++i)
                 if (auto* v = dynamic_cast<CView*>(o->child(i)); v && v->viewArea()->isVisible())
                     kids.push_back(v);
             for (size_t i = 0; i < kids.size(); ++i)
             {
                 const CAreaRect& a = kids[i]->viewArea()->totalArea();
                 const std::string name = str(kids[i]->getFullName());
                 EXPECT_GT(a.width, kEps) << name;
                 EXPECT_GT(a.height, kEps) << name;
                 EXPECT_GE(a.x, pa.x - kEps) << name;
                 EXPECT_GE(a.y, pa.y - kEps) << name;
                 EXPECT_LE(a.x + a.width, pa.x + pa.width + kEps) << name;
                 EXPECT_LE(a.y + a.height, pa.y + pa.height + kEps) << name;
                 if (stacked(kids[i]))
                     continue;
                 // Starting behind i looks at each pair once and keeps a view from being compared
                 // with itself.
                 for (size_t j = i + 1; j < kids.size(); ++j)
                 {
                     if (stacked(kids[j]))
                         continue;
                     const CAreaRect& b = kids[j]->viewArea()->totalArea();
                     // Two rectangles are apart if one ends before the other begins on at least
                     // one axis. Neighbours that touch are allowed: one from 0 to 100 and the next
                     // from 100 to 200 pass, while a start at 90 fails unless they are separated
                     // vertically.
                     const bool apart = a.x + a.width <= b.x + kEps || b.x + b.width <= a.x + kEps ||
                                        a.y + a.height <= b.y + kEps || b.y + b.height <= a.y + kEps;
                     EXPECT_TRUE(apart) << name << " and " << str(kids[j]->getFullName());
                 }
             }
         });
}

INSTANTIATE_TEST_SUITE_P(ScalesAndSizes, MainWindowLayout, testing::ValuesIn(layoutCases()));

// The resizer keeps the project's limits, scaled.
TEST(MainWindowSizes, TheResizerClampsToTheProjectLimitsTimesTheScale)
{
    Editor e;
    ASSERT_EQ(e.open(1.25), "");
    auto* resizer = e.as<CWindowResizer>("ui.main-window.window-resizer");
    // Kept as a reference, unlike in the zoom test: the size is read again after each request
    // below and has to show the new layout.
    const CAreaRect& whole = e.mainView()->viewArea()->totalArea();
    ASSERT_DOUBLE_EQ(e.mainView()->viewArea()->scaleRecord()[2], 1.25);
    // Far below the minimum in both directions. The request itself must succeed and come out
    // clamped, not be refused.
    ASSERT_EQ(chainText(resizer->requestSize(true, false, 10, 10)), "");
    EXPECT_NEAR(whole.width, kMinW * 1.25, 1.0);
    EXPECT_NEAR(whole.height, kMinH * 1.25, 1.0);
    ASSERT_EQ(chainText(resizer->requestSize(true, false, 100000, 100000)), "");
    EXPECT_NEAR(whole.width, kMaxW * 1.25, 1.0);
    EXPECT_NEAR(whole.height, kMaxH * 1.25, 1.0);
    // The project's own minimum is the root view's.
    CObject* project = g_sharedObject->findObject("project");
    ASSERT_NE(project, nullptr);
    // The limits are stored in design units, without the scale of 1.25, both in the project and on
    // the root view. The scale comes in only when the resizer applies them.
    EXPECT_EQ(project->getAttrDouble("min-window-width"), kMinW);
    EXPECT_EQ(project->getAttrDouble("min-window-height"), kMinH);
    EXPECT_EQ(e.mainView()->getAttrDouble("min-window-width"), kMinW);
    EXPECT_EQ(e.mainView()->getAttrDouble("min-window-height"), kMinH);
}

} // namespace

namespace
{

// The names the code asks the palette for by itself (not through a view of this
// document), the meter's prefixed slots, the scroll bars' edges and the band
// swatch's colours: each must be a colour of the theme, never the fallback grey.
TEST(MainWindowPalette, EveryNameTheCodeAsksForIsAColourOfTheTheme)
{
    // Asks the palette for each name and compares the answer with the fallback colour, which is
    // what an unknown name would give. A theme colour that happened to equal the fallback would
    // fail as well, so the theme must not use that colour under any of these names.
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    auto* palette = e.as<CDynamicPalette>("ui.palette");
    ASSERT_NE(palette, nullptr);
    std::vector<std::string> names = {"Panel",
                                      "Disabled",
                                      "DisabledText",
                                      "Text",
                                      "FlatPanels",
                                      "LargerPanelBorder",
                                      "MeterInnerBorder",
                                      "RealisticPanel",
                                      "PanelGradient",
                                      "RealisticPanelGradient",
                                      "Indicator",
                                      "RulerLabelText",
                                      "KnobHoverGlow",
                                      "CSSliderBarPit",
                                      "CSSliderBar",
                                      "CSSliderBar_Hover",
                                      "Shadow",
                                      "CSPoint",
                                      "CSSelectLine",
                                      "CSSelectBG",
                                      "CSSegment",
                                      "CrosshairLine",
                                      "GraphCurrentLines",
                                      "MeterPeak",
                                      "MeterPeakRed",
                                      "MeterThreshold",
                                      "MeterZone1",
                                      "MeterZone2",
                                      "MeterZone3",
                                      "SpectrumFillOpacity",
                                      "SpectrumLineOpacity",
                                      "SpectrumSecondaryOpacity",
                                      "Selection",
                                      "ButtonAB",
                                      "ButtonABIndicator",
                                      "Button_Active",
                                      "Button_Active_Hover",
                                      "Action",
                                      "Action[1]",
                                      "ListItemMarker",
                                      "Invisible"};
    // Adds six names: each of the two bar parts plain, with "_Hilite" and with "_Hover".
    for (const char* bar : {"Scroller", "ScrollerEdge"})
        for (const char* state : {"", "_Hilite", "_Hover"})
            names.push_back(std::string(bar) + state);
    // Adds sixteen names, from "Band1" and "Band1_Hover" to "Band8" and "Band8_Hover". Numbering
    // starts at 1, so there is no "Band0" in the theme's terms.
    for (int i = 1; i <= 8; ++i)
        for (const char* state : {"", "_Hover"})
            names.push_back("Band" + std::to_string(i) + state);
    // Created after the editor has opened, so that what it holds belongs to the colour lookups and
    // not to loading.
    CLogLines log;
    for (const std::string& name : names)
        EXPECT_NE(palette->getColor(CString(name.c_str()), 0.0), palette->getFallbackColor()) << name;
    EXPECT_TRUE(log.faults().empty()) << log.all();
    // The colour editor's switchable panel colours.
    for (const char* name : {"FlatPanels", "LargerPanelBorder", "MeterInnerBorder"})
    {
        CObject* c = palette->findChild(CString(name));
        ASSERT_NE(c, nullptr) << name;
        EXPECT_FALSE(c->getAttrString("editable-features").isEmpty()) << name;
        // The permitted brightness range has to include 0 and reach above it. A range that began
        // above 0 or ended at it would fail one of these two checks.
        EXPECT_LE(c->getAttrDouble("editable-brightness-min"), 0.0) << name;
        EXPECT_GT(c->getAttrDouble("editable-brightness-max"), 0.0) << name;
    }
}

// A hinted view shows its hint in the status line while the pointer is on it.
TEST(MainWindowStatus, TheHintOfTheViewUnderThePointerShowsInTheStatusLine)
{
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    auto* bypass = e.as<CView>("ui.main-window.header.bypass");
    ASSERT_NE(bypass, nullptr);
    const CAreaRect& a = bypass->viewArea()->totalArea();
    e.context->injector().move(a.x + a.width / 2, a.y + a.height / 2);
    // The move only injects the pointer event. The loop is pumped before the status text is read,
    // so that work queued by the move has been done.
    e.context->manualLoop().pump();
    EXPECT_EQ(str(e.find("ui.main-window.status.text")->getAttrString("title")),
              "Bypasses the whole equaliser");
}

// The pointer on the status line leaves the layout alone: the line keeps its
// place and height and no other row moves.
TEST(MainWindowStatus, ThePointerOnTheStatusLineMovesNothing)
{
    Editor e;
    ASSERT_EQ(e.open(1.0), "");
    settle(e);
    auto* status = e.as<CView>("ui.main-window.status");
    auto* curve = e.as<CView>("ui.main-window.curve");
    auto* bottom = e.as<CView>("ui.main-window.bottom");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(bottom, nullptr);
    // Returns the four numbers as a copy. A stored reference to the area would follow the layout,
    // and the comparison with the earlier state could then never fail.
    const auto rectOf = [](CView* v)
    {
        const CAreaRect& a = v->viewArea()->totalArea();
        return std::vector<double>{a.x, a.y, a.width, a.height};
    };
    const std::vector<double> before[3] = {rectOf(status), rectOf(curve), rectOf(bottom)};
    // The status line's area is relative to the window, so the window's origin on the screen is
    // added to get the pointer position.
    const platform::CPoint o = e.platformView()->screenOrigin();
    // In and out twice, as a pointer crossing the window's lower edge does.
    for (int pass = 0; pass < 2; ++pass)
    {
        const CAreaRect& a = status->viewArea()->totalArea();
        e.context->injector().move(o.x + a.x + a.width / 2, o.y + a.y + a.height / 2);
        settle(e);
        EXPECT_EQ(rectOf(status), before[0]) << "pass " << pass;
        EXPECT_EQ(rectOf(curve), before[1]) << "pass " << pass;
        EXPECT_EQ(rectOf(bottom), before[2]) << "pass " << pass;
        e.context->injector().move(o.x + a.x + a.width / 2, o.y + a.y - 40);
        settle(e);
    }
    // Index 3 is the height in the order rectOf() returns. The window is open at scale 1.0, so the
    // design height appears without a factor.
    EXPECT_EQ(before[0][3], 20.0) << "the status line's own height";
}

} // namespace
