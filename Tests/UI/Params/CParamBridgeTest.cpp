// The parameter bridge against the real audio side: the copy it keeps, its
// conversions and the changes, resets and undo entries it sends.
#include "ParamsFixture.h"

#include "Audio/Params/CAudioParamInfo.h"

#include <cmath>

using namespace paramtest;

namespace
{

// Checks a parameter bridge from both ends: a test acts on the bridge, then compares the bridge's
// own copy with the value the audio side holds. Gain values are linear factors while texts and
// display values are in decibels, so dB() converts the expected numbers. Undo results are read
// from the history or the count of open entries, and deliver() has to run before either is read.
// The bridge "unknown", which has no parameter information, serves throughout as the case where
// calls must do nothing and queries return fallbacks.
TEST_F(ParamsTest, BridgesReceiveInformationAndValues)
{
    CParamBridge* gain = bridge("gain");
    ASSERT_TRUE(gain->hasInfo());
    EXPECT_EQ(str(gain->info()->visualName), "Gain");
    EXPECT_EQ(gain->getItemCount(0), 3);
    double v[4] = {};
    ASSERT_EQ(gain->getValues(0, 1, v), 1);
    // Item 1 defaults to -6 dB, which the bridge returns as a linear factor of about 0.501.
    EXPECT_NEAR(v[0], std::pow(10.0, -6.0 / 20.0), 1e-12);
    EXPECT_FALSE(bridge("unknown")->hasInfo());
}

} // namespace

namespace
{

// Turns decibels into a linear factor: 0 gives 1, 24 gives about 15.85 and -24 about 0.063.
double dB(double db)
{
    return std::pow(10.0, db / 20.0);
}

struct ClampCase
{
    // Used both to find the bridge and to read the audio value, so bridge and parameter must share
    // this name.
    const char* bridge;
    double sent;
    double stored;
};

// The gain's range is -24..24 dB; "reversed" stores its minimum 10 above its
// maximum -10 and clamps into the same range.
const ClampCase kClampCases[] = {
    {"gain", 100.0, dB(24.0)}, {"gain", 0.0, dB(-24.0)},   {"gain", dB(3.0), dB(3.0)},
    {"reversed", 50.0, 10.0},  {"reversed", -50.0, -10.0}, {"reversed", 2.5, 2.5},
    {"mode", 7.0, 2.0},        {"mode", -1.0, 0.0},
};

class BridgeClampTest : public ParamsTest, public testing::WithParamInterface<ClampCase>
{
};

// Compares the audio value and the bridge's copy with the same expected number, so a clamp made on
// one side only would fail. For "mode", 7 is sent and both must hold 2.
TEST_P(BridgeClampTest, ValuesAreClampedIntoTheRange)
{
    const ClampCase& c = GetParam();
    bridge(c.bridge)->setItemValues(0, 0, &c.sent);
    EXPECT_NEAR(audioValue(c.bridge), c.stored, 1e-12);
    double copy = 0.0;
    bridge(c.bridge)->getValues(0, 0, &copy);
    EXPECT_NEAR(copy, c.stored, 1e-12);
}

// Cases are numbered by their place in the array, 0 to 7, so an entry inserted in the middle
// renames the tests after it.
INSTANTIATE_TEST_SUITE_P(Ranges, BridgeClampTest, testing::ValuesIn(kClampCases));

TEST_F(ParamsTest, ItemBeyondTheEndSendsTheGapWithDefaults)
{
    CParamBridge* gain = bridge("gain");
    ASSERT_EQ(gain->getItemCount(0), 3);
    const double v = dB(12.0);
    // The group holds items 0 to 2, so writing item 5 leaves a gap at 3 and 4 that has to be
    // filled, and the count becomes 6.
    gain->setValues(0, 5, 1, &v, false, true);
    ASSERT_EQ(audioItemCount("gain", 0), 6);
    // Items 3 and 4 take the defaults of item 0 (the defaults cover 0..2).
    EXPECT_DOUBLE_EQ(audioValue("gain", 0, 3), 1.0);
    EXPECT_DOUBLE_EQ(audioValue("gain", 0, 4), 1.0);
    EXPECT_NEAR(audioValue("gain", 0, 5), dB(12.0), 1e-12);
    EXPECT_EQ(gain->getItemCount(0), 6);
    // Replace ends the group after the written items.
    gain->setValues(0, 1, 1, &v, true, true);
    // One item written at index 1 gives 1 + 1 = 2; items 2 to 5 are gone.
    EXPECT_EQ(audioItemCount("gain", 0), 2);
    EXPECT_EQ(gain->getItemCount(0), 2);
}

TEST_F(ParamsTest, BridgeWithoutInformation)
{
    CParamBridge* none = bridge("unknown");
    EXPECT_DOUBLE_EQ(none->getNormDefaultValue(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(none->getDefaultValue(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(none->normToDisplay(0, 0.3), 0.0);
    EXPECT_EQ(none->getItemCount(0), 0);
    EXPECT_TRUE(none->getValueText(0, 0, 0, 2).isEmpty());
    const double v = 1.0;
    none->setValues(0, 0, 1, &v, false, true);
    none->beginChangeUndo(0, false, CParamBridge::kNone, nullptr, false);
    EXPECT_EQ(none->openUndoId(), CParamBridge::kNone);
    EXPECT_FALSE(none->isChanged());
}

TEST_F(ParamsTest, ConversionsFollowTheConverter)
{
    CParamBridge* gain = bridge("gain");
    EXPECT_NEAR(gain->normToDisplay(0, 0.0), -24.0, 1e-9);
    EXPECT_NEAR(gain->normToDisplay(0, 1.0), 24.0, 1e-9);
    // The normalised scale is even in decibels, not in linear gain: 0 dB lies at (0 + 24) / 48 =
    // 0.5.
    EXPECT_NEAR(gain->displayToNorm(0, 0.0), 0.5, 1e-9);
    EXPECT_NEAR(gain->valueToNorm(0, gain->normToValue(0, 0.3)), 0.3, 1e-12);
    EXPECT_NEAR(gain->getNormDefaultValue(0, 0), 0.5, 1e-12);
    EXPECT_EQ(str(bridge("mode")->getValueText(0, 0, 0, 0)), "Soft");
    bool ok = false;
    EXPECT_DOUBLE_EQ(bridge("mode")->textToValue(CString("Hard"), 0, &ok), 2.0);
    EXPECT_TRUE(ok);
}

// A typed value may carry its unit; another unit is no value.
TEST_F(ParamsTest, ATypedValueWithItsUnitIsTaken)
{
    CParamBridge* gain = bridge("gain");
    struct Case
    {
        const char* typed;
        bool taken;
        double db;
    };
    // Spaces and letter case do not matter, but a number must be there and the unit may appear
    // only once.
    const Case cases[] = {{"-2.5 dB", true, -2.5}, {"3dB", true, 3.0}, {" 4 db ", true, 4.0},
                          {"3 Hz", false, 0.0},    {"dB", false, 0.0}, {"3 dB dB", false, 0.0}};
    for (const Case& c : cases)
    {
        // Starts as the opposite of the expected answer, so a call that never sets the flag fails
        // in either case.
        bool ok = !c.taken;
        const double v = gain->textToValue(CString(c.typed), 0, &ok);
        EXPECT_EQ(ok, c.taken) << c.typed;
        if (c.taken)
            EXPECT_NEAR(v, dB(c.db), 1e-9) << c.typed;
    }
    // The same text has to work on the path a control uses, where the parsed value is also sent:
    // -2.5 dB arrives as about 0.75.
    gain->setComponentText(0, 0, 0, CString("-2.5 dB"));
    EXPECT_NEAR(audioValue("gain"), dB(-2.5), 1e-9);
}

// Only the label is taken off, so a prefix stays with the number: "2 kHz" with the label "Hz"
// leaves "2k". Text without a unit is refused, as "3" is for "dB", and so is a unit that matches
// just part of the label, as "s" does for "ms".
TEST(ParamBridgeUnits, TheUnitAfterTheNumberIsTheConvertersOwn)
{
    struct Case
    {
        const char* typed;
        const char* label;
        const char* out; // null: refused
    };
    const Case cases[] = {
        {"2 kHz", "Hz", "2k"}, {"2000 Hz", "Hz", "2000"}, {"2.5KHZ", "Hz", "2.5k"}, {"-2.5 dB", "dB", "-2.5"},
        {"40 %", "%", "40"},   {"12 ms", "ms", "12"},     {"2 kHz", "dB", nullptr}, {"3 dB", "", nullptr},
        {"3", "dB", nullptr},  {"Hz", "Hz", nullptr},     {"1 oct", "oct", "1"},    {"5 s", "ms", nullptr},
    };
    for (const Case& c : cases)
    {
        CString out;
        const bool taken = CParamBridge::withoutUnit(CString(c.typed), CString(c.label), out);
        EXPECT_EQ(taken, c.out != nullptr) << c.typed << " / " << c.label;
        if (c.out && taken)
            EXPECT_EQ(str(out), c.out) << c.typed;
    }
}

TEST_F(ParamsTest, UnreadableTextSendsNothing)
{
    CParamBridge* gain = bridge("gain");
    const double before = audioValue("gain");
    gain->setComponentText(0, 0, 0, CString("loud"));
    EXPECT_FALSE(gain->isChanged());
    EXPECT_DOUBLE_EQ(audioValue("gain"), before);
    // A bare number is read in the display unit, so -3 becomes a factor of about 0.708.
    gain->setComponentText(0, 0, 0, CString("-3"));
    EXPECT_TRUE(gain->isChanged());
    EXPECT_NEAR(audioValue("gain"), dB(-3.0), 1e-9);
    // A component beyond the element size sends nothing either.
    gain->clearChanged();
    // The flag had to be cleared first, since the accepted "-3" had set it. Component 0 is the
    // only one gain has.
    gain->setComponentText(0, 0, 1, CString("-3"));
    EXPECT_FALSE(gain->isChanged());
}

TEST_F(ParamsTest, RecordOfAnotherFormatIsDropped)
{
    CRecordingOwner* o = owner("knob", {{"bridge", "ui.gain"}});
    // Drops anything recorded while the owner was being attached, so the check below sees only the
    // effect of the record.
    o->changes.clear();
    const double values[] = {5.0, 6.0};
    CAudioParamValueChange c;
    c.count = 1;
    // Two values per element, where gain has one. The record must reach neither the owner nor the
    // copy, which stays at its default of 1.
    c.valuesPerElement = 2;
    c.values = values;
    bridge("gain")->onParamValue(c);
    EXPECT_TRUE(o->changes.empty());
    double copy = 0.0;
    bridge("gain")->getValues(0, 0, &copy);
    EXPECT_DOUBLE_EQ(copy, 1.0);
}

// The number in a history text is the group index plus one, so group 1 appears as "(2)".
TEST_F(ParamsTest, ResetWithAndWithoutAnOpenEntry)
{
    CParamBridge* gain = bridge("gain");
    const double v = dB(9.0);
    gain->setValues(1, 0, 1, &v, false, true);
    gain->resetValues(1, 0, CParamBridge::kNone, true, false);
    deliver();
    EXPECT_EQ(history(), (std::vector<std::string>{"Gain reset (2)"}));
    EXPECT_DOUBLE_EQ(audioValue("gain", 1, 0), 1.0);

    gain->setValues(1, 0, 1, &v, false, true);
    gain->beginChangeUndo(1, false, CParamBridge::kNone, nullptr, false);
    gain->setValues(1, 1, 1, &v, false, true);
    // With a change entry open, the reset joins it although it asks for undo itself. The history
    // gains the single line "Gain change (2)" and no second reset line.
    gain->resetValues(1, 0, CParamBridge::kNone, true, false);
    gain->endUndo();
    deliver();
    EXPECT_EQ(history(), (std::vector<std::string>{"Gain reset (2)", "Gain change (2)"}));
    EXPECT_DOUBLE_EQ(audioValue("gain", 1, 0), 1.0);

    // All groups, and a single-group parameter: no group text.
    gain->resetValues(-1, 0, CParamBridge::kNone, true, false);
    bridge("mode")->resetValues(4, 0, CParamBridge::kNone, true, false);
    deliver();
    EXPECT_EQ(history(),
              (std::vector<std::string>{"Gain reset (2)", "Gain change (2)", "Gain reset", "Mode reset"}));
    // Without undo, nothing enters the history.
    gain->resetValues(0, 0, CParamBridge::kNone, false, false);
    deliver();
    EXPECT_EQ(history().size(), 4u);
}

TEST_F(ParamsTest, ResetEventRunsOnlyWithInformation)
{
    CParamBridge* gain = bridge("gain");
    const double v = dB(9.0);
    gain->setValues(0, 0, 1, &v, false, true);
    CAttrMap args;
    // The event takes its arguments by name and ends in the same history text as resetValues():
    // group 0 gives "(1)".
    args["group"].setInt(0);
    args["do-create-undo"].setBool(true);
    ASSERT_EQ(errorText(gain->runEvent(CString("reset"), args)), "");
    deliver();
    EXPECT_EQ(history(), (std::vector<std::string>{"Gain reset (1)"}));
    // On a bridge without information even an empty argument map must come back without an error.
    CAttrMap none;
    ASSERT_EQ(errorText(bridge("unknown")->runEvent(CString("reset"), none)), "");
}

TEST_F(ParamsTest, NegativeItemsReadDefaultsAndSendNothing)
{
    CParamBridge* gain = bridge("gain");
    const double v = dB(9.0);
    gain->setValues(0, 0, 1, &v, false, true);
    double out = -1.0;
    // Item 0 now holds about 2.82, so reading 1 shows that a negative index gets the default and
    // is not moved to item 0. The start value of -1 shows that the output was really written.
    gain->getValues(0, -1, &out);
    EXPECT_DOUBLE_EQ(out, 1.0);
    gain->getValues(0, -100000, &out);
    EXPECT_DOUBLE_EQ(out, 1.0);
    EXPECT_DOUBLE_EQ(gain->getDefaultValue(-3, 0), 1.0);
    // The valid write above set the flag, so it is cleared before the three writes that must send
    // nothing: a negative item, a negative count and a negative item in normalised form.
    gain->clearChanged();
    gain->setValues(0, -1, 1, &v, false, true);
    gain->setValues(0, 0, -1, &v, false, true);
    gain->setNormValues(0, -2, &v);
    EXPECT_FALSE(gain->isChanged());
    EXPECT_EQ(audioItemCount("gain", 0), 3);
    EXPECT_NEAR(audioValue("gain", 0, 0), dB(9.0), 1e-12);
    // Through a UI parameter whose offset is valid but whose index is not.
    CUIParam* p = paramOf(owner("knob", {{"bridge", "ui.gain"}}));
    p->setValue(-1, -1, value(2.0));
    EXPECT_FALSE(gain->isChanged());
    EXPECT_DOUBLE_EQ(p->getValue(-1, -1).v[0], 1.0);
}

TEST_F(ParamsTest, UninitRemovesTheOpenEntry)
{
    const int before = base->openUndoCount();
    bridge("gain")->beginChangeUndo(0, false, CParamBridge::kNone, nullptr, false);
    deliver();
    EXPECT_EQ(base->openUndoCount(), before + 1);
    // The bridge is released while its entry is still open and endUndo() is never called, so the
    // release itself has to bring the count back to where it started.
    bridge("gain")->release();
    deliver();
    EXPECT_EQ(base->openUndoCount(), before);
}

} // namespace
