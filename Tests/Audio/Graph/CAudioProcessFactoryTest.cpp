/*
 * Creates processes from loaded definitions and checks what creation sets up and what destruction
 * takes back. The create helper passes a definition, a name and a slot to createInstance; the
 * tests then inspect the process in the slot and the collector that holds parameters, remappings
 * and filters. Failures are covered at three points: no process class, a filter that cannot be
 * made, and an error from the process's own initialisation. Processes must be deleted before the
 * collector they are registered with, which governs the teardown order.
 */
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamSharedStorage.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/App/CAppData.h"
#include "ProcessTestSupport.h"
#include "Support/ConfigFolder.h"

#include <memory>
#include <string>

using namespace zun;
using namespace zuntest;

namespace
{

// "leaf" covers three outcomes of an allocation: a storable parameter, one that is not storable,
// and a name that does not exist. "badFilter" declares a remapping along with a filter that is
// refused, so there is something to withdraw when creation fails.
const char* const kDefs = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="2"/>
  </core:object>
  <core:object _name="audio">
    <test:process-def _name="leaf" stack-index-shift="2">
      <audio:param _name="gain" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="-24" max-values="24" def-values="1.5"/>
      <audio:param _name="fixed" element-size="1" converter="shared::cvt.real"
                   min-values="0" max-values="1" def-values="0.25"/>
      <audio:param-alloc _name="a0" param-name="gain" index="0"/>
      <audio:param-alloc _name="a1" param-name="fixed" index="1"/>
      <audio:param-alloc _name="a2" param-name="nothing" index="2"/>
      <audio:param-remap _name="r" orig="x" new="^y"/>
      <audio:param-filter-bypass-ms _name="f" src="gain" dst="^solo"/>
    </test:process-def>
    <test:process-def _name="badFilter">
      <audio:param-remap _name="r" orig="x" new="^y"/>
      <audio:param-filter-bypass-os _name="f" src="a" dst="b"/>
    </test:process-def>
    <test:process-def _name="failing" fail-init="1"/>
    <test:process-def _name="shared">
      <audio:param _name="level" element-size="1" is-storable="true" converter="shared::cvt.real"
                   min-values="0" max-values="10" def-values="2"/>
      <audio:param-shared-storage _name="s" param="level" data-name="graph-level" storage-type="local"/>
    </test:process-def>
    <test:bare-def _name="noClass"/>
  </core:object>
</shared>)";

// Owns up to four processes through slots. createInstance writes into a slot and may replace what
// it holds, so tests that delete a process themselves must set its slot to null, or TearDown would
// delete it twice.
class FactoryTest : public ProcessFixture
{
protected:
    void SetUp() override
    {
        ProcessFixture::SetUp();
        // A definition class that makes no process ("audio:modNode" now makes one).
        static const CCreatorEntry bare[] = {creatorEntry<CAudioProcessDefBase>("test:bare-def"),
                                             kEndOfCreators};
        // The creator registry outlives a single test, so the table is registered by the first
        // test that needs it and found by later ones. The table is static for the same reason.
        if (!findCreator(CString("test:bare-def")))
        {
            ASSERT_EQ(registerCreatorTable(bare), nullptr);
        }
        CError* e = loadShared(kDefs);
        ASSERT_EQ(e, nullptr) << errorText(e);
    }
    void TearDown() override
    {
        // Deleting a process withdraws its remappings, filters and bindings from the collector, so
        // this has to happen while the base fixture still keeps the collector alive.
        for (CAudioProcessBase*& p : slots)
        {
            delete p;
            p = nullptr;
        }
        ProcessFixture::TearDown();
    }
    CError* create(const char* def, int slot, const char* processName, uint32_t group = 0,
                   uint32_t element = 0, bool stackMember = false, bool bandMember = false)
    {
        // The process is given the address of its name, so the string must outlive it. Holding it
        // through a unique_ptr keeps that address stable when the vector grows.
        names.emplace_back(std::make_unique<CString>(processName));
        return find<CAudioProcessDefBase>(def)->createInstance(&slots[slot], names.back().get(), &context,
                                                               group, element, pool, stackMember, bandMember);
    }

    CAudioProcessBase* slots[4] = {};
};

TEST_F(FactoryTest, FieldsParametersRemapsAndFilters)
{
    CError* e = create("audio.leaf", 0, "plugin.a", 3, 4);
    ASSERT_EQ(e, nullptr) << errorText(e);
    auto* p = static_cast<TestSink*>(slots[0]);
    EXPECT_EQ(p->definition, find<CAudioProcessDefBase>("audio.leaf"));
    EXPECT_EQ(str(p->processName()), "plugin.a");
    EXPECT_EQ(p->context, &context);
    EXPECT_EQ(p->envLink, &pools);
    EXPECT_EQ(p->pool, pool);
    EXPECT_EQ(p->groupIndex, 3u);
    EXPECT_EQ(p->elementIndex, 6u); // 4 + stack-index-shift
    EXPECT_EQ(p->registerCalls, 1);
    // The storable parameter exists with its definition and is bound; the fixed one
    // reads its definition's values; the missing one the empty storage.
    CAudioParam* gain = collector->getParam(CString("plugin.a.gain"));
    ASSERT_NE(gain->info(), nullptr);
    // One binding for three allocations: the fixed parameter and the missing one give readable
    // storage without being bound to a collector parameter.
    EXPECT_EQ(p->bindingCount(), 1);
    // Read at group 3 and element 6, the shifted position, which shows that the default of 1.5 is
    // available there. The fallback of 0 would reveal a missing value.
    EXPECT_EQ(p->value0->getValue(3, 6, 0, 0), 1.5);
    EXPECT_EQ(p->value1->getValue(0, 0, 0, -1), 0.25);
    // The storage pointer is usable even for the name that does not exist. Being empty, the
    // storage returns the caller's fallback, here -1.
    EXPECT_EQ(p->value2->getValue(0, 0, 0, -1), -1);
    EXPECT_TRUE(collector->isNameRemapped(CString("plugin.a.x")));
    EXPECT_EQ(gain->filters().count(), 1);
    delete slots[0];
    slots[0] = nullptr;
    EXPECT_FALSE(collector->isNameRemapped(CString("plugin.a.x"))); // withdrawn with the process
    EXPECT_EQ(gain->filters().count(), 0);
    EXPECT_EQ(gain->firstBinding(), nullptr);
}

// Two processes of one name share the remapping through a use count, so deleting the first must
// not take it from the second.
TEST_F(FactoryTest, RemapUseCountsFollowTheProcesses)
{
    ASSERT_EQ(create("audio.leaf", 0, "plugin.a"), nullptr);
    ASSERT_EQ(create("audio.leaf", 1, "plugin.a"), nullptr);
    delete slots[0];
    slots[0] = nullptr;
    EXPECT_TRUE(collector->isNameRemapped(CString("plugin.a.x"))); // the second still uses it
    delete slots[1];
    slots[1] = nullptr;
    EXPECT_FALSE(collector->isNameRemapped(CString("plugin.a.x")));
}

struct MemberCase
{
    bool stackMember;
    bool bandMember;
    bool registers; // remappings and parameters made
};

class FactoryMemberTest : public FactoryTest, public testing::WithParamInterface<MemberCase>
{
};

TEST_P(FactoryMemberTest, MembersSkipTheParentsRegistrations)
{
    const MemberCase& c = GetParam();
    // Element 2 plus the definition's shift of 2 gives the 4 expected below.
    ASSERT_EQ(create("audio.leaf", 0, "plugin.m", 1, 2, c.stackMember, c.bandMember), nullptr);
    EXPECT_EQ(slots[0]->elementIndex, 4u); // the shift applies to members too
    // The flag follows stackMember alone. The case with just bandMember set skips the
    // registrations too, yet its process does not count as a member here.
    EXPECT_EQ(slots[0]->isMember, c.stackMember);
    EXPECT_EQ(collector->isNameRemapped(CString("plugin.m.x")), c.registers);
    // getParam returns an object even if no definition has created the parameter; a null info() is
    // what tells the two apart.
    CAudioParam* gain = collector->getParam(CString("plugin.m.gain"));
    EXPECT_EQ(gain->info() != nullptr, c.registers);
    EXPECT_EQ(gain->filters().count(), c.registers ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Members, FactoryMemberTest,
                         testing::Values(MemberCase{false, false, true}, MemberCase{true, false, false},
                                         MemberCase{true, true, false}, MemberCase{false, true, false}));

TEST_F(FactoryTest, FilterFailureStoresNothingAndWithdrawsTheRemaps)
{
    // Fills the slot first, so the test can tell a slot left untouched from one that was cleared.
    ASSERT_EQ(create("audio.leaf", 0, "plugin.keep"), nullptr);
    CAudioProcessBase* old = slots[0];
    const int destroyedBefore = TestSink::destroyed();
    const std::string text = errorText(create("audio.badFilter", 0, "plugin.bad"));
    EXPECT_NE(text.find("Not enough source parameters"), std::string::npos) << text;
    EXPECT_NE(text.find("audio.badFilter"), std::string::npos) << text;
    EXPECT_NE(text.find("plugin.bad"), std::string::npos) << text;
    EXPECT_EQ(slots[0], old);                              // untouched
    EXPECT_EQ(TestSink::destroyed(), destroyedBefore + 1); // only the new process
    EXPECT_FALSE(collector->isNameRemapped(CString("plugin.bad.x")));
}

// Here the order differs from the filter failure above: the new process is already in the slot
// when its initialisation fails, and the old one is gone. The caller gets both an error and a
// process it still has to delete.
TEST_F(FactoryTest, InitErrorLeavesTheProcessInTheSlot)
{
    ASSERT_EQ(create("audio.leaf", 0, "plugin.old"), nullptr);
    const int destroyedBefore = TestSink::destroyed();
    const std::string text = errorText(create("audio.failing", 0, "plugin.f"));
    EXPECT_NE(text.find("Test sink refused"), std::string::npos) << text;
    EXPECT_NE(text.find("audio.failing"), std::string::npos) << text;
    ASSERT_NE(slots[0], nullptr);
    EXPECT_EQ(slots[0]->definition, find<CAudioProcessDefBase>("audio.failing"));
    EXPECT_EQ(TestSink::destroyed(), destroyedBefore + 1); // the old one, replaced
}

TEST_F(FactoryTest, DefinitionWithoutProcessClassIsAnError)
{
    const std::string text = errorText(create("audio.noClass", 0, "plugin.n"));
    EXPECT_NE(text.find("makes no process"), std::string::npos) << text;
    EXPECT_EQ(slots[0], nullptr);
}

// Adds an opened configuration folder, because a parameter with shared storage writes its value to
// an application data store.
class FactorySharedTest : public FactoryTest
{
protected:
    void SetUp() override
    {
        // The folder is opened before the base SetUp and closed last in TearDown, so the stores
        // have it for the whole life of the processes.
        ASSERT_TRUE(m_config.open());
        FactoryTest::SetUp();
    }
    void TearDown() override
    {
        for (CAudioProcessBase*& p : slots)
        {
            delete p;
            p = nullptr;
        }
        // The shared parameters listen to the stores: the collector goes first.
        GraphTreeFixture::TearDown();
        pools.clear();
        m_config.close();
    }
    CConfigFolder m_config;
};

TEST_F(FactorySharedTest, SharedStorageTiesTheParameterOncePerName)
{
    ASSERT_EQ(create("audio.shared", 0, "plugin.s"), nullptr);
    CAudioParamCollector::CSharedParam* shared = collector->findSharedParam(CString("plugin.s.level"));
    ASSERT_NE(shared, nullptr);
    CAudioParam* level = collector->getParam(CString("plugin.s.level"));
    EXPECT_EQ(shared->param(), level);
    // A second process of the same name (a container rebuilding) reuses it.
    ASSERT_EQ(create("audio.shared", 1, "plugin.s"), nullptr);
    // The same pointer comes back, so a container that makes its new child before dropping the old
    // one does not tie the parameter to the store twice.
    EXPECT_EQ(collector->findSharedParam(CString("plugin.s.level")), shared);
    // The value goes to the store's item.
    level->setValue(0, nullptr, nullptr, 7);
    CString stored;
    CError* e = appDataLocal()->readString(CString("graph-level"), CString("none"), stored);
    ASSERT_EQ(e, nullptr) << errorText(e);
    // The store holds text in the converter's format: with two decimals, 7 is written as "7.00".
    EXPECT_EQ(str(stored), "7.00");
}

} // namespace
