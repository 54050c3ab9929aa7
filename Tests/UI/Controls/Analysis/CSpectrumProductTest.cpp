// The spectrum end to end: a running product instance's output analyser reaches
// a spectrum view in a headless editor window through the in-process connector
// pair, the interface client and the visualisation exchange, and the curve it
// draws for a 1 kHz sine peaks in the pixel column of 1 kHz.
#include "ProductInstance.h"

#include "Core/Objects/CRootObjectInfo.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CLinearBitmapDC.h"
#include "Other/Messages/CAudioInterfaceClient.h"
#include "Other/Messages/CParamInterfaceClientConnector.h"
#include "Platform/CHeadless.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Lists/UIListsCreators.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/UIParamsCreators.h"
#include "UI/Views/CViewClip.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/UIWindowsCreators.h"
#include "XMLCompiler.h"
#include "Support/PngFile.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

class CCurvePalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CCurvePalette()
    {
        curve.setLinear(48, 192, 240);
        opacity.setLinear(255, 255, 255);
        opacity.opacity = 0.5;
        back.setLinear(0, 0, 0);
    }
    CColor* getColor(const CString& name, double) override
    {
        if (name == "SpectrumFillOpacity" || name == "SpectrumSecondaryOpacity")
            return &opacity;
        return name == "Curve" ? &curve : &back;
    }
    CColor curve, opacity, back;
};

class CHeadlessRenderer : public CWindowRenderer
{
public:
    static void initHandlerTable(CClassDesc& desc) { CWindowRenderer::initHandlerTable(desc); }
    bool viewHasNativeWindow() const noexcept override { return true; }
    bool viewIsMouseInWindow() const noexcept override { return false; }
    CError* viewUpdateActualPos(bool) override { return nullptr; }
    void viewWindowOrigin(double& x, double& y) const noexcept override { x = y = 0.0; }
};

// Registers the rows not yet known: the product's tables already hold some.
std::string registerMissing(const CCreatorEntry* table)
{
    std::string e;
    for (const CCreatorEntry* row = table; row->create; ++row)
        if (!findCreator(CString(row->name)))
        {
            const CCreatorEntry one[] = {*row, kEndOfCreators};
            e += chainText(registerCreatorTable(one));
        }
    return e;
}

std::string registerCreators()
{
    std::string e = productSharedErrors();
    static const std::string added = []
    {
        static const CCreatorEntry table[] = {creatorEntry<CCurvePalette>("test:curve-palette"),
                                              creatorEntry<CHeadlessRenderer>("test:headless-renderer"),
                                              kEndOfCreators};
        std::string r;
        for (const CCreatorEntry* t : {g_uiViewsCreators, g_uiWindowsCreators, g_uiParamsCreators,
                                       g_uiListsCreators, g_uiAnalysisCreators, &table[0]})
            r += registerMissing(t);
        return r;
    }();
    return e + added;
}

constexpr int kWidth = 600;
constexpr int kHeight = 200;

class SpectrumEditor
{
public:
    ~SpectrumEditor()
    {
        if (ui)
            ui->release();
        if (root)
            root->release();
    }

    std::string open(ProductInstance& w, const char* vizName)
    {
        context = std::make_unique<platform::CHeadlessPlatformContext>();
        auto* info = new CRootObjectInfo;
        info->init();
        root = new CObject;
        root->initRoot(info);
        const std::string size =
            "width=\"" + std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\"";
        const std::string doc = R"(<editor>
            <template _name="ui:update-timer-group" _data="true"><ui:update-timer-group timer-tag="main-loop-timer"/></template>
            <template _name="main-loop-timer" _data="true"><core:timer/></template>
            <ui:ui-event-bridge _name="ui">
            <other:param-interface-client-connector-uni _name="client-connector" base-connector="plugin.base-connector"/>
            <audio:interface-client _name="interface-client" client-connector="ui.client-connector"/>
            <ui:viz-exchange _name="viz-exchange" interface-client="ui.interface-client"/>
            <ui:window-shared-data _name="window-shared-data"/>
            <ui:global-settings _name="global-settings"/>
            <test:curve-palette _name="palette"/>
            <ui:param-group-selector _name="selector" interface-client="ui.interface-client" group-index="0"/>
            <ui:color-swatch _name="swatch"><core:object _name="c" is-color="true" index="0" color="Curve"/></ui:color-swatch>
            <ui:min-max _name="levels" min="-120" max="0"/>
            <ui:min-max _name="freqs" is-log="true" min="20" max="20000"/>
            <ui:param-bridge _name="static-bridge" interface-client="ui.interface-client"
                param="plugin.modMain.ui.static-data"/>
            <ui:view _name="root" is-root-view="true" window="ui.root.window" color="/Back" )" +
                                size + R"(>
              <test:headless-renderer _name="window"><ui:update-timer _name="render-timer" fps="60"/><ui:interval-timer _name="update-actual-pos-timer" interval="0.5"/></test:headless-renderer>
              <ui:spectrum _name="s" viz-name=")" +
                                vizName + R"(" export-slot="-1" color-swatch="ui.swatch"
                  group-selector="ui.selector" min-max="ui.levels" min-max-freq="ui.freqs" is-filled="true" )" +
                                size + R"(>
                <ui:value-list-manual _name="audio-channel-list"/>
                <ui:value-list-manual _name="audio-channel-names"/>
                <ui:value-list-manual _name="audio-group-name"/>
              </ui:spectrum>
              <ui:spectrum _name="st" is-static="true" color-swatch="ui.swatch" group-selector="ui.selector"
                  min-max="ui.levels" min-max-freq="ui.freqs" )" +
                                size + R"(>
                <ui:value-list-manual _name="audio-channel-list"/>
                <ui:value-list-manual _name="audio-channel-names"/>
                <ui:value-list-manual _name="audio-group-name"/>
                <ui:ui-param _name="static-data" bridge="ui.static-bridge" group-selector="0"/>
              </ui:spectrum>
            </ui:view>
            </ui:ui-event-bridge></editor>)";
        const CXMLCompileResult compiled = compileXML(doc, "editor.xml");
        if (!compiled.ok)
            return compiled.error;
        m_document = compiled.bytes;
        std::string e = chainText(root->setAttrPtr(CPlatformServices::kContextAttr, context.get(), true));
        e += chainText(root->setAttrPtr(CString("BaseConnectorRootPtr"), w.root(), true));
        e += chainText(root->loadXMLMemory(m_document.data(), uint32_t(m_document.size()), true, true));
        if (!e.empty())
            return e;
        ui = root->findObject(CString("ui"));
        client = dynamic_cast<CAudioInterfaceClient*>(root->findObject(CString("ui.interface-client")));
        view = dynamic_cast<CView*>(root->findObject(CString("ui.root")));
        spectrum = dynamic_cast<CSpectrum*>(root->findObject(CString("ui.root.s")));
        stored = dynamic_cast<CSpectrum*>(root->findObject(CString("ui.root.st")));
        staticData = dynamic_cast<CUIParam*>(root->findObject(CString("ui.root.st.static-data")));
        auto* win = dynamic_cast<CWindowRenderer*>(root->findObject(CString("ui.root.window")));
        if (!client || !view || !spectrum || !stored || !staticData || !win)
            return "editor objects missing";
        view->viewArea()->setWindowSize(1.0, 1.0);
        if (std::string layout = chainText(view->updateLayout()); !layout.empty())
            return layout;
        win->sectorMap()->init(view, kWidth, kHeight, 1.0);
        auto* channels = dynamic_cast<CValueList*>(spectrum->findChild(CString("audio-channel-list")));
        CObjArray<CString> items;
        items.add(CString("1"));
        items.add(CString("2"));
        e = chainText(channels->setValues(items));
        deliver();
        return e;
    }
    void deliver()
    {
        if (client && client->connector())
        {
            EXPECT_EQ(chainText(client->connector()->pollBaseData()), "");
        }
    }
    void request()
    {
        client->requestVizData(30.0);
        deliver();
    }

    std::unique_ptr<platform::CHeadlessPlatformContext> context;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CAudioInterfaceClient* client = nullptr;
    CView* view = nullptr;
    CSpectrum* spectrum = nullptr;
    CSpectrum* stored = nullptr;
    CUIParam* staticData = nullptr;

    // Half a scale of sine on both channels for two seconds at the exchange's pace.
    void playSine(ProductInstance& w, double frequency, double rate)
    {
        constexpr int kBlock = 512;
        std::vector<std::vector<double>> in(2, std::vector<double>(kBlock)),
            out(2, std::vector<double>(kBlock));
        long long n = 0;
        for (int tick = 0; tick < 60; ++tick)
        {
            for (int b = 0; b < 3; ++b)
            {
                for (int i = 0; i < kBlock; ++i, ++n)
                    in[0][size_t(i)] = in[1][size_t(i)] =
                        0.5 * std::sin(2.0 * std::numbers::pi * frequency * double(n) / rate);
                w.block(in, out, 0, kBlock);
            }
            request();
        }
    }

private:
    std::vector<uint8_t> m_document;
};

void writePng(const CLinearBitmap& bitmap, const std::string& name)
{
    zuntest::writeBitmapPng(bitmap, name);
}

TEST(SpectrumProductTest, SineOfTheInstancePeaksInItsPixelColumn)
{
    ASSERT_EQ(registerCreators(), "");
    constexpr double kRate = 48000.0;
    ProductInstance w;
    ASSERT_EQ(w.start(kRate), "");
    SpectrumEditor editor;
    ASSERT_EQ(editor.open(w, "plugin.modMain.modSpectrumOut"), "");

    editor.playSine(w, 1000.0, kRate);

    CSpectrum* s = editor.spectrum;
    ASSERT_EQ(s->channelCount(), 2);
    EXPECT_TRUE(s->curve(0).hasFrame.data()[0] && s->curve(0).hasFrame.data()[1]) << "both channels arrived";
    ASSERT_TRUE(s->prepareFrame());
    ASSERT_TRUE(s->hasData());
    const CSpectrumCurve& c = s->curve(0);
    ASSERT_EQ(c.pointCount, kWidth);
    int peak = 0;
    for (int i = 1; i < c.pointCount; ++i)
        if (c.points.data()[i].y < c.points.data()[peak].y)
            peak = i;
    // The column of 1 kHz on the 20 Hz - 20 kHz log axis.
    const double column = (kWidth - 1) * std::log(1000.0 / 20.0) / std::log(1000.0);
    EXPECT_NEAR(double(peak), column, 1.0) << "peak at " << c.points.data()[peak].y;
    double level = 0.0;
    ASSERT_TRUE(s->getLevelAtColumn(peak, level));
    EXPECT_GT(level, -30.0) << "a half-scale sine stands well above the floor";

    CLinearBitmapDC picture;
    ASSERT_EQ(picture.setSize(kWidth, kHeight, true), nullptr);
    std::memset(picture.pixels(), 0, size_t(picture.stride()) * picture.height());
    CSector sector;
    sector.extentWidth = kWidth;
    sector.extentHeight = kHeight;
    sector.clipRect = CRectI{0, 0, kWidth, kHeight};
    CRectI clip;
    ASSERT_TRUE(getClipInSector(s->clip(1)->visibleArea, sector, clip));
    sector.clipRect = clip;
    sector.currentTarget = &picture;
    s->drawSector(sector);
    writePng(picture, "spectrum-sine-1k");
}

// The combined spectrum stored into an item of the product's static-data
// parameter comes back in a static spectrum: the same levels within half a code
// step, and the names of the group. A stored item that is no spectrum fails and
// leaves the shown data as it was.
TEST(SpectrumProductTest, StoredSpectrumComesBackInAStaticView)
{
    ASSERT_EQ(registerCreators(), "");
    constexpr double kRate = 48000.0;
    ProductInstance w;
    ASSERT_EQ(w.start(kRate), "");
    SpectrumEditor editor;
    ASSERT_EQ(editor.open(w, "plugin.modMain.modSpectrumOut"), "");
    editor.playSine(w, 1000.0, kRate);
    CSpectrum* s = editor.spectrum;
    CSpectrum* st = editor.stored;
    ASSERT_TRUE(s->prepareDraw());
    ASSERT_TRUE(s->hasData());
    ASSERT_TRUE(editor.staticData->isActive());

    // A spectrum without data stores nothing.
    ASSERT_EQ(chainText(st->storeStaticData(editor.staticData, 3)), "");
    editor.deliver();
    const CByteBuffer* untouched = editor.staticData->getValueData(3, 0);
    EXPECT_TRUE(!untouched || untouched->size() == 0);

    // An empty item shows one channel slot without data.
    const CByteBuffer* initial = editor.staticData->getValueData(0, 0);
    ASSERT_TRUE(!initial || initial->size() == 0);
    ASSERT_EQ(chainText(st->loadStaticData(editor.staticData, 0)), "");
    EXPECT_EQ(st->channelCount(), 1);
    EXPECT_EQ(st->curve(0).hasFrame.data()[0], 0);
    EXPECT_FALSE(st->hasData());

    // An item whose bytes are no spectrum fails.
    CByteBuffer junk(3);
    std::memcpy(junk.data(), "abc", 3);
    editor.staticData->setValueData(2, 0, junk);
    editor.deliver();
    EXPECT_NE(chainText(st->loadStaticData(editor.staticData, 2)), "");
    EXPECT_EQ(st->curve(0).hasFrame.data()[0], 0) << "nothing shown";

    ASSERT_EQ(chainText(s->storeStaticData(editor.staticData, 1)), "");
    editor.deliver();
    const CByteBuffer* bytes = editor.staticData->getValueData(1, 0);
    ASSERT_NE(bytes, nullptr);
    ASSERT_GT(bytes->size(), 1000);
    ASSERT_EQ(chainText(st->loadStaticData(editor.staticData, 1)), "");
    ASSERT_EQ(st->channelCount(), 1);
    EXPECT_EQ(st->curve(0).hasFrame.data()[0], 1);
    const CAudioVizDataSpectrum* frame = st->getStaticFrame();
    ASSERT_NE(frame, nullptr);
    const CAudioVizDataSpectrum& combined = *s->curve(0).combined;
    ASSERT_EQ(frame->bins.count(), combined.bins.count());
    EXPECT_EQ(frame->fftLength, combined.fftLength);
    EXPECT_EQ(frame->sampleRate, combined.sampleRate);
    const double step = 320.0 / 4095;
    for (int k = 0; k < frame->bins.count(); ++k)
    {
        // Levels below the packing floor come back as the floor.
        if (combined.bins[k] > -299.0)
        {
            ASSERT_NEAR(20 * std::log10(frame->bins[k]), combined.bins[k], step / 2 + 1e-9) << k;
        }
    }
    EXPECT_EQ(std::string(st->groupName().c_str()), std::string(s->groupName().c_str()));
    ASSERT_TRUE(st->prepareDraw());
    EXPECT_TRUE(st->hasData());

    // A failed load leaves the shown spectrum as it was.
    EXPECT_NE(chainText(st->loadStaticData(editor.staticData, 2)), "");
    EXPECT_EQ(st->curve(0).hasFrame.data()[0], 1);
    EXPECT_EQ(st->getStaticFrame()->bins.count(), combined.bins.count());
}

} // namespace
