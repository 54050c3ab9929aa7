/*
 * Checks an object that copies its "value" to the attribute named by "attr" on the objects listed
 * in "target". Each test creates one under the fixture's root, beside a plain object a and a probe
 * b, and reads the result back from the targets. The copy happens during initialisation and again
 * whenever the value changes, going through the targets in list order until one returns an error.
 */
#include "ObjectFixture.h"

#include <string>

using namespace zun;
using zuntest::str;

namespace
{

class AttrDoublerTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        a = add(root, "core:object", "a");
        b = add(root, "test:probe", "b");
    }

    // Unlike add, stops at the first error and returns it, so the caller must consume it. The
    // object stays in out even when a later step fails.
    CError* makeDoubler(std::vector<std::pair<const char*, const char*>> attrs, CObject*& out)
    {
        CError* e = root->addChild(out, "core:attr-doubler", "doubler", false);
        for (auto [n, v] : attrs)
            if (!e)
                e = out->setAttr(n, v, false);
        if (!e)
            e = out->init();
        if (!e)
            e = out->initAttrs();
        return e;
    }

    std::string attrOf(CObject* o, const char* name) { return str(o->getAttrString(name)); }

    CObject *a, *b;
};

TEST_F(AttrDoublerTest, CopiesTheValueToEveryTargetInOrder)
{
    CObject* d = nullptr;
    // The double space and the repeated a are deliberate: neither makes the list invalid.
    expectOk(makeDoubler({{"target", "a  b a"}, {"attr", "level"}, {"value", "7"}}, d));
    EXPECT_EQ(attrOf(a, "level"), "7");
    EXPECT_EQ(attrOf(b, "level"), "7");
    // A double reaches the targets as text with four decimals, so 0.25 reads back as "0.2500".
    expectOk(d->setAttrDouble("value", 0.25, true));
    EXPECT_EQ(attrOf(a, "level"), "0.2500");
    EXPECT_EQ(attrOf(b, "level"), "0.2500");
}

TEST_F(AttrDoublerTest, FollowsABoundAttribute)
{
    expectOk(a->setAttr("source", "1", true));
    CObject* d = nullptr;
    expectOk(makeDoubler({{"target", "b"}, {"attr", "level"}, {"value", "{*/a source}"}}, d));
    EXPECT_EQ(attrOf(b, "level"), "1");
    // Only a is touched here; the binding carries "2" through the doubler to b.
    expectOk(a->setAttr("source", "2", true));
    EXPECT_EQ(attrOf(b, "level"), "2");
}

TEST_F(AttrDoublerTest, Errors)
{
    struct Case
    {
        const char* target;
        const char* message;
    };
    // A list of blanks counts as empty, and a missing name is reported even between two valid
    // ones.
    const Case cases[] = {
        {"   ", "No target objects specified.\n"},
        {"a nosuch b", "Target object 'nosuch' not found.\n"},
    };
    for (const Case& c : cases)
    {
        CObject* d = nullptr;
        CError* e = makeDoubler({{"target", c.target}, {"attr", "level"}}, d);
        CString text;
        ASSERT_TRUE(takeErrorText(e, text, false)) << c.target;
        EXPECT_EQ(str(text), c.message);
        d->release();
    }
}

TEST_F(AttrDoublerTest, MissingAttrSetsNothing)
{
    CObject* d = nullptr;
    // Leaving out "attr" is no error: initialisation succeeds and the value is not copied.
    expectOk(makeDoubler({{"target", "a"}, {"value", "3"}}, d));
    EXPECT_EQ(a->findAttribute(""), nullptr);
}

TEST_F(AttrDoublerTest, FailingTargetStopsTheCopy)
{
    CObject* c = add(root, "core:object", "c");
    CObject* d = nullptr;
    // "yes" is accepted by the probe, so all three targets start with it.
    expectOk(makeDoubler({{"target", "a b c"}, {"attr", "fail"}, {"value", "yes"}}, d));
    CError* e = d->setAttr("value", "no", true);
    ASSERT_NE(e, nullptr);
    deleteError(e);
    // The plain object a took "no" before b refused it and is not rolled back, while c, after b,
    // keeps "yes".
    EXPECT_EQ(attrOf(a, "fail"), "no");
    EXPECT_EQ(attrOf(c, "fail"), "yes");
}

} // namespace
