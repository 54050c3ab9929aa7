// The main window's test fixture: the product's editor document loaded the way
// the VST3 editor loads it, on a real product instance and the headless desktop,
// with the helpers that read and drive it. Shared by the main window's test files.
#pragma once

#include "CompositionConfig.h"
#include "ProductInstance.h"
#include "Support/PngFile.h"

#include "Audio/Params/CAudioParam.h"
#include "Plugin/VST/CAudioWrapperVST3Editor.h"
#include "Core/Text/CError.h"
#include "Core/Tools/CConsoleWindow.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CParamInterfaceClientConnector.h"
#include "Platform/CHeadless.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mainwindowtest
{

using namespace zun;
using zuntest::chainText;

inline constexpr double kMinW = 720, kMinH = 405, kDefW = 960, kDefH = 540, kMaxW = 2560, kMaxH = 1600;

// Every log line while it lives: a colour the palette lacks, a range a set
// lacks, a tag without a creator all end up here.
class CLogLines : public CConsole
{
public:
    CLogLines() { setLogConsole(this); }
    ~CLogLines() override { setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }
    // The lines that report something wrong (timings are not).
    std::vector<std::string> faults() const
    {
        std::vector<std::string> r;
        for (const std::string& l : lines)
            if (l.find(" time") == std::string::npos && l.find("Open window on") == std::string::npos)
                r.push_back(l);
        return r;
    }
    std::string all() const
    {
        std::string r;
        for (const std::string& l : faults())
            r += l + "\n";
        return r;
    }
    std::vector<std::string> lines;
};

inline std::string str(const CString& s)
{
    return s.toNarrow().c_str();
}

// Elements 0 .. n - 1 of a group (0 unless given) of an instance parameter (the
// list ends there).
inline void setList(zuntest::ProductInstance& w, const std::string& relative,
                    const std::vector<double>& values, int32_t group = 0)
{
    CAudioParam* p = w.param(relative);
    ASSERT_NE(p, nullptr) << relative;
    CAudioParamLock lock(p);
    CAudioParamChange change;
    change.group = group;
    change.start = 0;
    change.count = int32_t(values.size());
    change.endsList = true;
    change.valuesPerElement = 1;
    change.dataType = CAudioParamFormat::kNumeric;
    change.singleGroup = p->values.format().singleGroup;
    change.singleElement = p->values.format().singleElement;
    change.values = values.data();
    CAudioParamChangeContext context;
    p->applyChange(change, &lock, context);
}

// The editor as the VST3 view makes it, with the headless platform in place of X11.
struct Editor
{
    std::string open(double scale)
    {
        // One settings folder for the process: the product's shared tree keeps
        // the stores it met first.
        if (!zuntest::compositionConfigOpen())
            return "no settings folder";
        if (std::string e = zuntest::productSharedErrors(); !e.empty())
            return e;
        if (std::string e = instance.start(48000.0); !e.empty())
            return e;
        if (before)
            before(instance);
        CAudioWrapperVST3Editor::registerEditorCreators();
        // The audio side's own start-up lines are not the editor's.
        if (log)
            log->lines.clear();
        context = std::make_unique<platform::CHeadlessPlatformContext>(3000, 2000);
        if (CError* e = g_application->initRootObject(root, CString()))
            return chainText(e);
        std::string e = chainText(root->setAttrInt("IsVST3", 1, true));
        e += chainText(root->setAttrPtr("BaseConnectorRootPtr", instance.root(), true));
        e += chainText(root->setAttrPtr("ParentWindow", reinterpret_cast<void*>(uintptr_t(7)), true));
        e += chainText(root->setAttrDouble("VisualScale", scale, true));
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
        // The first paint applies the window's scale, as the host's first exposure does.
        platformView()->expose();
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
    CObject* find(const char* path) const { return root->findObject(CString(path)); }
    template <typename T>
    T* as(const char* path) const
    {
        return dynamic_cast<T*>(find(path));
    }
    CView* mainView() const { return as<CView>("ui.main-window"); }

    platform::CHeadlessView* platformView() const
    {
        return static_cast<platform::CHeadlessView*>(renderer->contentView()->platformView());
    }
    // Paints the whole window into a surface of its own: pixels as the surface
    // holds them (red in the low byte, blue in the third), row by row.
    std::vector<uint32_t> paint(int& pixelW, int& pixelH)
    {
        CView* main = mainView();
        const CAreaRect& whole = main->viewArea()->totalArea();
        // Areas are in pixels; X11 gives a backing scale of 1.
        const int width = int(std::lround(whole.width)), height = int(std::lround(whole.height));
        platform::CHeadlessSurface s(width, height, 1.0);
        renderer->attachSurface(&s);
        main->invalidateSubtree();
        CAttrMap args;
        args["x"].setDouble(0);
        args["y"].setDouble(0);
        args["width"].setDouble(width);
        args["height"].setDouble(height);
        EXPECT_EQ(chainText(renderer->runEvent(CString("paint"), args)), "");
        renderer->attachSurface(nullptr);
        pixelW = s.pixelWidth();
        pixelH = s.pixelHeight();
        return s.pixels();
    }
    // The same picture, or only the part (in pixels) when one is given, as a PNG
    // (folder "png" beside the test).
    void savePng(const std::string& name, int& pixelW, int& pixelH, const CAreaRect* part = nullptr)
    {
        const std::vector<uint32_t> pixels = paint(pixelW, pixelH);
        const int w = pixelW;
        int x0 = 0, y0 = 0;
        if (part)
        {
            x0 = std::clamp(int(std::lround(part->x)), 0, pixelW);
            y0 = std::clamp(int(std::lround(part->y)), 0, pixelH);
            pixelW = std::clamp(int(std::lround(part->width)), 0, pixelW - x0);
            pixelH = std::clamp(int(std::lround(part->height)), 0, pixelH - y0);
        }
        zuntest::writePng(
            pixelW, pixelH,
            [&](int x, int y)
            {
                const uint32_t p = pixels[size_t(y + y0) * size_t(w) + size_t(x + x0)];
                return (p & 255) << 16 | (p & 0xFF00) | ((p >> 16) & 255);
            },
            name);
    }

    CLogLines* log = nullptr;
    // Runs on the started instance before the editor opens.
    std::function<void(zuntest::ProductInstance&)> before;
    zuntest::ProductInstance instance;
    std::unique_ptr<platform::CHeadlessPlatformContext> context;
    CObject* root = nullptr;
    CWindowRenderer* renderer = nullptr;
};

inline void walk(CObject* o, const std::function<void(CObject*)>& visit)
{
    visit(o);
    for (int i = 0; i < o->childCount(); ++i)
        walk(o->child(i), visit);
}

// Group 0 of an instance parameter, as the audio side holds it.
inline std::vector<double> baseValues(zuntest::ProductInstance& w, const std::string& relative)
{
    CAudioParam* p = w.param(relative);
    if (!p)
        return {};
    const int n = p->values.elementCount(0);
    const double* v = p->values.groupValues(0);
    return std::vector<double>(v, v + n);
}

// Lets the editor's timers run and the audio side's answers come back.
inline void settle(Editor& e)
{
    for (int i = 0; i < 10; ++i)
    {
        e.context->manualClock().advanceSeconds(0.05);
        e.context->manualLoop().pump();
        e.deliver();
    }
}

// A press and release in the middle of a view of the main window (its screen
// origin is the desktop's origin), then the timers and the audio side's answers.
inline void clickView(Editor& e, CView* v)
{
    ASSERT_NE(v, nullptr);
    const CAreaRect& a = v->viewArea()->totalArea();
    const platform::CPoint o = e.platformView()->screenOrigin();
    e.context->injector().move(o.x + a.x + a.width / 2, o.y + a.y + a.height / 2);
    e.context->injector().click(0);
    settle(e);
}

// The open window made from the template tag, or null.
inline CView* openWindowOf(Editor& e, const char* tag)
{
    CView* found = nullptr;
    walk(e.root,
         [&](CObject* o)
         {
             auto* v = dynamic_cast<CView*>(o);
             if (!found && v && v->getAttrBool("is-root-view") && v->getAttrString("window-tag") == tag)
                 found = v;
         });
    return found;
}

// Chooses the item of the open popup list made from popupTag by a click on its
// line; the lines shown before the choice go to shown. The popup is closed
// afterwards.
inline void chooseInOpenPopupList(Editor& e, const char* popupTag, int item, std::vector<std::string>* shown)
{
    CView* popup = openWindowOf(e, popupTag);
    ASSERT_NE(popup, nullptr) << popupTag;
    auto* list = dynamic_cast<CTextView*>(popup->findObject(CString(".list")));
    ASSERT_NE(list, nullptr);
    list->wrapper()->update();
    for (int i = 0; i < list->wrapper()->paragraphCountNoUpdate(); ++i)
        shown->push_back(str(list->wrapper()->paragraph(i).text));
    ASSERT_LT(item, list->wrapper()->paragraphCountNoUpdate());
    auto* r = dynamic_cast<CWindowRenderer*>(popup->findObject(popup->getAttrString("window")));
    ASSERT_NE(r, nullptr);
    const platform::CPoint o =
        static_cast<platform::CHeadlessView*>(r->contentView()->platformView())->screenOrigin();
    const CAreaRect& a = list->viewArea()->totalArea();
    const CTextWrapper::CParagraph& p = list->wrapper()->paragraph(item);
    e.context->injector().move(o.x + a.x + a.width / 2, o.y + a.y + p.startY + p.height / 2);
    e.context->injector().click(0);
    settle(e);
    EXPECT_EQ(openWindowOf(e, popupTag), nullptr);
}

// Opens the popup list of an opener by a click, then chooses as above.
inline void chooseFromPopupList(Editor& e, CView* opener, const char* popupTag, int item,
                                std::vector<std::string>* shown)
{
    clickView(e, opener);
    chooseInOpenPopupList(e, popupTag, item, shown);
}

} // namespace mainwindowtest
