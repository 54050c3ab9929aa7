// The dialogs' test set-up: the product editor as the VST3 view makes it,
// headless, on a real product instance, with the injector's clicks, the
// structure walk every window passes and PNGs of a window's own pixels.
#pragma once

#include "CompositionConfig.h"
#include "ContrastProbe.h"
#include "ProductInstance.h"
#include "Support/ConfigFolder.h"
#include "Support/PngFile.h"
#include "Support/WindowTree.h"

#include "Plugin/VST/CAudioWrapperVST3Editor.h"
#include "Core/Text/CError.h"
#include "Core/Tools/CConsoleWindow.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CParamInterfaceClientConnector.h"
#include "Platform/CHeadless.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dialogtest
{

using namespace zun;
using zuntest::chainText;

class CDialogLog : public CConsole
{
public:
    CDialogLog() { setLogConsole(this); }
    ~CDialogLog() override { setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }
    std::string faults() const
    {
        std::string r;
        for (const std::string& l : lines)
            if (l.find(" time") == std::string::npos && l.find("Open window on") == std::string::npos)
                r += l + "\n";
        return r;
    }
    std::vector<std::string> lines;
};

inline std::string str(const CString& s)
{
    return s.toNarrow().c_str();
}

using zuntest::walk;

// The editor as the VST3 view makes it, headless.
struct Editor
{
    std::string open()
    {
        if (!zuntest::compositionConfigOpen())
            return "no settings folder";
        if (std::string e = zuntest::productSharedErrors(); !e.empty())
            return e;
        if (std::string e = instance.start(48000.0); !e.empty())
            return e;
        CAudioWrapperVST3Editor::registerEditorCreators();
        context = std::make_unique<platform::CHeadlessPlatformContext>(3000, 2000);
        if (CError* e = g_application->initRootObject(root, CString()))
            return chainText(e);
        std::string e = chainText(root->setAttrInt("IsVST3", 1, true));
        e += chainText(root->setAttrPtr("BaseConnectorRootPtr", instance.root(), true));
        e += chainText(root->setAttrPtr("ParentWindow", reinterpret_cast<void*>(uintptr_t(7)), true));
        e += chainText(root->setAttrDouble("VisualScale", 1.0, true));
        e += chainText(root->setAttrPtr(CPlatformServices::kContextAttr, context.get(), true));
        if (!e.empty())
            return e;
        if (CError* load = root->loadXMLData("UserInterface.xml", false))
            return chainText(load);
        renderer = dynamic_cast<CWindowRenderer*>(root->findObject("ui.main-window.window-renderer"));
        if (!renderer)
            return "no main renderer";
        deliver();
        if (!renderer->isWindowOpen())
            if (CError* open = renderer->openWindowIfReady())
                return chainText(open);
        if (!renderer->isWindowOpen())
            return "the main window did not open";
        viewOf(renderer)->expose();
        return "";
    }
    ~Editor()
    {
        renderer = nullptr;
        if (root)
            root->release();
        context.reset();
    }
    void deliver()
    {
        auto* client = dynamic_cast<CAudioInterfaceClient*>(root->findObject("ui.interface-client"));
        for (int i = 0; i < 4; ++i)
            if (client && client->connector())
                chainText(client->connector()->pollBaseData());
    }
    // Lets the loop and the clock run: timers, the opener's requests, bridged
    // releases.
    void run(int ticks = 20)
    {
        for (int i = 0; i < ticks; ++i)
        {
            context->manualClock().advanceSeconds(0.02);
            context->manualLoop().pump();
            deliver();
        }
    }
    CObject* find(const char* path) const { return root->findObject(CString(path)); }
    CView* mainView() const { return dynamic_cast<CView*>(find("ui.main-window")); }
    static platform::CHeadlessView* viewOf(CWindowRenderer* r)
    {
        return static_cast<platform::CHeadlessView*>(r->contentView()->platformView());
    }
    // A press and release in the middle of a view.
    void click(CView* v)
    {
        const CAreaRect& a = v->viewArea()->totalArea();
        CWindowRenderer* r = dynamic_cast<CWindowRenderer*>(
            v->getRootView()->findObject(v->getRootView()->getAttrString("window")));
        const platform::CPoint o = r ? viewOf(r)->screenOrigin() : platform::CPoint{};
        context->injector().move(o.x + a.x + a.width / 2, o.y + a.y + a.height / 2);
        context->injector().click(0);
        run(2);
    }
    // Clicks the opener, lets the loop run and returns the window with the tag
    // it opened, or null (also for a missing opener).
    CView* openFrom(CView* opener, const char* tag)
    {
        if (!opener)
            return nullptr;
        click(opener);
        run();
        return windowOf(tag);
    }
    CView* openFrom(const char* openerPath, const char* tag)
    {
        return openFrom(dynamic_cast<CView*>(find(openerPath)), tag);
    }
    // The view at path in the main window or, with a dialog opener, in the
    // dialog it opens (laid out first); null when any of them is missing.
    CView* openerIn(const char* dialogOpener, const char* dialogTag, const char* path)
    {
        if (!dialogOpener)
            return dynamic_cast<CView*>(find(path));
        CView* dialog = openFrom(dialogOpener, dialogTag);
        if (!dialog)
            return nullptr;
        EXPECT_EQ(chainText(dialog->updateLayout()), "");
        return dynamic_cast<CView*>(dialog->findObject(CString(path)));
    }
    // The root view of the open window made from a template, or null.
    CView* windowOf(const char* tag) const { return zuntest::windowOf(root, tag); }

    zuntest::ProductInstance instance;
    std::unique_ptr<platform::CHeadlessPlatformContext> context;
    CObject* root = nullptr;
    CWindowRenderer* renderer = nullptr;
};

inline CWindowRenderer* rendererOf(CView* root)
{
    return dynamic_cast<CWindowRenderer*>(root->findObject(root->getAttrString("window")));
}

// The main window's structure walk, on a dialog: every shown view has an area,
// stays inside its parent and overlaps no sibling unless stacked; every "-tag"
// names a template, every image set resolves.
inline void expectCleanTree(CView* root)
{
    constexpr double kEps = 0.01;
    auto stacked = [](CView* v)
    {
        const CString& p = v->getAttrString("placement");
        return p == "overlay" || p == "window-overlay" || v->getAttrBool("is-click-through");
    };
    walk(root,
         [&](CObject* o)
         {
             for (auto* n = o->attributes().first(); n; n = CAttrMap::next(n))
             {
                 const std::string name = str(n->key);
                 if (name.size() > 4 && name.compare(name.size() - 4, 4, "-tag") == 0 && name != "window-tag")
                 {
                     EXPECT_TRUE(o->templateExists(o->getAttrString(name.c_str())))
                         << str(o->getFullName()) << " " << name;
                 }
             }
             auto* parent = dynamic_cast<CView*>(o);
             if (!parent || !parent->viewArea()->isVisible())
                 return;
             if (!parent->getAttrString("image-set").isEmpty())
             {
                 EXPECT_NE(parent->imageSet(), nullptr) << str(o->getFullName());
             }
             const CAreaRect& pa = parent->viewArea()->totalArea();
             std::vector<CView*> kids;
             for (int i = 0; i < o->childCount(); ++i)
                 if (auto* v = dynamic_cast<CView*>(o->child(i)); v && v->viewArea()->isVisible())
                     kids.push_back(v);
             for (size_t i = 0; i < kids.size(); ++i)
             {
                 // A scrolled view is as large as its content; what it shows
                 // is its clip, and that must stay inside.
                 const CAreaRect& a = kids[i]->getAttrBool("is-scrollable")
                                          ? kids[i]->viewArea()->clipArea()
                                          : kids[i]->viewArea()->totalArea();
                 const std::string name = str(kids[i]->getFullName());
                 EXPECT_GT(a.width, kEps) << name;
                 EXPECT_GT(a.height, kEps) << name;
                 EXPECT_GE(a.x, pa.x - kEps) << name;
                 EXPECT_GE(a.y, pa.y - kEps) << name;
                 EXPECT_LE(a.x + a.width, pa.x + pa.width + kEps) << name;
                 EXPECT_LE(a.y + a.height, pa.y + pa.height + kEps) << name;
                 if (stacked(kids[i]))
                     continue;
                 for (size_t j = i + 1; j < kids.size(); ++j)
                 {
                     if (stacked(kids[j]))
                         continue;
                     const CAreaRect& b = kids[j]->viewArea()->totalArea();
                     const bool apart = a.x + a.width <= b.x + kEps || b.x + b.width <= a.x + kEps ||
                                        a.y + a.height <= b.y + kEps || b.y + b.height <= a.y + kEps;
                     EXPECT_TRUE(apart) << name << " and " << str(kids[j]->getFullName());
                 }
             }
         });
    // A hinted view needs its window's status object.
    bool hinted = false;
    walk(root, [&](CObject* o)
         { hinted = hinted || (dynamic_cast<CView*>(o) && !o->getAttrString("hint").isEmpty()); });
    if (hinted)
    {
        EXPECT_NE(root->findObject(root->getAttrString("window-status-path")), nullptr)
            << str(root->getFullName());
    }
}

// Paints a dialog's own window into a PNG beside the test.
// A window's root painted whole at scale 1, for pixel measures.
inline contrastprobe::Picture paintDialog(CView* root)
{
    contrastprobe::Picture p;
    CWindowRenderer* r = rendererOf(root);
    if (!r)
        return p;
    const CAreaRect& whole = root->viewArea()->totalArea();
    platform::CHeadlessSurface s(int(std::lround(whole.width)), int(std::lround(whole.height)), 1.0);
    r->attachSurface(&s);
    root->invalidateSubtree();
    CAttrMap args;
    args["x"].setDouble(0);
    args["y"].setDouble(0);
    args["width"].setDouble(whole.width);
    args["height"].setDouble(whole.height);
    EXPECT_EQ(chainText(r->runEvent(CString("paint"), args)), "");
    r->attachSurface(nullptr);
    p.width = s.pixelWidth();
    p.height = s.pixelHeight();
    p.pixels = s.pixels();
    return p;
}

inline void savePng(CView* root, const std::string& name)
{
    CWindowRenderer* r = rendererOf(root);
    ASSERT_NE(r, nullptr);
    const CAreaRect& whole = root->viewArea()->totalArea();
    const int width = int(std::lround(whole.width)), height = int(std::lround(whole.height));
    platform::CHeadlessSurface s(width, height, 1.0);
    r->attachSurface(&s);
    root->invalidateSubtree();
    CAttrMap args;
    args["x"].setDouble(0);
    args["y"].setDouble(0);
    args["width"].setDouble(width);
    args["height"].setDouble(height);
    EXPECT_EQ(chainText(r->runEvent(CString("paint"), args)), "");
    r->attachSurface(nullptr);
    const std::vector<uint32_t> pixels = s.pixels();
    const int w = s.pixelWidth();
    zuntest::writePng(
        s.pixelWidth(), s.pixelHeight(),
        [&](int x, int y)
        {
            const uint32_t p = pixels[size_t(y) * size_t(w) + size_t(x)];
            return (p & 255) << 16 | (p & 0xFF00) | ((p >> 16) & 255);
        },
        name);
}

// The views under root whose command opens a window by tag ("popup-toggle", or
// on the press as the dialogs' toggles do), with that tag, in tree order.
inline std::vector<std::pair<CView*, std::string>> popupOpeners(CObject* root)
{
    std::vector<std::pair<CView*, std::string>> openers;
    walk(root,
         [&](CObject* o)
         {
             const CString& event = o->getAttrString("run-event");
             if (event != "popup-toggle" && event != "popup-toggle-check-press")
                 return;
             CObject* params = o->findObject(o->getAttrString("run-event-params"));
             const std::string tag = params ? str(params->getAttrString("popup-tag")) : "";
             if (auto* view = dynamic_cast<CView*>(o->parent()); view && !tag.empty())
                 openers.emplace_back(view, tag);
         });
    return openers;
}

} // namespace dialogtest
