// Text views in a headless editor window: a document compiled from text, the
// real window renderer painting it onto a headless surface, the built fonts and
// the button image set in the shared tree, a palette of fixed colours, value
// lists and a dynamic list whose items and flags a test sets.
#pragma once

#include "SharedDataTestSupport.h"
#include "XMLCompiler.h"
#include "XMLDocBuilder.h"

#include <cairo.h>

#include "Core/Files/CResourceReader.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CLinearBitmapDC.h"
#include "Platform/CHeadlessSurface.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Lists/CDynList.h"
#include "UI/Lists/UIListsCreators.h"
#include "UI/Params/UIParamsCreators.h"
#include "UI/Resources/UIResourceCreators.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/UITextCreators.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewClip.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CWindowRenderer.h"
#include "Support/PngFile.h"
#include "Support/TestWindow.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zun
{
// Declared here and defined in another translation unit, so a test binary that calls
// registerTextViewCreators has to link the definition.
extern const CResourceTableEntry g_productResources[];
}

namespace textviewtest
{

using zuntest::str;

using zuntest::CFillView;
using zuntest::CTestRenderer;
using zuntest::Rgb;

using CTextPalette = zuntest::CTablePalette<struct TextPaletteTag>;

// A dynamic list whose items, flags and sub-lists the test sets: list 0 holds
// items; an item listed in children opens sub-list 1.
class CTestDynList : public zun::CDynListObject
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }
    void fillList(int32_t listId, zun::CObjArray<zun::CString>& out) override
    {
        // Counted ahead of the list check, so a request for sub-list 1 also raises the count
        // although it adds no items.
        ++fills;
        if (listId != 0)
            return;
        for (size_t i = 0; i < items.size(); ++i)
        {
            zun::CString t;
            t.assignUtf8(items[i].c_str());
            out.add(t);
            // flagged holds item indexes, not texts. The flag is recorded for unflagged items too:
            // three items with flagged = {1} record false, true, false.
            recordItemFlag(0, int32_t(i), std::find(flagged.begin(), flagged.end(), int(i)) != flagged.end());
        }
    }
    // Parent -1 stands for the top and leads to list 0. Otherwise the answer depends on the item
    // index alone: with children = {2}, item 2 gives 1 and item 0 gives -1, for no sub-list. Since
    // fillList adds items to list 0 only, the opened sub-list is empty.
    int32_t getChildListId(int32_t listId, int32_t item) override
    {
        if (listId == -1)
            return 0;
        return std::find(children.begin(), children.end(), item) != children.end() ? 1 : -1;
    }
    int32_t getSelectedIndex(int32_t) override { return selected; }

    // Plain data that a test writes directly. A change notifies nobody, so new items or flags take
    // effect at the next fillList call.
    std::vector<std::string> items;
    std::vector<int> flagged;
    std::vector<int> children;
    int32_t selected = -1;
    int fills = 0;
};

// Counts the notices a text view sends.
class CNoticeCounter : public zun::CObject
{
public:
    // Binds each event name to its counting method, on top of the handlers the base class
    // registers.
    static void initHandlerTable(zun::CClassDesc& desc)
    {
        zun::CObject::initHandlerTable(desc);
        desc.addEvent<CNoticeCounter, &CNoticeCounter::onTitle>("on-title");
        desc.addEvent<CNoticeCounter, &CNoticeCounter::onSource>("on-source");
        desc.addEvent<CNoticeCounter, &CNoticeCounter::onText>("on-text");
    }
    zun::CError* onTitle()
    {
        ++titles;
        return nullptr;
    }
    zun::CError* onSource()
    {
        ++sources;
        return nullptr;
    }
    zun::CError* onText()
    {
        ++texts;
        return nullptr;
    }
    int titles = 0, sources = 0, texts = 0;
};

// Safe to call from each SetUp: the work sits in the initialiser of a function-local static, so it
// runs on the first call in the process and later calls return at once.
inline void registerTextViewCreators()
{
    static const bool once = []
    {
        zun::registerResources(zun::g_productResources);
        static const zun::CCreatorEntry table[] = {
            zun::creatorEntry<CTextPalette>("test:tv-palette"),
            zun::creatorEntry<CFillView>("test:tv-fill-view"),
            zun::creatorEntry<CTestRenderer>("test:tv-window-renderer"),
            zun::creatorEntry<CTestDynList>("test:tv-dynlist"),
            zun::creatorEntry<CNoticeCounter>("test:tv-notice-counter"),
            zun::kEndOfCreators,
        };
        EXPECT_EQ(zun::registerCreatorTable(table), nullptr);
        // Registers a plain object under this name if no creator has it yet. The lookup runs
        // before the UI tables below are registered, so it sees just the earlier registrations.
        if (!zun::findCreator(zun::CString("ui:textview-p")))
        {
            static const zun::CCreatorEntry plain[] = {zun::creatorEntry<zun::CObject>("ui:textview-p"),
                                                       zun::kEndOfCreators};
            EXPECT_EQ(zun::registerCreatorTable(plain), nullptr);
        }
        // Unlike the test's own table above, an error from one of these tables is discarded and
        // does not fail the test.
        for (const zun::CCreatorEntry* t :
             {zun::g_uiViewsCreators, zun::g_uiParamsCreators, zun::g_uiListsCreators,
              zun::g_uiResourceCreators, zun::g_uiTextCreators})
            zun::deleteError(zun::registerCreatorTable(t));
        return true;
    }();
    (void)once;
}

// Window appends this markup after the body, inside the root view, and then looks the renderer up
// as ".root.window", so the _name here and that path must change together.
constexpr const char* kRenderer =
    R"(<test:tv-window-renderer _name="window"><ui:update-timer _name="render-timer" fps="60"/>)"
    R"(<ui:interval-timer _name="update-actual-pos-timer" interval="0.5"/></test:tv-window-renderer>)";

// The fonts ("font.micro", "font.base"), the button image set ("is.button") and
// the panel frames' set ("is.framex1") in the shared tree; a value-list template
// "tabs-tag".
class TextViewTest : public sdtest::SharedDataTest
{
protected:
    // The base SetUp comes first because the loads below go into the shared tree, and the creators
    // are registered before any document names their types.
    void SetUp() override
    {
        SharedDataTest::SetUp();
        registerTextViewCreators();
        // The table is static and so shared by all palette objects. Assigning it whole for each
        // test drops any entries that the previous test changed.
        CTextPalette::table = {{"root", {10, 20, 30}},     {"Text", {230, 230, 230}},
                               {"Text1", {240, 200, 40}},  {"Text2", {40, 200, 240}},
                               {"Hover", {60, 60, 110}},   {"Select", {150, 40, 40}},
                               {"SelText", {255, 255, 0}}, {"Action", {20, 200, 60}},
                               {"Disabled", {90, 90, 90}}, {"DisabledText", {120, 120, 120}}};
        const zun::CXMLCompileResult doc = zun::compileXML(
            R"(<doc><core:object _name="font"><font _name="micro">)"
            R"(<core:object _name="regular" is-font-style="true" file="../../../Gfx/Fonts/micro.fnt"/></font>)"
            R"(<font _name="base"><core:object _name="regular" is-font-style="true" file="../../../Gfx/Fonts/base.fnt"/>)"
            R"(</font></core:object><core:object _name="is">)"
            R"(<imageset _name="button" file="../../../Gfx/Imagesets/button.is"/>)"
            R"(<imageset _name="framex1" file="../../../Gfx/Imagesets/framex1.is"/></core:object></doc>)",
            "textfonts.xml");
        ASSERT_TRUE(doc.ok) << doc.error;
        m_doc = doc.bytes;
        zun::CString text;
        EXPECT_FALSE(zun::takeErrorText(
            zun::g_sharedObject->loadXMLMemory(m_doc.data(), uint32_t(m_doc.size()), true, true), text, true))
            << str(text);
        // The second template is a plain object, which gives tests a tag that exists but does not
        // make a value list.
        zuntest::XmlElement top = sdtest::element("", "");
        top.children.push_back(sdtest::templateOf("tabs-tag", "ui:value-list-manual", {}));
        top.children.push_back(sdtest::templateOf("not-a-list-tag", "core:object", {}));
        m_templates = zuntest::XmlDocBuilder().build(top);
        EXPECT_FALSE(zun::takeErrorText(
            zun::g_sharedObject->loadXMLMemory(m_templates.data(), uint32_t(m_templates.size()), true, false),
            text, true))
            << str(text);
    }

private:
    // The loader receives raw pointers into these buffers, so they are members and stay allocated
    // until the fixture is destroyed, after TearDown.
    std::vector<uint8_t> m_doc;
    std::vector<uint8_t> m_templates;
};

// One window of width x height layout units at a scale; the body goes into the
// root view.
struct Window
{
    // The settings, window closer and palette are added before the document loads. Then the scale
    // is set, the layout computed, the sector map sized from it, and the surface attached last.
    Window(const std::string& body, double scale, int width = 200, int height = 120)
        : scale(scale)
        , width(width)
        , height(height)
    {
        e.add(e.ui, "ui:global-settings", "global-settings");
        e.add(e.shared, "ui:window-closer", "window-closer");
        e.add(e.ui, "test:tv-palette", "palette");
        const std::string text =
            "<doc><test:tv-fill-view _name=\"root\" is-root-view=\"true\" color=\"root\" width=\"" +
            std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">" + body + kRenderer +
            "</test:tv-fill-view></doc>";
        const zun::CXMLCompileResult result = zun::compileXML(text, "textview.xml");
        EXPECT_TRUE(result.ok) << result.error;
        bytes = result.bytes;
        zun::CString error;
        // A load error is stored instead of failing the test here, so a test can check a document
        // that is meant to be rejected.
        loadFailed = zun::takeErrorText(e.ui->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true),
                                        error, true);
        loadError = str(error);
        root = dynamic_cast<zun::CView*>(e.ui->findObject(".root"));
        win = dynamic_cast<zun::CWindowRenderer*>(e.ui->findObject(".root.window"));
        // After this return root or win is null, no surface exists and the pixel sizes stay 0, so
        // painting and pixel reads need a window that loaded.
        if (!root || !win)
            return;
        root->viewArea()->setWindowSize(scale, scale);
        EXPECT_EQ(root->updateLayout(), nullptr);
        // Rounds to the nearest whole pixel, halves upwards: 50 units at scale 1.25 are 62.5 and
        // become 63. The sector map takes these pixel sizes, while the surface takes layout units
        // and the scale.
        pixelW = int(std::lround(width * scale));
        pixelH = int(std::lround(height * scale));
        win->sectorMap()->init(root, pixelW, pixelH, scale);
        surface = std::make_unique<zun::platform::CHeadlessSurface>(width, height, scale);
        win->attachSurface(surface.get());
    }
    // The renderer holds a raw pointer to the surface, and members are destroyed in reverse order,
    // so surface goes before e. Detaching first keeps the renderer from being left with a dangling
    // pointer.
    ~Window()
    {
        if (win)
            win->attachSurface(nullptr);
    }

    // The name is relative to the root view: "list" looks up ".root.list". The result is null if
    // the object is not of type T.
    template <typename T = zun::CTextView>
    T* as(const char* name)
    {
        return dynamic_cast<T*>(e.ui->findObject(zun::CString(".root.") + name));
    }

    // For a test that changes views after construction. It returns the layout error as text, where
    // the constructor expects none.
    std::string layout() { return sdtest::errorText(root->updateLayout()); }

    void paintAll() { zuntest::paintAll(win, width, height); }

    // The renderer's result without tiles, caches or threads.
    std::vector<uint32_t> reference()
    {
        return zuntest::referencePixels(root, e.shared, width, height, scale);
    }

    Rgb at(int x, int y) const { return zuntest::pixelAt(*surface, x, y); }

    // The colour of a palette name at ramp entry k, as the blitter and the fill
    // take it.
    Rgb rampColour(const std::string& name, int k)
    {
        // Asks the palette object that the constructor added to this window's tree, so the
        // expected colour comes from the same table the views use.
        auto* palette = dynamic_cast<CTextPalette*>(e.ui->findObject(".palette"));
        return zuntest::rampColour(*palette->getColor(zun::CString(name.c_str()), 0.0), k);
    }

    void savePng(const std::string& name) const { zuntest::saveSurfacePng(*surface, pixelW, pixelH, name); }

    double scale;
    int width, height;
    sdtest::Editor e;
    std::vector<uint8_t> bytes;
    bool loadFailed = false;
    std::string loadError;
    // Both point to objects found in e.ui and are not owned here.
    zun::CView* root = nullptr;
    zun::CWindowRenderer* win = nullptr;
    std::unique_ptr<zun::platform::CHeadlessSurface> surface;
    int pixelW = 0, pixelH = 0;
};

} // namespace textviewtest
