/*
 * Checks parameter converters in the directions they work in: plain value to text, text to plain
 * value, and normalised 0..1 to plain or display value and back. The converters come from one
 * markup string that the ConverterTest fixture loads before a test and looks up by name; a
 * RangeInfo built inside the test supplies minimum, maximum and an optional named special value.
 * Tables of cases drive the parameterised suites, while single tests pin down curve formulas,
 * state names and string items with numbers worked out by hand. The last suite loads no
 * converters: it creates one object with one attribute and compares the error text.
 */
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/Converters/CAudioParamConverterEnum.h"
#include "Audio/Params/Converters/CAudioParamConverterFreq.h"
#include "ParamTestSupport.h"

#include <cmath>
#include <limits>
#include <ostream>

using namespace zun;
using namespace zuntest;

namespace
{

// The _name values are the keys used in the converter column of the tables, so renaming one here
// means renaming it there. Variants of a type differ in a few attributes, which lets neighbouring
// rows show the effect of an option on the same value. In state-names a semicolon separates states
// and a bar separates a state's long name from its short one.
const char* const kConverters = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-freq _name="freq" label="Hz"/>
    <audio:cvt-freq _name="freq-p2" scale-power="2"/>
    <audio:cvt-gain _name="gain1" decimals="1" label="dB"/>
    <audio:cvt-gain _name="gain0"/>
    <audio:cvt-gain _name="gain-thr" decimals="1" scale-threshold="0.5"/>
    <audio:cvt-bw _name="bw"/>
    <audio:cvt-enum _name="enum"/>
    <audio:cvt-enum _name="enum-abc" state-names="A;B;C"/>
    <audio:cvt-enum _name="enum-bool" is-boolean="true" state-names="Off;On"/>
    <audio:cvt-enum _name="enum-hp" state-names="Off;Hi-pass 24|HP24;Lo-shelf|Lo-shlf"/>
    <audio:cvt-percent _name="percent"/>
    <audio:cvt-ratio _name="ratio1" decimals="1"/>
    <audio:cvt-ratio _name="ratio2" decimals="2"/>
    <audio:cvt-real _name="real2" decimals="2"/>
    <audio:cvt-real _name="real0"/>
    <audio:cvt-text _name="text"/>
    <audio:cvt-time _name="ms" scale="0.001"/>
    <audio:cvt-time _name="ms-p" scale="0.001" is-precise="true"/>
    <audio:cvt-time _name="ms-x" scale="0.001" is-exact="true"/>
    <audio:cvt-time _name="ms-xp" scale="0.001" is-exact="true" is-precise="true"/>
    <audio:cvt-time _name="log" scale="1" is-log="true"/>
  </core:object>
</shared>)";

// A record of one value position with the given range (and a first special value).
struct RangeInfo
{
    // Minimum may be larger than maximum; the falling range 10..-10 is built this way. switchValue
    // counts only together with a switchName: with a null name the record gets no special value at
    // all, rather than an unnamed one at 0.
    RangeInfo(double min, double max, const char* switchName = nullptr, double switchValue = 0.0)
    {
        // One value position, matching the index 0 that the tests pass to the converters.
        info.elementSize = 1;
        info.minValues.add(min);
        info.maxValues.add(max);
        if (switchName)
        {
            info.switchValues.add(switchValue);
            info.switchNames.add(switchName);
        }
    }
    CAudioParamInfo info;
};

// Gives a test its own freshly loaded converter tree, so nothing a test does to a converter can
// reach the next one.
class ConverterTest : public SharedTreeFixture
{
protected:
    void SetUp() override
    {
        // This override replaces the base version, so the base setup has to be called by hand, and
        // before loadShared, which works on the fixture it prepares.
        SharedTreeFixture::SetUp();
        CError* e = loadShared(kConverters);
        // Success is a null error. A fatal failure in SetUp makes the framework skip the test
        // body, so a broken markup string shows up as a load error and not as a failed lookup in
        // cvt().
        ASSERT_EQ(e, nullptr) << errorText(e);
    }
    // Takes the bare name and adds the "cvt." path of the enclosing object. The tests use the
    // result without a null check, so the name must exist in kConverters.
    CAudioParamConverter* cvt(const std::string& name)
    {
        return find<CAudioParamConverter>(("cvt." + name).c_str());
    }
};

// ---------------------------------------------------------------------------
// value -> text

struct TextCase
{
    // One row of the value-to-text table. switchName stands last and has a default, so rows
    // without a special value can leave it out.
    const char* converter;
    double min, max;
    // As used in the rows: 0 is standard, 1 compact, 3 precise. Style 2 makes enumerations show
    // the short state name and leaves the frequency row at its standard form.
    int style;
    double value;
    const char* text;
    const char* switchName = nullptr; // first special value 0 with this name
};

// Lets the test framework print a readable row when a case fails. It is found by
// argument-dependent lookup, so it must stay in the same namespace as TextCase.
std::ostream& operator<<(std::ostream& os, const TextCase& c)
{
    return os << c.converter << " style " << c.style << " value " << c.value << " -> " << c.text;
}

// 20 / ln 10, the factor between a natural logarithm and decibels: dB = kDb * ln(gain).
const double kDb = 8.685889638065037;
// Equals 10^(db / 20), so -60 dB gives 0.001 and +20 dB gives 10. Rows use it to place a gain just
// beside a formatting limit, such as 9.94 and 9.96 dB, where a typed gain would be hard to read.
double fromDb(double db)
{
    return std::exp(db / kDb);
}

// Many rows sit in pairs around a limit where the format changes. Frequency 999 prints "999" but
// 1000 prints "1.00k"; 9.4 ms prints "9.40" but 9.6 ms prints "9.6". Special names are matched on
// the plain value and the limit itself is outside: percent 0.0049 gives "Off", 0.005 gives "0.5".
// Ratios below 1 are inverted, so 0.25 becomes "4.0:1". Compact time switches to seconds with a
// star, 1.5 s being "1.5*". Enumerations count from the minimum: with minimum 1, value 1 is "A".
const TextCase kTextCases[] = {
    // Frequency, standard steps at the Hz/kHz switch.
    {"freq", 20, 20000, 0, 99.94, "99.9"},
    {"freq", 20, 20000, 0, 100, "100"},
    {"freq", 20, 20000, 0, 999, "999"},
    {"freq", 20, 20000, 0, 1000, "1.00k"},
    {"freq", 20, 20000, 0, 1234, "1.23k"},
    {"freq", 20, 20000, 0, 9990, "9.99k"},
    {"freq", 20, 20000, 0, 10000, "10.0k"},
    {"freq", 20, 20000, 2, 20000, "20.0k"},
    {"freq", 20, 20000, 0, 20, "20.0"},
    {"freq", 20, 20000, 0, -5000, "-5000.0"},
    // Frequency, compact and precise.
    {"freq", 20, 20000, 1, 5, "5.0"},
    {"freq", 20, 20000, 1, 9, "9.0"},
    {"freq", 20, 20000, 1, 10, "10"},
    {"freq", 20, 20000, 1, 440, "440"},
    {"freq", 20, 20000, 1, 999.7, "1000"},
    {"freq", 20, 20000, 1, 1000, "1.0k"},
    {"freq", 20, 20000, 1, 1234, "1.2k"},
    {"freq", 20, 20000, 1, 10000, "10k"},
    {"freq", 20, 20000, 1, 12345, "12k"},
    {"freq", 20, 20000, 3, 1234, "1234.00"},
    // The first special value's name, within 0.005 of it, in every style.
    {"freq", 0, 20000, 0, 0.004, "Off", "Off"},
    {"freq", 0, 20000, 1, -0.004, "Off", "Off"},
    {"freq", 0, 20000, 2, 0.0049, "Off", "Off"},
    {"freq", 0, 20000, 0, 0.006, "0.0", "Off"},
    // Gain in decibels: 1 and 0 decimals, precise, compact.
    {"gain1", 0.01, 4, 0, 1.0, "0.0"},
    {"gain0", 0.01, 4, 0, 1.0, "0"},
    {"gain1", 0.01, 4, 3, 1.0, "0.00"},
    {"gain1", 0.01, 4, 1, 1.0, "0"},
    {"gain1", 0.01, 4, 0, 0.5, "-6.0"},
    {"gain0", 0.01, 4, 0, 0.5, "-6"},
    {"gain1", 0.01, 4, 3, 0.5, "-6.02"},
    {"gain1", 0.01, 4, 1, 0.5, "-6.0"},
    {"gain1", 0.01, 4, 0, 2.0, "6.0"},
    {"gain0", 0.01, 4, 0, 2.0, "6"},
    {"gain1", 0.01, 4, 3, 2.0, "6.02"},
    {"gain1", 0.01, 4, 1, 2.0, "6.0"},
    {"gain1", 0.01, 4, 0, 0.25, "-12.0"},
    {"gain0", 0.01, 4, 0, 0.25, "-12"},
    {"gain1", 0.01, 4, 3, 0.25, "-12.04"},
    {"gain1", 0.01, 4, 1, 0.25, "-12"},
    {"gain1", 0.01, 4, 0, 0.1, "-20.0"},
    {"gain1", 0.01, 4, 3, 0.1, "-20.00"},
    {"gain1", 0.01, 4, 1, 0.1, "-20"},
    {"gain1", 0.01, 4, 1, fromDb(-0.004), "0"},
    {"gain1", 0.01, 4, 1, fromDb(-0.04), "0.0"},
    {"gain1", 0.01, 4, 1, fromDb(9.94), "9.9"},
    {"gain1", 0.01, 4, 1, fromDb(9.96), "10"},
    {"gain1", 0.0630957, 4, 0, 0.0630957, "-24.0", "Off"},
    // No finite level: silence and below.
    {"gain1", 0.01, 4, 0, 0.0, "-inf"},
    {"gain1", 0.01, 4, 3, -1.0, "-inf"},
    // Bandwidth.
    {"bw", 0.1, 4, 0, 1, "1.00"},
    {"bw", 0.1, 4, 3, 1, "1.000"},
    {"bw", 0.1, 4, 1, 0.3333, "0.33"},
    {"bw", 0.1, 4, 3, 0.3333, "0.333"},
    // Percent.
    {"percent", -1, 1, 0, 0.5, "50.0"},
    {"percent", -1, 1, 1, 0.5, "50"},
    {"percent", -1, 1, 0, -0.125, "-12.5"},
    {"percent", -1, 1, 1, -0.125, "-13"},
    {"percent", -1, 1, 0, 0.0041, "0.4"},
    {"percent", -1, 1, 1, 0.0041, "0"},
    {"percent", -1, 1, 0, 0.0049, "Off", "Off"},
    {"percent", -1, 1, 0, -0.0049, "Off", "Off"},
    {"percent", -1, 1, 0, 0.005, "0.5", "Off"},
    // Ratio: 1 and 2 decimals, compact.
    {"ratio1", 0.05, 20, 0, 0.25, "4.0:1"},
    {"ratio2", 0.05, 20, 0, 0.25, "4.00:1"},
    {"ratio2", 0.05, 20, 1, 0.25, "4.0:1"},
    {"ratio1", 0.05, 20, 0, 0.1, "10:1"},
    {"ratio2", 0.05, 20, 0, 0.1, "10.0:1"},
    {"ratio2", 0.05, 20, 1, 0.1, "10:1"},
    {"ratio1", 0.05, 20, 0, 0.05, "20:1"},
    {"ratio2", 0.05, 20, 0, 0.05, "20.0:1"},
    {"ratio1", 0.05, 20, 0, 0.999, "1.0:1"},
    {"ratio2", 0.05, 20, 0, 0.999, "1.00:1"},
    {"ratio1", 0.05, 20, 0, 1.0, "1:1.0"},
    {"ratio2", 0.05, 20, 0, 1.0, "1:1.00"},
    {"ratio2", 0.05, 20, 1, 1.0, "1:1.0"},
    {"ratio1", 0.05, 20, 0, 2.0, "1:2.0"},
    {"ratio2", 0.05, 20, 0, 2.0, "1:2.00"},
    {"ratio1", 0.05, 20, 0, 20.0, "1:20"},
    {"ratio2", 0.05, 20, 0, 20.0, "1:20.0"},
    {"ratio2", 0.05, 20, 1, 20.0, "1:20"},
    // Real: 2 and 0 decimals, compact.
    {"real2", -200, 200, 0, 0.0, "0.00"},
    {"real0", -200, 200, 0, 0.0, "0"},
    {"real2", -200, 200, 1, 0.0, "0.0"},
    {"real2", -200, 200, 0, 1.5, "1.50"},
    {"real0", -200, 200, 0, 1.5, "2"},
    {"real2", -200, 200, 1, 1.5, "1.5"},
    {"real2", -200, 200, 0, -3.14159, "-3.14"},
    {"real0", -200, 200, 0, -3.14159, "-3"},
    {"real2", -200, 200, 1, -3.14159, "-3.1"},
    {"real2", -200, 200, 0, 9.94, "9.94"},
    {"real0", -200, 200, 0, 9.94, "10"},
    {"real2", -200, 200, 1, 9.94, "9.9"},
    {"real2", -200, 200, 1, 9.96, "10"},
    {"real2", -200, 200, 0, 123.456, "123.46"},
    {"real0", -200, 200, 0, 123.456, "123"},
    {"real2", -200, 200, 1, 123.456, "123"},
    {"real2", -200, 200, 0, -0.04, "-0.04"},
    {"real0", -200, 200, 0, -0.04, "0"},
    {"real2", -200, 200, 1, -0.04, "0.0"},
    // Time, milliseconds from seconds: standard, precise, exact, compact.
    {"ms", 0, 2, 0, 0.0, "0.00"},
    {"ms-p", 0, 2, 0, 0.0, "0.000"},
    {"ms-x", 0, 2, 0, 0.0, "0.00"},
    {"ms", 0, 2, 1, 0.0, "0"},
    {"ms", 0, 2, 0, 0.00006, "0.06"},
    {"ms-p", 0, 2, 0, 0.00006, "0.060"},
    {"ms-x", 0, 2, 0, 0.00006, "0.06"},
    {"ms", 0, 2, 1, 0.00006, "0.1"},
    {"ms", 0, 2, 0, 0.0012345, "1.23"},
    {"ms-p", 0, 2, 0, 0.0012345, "1.235"},
    {"ms-x", 0, 2, 0, 0.0012345, "1.23"},
    {"ms", 0, 2, 1, 0.0012345, "1.2"},
    {"ms", 0, 2, 0, 0.0099, "9.9"},
    {"ms-p", 0, 2, 0, 0.0099, "9.90"},
    {"ms-x", 0, 2, 0, 0.0099, "9.90"},
    {"ms", 0, 2, 1, 0.0099, "10"},
    {"ms", 0, 2, 0, 0.0123, "12.3"},
    {"ms-p", 0, 2, 0, 0.0123, "12.30"},
    {"ms-x", 0, 2, 0, 0.0123, "12.30"},
    {"ms", 0, 2, 1, 0.0123, "12"},
    {"ms", 0, 2, 0, 0.1234, "123"},
    {"ms-p", 0, 2, 0, 0.1234, "123.4"},
    {"ms-x", 0, 2, 0, 0.1234, "123.40"},
    {"ms", 0, 2, 1, 0.1234, "123"},
    {"ms", 0, 20, 1, 1.5, "1.5*"},
    {"ms", 0, 20, 1, 12.345, "12*"},
    {"ms", 0, 20, 0, 1.5, "1500"},
    {"ms-p", 0, 20, 0, 1.5, "1500.0"},
    {"ms-x", 0, 20, 0, 1.5, "1500.00"},
    {"ms-xp", 0, 20, 0, 1.5, "1500.000"},
    {"ms", 0, 2, 0, 0.0094, "9.40"},
    {"ms", 0, 2, 0, 0.0096, "9.6"},
    {"ms", -1, 2, 0, -0.0123, "-12.3"},
    // Enumeration.
    {"enum-abc", 0, 5, 0, 0, "A"},
    {"enum-abc", 0, 5, 0, 1, "B"},
    {"enum-abc", 0, 5, 0, 2, "C"},
    {"enum-abc", 0, 5, 0, 3, "Reserve"},
    {"enum-abc", 0, 5, 0, -1, "Reserve"},
    {"enum-abc", 0, 5, 1, -1, "Rsv"},
    {"enum-abc", 1, 5, 0, 1, "A"},
    {"enum-hp", 0, 2, 0, 1, "Hi-pass 24"},
    {"enum-hp", 0, 2, 2, 1, "HP24"},
    {"enum-hp", 0, 2, 0, 2, "Lo-shelf"},
    {"enum-hp", 0, 2, 2, 2, "Lo-shlf"},
    {"enum-hp", 0, 2, 1, 2, "Lo-"},
    {"enum", 0, 5, 0, 2.6, "3"},
    {"enum", 0, 5, 1, -2.5, "-3"},
};

// Joins the loaded tree with a table row as parameter. A suite needs a class of its own because
// the row type is part of the base class.
class ConverterTextTest : public ConverterTest, public testing::WithParamInterface<TextCase>
{
};

TEST_P(ConverterTextTest, WritesTheValue)
{
    const TextCase& c = GetParam();
    RangeInfo r(c.min, c.max, c.switchName, 0.0);
    // Stays empty because no row here uses the text converter; TextConverterShowsStringItems
    // covers values that refer to items.
    CAudioParamData items;
    EXPECT_EQ(str(cvt(c.converter)->valueToText(r.info, 0, items, c.style, c.value)), c.text);
}

// Without this line the rows would never run as tests. Test names end in the row's position, so
// inserting a row in the middle shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Table, ConverterTextTest, testing::ValuesIn(kTextCases));

// ---------------------------------------------------------------------------
// text -> value

struct ParseCase
{
    // One row of the text-to-value table, covering both entry points so that their different
    // treatment of range and failure can be compared side by side.
    const char* converter;
    double min, max;
    const char* text;
    bool parse; // parseValue instead of textToValue
    // Also checked when reading fails. textToValue then gives the range's minimum, while
    // parseValue gives a default that depends on the converter, for example 1.0 for gain and 0.5
    // for ratio.
    double value;
    bool ok;
    const char* switchName = nullptr; // first special value 0 with this name
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c)
{
    return os << c.converter << (c.parse ? " parse '" : " text '") << c.text << "'";
}

// textToValue clamps to the range and parseValue does not: "50k" gives 20000 from the first and
// 50000 from the second. For enumerations only textToValue adds the minimum, so "B" with minimum 1
// is 2 there and 1 from parseValue. A lone "4" reads as the ratio 4:1, thus 0.25, and "1:1" is
// expected as exactly 0.999. State names ignore case, and a text may run on after a short name
// ("lo-shlfXYZ") but not stop before its end ("HP2"). Special names such as "Off" do depend on
// case.
const ParseCase kParseCases[] = {
    // Frequency with the kHz suffix; anything else around the number fails.
    {"freq", 20, 20000, "1.5k", false, 1500, true},
    {"freq", 20, 20000, "1,5k", false, 1500, true},
    {"freq", 20, 20000, "2K", false, 2000, true},
    {"freq", 20, 20000, "1e3", false, 1000, true},
    {"freq", 20, 20000, "50k", false, 20000, true},
    {"freq", 20, 20000, "5", false, 20, true},
    {"freq", 20, 20000, "1.5 k", false, 20, false},
    {"freq", 20, 20000, "k", false, 20, false},
    {"freq", 20, 20000, "", false, 20, false},
    {"freq", 20, 20000, "440Hz", false, 20, false},
    {"freq", 20, 20000, "440Hz", true, 0, false},
    {"freq", 20, 20000, "50k", true, 50000, true},
    {"freq", 20, 20000, "Off", false, 20, true, "Off"},
    {"freq", 20, 20000, "off", false, 20, false, "Off"},
    // Gain in decibels.
    {"gain1", 0.01, 4, "-6", false, 0.5011872336272722, true},
    {"gain1", 0.01, 4, "-6,5", false, fromDb(-6.5), true},
    {"gain1", 0.01, 4, "0", false, 1.0, true},
    {"gain1", 0.01, 4, "+20", false, 4.0, true},
    {"gain1", 0.01, 4, "-60", false, 0.01, true},
    {"gain1", 0.01, 4, "-6 dB", false, 0.01, false},
    {"gain1", 0.01, 4, "", false, 0.01, false},
    {"gain1", 0.01, 4, "-inf", false, 0.01, false},
    {"gain1", 0.01, 4, "-6 dB", true, 1.0, false},
    {"gain1", 0.01, 4, "-60", true, 0.001, true},
    // Bandwidth.
    {"bw", 0.1, 4, "2.5", false, 2.5, true},
    {"bw", 0.1, 4, "9", false, 4, true},
    {"bw", 0.1, 4, "x", false, 0.1, false},
    {"bw", 0.1, 4, "x", true, 0.001, false},
    // Percent with a special name.
    {"percent", -1, 1, "50", false, 0.5, true},
    {"percent", -1, 1, "-12.5", false, -0.125, true},
    {"percent", -1, 1, "500", false, 1, true},
    {"percent", -1, 1, "500", true, 5, true},
    {"percent", -1, 1, "Off", false, 0, true, "Off"},
    {"percent", -1, 1, "OFF", false, -1, false, "Off"},
    {"percent", -1, 1, "5%", true, 0, false},
    // Ratio.
    {"ratio1", 0.05, 20, "4:1", false, 0.25, true},
    {"ratio1", 0.05, 20, "4", false, 0.25, true},
    {"ratio1", 0.05, 20, " 4 : 1 ", false, 0.25, true},
    {"ratio1", 0.05, 20, "4::1", false, 0.25, true},
    {"ratio1", 0.05, 20, "1:4", false, 4, true},
    {"ratio1", 0.05, 20, "1:1", false, 0.999, true},
    {"ratio1", 0.05, 20, "0:1", false, 0.05, false},
    {"ratio1", 0.05, 20, "4:1:2", false, 0.05, false},
    {"ratio1", 0.05, 20, "", false, 0.05, false},
    {"ratio1", 0.05, 20, "", true, 0.5, false},
    {"ratio1", 0.05, 20, "100:1", true, 0.01, true},
    // Real.
    {"real2", -5, 5, "-6,5", false, -5, true},
    {"real2", -5, 5, ".5", false, 0.5, true},
    {"real2", -5, 5, "5.", false, -5, false},
    {"real2", -5, 5, "1.e3", false, -5, false},
    {"real2", -5, 5, " 1", false, -5, false},
    {"real2", -5, 5, "12", true, 12, true},
    {"real2", -5, 5, "x", true, 0, false},
    // Time in display units.
    {"ms", 0, 1, "250", false, 0.25, true},
    {"ms", 0, 0.1, "250", false, 0.1, true},
    {"ms", 0.001, 1, "ms", false, 0.001, false},
    {"ms", 0.001, 1, "ms", true, 0, false},
    {"ms", 0.001, 1, "2000", true, 2, true},
    // Enumeration: numbers are plain values, names give base + position.
    {"enum-abc", 0, 2, "b", false, 1, true},
    {"enum-abc", 0, 2, " C\t", false, 2, true},
    {"enum-abc", 0, 2, "7", false, 2, true},
    {"enum-abc", 0, 2, "D", false, 0, false},
    {"enum-abc", 1, 3, "B", false, 2, true},
    {"enum-abc", 1, 3, "B", true, 1, true},
    {"enum-abc", 1, 3, "0x3", false, 3, true},
    {"enum-bool", 0, 1, "TRUE", false, 1, true},
    {"enum-bool", 0, 1, "1", false, 1, true},
    {"enum-bool", 0, 1, "False", false, 0, true},
    {"enum-bool", 0, 1, "on", false, 1, true},
    {"enum-bool", 5, 6, "true", true, 1, true},
    {"enum-hp", 0, 2, "hi-pass 24", false, 1, true},
    {"enum-hp", 0, 2, "hp24", false, 1, true},
    {"enum-hp", 0, 2, "HP2", false, 0, false},
    {"enum-hp", 0, 2, "lo-shlfXYZ", false, 2, true},
    {"enum", 0, 5, "3", false, 3, true},
    // Text: any text reads as 0.
    {"text", 0, 8388608, "anything", false, 0, true},
    {"text", 0, 8388608, "", true, 0, true},
};

class ConverterParseTest : public ConverterTest, public testing::WithParamInterface<ParseCase>
{
};

// Reads the text twice, with and without a success flag, and expects the same number both times.
TEST_P(ConverterParseTest, ReadsTheText)
{
    const ParseCase& c = GetParam();
    RangeInfo r(c.min, c.max, c.switchName, 0.0);
    CAudioParamConverter* converter = cvt(c.converter);
    // Starts as the opposite of the expected result, so a converter that forgets to write the flag
    // fails the check below.
    bool ok = !c.ok;
    const CString text(c.text);
    const double v =
        c.parse ? converter->parseValue(r.info, 0, text, &ok) : converter->textToValue(r.info, 0, text, &ok);
    // The tolerance grows with the expected value: about 1e-12 near zero and 2e-8 at 20000. The
    // fixed part keeps rows that expect 0 from demanding a relative error of nothing.
    EXPECT_NEAR(v, c.value, 1e-12 * (1 + std::fabs(c.value)));
    EXPECT_EQ(ok, c.ok);
    // A null flag is allowed on every path.
    const double again = c.parse ? converter->parseValue(r.info, 0, text, nullptr)
                                 : converter->textToValue(r.info, 0, text, nullptr);
    // Exact equality is right here: both calls take the same input, so passing a flag must not
    // change even the last bit.
    EXPECT_EQ(again, v);
}

INSTANTIATE_TEST_SUITE_P(Table, ConverterParseTest, testing::ValuesIn(kParseCases));

// ---------------------------------------------------------------------------
// value -> text -> value over each range's edges

struct RoundTripCase
{
    // One value that is written in standard style and read back by the same converter.
    const char* converter;
    double min, max;
    double value;
    double tolerance; // of the text's precision
};

std::ostream& operator<<(std::ostream& os, const RoundTripCase& c)
{
    return os << c.converter << " " << c.value;
}

// Tolerances follow the last digit printed. 20000 becomes "20.0k", whose last digit is worth 100,
// so half of that, 50, is allowed; 1000 becomes "1.00k" with a last digit worth 10, hence 5.
// Enumerations allow 0 because whole states must return exactly. When a format in kTextCases
// changes its number of decimals, these limits have to change with it.
const RoundTripCase kRoundTrips[] = {
    {"freq", 20, 20000, 20, 0.05},
    {"freq", 20, 20000, 20000, 50},
    {"freq", 20, 20000, 999, 0.5},
    {"freq", 20, 20000, 1000, 5},
    {"freq", 20, 20000, 440, 0.5},
    {"gain1", 0.01, 4, 0.01, 0.002},
    {"gain1", 0.01, 4, 4, 0.05},
    {"gain1", 0.01, 4, 1, 1e-12},
    {"bw", 0.1, 4, 0.1, 0.005},
    {"bw", 0.1, 4, 4, 0.005},
    {"percent", -1, 1, -1, 0.0005},
    {"percent", -1, 1, 0, 0.0005},
    {"percent", -1, 1, 1, 0.0005},
    {"ratio1", 0.05, 20, 0.05, 1e-9},
    {"ratio1", 0.05, 20, 20, 1e-9},
    {"ratio1", 0.05, 20, 0.25, 1e-9},
    {"real2", -200, 200, -200, 0.005},
    {"real2", -200, 200, 0, 0.005},
    {"real2", -200, 200, 200, 0.005},
    {"ms", 0.001, 2, 0.001, 1e-6},
    {"ms", 0.001, 2, 2, 1e-3},
    {"ms", 0.001, 2, 0.05, 1e-4},
    {"enum-abc", 0, 2, 0, 0},
    {"enum-abc", 0, 2, 2, 0},
    {"enum", -3, 3, -3, 0},
    {"enum", -3, 3, 3, 0},
};

class ConverterRoundTripTest : public ConverterTest, public testing::WithParamInterface<RoundTripCase>
{
};

TEST_P(ConverterRoundTripTest, TextReadsBackWithinItsPrecision)
{
    const RoundTripCase& c = GetParam();
    RangeInfo r(c.min, c.max);
    CAudioParamConverter* converter = cvt(c.converter);
    CAudioParamData items;
    const CString text = converter->valueToText(r.info, 0, items, CAudioParamConverter::kStandard, c.value);
    // Starts false, so success has to be reported explicitly.
    bool ok = false;
    const double back = converter->textToValue(r.info, 0, text, &ok);
    EXPECT_TRUE(ok) << str(text);
    // The intermediate text is added to the message because it tells which half went wrong, the
    // writing or the reading.
    EXPECT_NEAR(back, c.value, c.tolerance) << str(text);
}

INSTANTIATE_TEST_SUITE_P(Table, ConverterRoundTripTest, testing::ValuesIn(kRoundTrips));

// ---------------------------------------------------------------------------
// normalised <-> plain

struct ScaleCase
{
    // Only a converter and its range; the points to test are generated by the loop in the test.
    const char* converter;
    double min, max;
};

std::ostream& operator<<(std::ostream& os, const ScaleCase& c)
{
    return os << c.converter << " " << c.min << ".." << c.max;
}

// Enumerations are left out on purpose of the method: they round to whole states, so a normalised
// value between two states could not come back. The frequency, gain and "log" rows start above 0,
// since a logarithm of 0 is not finite. The row 10..-10 covers a range that falls.
const ScaleCase kScales[] = {
    {"real2", -200, 200},   {"real2", 10, -10},   {"percent", 0, 1},     {"freq", 20, 20000},
    {"freq-p2", 20, 20000}, {"gain1", 0.001, 16}, {"gain-thr", 0.01, 4}, {"bw", 0.1, 4},
    {"ratio1", 0.05, 20},   {"ms", 0.001, 2},     {"ms-x", 0.001, 2},    {"log", 1, 1000},
    {"text", 0, 8388608},
};

class ConverterScaleTest : public ConverterTest, public testing::WithParamInterface<ScaleCase>
{
};

// Pins both ends of the range first, then walks the curve between them. The inverse check alone
// would also pass for a curve that is consistent with itself but misses minimum or maximum.
TEST_P(ConverterScaleTest, NormalisedAndPlainAreInverse)
{
    const ScaleCase& c = GetParam();
    RangeInfo r(c.min, c.max);
    CAudioParamConverter* converter = cvt(c.converter);
    // The relative part scales with the limit; the absolute 1e-12 is what remains for rows whose
    // minimum is 0.
    EXPECT_NEAR(converter->normalizedToPlain(r.info, 0, 0.0), c.min, 1e-9 * std::fabs(c.min) + 1e-12);
    EXPECT_NEAR(converter->normalizedToPlain(r.info, 0, 1.0), c.max, 1e-9 * std::fabs(c.max) + 1e-12);
    // 65 points including both ends. Point 32 is 0.5, exactly where the two segments of "gain-thr"
    // meet.
    for (int i = 0; i <= 64; ++i)
    {
        // Sixty-fourths are exact in binary, so the input carries no rounding error of its own
        // into the 1e-12 comparison.
        const double n = i / 64.0;
        const double plain = converter->normalizedToPlain(r.info, 0, n);
        EXPECT_NEAR(converter->plainToNormalized(r.info, 0, plain), n, 1e-12) << "n " << n;
        // The display form takes its way back through the same scale.
        const double display = converter->normalizedToDisplay(r.info, 0, n);
        EXPECT_NEAR(converter->displayToNormalized(r.info, 0, display), n, 1e-12) << "n " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConverterScaleTest, testing::ValuesIn(kScales));

// The inverse test accepts any reversible curve, so this one fixes the shape: plain = min * (max /
// min)^n, here 20 * 1000^n.
TEST_F(ConverterTest, LogarithmicScaleMatchesItsClosedForm)
{
    RangeInfo r(20, 20000);
    // About 632.46, the value halfway along a logarithmic scale, where 1000^0.5 * 20 ends up.
    const double geometricMean = std::sqrt(20.0 * 20000.0);
    EXPECT_NEAR(cvt("freq")->normalizedToPlain(r.info, 0, 0.5), geometricMean, 1e-9);
    // Power 2: the plain value of n is that of sqrt(n) without the power.
    EXPECT_NEAR(cvt("freq-p2")->normalizedToPlain(r.info, 0, 0.25), geometricMean, 1e-9);
    // The way back squares the position: the mean lies at 0.5 without the power, and 0.5^2 is
    // 0.25.
    EXPECT_NEAR(cvt("freq-p2")->plainToNormalized(r.info, 0, geometricMean), 0.25, 1e-12);
    // Points away from the middle catch a curve that agrees with the formula only at the ends and
    // at the centre.
    for (double n : {0.1, 0.3, 0.77})
        EXPECT_NEAR(cvt("freq")->normalizedToPlain(r.info, 0, n), 20.0 * std::pow(1000.0, n), 1e-9);
}

// With a threshold the scale consists of two geometric segments that share gain 1.0, one from the
// minimum up to it and one from it to the maximum.
TEST_F(ConverterTest, ThresholdPutsUnityAtItsNormalisedPoint)
{
    RangeInfo r(0.01, 4);
    CAudioParamConverter* gain = cvt("gain-thr");
    // Compared exactly in both directions, so that the threshold position means 0 dB without a
    // rounding remainder.
    EXPECT_EQ(gain->normalizedToPlain(r.info, 0, 0.5), 1.0);
    EXPECT_EQ(gain->plainToNormalized(r.info, 0, 1.0), 0.5);
    // 0.75 is halfway through the upper segment from 1 to 4, giving 4^0.5 = 2. In the same way
    // 0.25 is halfway from 0.01 to 1, giving 0.1.
    EXPECT_NEAR(gain->normalizedToPlain(r.info, 0, 0.75), 2.0, 1e-12);
    EXPECT_NEAR(gain->plainToNormalized(r.info, 0, 2.0), 0.75, 1e-12);
    // Below the threshold: from min at 0 towards 1, geometric.
    EXPECT_NEAR(gain->normalizedToPlain(r.info, 0, 0.25), 0.1, 1e-12);
    // Decibels as the display value.
    EXPECT_NEAR(gain->normalizedToDisplay(r.info, 0, 0.75), 20 * std::log10(2.0), 1e-12);
}

TEST_F(ConverterTest, LinearMappingExtrapolatesButDisplayClamps)
{
    // A falling range makes order mistakes visible: clamping that assumes minimum below maximum
    // would give wrong ends here.
    RangeInfo falling(10, -10);
    CAudioParamConverter* real = cvt("real2");
    EXPECT_EQ(real->normalizedToPlain(falling.info, 0, 1.0), -10);
    // 10 + 1.5 * (-20) = -20: the plain mapping continues past the end of the range instead of
    // stopping at -10.
    EXPECT_EQ(real->normalizedToPlain(falling.info, 0, 1.5), -20);
    // -50 lies beyond the -10 end, which is normalised 1; 50 on the next line lies beyond the 10
    // end, which is 0.
    EXPECT_EQ(real->displayToNormalized(falling.info, 0, -50), 1.0);
    EXPECT_EQ(real->displayToNormalized(falling.info, 0, 50), 0.0);
    RangeInfo percent(0, 1);
    EXPECT_EQ(cvt("percent")->normalizedToDisplay(percent.info, 0, 0.25), 25.0);
    // 250 percent is plain 2.5, above the maximum of 1, so the result stops at 1.0.
    EXPECT_EQ(cvt("percent")->displayToNormalized(percent.info, 0, 250), 1.0);
}

TEST_F(ConverterTest, QuadraticAndTimeMappings)
{
    RangeInfo bw(0.1, 4);
    // Bandwidth follows the square of the position: 0.1 + 3.9 * 0.5^2 = 1.075.
    EXPECT_NEAR(cvt("bw")->normalizedToPlain(bw.info, 0, 0.5), 1.075, 1e-12);
    EXPECT_NEAR(cvt("bw")->plainToNormalized(bw.info, 0, 1.075), 0.5, 1e-12);
    // One range, three time curves at the same position: is-log gives the geometric mean, is-exact
    // is linear with 1 + 999 * 0.5 = 500.5, and the default is quadratic with 1 + 999 * 0.25 =
    // 250.75.
    RangeInfo t(1, 1000);
    EXPECT_NEAR(cvt("log")->normalizedToPlain(t.info, 0, 0.5), std::sqrt(1000.0), 1e-9);
    EXPECT_NEAR(cvt("ms-x")->normalizedToPlain(t.info, 0, 0.5), 500.5, 1e-12);
    EXPECT_NEAR(cvt("ms")->normalizedToPlain(t.info, 0, 0.5), 250.75, 1e-12);
    EXPECT_NEAR(cvt("ms")->plainToNormalized(t.info, 0, 250.75), 0.5, 1e-12);
    // Display units are plain divided by the scale: 250.75 / 0.001 = 250750. The tolerance is
    // wider because the number is a thousand times larger.
    EXPECT_NEAR(cvt("ms")->normalizedToDisplay(t.info, 0, 0.5), 250750, 1e-6);
}

TEST_F(ConverterTest, EnumerationRoundsToWholeStates)
{
    RangeInfo r(0, 5);
    CAudioParamConverter* e = cvt("enum");
    EXPECT_EQ(e->normalizedToPlain(r.info, 0, 0.5), 3.0); // 2.5 rounds away from zero
    // Gives -2.5, which must become -3. Rounding by adding 0.5 and taking the floor would give 3
    // above but -2 here, so both signs are needed.
    RangeInfo negative(-5, 0);
    EXPECT_EQ(e->normalizedToPlain(negative.info, 0, 0.5), -3.0);
}

// State names can come from the converter's attributes or from the parameter record. The test uses
// one record with a converter that has no names and with one that has three.
TEST_F(ConverterTest, RecordStateNamesFollowTheConverters)
{
    RangeInfo r(0, 5);
    // Long and short names are parallel lists, so they are added in pairs to keep a state's index
    // the same in both.
    r.info.stateNames.add("Xray");
    r.info.stateShortNames.add("X");
    r.info.stateNames.add("Yankee");
    r.info.stateShortNames.add("Ya");
    CAudioParamData items;
    CAudioParamConverter* plain = cvt("enum");
    EXPECT_EQ(str(plain->valueToText(r.info, 0, items, 0, 1)), "Yankee");
    EXPECT_EQ(str(plain->valueToText(r.info, 0, items, 2, 1)), "Ya");
    EXPECT_EQ(str(plain->valueToText(r.info, 0, items, 0, 2)), "Reserve");
    // The converter's own names come first; a higher index takes the record's.
    CAudioParamConverter* abc = cvt("enum-abc");
    EXPECT_EQ(str(abc->valueToText(r.info, 0, items, 0, 1)), "B");
    // Index 3 is past the converter's three names and also past the record's two. The record is
    // looked up with the same index, not with 3 - 3 = 0, which would have shown "Xray".
    EXPECT_EQ(str(abc->valueToText(r.info, 0, items, 0, 3)), "Reserve");
    bool ok = false;
    // Reading searches the record's names too, again without regard to case.
    EXPECT_EQ(plain->textToValue(r.info, 0, CString("yankee"), &ok), 1.0);
    EXPECT_TRUE(ok);
}

// The value is a position in the item list, counted from 1 and rounded to the nearest whole
// number, so 2.4 selects item 2 and 3.6 selects item 4.
TEST_F(ConverterTest, TextConverterShowsStringItems)
{
    RangeInfo r(0, 8388608);
    CAudioParamData items;
    items.addString(CString("one"));
    items.addString(CString("two"));
    const CByteBuffer raw(3);
    // A raw item has no text to show but still takes its place in the count, which makes "four"
    // item 4 and not item 3.
    items.addRaw(raw);
    items.addString(CString("four"));
    CAudioParamConverter* text = cvt("text");
    EXPECT_EQ(str(text->valueToText(r.info, 0, items, 0, 2.4)), "two");
    EXPECT_EQ(str(text->valueToText(r.info, 0, items, 1, 2.5)), ""); // item 3 is raw
    EXPECT_EQ(str(text->valueToText(r.info, 0, items, 0, 3.6)), "four");
    EXPECT_EQ(str(text->valueToText(r.info, 0, items, 0, 9)), "");
    // Far outside the range of any integer type, where a direct conversion from double would be
    // undefined. The expected result is the same empty text as for a missing item.
    EXPECT_EQ(str(text->valueToText(r.info, 0, items, 0, -1e300)), "");
}

TEST_F(ConverterTest, LabelsAndDiscreteFlag)
{
    EXPECT_EQ(str(cvt("freq")->label()), "Hz");
    EXPECT_EQ(str(cvt("gain1")->label()), "dB");
    // No label attribute was given, so the label is empty rather than some default unit.
    EXPECT_EQ(str(cvt("bw")->label()), "");
    EXPECT_FALSE(cvt("bw")->isDiscrete());
    // The state lists belong to the concrete enumeration class, hence the checked cast, and the
    // assertion stops the test before a null pointer is used.
    auto* e = objectAs<CAudioParamConverterEnum>(cvt("enum-hp"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->stateNames().count(), 3);
    // "Off" has no short name of its own but still fills slot 0. Otherwise "HP24" would move to
    // index 0 and no longer match its state.
    EXPECT_EQ(str(e->stateShortNames()[1]), "HP24");
}

TEST_F(ConverterTest, NonFiniteValuesGiveNamedTexts)
{
    RangeInfo r(-1, 1);
    CAudioParamData items;
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(str(cvt("real2")->valueToText(r.info, 0, items, 0, inf)), "inf");
    EXPECT_EQ(str(cvt("real2")->valueToText(r.info, 0, items, 1, -inf)), "-inf");
    // A ratio below 1 is shown as its reciprocal, and 1 / 0.0 is infinity in floating point, so
    // the infinite text lands on the left of the colon.
    EXPECT_EQ(str(cvt("ratio1")->valueToText(r.info, 0, items, 0, 0.0)), "inf:1");
    // 1e300 has 301 digits before the point; with the point and two decimals that makes 304
    // characters. A shorter result would mean the text was cut off.
    EXPECT_EQ(str(cvt("real2")->valueToText(r.info, 0, items, 0, 1e300)).size(), 304u);
}

// ---------------------------------------------------------------------------
// Initialisation

struct InitCase
{
    // One element with a single attribute, so an error can be traced to that attribute or to the
    // absence of a required one.
    const char* tag;
    const char* attr;
    const char* value;
    const char* message; // empty: accepted
};

std::ostream& operator<<(std::ostream& os, const InitCase& c)
{
    return os << c.tag << " " << c.attr << "=" << c.value;
}

// The "label" rows for ratio and time leave out the attribute that matters: ratio then reports an
// empty decimals value, which explains the two spaces in its message, and time reports a scale of
// 0. Gain and real load without decimals, as "gain0" and "real0" show. Rows at 10 and 11 mark the
// upper limit for decimals. The text "steep" is accepted as a power although it is no number,
// unlike 0 or -2.
const InitCase kInitCases[] = {
    {"audio:cvt-freq", "scale-power", "0", "Invalid 'scale-power' attribute value 0 specified."},
    {"audio:cvt-freq", "scale-power", "-2", "Invalid 'scale-power' attribute value -2 specified."},
    {"audio:cvt-freq", "scale-power", "steep", ""},
    {"audio:cvt-gain", "scale-threshold", "1.5", "Invalid 'scale-threshold' attribute value 1.5 specified."},
    {"audio:cvt-gain", "scale-threshold", "1", ""},
    {"audio:cvt-gain", "scale-threshold", "-0.5", ""},
    {"audio:cvt-gain", "decimals", "11", "Invalid 'decimals' attribute value 11 specified."},
    {"audio:cvt-gain", "decimals", "-1", "Invalid 'decimals' attribute value -1 specified."},
    {"audio:cvt-gain", "decimals", "10", ""},
    {"audio:cvt-ratio", "decimals", "0", "Invalid decimals 0 specified."},
    {"audio:cvt-ratio", "label", "x", "Invalid decimals  specified."},
    {"audio:cvt-ratio", "decimals", "10", ""},
    {"audio:cvt-real", "decimals", "11", "Invalid decimals 11 specified."},
    {"audio:cvt-real", "decimals", "0", ""},
    {"audio:cvt-real", "decimals", "10", ""},
    {"audio:cvt-time", "scale", "0", "Invalid scale 0.0000 specified."},
    {"audio:cvt-time", "scale", "-1", "Invalid scale -1.0000 specified."},
    {"audio:cvt-time", "label", "s", "Invalid scale 0.0000 specified."},
    {"audio:cvt-time", "scale", "0.001", ""},
};

// Builds on SharedTreeFixture directly, because the object under test is added by the test itself
// and the converter tree is not needed.
class ConverterInitTest : public SharedTreeFixture, public testing::WithParamInterface<InitCase>
{
};

TEST_P(ConverterInitTest, ChecksItsAttributes)
{
    const InitCase& c = GetParam();
    CObject* o = nullptr;
    const std::string text = errorText(addObject(o, c.tag, "c", {{c.attr, c.value}}));
    // An accepted object must produce no error text at all, so this branch compares the whole
    // string.
    if (*c.message == 0)
        EXPECT_EQ(text, "");
    else
    {
        // Searched as a part of the text, since the error also carries context around the message,
        // such as the name checked next.
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(text.find("// c"), std::string::npos) << text; // the full name as context
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ConverterInitTest, testing::ValuesIn(kInitCases));

} // namespace
