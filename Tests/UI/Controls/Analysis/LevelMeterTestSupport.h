// The level meter in a headless window beside its range, its scale ruler and a
// channel ruler, with one listener; shared by the layout and the drawing tests.
#pragma once

#include "RulerTestSupport.h"

#include "UI/Controls/Analysis/CLevelMeter.h"
#include "UI/Controls/Analysis/CLevelMeterListener.h"
#include "UI/Controls/Analysis/CVizExchange.h"

#include <string>
#include <vector>

namespace metertest
{

using namespace zun;
using namespace rulertest;

class LevelMeterTest : public RulerWindowTest
{
};

struct MeterSetup
{
    int width = 20;
    int height = 100;
    Attrs meter;
    std::string rangeMin = "-60";
    std::string rangeMax = "0";
    // More children of the meter (UI parameters), after its listener.
    std::vector<zuntest::XmlElement> children;
    // Views beside the meter, after it.
    std::vector<zuntest::XmlElement> siblings;
};

// A window with a range, a scale ruler, a channel ruler and a meter with one
// listener on the visualisation exchange; the layout has run once.
struct MeterWindow
{
    explicit MeterWindow(const MeterSetup& s, double scale = 1.0)
        : w(scale, 200, 200, views(s), {{"ui:viz-exchange", "viz-exchange"}})
    {
        exchange = dynamic_cast<CVizExchange*>(w.e.ui->findObject(CString("ui.viz-exchange")));
        meter = w.find<CLevelMeter>("meter");
        scaleRuler = w.find<CRuler>("scale");
        channelRuler = w.find<CRuler>("channels");
        listener = meter ? dynamic_cast<CLevelMeterListener*>(meter->findChild(CString("l"))) : nullptr;
    }

    // Runs the posted events: the rulers take their range from them.
    void settle() { w.e.context->pumpEvents(); }

    static std::vector<zuntest::XmlElement> views(const MeterSetup& s)
    {
        Attrs attrs = {{"placement", "overlay"},
                       {"width", std::to_string(s.width)},
                       {"height", std::to_string(s.height)},
                       {"combo-mode", "max"},
                       {"combo-mode-peak", "max"},
                       {"color", "Meter"},
                       {"min-max", "^range"},
                       {"ruler-scale", "^scale"},
                       {"ruler-channels", "^channels"}};
        for (const auto& a : s.meter)
        {
            bool replaced = false;
            for (auto& have : attrs)
                if (have.first == a.first)
                    have.second = a.second, replaced = true;
            if (!replaced)
                attrs.push_back(a);
        }
        std::vector<zuntest::XmlElement> children = {
            node("ui:level-meter-listener", "l", {{"viz-name", "lvl"}})};
        for (const auto& c : s.children)
            children.push_back(c);
        std::vector<zuntest::XmlElement> out = {
            node("ui:min-max", "range", {{"min", s.rangeMin}, {"max", s.rangeMax}}),
            node("ui:ruler", "scale",
                 {{"placement", "overlay"},
                  {"width", "30"},
                  {"height", "100"},
                  {"is-vertical", "true"},
                  {"ruled-view", "^meter"},
                  {"min-max", "^range"},
                  {"ruler-stepping", "6/12"},
                  {"hairline-lengths", "2 4 6 8"},
                  {"font-name", "shared::font.micro"},
                  {"label-format", "%.0f"},
                  {"color", "/Hair"}}),
            node("ui:ruler", "channels",
                 {{"placement", "overlay"},
                  {"width", "50"},
                  {"height", "20"},
                  {"min-max", "^range"},
                  {"ruler-stepping", "1/2"},
                  {"hairline-lengths", "2 4 6 8"},
                  {"font-name", "shared::font.micro"},
                  {"label-format", "%.0f"},
                  {"color", "/Hair"}}),
            node("ui:level-meter", "meter", attrs, children)};
        out.insert(out.end(), s.siblings.begin(), s.siblings.end());
        return out;
    }

    Window w;
    CVizExchange* exchange = nullptr;
    CLevelMeter* meter = nullptr;
    CRuler* scaleRuler = nullptr;
    CRuler* channelRuler = nullptr;
    CLevelMeterListener* listener = nullptr;
};

} // namespace metertest
