// Where the product editor's views lie at its default size, from the headless
// editor, for the JUCE host tests: JUCE's hosting and the framework each hold
// the SDK's interface ids, so the two cannot share one process. Arguments are
// host parameters as "Title=normalised"; each line printed is
// "name x y width height" in pixels from the editor's top-left, or the error.
#include "CEditorHarness.h"

#include "Core/Objects/CObject.h"
#include "UI/Views/CView.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

bool printView(zun::snapshot::CEditorHarness& harness, const char* name, const char* path)
{
    auto* view = dynamic_cast<zun::CView*>(harness.uiRoot()->findObject(path));
    if (!view || view->lastTotalArea().isEmpty())
    {
        std::fprintf(stderr, "not shown: %s\n", path);
        return false;
    }
    const auto& a = view->lastTotalArea();
    std::printf("%s %d %d %d %d\n", name, int(std::floor(a.x)), int(std::floor(a.y)),
                int(std::floor(a.width)), int(std::floor(a.height)));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    zun::snapshot::CEditorOptions options;
    options.inputLevel = 0.0;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        char* end = nullptr;
        const double value = eq == std::string::npos ? NAN : std::strtod(arg.c_str() + eq + 1, &end);
        if (eq == std::string::npos || end == arg.c_str() + eq + 1 || *end || !(value >= 0.0 && value <= 1.0))
        {
            std::fprintf(stderr, "not Title=normalised: %s\n", arg.c_str());
            return 2;
        }
        options.hostParameters.emplace_back(arg.substr(0, eq), value);
    }
    zun::snapshot::CEditorHarness harness;
    if (const std::string e = harness.open(options); !e.empty())
    {
        std::fprintf(stderr, "%s\n", e.c_str());
        return 1;
    }
    double x = 0, y = 0;
    if (!harness.bandPoint(0, x, y))
    {
        std::fprintf(stderr, "no first band point\n");
        return 1;
    }
    std::printf("band-point %d %d 3 3\n", int(std::lround(x)) - 1, int(std::lround(y)) - 1);
    const bool shown = printView(harness, "plot", "ui.main-window.curve.plot.curve-editor") &&
                       printView(harness, "knob", "ui.main-window.meters.knobs.in-gain.knob-base");
    harness.close();
    return shown ? 0 : 1;
}
