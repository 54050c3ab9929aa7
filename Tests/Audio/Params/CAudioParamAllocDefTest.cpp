/*
 * Checks where a process's parameter allocations get their values, and how the definitions behind
 * that load. The main fixture loads one process definition; a test installs its remappings for a
 * process path, resolves an allocation and releases the remappings again. The answer is a
 * collector parameter, a definition's defaults or neither. Table-driven tests cover name
 * resolution against a path and the element texts that load or fail. The last part opens the
 * app-data stores first and ties a collector parameter to a stored item, so its setup and teardown
 * keep their own order.
 */
#include "Audio/Params/CAudioParamAllocDef.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamSharedStorage.h"
#include "Core/App/CAppData.h"
#include "CollectorFixture.h"
#include "Support/ConfigFolder.h"

#include <ostream>

using namespace zun;
using namespace zuntest;

namespace
{

// A process definition with a global and a non-global parameter definition,
// allocations of every kind, one remapping element and one shared storage.
const char* const kProcessDef = R"(<shared>
  <core:object _name="procdef">
    <audio:param _name="gain" element-size="1" is-global="true" converter="shared::cvt.real"
                 min-values="-10" max-values="10" def-values="1"/>
    <audio:param _name="local" element-size="1" converter="shared::cvt.real"
                 min-values="-10" max-values="10" def-values="5"/>
    <audio:param _name="shadowed" element-size="1" converter="shared::cvt.real"
                 min-values="-10" max-values="10" def-values="3"/>
    <audio:param-alloc _name="a0" param-name="gain" use-all-groups="true" is-smooth-update="true"/>
    <audio:param-alloc _name="a1" param-name="local" index="1" use-all-elements="true"/>
    <audio:param-alloc _name="a2" param-name="renamed" index="2"/>
    <audio:param-alloc _name="a3" param-name="chained" index="3"/>
    <audio:param-alloc _name="a4" param-name="absent" index="4"/>
    <audio:param-alloc _name="a5" param-name="missing" index="5"/>
    <audio:param-alloc _name="a6" param-name="shadowed" index="6"/>
    <audio:param-remap _name="r" orig="renamed" new="^band.gain">
      <content value="chained=step1; step1 = /global.final"/>
      <content value=""/>
      <content value="missing=/nowhere.target shadowed=.gain"/>
    </audio:param-remap>
    <audio:param-shared-storage _name="s" param="p" data-name="shared-num" storage-type="local"/>
  </core:object>
</shared>)";

// Names in the definition are taken relative to this path: gain becomes inst.eq.band1.gain, while
// ^band.gain first drops band1 and becomes inst.eq.band.gain.
const char* const kPath = "inst.eq.band1";

// Loads kProcessDef anew for each test, so both pointers lead into that test's own shared tree. A
// failed ASSERT in SetUp keeps the test body from running with a null procDef.
class AllocDefTest : public CollectorTest
{
protected:
    void SetUp() override
    {
        CollectorTest::SetUp();
        CError* e = loadShared(kProcessDef);
        ASSERT_EQ(e, nullptr) << errorText(e);
        procDef = m_shared->findObject(CString("procdef"));
        ASSERT_NE(procDef, nullptr);
        remap = find<CAudioParamRemapDef>("procdef.r");
    }
    CAudioParamAllocDef* alloc(int i)
    {
        // The temporary string lives until the whole expression ends, so its characters stay valid
        // during the lookup.
        return find<CAudioParamAllocDef>(("procdef.a" + std::to_string(i)).c_str());
    }

    CObject* procDef = nullptr;
    CAudioParamRemapDef* remap = nullptr;
};

TEST_F(AllocDefTest, AttributesAndDefaults)
{
    // a0 leaves out index and use-all-elements, a1 leaves out use-all-groups and is-smooth-update.
    // Together they show both the given values and the defaults.
    CAudioParamAllocDef* a0 = alloc(0);
    EXPECT_EQ(str(a0->paramName), "gain");
    EXPECT_EQ(a0->index, 0);
    EXPECT_TRUE(a0->useAllGroups);
    EXPECT_FALSE(a0->useAllElements);
    EXPECT_TRUE(a0->isSmoothUpdate);
    CAudioParamAllocDef* a1 = alloc(1);
    EXPECT_EQ(a1->index, 1);
    EXPECT_FALSE(a1->useAllGroups);
    EXPECT_TRUE(a1->useAllElements);
    EXPECT_FALSE(a1->isSmoothUpdate);
}

TEST_F(AllocDefTest, RemapPairsInOrder)
{
    // The orig/new attributes give the first pair, then the content elements follow in document
    // order. The empty content adds nothing, so the count is 1 + 2 + 0 + 2 = 5.
    ASSERT_EQ(remap->pairs.count(), 5);
    const char* expected[][2] = {{"renamed", "^band.gain"},
                                 {"chained", "step1"},
                                 {"step1", "/global.final"},
                                 {"missing", "/nowhere.target"},
                                 {"shadowed", ".gain"}};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(str(remap->pairs[i].requested), expected[i][0]) << i;
        EXPECT_EQ(str(remap->pairs[i].replacement), expected[i][1]) << i;
    }
}

// What each allocation binds to for a process of kPath, with the remappings
// installed: the collector parameter of that name, the defaults of the named
// definition, or nothing (the process's empty storage).
struct SourceCase
{
    // Number of the allocation in kProcessDef: 3 stands for procdef.a3.
    int alloc;
    const char* collectorParam; // null: constant values
    const char* constantDef;    // null: no definition's defaults
};

const SourceCase kSourceCases[] = {
    {0, "inst.eq.band1.gain", nullptr}, // global definition
    {1, nullptr, "procdef.local"},      // non-global definition
    {2, "inst.eq.band.gain", nullptr},  // '^' remapping
    {3, "global.final", nullptr},       // chain of two remappings
    {4, nullptr, nullptr},              // neither definition nor remapping
    {5, "nowhere.target", nullptr},     // target that nothing defines: created
    {6, "inst.eq.band1.gain", nullptr}, // a remapping wins over a non-global definition
};

class AllocSourceTest : public AllocDefTest, public testing::WithParamInterface<SourceCase>
{
};

TEST_P(AllocSourceTest, BindsByDefinitionAndRemapping)
{
    const SourceCase& c = GetParam();
    // Counted before the install, so the constant cases also prove that installing remappings
    // creates no collector parameter.
    const int before = pc->paramCount();
    remap->install(*pc, CString(kPath));
    // Both results start as non-null junk that is never dereferenced. A null found afterwards was
    // therefore written by resolveSource and is not left over from the start.
    CAudioParam* param = reinterpret_cast<CAudioParam*>(1);
    const CAudioParamStorage* constant = reinterpret_cast<const CAudioParamStorage*>(1);
    // For a3 the name goes from inst.eq.band1.chained to inst.eq.band1.step1 and on to
    // global.final, whose leading slash in the definition leaves the process path out.
    CError* e = alloc(c.alloc)->resolveSource(*pc, *procDef, CString(kPath), param, constant);
    ASSERT_EQ(e, nullptr) << errorText(e);
    if (c.collectorParam)
    {
        ASSERT_NE(param, nullptr);
        EXPECT_EQ(str(param->name()), c.collectorParam);
        // The same object must come back from the collector by its final name, so an allocation
        // shares the parameter with its other users.
        EXPECT_EQ(param, pc->getParam(CString(c.collectorParam)));
        EXPECT_EQ(constant, nullptr);
    }
    else
    {
        EXPECT_EQ(param, nullptr);
        // Constant values never create a collector parameter.
        EXPECT_EQ(pc->paramCount(), before);
        if (c.constantDef)
        {
            ASSERT_NE(constant, nullptr);
            // Compares addresses, not contents: the constant source is the definition's own
            // defaults storage, not a copy of it.
            EXPECT_EQ(constant, &find<CAudioParamDef>(c.constantDef)->info.defaults);
        }
        else
            EXPECT_EQ(constant, nullptr);
    }

    // Once the process is gone the remapped names are plain names again.
    remap->release(*pc, CString(kPath));
    EXPECT_FALSE(pc->isNameRemapped(CString(kPath) + ".renamed"));
    e = alloc(c.alloc)->resolveSource(*pc, *procDef, CString(kPath), param, constant);
    ASSERT_EQ(e, nullptr) << errorText(e);
    // The names of a2 to a5 have no definition in procdef, so without remappings nothing is left
    // to bind to. The other three do have definitions and are only required to resolve without an
    // error.
    if (c.alloc >= 2 && c.alloc <= 5)
    {
        EXPECT_EQ(param, nullptr);
        EXPECT_EQ(constant, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AllocSourceTest, testing::ValuesIn(kSourceCases));

TEST_F(AllocDefTest, NonGlobalDefinitionIgnoresCollectorParameterOfSameName)
{
    // The collector parameter has exactly the name the allocation would resolve to, and a value
    // (42) that differs from the definition's default (5), so a mix-up of the two would show.
    CAudioParam* other = bound("inst.eq.band1.local", "num");
    other->setValue(0, nullptr, nullptr, 42);
    CAudioParam* param = nullptr;
    const CAudioParamStorage* constant = nullptr;
    ASSERT_EQ(alloc(1)->resolveSource(*pc, *procDef, CString(kPath), param, constant), nullptr);
    EXPECT_EQ(param, nullptr);
    ASSERT_NE(constant, nullptr);
    ASSERT_EQ(constant->groupCount(), 1);
    EXPECT_EQ(constant->groupValues(0)[0], 5);
}

TEST_F(AllocDefTest, RemappingsCountUsesPerProcess)
{
    const CString renamed = CString(kPath) + ".renamed";
    // Two installs stand for two processes on the same path. The first release must keep the names
    // remapped for the other one, and only the second removes them.
    remap->install(*pc, CString(kPath));
    remap->install(*pc, CString(kPath));
    remap->release(*pc, CString(kPath));
    EXPECT_TRUE(pc->isNameRemapped(renamed));
    EXPECT_EQ(pc->getParamRemapped(renamed), pc->getParam(CString("inst.eq.band.gain")));
    remap->release(*pc, CString(kPath));
    EXPECT_FALSE(pc->isNameRemapped(renamed));
    EXPECT_FALSE(pc->isNameRemapped(CString(kPath) + ".chained"));
}

TEST_F(AllocDefTest, LoopingRemappingFailsWithTheAllocationNamed)
{
    remap->install(*pc, CString(kPath));
    // Closes a loop: chained leads to step1, step1 to global.final, and global.final now back to
    // chained.
    pc->addRemap(CString("global.final"), CString("inst.eq.band1.chained"));
    CAudioParam* param = reinterpret_cast<CAudioParam*>(1);
    const CAudioParamStorage* constant = nullptr;
    const std::string text =
        errorText(alloc(3)->resolveSource(*pc, *procDef, CString(kPath), param, constant));
    EXPECT_NE(text.find("comes back"), std::string::npos) << text;
    // The error must name the allocation as well as the loop, so that a user can find the element
    // in the document.
    EXPECT_NE(text.find("procdef.a3"), std::string::npos) << text;
    EXPECT_EQ(param, nullptr);
    // The extra remapping does not belong to the definition, so remap->release would not remove
    // it; it is taken back by name.
    pc->releaseRemap(CString("global.final"));
    remap->release(*pc, CString(kPath));
}

struct ResolveCase
{
    const char* path;
    const char* name;
    const char* expected;
};

// Each ^ drops the last part of the path, a leading slash drops the whole path, and a dot before
// the name adds nothing. So a.b.c with ^^x gives a.x. Going up further than the path is deep stops
// at the root: a with ^^x gives x. A lone ^ gives the shortened path itself, without a trailing
// dot.
const ResolveCase kResolveCases[] = {
    {"a.b.c", "x", "a.b.c.x"}, {"a.b.c", "x.y", "a.b.c.x.y"},
    {"a.b.c", "/x.y", "x.y"},  {"a.b.c", "^x", "a.b.x"},
    {"a.b.c", "^^x", "a.x"},   {"a.b.c", ".x", "a.b.c.x"},
    {"a.b.c", "^.x", "a.b.x"}, {"a", "^^x", "x"},
    {"a.b", "^", "a"},
};

class ResolveNameTest : public testing::TestWithParam<ResolveCase>
{
};

TEST_P(ResolveNameTest, AgainstProcessPath)
{
    const ResolveCase& c = GetParam();
    EXPECT_EQ(str(CAudioParamRemapDef::resolveName(CString(c.path), CString(c.name))), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, ResolveNameTest, testing::ValuesIn(kResolveCases));

// One definition element per document: the pairs it yields, or the error text.
struct DocCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* label;
    const char* element;
    const char* pairs; // "req>new|req>new" for a remapping that loads
    const char* error; // substring of the error text; null when it loads
};

// Blanks separate pairs only where the content has no semicolon: 'a=b c=d' is two pairs, and 'a =
// b' falls apart and is refused. With a semicolon, blanks around names are dropped. Repeated
// equals signs count as one, but a third piece is an error. An element that yields no pair at all
// is an error too.
const DocCase kDocCases[] = {
    {"Semicolons", R"(<audio:param-remap _name="d"><content value="a=b;c=d"/></audio:param-remap>)",
     "a>b|c>d", nullptr},
    {"Blanks", R"(<audio:param-remap _name="d"><content value="a=b c=d"/></audio:param-remap>)", "a>b|c>d",
     nullptr},
    {"BlanksAroundEqualsWithSemicolons",
     R"(<audio:param-remap _name="d"><content value=" a = b ; c = d "/></audio:param-remap>)", "a>b|c>d",
     nullptr},
    {"BlanksAroundEqualsWithoutSemicolons",
     R"(<audio:param-remap _name="d"><content value="a = b"/></audio:param-remap>)", nullptr,
     "Invalid remapping string 'a = b' defined."},
    {"DoubleEquals", R"(<audio:param-remap _name="d"><content value="a==b"/></audio:param-remap>)", "a>b",
     nullptr},
    {"ThreePieces", R"(<audio:param-remap _name="d"><content value="a=b=c"/></audio:param-remap>)", nullptr,
     "Invalid remapping string 'a=b=c' defined."},
    {"AttributesAndContent",
     R"(<audio:param-remap _name="d" orig="x" new="y"><content value="a=b"/></audio:param-remap>)", "x>y|a>b",
     nullptr},
    {"OnlyOrig", R"(<audio:param-remap _name="d" orig="x"/>)", nullptr, "No remappings defined."},
    {"EmptyContent", R"(<audio:param-remap _name="d"><content value=""/></audio:param-remap>)", nullptr,
     "No remappings defined."},
    {"AllocWithoutName", R"(<audio:param-alloc _name="d" index="2"/>)", nullptr,
     "Invalid parameter name specified."},
    {"AllocNegativeIndex", R"(<audio:param-alloc _name="d" param-name="gain" index="-1"/>)", nullptr,
     "Invalid parameter's 'gain' index '-1' specified."},
    {"SharedWithoutParam", R"(<audio:param-shared-storage _name="d" data-name="x" storage-type="local"/>)",
     nullptr, "Invalid parameter name specified."},
    {"SharedWithoutDataName", R"(<audio:param-shared-storage _name="d" param="p" storage-type="local"/>)",
     nullptr, "Invalid shared data name specified."},
    {"SharedCapitalType",
     R"(<audio:param-shared-storage _name="d" param="p" data-name="x" storage-type="Local"/>)", nullptr,
     "Invalid storage type \"Local\" specified."},
    {"SharedMissingType", R"(<audio:param-shared-storage _name="d" param="p" data-name="x"/>)", nullptr,
     "Invalid storage type \"\" specified."},
};

class DefDocumentTest : public SharedTreeFixture, public testing::WithParamInterface<DocCase>
{
};

TEST_P(DefDocumentTest, LoadsOrNamesTheElement)
{
    const DocCase& c = GetParam();
    // Each element is named d and sits in the group grp, so one full name, grp.d, serves for the
    // lookup and for the check of the error text.
    const std::string text = errorText(loadShared(std::string("<shared><core:object _name=\"grp\">") +
                                                  c.element + "</core:object></shared>"));
    if (c.error)
    {
        EXPECT_NE(text.find(c.error), std::string::npos) << text;
        EXPECT_NE(text.find("grp.d"), std::string::npos) << text;
        // The error cases have null pairs, and there is no loaded element to look up, so the
        // checks below must not run for them.
        return;
    }
    ASSERT_EQ(text, "");
    CAudioParamRemapDef* d = find<CAudioParamRemapDef>("grp.d");
    ASSERT_NE(d, nullptr);
    std::string pairs;
    // Joins the pairs in the table's notation, with a bar before each pair but the first: a=b;c=d
    // reads a>b|c>d.
    for (int i = 0; i < d->pairs.count(); ++i)
        pairs += (i ? "|" : "") + str(d->pairs[i].requested) + ">" + str(d->pairs[i].replacement);
    EXPECT_EQ(pairs, c.pairs);
}

INSTANTIATE_TEST_SUITE_P(Table, DefDocumentTest, testing::ValuesIn(kDocCases),
                         [](const testing::TestParamInfo<DocCase>& i) { return std::string(i.param.label); });

// This fixture opens no config folder, so there are no app-data stores. The definition still
// loads, with a null store, and the error comes only when a process asks for the shared parameter.
TEST_F(AllocDefTest, SharedStorageWithoutStoresFails)
{
    CAudioParamSharedStorage* s = find<CAudioParamSharedStorage>("procdef.s");
    EXPECT_EQ(s->store, nullptr);
    // Starts as junk so that the null checked at the end shows that the failing call cleared it.
    CAudioParamCollector::CSharedParam* shared = reinterpret_cast<CAudioParamCollector::CSharedParam*>(1);
    const std::string text = errorText(s->createShared(*pc, CString("inst.p"), shared));
    EXPECT_NE(text.find("No \"local\" app-data store"), std::string::npos) << text;
    EXPECT_NE(text.find("procdef.s"), std::string::npos) << text;
    EXPECT_EQ(shared, nullptr);
}

// The stores exist before the document loads, as in the product.
class SharedStorageDefTest : public CollectorTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_config.open());
        CollectorTest::SetUp();
        CError* e = loadShared(kProcessDef);
        ASSERT_EQ(e, nullptr) << errorText(e);
    }
    void TearDown() override
    {
        // The shared parameters listen to the stores: the collector goes first.
        pc->release();
        // The collector is already released here, so the teardown goes on with the shared tree's
        // and passes over CollectorTest's own.
        pc = nullptr;
        m_config.close();
        SharedTreeFixture::TearDown();
    }
    CConfigFolder m_config;
};

TEST_F(SharedStorageDefTest, StoreByTypeAndParameterFollowsItem)
{
    CAudioParamSharedStorage* s = find<CAudioParamSharedStorage>("procdef.s");
    EXPECT_EQ(str(s->paramName), "p");
    EXPECT_EQ(str(s->dataName), "shared-num");
    EXPECT_EQ(s->store, static_cast<CAppData*>(appDataLocal()));

    // Written before the parameter is tied to the item, so the 12.25 read back below can only come
    // from the store.
    ASSERT_EQ(appDataLocal()->writeString(CString("shared-num"), CString("12.25"), nullptr), nullptr);
    CAudioParam* p = bound("inst.p", "num");
    CAudioParamCollector::CSharedParam* shared = nullptr;
    CError* e = s->createShared(*pc, CString("inst.") + s->paramName, shared);
    ASSERT_EQ(e, nullptr) << errorText(e);
    ASSERT_NE(shared, nullptr);
    ASSERT_GE(p->values.groupCount(), 1);
    ASSERT_EQ(p->values.elementCount(0), 1);
    EXPECT_EQ(p->values.groupValues(0)[0], 12.25);
    // A change of the parameter must travel the other way, into the store, as text with two
    // decimals: 42.5 is stored as 42.50.
    p->setValue(0, nullptr, nullptr, 42.5);
    CString stored;
    // The fallback text none would turn up in the comparison if the item were missing.
    CError* readError = appDataLocal()->readString(CString("shared-num"), CString("none"), stored);
    ASSERT_EQ(readError, nullptr);
    EXPECT_EQ(str(stored), "42.50");
}

struct StoreCase
{
    const char* type;
    // Index into the expected array of ChoosesTheStore, whose order must stay the same as the one
    // given here.
    int which; // 0 local, 1 group, 2 global
};

const StoreCase kStoreCases[] = {{"local", 0}, {"group", 1}, {"global", 2}};

class StoreTypeTest : public SharedStorageDefTest, public testing::WithParamInterface<StoreCase>
{
};

TEST_P(StoreTypeTest, ChoosesTheStore)
{
    const StoreCase& c = GetParam();
    CObject* o = nullptr;
    CError* e = addObject(o, "audio:param-shared-storage", "st",
                          {{"param", "p"}, {"data-name", "x"}, {"storage-type", c.type}});
    ASSERT_EQ(e, nullptr) << errorText(e);
    CAppData* expected[] = {appDataLocal(), appDataGroup(), appDataGlobal()};
    // Without this check a store that is not open would compare equal to an unset one, null with
    // null, and the test would pass without proving anything.
    ASSERT_NE(expected[c.which], nullptr);
    EXPECT_EQ(objectAs<CAudioParamSharedStorage>(o)->store, expected[c.which]);
}

INSTANTIATE_TEST_SUITE_P(Table, StoreTypeTest, testing::ValuesIn(kStoreCases));

} // namespace
