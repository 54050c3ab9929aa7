// The real editor open headless for the tests of this folder: its main window on
// the headless surface, and the spectrum views of its tree.
#pragma once

#include "CEditorHarness.h"

#include "Platform/CHeadlessSurface.h"
#include "Platform/CPlatformView.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowRenderer.h"

#include <gtest/gtest.h>

#include <vector>

namespace zun::snapshot
{

// The editor at a size and scale (the input noise at its default level).
inline CEditorOptions editorOptions(int width, int height, double scale = 1.0)
{
    CEditorOptions options;
    options.width = width;
    options.height = height;
    options.scale = scale;
    return options;
}

// The main window and the headless surface it draws on.
struct CSurfaceWindow
{
    zun::CWindowRenderer* window = nullptr;
    zun::platform::CHeadlessSurface* surface = nullptr;
};

// Opens the editor and finds its main window (with its views and sector map) and
// surface, which presents each frame as drawn or waits for the platform's
// expose. A fatal failure when any is missing: call it in ASSERT_NO_FATAL_FAILURE.
inline void openHeadless(CEditorHarness& harness, const CEditorOptions& options, bool presentsOnCall,
                         CSurfaceWindow& out)
{
    ASSERT_EQ(harness.open(options), "");
    out.window = harness.mainRenderer();
    ASSERT_TRUE(out.window && out.window->rootView() && out.window->contentView() && out.window->sectorMap());
    out.surface =
        dynamic_cast<zun::platform::CHeadlessSurface*>(&out.window->contentView()->platformView()->surface());
    ASSERT_NE(out.surface, nullptr);
    out.surface->setPresentsOnCall(presentsOnCall);
}

// Every spectrum view at or below object, in tree order.
inline void collectSpectra(zun::CObject* object, std::vector<zun::CSpectrum*>& out)
{
    if (auto* s = dynamic_cast<zun::CSpectrum*>(object))
        out.push_back(s);
    for (int i = 0; i < object->childCount(); ++i)
        collectSpectra(object->child(i), out);
}

inline std::vector<zun::CSpectrum*> spectraBelow(zun::CObject* object)
{
    std::vector<zun::CSpectrum*> out;
    collectSpectra(object, out);
    return out;
}

} // namespace zun::snapshot
