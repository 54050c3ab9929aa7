// The headless curve editor on a real product instance: the instance's tree
// reached through the in-process connector pair, bridges on the EQ band
// parameters, axis objects, and a curve editor whose first layer binds the
// bands. A test subclass of the control records every layer dispatch.
#pragma once

#include "ProductEditor.h"

#include "Messages/CAudioInterfaceBase.h"
#include "UI/Controls/CurveEditor/CControlSurface.h"
#include "UI/Controls/CurveEditor/CControlSurfaceLayer.h"
#include "UI/Controls/CurveEditor/CControlSurfaceSelection.h"
#include "UI/Controls/CurveEditor/UICurveEditorCreators.h"
#include "UI/Params/CMinMax.h"
#include "UI/Lists/UIListsCreators.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/UIWindowsCreators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zuntest
{

struct Dispatch
{
    std::string param;
    int first;
    int count;
    bool operator==(const Dispatch&) const = default;
};

// What a "popup-toggle" on the control asked for.
struct PopupRequest
{
    std::string tag;
    std::string textSource;
    int selectedItem = -1; // -1: not given
};

class CRecordingSurface : public zun::CControlSurface
{
public:
    // Records the request instead of opening a window.
    zun::CError* onPopupToggle(zun::CAttrMap& args) override
    {
        PopupRequest r;
        if (zun::CAttrValue* v = zun::findAttr(args, "popup-tag"))
            r.tag = v->getString().toNarrow().c_str();
        if (zun::CAttrValue* v = zun::findAttr(args, "popup-text-source"))
            r.textSource = v->getString().toNarrow().c_str();
        if (zun::CAttrValue* v = zun::findAttr(args, "selected-item"))
            r.selectedItem = v->getInt();
        popups.push_back(r);
        return nullptr;
    }
    std::vector<PopupRequest> popups;

    zun::CError* onLayerUIParamChange(int layer, zun::CUIParam* param, int first, int count) override
    {
        if (recording)
            dispatches.push_back({param->getName().c_str(), first, count});
        return zun::CControlSurface::onLayerUIParamChange(layer, param, first, count);
    }
    bool recording = false;
    std::vector<Dispatch> dispatches;
};

// The palette a root view asks for: one grey, but for the names a test gives colours.
class CGreyPalette : public zun::CObject, public zun::CViewPalette
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }
    CGreyPalette() { grey.setLinear(128, 128, 128); }
    zun::CColor* getColor(const zun::CString& name, double) override
    {
        auto found = named.find(name.toNarrow().c_str());
        return found == named.end() ? &grey : found->second.get();
    }
    void name(const char* key, int r, int g, int b)
    {
        auto& c = named[key];
        c = std::make_unique<zun::CColor>();
        c->setLinear(r, g, b);
    }

    zun::CColor grey;
    std::map<std::string, std::unique_ptr<zun::CColor>> named;
};

// Stands in for the window renderer: the test sends its "render" events.
class CRenderSource : public zun::CObject
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }
};

inline std::string registerCurveEditorCreators()
{
    std::string errors = registerEditorCreators();
    static const std::string added = []
    {
        std::string r;
        for (const zun::CCreatorEntry* t : {zun::g_uiViewsCreators, zun::g_uiListsCreators,
                                            zun::g_uiWindowsCreators, zun::g_uiCurveEditorCreators})
            if (!zun::findCreator(zun::CString(t[0].name)))
                r += chainText(zun::registerCreatorTable(t));
        static const zun::CCreatorEntry table[] = {
            zun::creatorEntry<CRecordingSurface>("test:control-surface"),
            zun::creatorEntry<CGreyPalette>("test:grey-palette"),
            zun::creatorEntry<CRenderSource>("test:render-source"), zun::kEndOfCreators};
        r += chainText(zun::registerCreatorTable(table));
        return r;
    }();
    return errors + added;
}

// The band layer's axes: 20 Hz .. 20 kHz logarithmic, -24 .. 24 dB linear.
constexpr double kFreqMin = 20.0;
constexpr double kFreqMax = 20000.0;
constexpr double kGainMin = -24.0;
constexpr double kGainMax = 24.0;

// Where a frequency and a gain sit along the plot, 0..1, and back; max is
// another top of the frequency axis, power the gain axis' "scale-power".
inline double freqFraction(double hz, double max = kFreqMax)
{
    return std::log(hz / kFreqMin) / std::log(max / kFreqMin);
}

inline double freqAt(double fraction)
{
    return kFreqMin * std::pow(kFreqMax / kFreqMin, fraction);
}

inline double gainFraction(double db, double power = 1.0)
{
    const double r = (db - kGainMin) / (kGainMax - kGainMin);
    return power == 1.0 ? r : (r < 0 ? 0.0 : std::pow(r, power));
}

inline double gainAt(double fraction)
{
    return kGainMin + (kGainMax - kGainMin) * fraction;
}

// Gain parameters hold linear factors and show decibels.
inline double amplitude(double db)
{
    return std::pow(10.0, db / 20.0);
}

inline double dbOf(double factor)
{
    return 20.0 * std::log10(factor);
}

// An opaque w x h image, for point and knob image sets.
inline zun::CImage* box(int32_t w, int32_t h)
{
    std::vector<uint8_t> alpha(size_t(w * h), 255);
    auto* layer = new zun::CImageLayer;
    layer->init(0, w, h, 0, 0, 0, 0, 0, 1, -1, alpha.data(), 8, 1.0, 0.0);
    layer->encodePixels(alpha.data(), 8);
    auto* image = new zun::CImage;
    image->addLayer(layer);
    return image;
}

class CurveEditor
{
public:
    ~CurveEditor() { close(); }

    // body goes inside the curve editor after the band layer, siblings after
    // it in the root view; gainPower is the gain axis' "scale-power".
    // csAttrs go onto the control, which is width x height layout units.
    std::string open(ProductInstance& w, const std::string& body = "", double gainPower = 1.0,
                     const std::string& csAttrs = "", int width = 201, int height = 101,
                     const std::string& siblings = "")
    {
        if (std::string e = registerCurveEditorCreators(); !e.empty())
            return e;
        context = std::make_unique<zun::platform::CHeadlessPlatformContext>();
        auto* info = new zun::CRootObjectInfo;
        info->init();
        root = new zun::CObject;
        root->initRoot(info);
        std::string doc = R"(<editor><ui:ui-event-bridge _name="ui">
            <ui:window-shared-data _name="window-shared-data"/>)" +
                          uiObjects + R"(
            <other:param-interface-client-connector-uni _name="client-connector" base-connector="plugin.base-connector"/>
            <audio:interface-client _name="interface-client" client-connector="ui.client-connector"/>)";
        for (const char* p :
             {"band-count", "freq", "gain", "bw", "dyn", "type", "prev-type", "band-sel", "dyn-threshold",
              "dyn-ratio", "dyn-knee", "dyn-attack", "dyn-release", "dyn-sidechain"})
            doc += std::string("<ui:param-bridge _name=\"") + p +
                   "\" interface-client=\"ui.interface-client\" param=\"plugin.modMain.eq." + p + "\"/>";
        doc += R"(<ui:min-max _name="mm-x" min="20" max="20000" is-log="true" scale-power="1"/>
            <ui:min-max _name="mm-y" min="-24" max="24" scale-power=")" +
               std::to_string(gainPower) + R"("/>
            <ui:color-swatch _name="swatch"/>
            <test:grey-palette _name="palette"/>
            <template _name="point-num-tpl" _data="true"><ui:view/></template>
            <template _name="hairlines-tpl" _data="true"><ui:view placement="overlay" height="10"><ui:view _name="ruler1"/><ui:view _name="ruler2"/></ui:view></template>
            <ui:view _name="top" is-root-view="true" width=")" +
               std::to_string(width) + R"(" height=")" + std::to_string(height) + R"(">
            <test:control-surface _name="cs" interface-client="ui.interface-client" color-swatch="ui.swatch"
                max-point-number-shown="9" max-point-number-shown-groups="1" point-num-tag="point-num-tpl" hairlines-tag="hairlines-tpl" width=")" +
               std::to_string(width) + R"(" height=")" + std::to_string(height) + "\" " + csAttrs + R"(>
              <ui:control-surface-layer _name="bands" is-editable="true" is-sorted="true"
                  min-max-x="ui.mm-x" min-max-y="ui.mm-y" color-swatch="ui.swatch">
                <ui:ui-param _name="ui-param-count" bridge="ui.band-count"/>
                <ui:ui-param _name="ui-param-x" bridge="ui.freq"/>
                <ui:ui-param _name="ui-param-y" bridge="ui.gain"/>
                <ui:ui-param _name="ui-param-bw" bridge="ui.bw"/>
                <ui:ui-param _name="ui-param-dyn" bridge="ui.dyn"/>
                <ui:ui-param _name="ui-param-filter-mode" bridge="ui.type"/>
                <ui:ui-param _name="ui-param-prev-filter-mode" bridge="ui.prev-type"/>
                <ui:ui-param _name="ui-param-sel" bridge="ui.band-sel"/>
                <ui:ui-param _name="ui-param-dyn-threshold" bridge="ui.dyn-threshold"/>
                <ui:ui-param _name="ui-param-dyn-ratio" bridge="ui.dyn-ratio"/>
                <ui:ui-param _name="ui-param-dyn-knee" bridge="ui.dyn-knee"/>
                <ui:ui-param _name="ui-param-dyn-attack" bridge="ui.dyn-attack"/>
                <ui:ui-param _name="ui-param-dyn-release" bridge="ui.dyn-release"/>
                <ui:ui-param _name="ui-param-dyn-sidechain" bridge="ui.dyn-sidechain"/>
              </ui:control-surface-layer>)" +
               body + "</test:control-surface>" + siblings + "</ui:view></ui:ui-event-bridge></editor>";
        const zun::CXMLCompileResult compiled = zun::compileXML(doc, "editor.xml");
        if (!compiled.ok)
            return compiled.error;
        m_document = compiled.bytes;
        std::string e =
            chainText(root->setAttrPtr(zun::CPlatformServices::kContextAttr, context.get(), true));
        e += chainText(root->setAttrPtr(zun::CString("BaseConnectorRootPtr"), w.root(), true));
        e += chainText(root->loadXMLMemory(m_document.data(), uint32_t(m_document.size()), true, true));
        if (!e.empty())
            return e;
        ui = root->findObject(zun::CString("ui"));
        client =
            zun::objectAs<zun::CAudioInterfaceClient>(root->findObject(zun::CString("ui.interface-client")));
        cs = zun::objectAs<CRecordingSurface>(root->findObject(zun::CString("ui.top.cs")));
        if (!client || !cs)
            return "editor objects missing";
        deliver();
        return "";
    }
    // Lays the tree out at a window scale.
    std::string layout(double scale)
    {
        auto* top = zun::objectAs<zun::CView>(root->findObject(zun::CString("ui.top")));
        if (!top)
            return "no root view";
        top->viewArea()->setWindowSize(scale, scale);
        return chainText(top->updateLayout());
    }
    void deliver()
    {
        // Messages may answer messages: a few rounds settle them.
        for (int i = 0; i < 4; ++i)
            if (client && client->connector())
                chainText(client->connector()->pollBaseData());
    }
    zun::CUIParam* param(const char* layer, const char* name)
    {
        return zun::objectAs<zun::CUIParam>(
            root->findObject(zun::CString((std::string("ui.top.cs.") + layer + "." + name).c_str())));
    }
    void close()
    {
        if (!root)
            return;
        if (ui)
            ui->release();
        root->release();
        root = nullptr;
        ui = nullptr;
        cs = nullptr;
        client = nullptr;
        context.reset();
    }

    // Objects open puts directly under "ui" (e.g. the global settings).
    std::string uiObjects;
    std::unique_ptr<zun::platform::CHeadlessPlatformContext> context;
    zun::CObject* root = nullptr;
    zun::CObject* ui = nullptr;
    zun::CAudioInterfaceClient* client = nullptr;
    CRecordingSurface* cs = nullptr;

private:
    std::vector<uint8_t> m_document;
};

// A started product instance and the curve editor a test opens on it; the
// editor closes after each test, its control's images let go first.
class CurveEditorTestBase : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(registerCurveEditorCreators(), "");
        ASSERT_EQ(w.start(48000.0), "");
    }
    void TearDown() override
    {
        if (cs)
            cs->setImageSet(nullptr);
        editor.close();
        cs = nullptr;
    }

    ProductInstance w;
    CurveEditor editor;
    CRecordingSurface* cs = nullptr;
};

// Items first .. first + n - 1 of a group of a product parameter; with
// endsList the list ends there.
inline void setAudioItems(ProductInstance& w, const std::string& name, int group, int first,
                          const std::vector<double>& values, bool endsList = true)
{
    zun::CAudioParam* p = w.param(name);
    zun::CAudioParamLock lock(p);
    ASSERT_TRUE(p->values.isFormatted());
    zun::CAudioParamChange change;
    change.group = group;
    change.start = first;
    change.count = int(values.size());
    change.endsList = endsList;
    change.valuesPerElement = 1;
    change.dataType = zun::CAudioParamFormat::kNumeric;
    change.singleGroup = p->values.format().singleGroup;
    change.singleElement = p->values.format().singleElement;
    change.values = values.data();
    zun::CAudioParamChangeContext context;
    p->applyChange(change, &lock, context);
}

// An item as the audio side holds it; NaN beyond the group's items.
inline double audioItem(ProductInstance& w, const std::string& name, int item, int group = 0)
{
    zun::CAudioParam* p = w.param(name);
    zun::CAudioParamLock lock(p);
    const int g = p->values.format().singleGroup ? 0 : group;
    return p->values.elementCount(g) > item ? p->values.groupValues(g)[item] : std::nan("");
}

// The audio side's undo entries after its first ("Undo history start").
inline std::vector<std::string> undoHistory(ProductInstance& w)
{
    zun::CObjArray<zun::CString> names;
    int32_t position = 0;
    w.interfaceBase()->getHistory(names, position);
    std::vector<std::string> out;
    for (int i = 1; i < names.count(); ++i)
        out.push_back(names[i].toNarrow().c_str());
    return out;
}

inline void undoLast(ProductInstance& w)
{
    zun::CObjArray<zun::CString> names;
    int32_t position = 0;
    w.interfaceBase()->getHistory(names, position);
    w.interfaceBase()->setPosition(position - 1, true);
}

} // namespace zuntest
