// A headless editor window on a running product instance, reached through the
// in-process connector pair: the interface client, the visualisation exchange, a
// live spectrum "s" on a visualisation of the instance and a static spectrum "st"
// whose stored data is the product's "ui.static-data" parameter (bridge
// "ui.static-bridge"). Tests add their own templates, objects and views. Shared
// by the spectrum and spectrum-container product tests. Main thread.
#pragma once

#include "ProductInstance.h"

#include "Core/Objects/CRootObjectInfo.h"
#include "Other/Graphics/CColor.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CParamInterfaceClientConnector.h"
#include "Platform/CHeadless.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Lists/UIListsCreators.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Params/UIParamsCreators.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/UIWindowsCreators.h"
#include "XMLCompiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace spectrumproduct
{

using namespace zun;
using zuntest::chainText;
using zuntest::ProductInstance;
using zuntest::productSharedErrors;

// Compiles an editor document from a string, loads it into a new root and keeps typed pointers to
// the objects tests need. The two "test:" classes stand in for the palette and the window
// renderer, and have to be registered before the document is loaded. Audio goes into the product
// instance block by block; request() then asks the client for visualisation data and polls the
// connector, so no event loop is needed. open() must return "" before the other methods are of
// use.
class CCurvePalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CCurvePalette()
    {
        curve.setLinear(48, 192, 240);
        opacity.setLinear(255, 255, 255);
        // Half opacity makes fills and secondary curves blend with what lies beneath them, which a
        // test can tell apart from a full-strength curve.
        opacity.opacity = 0.5;
        back.setLinear(0, 0, 0);
    }
    CColor* getColor(const CString& name, double) override
    {
        // Both opacity names share one colour. Any name other than these and "Curve" gives black,
        // never null, so a mistyped name shows up as a black element.
        if (name == "SpectrumFillOpacity" || name == "SpectrumSecondaryOpacity")
            return &opacity;
        return name == "Curve" ? &curve : &back;
    }
    // getColor() hands out pointers to these members, so they are valid only as long as the
    // palette object.
    CColor curve, opacity, back;
};

// Answers the window questions with constants: a native window exists, its origin is 0,0, the
// mouse is outside it, and updating the position succeeds.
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
inline std::string registerMissing(const CCreatorEntry* table)
{
    std::string e;
    // The table has no length; a row with a null create ends it.
    for (const CCreatorEntry* row = table; row->create; ++row)
        if (!findCreator(CString(row->name)))
        {
            // registerCreatorTable() takes a terminated table, so each missing row is wrapped in
            // one of its own. With three rows of which one is known, it is called twice.
            const CCreatorEntry one[] = {*row, kEndOfCreators};
            e += chainText(registerCreatorTable(one));
        }
    return e;
}

inline std::string registerCreators()
{
    // Asked before the lookups below, so that tags brought in by the product are found and
    // skipped.
    std::string e = productSharedErrors();
    static const std::string added = []
    {
        static const CCreatorEntry table[] = {creatorEntry<CCurvePalette>("test:curve-palette"),
                                              creatorEntry<CHeadlessRenderer>("test:headless-renderer"),
                                              kEndOfCreators};
        // Errors of all six tables are gathered into one text. It is built once per process and
        // returned by each later call.
        std::string r;
        for (const CCreatorEntry* t : {g_uiViewsCreators, g_uiWindowsCreators, g_uiParamsCreators,
                                       g_uiListsCreators, g_uiAnalysisCreators, &table[0]})
            r += registerMissing(t);
        return r;
    }();
    return e + added;
}

// Used for the document's size attributes and for the sector map alike, so view tree and map
// agree. At scale 1.0 these units are also pixels.
constexpr int kWidth = 600;
constexpr int kHeight = 200;

// Apart from context, the public pointers refer to objects inside the loaded tree and are of no
// use after root is released. A failed open() can leave some of them null.
class SpectrumEditor
{
public:
    ~SpectrumEditor()
    {
        // The tree is released here, in the destructor body, because context and m_document are
        // members and are destroyed after it. Both pointers are checked since open() can return
        // before setting them.
        if (ui)
            ui->release();
        if (root)
            root->release();
    }

    // templates go before the event bridge, uiObjects under it before the root
    // view, rootViews into the root view after the two spectra.
    std::string open(ProductInstance& w, const char* vizName, const std::string& templates = "",
                     const std::string& uiObjects = "", const std::string& rootViews = "")
    {
        context = std::make_unique<platform::CHeadlessPlatformContext>();
        auto* info = new CRootObjectInfo;
        info->init();
        root = new CObject;
        root->initRoot(info);
        // Gives width="600" height="200", inserted three times so that the root view and both
        // spectra fill the window.
        const std::string size =
            "width=\"" + std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\"";
        // Objects that name another by path stand after it, except the root view, whose window is
        // its own child. The caller's strings are pasted in as raw XML: vizName lands inside a
        // quoted attribute, so a quote or an ampersand in it would break the document.
        const std::string doc = R"(<editor>
            <template _name="ui:update-timer-group" _data="true"><ui:update-timer-group timer-tag="main-loop-timer"/></template>
            <template _name="main-loop-timer" _data="true"><core:timer/></template>)" +
                                templates + R"(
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
                param="plugin.modMain.ui.static-data"/>)" +
                                uiObjects + R"(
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
              </ui:spectrum>)" + rootViews +
                                R"(
            </ui:view>
            </ui:ui-event-bridge></editor>)";
        const CXMLCompileResult compiled = compileXML(doc, "editor.xml");
        if (!compiled.ok)
            return compiled.error;
        // loadXMLMemory() gets a bare pointer, so the bytes are kept in a member that lives as
        // long as the editor, not in the local result.
        m_document = compiled.bytes;
        // Both pointers have to be on the root before the load, during which the objects are
        // created. The instance is passed as a bare pointer too, so it should outlive the editor.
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
        // dynamic_cast gives null for a missing object and for one of another type, so a single
        // test covers both.
        if (!client || !view || !spectrum || !stored || !staticData || !win)
            return "editor objects missing";
        // The scale is set before the layout, and the layout runs before the sector map is
        // initialised from the view.
        view->viewArea()->setWindowSize(1.0, 1.0);
        if (std::string layout = chainText(view->updateLayout()); !layout.empty())
            return layout;
        win->sectorMap()->init(view, kWidth, kHeight, 1.0);
        // Only the live spectrum gets channels, "1" and "2", matching the two channels that
        // playSine() feeds. The static one keeps an empty list.
        auto* channels = dynamic_cast<CValueList*>(spectrum->findChild(CString("audio-channel-list")));
        CObjArray<CString> items;
        items.add(CString("1"));
        items.add(CString("2"));
        e = chainText(channels->setValues(items));
        // Polls once so that what the instance has already sent is taken in before the test
        // starts.
        deliver();
        return e;
    }
    void deliver()
    {
        // Does nothing before open() has found the client, or while the client has no connector.
        if (client && client->connector())
        {
            // An expectation and not an assertion: a failed poll marks the test as failed, but the
            // caller carries on.
            EXPECT_EQ(chainText(client->connector()->pollBaseData()), "");
        }
    }
    void request()
    {
        // The request comes first and the poll after it, so an answer that is already waiting is
        // received within the same call.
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
        // 60 ticks of 3 blocks of 512 make 92160 samples, which is 1.92 s at 48000. The tick count
        // is fixed, so the duration changes with the rate.
        constexpr int kBlock = 512;
        std::vector<std::vector<double>> in(2, std::vector<double>(kBlock)),
            out(2, std::vector<double>(kBlock));
        // Counts samples across all blocks, which keeps the phase continuous. Starting from 0 in
        // each block would put a jump in the sine every 512 samples and spread its spectrum.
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
            // One request follows every 1536 samples, 32 ms at 48000, so the spectrum is updated
            // while the signal runs and not just at its end.
            request();
        }
    }

private:
    // The compiled document that root was loaded from.
    std::vector<uint8_t> m_document;
};

} // namespace spectrumproduct
