/*
 * Checks how the global settings object turns attribute text into numbers and flags. One
 * parameterized test feeds a single precision attribute at a time and compares the field it lands
 * in with a value on a geometric scale. The two plain tests look at a fresh object, before
 * anything is set, and at one created with several attributes. Each test builds its own editor, so
 * no setting carries over between cases.
 */
#include "SharedDataTestSupport.h"

#include "UI/Windows/CGlobalSettings.h"

#include <cmath>

using namespace zun;
using namespace sdtest;

namespace
{

struct PrecisionCase
{
    const char* attr;
    const char* value;
    double expected;
};

class GlobalSettingsPrecisionTest : public SharedDataTest, public testing::WithParamInterface<PrecisionCase>
{
};

// Picks the field by attribute name. Whatever is not one of the first two names falls through to
// the shift key field, so a table row for a new attribute needs its own branch here or it would be
// checked against the wrong field.
double fieldOf(const CGlobalSettings& s, const std::string& attr)
{
    if (attr == "drag-precision")
        return s.dragPrecision;
    if (attr == "mouse-wheel-precision")
        return s.mouseWheelPrecision;
    return s.shiftKeyPrecision;
}

TEST_P(GlobalSettingsPrecisionTest, MapsTheSettingOntoItsGeometricRange)
{
    const PrecisionCase& c = GetParam();
    Editor e;
    auto* s = static_cast<CGlobalSettings*>(e.add(e.ui, "ui:global-settings", "global-settings"));
    // A null error means success, and this holds for the row with the text "steady" too: text that
    // is no number is accepted and gives the same 0.05 as "0".
    ASSERT_EQ(s->setAttr(CString(c.attr), CString(c.value), true), nullptr);
    // The literals are rounded to ten decimals, so they can be off by up to 5e-11. The middle rows
    // are geometric means of the ends, for example sqrt(0.05 * 0.001) = 0.0070710678.
    EXPECT_NEAR(fieldOf(*s, c.attr), c.expected, 5e-11);
}

// The values the settings dialog's three sliders give at 0, 0.5 and 1.
const PrecisionCase kPrecisions[] = {
    {"drag-precision", "0", 0.05},
    {"drag-precision", "0.5", 0.0070710678},
    {"drag-precision", "1", 0.001},
    {"drag-precision", "steady", 0.05},
    // Coarse: 0.5 dB of a 60 dB range a notch; fine a fifth of that.
    {"mouse-wheel-precision", "0", 0.5 / 60.0},
    {"mouse-wheel-precision", "0.5", 0.5 / 60.0 / std::sqrt(5.0)},
    {"mouse-wheel-precision", "1", 0.1 / 60.0},
    {"shift-key-precision", "0", 0.6666666667},
    {"shift-key-precision", "0.5", 0.2581988897},
    {"shift-key-precision", "1", 0.1},
};

INSTANTIATE_TEST_SUITE_P(Cases, GlobalSettingsPrecisionTest, testing::ValuesIn(kPrecisions));

TEST_F(SharedDataTest, GlobalSettingsStartWithNoPrecisionAndTheDocumentedFlags)
{
    Editor e;
    auto* s = static_cast<CGlobalSettings*>(e.add(e.ui, "ui:global-settings", "global-settings"));
    // Zero lies outside the ranges tested above, where even a slider at 0 gives 0.05, so it can
    // only mean that the attribute was not set.
    EXPECT_EQ(s->dragPrecision, 0.0);
    EXPECT_EQ(s->mouseWheelPrecision, 0.0);
    EXPECT_EQ(s->shiftKeyPrecision, 0.0);
    EXPECT_TRUE(s->isCurveDragAddsPoints);
    EXPECT_TRUE(s->showKnobLabels);
    EXPECT_TRUE(s->showVirtualKeyboard);
    EXPECT_FALSE(s->isMouseWheelOnLists);
    EXPECT_FALSE(s->tabletMode);
}

TEST_F(SharedDataTest, GlobalSettingsFlagsAndRateFollowTheirAttributes)
{
    Editor e;
    // The values differ from the defaults checked above, so each flag proves that its attribute
    // was read: "1" and "true" switch on, "0" and "no" switch off.
    auto* s = static_cast<CGlobalSettings*>(e.add(e.ui, "ui:global-settings", "global-settings",
                                                  {{"tablet-mode", "1"},
                                                   {"show-knob-labels", "0"},
                                                   {"frames-per-second", "48"},
                                                   {"radial-knob-mode", "true"},
                                                   {"is-curve-drag-adds-points", "no"}}));
    EXPECT_TRUE(s->tabletMode);
    EXPECT_FALSE(s->showKnobLabels);
    EXPECT_EQ(s->framesPerSecond, 48);
    EXPECT_TRUE(s->radialKnobMode);
    EXPECT_FALSE(s->isCurveDragAddsPoints);
}

} // namespace
