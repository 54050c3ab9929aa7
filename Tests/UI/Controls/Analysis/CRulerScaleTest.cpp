// The ruler scale: positions, the three mark modes against hand-worked lists,
// the bounded passes, label formats and the ruler's two text formats; and a
// seeded property run over random ranges and steppings, checked against the
// test's own printf and mapping.
#include "UI/Controls/Analysis/CRuler.h"
#include "UI/Controls/Analysis/CRulerScale.h"

#include "Core/Objects/CRootObjectInfo.h"
#include "UI/Params/CValueList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace zun;

namespace
{

std::string str(const CString& s)
{
    return std::string(s.toNarrow().c_str());
}

struct Line
{
    int level;
    double position;
    int fine;
    // Positions come out of floating-point mapping, so they match within 1e-9, while the level and
    // the fine flag must match exactly.
    bool operator==(const Line& o) const
    {
        return level == o.level && std::fabs(position - o.position) < 1e-9 && fine == o.fine;
    }
};

struct Mark
{
    std::string text;
    double position;
    bool operator==(const Mark& o) const { return text == o.text && std::fabs(position - o.position) < 1e-9; }
};

// Lets the test framework print readable values when two lists differ.
std::ostream& operator<<(std::ostream& os, const Line& l)
{
    return os << "{" << l.level << ", " << l.position << ", " << l.fine << "}";
}
std::ostream& operator<<(std::ostream& os, const Mark& m)
{
    return os << "{\"" << m.text << "\", " << m.position << "}";
}

// Flattens the hairlines level by level, keeping the order of creation within a level. Expected
// lists must therefore run from level 0 up to level 3.
std::vector<Line> lines(const CRulerScale& s)
{
    std::vector<Line> out;
    for (const auto& level : s.hairlines)
        for (const CRulerHairline& h : level.value)
            out.push_back({level.key, h.position, h.isFine});
    return out;
}

// Keeps the order in which the marks were made, which the expected lists rely on: end marks come
// first, then zero, then the steps.
std::vector<Mark> marks(const CRulerScale& s)
{
    std::vector<Mark> out;
    for (int i = 0; i < s.marks.count(); ++i)
        out.push_back({str(s.marks[i].text), s.marks[i].position});
    return out;
}

// The start position belongs to the maximum and the end position to the minimum, so a vertical
// ruler runs from 0 at the top and a horizontal one passes its width as start. The visible part
// becomes the whole span, so a test that scrolls must change it after this call.
void setRange(CRulerScale& s, double start, double end, double lo, double hi)
{
    s.startPos = start;
    s.endPos = end;
    s.minValue = lo;
    s.maxValue = hi;
    s.visibleLo = std::min(start, end);
    s.visibleHi = std::max(start, end);
}

CRulerStepping stepping(double fine, double minor, double major)
{
    CRulerStepping s;
    s.step[0] = fine;
    s.step[1] = minor;
    s.step[2] = major;
    return s;
}

// \name Positions

struct PositionCase
{
    // Also becomes the test's name suffix, so it has to be unique and made of letters and digits.
    const char* name;
    double start, end, lo, hi, exponent;
    bool isLog, invert, absolute;
    double value, want;
};

// On a plain scale, 2.5 of 0..10 is a quarter up, hence 75 from the top of 100. With exponent 2,
// 0.5 becomes 0.25 and also lands on 75. Below the minimum a curved scale stops at the bottom, but
// a linear one runs on to 150. Exponents of zero or less count as linear, and a log range starting
// at 0 puts the value at the bottom.
const PositionCase kPositions[] = {
    {"VerticalTop", 0, 100, 0, 10, 1, false, false, true, 10, 0},
    {"VerticalBottom", 0, 100, 0, 10, 1, false, false, true, 0, 100},
    {"VerticalQuarter", 0, 100, 0, 10, 1, false, false, true, 2.5, 75},
    {"VerticalInverted", 0, 100, 0, 10, 1, false, true, true, 10, 100},
    {"VerticalRelative", 0, 100, 0, 10, 1, false, false, false, 2.5, 75},
    {"HorizontalMaxAbsolute", 199, 0, 0, 10, 1, false, false, true, 10, 199},
    {"HorizontalMinAbsolute", 199, 0, 0, 10, 1, false, false, true, 0, 0},
    {"HorizontalMaxRelative", 199, 0, 0, 10, 1, false, false, false, 10, 199},
    {"HorizontalMinRelative", 199, 0, 0, 10, 1, false, false, false, 0, 0},
    {"PowerHalf", 0, 100, 0, 1, 2, false, false, true, 0.5, 75},
    {"PowerBelowMinimumIsBottom", 0, 100, 0, 1, 2, false, false, true, -0.5, 100},
    {"LinearBelowMinimumNotClamped", 0, 100, 0, 1, 1, false, false, true, -0.5, 150},
    {"ExponentZeroIsNoCurve", 0, 100, 0, 1, 0, false, false, true, 0.25, 75},
    {"NegativeExponentIsNoCurve", 0, 100, 0, 1, -2, false, false, true, 0.25, 75},
    {"LogGeometricMean", 0, 100, 20, 20000, 1, true, false, true, std::sqrt(20.0 * 20000.0), 50},
    {"LogTop", 0, 100, 20, 20000, 1, true, false, true, 20000, 0},
    {"LogMinimumZero", 0, 100, 0, 20000, 1, true, false, true, 632.0, 100},
};

class ScalePositions : public testing::TestWithParam<PositionCase>
{
};

TEST_P(ScalePositions, ValueToPosition)
{
    const PositionCase& c = GetParam();
    CRulerScale s;
    setRange(s, c.start, c.end, c.lo, c.hi);
    s.exponent = c.exponent;
    s.isLog = c.isLog;
    EXPECT_NEAR(s.valueToPosition(c.invert, c.absolute, c.value), c.want, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScalePositions, testing::ValuesIn(kPositions),
                         [](const auto& info) { return std::string(info.param.name); });

// In waveform mode the range covers half of the span: the maximum sits at 0 and the minimum in the
// middle at 50. The maximum is marked again at the mirrored position 100.
TEST(RulerScale, WaveformMirrorsTheEndMarks)
{
    CRulerScale s;
    setRange(s, 0, 100, 0, 10);
    s.isWaveform = 1;
    s.labelFormat = "%.0f";
    s.labelSize = 10;
    EXPECT_NEAR(s.valueToPosition(false, true, 10), 0, 1e-12);
    EXPECT_NEAR(s.valueToPosition(false, true, 0), 50, 1e-12);
    s.generateMarks(true);
    EXPECT_EQ(marks(s), (std::vector<Mark>{{"10", 0}, {"10", 100}, {"0", 50}}));
    // Three lines fall on the centre although only one "0" mark is kept there; hairlines aren't
    // merged by position.
    EXPECT_EQ(lines(s), (std::vector<Line>{{3, 0, 0}, {3, 100, 0}, {3, 50, 0}, {3, 50, 0}, {3, 50, 0}}));
}

// \name Labels

struct FormatCase
{
    bool isLog;
    const char* format;
    double value;
    const char* want;
};

// Log scales shorten values from a thousand on, so 2500 under "%.1f" is "2.5k", while a linear
// scale prints "2500.0". Rounding -0.2 to no decimals would print "-0", which must show as "0". A
// refused format such as "%s" gives an empty label.
const FormatCase kFormats[] = {
    {true, "%.0f", 1000, "1k"},   {true, "%.0f", 999, "999"},        {true, "%.0f", -0.2, "0"},
    {false, "%.0f", -0.2, "0"},   {true, "%.1f", 2500, "2.5k"},      {false, "%.1f", 2500, "2500.0"},
    {false, "%5.0f", 3, "    3"}, {false, "%%%g", 0.5, "%0.5"},      {false, "", 7, ""},
    {false, "%s", 1, ""},         {false, "%.0f dB", -12, "-12 dB"},
};

class ScaleFormats : public testing::TestWithParam<FormatCase>
{
};

TEST_P(ScaleFormats, FormatLabel)
{
    const FormatCase& c = GetParam();
    // The null pointer stands where a title list could go, so the number itself is printed. The
    // last two arguments are the ends of the value range.
    EXPECT_EQ(str(CRulerScale::formatLabel(c.isLog, CString(c.format), nullptr, c.value, 0, 1)), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScaleFormats, testing::ValuesIn(kFormats));

struct ValidityCase
{
    const char* format;
    bool valid;
};

// A label is printed from a single double, so a format may hold one floating conversion or none. A
// second conversion, %s, %d, %n or a star would ask for arguments that aren't there. Plain text
// and the empty format pass; the length modifier in "%lf" and four-digit widths or precisions
// don't.
const ValidityCase kValidity[] = {
    {"%.1f", true}, {"%5.0f", true}, {"%%%g", true},    {"%+-#08.3e", true}, {"", true},   {"kHz", true},
    {"%s", false},  {"%d", false},   {"%n", false},     {"%f%f", false},     {"%", false}, {"%lf", false},
    {"%*f", false}, {"%.*f", false}, {"%9999f", false}, {"%.9999f", false},
};

class ScaleFormatValidity : public testing::TestWithParam<ValidityCase>
{
};

TEST_P(ScaleFormatValidity, OneFloatingConversionAtMost)
{
    EXPECT_EQ(CRulerScale::isValidLabelFormat(CString(GetParam().format)), GetParam().valid)
        << GetParam().format;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScaleFormatValidity, testing::ValuesIn(kValidity));

TEST(RulerScale, TitleListPicksTheNearestItem)
{
    auto* info = new CRootObjectInfo;
    info->init();
    auto* root = new CObject;
    root->initRoot(info);
    auto* list = new CValueList;
    CObjArray<CString> items;
    for (const char* t : {"a", "b", "c", "d", "e"})
        items.add(t);
    EXPECT_EQ(list->setValues(items), nullptr);
    // Five items over 0..1 put the index at the value times 4, rounded: 0.6 gives 2.4 and so "c",
    // 0.7 gives 2.8 and so "d". Values outside the range stop at the first or last item.
    const std::pair<double, const char*> cases[] = {
        {0.6, "c"}, {0.7, "d"}, {1.5, "e"}, {-3, "a"}, {0.124, "a"}};
    for (auto [value, want] : cases)
        EXPECT_EQ(str(CRulerScale::formatLabel(false, CString("%g"), list, value, 0, 1)), want) << value;
    // A zero range selects the first item.
    EXPECT_EQ(str(CRulerScale::formatLabel(false, CString("%g"), list, 5, 1, 1)), "a");
    // The list was created here and never handed to the root, so both are released separately.
    list->release();
    root->release();
}

// \name Line-count mode

struct LineCountCase
{
    // With a count above zero the scale is divided evenly by that many lines, and no steppings are
    // needed.
    int lineCount;
    double visibleHi; // of the span 0..100
    std::vector<double> positions;
    int firstPass; // marks of the first pass, whose lines have level 1
};

class ScaleLineCount : public testing::TestWithParam<LineCountCase>
{
};

TEST_P(ScaleLineCount, PassesUntilTheCount)
{
    CRulerScale s;
    setRange(s, 0, 100, 0, 1);
    s.lineCount = GetParam().lineCount;
    // Has to follow setRange, which resets the visible part to the whole span.
    s.visibleHi = GetParam().visibleHi;
    s.generateMarks(true);
    std::vector<double> got;
    for (const Mark& m : marks(s))
        got.push_back(m.position);
    ASSERT_EQ(got.size(), GetParam().positions.size()) << testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], GetParam().positions[i], 1e-9) << i;
    // The first pass is told apart from the refinements by its hairline level alone.
    int first = 0;
    for (const Line& l : lines(s))
        first += l.level == 1;
    EXPECT_EQ(first, GetParam().firstPass);
    EXPECT_EQ(lines(s).size(), GetParam().positions.size());
    // Marks made by line count carry no value, so the list of label values stays empty.
    EXPECT_EQ(s.labelValues.count(), 0);
}

// The spacing is the span divided by the count less one. For 5 lines that is 25, of which 50, 25
// and 0 are visible up to 60; the halfway points 37.5 and 12.5 then complete the five. For 6 lines
// the spacing is 20 with four visible, and adding 50, 30 and 10 would make seven, so the first
// pass stands alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScaleLineCount,
    testing::Values(LineCountCase{5, 100, {100, 75, 50, 25, 0}, 5},
                    LineCountCase{7, 100, {100, 500.0 / 6, 400.0 / 6, 50, 200.0 / 6, 100.0 / 6, 0}, 7},
                    LineCountCase{3, 100, {100, 50, 0}, 3},
                    // Scrolled: a refinement halfway between the first lines.
                    LineCountCase{5, 60, {50, 25, 0, 37.5, 12.5}, 3},
                    // A refinement that would pass the count is dropped.
                    LineCountCase{6, 60, {60, 40, 20, 0}, 4}));

// \name Stepped mode

TEST(RulerScale, SteppedExampleGivesTheFullLists)
{
    CRulerScale s;
    // A span of 24 units over 240 pixels gives 10 pixels per unit, so a value v sits at (12 - v)
    // times 10: 6 at 60, -6 at 180.
    setRange(s, 0, 240, -12, 12);
    s.labelSize = 10;
    s.minStepDistance = 16;
    s.labelFormat = "%.0f";
    // Thinning is switched off so that the lists below are complete.
    s.hideOverlappingLabels = 0;
    s.steppings.add(stepping(1, 3, 6));
    s.generateMarks(true);
    // The ends come first, then zero, then the major step of 6, then the step of 3. The step of 1
    // gets no labels: its 10 pixels are less than the minimum distance of 16.
    EXPECT_EQ(marks(s), (std::vector<Mark>{{"12", 0},
                                           {"-12", 240},
                                           {"0", 120},
                                           {"6", 60},
                                           {"-6", 180},
                                           {"9", 30},
                                           {"3", 90},
                                           {"-3", 150},
                                           {"-9", 210}}));
    // Level 0 holds the fine lines at each unit. The positions 0, 120 and 240 are left out, since
    // the end and zero marks have their own lines at level 3.
    std::vector<Line> want;
    for (double p : {10,  20,  30,  40,  50,  60,  70,  80,  90,  100, 110,
                     130, 140, 150, 160, 170, 180, 190, 200, 210, 220, 230})
        want.push_back({0, p, 1});
    // A position is repeated at each level whose step reaches it: 60 and 180 appear at level 0,
    // here, and at level 2.
    for (double p : {30, 60, 90, 150, 180, 210})
        want.push_back({1, p, 0});
    want.push_back({2, 60, 0});
    want.push_back({2, 180, 0});
    for (double p : {0, 240, 120})
        want.push_back({3, p, 0});
    EXPECT_EQ(lines(s), want);
}

TEST(RulerScale, DuplicateLabelKeepsTheNearestValue)
{
    // Steps of 0.3 print "1", "2" and "3" several times under "%.0f": each text
    // once, at the mark whose value is nearest to the printed number; texts of
    // the end marks ("4", "0") go.
    CRulerScale s;
    // The maximum 4.2 prints as "4", which is why the steps 3.6 and 3.9 lose their labels to the
    // end mark, as 0.3 does to "0".
    setRange(s, 0, 400, 0, 4.2);
    s.labelSize = 10;
    s.minStepDistance = 16;
    s.labelFormat = "%.0f";
    s.hideOverlappingLabels = 0;
    s.steppings.add(stepping(0.3, 0.3, 0.3));
    s.generateMarks(true);
    std::vector<Mark> got = marks(s);
    // Stops the test on a wrong count, because the checks below index up to 4.
    ASSERT_EQ(got.size(), 5u) << testing::PrintToString(got);
    EXPECT_EQ(got[0], (Mark{"4", 0}));
    EXPECT_EQ(got[1], (Mark{"0", 400}));
    EXPECT_EQ(got[2].text, "3");
    EXPECT_NEAR(got[2].position, s.valueToPosition(false, true, 3.0), 1e-9);
    EXPECT_EQ(got[3].text, "2");
    // Of the steps that print "2", 2.1 is 0.1 away from the number and 1.8 is 0.2 away, so 2.1
    // wins. By the same rule 0.9 beats 1.2 for "1".
    EXPECT_NEAR(got[3].position, s.valueToPosition(false, true, 2.1), 1e-9);
    EXPECT_EQ(got[4].text, "1");
    EXPECT_NEAR(got[4].position, s.valueToPosition(false, true, 0.9), 1e-9);
}

// \name Endless passes and degenerate input end at once

struct MendCase
{
    const char* name;
    double lo, hi;
    const char* stepping;
    int lineCount;
    double visibleLo, visibleHi;
    size_t wantMarks; // the end marks at most
    int finestLevel;  // lowest hairline level expected, 4 for none
};

// An "x" reads as a step of 0, which skips that pass only, so the finest level left is 1. When no
// step is usable, just the end marks with their level 3 lines remain: a step of 1e-9 over a range
// of 10 would mean ten billion lines. A range that isn't finite, or a line count with nothing
// visible, makes nothing.
const MendCase kMends[] = {
    {"FineStepZero", 0, 10, "x/1/2", 0, 0, 200, 100, 1},
    {"AllStepsZero", 0, 10, "0/0/0", 0, 0, 200, 2, 3},
    {"TinyStep", 0, 10, "1e-9/1e-9/1e-9", 0, 0, 200, 2, 3},
    {"InfiniteStep", 0, 10, "1e308/1e308/1e308", 0, 0, 200, 2, 3},
    {"LineCountNothingVisible", 0, 10, "", 7, 500, 600, 0, 4},
    {"NaNMinimum", NAN, 10, "1/2/5", 0, 0, 200, 0, 4},
    {"InfiniteMaximum", 0, INFINITY, "1/2/5", 0, 0, 200, 0, 4},
};

class ScaleMends : public testing::TestWithParam<MendCase>
{
};

TEST_P(ScaleMends, EndsAndMakesNothingOrTheEndMarks)
{
    const MendCase& c = GetParam();
    CRulerScale s;
    setRange(s, 0, 200, c.lo, c.hi);
    s.visibleLo = c.visibleLo;
    s.visibleHi = c.visibleHi;
    s.labelSize = 10;
    s.minStepDistance = 16;
    s.labelFormat = "%.1f";
    s.lineCount = c.lineCount;
    // An empty text parses successfully to no steppings, so the line-count row passes here as
    // well.
    ASSERT_TRUE(CRuler::parseRulerStepping(CString(c.stepping), s.steppings));
    s.generateMarks(true);
    EXPECT_LE(marks(s).size(), c.wantMarks);
    // Starts one above the highest level, so it stays 4 when there are no lines at all.
    int finest = 4;
    for (const Line& l : lines(s))
        finest = std::min(finest, l.level);
    EXPECT_EQ(finest, c.finestLevel);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScaleMends, testing::ValuesIn(kMends),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RulerScale, DegenerateRanges)
{
    CRulerScale s;
    // Equal minimum and maximum leave no way to map values, so neither marks nor lines are made.
    setRange(s, 0, 200, 0, 0);
    s.labelFormat = "%.0f";
    s.steppings.add(stepping(1, 2, 5));
    s.generateMarks(true);
    EXPECT_TRUE(marks(s).empty());
    EXPECT_TRUE(lines(s).empty());
    // Here the value range is fine but the pixel span is empty: only the maximum's mark remains,
    // without a hairline.
    setRange(s, 50, 50, 0, 10);
    s.generateMarks(true);
    EXPECT_EQ(marks(s), (std::vector<Mark>{{"10", 50}}));
    EXPECT_TRUE(lines(s).empty());
}

// \name Property run

struct Case
{
    CRulerScale scale;
    std::string format;
};

// Repeats the label rules independently of the scale, so the property run doesn't check the code
// against itself. On a log scale 2500 becomes 2.5 with a "k" added after printing.
std::string printed(const std::string& format, bool isLog, double v)
{
    std::string suffix;
    if (isLog && v > 999.9)
    {
        v *= 0.001;
        suffix = "k";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format.c_str(), v);
    std::string out = buffer;
    // Matches only the bare "-0". A small negative value under "%.3f" prints "-0.000" and keeps
    // its sign.
    if (out == "-0")
        out = "0";
    return out + suffix;
}

TEST(RulerScaleProperty, MarksSitAtTheirValuesAndStayInside)
{
    // A fixed seed makes each run draw the same sequence, so the iteration number in a failure
    // message leads back to the same scale.
    std::mt19937 rng(0x1234u);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int runs = 0, labelled = 0;
    for (int iteration = 0; iteration < 600; ++iteration)
    {
        CRulerScale s;
        const int kind = iteration % 3; // linear, log, power
        const double pixels = 40 + unit(rng) * 1500;
        const bool down = unit(rng) < 0.5;
        const bool vertical = unit(rng) < 0.5;
        // The value range 0..1 is a filler, replaced further down; this call is here for the
        // positions and the visible part.
        setRange(s, down ? 0 : pixels, down ? pixels : 0, 0, 1);
        double lo, hi;
        if (kind == 1)
        {
            // The minimum lies between 1 and 1000 and the maximum is at least about twice that, so
            // a log range is always positive.
            lo = std::pow(10.0, unit(rng) * 3);
            hi = lo * std::pow(10.0, 0.3 + unit(rng) * 3);
            s.isLog = 1;
        }
        else
        {
            lo = (unit(rng) - 0.5) * std::pow(10.0, unit(rng) * 6 - 2);
            hi = lo + std::pow(10.0, unit(rng) * 6 - 2);
            // About one range in ten runs backwards, with the minimum above the maximum. That is
            // why later steps take the absolute difference and sort the ends.
            if (unit(rng) < 0.1)
                std::swap(lo, hi);
            if (kind == 2)
                s.exponent = 0.3 + unit(rng) * 3;
        }
        s.minValue = lo;
        s.maxValue = hi;
        s.labelSize = 4 + unit(rng) * 20;
        s.minStepDistance = 1.6 * s.labelSize;
        s.pixelScale = unit(rng) < 0.5 ? 1.0 : 2.0;
        s.hideOverlappingLabels = unit(rng) < 0.7;
        const std::string format = "%.3f";
        s.labelFormat = format.c_str();
        const double range = std::fabs(hi - lo);
        const int entries = 1 + int(unit(rng) * 3);
        for (int e = 0; e < entries; ++e)
        {
            // Puts between 2 and 42 major steps into the range, with a middle step of half and a
            // fine step of a tenth of the major one.
            const double major = range / (2 + unit(rng) * 40);
            CRulerStepping st = stepping(major / 10, major / 2, major);
            if (unit(rng) < 0.2)
            {
                // Sometimes the middle step is given as a fraction, from 0.05 to 0.25, instead of
                // an absolute value.
                st.isRelative[1] = 1;
                st.relativeStep[1] = 0.05 + unit(rng) * 0.2;
            }
            s.steppings.add(st);
        }
        s.generateMarks(vertical);
        ++runs;
        const double a = std::min(s.startPos, s.endPos), b = std::max(s.startPos, s.endPos);
        // Grows with the pixel span, since rounding errors in the mapping grow with it too.
        const double tol = 1e-7 * (b - a + 1);
        // Counts the leading marks exempt from the overlap rule: the two ends, plus the zero mark
        // when a linear range includes zero and the third label value is exactly 0. For -5..5 with
        // a zero mark that makes 3.
        const int keep = 2 + (!s.isLog && std::min(lo, hi) <= 0 && 0 <= std::max(lo, hi) &&
                                      s.labelValues.count() > 2 && s.labelValues[2] == 0.0
                                  ? 1
                                  : 0);
        // Values and marks are parallel lists; the loop reads both with the same index.
        ASSERT_EQ(s.labelValues.count(), s.marks.count());
        const double limit = s.pixelScale * s.labelSize;
        for (int i = 0; i < s.marks.count(); ++i)
        {
            const double v = s.labelValues[i];
            const double p = s.marks[i].position;
            EXPECT_NEAR(p, s.valueToPosition(false, true, v), tol) << iteration;
            EXPECT_EQ(str(s.marks[i].text), printed(format, s.isLog, v)) << iteration;
            EXPECT_GE(p, a - tol);
            EXPECT_LE(p, b + tol);
            if (i >= keep && s.hideOverlappingLabels)
            {
                ++labelled;
                // Compares with all other marks, the exempt ones included: an ordinary label has
                // to give way to an end mark, though the end marks needn't give way to each other.
                for (int j = 0; j < s.marks.count(); ++j)
                    if (j != i)
                        EXPECT_GE(std::fabs(s.marks[j].position - p), limit - 1e-9)
                            << iteration << " marks " << i << " and " << j;
            }
        }
        for (const Line& l : lines(s))
        {
            EXPECT_GE(l.position, a - tol) << iteration;
            EXPECT_LE(l.position, b + tol) << iteration;
        }
    }
    EXPECT_EQ(runs, 600);
    // Makes sure the overlap check had enough labels to work on, and didn't pass because thinning
    // had removed nearly everything.
    EXPECT_GT(labelled, 500);
}

// \name The ruler's text formats

struct SteppingCase
{
    const char* text;
    bool ok;
    std::vector<std::array<double, 3>> steps;
    std::vector<std::array<int, 3>> relative;
};

class RulerSteppingFormat : public testing::TestWithParam<SteppingCase>
{
};

TEST_P(RulerSteppingFormat, Parse)
{
    const SteppingCase& c = GetParam();
    CArray<CRulerStepping> out;
    // A leftover entry shows that parsing replaces the list instead of adding to it. For refused
    // text the expected list is empty, so the old entry must go in that case too.
    out.add(stepping(9, 9, 9));
    EXPECT_EQ(CRuler::parseRulerStepping(CString(c.text), out), c.ok);
    ASSERT_EQ(size_t(out.count()), c.steps.size());
    for (int i = 0; i < out.count(); ++i)
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_EQ(int(out[i].isRelative[j]), c.relative[size_t(i)][size_t(j)]);
            // A percentage is stored in its own field as a fraction, so the flag decides which of
            // the two fields holds the parsed number.
            const double got = out[i].isRelative[j] ? out[i].relativeStep[j] : out[i].step[j];
            EXPECT_DOUBLE_EQ(got, c.steps[size_t(i)][size_t(j)]) << i << " " << j;
        }
}

// In "10/5" the first number is used twice. A group of four numbers or a lone "7" refuses the
// whole text, even after a valid group, while blank text is accepted as no steppings. "50%" is
// stored as the relative step 0.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, RulerSteppingFormat,
    testing::Values(SteppingCase{"10/5", true, {{10, 10, 5}}, {{0, 0, 0}}},
                    SteppingCase{"10/5/2/1", false, {}, {}},
                    SteppingCase{"50%/10/2", true, {{0.5, 10, 2}}, {{1, 0, 0}}},
                    SteppingCase{"x/1/2", true, {{0, 1, 2}}, {{0, 0, 0}}}, SteppingCase{"   ", true, {}, {}},
                    SteppingCase{"", true, {}, {}},
                    SteppingCase{"1/2/5  10/20/50", true, {{1, 2, 5}, {10, 20, 50}}, {{0, 0, 0}, {0, 0, 0}}},
                    SteppingCase{"1/2/5 7", false, {}, {}}));

struct LengthsCase
{
    const char* text;
    bool ok;
    std::array<int32_t, 4> want;
};

class RulerHairlineLengths : public testing::TestWithParam<LengthsCase>
{
};

TEST_P(RulerHairlineLengths, Parse)
{
    // Filled with 7, a value no expected result contains, so an element the parser fails to write
    // would show up.
    int32_t out[4] = {7, 7, 7, 7};
    EXPECT_EQ(CRuler::parseHairlineLengths(CString(GetParam().text), out), GetParam().ok);
    // After a refusal the contents of the array aren't checked, so callers can't rely on them from
    // this test.
    if (GetParam().ok)
        EXPECT_EQ((std::array<int32_t, 4>{out[0], out[1], out[2], out[3]}), GetParam().want);
}

// Exactly four numbers are required, and repeated spaces count as one separator. Fractions round
// with halves away from zero, 2.5 to 3 and -2.5 to -3, and a word that isn't a number reads as 0.
INSTANTIATE_TEST_SUITE_P(Cases, RulerHairlineLengths,
                         testing::Values(LengthsCase{"2 4 6", false, {}},
                                         LengthsCase{"2 4 6 8 10", false, {}},
                                         LengthsCase{"2  4 6  8", true, {2, 4, 6, 8}},
                                         LengthsCase{"2.5 -2.5 x 10", true, {3, -3, 0, 10}},
                                         LengthsCase{"", false, {}}));

} // namespace
