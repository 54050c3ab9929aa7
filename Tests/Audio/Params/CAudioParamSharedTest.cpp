/*
 * Checks that parameters in separate collectors, tied to one named item in the local application
 * data, follow each other: a write through one reaches the stored text and then the other's
 * values, without an echo. The fixture supplies two collectors on a temporary settings folder. A
 * test binds a parameter to the same definition in both, connects both to the same item name, and
 * only then writes.
 */
#include "CollectorFixture.h"
#include "Support/ConfigFolder.h"

using namespace zun;
using namespace zuntest;

namespace
{

// Two instances (two collectors) in a temporary settings folder.
class SharedParamTest : public CollectorTest
{
protected:
    void SetUp() override
    {
        CollectorTest::SetUp();
        ASSERT_TRUE(m_config.open());
        CObject* o = nullptr;
        ASSERT_EQ(errorText(addObject(o, "audio:param-collector", "pc2", {{"env", "env"}})), "");
        pc2 = objectAs<CAudioParamCollector>(o);
    }
    // Both collectors are released while the settings folder is still open. The call goes straight
    // to SharedTreeFixture, past the CollectorTest level, since pc has already been released and
    // cleared here.
    void TearDown() override
    {
        pc2->release();
        pc->release();
        m_config.close();
        pc = nullptr;
        SharedTreeFixture::TearDown();
    }
    CAudioParam* boundIn(CAudioParamCollector* c, const char* name, const char* defName)
    {
        CAudioParam* p = c->getParam(CString(name));
        CAudioParamChangeContext immediate{nullptr, nullptr, true};
        p->setDef(def(defName), nullptr, immediate);
        return p;
    }

    CAudioParamCollector* pc2 = nullptr;
    CConfigFolder m_config;
};

TEST_F(SharedParamTest, TwoInstancesFollowEachOtherThroughTheStore)
{
    CAudioParam* a = boundIn(pc, "p", "num");
    CAudioParam* b = boundIn(pc2, "p", "num");
    pc->createSharedParam(CString("p"), appDataLocal(), CString("shared-num"));
    pc2->createSharedParam(CString("p"), appDataLocal(), CString("shared-num"));
    // No item yet: the default, shown and read back.
    EXPECT_EQ(group(a->values, 0), std::vector<double>{1});

    // The logs are attached after both connections, so they count only what the write below
    // causes. Each is keyed by the address of the parameter it watches.
    CUpdateLog logA, logB;
    logA.setNotifier(pc, int64_t(reinterpret_cast<intptr_t>(a)));
    logB.setNotifier(pc2, int64_t(reinterpret_cast<intptr_t>(b)));
    a->setValue(0, nullptr, nullptr, 42.5);
    EXPECT_EQ(group(b->values, 0), std::vector<double>{42.5});
    CString stored;
    CError* readError = appDataLocal()->readString(CString("shared-num"), CString("none"), stored);
    ASSERT_EQ(readError, nullptr);
    EXPECT_EQ(str(stored), "42.50");
    // Each side saw one change: the second instance's load is not written back and
    // the first does not reload its own write.
    EXPECT_EQ(logA.changes.size(), 1u);
    EXPECT_EQ(logB.changes.size(), 1u);
    // The logs are locals and end with the test, while pc and pc2 live on until TearDown, so they
    // are detached first.
    logA.setNotifier(nullptr, 0);
    logB.setNotifier(nullptr, 0);

    // A third instance starts from the stored text.
    CObject* o = nullptr;
    ASSERT_EQ(errorText(addObject(o, "audio:param-collector", "pc3", {{"env", "env"}})), "");
    auto* pc3 = objectAs<CAudioParamCollector>(o);
    CAudioParam* c = boundIn(pc3, "p", "num");
    pc3->createSharedParam(CString("p"), appDataLocal(), CString("shared-num"));
    EXPECT_EQ(group(c->values, 0), std::vector<double>{42.5});
    // TearDown knows only pc and pc2, so the third collector is released here.
    pc3->release();
}

TEST_F(SharedParamTest, StringItems)
{
    CAudioParam* a = boundIn(pc, "t", "txt");
    CAudioParam* b = boundIn(pc2, "t", "txt");
    pc->createSharedParam(CString("t"), appDataLocal(), CString("shared-txt"));
    pc2->createSharedParam(CString("t"), appDataLocal(), CString("shared-txt"));
    CAudioParamChangeContext none;
    a->setString(0, 0, CString("Night"), nullptr, nullptr, none);
    EXPECT_EQ(str(b->getString(0, 0)), "Night");
    EXPECT_EQ(str(b->getString(0, 1)), "second"); // only element 0 is shared
}

} // namespace
