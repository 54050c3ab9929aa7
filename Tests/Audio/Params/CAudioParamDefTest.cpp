/*
 * Checks how audio parameter definitions written as XML attributes become the CAudioParamInfo that
 * the rest of the code reads. The fixture loads kDocument into the shared tree before each test,
 * and the tests then look definitions up by path and inspect ranges, defaults, flags, switch
 * values and state names. Refused definitions are driven by a table: each row is added as a new
 * object on top of the same tree, so it can refer to the converters loaded there. Expected numbers
 * are in stored units, after the converter has translated the display text.
 */
#include "Audio/Params/CAudioParamDef.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "ParamTestSupport.h"

#include <ostream>

using namespace zun;
using namespace zuntest;

namespace
{

// In def-values a semicolon separates groups, a comma separates elements and blanks separate the
// values of one element. For band, "1k 0 1,2k 6 0.5;100 -3 2" gives group 0 two elements and group
// 1 one element, each of three values, one per converter. Parameters name their converters by full
// path, so renaming one here breaks the parameters that use it, the paths in kDefErrors and the
// lookup in FindObjectCheckedKnowsTheClass.
const char* const kDocument = R"(<shared>
  <core:object _name="audio">
    <core:object _name="paramcvt">
      <audio:cvt-freq _name="freq" label="Hz"/>
      <audio:cvt-gain _name="gain" decimals="1" label="dB"/>
      <audio:cvt-bw _name="bw"/>
      <audio:cvt-enum _name="enum-enable" is-boolean="true" state-names="Off;On"/>
      <audio:cvt-enum _name="enum"/>
      <audio:cvt-text _name="text"/>
      <audio:cvt-time _name="time-ms" scale="0.001" label="ms"/>
    </core:object>
    <audio:param _name="param-enable-viz" element-size="1" is-global="true"
                 converter="shared::audio.paramcvt.enum-enable" min-values="0" max-values="1" def-values="0"/>
    <core:object _name="modMain">
      <audio:param _name="band" element-size="3" is-storable="true" visual-name="Band"
                   converter="shared::audio.paramcvt.freq" converter2="shared::audio.paramcvt.gain"
                   converter3="shared::audio.paramcvt.bw"
                   min-values="20 -24 0.1" max-values="20k   24 4"
                   def-values="1k 0 1,2k 6 0.5;100 -3 2"/>
      <audio:param _name="cutoff" element-size="1" is-persistent="true" is-storable="true"
                   converter="shared::audio.paramcvt.freq" min-values="10" max-values="20000"
                   switch-values="10,x,20" switch-names="Off" def-values="1k"/>
      <audio:param _name="lowcut" element-size="1" is-global="true" is-single-group="true"
                   converter="shared::audio.paramcvt.freq" min-values="10" max-values="20000"
                   switch-values="10,20" switch-names="Off" def-values="Off"/>
      <audio:param _name="type" element-size="1" is-single-element="true"
                   converter="shared::audio.paramcvt.enum" min-values="0" max-values="3"
                   state-names="Off;Peaking;Lo-shelf|Lo-shlf; Hi-shelf | Hi-shlf-long ;|"
                   def-values="Lo-shelf" param-registry="plugin.param-registry-eq"/>
      <audio:param _name="attack" element-size="1" is-storable="true"
                   converter="shared::audio.paramcvt.time-ms" min-values="0.1" max-values="500"
                   def-values="10;20;30"/>
      <audio:param _name="names" element-size="1" data-type="string" is-storable="true"
                   converter="shared::audio.paramcvt.text" min-values="ignored" def-values="Main,Side bus"/>
      <audio:param _name="blob" element-size="1" data-type="raw" is-global="true"
                   converter="shared::audio.paramcvt.text" def-values="x;y"/>
      <audio:param _name="String" element-size="1" data-type="String"
                   converter="shared::audio.paramcvt.gain" min-values="-6" max-values="6" def-values="-6"/>
    </core:object>
  </core:object>
</shared>)";

class ParamDefTest : public SharedTreeFixture
{
protected:
    // The base fixture goes first, since the document is loaded into the tree it provides. A fatal
    // failure here makes the test framework skip the test body, so no test runs against a
    // half-loaded document.
    void SetUp() override
    {
        SharedTreeFixture::SetUp();
        CError* e = loadShared(kDocument);
        ASSERT_EQ(e, nullptr) << errorText(e);
    }
    const CAudioParamInfo& info(const char* name)
    {
        // Static because the function returns a reference: the fallback for a name that is not
        // found must outlive the call.
        static CAudioParamInfo none;
        CAudioParamDef* def = find<CAudioParamDef>((std::string("audio.modMain.") + name).c_str());
        return def ? def->info : none;
    }
    // Copies a group into one flat vector, element after element, so that it can be compared as a
    // whole. With three values per element, index 3 is the first value of element 1. A group
    // without values gives an empty vector.
    static std::vector<double> values(const CAudioParamStorage& s, int g)
    {
        const double* v = s.groupValues(g);
        return v ? std::vector<double>(v, v + s.elementCount(g) * s.valuesPerElement())
                 : std::vector<double>{};
    }
};

TEST_F(ParamDefTest, NumericElementOfThreeConverters)
{
    const CAudioParamInfo& i = info("band");
    EXPECT_EQ(i.elementSize, 3);
    EXPECT_EQ(i.dataType, 0);
    EXPECT_TRUE(i.isStorable);
    // The definition sets only is-storable, so a storable parameter counts as global too.
    EXPECT_TRUE(i.isGlobal);
    EXPECT_FALSE(i.isPersistent);
    EXPECT_EQ(str(i.visualName), "Band");
    EXPECT_EQ(str(i.name), "audio.modMain.band");
    ASSERT_EQ(i.converters.count(), 3);
    EXPECT_EQ(str(i.converters[1]->label()), "dB");
    EXPECT_EQ(i.minValues[0], 20);
    EXPECT_EQ(i.maxValues[0], 20000);
    // The gain converter turns decibels into a linear factor, 10^(dB/20): -24 gives about 0.063,
    // 24 about 15.85, and the default of 6 below about 1.995.
    EXPECT_NEAR(i.minValues[1], 0.0630957344480193, 1e-12); // -24 dB
    EXPECT_NEAR(i.maxValues[1], 15.848931924611133, 1e-12);
    EXPECT_EQ(i.maxValues[2], 4);
    ASSERT_EQ(i.defaults.groupCount(), 2);
    const std::vector<double> g0 = values(i.defaults, 0);
    ASSERT_EQ(g0.size(), 6u);
    EXPECT_EQ(g0[0], 1000);
    EXPECT_EQ(g0[1], 1.0);
    EXPECT_EQ(g0[3], 2000);
    EXPECT_NEAR(g0[4], 1.9952623149688795, 1e-12);
    EXPECT_EQ(values(i.defaults, 1)[0], 100);
    // Two elements of three values in group 0 make 6; the three values of group 1 are not added.
    EXPECT_EQ(i.defaults.defaultValueCount(), 6);
}

TEST_F(ParamDefTest, RoleFlagsAndSwitchValues)
{
    const CAudioParamInfo& cutoff = info("cutoff");
    EXPECT_TRUE(cutoff.isPersistent);
    // Persistent wins over storable: the definition asks for both, and the storable flag ends up
    // cleared while global is set.
    EXPECT_FALSE(cutoff.isStorable);
    EXPECT_TRUE(cutoff.isGlobal);
    // One bad part discards every special value, and the names are not read.
    EXPECT_EQ(cutoff.switchValues.count(), 0);
    EXPECT_EQ(cutoff.switchNames.count(), 0);
    EXPECT_EQ(values(cutoff.defaults, 0), std::vector<double>{1000});

    const CAudioParamInfo& lowcut = info("lowcut");
    EXPECT_TRUE(lowcut.isGlobal);
    EXPECT_FALSE(lowcut.isStorable);
    EXPECT_TRUE(lowcut.isSingleGroup);
    ASSERT_EQ(lowcut.switchValues.count(), 2);
    // One name is given for two switch values. The list is filled up with an empty name, so both
    // lists can be read with the same index.
    ASSERT_EQ(lowcut.switchNames.count(), 2);
    EXPECT_EQ(str(lowcut.switchNames[0]), "Off");
    EXPECT_EQ(str(lowcut.switchNames[1]), "");
    // The default is written as "Off", which is looked up among the switch names and replaced by
    // the value at that position, 10.
    EXPECT_EQ(values(lowcut.defaults, 0), std::vector<double>{10});
    CAudioParamData items;
    // 10.04 is not exactly 10 but still shows the switch name, so the match allows a small
    // difference.
    EXPECT_EQ(str(lowcut.converters[0]->valueToText(lowcut, 0, items, 0, 10.04)), "Off");
}

TEST_F(ParamDefTest, EnumerationWithRecordStateNames)
{
    const CAudioParamInfo& i = info("type");
    EXPECT_FALSE(i.isGlobal);
    EXPECT_TRUE(i.isSingleElement);
    EXPECT_EQ(str(i.registryName), "plugin.param-registry-eq");
    // Each record is a long name with an optional short name after a bar, and blanks around both
    // are dropped. "Hi-shlf-long" comes back as its first 7 characters, "Hi-shlf". A record that
    // is just a bar is kept as a name and not split.
    ASSERT_EQ(i.stateNames.count(), 5);
    EXPECT_EQ(str(i.stateNames[2]), "Lo-shelf");
    EXPECT_EQ(str(i.stateShortNames[2]), "Lo-shlf");
    EXPECT_EQ(str(i.stateNames[3]), "Hi-shelf");
    EXPECT_EQ(str(i.stateShortNames[3]), "Hi-shlf");
    EXPECT_EQ(str(i.stateNames[4]), "|");
    EXPECT_EQ(str(i.stateShortNames[4]), "");
    // A default given as a state name is stored as its index: Off 0, Peaking 1, Lo-shelf 2.
    EXPECT_EQ(values(i.defaults, 0), std::vector<double>{2});
}

TEST_F(ParamDefTest, TimeDefaultsInDisplayUnits)
{
    const CAudioParamInfo& i = info("attack");
    // Limits and defaults are both written in milliseconds and stored in seconds through the
    // converter's scale of 0.001, so 0.1 becomes 0.0001 and the third default, 30, becomes 0.03.
    EXPECT_NEAR(i.minValues[0], 0.0001, 1e-15);
    EXPECT_NEAR(i.maxValues[0], 0.5, 1e-15);
    ASSERT_EQ(i.defaults.groupCount(), 3);
    EXPECT_NEAR(values(i.defaults, 2)[0], 0.03, 1e-15);
}

TEST_F(ParamDefTest, StringAndRawDefinitions)
{
    const CAudioParamInfo& names = info("names");
    EXPECT_EQ(names.dataType, 1);
    // The text "ignored" in min-values causes no error: a string parameter gets this fixed range
    // whatever the definition says.
    EXPECT_EQ(names.minValues[0], 0);
    EXPECT_EQ(names.maxValues[0], 8388608);
    // The values of a string parameter are item ids held as doubles. The texts live in the item
    // set of the defaults, hence the cast back to an integer before each lookup.
    const std::vector<double> ids = values(names.defaults, 0);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(str(names.defaults.items().getString(int32_t(ids[1]))), "Side bus");
    CAudioParamData none;
    EXPECT_EQ(str(names.converters[0]->valueToText(names, 0, names.defaults.items(), 0, ids[0])), "Main");

    const CAudioParamInfo& blob = info("blob");
    EXPECT_EQ(blob.dataType, 2);
    ASSERT_EQ(blob.defaults.groupCount(), 2);
    // For raw data the default text sets only the number of groups. "x;y" gives two, each with an
    // empty item of its own, and the letters are not stored.
    EXPECT_EQ(blob.defaults.items().getRaw(int32_t(values(blob.defaults, 1)[0])).size(), 0);
    EXPECT_EQ(blob.defaults.items().count(), 2);

    // Only the exact text "string" makes a string parameter.
    EXPECT_EQ(info("String").dataType, 0);
}

TEST_F(ParamDefTest, FindObjectCheckedKnowsTheClass)
{
    CAudioParamDef* def = nullptr;
    CError* e = m_shared->findObjectChecked(def, CString("audio.param-enable-viz"));
    EXPECT_EQ(e, nullptr) << errorText(e);
    EXPECT_NE(def, nullptr);
    // The object exists but is a converter, not a parameter. The checked lookup reports that as an
    // error of its own.
    const std::string text = errorText(m_shared->findObjectChecked(def, CString("audio.paramcvt.freq")));
    EXPECT_NE(text.find("Incompatible type of object"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// Refused definitions

struct DefErrorCase
{
    const char* name;
    std::vector<std::pair<const char*, const char*>> attrs;
    const char* message;
};

// Lets the test framework print a failing row by its name instead of dumping the bytes of the
// struct.
std::ostream& operator<<(std::ostream& os, const DefErrorCase& c)
{
    return os << c.name;
}

// Loading stops at the first fault, so each row is valid up to the step it aims at; a new row
// needs the same care or it will hit an earlier message. In "one maximum for two" the third
// minimum is surplus and is accepted. In "zero range" element 1 runs from 2 to 2. In "short
// element" the second element has one value of two, and position 5 is the end of "1 1,1".
const DefErrorCase kDefErrors[] = {
    {"no element size", {{"def-values", "1"}}, "Invalid element size  specified."},
    {"element size 0", {{"element-size", "0"}}, "Invalid element size 0 specified."},
    {"element size -3", {{"element-size", "-3"}}, "Invalid element size -3 specified."},
    {"element size text", {{"element-size", "two"}}, "Invalid element size two specified."},
    {"raw of two",
     {{"element-size", "2"}, {"data-type", "raw"}},
     "Invalid element size 2 for non-float data"},
    {"missing converters",
     {{"element-size", "3"}, {"converter", "shared::audio.paramcvt.freq"}},
     "Audio parameter converter '' not found."},
    {"wrong class",
     {{"element-size", "1"}, {"converter", "shared::audio.param-enable-viz"}},
     "Audio parameter converter 'shared::audio.param-enable-viz' not found."},
    {"one minimum for two",
     {{"element-size", "2"},
      {"converter", "shared::audio.paramcvt.bw"},
      {"converter2", "shared::audio.paramcvt.bw"},
      {"min-values", "1"}},
     "Not enough minimum values defined 1 (should be 2)."},
    {"one maximum for two",
     {{"element-size", "2"},
      {"converter", "shared::audio.paramcvt.bw"},
      {"converter2", "shared::audio.paramcvt.bw"},
      {"min-values", "1 2 3"},
      {"max-values", "4"}},
     "Not enough maximum values defined 1 (should be 2)."},
    {"zero range",
     {{"element-size", "2"},
      {"converter", "shared::audio.paramcvt.bw"},
      {"converter2", "shared::audio.paramcvt.bw"},
      {"min-values", "1 2"},
      {"max-values", "4 2"}},
     "Zero default min-max values difference detected in element 1."},
    {"no defaults",
     {{"element-size", "1"},
      {"converter", "shared::audio.paramcvt.bw"},
      {"min-values", "1"},
      {"max-values", "2"}},
     "Default values parsing error."},
    {"short element",
     {{"element-size", "2"},
      {"converter", "shared::audio.paramcvt.bw"},
      {"converter2", "shared::audio.paramcvt.bw"},
      {"min-values", "1 1"},
      {"max-values", "2 2"},
      {"def-values", "1 1,1"}},
     "Not enough default elements at pos 5."},
    {"missing state item",
     {{"element-size", "1"},
      {"converter", "shared::audio.paramcvt.enum"},
      {"min-values", "0"},
      {"max-values", "2"},
      {"state-names", "@/no-such-item"}},
     "No state names data available in '@/no-such-item'."},
};

class ParamDefErrorTest : public ParamDefTest, public testing::WithParamInterface<DefErrorCase>
{
};

TEST_P(ParamDefErrorTest, FailsWithItsMessageAndName)
{
    const DefErrorCase& c = GetParam();
    CObject* o = nullptr;
    const std::string text = errorText(addObject(o, "audio:param", "bad", c.attrs));
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    // The error text must also name the object, so that a fault can be found in a large document.
    EXPECT_NE(text.find("// bad"), std::string::npos) << text;
}

// No name generator is passed, because the row names contain blanks, which test names may not. The
// tests are numbered instead.
INSTANTIATE_TEST_SUITE_P(Table, ParamDefErrorTest, testing::ValuesIn(kDefErrors));

TEST_F(ParamDefTest, ZeroRangeFailsAfterTheFirstMaximum)
{
    CObject* o = nullptr;
    CError* e = addObject(o, "audio:param", "bad",
                          {{"element-size", "2"},
                           {"converter", "shared::audio.paramcvt.bw"},
                           {"converter2", "shared::audio.paramcvt.bw"},
                           {"min-values", "1 2"},
                           {"max-values", "4 2"}});
    EXPECT_NE(errorText(e), "");
    // The object is handed back even though loading failed, so its partly filled info can be
    // inspected.
    auto* def = objectAs<CAudioParamDef>(o);
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->info.maxValues.count(), 2);
    // Element 0, with range 1 to 4, is stored before element 1 is refused for its range 2 to 2.
    // Checking all ranges before storing would break this.
    EXPECT_EQ(def->info.maxValues[0], 4);
}

} // namespace
