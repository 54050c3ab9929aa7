// Band edits of the curve editor on a real product instance: adding and
// removing bands, switching filter types, the selection and its round trip
// through the audio side, and sweeps. Every check reads the band parameters
// at the audio side and the registry's undo history.
#include "CurveEditorFixture.h"

#include "UI/Params/CValueList.h"

#include <cmath>
#include <limits>

using namespace zun;
using namespace zuntest;

namespace
{

// Marks an expectation as "the parameter's default" in the AddCase table. NaN compares unequal
// even to itself, so the test has to ask std::isnan instead of using ==.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Hears "band-mode-changed" from the control.
class CBandModeLog : public CObject
{
public:
    // Adds the handler after the base class's own entries. The name "band-mode" is the one the
    // test passes as the last argument of listenObject, so the two strings must stay equal.
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEventWithArgs<CBandModeLog, &CBandModeLog::onBandMode>("band-mode");
    }
    // One entry per event heard, in order of arrival; the tests compare the whole vector, so an
    // extra or repeated event fails them too.
    std::vector<int> indices;

private:
    CError* onBandMode(CAttrMap& args)
    {
        // An event without an "index" argument is logged as -12345, which matches no band index,
        // so it shows up as a failed comparison instead of a null dereference.
        CAttrValue* v = findAttr(args, "index");
        indices.push_back(v ? v->getInt() : -12345);
        return nullptr;
    }
};

// Makes the markup element test:band-mode-log creatable. SetUp runs for every test, while the
// registration is wanted once per process.
void registerEditTestCreators()
{
    // A function-local static is initialised on the first call only, so later calls skip the
    // lambda. The table inside is static as well and therefore outlives the lambda.
    static const bool once = []
    {
        static const CCreatorEntry table[] = {creatorEntry<CBandModeLog>("test:band-mode-log"),
                                              kEndOfCreators};
        EXPECT_EQ(chainText(registerCreatorTable(table)), "");
        return true;
    }();
    (void)once;
}

// Common ground of the edit tests: open() brings up the editor, setBands() fills a channel group
// at the audio side, and newEntries() tells which undo entries came after opening. bands is null
// until open() has run.
class EditTest : public CurveEditorTestBase
{
protected:
    void SetUp() override
    {
        // Comes before the base set-up so that the test element is known by the time open() parses
        // markup that uses it.
        registerEditTestCreators();
        CurveEditorTestBase::SetUp();
    }
    // csAttrs go onto the control surface, body holds further layers inside it, and siblings are
    // elements beside it. The ASSERT leaves only this function when opening fails; a caller that
    // has to stop as well must check for the fatal failure itself, as openSweep() does.
    void open(const std::string& csAttrs = "", const std::string& body = "", const std::string& siblings = "")
    {
        ASSERT_EQ(editor.open(w, body, 1.0, csAttrs, 201, 101, siblings), "");
        cs = editor.cs;
        bands = cs->layer(0);
        // A plot of its own: view positions are plain multiples of the fractions.
        cs->displayModel.plotRect[0] = 0.0;
        cs->displayModel.plotRect[1] = 0.0;
        cs->displayModel.plotRect[2] = 1000.0;
        cs->displayModel.plotRect[3] = 500.0;
        editor.deliver();
        // Taken last, after the delivery, so that history produced while opening does not count as
        // an entry of the test.
        baseline = undoHistory(w).size();
    }
    // Bands of a group at the audio side; types default to Peaking.
    void setBands(const std::vector<double>& freqs, std::vector<double> types = {}, int group = 0)
    {
        // One type per frequency, so a caller that gives types itself must give as many as there
        // are bands.
        if (types.empty())
            types.assign(freqs.size(), 1.0);
        // Count, frequencies and types are written one after the other and delivered together at
        // the end. Tests compare newEntries() with exact lists after calling this, so these writes
        // must leave no undo entry.
        setAudioItems(w, "eq.band-count", group, 0, {double(freqs.size())});
        setAudioItems(w, "eq.freq", group, 0, freqs, false);
        setAudioItems(w, "eq.type", group, 0, types, false);
        editor.deliver();
    }
    // The view position that stands for a frequency. With the plot set in open(), a fraction of
    // 0.5 is x = 500.
    double viewX(double hz) const { return cs->displayModel.plotRect[2] * freqFraction(hz); }
    // View y grows downwards, hence the 1 minus: the highest gain is at y = 0 and the lowest at y
    // = 500.
    double viewY(double db) const { return cs->displayModel.plotRect[3] * (1.0 - gainFraction(db)); }
    // Undo entries made since open(), oldest first. Delivers first so that entries still under way
    // are counted.
    std::vector<std::string> newEntries()
    {
        editor.deliver();
        std::vector<std::string> all = undoHistory(w);
        // The min keeps the start iterator inside the vector if the history is shorter than the
        // baseline, for example after an undo.
        return std::vector<std::string>(all.begin() + std::min(baseline, all.size()), all.end());
    }
    // audioItem takes the item index before the group, whereas setAudioItems takes the group
    // first; swapping them reads another group's value.
    int count(int group = 0) { return int(std::lround(audioItem(w, "eq.band-count", 0, group))); }
    // What the selection parameter came back as, applied as the next frame would.
    void settle()
    {
        // The delivery has to come first: it brings the parameter's value back, and only then is
        // there a pending current point to apply.
        editor.deliver();
        cs->applyPendingCurrentPoint();
    }

    CControlSurfaceLayerData* bands = nullptr;
    // Length of the undo history at the end of open(); newEntries() leaves out that many entries.
    size_t baseline = 0;
};

// \name Adding

struct AddCase
{
    const char* name;
    // Bands present before the click, with their types; an empty type list makes them all Peaking.
    std::vector<double> freqs;
    std::vector<double> types;
    double clickHz;
    // Turns on is-snap-add-band, which makes the new band's bandwidth depend on the distance to
    // the nearest band that is on.
    bool snap;
    // Type expected for the new band, taken from the add-band-auto-types triples of low bound,
    // high bound and type.
    int type;
    double bandwidth; // NaN: the parameter's default
};

// The triples used are 20 to 100 gives 2 and 100 to 8000 gives 1. A click at 100 Hz fits both and
// gets 2, 5000 gets 1, 10000 fits neither and gets 0. With snapping, the bandwidth is the distance
// in octaves held between 0.25 and 2.5: from 1000 Hz, 2000 is 1 octave away and gives 1.0, 8000 is
// 3 away and gives 2.5, and a tenth of an octave gives 0.25.
const AddCase kAddCases[] = {
    {"FirstRangeWinsAtTheSharedBound", {1000, 3000, 6000}, {}, 100.0, false, 2, kNaN},
    {"SecondRange", {1000, 3000, 6000}, {}, 5000.0, false, 1, kNaN},
    {"NoRangeGivesTypeZero", {1000, 3000, 6000}, {}, 10000.0, false, 0, kNaN},
    // The band 0.07 octaves away is off and does not count.
    {"SnapOneOctave", {1000, 1900, 30}, {1, 0, 0}, 2000.0, true, 1, 1.0},
    {"SnapWithoutBandsThatAreOn", {1000, 1900, 30}, {0, 0, 0}, 2000.0, true, 1, 2.5},
    {"SnapThreeOctavesIsCapped", {1000, 1900, 30}, {1, 0, 0}, 8000.0, true, 1, 2.5},
    {"SnapTenthOfAnOctaveIsFloored", {1000, 1900, 30}, {1, 0, 0}, 1000.0 * std::pow(2.0, 0.1), true, 1, 0.25},
};

class AddPointTest : public EditTest, public testing::WithParamInterface<AddCase>
{
};

TEST_P(AddPointTest, WritesTheNewItemsInOneUndoEntry)
{
    const AddCase& c = GetParam();
    open(std::string(R"(add-band-auto-types="20,100,2,100,8000,1")") +
         (c.snap ? R"( is-snap-add-band="true")" : ""));
    setBands(c.freqs, c.types);
    ASSERT_EQ(bands->pointCount, 3);
    // Item 3 is the slot the new band will take after the three existing ones. Its default is read
    // up front, for the cases that expect no snapped bandwidth.
    const double bwDefault = bands->UIParamBW->getDefaultValue(3, 0);

    ASSERT_EQ(chainText(cs->addPoint(0, false, -1, viewX(c.clickHz), viewY(6.0))), "");
    settle();
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(bands->pointCount, 4);
    // The new band is appended, so with three bands before it the reference is layer 0, point 3.
    EXPECT_EQ(cs->pointFocus.newPoint, (CPointRef{0, 3}));
    // The tolerance is relative because the frequency has been turned into a view position and
    // back.
    EXPECT_NEAR(audioItem(w, "eq.freq", 3), c.clickHz, c.clickHz * 1e-6);
    // The click is given in dB, while the audio side holds the gain as an amplitude.
    EXPECT_NEAR(audioItem(w, "eq.gain", 3), amplitude(6.0), 1e-6);
    EXPECT_EQ(audioItem(w, "eq.type", 3), c.type);
    EXPECT_NEAR(audioItem(w, "eq.bw", 3), std::isnan(c.bandwidth) ? bwDefault : c.bandwidth, 1e-6);
    // The selection parameter is one-based with 0 for no band, while the attribute checked next is
    // zero-based with -1 for none. Band index 3 is therefore 4 here and 3 there.
    EXPECT_EQ(audioItem(w, "eq.band-sel", 0), 4.0);
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), 3);
    for (size_t i = 0; i < c.freqs.size(); ++i)
        EXPECT_NEAR(audioItem(w, "eq.freq", int(i)), c.freqs[i], 1e-9) << i;
    // Adding writes count, frequency, gain, type, bandwidth and selection, yet the user must be
    // able to take it back in one step, so they share a single entry.
    EXPECT_EQ(newEntries(), std::vector<std::string>{"Control point add (1)"});

    undoLast(w);
    editor.deliver();
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(bands->pointCount, 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddPointTest, testing::ValuesIn(kAddCases),
                         [](const testing::TestParamInfo<AddCase>& i) { return std::string(i.param.name); });

// Refusing is no error: the call returns an empty chain and leaves bands, undo history and the
// new-point reference as they were.
TEST_F(EditTest, AFullLayerRefusesTheAdd)
{
    open(R"(is-snap-add-band="true")");
    // 24 different frequencies, from 30 Hz up to 30 * 1.3^23, about 12.5 kHz. Being distinct, they
    // reveal any band that was overwritten or moved by the refused adds.
    std::vector<double> freqs;
    for (int i = 0; i < 24; ++i)
        freqs.push_back(30.0 * std::pow(1.3, i));
    setBands(freqs);
    ASSERT_EQ(bands->pointCount, 24);
    EXPECT_EQ(cs->getMaxPointCount(0), 24u);
    ASSERT_EQ(chainText(cs->addPoint(0, false, -1, viewX(500.0), viewY(0.0))), "");
    // The same request with the second argument true must be refused just the same.
    ASSERT_EQ(chainText(cs->addPoint(0, true, -1, viewX(500.0), viewY(0.0))), "");
    EXPECT_EQ(cs->pointFocus.newPoint, CPointRef{});
    EXPECT_EQ(count(), 24);
    for (int i = 0; i < 24; ++i)
        EXPECT_NEAR(audioItem(w, "eq.freq", i), freqs[size_t(i)], freqs[size_t(i)] * 1e-9) << i;
    EXPECT_TRUE(newEntries().empty());
}

// In simple XY mode an empty layer has no point to work on, so the add is turned down quietly,
// without an error, a count change or an undo entry.
TEST_F(EditTest, ASimpleXYLayerWithoutPointsRefusesTheAdd)
{
    open(R"(is-simple-xy-param-mode="true")");
    setBands({});
    ASSERT_EQ(bands->pointCount, 0);
    ASSERT_EQ(chainText(cs->addPoint(0, false, -1, viewX(500.0), viewY(0.0))), "");
    EXPECT_EQ(cs->pointFocus.newPoint, CPointRef{});
    EXPECT_EQ(count(), 0);
    EXPECT_TRUE(newEntries().empty());
}

// Layer 0 has a count parameter and answers. Layer 1 has a point-count attribute but no count
// parameter, which is reported as an error. A layer index that does not exist is no error and
// gives zero for both numbers.
TEST_F(EditTest, PointCountOfACountModeLayerWithoutCountParameterIsAnError)
{
    open("", R"(<ui:control-surface-layer _name="plain" point-count="2"/>)");
    // Starts at 7, which none of the checks expect, so a result that was not written is noticed.
    uint32_t n = 7;
    uint32_t max = 7;
    ASSERT_EQ(chainText(cs->getPointCount(0, n, max, -1)), "");
    EXPECT_EQ(max, 24u);
    EXPECT_NE(chainText(cs->getPointCount(1, n, max, -1)).find("UIParamCount not defined"),
              std::string::npos);
    ASSERT_EQ(chainText(cs->getPointCount(5, n, max, -1)), "");
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(max, 0u);
}

// Groups 0 and 2 hold different numbers of bands, so an answer taken from the wrong group is seen.
// Group -1 gives 3 here, the same as group 0, while the maximum is 24 in each case.
TEST_F(EditTest, PointCountIsTheCountOfTheGroupAsked)
{
    open();
    setBands({100.0, 1000.0, 5000.0}, {}, 0);
    setBands({100.0, 300.0, 1000.0, 3000.0, 9000.0}, {}, 2);
    for (const auto& [group, expected] : {std::pair{0, 3u}, std::pair{2, 5u}, std::pair{-1, 3u}})
    {
        uint32_t n = 99;
        uint32_t max = 99;
        ASSERT_EQ(chainText(cs->getPointCount(0, n, max, group)), "");
        EXPECT_EQ(n, expected) << group;
        EXPECT_EQ(max, 24u) << group;
    }
    EXPECT_EQ(cs->getMaxPointCount(0), 24u);
    // No such layer, or no way to count its points: no limit to report.
    EXPECT_EQ(cs->getMaxPointCount(3), 0u);
}

// A count parameter's plain value as the layer counts it: rounded half away
// from zero, and nothing below zero. The parameter spans -5 .. 5.
struct CountValueCase
{
    const char* name;
    double norm;
    uint32_t count;
};

// The plain value is -5 + 10 * norm: 0.8 is 3, 0.75 is 2.5 and rounds up to 3, 0.74 is 2.4 and
// gives 2. 0.2 is -3, and 0.45 is -0.5, which rounds away from zero to -1; both stop at 0 because
// the count is unsigned.
const CountValueCase kCountValueCases[] = {
    {"Whole", 0.8, 3}, {"HalfUp", 0.75, 3},  {"BelowHalf", 0.74, 2},
    {"Zero", 0.5, 0},  {"Negative", 0.2, 0}, {"NegativeHalf", 0.45, 0},
};

class CountValueTest : public EditTest, public testing::WithParamInterface<CountValueCase>
{
};

TEST_P(CountValueTest, RoundsHalfAwayAndStopsAtZero)
{
    const CountValueCase& c = GetParam();
    // The extra layer follows the fixture's own, which makes it layer 1 in the calls below.
    open("", R"(<ui:control-surface-layer _name="counted"><ui:ui-param _name="ui-param-count"
                is-simple-attr="true" simple-min-value="-5" simple-max-value="5"/></ui:control-surface-layer>)");
    CUIParam* counter = editor.param("counted", "ui-param-count");
    ASSERT_NE(counter, nullptr);
    CUIParamValue v;
    v.v[0] = c.norm;
    // The count is read below with no delivery in between, so a simple attribute parameter has to
    // give back its new value at once.
    counter->setValue(0, -1, v);
    uint32_t n = 99;
    uint32_t max = 99;
    ASSERT_EQ(chainText(cs->getPointCount(1, n, max, -1)), "");
    EXPECT_EQ(n, c.count);
    // A simple parameter's maximum is 1.
    EXPECT_EQ(max, 1u);
    EXPECT_EQ(cs->getMaxPointCount(1), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CountValueTest, testing::ValuesIn(kCountValueCases),
                         [](const testing::TestParamInfo<CountValueCase>& i)
                         { return std::string(i.param.name); });

// \name Removing

TEST_F(EditTest, RemovingMovesTheLastBandIntoTheSlotInEachListedGroup)
{
    open();
    // Each group has its own values, so a band copied across groups would be noticed.
    const std::vector<double> g0 = {100, 200, 300, 400}, g1 = {110, 210, 310, 410}, g2 = {120, 220, 320, 420};
    setBands(g0, {}, 0);
    setBands(g1, {}, 1);
    setBands(g2, {}, 2);
    CArray<int32_t> groups;
    groups.add(0);
    groups.add(2);
    ASSERT_EQ(chainText(cs->removePoint(CPointRef{0, 1}, false, -1, true, &groups)), "");
    editor.deliver();
    for (auto [group, freqs] : {std::pair{0, g0}, std::pair{2, g2}})
    {
        EXPECT_EQ(count(group), 3) << group;
        EXPECT_NEAR(audioItem(w, "eq.freq", 0, group), freqs[0], 1e-9) << group;
        EXPECT_NEAR(audioItem(w, "eq.freq", 1, group), freqs[3], 1e-9) << group;
        EXPECT_NEAR(audioItem(w, "eq.freq", 2, group), freqs[2], 1e-9) << group;
    }
    // Group 1 is not in the list and keeps all four bands in their places.
    EXPECT_EQ(count(1), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(audioItem(w, "eq.freq", i, 1), g1[size_t(i)], 1e-9) << i;
    EXPECT_EQ(bands->pointCount, 3);
    EXPECT_EQ(newEntries(), std::vector<std::string>{"Control point remove (1)"});
}

// With the second argument true, a group loses the band only if its type equals the sweep's. Group
// 0 has type 5 at index 1 and loses it, group 2 has type 1 there and keeps it. None of this
// reaches the undo history.
TEST_F(EditTest, ProgrammaticRemovalLeavesGroupsWhoseBandIsNotTheSweepType)
{
    open();
    setBands({100, 200, 300, 400}, {1, 5, 1, 1}, 0);
    setBands({100, 200, 300, 400}, {1, 1, 1, 1}, 2);
    // Group 3 holds one band only: it has no point 1 to remove.
    setBands({100}, {5}, 3);
    // Set by hand, since no sweep is running that would supply the type to match.
    cs->sweep.tempPointFilterMode = 5;
    CArray<int32_t> groups;
    for (int g : {0, 2, 3})
        groups.add(g);
    ASSERT_EQ(chainText(cs->removePoint(CPointRef{0, 1}, true, -1, true, &groups)), "");
    editor.deliver();
    EXPECT_EQ(count(0), 3);
    EXPECT_NEAR(audioItem(w, "eq.freq", 1, 0), 400.0, 1e-9);
    EXPECT_EQ(count(2), 4);
    EXPECT_NEAR(audioItem(w, "eq.freq", 1, 2), 200.0, 1e-9);
    EXPECT_EQ(count(3), 1);
    EXPECT_NEAR(audioItem(w, "eq.freq", 0, 3), 100.0, 1e-9);
    EXPECT_TRUE(newEntries().empty());
}

TEST_F(EditTest, SeveralRemovalsOfOneActionAreOneEntry)
{
    open();
    setBands({100, 200, 300, 400});
    // The fourth argument is false here and true on the last call, which completes the action;
    // both removals then end up in one undo entry. Nothing is delivered in between, so the second
    // call has to start from what the first one left: three bands, with 400 as the last.
    ASSERT_EQ(chainText(cs->removePoint(CPointRef{0, 2}, false, -1, false, nullptr)), "");
    ASSERT_EQ(chainText(cs->removePoint(CPointRef{0, 0}, false, -1, true, nullptr)), "");
    editor.deliver();
    // 400 first fills slot 2, then as the last band slot 0.
    EXPECT_EQ(count(), 2);
    EXPECT_NEAR(audioItem(w, "eq.freq", 0), 400.0, 1e-9);
    EXPECT_NEAR(audioItem(w, "eq.freq", 1), 200.0, 1e-9);
    EXPECT_EQ(newEntries(), std::vector<std::string>{"Control point remove (1)"});
    undoLast(w);
    editor.deliver();
    // One undo brings back both bands and the original order.
    EXPECT_EQ(count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(audioItem(w, "eq.freq", i), 100.0 * (i + 1), 1e-9) << i;
}

TEST_F(EditTest, ResetsReturnItemsToTheirDefaults)
{
    open();
    setBands({100, 200, 300}, {3, 4, 5});
    // Gains other than the default of 1.0; without them the gain check could not tell a reset item
    // from an untouched one.
    setAudioItems(w, "eq.gain", 0, 0, {2.0, 2.0, 2.0}, false);
    editor.deliver();
    cs->resetPoint(CPointRef{0, 1});
    cs->resetPoint(CPointRef{0, 7}); // no such point: nothing
    editor.deliver();
    // The item's own default from the definition's list.
    EXPECT_NEAR(audioItem(w, "eq.freq", 1), 39.0, 1e-9);
    EXPECT_NEAR(audioItem(w, "eq.gain", 1), 1.0, 1e-9);
    EXPECT_EQ(audioItem(w, "eq.type", 1), 1.0);
    EXPECT_NEAR(audioItem(w, "eq.freq", 0), 100.0, 1e-9);
    EXPECT_NEAR(audioItem(w, "eq.gain", 2), 2.0, 1e-9);
    // Resetting a point sets its values back but does not remove it, so the count stays at 3.
    EXPECT_EQ(count(), 3);
    EXPECT_FALSE(newEntries().empty());

    // The whole layer, count included.
    bands->resetParams(-1, -1);
    editor.deliver();
    // The count's own default is 0, so resetting the whole layer leaves it without points.
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(bands->pointCount, 0);
}

// \name Filter types

TEST_F(EditTest, OffAndOnAgainRestoresTheStoredType)
{
    open("", "", R"(<test:band-mode-log _name="log"/>)");
    auto* log = objectAs<CBandModeLog>(editor.root->findObject(CString("ui.top.log")));
    ASSERT_NE(log, nullptr);
    // Hears "band-mode-changed" from the control surface and routes it to the handler registered
    // as "band-mode".
    log->listenObject(cs->getFullName(), CString("band-mode-changed"), CString("band-mode"));
    setBands({100, 200, 300}, {1, 3, 1});
    // Starts as true so that the check for false proves the call has written it.
    bool changed = true;
    ASSERT_EQ(chainText(cs->toggleFilterType(CPointRef{0, 1}, false, true, changed)), "");
    editor.deliver();
    EXPECT_FALSE(changed);
    EXPECT_EQ(audioItem(w, "eq.type", 1), 0.0);
    EXPECT_EQ(audioItem(w, "eq.prev-type", 1), 3.0);
    ASSERT_EQ(chainText(cs->toggleFilterType(CPointRef{0, 1}, false, true, changed)), "");
    editor.deliver();
    EXPECT_EQ(audioItem(w, "eq.type", 1), 3.0);
    EXPECT_EQ(audioItem(w, "eq.prev-type", 1), 3.0);
    // Switching on changes one parameter only, and the change group then names
    // the entry after it.
    EXPECT_EQ(newEntries(), (std::vector<std::string>{"Filter type change (1)", "Band type change (1)"}));
    // One event for each switch, both naming band 1.
    EXPECT_EQ(log->indices, (std::vector<int>{1, 1}));

    // A band that is on stays on, without an entry or an event.
    ASSERT_EQ(chainText(cs->toggleFilterType(CPointRef{0, 1}, true, true, changed)), "");
    EXPECT_EQ(audioItem(w, "eq.type", 1), 3.0);
    EXPECT_EQ(newEntries().size(), 2u);
    EXPECT_EQ(log->indices.size(), 2u);
}

struct AutoTypeCase
{
    const char* name;
    double hz;
    int type;
};

// The triples in the test are 0 to 60 gives 5 and 15000 to 30000 gives 4. So 40 Hz gets 5, 20000
// Hz gets 4, and 1000 Hz lies in neither range and gets 0.
const AutoTypeCase kAutoTypeCases[] = {
    {"Below60", 40.0, 5},
    {"UpperBoundIncluded", 20000.0, 4},
    {"Between", 1000.0, 0},
};

class AutoTypeTest : public EditTest, public testing::WithParamInterface<AutoTypeCase>
{
};

TEST_P(AutoTypeTest, ABandNeverTypedGetsItsTypeByFrequency)
{
    open(R"(add-band-auto-types="0,60,5,15000,30000,4")");
    setBands({100, GetParam().hz}, {1, 0});
    // A previous type of 0 means that there is none to restore, which is what sends the toggle to
    // the frequency ranges.
    setAudioItems(w, "eq.prev-type", 0, 0, {1, 0});
    editor.deliver();
    bool changed = true;
    ASSERT_EQ(chainText(cs->toggleFilterType(CPointRef{0, 1}, false, true, changed)), "");
    editor.deliver();
    EXPECT_EQ(audioItem(w, "eq.type", 1), GetParam().type);
    // The type found by frequency goes to eq.type only; the stored one stays 0.
    EXPECT_EQ(audioItem(w, "eq.prev-type", 1), 0.0);
    // The entry is expected in the 1000 Hz case too, where the type written is the 0 the band
    // already had.
    EXPECT_EQ(newEntries(), std::vector<std::string>{"Band type change (1)"});
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoTypeTest, testing::ValuesIn(kAutoTypeCases),
                         [](const testing::TestParamInfo<AutoTypeCase>& i)
                         { return std::string(i.param.name); });

// Display points by hand: 10 x 10 hit boxes centred on the given view positions.
void showPoints(CRecordingSurface* cs, const std::vector<std::pair<CPointRef, double>>& refsAtX)
{
    // Replaces whatever the layout produced, so a test sees exactly the points it lists, in the
    // order listed.
    cs->displayModel.displayPoints.clear();
    for (const auto& [ref, x] : refsAtX)
    {
        CControlSurfaceDisplayPoint& p = cs->displayModel.displayPoints.add();
        p.ref = ref;
        p.x = x;
        p.y = 50.0;
        p.pixelX = int32_t(x);
        p.pixelY = 50;
        // The rectangle is left, top, width and height. A point at x = 200 is hit from 195 to 205
        // across and from 45 to 55 down.
        p.hitRect[0] = x - 5.0;
        p.hitRect[1] = 45.0;
        p.hitRect[2] = 10.0;
        p.hitRect[3] = 10.0;
    }
}

// The popup's selected item is an index into the whole list, so the items in front of the filter
// types have to be added to the band's type.
TEST_F(EditTest, PointPopupRequestCountsTheListsLeadingItems)
{
    open(R"(popup-list-tag="types-popup")", "",
         R"(<ui:value-list-manual _name="types" add-empty-value="true"/>)");
    auto* list = objectAs<CValueList>(editor.root->findObject(CString("ui.top.types")));
    ASSERT_NE(list, nullptr);
    // The empty value put in front is the one leading item; the expected index below builds on it.
    ASSERT_EQ(list->headCount(), 1);
    bands->filterModeValueList = list->getFullName();
    setBands({100, 200, 300}, {1, 3, 1});
    showPoints(cs, {{CPointRef{0, 0}, 100.0}, {CPointRef{0, 1}, 200.0}, {CPointRef{0, 2}, 300.0}});
    // 201 is off the centre of band 1 but inside its hit box, so the request is for the band of
    // type 3.
    ASSERT_EQ(chainText(cs->openPointPopup(201.0, 50.0)), "");
    ASSERT_EQ(cs->popups.size(), 1u);
    EXPECT_EQ(cs->popups[0].tag, "types-popup");
    EXPECT_EQ(cs->popups[0].textSource, std::string(list->getFullName().toNarrow().c_str()));
    // One leading item plus type 3, which makes item 4.
    EXPECT_EQ(cs->popups[0].selectedItem, 1 + 3);
    EXPECT_EQ(cs->pointFocus.isCurrentGraphPointHeld, 1);
    // Nothing under the pointer, or no list: no request.
    ASSERT_EQ(chainText(cs->openPointPopup(150.0, 50.0)), "");
    bands->filterModeValueList = CString();
    ASSERT_EQ(chainText(cs->openPointPopup(201.0, 50.0)), "");
    EXPECT_EQ(cs->popups.size(), 1u);
}

// With false a band that is off gives -1; with true it counts as well. A hovered band takes
// precedence over the current one.
TEST_F(EditTest, CurrentGraphPointFollowsTheCurrentBandWhileItIsOn)
{
    open();
    setBands({100, 200, 300}, {1, 3, 1});
    cs->currentSelection()->setSelParam(CPointRef{0, 1});
    settle();
    ASSERT_EQ(chainText(cs->updateCurrentGraphPoint(false)), "");
    EXPECT_EQ(cs->getAttrInt("current-graph-point"), 1);
    // Switches the current band off without touching the selection, so only its type can explain
    // the change to -1.
    setBands({100, 200, 300}, {1, 0, 1});
    ASSERT_EQ(chainText(cs->updateCurrentGraphPoint(false)), "");
    EXPECT_EQ(cs->getAttrInt("current-graph-point"), -1);
    ASSERT_EQ(chainText(cs->updateCurrentGraphPoint(true)), "");
    EXPECT_EQ(cs->getAttrInt("current-graph-point"), 1);
    // The hovered band goes first.
    cs->pointFocus.hoveredPoint = CPointRef{0, 2};
    ASSERT_EQ(chainText(cs->updateCurrentGraphPoint(false)), "");
    EXPECT_EQ(cs->getAttrInt("current-graph-point"), 2);
}

// \name Selection

// A click: a point index (-1: empty space), whether it toggles.
struct Click
{
    int point;
    bool toggle;
};

struct SelectionCase
{
    const char* name;
    // Performed one after the other, each settled before the next, as separate clicks of a user
    // would be.
    std::vector<Click> clicks;
    // Point indices in the order in which they joined the selection.
    std::vector<int> selected;
    std::vector<int> picked; // after the last click, before its parameter came back
    int current;             // -1 none
};

// Picked is what the last click itself chose. In the fifth case 1 is clicked, 3 is toggled on and
// 1 is toggled off: 3 remains selected and current, but nothing is picked, because 3 lost its pick
// when its parameter came back.
const SelectionCase kSelectionCases[] = {
    {"PlainClick", {{1, false}}, {1}, {1}, 1},
    {"PlainClickAddsToTheSelection", {{1, false}, {2, false}}, {1, 2}, {2}, 2},
    {"ToggleAddsASecond", {{1, false}, {3, true}}, {1, 3}, {3}, 3},
    {"ToggleOnTheCurrentDeselectsIt", {{1, false}, {1, true}}, {}, {}, -1},
    {"ToggleOnAnotherSelectedKeepsTheCurrent", {{1, false}, {3, true}, {1, true}}, {3}, {}, 3},
    {"EmptySpaceSelectsNothing", {{-1, false}}, {}, {}, -1},
};

class SelectionTest : public EditTest, public testing::WithParamInterface<SelectionCase>
{
};

TEST_P(SelectionTest, ClicksAndTheSelectionParameterRoundTrip)
{
    const SelectionCase& c = GetParam();
    open();
    setBands({100, 200, 300, 400});
    showPoints(cs, {{CPointRef{0, 0}, 100.0},
                    {CPointRef{0, 1}, 200.0},
                    {CPointRef{0, 2}, 300.0},
                    {CPointRef{0, 3}, 400.0}});
    CControlSurfaceSelection* sel = cs->currentSelection();
    std::vector<int> picked;
    for (const Click& click : c.clicks)
    {
        // Point p sits at 100 * (p + 1). The last hit box ends at 405, so 600 is empty space.
        const double x = click.point < 0 ? 600.0 : 100.0 * (click.point + 1);
        ASSERT_EQ(chainText(sel->clickSelect(click.toggle, 1, false, x, 50.0)), "");
        // Cleared on each round so that only the last click's picks remain, read before settle()
        // changes them.
        picked.clear();
        for (const CPointRef& r : sel->pickedPoints)
            picked.push_back(r.point);
        // The current point moves only when the parameter has come back; it
        // then joins the selection unpicked.
        settle();
    }
    std::vector<int> selected;
    for (const CPointRef& r : sel->points)
        selected.push_back(r.point);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(picked, c.picked) << "right after the last click";
    if (c.current >= 0)
    {
        EXPECT_FALSE(sel->isPicked(CPointRef{0, c.current}));
    }
    // The one-based parameter again: index 3 is 4, and no current point, -1, is 0.
    EXPECT_EQ(audioItem(w, "eq.band-sel", 0), c.current + 1);
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), c.current);
    EXPECT_EQ(sel->currentPoint, (c.current < 0 ? CPointRef{} : CPointRef{0, c.current}));
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectionTest, testing::ValuesIn(kSelectionCases),
                         [](const testing::TestParamInfo<SelectionCase>& i)
                         { return std::string(i.param.name); });

// setSelParam only writes the parameter. The current point follows in two steps, first the value's
// return from the audio side and then the frame that applies it.
TEST_F(EditTest, CurrentPointWaitsForTheParameterAndTheNextFrame)
{
    open();
    setBands({100, 200, 300, 400});
    CControlSurfaceSelection* sel = cs->currentSelection();
    sel->setSelParam(CPointRef{0, 3});
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), -1);
    editor.deliver();
    EXPECT_EQ(audioItem(w, "eq.band-sel", 0), 4.0);
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), -1) << "before the frame";
    cs->applyPendingCurrentPoint();
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), 3);
    EXPECT_TRUE(sel->contains(CPointRef{0, 3}));

    // Undo brings the parameter back, and the current point with it.
    setAudioItems(w, "eq.band-sel", 0, 0, {2.0});
    settle();
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), 1);
    setAudioItems(w, "eq.band-sel", 0, 0, {0.0});
    settle();
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), -1);
    EXPECT_EQ(sel->currentPoint, CPointRef{});
}

TEST_F(EditTest, ALayerOnAnotherSelectionBridgeZeroesTheFormerOne)
{
    // The second layer's selection parameter is an attribute of its own and not eq.band-sel. Going
    // to that layer must therefore write 0 to eq.band-sel, or the audio side would still show band
    // 3 of layer 0 as selected.
    open("", R"(<ui:control-surface-layer _name="other" is-editable="true" point-count="3">
                  <ui:ui-param _name="ui-param-sel" is-simple-attr="true"/></ui:control-surface-layer>)");
    setBands({100, 200, 300, 400});
    CControlSurfaceSelection* sel = cs->currentSelection();
    sel->setSelParam(CPointRef{0, 3});
    settle();
    ASSERT_EQ(audioItem(w, "eq.band-sel", 0), 4.0);
    sel->setSelParam(CPointRef{1, 1});
    settle();
    EXPECT_EQ(audioItem(w, "eq.band-sel", 0), 0.0);
    // The same bridge on both layers leaves the value to the new layer's write.
    sel->setSelParam(CPointRef{0, 3});
    settle();
    ASSERT_EQ(sel->currentPoint, (CPointRef{0, 3}));
    sel->setSelParam(CPointRef{0, 1});
    settle();
    EXPECT_EQ(audioItem(w, "eq.band-sel", 0), 2.0);
}

TEST_F(EditTest, AChannelGroupSwitchKeepsTheSingleGroupLayersPicks)
{
    // Layer 1's selection parameter holds one value for all channel groups.
    ASSERT_NO_FATAL_FAILURE(
        open("", R"(<ui:param-bridge _name="single-group" interface-client="ui.interface-client"
               param="plugin.modMain.host-bpm"/>
             <ui:control-surface-layer _name="single" is-editable="true" point-count="3">
               <ui:ui-param _name="ui-param-sel" bridge="ui.top.cs.single-group"/></ui:control-surface-layer>)"));
    setBands({100, 200, 300});
    // The case depends on this: a bridge with one value per group would not let the picks be
    // carried over.
    ASSERT_TRUE(cs->layer(1)->UIParamSel->bridge()->isSingleGroup());
    // Makes the selection that belongs to the present selectionKey the current one; the pointer
    // below is only meaningful after it.
    cs->switchSelection();
    CControlSurfaceSelection* first = cs->currentSelection();
    // Three points, of which one qualifies for carrying over: this one is on a layer with a value
    // per group, the next is picked on the single-group layer, and the last is on that layer but
    // unpicked.
    first->add(CPointRef{0, 1}, true);
    first->add(CPointRef{1, 0}, true);
    first->add(CPointRef{1, 2}, false);
    const CString firstKey = cs->selectionKey;

    // Only has to differ from the first key; it acts as another channel group.
    cs->selectionKey = CString("Group=1,Bridge=other");
    cs->switchSelection();
    CControlSurfaceSelection* second = cs->currentSelection();
    ASSERT_NE(second, first);
    ASSERT_EQ(second->points.count(), 1);
    EXPECT_EQ(second->points[0], (CPointRef{1, 0}));
    EXPECT_TRUE(second->isPicked(CPointRef{1, 0}));

    cs->selectionKey = firstKey;
    cs->switchSelection();
    // The same object comes back, so the selections are kept by key and the first group's points
    // are still in it.
    EXPECT_EQ(cs->currentSelection(), first);
    EXPECT_TRUE(first->contains(CPointRef{0, 1}));
}

TEST_F(EditTest, AddingUnpickedTakesAPointOutOfThePickedOnes)
{
    open();
    setBands({100, 200, 300});
    CControlSurfaceSelection* sel = cs->currentSelection();
    sel->add(CPointRef{0, 1}, true);
    sel->add(CPointRef{0, 1}, false);
    EXPECT_TRUE(sel->contains(CPointRef{0, 1}));
    EXPECT_FALSE(sel->isPicked(CPointRef{0, 1}));
    // Invalid and hidden points never enter.
    sel->add(CPointRef{0, 7}, true);
    bands->isPointsHidden = 1;
    sel->add(CPointRef{0, 2}, true);
    EXPECT_EQ(sel->points.count(), 1);
    // Nothing selected: every point counts as selected for other views.
    sel->clear(false);
    EXPECT_TRUE(cs->isInSelection(bands->UIParamY, 2));
    EXPECT_TRUE(sel->isInSelection(bands->UIParamY, 2));
}

TEST_F(EditTest, SaveAndRestoreBringBackPointsAndCurrent)
{
    open();
    setBands({100, 200, 300, 400});
    CControlSurfaceSelection* sel = cs->currentSelection();
    // Point 2 becomes the current one and point 0 merely joins it, so the restore can be checked
    // for both the order and the current point.
    sel->selectOnly(CPointRef{0, 2});
    sel->add(CPointRef{0, 0}, true);
    settle();
    sel->save();
    // With true the selection parameter is reset too, which is why eq.band-sel reads 0 after
    // settling.
    sel->clear(true);
    settle();
    EXPECT_EQ(audioItem(w, "eq.band-sel", 0), 0.0);
    EXPECT_EQ(sel->points.count(), 0);
    sel->restore();
    settle();
    ASSERT_EQ(sel->points.count(), 2);
    EXPECT_EQ(sel->points[0], (CPointRef{0, 2}));
    EXPECT_EQ(sel->points[1], (CPointRef{0, 0}));
    EXPECT_EQ(audioItem(w, "eq.band-sel", 0), 3.0);
    EXPECT_EQ(cs->getAttrInt("curpos-band-sel"), 2);
    // Restoring uses up the saved copy.
    EXPECT_EQ(sel->savedPoints.count(), 0);
}

// The click at (150, 52) is 2 below the line from (100, 50) to (200, 50), within the limit of 5,
// and outside both hit boxes, so the segment is hit rather than a point.
TEST_F(EditTest, ASegmentClickSelectsBothEndsAndLocksTheDragsX)
{
    open(R"(max-dist-to-segment="5")");
    setBands({100, 200, 300});
    showPoints(cs, {{CPointRef{0, 0}, 100.0}, {CPointRef{0, 1}, 200.0}});
    CControlSurfaceSegment& s = cs->displayModel.segments.add();
    s.from = CPointRef{0, 0};
    s.to = CPointRef{0, 1};
    s.points[0][0] = 100.0;
    s.points[0][1] = 50.0;
    s.points[1][0] = 200.0;
    s.points[1][1] = 50.0;
    // Two different values, so that the locked copies can be told apart and from zero.
    CDragValue& v = cs->dragState.pointDrag.values[0];
    v.valueX = 7.0;
    v.totalX = 9.0;
    CControlSurfaceSelection* sel = cs->currentSelection();
    ASSERT_EQ(chainText(sel->clickSelect(false, 1, true, 150.0, 52.0)), "");
    EXPECT_EQ(sel->segmentIndex, 0);
    ASSERT_EQ(sel->segmentPoints.count(), 2);
    EXPECT_EQ(sel->segmentPoints[0], (CPointRef{0, 0}));
    EXPECT_EQ(sel->segmentPoints[1], (CPointRef{0, 1}));
    EXPECT_EQ(sel->points.count(), 2);
    EXPECT_TRUE(cs->dragState.pointDrag.lockX);
    EXPECT_EQ(cs->dragState.pointDrag.values[0].lockValueX, 7.0);
    EXPECT_EQ(cs->dragState.pointDrag.values[0].lockTotalX, 9.0);
    // The press handler's copy comes back.
    sel->restoreAfterSegment();
    EXPECT_EQ(sel->points.count(), 0);
    EXPECT_EQ(sel->segmentIndex, -1);
}

// Neighbours go by x: 0 at 100, then 2 and 1 both at 300 in display order, then 3 at 400. Index
// order would give 0, 1, 2, 3 instead.
TEST_F(EditTest, NeighbourSelectionWrapsInWindowOrder)
{
    open();
    setBands({100, 200, 300, 400});
    // Display order differs from x order; two points share an x.
    showPoints(cs, {{CPointRef{0, 2}, 300.0},
                    {CPointRef{0, 0}, 100.0},
                    {CPointRef{0, 3}, 400.0},
                    {CPointRef{0, 1}, 300.0}});
    CControlSurfaceSelection* sel = cs->currentSelection();
    // A step starts from the current point, which moves only once the parameter has come back, so
    // each step has to settle before the next.
    const auto step = [&](int direction)
    {
        EXPECT_EQ(chainText(sel->selectNeighbour(direction)), "");
        settle();
        return sel->currentPoint.point;
    };
    EXPECT_EQ(step(1), 0) << "no current point: point 0 of the active layer";
    EXPECT_EQ(step(1), 2);
    EXPECT_EQ(step(1), 1) << "equal x keeps display order";
    EXPECT_EQ(step(1), 3);
    EXPECT_EQ(step(1), 0) << "from the right-most to the left-most";
    EXPECT_EQ(step(-1), 3);
    // Stepping replaces the selection instead of adding to it.
    EXPECT_EQ(sel->points.count(), 1);
    EXPECT_EQ(audioItem(w, "eq.band-sel", 0), 4.0);
    // The named events step too.
    ASSERT_EQ(chainText(cs->runEvent(CString("sel-prev"))), "");
    settle();
    EXPECT_EQ(sel->currentPoint.point, 1);
}

// \name Sweeps

// A layer of the same bands in channel group 1, captions, a graph and the
// groups list.
const char* const kSweepLayer = R"(<ui:control-surface-layer _name="g1" is-editable="true"
        min-max-x="ui.mm-x" min-max-y="ui.mm-y">
      <ui:ui-param _name="ui-param-count" bridge="ui.band-count" group-selector="1"/>
      <ui:ui-param _name="ui-param-x" bridge="ui.freq" group-selector="1"/>
      <ui:ui-param _name="ui-param-y" bridge="ui.gain" group-selector="1"/>
      <ui:ui-param _name="ui-param-bw" bridge="ui.bw" group-selector="1"/>
      <ui:ui-param _name="ui-param-dyn" bridge="ui.dyn" group-selector="1"/>
      <ui:ui-param _name="ui-param-filter-mode" bridge="ui.type" group-selector="1"/>
      <ui:ui-param _name="ui-param-prev-filter-mode" bridge="ui.prev-type" group-selector="1"/>
    </ui:control-surface-layer>)";

// The captions start as "kHz" and "Gain", which differ from the sweep's "Hz" and "dB", so both the
// change and its reversal can be seen.
const char* const kSweepSiblings =
    R"(<ui:view _name="units-x" title="kHz"/><ui:view _name="units-y" title="Gain"/>
    <ui:view _name="graph"/><ui:value-list-manual _name="groups"/>)";

// Adds what a sweep needs to the edit tests: a second layer bound to group 1, two unit captions, a
// graph and the list of further groups.
class SweepTest : public EditTest
{
protected:
    // Passing an empty string leaves out the y caption's attribute, for the test of a sweep that
    // cannot start.
    void openSweep(const std::string& unitsY = R"(label-units-y="ui.top.units-y")")
    {
        open(std::string(
                 R"(temp-point-filter-mode="9" temp-point-audio-groups="ui.top.groups" graph="ui.top.graph"
              label-units-x="ui.top.units-x" )") +
                 unitsY,
             kSweepLayer, kSweepSiblings);
        // A failed ASSERT in open() has only returned from open(); going on would use objects that
        // were not created.
        if (HasFatalFailure())
            return;
        auto* list = objectAs<CValueList>(editor.root->findObject(CString("ui.top.groups")));
        ASSERT_NE(list, nullptr);
        CObjArray<CString> items;
        // No separator, a repeat and a group number below 1 add nothing.
        for (const char* t : {"Left;1", "Mono", "Side;3", "Again;1", "None;0"})
            items.add(CString(t));
        ASSERT_EQ(chainText(list->setValues(items)), "");
        // Layer 1 works on group 1, so that group receives the sweep's main point although the
        // list does not name it.
        cs->activeLayer = 1;
        // Two bands per group, 100 and 1000 times the group's number plus one, so a temporary band
        // lands at index 2 in each of them.
        for (int g = 0; g < 3; ++g)
            setBands({100.0 * (g + 1), 1000.0 * (g + 1)}, {}, g);
        unitsX = editor.root->findObject(CString("ui.top.units-x"));
        graph = editor.root->findObject(CString("ui.top.graph"));
    }
    std::string title(CObject* o) { return o->getAttrString("title").toNarrow().c_str(); }

    CObject* unitsX = nullptr;
    CObject* graph = nullptr;
};

TEST_F(SweepTest, TemporaryBandsInEveryGroupComeAndGoWithoutUndo)
{
    openSweep();
    CObject* unitsY = editor.root->findObject(CString("ui.top.units-y"));
    ASSERT_EQ(chainText(cs->sweep.startSweep(viewX(2000.0), viewY(3.0))), "");
    editor.deliver();
    std::vector<int> groups;
    for (int32_t g : cs->sweep.groups)
        groups.push_back(g);
    // The list's numbers are one-based, so "Left;1" and "Side;3" give 0 and 2. Group 1, which the
    // active layer works on, comes last.
    EXPECT_EQ(groups, (std::vector<int>{0, 2, 1}));
    ASSERT_EQ(cs->sweep.tempPoints.count(), 3);
    for (int g = 0; g < 3; ++g)
    {
        EXPECT_EQ(count(g), 3) << g;
        EXPECT_NEAR(audioItem(w, "eq.freq", 2, g), 2000.0, 2000.0 * 1e-6) << g;
        EXPECT_EQ(audioItem(w, "eq.type", 2, g), 9.0) << g;
        EXPECT_NEAR(audioItem(w, "eq.bw", 2, g), 0.5, 1e-9) << g;
        // Here g counts the temporary points, not the channel groups. They are equal because each
        // group had two bands.
        EXPECT_EQ(cs->sweep.tempPoints[g], (CPointRef{1, 2})) << g;
    }
    EXPECT_EQ(cs->sweep.mainPoint, (CPointRef{1, 2}));
    EXPECT_TRUE(cs->currentSelection()->isPicked(CPointRef{1, 2}));
    EXPECT_EQ(title(unitsX), "Hz");
    EXPECT_EQ(title(unitsY), "dB");
    EXPECT_EQ(graph->getAttrInt("is-sum-ignores-current-graph"), 1);

    // The user widens the main band while the button is held.
    cs->layer(1)->UIParamBW->setValue(2, -1, CUIParamValue{{1.5, 0.0, 0.0, 0.0}});
    editor.deliver();
    ASSERT_EQ(chainText(cs->sweep.endSweep()), "");
    editor.deliver();
    for (int g = 0; g < 3; ++g)
    {
        EXPECT_EQ(count(g), 2) << g;
        // Index 1 still holds the group's own second band, so ending removed the temporary one
        // only.
        EXPECT_NEAR(audioItem(w, "eq.freq", 1, g), 1000.0 * (g + 1), 1e-9) << g;
    }
    EXPECT_FALSE(cs->sweep.isRunning());
    EXPECT_EQ(title(unitsX), "kHz");
    EXPECT_EQ(title(unitsY), "Gain");
    EXPECT_EQ(graph->getAttrInt("is-sum-ignores-current-graph"), 0);
    EXPECT_TRUE(newEntries().empty());
    // The main band's bandwidth is read before the band goes, and the next sweep starts with it,
    // as the second sweep below shows.
    EXPECT_NEAR(cs->sweep.lastBandwidth, 1.5, 1e-9);

    ASSERT_EQ(chainText(cs->sweep.startSweep(viewX(500.0), viewY(0.0))), "");
    editor.deliver();
    EXPECT_NEAR(audioItem(w, "eq.bw", 2, 0), 1.5, 1e-9);
    ASSERT_EQ(chainText(cs->sweep.endSweep()), "");
    editor.deliver();
    EXPECT_EQ(count(0), 2);
    EXPECT_TRUE(newEntries().empty());
}

// The captions are looked up before anything is changed. A sweep that fails halfway would leave
// temporary bands or altered captions with no endSweep() to take them back.
TEST_F(SweepTest, AMissingCaptionChangesNothing)
{
    openSweep("");
    EXPECT_NE(chainText(cs->sweep.startSweep(viewX(2000.0), viewY(3.0))), "");
    editor.deliver();
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(count(g), 2) << g;
    EXPECT_FALSE(cs->sweep.isRunning());
    EXPECT_EQ(title(unitsX), "kHz");
    EXPECT_EQ(graph->getAttrInt("is-sum-ignores-current-graph"), 0);
}

// A group already at 24 bands is passed over while the others still get theirs. Here it is the
// active layer's group, so the sweep runs without a main point.
TEST_F(SweepTest, AFullGroupGetsNoTemporaryBand)
{
    openSweep();
    std::vector<double> freqs;
    for (int i = 0; i < 24; ++i)
        freqs.push_back(30.0 * std::pow(1.3, i));
    setBands(freqs, {}, 1);
    ASSERT_EQ(chainText(cs->sweep.startSweep(viewX(2000.0), viewY(3.0))), "");
    editor.deliver();
    EXPECT_EQ(count(1), 24);
    EXPECT_EQ(cs->sweep.mainPoint, CPointRef{});
    // Groups 0 and 2 only.
    EXPECT_EQ(cs->sweep.tempPoints.count(), 2);
    ASSERT_EQ(chainText(cs->sweep.endSweep()), "");
    editor.deliver();
    EXPECT_EQ(count(0), 2);
    EXPECT_EQ(count(1), 24);
    // Ending the sweep must not take a band from the full group, since none was added there.
    for (int i = 0; i < 24; ++i)
        EXPECT_NEAR(audioItem(w, "eq.freq", i, 1), freqs[size_t(i)], freqs[size_t(i)] * 1e-9) << i;
}

} // namespace
