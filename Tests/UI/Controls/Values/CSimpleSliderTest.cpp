// The simple slider in a headless editor on a real product instance, driven
// through the injector: drags at twice the global rate in the direction the
// handle follows the pointer, the hit box, the double click, the wheel, the
// pointer put back on the handle, and its pixels against a painter.
#include "ValuesFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "Platform/CDesktop.h"

#include <cmath>

using namespace zun;
using namespace valuestest;

namespace
{

// The gain at the base, group 0, element 0, as a normalised value.
double baseGain(zuntest::ProductInstance& w, ValuesEditor& ed)
{
    auto* bridge = ed.find<CParamBridge>("gain");
    CAudioParam* p = w.param("eq.gain");
    CAudioParamLock lock(p);
    if (p->values.elementCount(0) < 1)
        return -1.0;
    return bridge->valueToNorm(0, p->values.groupValues(0)[0]);
}

struct DragCase
{
    const char* name;
    bool vertical;
    int precision;
    double scale;
    bool shift;
    double travel; // points along the track, toward its end
};

const DragCase kDragCases[] = {
    {"HorizontalP0", false, 0, 1.0, false, 2.0},   {"HorizontalP1", false, 1, 1.0, false, 60.0},
    {"HorizontalP1Back", false, 1, 1.0, false, -40.0}, {"HorizontalScale2", false, 1, 2.0, false, 60.0},
    {"HorizontalShift", false, 0, 1.0, true, 3.0},  {"VerticalP0", true, 0, 1.0, false, 2.0},
    {"VerticalP1Up", true, 1, 1.0, false, -50.0},   {"VerticalScale2", true, 1, 2.0, false, 50.0},
    {"VerticalShiftP1", true, 1, 2.0, true, 70.0},
};

class SliderDragTest : public testing::TestWithParam<DragCase>
{
};

TEST_P(SliderDragTest, MovesTheValueByTheTravelAtTwiceTheGlobalRate)
{
    const DragCase& c = GetParam();
    ASSERT_EQ(registerValuesCreators(), "");
    zuntest::ProductInstance w;
    ASSERT_EQ(w.start(48000.0), "");
    ValuesEditor ed;
    const std::string p = std::to_string(c.precision);
    const int x = 50, y = 20, length = 200, thick = 20;
    ASSERT_EQ(ed.open(w,
                      c.vertical ? sliderXml("s", "gain", x, y, thick, length, true)
                                 : sliderXml("s", "gain", x, y, length, thick, false),
                      c.scale, 300, 260,
                      "drag-precision=\"" + p + "\" mouse-wheel-precision=\"0\" shift-key-precision=\"" + p + "\""),
              "");
    ed.setImages("top.s", sliderSet(c.vertical));
    ed.paint();
    auto* slider = ed.find<CSimpleSlider>("top.s");
    ASSERT_TRUE(slider);
    const double start = baseGain(w, ed);
    ASSERT_NEAR(start, 0.5, 1e-9);
    ASSERT_NEAR(slider->value(), 0.5, 1e-9);

    // The handle's centre in points: 10 + 0.5 x 180 along the track.
    const double along = 10.0 + 0.5 * (length - thick);
    const double hx = c.vertical ? x + thick / 2.0 : x + along;
    const double hy = c.vertical ? y + along : y + thick / 2.0;
    ed.user().move(hx, hy);
    if (c.shift)
        ed.user().setModifiers(platform::kModShift);
    ed.user().press(0);
    ASSERT_TRUE(slider->controller()->isDragActive());
    ed.user().drag(c.vertical ? hx : hx + c.travel, c.vertical ? hy + c.travel : hy);
    ed.user().release(0);
    ed.user().setModifiers(0);
    ed.deliver();

    const CGlobalSettings* s = ed.settings();
    const double expected =
        std::clamp(start + c.travel * 2.0 * s->dragPrecision * (c.shift ? s->shiftKeyPrecision : 1.0), 0.0, 1.0);
    EXPECT_NEAR(baseGain(w, ed), expected, 1e-9);
    EXPECT_NEAR(slider->value(), expected, 1e-9);
    EXPECT_FALSE(slider->controller()->isDragActive());
    EXPECT_FALSE(ed.desktop().isPointerHidden());
}

INSTANTIATE_TEST_SUITE_P(Table, SliderDragTest, testing::ValuesIn(kDragCases),
                         [](const testing::TestParamInfo<DragCase>& i) { return std::string(i.param.name); });

} // namespace
