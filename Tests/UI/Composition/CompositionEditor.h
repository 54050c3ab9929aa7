// The product's editor as the VST3 view makes it, from the product's own
// document on a real product instance, on the headless desktop with its manual
// clock and loop. Shared by the composition tests that open windows from it.
// Main thread.
#pragma once

#include "CompositionConfig.h"
#include "ProductInstance.h"

#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Core/Text/CError.h"
#include "Other/Messages/CAudioInterfaceClient.h"
#include "Other/Messages/CParamInterfaceClientConnector.h"
#include "Platform/CHeadless.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowRenderer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace compositiontest
{

using namespace zun;
using zuntest::chainText;

inline void walk(CObject* o, const std::function<void(CObject*)>& visit)
{
    visit(o);
    for (int i = 0; i < o->childCount(); ++i)
        walk(o->child(i), visit);
}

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
    // The root view of the open window made from a template, or null.
    CView* windowOf(const char* tag) const
    {
        CView* found = nullptr;
        walk(root,
             [&](CObject* o)
             {
                 auto* v = dynamic_cast<CView*>(o);
                 if (!found && v && v->getAttrBool("is-root-view") && v->getAttrString("window-tag") == tag)
                     found = v;
             });
        return found;
    }

    zuntest::ProductInstance instance;
    std::unique_ptr<platform::CHeadlessPlatformContext> context;
    CObject* root = nullptr;
    CWindowRenderer* renderer = nullptr;
};

// The renderer of a window's root view.
inline CWindowRenderer* rendererOf(CView* root)
{
    return dynamic_cast<CWindowRenderer*>(root->findObject(root->getAttrString("window")));
}

} // namespace compositiontest
