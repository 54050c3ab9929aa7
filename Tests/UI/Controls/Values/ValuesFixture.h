// The value controls in a headless editor on a real product instance: the
// instance's tree reached through the in-process connector pair, bridges on
// product parameters, a window renderer painting onto a headless surface, a
// content view in a headless platform view so that the injector acts as the
// user, a palette of named test colours and image sets built in code.
#pragma once

#include "ProductEditor.h"

#include <cairo.h>

#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Platform/CHeadlessSurface.h"
#include "UI/Controls/Analysis/CControlSurfaceExtern.h"
#include "UI/Controls/Panels/UIPanelsCreators.h"
#include "UI/Controls/Values/CMultiChangeDisplay.h"
#include "UI/Controls/Values/CSimpleSlider.h"
#include "UI/Controls/Values/CUIParamController.h"
#include "UI/Controls/Values/UIValuesCreators.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Lists/UIListsCreators.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/UIWindowsCreators.h"
#include "Support/PngFile.h"
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace valuestest
{

using zuntest::chainText;

// The temporary UTF-8 buffer lives only to the end of the return statement, so its characters are
// copied into a std::string; handing back the pointer itself would leave it dangling.
inline std::string text(const zun::CString& s)
{
    return zun::CUTF8Buffer(s).c_str();
}

using zuntest::Painter;
using zuntest::Rgb;

// Colours by name; names the table lacks give one grey.
class CValuesPalette : public zun::CObject, public zun::CViewPalette
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }
    // Shared by every palette in the process and read only when a palette is first asked for a
    // name: an entry changed later does not reach a palette that has already cached that name's
    // colour.
    static inline std::map<std::string, Rgb> table = {{"root", {10, 20, 30}},
                                                      {"CSSliderBarPit", {40, 160, 80}},
                                                      {"Shadow", {90, 20, 140}},
                                                      {"CSSliderBar", {220, 120, 40}},
                                                      {"CSSliderBar_Hover", {250, 230, 60}}};

    // Makes the colour on the first request for a name and returns the same object from then on,
    // so a caller may keep the pointer while the palette lives. The second argument is ignored.
    zun::CColor* getColor(const zun::CString& name, double) override
    {
        auto& c = colours[text(name)];
        if (!c)
        {
            c = std::make_unique<zun::CColor>();
            auto it = table.find(text(name));
            const Rgb rgb = it != table.end() ? it->second : Rgb{69, 69, 69};
            c->setLinear(rgb.r, rgb.g, rgb.b);
        }
        return c.get();
    }
    // Goes through the same cache under the name "?", which the table above does not hold, so it
    // gives the grey.
    zun::CColor* getFallbackColor() override { return getColor(zun::CString("?"), 0.0); }

    // Owns the colours handed out by getColor(). Entries are only ever added, and each colour sits
    // behind its own pointer, so growth of the map moves none of them.
    std::map<std::string, std::unique_ptr<zun::CColor>> colours;
};

// The root: fills its clip with its colour.
using CFillRoot = zuntest::CFillView;

// The renderer without the window-opening part of "content-ready".
using CValuesRenderer = zuntest::CTestRenderer;

// Stands for the curve editor: its selection is a set of elements (empty: all).
class CSurfaceStandIn : public zun::CControlSurfaceExtern
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CView::initHandlerTable(desc); }
    // The parameter is ignored. With selected = {2}, item 2 is in and item 0 is out; since an
    // empty set means all, a test that wants nothing selected must insert a number that no item
    // has.
    bool isInSelection(zun::CUIParam*, int item) override
    {
        return selected.empty() || selected.count(item) > 0;
    }
    // The band methods answer that there are no band colours: the lists are left untouched and the
    // value is 0, so nothing here depends on a real curve.
    bool isColorizedBandsEnabled() override { return false; }
    double getBandValue(int) override { return 0.0; }
    bool getColorizedBands(int, zun::CArray<int32_t>&, zun::CArray<int32_t>&) override { return false; }
    zun::CError* updateLayers() override { return nullptr; }
    std::set<int> selected;
};

// Registers what the product's own tables lack, one row at a time.
inline std::string registerValuesCreators()
{
    std::string errors = zuntest::registerEditorCreators();
    // Runs once per process, as the initialiser of a local static. The error text is kept, so
    // every later caller gets the same report and not just the first one.
    static const std::string added = []
    {
        std::string r;
        static const zun::CCreatorEntry tests[] = {
            zun::creatorEntry<CValuesPalette>("test:values-palette"),
            zun::creatorEntry<CFillRoot>("test:fill-root"),
            zun::creatorEntry<CValuesRenderer>("test:values-renderer"),
            zun::creatorEntry<CSurfaceStandIn>("test:surface-stand-in"), zun::kEndOfCreators};
        // The test rows come last. Each table ends at a row whose create is null, which is what
        // stops the inner loop, so a table without the end marker would be read past its end.
        for (const zun::CCreatorEntry* table :
             {zun::g_uiViewsCreators, zun::g_uiWindowsCreators, zun::g_uiListsCreators,
              zun::g_uiPanelsCreators, zun::g_uiValuesCreators, &tests[0]})
            for (const zun::CCreatorEntry* row = table; row->create; ++row)
            {
                // Some names may be known already, for instance from registerEditorCreators()
                // above; those rows are passed over and the rest of their table is still
                // registered.
                if (zun::findCreator(zun::CString(row->name)))
                    continue;
                // registerCreatorTable() takes a whole table, so a single row is wrapped in one of
                // its own with the end marker behind it.
                const zun::CCreatorEntry one[] = {*row, zun::kEndOfCreators};
                r += chainText(zun::registerCreatorTable(one));
            }
        return r;
    }();
    return errors + added;
}

// A layer of kind 2 (value and alpha), opaque, every pixel at the value, made at
// scale 2 (pixels = layout units x 2), placed by its offsets.
inline zun::CImageLayer* solidLayer(int32_t width, int32_t height, int32_t offsetX, int32_t offsetY,
                                    int32_t value)
{
    // Two bytes per pixel, value then alpha: a 40 x 40 layer takes 3200 bytes, and the loop steps
    // by 2 to write one pixel at a time. The value is cut to a byte, so it should lie in 0..255.
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 2);
    for (size_t i = 0; i < pixels.size(); i += 2)
    {
        pixels[i] = uint8_t(value);
        pixels[i + 1] = 255;
    }
    auto* layer = new zun::CImageLayer;
    layer->init(0, width, height, offsetX, offsetY, 0, 0, 0, 2, value, pixels.data(), 16, 2.0, 0.0);
    // The layer's own buffer must have its size before the raw copy writes into it. The local
    // vector is gone at return, so the layer needs these bytes for itself.
    layer->data.setSize(int32_t(pixels.size()));
    __builtin_memcpy(layer->data.data(), pixels.data(), pixels.size());
    return layer;
}

// The slider's six images (sizes in pixels at scale 2): handles 40 x 40,
// pit ends 8 across the track, a long pit middle starting at its position,
// a 48 x 48 shadow; all others centred on their position.
struct SliderArt
{
    // In pixels at scale 2, so a handle covers 20 x 20 layout units and the pit middle is 600
    // units long, more than the 300 x 200 units an editor has by default.
    static constexpr int kHandle = 40, kPitEnd = 8, kPitWidth = 16, kPitMiddle = 1200, kShadow = 48;
    // The two handle states and the three pit parts all have different values, so the strength of
    // a painted pixel tells which of them was drawn there. Only the shadow shares its value with
    // the normal handle.
    static constexpr int kHandleValue = 255, kPressedValue = 128, kStartValue = 200, kMiddleValue = 150,
                         kEndValue = 100, kShadowValue = 255;
};

// The index is the image's role: 0 handle, 1 pressed handle, 2 pit start, 3 pit middle, 4 pit end,
// 5 shadow. The caller owns the set and must keep it alive while a view uses it;
// ValuesEditor::setImages() takes care of that.
inline std::unique_ptr<zun::CImageSet> sliderSet(bool vertical)
{
    using A = SliderArt;
    auto set = std::make_unique<zun::CImageSet>();
    // Wraps one solid layer in an image of its own and hands it to the set. Offsets of minus half
    // the size centre the image: a 40 pixel handle gets -20, -20.
    auto put = [&](int32_t index, int32_t w, int32_t h, int32_t ox, int32_t oy, int32_t value)
    {
        auto* image = new zun::CImage;
        image->addLayer(solidLayer(w, h, ox, oy, value));
        set->setImage(index, image);
    };
    put(0, A::kHandle, A::kHandle, -A::kHandle / 2, -A::kHandle / 2, A::kHandleValue);
    put(1, A::kHandle, A::kHandle, -A::kHandle / 2, -A::kHandle / 2, A::kPressedValue);
    // The pit images swap width and height with the direction, and the middle's zero offset moves
    // to the other axis. Vertical it is 16 x 1200 at (-8, 0) and runs down from its position;
    // horizontal it is 1200 x 16 at (0, -8) and runs to the right.
    if (vertical)
    {
        put(2, A::kPitWidth, A::kPitEnd, -A::kPitWidth / 2, -A::kPitEnd / 2, A::kStartValue);
        put(3, A::kPitWidth, A::kPitMiddle, -A::kPitWidth / 2, 0, A::kMiddleValue);
        put(4, A::kPitWidth, A::kPitEnd, -A::kPitWidth / 2, -A::kPitEnd / 2, A::kEndValue);
    }
    else
    {
        put(2, A::kPitEnd, A::kPitWidth, -A::kPitEnd / 2, -A::kPitWidth / 2, A::kStartValue);
        put(3, A::kPitMiddle, A::kPitWidth, 0, -A::kPitWidth / 2, A::kMiddleValue);
        put(4, A::kPitEnd, A::kPitWidth, -A::kPitEnd / 2, -A::kPitWidth / 2, A::kEndValue);
    }
    put(5, A::kShadow, A::kShadow, -A::kShadow / 2, -A::kShadow / 2, A::kShadowValue);
    return set;
}

// A slider at (x, y) of the root, w x h units, with its parameter on bridge,
// its controller and (with a display) its multi-change display.
inline std::string sliderXml(const std::string& name, const std::string& bridge, int x, int y, int w, int h,
                             bool vertical, bool display = true, const std::string& controllerAttrs = "",
                             int displayWidth = 60, bool intercepting = true)
{
    // The references below are full paths from "ui.top", so the slider must be a direct child of
    // the root view; nested deeper, its parameter, controller and display would not be found under
    // these paths.
    const std::string path = "ui.top." + name;
    std::string xml = "<ui:simple-slider _name=\"" + name + "\" placement=\"overlay\" width=\"" +
                      std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" outer-border=\"L" +
                      std::to_string(x) + " T" + std::to_string(y) + "\" is-intercepting=\"" +
                      (intercepting ? "1" : "0") + "\" is-vertical=\"" + (vertical ? "1" : "0") + "\"" +
                      (display ? " multichange-display=\"" + path + ".display\"" : std::string()) + ">";
    // The bridge is named without "ui.". It has to be one that open() declares (gain, type, count
    // or os) or one that a suite adds through beforeRootXml.
    xml += "<ui:ui-param _name=\"ui-param\" bridge=\"ui." + bridge + "\"/>";
    // The controller has no size and lets clicks through, so the mouse reaches the slider. Its
    // timer-tag names a template declared by open(). controllerAttrs is pasted into the tag as it
    // stands and must not repeat an attribute already written here.
    xml += "<ui:ui-param-controller _name=\"ui-param-controller\" placement=\"overlay\" width=\"0\" "
           "height=\"0\" "
           "is-click-through=\"1\" ui-param=\"" +
           path + ".ui-param\" interface-client=\"ui.interface-client\" active-audio-groups=\"ui.groups\" " +
           "is-vertical=\"" + (vertical ? "1" : "0") + "\" sensitivity=\"1\" timer-tag=\"timer-tpl\" " +
           controllerAttrs + "/>";
    // The display starts hidden, and its "show" state is what sets is-hidden to 0. Its items are
    // made from the "item-tpl" template of open(). With display false, the slider's
    // multichange-display attribute is left out as well, so no path points at a missing object.
    if (display)
        xml += "<ui:multichange-display _name=\"display\" placement=\"overlay\" width=\"" +
               std::to_string(displayWidth) +
               "\" height=\"30\" "
               "is-hidden=\"1\" is-click-through=\"1\" owner-path=\"" +
               path + "\" ui-param-controller-path=\"" + path +
               ".ui-param-controller\" active-audio-groups=\"ui.groups\" multichange-item-tag=\"item-tpl\">"
               "<ui:view-state _name=\"show-state\" state-name=\"show\" state-attrs=\"is-hidden\" "
               "is-hidden=\"0\"/>"
               "<ui:view _name=\"items\" placement=\"overlay\" width=\"10\" height=\"10\"/>"
               "</ui:multichange-display>";
    return xml + "</ui:simple-slider>";
}

// The editor: "ui.top" is the root view (width x height units at a scale) in
// the desktop's top-left corner; the body goes into it.
class ValuesEditor
{
public:
    // close() returns at once when there is no root, so a test may close the editor early and
    // still let the destructor run.
    ~ValuesEditor() { close(); }

    // settings: attributes of "ui.global-settings".
    std::string open(zuntest::ProductInstance& w, const std::string& body, double scale = 1.0,
                     int width = 300, int height = 200,
                     const std::string& settings = "drag-precision=\"0\" "
                                                   "mouse-wheel-precision=\"0\" "
                                                   "shift-key-precision=\"0\"")
    {
        // The creators must be known before the document loads, because its test tags are made by
        // name. open() returns an empty string on success and the error text otherwise; after a
        // failure the members may be half filled, which close() copes with by testing the pointers
        // it uses.
        if (std::string e = registerValuesCreators(); !e.empty())
            return e;
        this->scale = scale;
        this->width = width;
        this->height = height;
        // Made before the root object, which is given a pointer to it below, and dropped last in
        // close().
        context = std::make_unique<zun::platform::CHeadlessPlatformContext>();
        auto* info = new zun::CRootObjectInfo;
        info->init();
        root = new zun::CObject;
        root->initRoot(info);
        // The templates are only data until an object is made from them by tag: "timer-tpl" and
        // "item-tpl" are the ones sliderXml() refers to. The interface client reaches the product
        // through the connector above it, whose base connector lies in the instance's tree.
        std::string doc = R"(<editor>
            <template _name="ui:update-timer-group" _data="true"><ui:update-timer-group timer-tag="main-loop-timer"/></template>
            <template _name="main-loop-timer" _data="true"><core:timer/></template>
            <template _name="timer-tpl" _data="true"><ui:update-timer/></template>
            <template _name="item-tpl" _data="true"><ui:multichange-display-item/></template>
            <ui:ui-event-bridge _name="ui">
            <ui:window-shared-data _name="window-shared-data"/>
            <ui:global-settings _name="global-settings" )" +
                          settings + R"(/>
            )" + paletteXml +
                          R"(
            <other:param-interface-client-connector-uni _name="client-connector" base-connector="plugin.base-connector"/>
            <audio:interface-client _name="interface-client" client-connector="ui.client-connector"/>
            <ui:value-list-manual _name="groups"/>)";
        // Gives product parameters short names under "ui": the bridge "ui.count", for example,
        // stands for plugin.modMain.eq.band-count.
        for (auto [name, param] : {std::pair{"gain", "eq.gain"},
                                   {"type", "eq.type"},
                                   {"count", "eq.band-count"},
                                   {"os", "oversampling"}})
            doc += std::string("<ui:param-bridge _name=\"") + name +
                   "\" interface-client=\"ui.interface-client\" param=\"plugin.modMain." + param + "\"/>";
        doc += beforeRootXml;
        // The body goes in as it stands, ahead of the renderer, so it must be well-formed XML and
        // must not name a child "window", the name the renderer is found by below.
        doc += R"(<test:fill-root _name="top" is-root-view="true" color="root" width=")" +
               std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">" + body +
               R"(<test:values-renderer _name="window"><ui:update-timer _name="render-timer" fps="60"/>)"
               R"(<ui:interval-timer _name="update-actual-pos-timer" interval="0.5"/></test:values-renderer>)"
               "</test:fill-root></ui:ui-event-bridge></editor>";
        const zun::CXMLCompileResult compiled = zun::compileXML(doc, "values.xml");
        if (!compiled.ok)
            return compiled.error;
        // The load is given a pointer into these bytes, so they are kept in a member and not in a
        // local that ends with this call.
        m_document = compiled.bytes;
        // The platform context and the instance's root are set before the load, so that both are
        // in place while the document's objects are being made. All three steps run and their
        // errors are joined, so one failure does not hide another.
        std::string e =
            chainText(root->setAttrPtr(zun::CPlatformServices::kContextAttr, context.get(), true));
        e += chainText(root->setAttrPtr(zun::CString("BaseConnectorRootPtr"), w.root(), true));
        e += chainText(root->loadXMLMemory(m_document.data(), uint32_t(m_document.size()), true, true));
        if (!e.empty())
            return e;
        ui = root->findObject(zun::CString("ui"));
        client =
            zun::objectAs<zun::CAudioInterfaceClient>(root->findObject(zun::CString("ui.interface-client")));
        top = zun::objectAs<zun::CView>(root->findObject(zun::CString("ui.top")));
        win = zun::objectAs<zun::CWindowRenderer>(root->findObject(zun::CString("ui.top.window")));
        if (!client || !top || !win)
            return "editor objects missing";
        // The order counts: the area gets its scale, then the layout runs, and only then is the
        // sector map built over the root view, at the size in pixels.
        top->viewArea()->setWindowSize(scale, scale);
        if (std::string l = chainText(top->updateLayout()); !l.empty())
            return l;
        // Rounded and not cut off, so that a product just below a whole number does not lose a
        // pixel. 300 x 200 units at scale 1.5 give 450 x 300 pixels; the surface below takes units
        // and the scale instead.
        pixelW = int(std::lround(width * scale));
        pixelH = int(std::lround(height * scale));
        win->sectorMap()->init(top, pixelW, pixelH, scale);
        surface = std::make_unique<zun::platform::CHeadlessSurface>(width, height, scale);
        win->attachSurface(surface.get());
        // The content view joins the renderer to the headless platform view, which is how injected
        // input reaches the controls. The last deliver() lets the first parameter values arrive
        // before the test starts.
        platformView = context->headlessWindows().createEmbeddedView(1, width, height);
        content = zun::CWindowContentView::create(*context, win, false);
        content->moveToView(platformView.get());
        win->setContentView(content.get());
        deliver();
        return "";
    }

    void close()
    {
        if (!root)
            return;
        if (win)
        {
            // The renderer lets go of the content view and the surface while both still exist;
            // they are destroyed further down.
            win->setContentView(nullptr);
            win->attachSurface(nullptr);
        }
        if (content)
        {
            // The content view is cut off from the renderer and taken out of the platform view
            // first, and only then are the two destroyed, the content view before the one that
            // held it.
            content->clearZunWindow();
            content->moveToView(nullptr);
        }
        content.reset();
        platformView.reset();
        if (ui)
            ui->release();
        root->release();
        root = nullptr;
        ui = nullptr;
        top = nullptr;
        win = nullptr;
        client = nullptr;
        // Only after the object tree is released: the views hold plain pointers into the image
        // sets, and the root was given one to the context.
        surface.reset();
        sets.clear();
        context.reset();
    }

    // Messages may answer messages: a few rounds settle them.
    void deliver()
    {
        // The number of rounds is fixed, so a longer chain of answers needs another call. Errors
        // from polling are not reported.
        for (int i = 0; i < 4; ++i)
            if (client && client->connector())
                chainText(client->connector()->pollBaseData());
    }
    // Moves the manual clock and runs what became due.
    void advance(double seconds)
    {
        // All the time passes in one step, followed by one pump. A test that wants to see the
        // states in between should advance in several small steps.
        context->manualClock().advanceSeconds(seconds);
        context->pumpEvents();
    }

    // The path is relative to "ui": "top.s.display" looks up "ui.top.s.display". Works only
    // between open() and close(), as it goes through root; a caller should check the result for
    // null, as setImages() does.
    template <typename T>
    T* find(const std::string& path) const
    {
        return zun::objectAs<T>(root->findObject(zun::CString(("ui." + path).c_str())));
    }
    zun::CGlobalSettings* settings() const { return find<zun::CGlobalSettings>("global-settings"); }
    zun::CValueList* groups() const { return find<zun::CValueList>("groups"); }
    void setGroups(std::vector<std::string> items)
    {
        zun::CObjArray<zun::CString> texts;
        for (const std::string& s : items)
            texts.add(zun::CString(s.c_str()));
        // A failed ASSERT leaves only this helper and the test itself goes on; the same holds for
        // addChild() and setImages().
        ASSERT_EQ(chainText(groups()->setValues(texts)), "");
    }

    // A child made, configured and set up as the document would.
    void addChild(zun::CObject* parent, const char* tag, const char* name, const std::string& attrs)
    {
        zun::CObject* child = nullptr;
        ASSERT_EQ(chainText(parent->addChild(child, zun::CString(tag), zun::CString(name), false)), "");
        ASSERT_TRUE(child);
        // attrs: one name="value" pair.
        const size_t eq = attrs.find('=');
        ASSERT_NE(eq, std::string::npos);
        // Cuts off the quotes around the value. For is-hidden="1" the sign is at 9 and the length
        // is 13, so the value starts at 11 and has 13 - 9 - 3 = 1 character. A second pair would
        // end up inside the value.
        const std::string key = attrs.substr(0, eq), value = attrs.substr(eq + 2, attrs.size() - eq - 3);
        ASSERT_EQ(chainText(child->setAttr(zun::CString(key.c_str()), zun::CString(value.c_str()), false)),
                  "");
        // The attribute is set before these three calls, so the child already has it when it
        // initialises itself and then its children.
        ASSERT_EQ(chainText(child->init()), "");
        ASSERT_EQ(chainText(child->initAttrs()), "");
        ASSERT_EQ(chainText(child->initChilds()), "");
    }

    // Gives the view the set and lets it see its area again.
    void setImages(const std::string& path, std::unique_ptr<zun::CImageSet> set)
    {
        auto* view = find<zun::CView>(path);
        ASSERT_TRUE(view);
        view->setImageSet(set.get());
        // The view has only a plain pointer, so the set is stored here until close(). Moving the
        // owner does not move the set, and a set that is replaced later stays alive too.
        sets.push_back(std::move(set));
        view->viewArea()->forceAreaUpdate();
        ASSERT_EQ(chainText(top->updateLayout()), "");
        view->invalidate();
    }

    void paint()
    {
        // Asks for the whole root view in layout units, not pixels: the numbers are the same at
        // every scale.
        zun::CAttrMap args;
        args["x"].setDouble(0);
        args["y"].setDouble(0);
        args["width"].setDouble(width);
        args["height"].setDouble(height);
        EXPECT_EQ(chainText(win->runEvent(zun::CString("paint"), args)), "");
    }

    // The user: positions in points of the root view.
    zun::platform::CInputInjector& user() { return context->injector(); }
    zun::platform::CHeadlessDesktop& desktop() { return context->headlessDesktop(); }

    Rgb at(int x, int y) const { return zuntest::pixelAt(*surface, x, y); }
    // The colour of a palette name at ramp entry k, as the blitter takes it.
    Rgb rampColour(const std::string& name, int k)
    {
        // Needs a CValuesPalette under "ui.palette", so it is of no use to a suite that puts
        // another kind of palette in paletteXml.
        auto* palette = find<CValuesPalette>("palette");
        return zuntest::rampColour(*palette->getColor(zun::CString(name.c_str()), 0.0), k);
    }

    // Writes the surface as a PNG beside the test binary (folder "png").
    void savePng(const std::string& name) const { zuntest::saveSurfacePng(*surface, pixelW, pixelH, name); }

    // What stands for "ui.palette", and what goes after the bridges (before the
    // root view): a suite with a palette of its own replaces the first.
    std::string paletteXml = "<test:values-palette _name=\"palette\"/>";
    // Like paletteXml, this is pasted into the document by open(), so it must be set before that
    // call.
    std::string beforeRootXml;
    double scale = 1.0;
    // width and height are in layout units, pixelW and pixelH in surface pixels; all four are set
    // by open().
    int width = 0, height = 0, pixelW = 0, pixelH = 0;
    std::unique_ptr<zun::platform::CHeadlessPlatformContext> context;
    // This and the four pointers below lead into the object tree and are not owned one by one:
    // close() releases the tree and sets them all to null.
    zun::CObject* root = nullptr;
    zun::CObject* ui = nullptr;
    zun::CView* top = nullptr;
    zun::CWindowRenderer* win = nullptr;
    zun::CAudioInterfaceClient* client = nullptr;
    std::unique_ptr<zun::platform::CHeadlessSurface> surface;
    std::unique_ptr<zun::platform::CPlatformView> platformView;
    std::unique_ptr<zun::CWindowContentView> content;
    std::vector<std::unique_ptr<zun::CImageSet>> sets;

private:
    std::vector<uint8_t> m_document;
};

} // namespace valuestest
