// Selectors in a headless editor window with the real renderer: the panels'
// window and the embedded view that lets the injector act as the user, the
// editor's value lists, group selectors, buttons and text views, the selectors'
// run-time templates, and a settings folder for the shared attributes.
#pragma once

#include "WinHelpersTestSupport.h"

#include "Core/App/CSharedAttribute.h"
#include "Core/App/CSystem.h"
#include "Core/App/CUIScale.h"
#include "Support/ConfigFolder.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/Buttons/UIButtonsCreators.h"
#include "UI/Controls/Selectors/CSelector.h"
#include "UI/Controls/Selectors/UISelectorsCreators.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Lists/CControlArray.h"
#include "UI/Lists/UIListsCreators.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/UITextCreators.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace selectorstest
{

using namespace zun;
using helperstest::EmbeddedWindow;
using panelstest::Window;
using sdtest::errorText;
using zuntest::str;

// What the minimal group selector sends to its value selector.
struct PopupSeen
{
    int index;
    std::string valueString;
    int internal; // -1: absent
};

// The list control, recording each "popup-result" it is sent. It does not pass
// them on, so a test sees exactly what the selector sent; the selector with the
// framework's own array is tested apart.
class CRecordingArray : public CControlArray
{
public:
    static void initHandlerTable(CClassDesc& desc) { CControlArray::initHandlerTable(desc); }
    CError* onPopupResult(CAttrMap& args) override
    {
        CAttrValue* index = findAttr(args, "index");
        CAttrValue* text = findAttr(args, "object-value-string");
        CAttrValue* internal = findAttr(args, "is-internal");
        seen.push_back({index ? index->getInt() : -1, text ? str(text->getString()) : "<none>",
                        internal ? internal->getInt() : -1});
        return nullptr;
    }
    std::vector<PopupSeen> seen;
};

// A window renderer that notes each "update-window-scale" with the scale stored
// at that moment, then does what the renderer does.
class CScaleRecordingRenderer : public panelstest::CTestRenderer
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        panelstest::CTestRenderer::initHandlerTable(desc);
        desc.addEventWithArgs<CScaleRecordingRenderer, &CScaleRecordingRenderer::onScale>(
            "update-window-scale");
    }
    CError* onScale(CAttrMap& args)
    {
        CAttrValue* mode = findAttr(args, "mode");
        seen.push_back({mode ? mode->getInt() : 0, readStoredUIScale()});
        return onUpdateWindowScale(args);
    }
    std::vector<std::pair<int, double>> seen;
};

inline void registerSelectorCreators()
{
    helperstest::registerHelperCreators();
    static const bool once = []
    {
        for (const CCreatorEntry* table :
             {g_uiListsCreators, g_uiButtonsCreators, g_uiTextCreators, g_uiSelectorsCreators})
            for (const CCreatorEntry* row = table; row->create; ++row)
                if (!findCreator(CString(row->name)))
                {
                    const CCreatorEntry one[] = {*row, kEndOfCreators};
                    EXPECT_EQ(registerCreatorTable(one), nullptr) << row->name;
                }
        // The product makes these as plain objects or from the core tables.
        static const CCreatorEntry plain[] = {
            {"ui:param-data", &CObject::createPlainObject, &CObject::initHandlerTable},
            {"ui:textview-p", &CObject::createPlainObject, &CObject::initHandlerTable},
            {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
            creatorEntry<CSharedAttribute>("core:shared-attribute"),
        };
        for (const CCreatorEntry& row : plain)
            if (!findCreator(CString(row.name)))
            {
                const CCreatorEntry one[] = {row, kEndOfCreators};
                EXPECT_EQ(registerCreatorTable(one), nullptr) << row.name;
            }
        static const CCreatorEntry table[] = {
            creatorEntry<CSelector>("test:selector"),
            creatorEntry<CRecordingArray>("test:control-array"),
            creatorEntry<CScaleRecordingRenderer>("test:scale-renderer"),
            kEndOfCreators,
        };
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

// The run-time templates of every selector row: a button, the parameter
// container, the parameter and the view command.
inline const char* const kTemplates =
    R"(<template _name="sel-button" _data="true"><ui:button-base has-view-states="true"/></template>)"
    R"(<template _name="sel-params" _data="true"><core:object/></template>)"
    R"(<template _name="sel-param" _data="true"><ui:param-data/></template>)"
    R"(<template _name="sel-command" _data="true"><ui:view-command/></template>)";

// A row at (10, y): buttons 40 x 20 units side by side.
inline std::string row(const std::string& tag, const std::string& name, const std::string& attrs, int y = 10)
{
    return "<" + tag + " _name=\"" + name + R"(" placement="overlay" outer-border="L10 T)" +
           std::to_string(y) +
           R"(" width="200" height="20" button-tag="sel-button" run-event-params-tag="sel-params"
           param-data-tag="sel-param" view-command-tag="sel-command" button-width="40" button-height="20" )" +
           attrs + "/>";
}

// A value list of the texts.
inline std::string list(const std::string& name, const std::vector<std::string>& items)
{
    std::string out = "<ui:value-list-manual _name=\"" + name + "\">";
    for (const std::string& item : items)
        out += "<ui:textview-p content=\"" + item + "\"/>";
    return out + "</ui:value-list-manual>";
}

class SelectorsTest : public helperstest::HelpersTest
{
protected:
    void SetUp() override
    {
        m_savedBundleFolder = g_bundleFolder;
        g_bundleFolder = g_emptyString;
        ASSERT_TRUE(config.open());
        HelpersTest::SetUp();
        registerSelectorCreators();
    }
    void TearDown() override
    {
        input.reset();
        win.reset();
        HelpersTest::TearDown();
        config.close();
        g_bundleFolder = m_savedBundleFolder;
    }

    // The window (300 x 100 units) with the templates and the body.
    void open(const std::string& body)
    {
        win = std::make_unique<Window>(kTemplates + body, 1.0, 300, 100);
        ASSERT_NE(win->win, nullptr);
        input = std::make_unique<EmbeddedWindow>(*win);
    }
    template <typename T = CSelector>
    T* at(const char* name)
    {
        return win->as<T>(name);
    }
    CValueList* valueList(const char* name) { return at<CValueList>(name); }
    void setItems(const char* name, const std::vector<std::string>& items)
    {
        CObjArray<CString> texts;
        for (const std::string& item : items)
            texts.add(CString(item.c_str()));
        ASSERT_EQ(errorText(valueList(name)->setValues(texts)), "");
    }
    // A shared attribute on a local item, mirrored into "value".
    CSharedAttribute* shared(const char* name, const char* item, const char* def = "none")
    {
        return objectAs<CSharedAttribute>(win->e.add(
            win->e.ui, "core:shared-attribute", name,
            {{"storage-type", "local"}, {"attribute", "value"}, {"data-name", item}, {"def-value", def}}));
    }
    // What a new reader of the item sees.
    std::string stored(const char* item, const char* def = "none")
    {
        const std::string name = "reader" + std::to_string(++m_readers);
        return str(shared(name.c_str(), item, def)->getAttrString("value"));
    }
    int pump() { return win->e.context->pumpEvents(); }

    // The titles of the row, "*" marking the active button.
    static std::string rowText(CSelector* s)
    {
        std::string out;
        for (int i = 0; i < s->buttonCount(); ++i)
        {
            CView* b = s->button(i);
            out += (i ? " " : "") + str(b->getAttrString("title")) + (b->getAttrInt("is-active") ? "*" : "");
        }
        return out;
    }
    // The centre of a button in desktop points (the window is embedded at the
    // top-left at scale 1).
    static std::pair<double, double> centre(CView* v)
    {
        const CAreaRect& a = v->viewArea()->totalArea();
        return {a.x + a.width / 2, a.y + a.height / 2};
    }
    platform::CInputInjector& user() { return win->e.context->injector(); }
    void clickOn(CView* v, int buttonNumber = 0)
    {
        const auto [x, y] = centre(v);
        user().move(x, y);
        user().press(buttonNumber);
        user().release(buttonNumber);
    }

    zuntest::CConfigFolder config;
    std::unique_ptr<Window> win;
    std::unique_ptr<EmbeddedWindow> input;

private:
    CString m_savedBundleFolder;
    int m_readers = 0;
};

} // namespace selectorstest
