// An editor for the window-shared-data and timer tests: a headless platform
// context, the UI root, the event bridge "ui", the shared data and the timer
// templates; and test objects that stand in for views and window renderers
// through the interfaces the shared data reads.
#pragma once

#include "WindowsTestSupport.h"
#include "XMLDocBuilder.h"

#include "Core/Objects/CClassDesc.h"
#include "Platform/CHeadless.h"
#include "UI/Views/CSharedDataView.h"
#include "UI/Windows/CSharedDataWindow.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowSharedData.h"

#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <cstddef>
#include <vector>

namespace sdtest
{

using zuntest::str;

// What every test object hears, in order: "<name> <event>".
inline std::vector<std::string>& journal()
{
    static std::vector<std::string> lines;
    return lines;
}

// A view: its parent view is the parent object when that is a view; the top view
// names its window in "window"; "is-disabled" disables it and its subtree.
class CTestView : public zun::CObject, public zun::CSharedDataView
{
public:
    static constexpr const char* kEvents[] = {
        "mouse-enter",    "mouse-exit", "mouse-top-exit", "mouse-enter-top",
        "mouse-exit-top", "blur",       "focus",          "tick"};

    static void initHandlerTable(zun::CClassDesc& desc)
    {
        zun::CObject::initHandlerTable(desc);
        addHandlers(desc, std::make_index_sequence<std::size(kEvents)>());
    }

    // Runs after an event is journalled (the test's reaction to it).
    std::function<zun::CError*(const std::string& event, zun::CAttrMap& args)> action;

    zun::CObject* sharedParentView() const noexcept override
    {
        return dynamic_cast<CTestView*>(parent()) ? parent() : nullptr;
    }
    bool sharedIsDisabled() const noexcept override
    {
        for (const CTestView* v = this; v; v = dynamic_cast<const CTestView*>(v->parent()))
            if (v->getAttrBool("is-disabled"))
                return true;
        return false;
    }
    zun::CObject* sharedWindow() const noexcept override
    {
        const CTestView* top = this;
        while (auto* up = dynamic_cast<const CTestView*>(top->parent()))
            top = up;
        const zun::CString& name = top->getAttrString("window");
        return name.isEmpty() ? nullptr : findObject(name);
    }

private:
    template <size_t... I>
    static void addHandlers(zun::CClassDesc& desc, std::index_sequence<I...>)
    {
        ((desc.eventHandlers[kEvents[I]] = zun::CEventHandler{nullptr, &CTestView::on<I>, 1}), ...);
    }
    template <size_t I>
    static zun::CError* on(zun::CObject* object, zun::CAttrMap& args)
    {
        auto* self = static_cast<CTestView*>(object);
        journal().push_back(str(self->getName()) + " " + kEvents[I]);
        if (zun::CAttrValue* tab = zun::findAttr(args, "is-tab"))
            journal().back() += " is-tab=" + std::to_string(tab->getInt());
        return self->action ? self->action(kEvents[I], args) : nullptr;
    }
};

// A window renderer: a rectangle on the desktop, a root view named by "root-view",
// a hit test the test sets, and optionally a headless native window whose
// content view can take the keyboard.
class CTestWindow : public zun::CObject, public zun::CSharedDataWindow
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }

    zun::CObject* sharedRootView() const noexcept override
    {
        const zun::CString& name = getAttrString("root-view");
        return name.isEmpty() ? nullptr : findObject(name);
    }
    zun::platform::CSurfaceRect sharedScreenRect() const override { return rect; }
    double sharedBackingScale() const noexcept override { return scale; }
    zun::CWindowInnerBorder sharedInnerBorder() const noexcept override { return border; }
    zun::CObject* sharedViewAtPixel(double x, double y, bool hintMode, bool skip) const override
    {
        hits.push_back({x, y});
        (void)skip;
        if (hintMode && hintHit)
            return hintHit;
        return hit;
    }
    zun::CWindowContentView* sharedContentView() const noexcept override { return content.get(); }
    bool sharedIsEmbedded() const noexcept override { return embedded; }
    bool sharedIsClosePending() const noexcept override { return closePending; }

    // Gives the window a headless native window and a content view in it.
    void makeNative(zun::platform::CHeadlessPlatformContext& context)
    {
        zun::platform::CNativeWindowSpec spec;
        spec.frame = {rect.x, 0, rect.width > 0 ? rect.width : 100, rect.height > 0 ? rect.height : 100};
        native = context.headlessWindows().createWindow(spec);
        content = std::make_unique<zun::CWindowContentView>(context);
        content->moveToView(&native->contentView());
    }
    zun::platform::CHeadlessView* headlessView() const
    {
        return native ? &static_cast<zun::platform::CHeadlessWindow&>(*native).headlessView() : nullptr;
    }

    ~CTestWindow() override
    {
        if (content)
            content->moveToView(nullptr);
        content.reset();
        native.reset();
    }

    zun::platform::CSurfaceRect rect{0, 0, 0, 0};
    double scale = 1.0;
    zun::CWindowInnerBorder border;
    zun::CObject* hit = nullptr;
    zun::CObject* hintHit = nullptr;
    bool embedded = true;
    bool closePending = false;
    mutable std::vector<std::pair<double, double>> hits;
    std::unique_ptr<zun::platform::CNativeWindow> native;
    std::unique_ptr<zun::CWindowContentView> content;
};

inline void registerCreators()
{
    static const bool once = []
    {
        wintest::registerCreators();
        static const zun::CCreatorEntry table[] = {
            zun::creatorEntry<CTestView>("test:view"),
            zun::creatorEntry<CTestWindow>("test:window"),
            zun::kEndOfCreators,
        };
        EXPECT_EQ(zun::registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

inline zuntest::XmlElement element(std::string tag, std::string name,
                                   std::vector<std::pair<std::string, std::string>> attrs = {})
{
    zuntest::XmlElement e;
    e.tag = std::move(tag);
    e.name = std::move(name);
    e.attrs = std::move(attrs);
    return e;
}

// An element with its children.
inline zuntest::XmlElement node(const std::string& tag, const std::string& name,
                                std::vector<std::pair<std::string, std::string>> attrs = {},
                                std::vector<zuntest::XmlElement> children = {})
{
    zuntest::XmlElement e = element(tag, name, std::move(attrs));
    e.children = std::move(children);
    return e;
}

// A view placed at (x, y) of its parent, w x h units.
inline zuntest::XmlElement box(const std::string& tag, const std::string& name, int x, int y, int w, int h,
                               std::vector<std::pair<std::string, std::string>> attrs = {},
                               std::vector<zuntest::XmlElement> children = {})
{
    attrs.insert(attrs.begin(), {{"placement", "overlay"},
                                 {"width", std::to_string(w)},
                                 {"height", std::to_string(h)},
                                 {"outer-border", "L" + std::to_string(x) + " T" + std::to_string(y)}});
    return node(tag, name, std::move(attrs), std::move(children));
}

inline zuntest::XmlElement templateOf(std::string name, std::string tag,
                                      std::vector<std::pair<std::string, std::string>> attrs)
{
    zuntest::XmlElement e;
    e.tag = "template";
    e.name = std::move(name);
    e.isTemplate = true;
    e.templateTag = std::move(tag);
    e.templated.push_back(element("", "", std::move(attrs)));
    return e;
}

// Holds the shared object with the groups' templates: "ui:update-timer-group"
// makes its main-loop timer from "main-loop-timer", a "core:timer".
class SharedDataTest : public testing::Test
{
protected:
    void SetUp() override
    {
        registerCreators();
        journal().clear();
        m_shared = new zun::CObject;
        m_shared->initRoot(nullptr);
        zun::g_sharedObject = m_shared;
        zuntest::XmlElement top = element("", "");
        top.children.push_back(
            templateOf("ui:update-timer-group", "ui:update-timer-group", {{"timer-tag", "main-loop-timer"}}));
        top.children.push_back(templateOf("main-loop-timer", "core:timer", {}));
        m_templates = zuntest::XmlDocBuilder().build(top);
        zun::CString text;
        EXPECT_FALSE(zun::takeErrorText(
            m_shared->loadXMLMemory(m_templates.data(), uint32_t(m_templates.size()), true, false), text,
            true))
            << str(text);
    }
    void TearDown() override
    {
        zun::g_sharedObject = nullptr;
        m_shared->release();
    }

private:
    zun::CObject* m_shared = nullptr;
    std::vector<uint8_t> m_templates;
};

// One editor: root -> "ui" (the event bridge) -> "window-shared-data".
class Editor
{
public:
    Editor()
        : context(std::make_unique<zun::platform::CHeadlessPlatformContext>())
        , tree(std::make_unique<wintest::EditorTree>(context.get()))
    {
        ui = tree->add(tree->root, "ui:ui-event-bridge", "ui");
        shared = static_cast<zun::CWindowSharedData*>(
            tree->add(ui, "ui:window-shared-data", "window-shared-data"));
    }
    ~Editor()
    {
        tree.reset();
        context.reset();
    }

    zun::CObject* add(zun::CObject* parent, const char* tag, const char* name,
                      std::vector<std::pair<const char*, const char*>> attrs = {})
    {
        return tree->add(parent, tag, name, std::move(attrs));
    }
    CTestView* view(zun::CObject* parent, const char* name,
                    std::vector<std::pair<const char*, const char*>> attrs = {})
    {
        return static_cast<CTestView*>(add(parent, "test:view", name, std::move(attrs)));
    }
    CTestWindow* window(const char* name, const char* rootView)
    {
        return static_cast<CTestWindow*>(add(ui, "test:window", name, {{"root-view", rootView}}));
    }
    zun::platform::CManualClock& clock() { return context->manualClock(); }
    // Moves the clock and runs what became due.
    void advance(double seconds)
    {
        clock().advanceSeconds(seconds);
        context->pumpEvents();
    }

    std::unique_ptr<zun::platform::CHeadlessPlatformContext> context;
    std::unique_ptr<wintest::EditorTree> tree;
    zun::CObject* ui = nullptr;
    zun::CWindowSharedData* shared = nullptr;
};

// Log lines seen while it is alive.
class CLogCapture : public zun::CConsole
{
public:
    CLogCapture() { zun::setLogConsole(this); }
    ~CLogCapture() override { zun::setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

inline std::string errorText(zun::CError* e)
{
    zun::CString text;
    zun::takeErrorText(e, text, false);
    return str(text);
}

} // namespace sdtest
