#include "Core/Objects/CTarget.h"

#include "ObjectFixture.h"

#include "Core/Objects/CObjectEventBridge.h"

#include <algorithm>
#include <string>

using namespace zun;
using zuntest::CProbe;
using zuntest::CProbeDerived;
using zuntest::str;

namespace
{

// Events are served on this thread; nothing is posted in these tests.
class CSameThreadBridge : public CObjectEventBridge
{
public:
    CError* postEvent(CAttrMap&) override { return nullptr; }
};

class TargetTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        root->setOwnEventBridge(&m_bridge, CThreadId::current());
    }

    CSameThreadBridge m_bridge;

    // Journal lines that are the text or begin with it and a blank (event lines
    // carry their arguments).
    int count(const std::string& line) const
    {
        return int(std::count_if(CProbe::journal.begin(), CProbe::journal.end(),
                                 [&](const std::string& j)
                                 { return j == line || j.rfind(line + " ", 0) == 0; }));
    }
};

TEST_F(TargetTest, FollowsTheAttributeAndReportsEachChange)
{
    CObject* holder = add(root, "test:probe", "holder", {{"link", "a"}});
    CObject* a = add(root, "test:probe", "a");
    CObject* b = add(root, "test:probe", "b");
    CTarget<CProbe*> link;
    link.init(holder, CString("b"), CString("ping"), nullptr, CString("link"));
    EXPECT_EQ(count("ping holder"), 1); // init always runs the change event
    EXPECT_EQ(link.get(), a);
    EXPECT_EQ(count("ping holder"), 2);
    EXPECT_EQ(link.get(), a); // unchanged: no event
    EXPECT_EQ(count("ping holder"), 2);

    // The owner renames the target: the next access follows.
    expectOk(holder->setAttr("link", "b", true));
    EXPECT_EQ(link.get(), b);
    EXPECT_EQ(count("ping holder"), 3);

    // The target is replaced by another object of the same name.
    b->release();
    EXPECT_EQ(link.get(), nullptr);
    EXPECT_EQ(count("ping holder"), 4);
    CObject* b2 = add(root, "test:probe", "b");
    EXPECT_EQ(link.get(), b2);
    EXPECT_EQ(count("ping holder"), 5);
}

TEST_F(TargetTest, RefusesAnObjectOfTheWrongClass)
{
    CObject* holder = add(root, "test:probe", "holder");
    CObject* plain = add(root, "test:probe", "plain");
    CObject* derived = add(root, "test:probe-derived", "derived");
    CTarget<CProbeDerived*> link;
    link.init(holder, CString("derived"), CString("ping"), nullptr, CString());
    EXPECT_EQ(link.get(), derived);
    link.init(holder, CString("plain"), CString("ping"), nullptr, CString());
    const int before = count("ping holder");
    EXPECT_EQ(link.get(), nullptr);
    EXPECT_EQ(count("ping holder"), before); // null before and after: no change
    link.isRequired = true;
    EXPECT_EQ(link.operator->(), nullptr);
    // Any object for CTarget<CObject*>.
    CTarget<CObject*> any;
    any.init(holder, CString("plain"), CString(), nullptr, CString());
    EXPECT_EQ(any.get(), plain);
}

TEST_F(TargetTest, MissingAttributeResolvesNothing)
{
    CObject* holder = add(root, "test:probe", "holder");
    add(root, "test:probe", "fallback");
    CTarget<CProbe*> link;
    link.init(holder, CString("fallback"), CString(), nullptr, CString("no-such-attr"));
    EXPECT_EQ(str(link.getObjectName()), "");
    EXPECT_EQ(link.get(), nullptr);
    // Unbound links return null and change nothing.
    CTarget<CProbe*> unbound;
    unbound.isRequired = true;
    EXPECT_EQ(unbound.get(), nullptr);
    unbound.release();
}

TEST_F(TargetTest, CarriesSubscriptionsAndMovesThem)
{
    CObject* holder = add(root, "test:probe", "holder", {{"link", "a"}});
    CObject* a = add(root, "test:probe", "a");
    CObject* b = add(root, "test:probe", "b");
    CTarget<CProbe*> link;
    link.listen(CString("poke"), CString("poke")); // before init: recorded only
    link.init(holder, CString(), CString(), nullptr, CString("link"));
    expectOk(a->sendEvent("poke", false));
    EXPECT_EQ(count("poke holder"), 1);

    // A second init under another name moves the subscription.
    expectOk(holder->setAttr("link", "b", true));
    link.init(holder, CString(), CString(), nullptr, CString("link"));
    expectOk(a->sendEvent("poke", false));
    EXPECT_EQ(count("poke holder"), 1);
    expectOk(b->sendEvent("poke", false));
    EXPECT_EQ(count("poke holder"), 2);

    // release withdraws it; a later init has no listened events.
    link.release();
    expectOk(b->sendEvent("poke", false));
    EXPECT_EQ(count("poke holder"), 2);
    link.init(holder, CString(), CString(), nullptr, CString("link"));
    expectOk(b->sendEvent("poke", false));
    EXPECT_EQ(count("poke holder"), 2);
}

TEST_F(TargetTest, OtherOwnerAndReceiver)
{
    CObject* owner = add(root, "test:probe", "owner", {{"link", ".child"}});
    CObject* child = add(owner, "test:probe", "child");
    CObject* receiver = add(root, "test:probe", "receiver");
    CTarget<CProbe*> link;
    link.init(owner, CString(), CString("ping"), receiver, CString("link"));
    EXPECT_EQ(link.get(), child); // resolved relative to the owner
    EXPECT_EQ(count("ping receiver"), 2);
    EXPECT_EQ(count("ping owner"), 0);
}

TEST_F(TargetTest, CopiesCompareByBinding)
{
    CObject* holder = add(root, "test:probe", "holder");
    CTarget<CProbe*> link;
    link.init(holder, CString("x"), CString("ping"), nullptr, CString("attr"));
    CTarget<CProbe*> copy(link);
    EXPECT_TRUE(copy == link);
    EXPECT_TRUE(copy.targetPath.isEmpty());
    copy.isRequired = true;
    EXPECT_FALSE(copy == link);
}

} // namespace
