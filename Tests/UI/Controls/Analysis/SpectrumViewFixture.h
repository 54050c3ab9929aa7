// A headless editor window for the spectrum view tests: the real interface
// client and visualisation exchange on a scripted audio side (frames written
// byte by byte as "viz-data"), the manual clock, a palette with the spectrum
// colours, a colour swatch, a group selector, the two ranges and a root view
// with a renderer, under which the test places its spectra.
#pragma once

#include "AnalysisModelsFixture.h"

#include "Other/Graphics/CLinearBitmapDC.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Lists/UIListsCreators.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CViewClip.h"
#include "UI/Windows/CWindowRenderer.h"
#include "Support/PngFile.h"
#include "Support/TestWindow.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace spectest
{

using namespace zun;
using modeltest::Node;
using sdtest::errorText;
using zuntest::str;
using Attrs = std::vector<std::pair<std::string, std::string>>;

// Fixed colours by name, with the opacities the spectrum reads from two of them.
class CSpectrumPalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CColor* getColor(const CString& name, double) override
    {
        static const std::map<std::string, std::pair<uint32_t, double>> kNames = {
            {"Curve", {0x30C0F0, 1.0}},
            {"Other", {0xF08020, 1.0}},
            {"SpectrumFillOpacity", {0xFFFFFF, 0.5}},
            {"SpectrumSecondaryOpacity", {0xFFFFFF, 0.25}},
            {"Back", {0x000000, 1.0}},
        };
        const std::string key = str(name);
        asked.push_back(key);
        auto found = kNames.find(key);
        if (found == kNames.end())
            return colour("", 0x454545, 1.0);
        return colour(key, found->second.first, found->second.second);
    }
    CColor* colour(const std::string& key, uint32_t rgb, double opacity)
    {
        auto& c = colours[key];
        if (!c)
        {
            c = std::make_unique<CColor>();
            c->setLinear(int(rgb >> 16), int((rgb >> 8) & 255), int(rgb & 255));
            c->opacity = opacity;
        }
        return c.get();
    }
    std::map<std::string, std::unique_ptr<CColor>> colours;
    std::vector<std::string> asked;
};

using CTestRenderer = zuntest::CPointerRenderer<CWindowRenderer>;

// A real button that records what its "is-active" was set to: the freeze button.
class CActiveView : public CButton
{
public:
    CError* attrIsActive(CAttrValue& v) override
    {
        isActive = v.getInt();
        ++changes;
        return CButton::attrIsActive(v);
    }
    int32_t isActive = -1;
    int changes = 0;
};

inline void registerSpectrumCreators()
{
    static const bool once = []
    {
        modeltest::registerModelCreators();
        deleteError(registerCreatorTable(g_uiListsCreators));
        static const CCreatorEntry table[] = {
            creatorEntry<CSpectrumPalette>("test:spectrum-palette"),
            creatorEntry<CTestRenderer>("test:spectrum-renderer"),
            creatorEntry<CActiveView>("test:active-view"),
            kEndOfCreators,
        };
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

using sdtest::node;

// A spectrum frame of the audio side: flat at magnitude, or from bins.
struct FrameSpec
{
    uint32_t channel = 0;
    uint32_t group = 0;
    uint32_t source = 0;
    int32_t slot = -1;
    double time = 0.0;
    std::vector<double> bins = std::vector<double>(1025, 0.1);
    double sampleRate = 48000.0;
    uint32_t fftLength = 2048;
    uint32_t mode = 0;
};

inline zuntest::PacketBytes spectrumFrame(const FrameSpec& f)
{
    zuntest::PacketBytes body;
    body.common(f.channel, f.group, f.source, f.time, uint32_t(f.slot)).put(uint32_t(f.bins.size()));
    for (double b : f.bins)
        body.put(b);
    body.put(f.sampleRate).put(f.fftLength).put(f.mode).put(0.5).put(uint32_t(0));
    return zuntest::PacketBytes::frame(CAudioVizData::kTypeSpectrum, body);
}

// The spectrum's three value lists, empty.
inline std::vector<zuntest::XmlElement> spectrumLists()
{
    return {node("ui:value-list-manual", "audio-channel-list"),
            node("ui:value-list-manual", "audio-channel-names"),
            node("ui:value-list-manual", "audio-group-name")};
}

inline Attrs liveAttrs(Attrs more = {})
{
    Attrs a = {{"viz-name", "spec"},
               {"export-slot", "-1"},
               {"color-swatch", "ui.swatch"},
               {"group-selector", "ui.selector"},
               {"min-max", "ui.levels"},
               {"min-max-freq", "ui.freqs"},
               {"color-index", "1"},
               {"width", "400"},
               {"height", "200"}};
    for (auto& m : more)
    {
        bool replaced = false;
        for (auto& x : a)
            if (x.first == m.first)
            {
                x.second = m.second;
                replaced = true;
            }
        if (!replaced)
            a.push_back(m);
    }
    return a;
}

class SpectrumViewTest : public modeltest::ModelsTest
{
protected:
    void SetUp() override
    {
        ModelsTest::SetUp();
        registerSpectrumCreators();
        makeExchange("30");
        editor->add(editor->ui, "ui:global-settings", "global-settings");
        palette = static_cast<CSpectrumPalette*>(editor->add(editor->ui, "test:spectrum-palette", "palette"));
        CObject* s = nullptr;
        ASSERT_EQ(buildUi({"ui:param-group-selector",
                           "selector",
                           {{"interface-client", "ui.interface-client"}, {"group-index", "0"}},
                           {}},
                          &s),
                  "");
        selector = dynamic_cast<CParamGroupSelector*>(s);
    }
    void TearDown() override
    {
        // The views go before the exchange and the client they reach.
        if (root)
            root->release();
        root = nullptr;
        ModelsTest::TearDown();
    }

    // Loads the document: swatch, ranges and a root view of width x height
    // (scale: pixels per unit) holding the views and a renderer. "" or the error.
    std::string load(std::vector<zuntest::XmlElement> views, double scale = 1.0, int width = 400,
                     int height = 200, Attrs levels = {{"min", "-120"}, {"max", "0"}},
                     Attrs freqs = {{"is-log", "true"}, {"min", "20"}, {"max", "20000"}})
    {
        // The renderer first: interval timers made in a view's init listen to it.
        views.insert(views.begin(),
                     node("test:spectrum-renderer", "window", {},
                          {node("ui:update-timer", "render-timer", {{"fps", "60"}}),
                           node("ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.5"}})}));
        zuntest::XmlElement top = sdtest::element("", "");
        top.children.push_back(
            node("ui:color-swatch", "swatch", {},
                 {node("core:object", "c0", {{"is-color", "true"}, {"index", "0"}, {"color", "Other"}}),
                  node("core:object", "c1", {{"is-color", "true"}, {"index", "1"}, {"color", "Curve"}})}));
        top.children.push_back(node("ui:min-max", "levels", levels));
        top.children.push_back(node("ui:min-max", "freqs", freqs));
        top.children.push_back(node("ui:view", "root",
                                    {{"is-root-view", "true"},
                                     {"window", "ui.root.window"},
                                     {"width", std::to_string(width)},
                                     {"height", std::to_string(height)},
                                     {"color", "/Back"}},
                                    std::move(views)));
        m_doc = zuntest::XmlDocBuilder().build(top);
        CString text;
        if (takeErrorText(editor->ui->loadXMLMemory(m_doc.data(), uint32_t(m_doc.size()), true, true), text,
                          true))
            return str(text);
        root = dynamic_cast<CView*>(editor->ui->findObject(CString(".root")));
        auto* win = dynamic_cast<CWindowRenderer*>(editor->ui->findObject(CString(".root.window")));
        if (!root || !win)
            return "no root";
        root->viewArea()->setWindowSize(scale, scale);
        const std::string e = errorText(root->updateLayout());
        pixelW = int(std::lround(width * scale));
        pixelH = int(std::lround(height * scale));
        win->sectorMap()->init(root, pixelW, pixelH, scale);
        return e;
    }

    template <typename T = CSpectrum>
    T* find(const std::string& path)
    {
        return dynamic_cast<T*>(editor->ui->findObject(CString((".root." + path).c_str())));
    }

    static void setList(CSpectrum* s, const char* list, std::vector<std::string> items)
    {
        auto* values = dynamic_cast<CValueList*>(s->findChild(CString(list)));
        ASSERT_NE(values, nullptr) << list;
        CObjArray<CString> texts;
        for (const std::string& t : items)
            texts.add(CString(t.c_str()));
        EXPECT_EQ(errorText(values->setValues(texts)), "");
    }

    // Frames of the spectrum's name through the client and the exchange.
    void send(const std::vector<FrameSpec>& frames, const char* name = "spec")
    {
        std::vector<zuntest::PacketBytes> bytes;
        for (const FrameSpec& f : frames)
            bytes.push_back(spectrumFrame(f));
        fromAudio("viz-data", vizData(0.0, {{name, bytes}}));
    }

    // Moves the clock and the view time.
    void advance(double seconds)
    {
        editor->advance(seconds);
        editor->shared->updateTime();
    }

    static std::vector<int> flags(CSpectrum* s)
    {
        std::vector<int> out;
        const CByteBuffer& f = s->curve(0).hasFrame;
        for (int i = 0; i < f.size(); ++i)
            out.push_back(f.data()[i]);
        return out;
    }

    // The view prepared and drawn alone into one window-size sector.
    void paint(CView* view, CLinearBitmapDC& out)
    {
        ASSERT_EQ(out.setSize(uint32_t(pixelW), uint32_t(pixelH), true), nullptr);
        std::memset(out.pixels(), 0, size_t(out.stride()) * out.height());
        if (!view->prepareFrame())
            return;
        CSector s;
        s.extentWidth = uint32_t(pixelW);
        s.extentHeight = uint32_t(pixelH);
        s.clipRect = CRectI{0, 0, pixelW, pixelH};
        CRectI clip;
        if (!getClipInSector(view->clip(1)->visibleArea, s, clip))
            return;
        s.clipRect = clip;
        s.currentTarget = &out;
        view->drawSector(s);
    }

    CSpectrumPalette* palette = nullptr;
    CParamGroupSelector* selector = nullptr;
    CView* root = nullptr;
    int pixelW = 0, pixelH = 0;

private:
    std::vector<uint8_t> m_doc;
};

// PNG beside the test binary, for a person to look at.
inline void writePng(const CLinearBitmap& bitmap, const std::string& name)
{
    zuntest::writeBitmapPng(bitmap, name);
}

using zuntest::firstDifference;

} // namespace spectest
