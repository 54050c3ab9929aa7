/*
 * Loads process definitions from XML text and checks what the resulting definition objects hold. A
 * fixture loads one large document and keeps its main definition, whose attributes, typed child
 * lists and parameter creation the first tests examine. Beside it, one table drives the resolver
 * of relative names, and another loads small faulty documents and searches the error text for a
 * message and the element's full name. Several expectations follow the order of the elements in
 * the XML, so moving one there can change a result here.
 */
#include "Audio/Graph/CAudioProcessDef.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "GraphTestSupport.h"

#include <string>

using namespace zun;
using namespace zuntest;

namespace
{

// The document holds deliberate traps. Index 1 is allocated twice, the "eq" group carries an
// allocation that must not reach the definition, "hidden" sits one level too deep to be collected
// although it is global, and "stranger" uses an element kind with no list of its own. The group
// also stands before the definition's own storage element, which fixes the order of the storage
// list.
const char* const kGraph = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="2"/>
  </core:object>
  <core:object _name="audio">
    <audio:process-def _name="modMain" is-auto-links="true" is-smooth-update="true"
                       stack-param="^count" multiband-freq-param="freq" multiband-count-param="bands"
                       stack-index-shift="2" bypass-state-id="3" is-comp-input="true"
                       input-combo-mode="avg" is-channel-stack="1">
      <audio:param _name="gain" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="-24" max-values="24" def-values="1.5"/>
      <audio:param _name="scratch" element-size="1" converter="shared::cvt.real"
                   min-values="0" max-values="1" def-values="0.25"/>
      <core:object _name="eq">
        <audio:param _name="freq" element-size="1" is-global="true" converter="shared::cvt.real"
                     min-values="10" max-values="20000" def-values="1000"/>
        <audio:param-alloc _name="ignored" param-name="freq" index="9"/>
        <audio:param-shared-storage _name="gs" param="freq" data-name="eq-freq" storage-type="local"/>
        <audio:param-filter-bypass-ms _name="gf" src="a" dst="b"/>
        <core:object _name="deeper">
          <audio:param _name="hidden" element-size="1" is-global="true" converter="shared::cvt.real"
                       min-values="0" max-values="1" def-values="0"/>
        </core:object>
      </core:object>
      <audio:param-alloc _name="a1" param-name="gain" index="1"/>
      <audio:param-alloc _name="a2" param-name="scratch" index="1"/>
      <audio:param-alloc _name="a3" param-name="gain" index="0" use-all-groups="true"/>
      <audio:param-remap _name="r" orig="x" new="^y"/>
      <audio:param-shared-storage _name="s" param="gain" data-name="gain-item" storage-type="global"/>
      <audio:process-def _name="inner" is-prototype="true" input-combo-mode="max"/>
      <audio:process-def _name="other" is-outoforder="true" input-combo-mode="Max"/>
      <audio:process-link _name="l1" src="*" dst="inner"/>
      <audio:process-link _name="l2" src="inner/1" dst="other/0x10" state-id="2"/>
      <audio:process-link _name="l3" src="other" dst="*" bypass-state-id="3 x -1 7"/>
      <audio:process-link _name="l4" src="inner" dst="*" state-id="2"/>
      <audio:process-bypass-state _name="b" id="3" param="gain" range="[0;1]"/>
      <audio:process-unknown _name="stranger" src="a" dst="b"/>
    </audio:process-def>
    <audio:process-def _name="empty"/>
  </core:object>
</shared>)";

// Keeps def as a borrowed pointer into the loaded tree; the fixture looks it up afresh for each
// test and does not delete it.
class ProcessDefTest : public GraphTreeFixture
{
protected:
    void SetUp() override
    {
        GraphTreeFixture::SetUp();
        CError* e = loadShared(kGraph);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use def
        // without checking it for null.
        ASSERT_EQ(e, nullptr) << errorText(e);
        def = find<CAudioProcessDef>("audio.modMain");
        ASSERT_NE(def, nullptr);
    }
    CAudioProcessDef* def = nullptr;
};

TEST_F(ProcessDefTest, CommonAttributesAreRead)
{
    EXPECT_TRUE(def->isSmoothUpdate);
    // Naming a stack parameter or multiband parameters does not switch the feature on. The
    // document gives all three names but neither flag, so both flags stay false.
    EXPECT_FALSE(def->isStacked);
    EXPECT_FALSE(def->isMultiband);
    EXPECT_TRUE(def->isChannelStack);
    // The caret is stored as written. The name is not resolved at load, since the process name it
    // is relative to is not known until a process is made.
    EXPECT_EQ(str(*def->stackParam), "^count");
    EXPECT_EQ(str(*def->multibandFreqParam), "freq");
    EXPECT_EQ(str(*def->multibandCountParam), "bands");
    EXPECT_EQ(def->stackIndexShift, 2);
    EXPECT_EQ(def->bypassStateId, 3);
    EXPECT_TRUE(def->isCompInput);
    EXPECT_EQ(def->inputComboMode, CAudioProcessDefBase::kComboAverage);
    EXPECT_TRUE(def->isAutoLinks);

    CAudioProcessDef* empty = find<CAudioProcessDef>("audio.empty");
    ASSERT_NE(empty, nullptr);
    // Four flags share one expectation, so a failure here says that one of them is set but not
    // which.
    EXPECT_FALSE(empty->isSmoothUpdate || empty->isPrototype || empty->isOutOfOrder || empty->isCompInput);
    EXPECT_EQ(empty->stackIndexShift, 0);
    EXPECT_EQ(empty->bypassStateId, 0);
    EXPECT_EQ(empty->inputComboMode, CAudioProcessDefBase::kComboSum);
    // A missing attribute leaves an empty string behind the pointer, so the text can be tested
    // without a null check first.
    EXPECT_TRUE(empty->stackParam->isEmpty());
    EXPECT_EQ(empty->subDefs.count(), 0);
    // A state without links gives null and not an empty list, so callers must test the pointer
    // before they use it.
    EXPECT_EQ(empty->linksOfState(-1), nullptr);
}

TEST_F(ProcessDefTest, ChildrenAreSortedIntoTypedLists)
{
    ASSERT_EQ(def->subDefs.count(), 2);
    EXPECT_EQ(str(def->subDefs[0]->getName()), "inner");
    EXPECT_TRUE(def->subDefs[0]->isPrototype);
    EXPECT_EQ(def->subDefs[0]->inputComboMode, CAudioProcessDefBase::kComboMaximum);
    EXPECT_EQ(str(def->subDefs[1]->getName()), "other");
    EXPECT_TRUE(def->subDefs[1]->isOutOfOrder);
    EXPECT_EQ(def->subDefs[1]->inputComboMode, CAudioProcessDefBase::kComboSum); // "Max" is not "max"

    // State -1 gathers the links that carry no state-id. The bypass-state-id list on l3 does not
    // move it elsewhere, so l1 and l3 are both found here in document order.
    const CArray<CAudioProcessLinkDef*>* always = def->linksOfState(-1);
    ASSERT_NE(always, nullptr);
    ASSERT_EQ(always->count(), 2);
    EXPECT_EQ(str((*always)[0]->getName()), "l1");
    EXPECT_EQ(str((*always)[1]->getName()), "l3");
    const CArray<CAudioProcessLinkDef*>* two = def->linksOfState(2);
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->count(), 2);
    EXPECT_EQ(str((*two)[0]->getName()), "l2");
    EXPECT_EQ((*two)[0]->srcPort, 1);
    // Port text may be hexadecimal: "other/0x10" yields port 16, while the plain "inner/1" of the
    // same link yields 1.
    EXPECT_EQ((*two)[0]->dstPort, 16);
    EXPECT_EQ(str((*two)[1]->getName()), "l4");
    ASSERT_EQ(def->bypassStates.count(), 1);
    EXPECT_EQ(def->bypassStates[0]->id, 3);
    EXPECT_EQ(def->linkStates.count(), 0);

    // Allocations by index, the later one of an index found; the group's allocation ignored.
    ASSERT_EQ(def->allocs().count(), 2);
    EXPECT_EQ(str(def->allocs().find(1)->value->getName()), "a2");
    EXPECT_EQ(str(def->allocs().find(0)->value->getName()), "a3");
    EXPECT_EQ(def->allocs().find(9), nullptr);
    ASSERT_EQ(def->remaps().count(), 1);
    ASSERT_EQ(def->sharedStorages().count(), 2);
    EXPECT_EQ(str(def->sharedStorages()[0].path), ".eq.freq"); // the group comes first in child order
    EXPECT_EQ(str(def->sharedStorages()[1].path), ".gain");
    ASSERT_EQ(def->filterDefs().count(), 1);
    EXPECT_EQ(str(def->filterDefs()[0].path), ".eq");

    // An element of an unknown kind is a plain object and sorted into no list.
    EXPECT_NE(def->findChild(CString("stranger")), nullptr);

    // Parameters: own children and those of a plain group, one level deep.
    ASSERT_EQ(def->paramDefs().count(), 3);
    // A path is relative to the definition and starts with a dot, ready to be appended to a
    // process name. Here the group's parameter comes last because "eq" follows both own parameters
    // in the document. The count of three also proves that "hidden" was left out.
    EXPECT_EQ(str(def->paramDefs()[0].path), ".gain");
    EXPECT_EQ(str(def->paramDefs()[1].path), ".scratch");
    EXPECT_EQ(str(def->paramDefs()[2].path), ".eq.freq");
    EXPECT_EQ(def->paramDefs()[2].child, find<CAudioParamDef>("audio.modMain.eq.freq"));
}

// The prefix and the stored path are joined to the full name, so "plugin.modMain" and ".eq.freq"
// give "plugin.modMain.eq.freq". One definition can therefore serve several processes with
// separate parameters.
TEST_F(ProcessDefTest, CreateParamsMakesTheFlaggedParametersWithTheirDefaults)
{
    makeCollector();
    const CString prefix("plugin.modMain");
    def->createParams(prefix, collector);
    EXPECT_EQ(collector->paramCount(), 2); // "scratch" is neither storable, persistent nor global
    CAudioParam* gain = collector->getParam(CString("plugin.modMain.gain"));
    ASSERT_NE(gain->info(), nullptr);
    // The last argument is a fallback outside anything the document defines, so a value that was
    // not set would show up as -1 and not pass for a default.
    EXPECT_EQ(gain->values.getValue(0, 0, 0, -1.0), 1.5);
    CAudioParam* freq = collector->getParam(CString("plugin.modMain.eq.freq"));
    ASSERT_NE(freq->info(), nullptr);
    EXPECT_EQ(freq->audioValues.getValue(0, 0, 0, -1.0), 1000.0);

    // A remapped name is left to the parameter it leads to.
    collector->addRemap(CString("plugin.second.gain"), CString("plugin.modMain.gain"));
    def->createParams(CString("plugin.second"), collector);
    EXPECT_EQ(collector->paramCount(), 3); // only plugin.second.eq.freq is new
    EXPECT_EQ(collector->getParamRemapped(CString("plugin.second.gain")), gain);
    // Pairs with the addRemap above, so that the use count of the remapping returns to zero before
    // the fixture is torn down.
    collector->releaseRemap(CString("plugin.second.gain"));
}

// One call of the resolver: rel is the name as written in a definition, base the full name it is
// relative to, and full the expected result.
struct PathCase
{
    const char* rel;
    const char* base;
    const char* full;
};

class ResolvePathTest : public testing::TestWithParam<PathCase>
{
};

TEST_P(ResolvePathTest, GivesTheFullName)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(str(CAudioProcessDefBaseInit::resolvePath(CString(c.rel), CString(c.base))), c.full);
}

// A leading caret drops the last component of the base, and a leading slash discards the base. For
// "^^y.z" on "a.b.c", two carets leave "a" and the rest gives "a.y.z". Surplus carets stop at the
// empty name, as "^^^^" on "a.b" shows, and "^x" on "a" keeps the joining dot and gives ".x".
const PathCase kPaths[] = {
    {"x", "a.b.c", "a.b.c.x"},   {".x", "a.b.c", "a.b.c.x"},
    {"^.x", "a.b.c", "a.b.x"},   {"^x", "a.b.c", "a.b.x"},
    {"^^", "a.b.c", "a"},        {"/d.e", "a.b.c", "d.e"},
    {"", "a.b.c", "a.b.c"},      {"^x", "a", ".x"},
    {"^^^^", "a.b", ""},         {"/", "a", ""},
    {"^^y.z", "a.b.c", "a.y.z"},
};
INSTANTIATE_TEST_SUITE_P(Paths, ResolvePathTest, testing::ValuesIn(kPaths));

// Bad definitions: each document fails to load with a chain naming the element.
struct BadCase
{
    // Becomes part of the test's name, so it must be unique within the table and made of letters,
    // digits or underscores, as the test library demands.
    const char* name;
    const char* element;
    const char* message;
    // The wrapping definition is called "g", so a link named "l" inside it is reported as "g.l".
    const char* fullName;
};

// The parameter comes in through the separate interface class because the tree fixture already
// supplies the test base class.
class BadDefinitionTest : public GraphTreeFixture, public testing::WithParamInterface<BadCase>
{
};

TEST_P(BadDefinitionTest, FailsNamingTheElement)
{
    const BadCase& c = GetParam();
    const std::string doc =
        std::string("<shared><audio:process-def _name=\"g\">") + c.element + "</audio:process-def></shared>";
    const std::string text = errorText(loadShared(doc));
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    EXPECT_NE(text.find(c.fullName), std::string::npos) << text;
}

// Besides missing attributes, the table covers values just outside the accepted range: a negative
// port, an empty port after the slash, a range whose upper end lies below its lower end, and steps
// of zero and below zero. The NegativeStep case also checks that the message names 'and-range' and
// not 'range'.
const BadCase kBad[] = {
    {"NoSrc", R"(<audio:process-link _name="l" dst="x"/>)", "No 'src' attribute defined.", "g.l"},
    {"NoDst", R"(<audio:process-link _name="l" src="x"/>)", "No 'dst' attribute defined.", "g.l"},
    {"EmptyPort", R"(<audio:process-link _name="l" src="eq/" dst="x"/>)",
     "Invalid port in the 'src' attribute value 'eq/' specified.", "g.l"},
    {"TextPort", R"(<audio:process-link _name="l" src="eq/x" dst="x"/>)",
     "Invalid port in the 'src' attribute value 'eq/x' specified.", "g.l"},
    {"NegativePort", R"(<audio:process-link _name="l" src="x" dst="eq/-2"/>)",
     "Invalid port in the 'dst' attribute value 'eq/-2' specified.", "g.l"},
    {"NoSrcName", R"(<audio:process-link _name="l" src="/1" dst="x"/>)",
     "Invalid process in the 'src' attribute value '/1' specified.", "g.l"},
    {"NoDstName", R"(<audio:process-link _name="l" src="x" dst="/0"/>)",
     "Invalid process in the 'dst' attribute value '/0' specified.", "g.l"},
    {"State", R"(<audio:process-link _name="l" src="x" dst="y" state-id="-2"/>)",
     "Invalid state identifier '-2' specified.", "g.l"},
    {"StackShift", R"(<audio:process-def _name="s" stack-index-shift="-1"/>)",
     "Invalid stack index shift value '-1' specified.", "g.s"},
    {"BypassParam", R"(<audio:process-bypass-state _name="b" value="1"/>)",
     "Invalid parameter name specified.", "g.b"},
    {"BadRange", R"(<audio:process-bypass-state _name="b" param="p" range="[1;0]"/>)",
     "Invalid 'range' attribute value '[1;0]' specified.", "g.b"},
    {"ZeroStep", R"(<audio:process-bypass-state _name="b" param="p" range="[0;1;0]"/>)",
     "Invalid 'range' attribute value '[0;1;0]' specified.", "g.b"},
    {"NegativeStep",
     R"(<audio:process-bypass-state _name="b" param="p" and-param="q" and-range="[0;1;-1]"/>)",
     "Invalid 'and-range' attribute value '[0;1;-1]' specified.", "g.b"},
};
INSTANTIATE_TEST_SUITE_P(Documents, BadDefinitionTest, testing::ValuesIn(kBad),
                         [](const testing::TestParamInfo<BadCase>& i) { return i.param.name; });

// The lower boundary that belongs to the StackShift case above: -1 is refused, 0 is the smallest
// shift accepted.
TEST_F(ProcessDefTest, ShiftZeroIsAccepted)
{
    CObject* o = nullptr;
    CError* e = addObject(o, "audio:process-def", "zero", {{"stack-index-shift", "0"}});
    EXPECT_EQ(e, nullptr) << errorText(e);
}

} // namespace
