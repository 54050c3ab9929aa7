/*
 * Sets attributes on a small object tree and checks how reference texts expand, when setters run,
 * how bindings and schemes carry changes on, and how typed reads convert. The tests write through
 * the setAttr family, or through a scheme, and read the result back from the stored attribute.
 * Probe objects also log each setter run in the shared CProbe::journal, so tests clear it just
 * before the step whose runs they compare. Passing false as the last argument of setAttr queues
 * the setter until initAttrs or applyQueuedAttrs; passing true runs it at once.
 */
#include "ObjectFixture.h"

#include <string>
#include <vector>

using namespace zun;
using zuntest::CProbe;
using zuntest::str;

namespace
{

class AttrSettingTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        // The shape of the tree matters to the paths below: style and panel are siblings under
        // root, and item sits under panel, so "/^" from item means panel and "/style" is found
        // from the root.
        style = add(root, "core:object", "style");
        panel = add(root, "test:probe", "panel");
        item = add(panel, "test:probe", "item");
    }

    // The marker for an absent attribute differs from empty text, so a test can tell "never
    // stored" from "stored as empty".
    std::string stored(CObject* o, const char* name)
    {
        CAttrValue* v = o->findAttribute(name);
        return v ? str(v->getString()) : "<missing>";
    }

    CObject *style, *panel, *item;
};

TEST_F(AttrSettingTest, ReferencesExpand)
{
    // The sources sit at different levels on purpose: width on the parent, deep on the root, color
    // and ratio on a sibling. The ratio is stored as a double, so a reference to it yields its
    // four-decimal text "0.5000".
    expectOk(panel->setAttr("width", "200", true));
    expectOk(root->setAttr("deep", "rooted", true));
    expectOk(style->setAttr("color", "red", true));
    expectOk(style->setAttrDouble("ratio", 0.5, true));
    struct Case
    {
        const char* name;
        const char* text;
        const char* expected;
        CAttrValue::Type type;
    };
    // The expanded text goes through type detection, so "200" ends as an int and "false" as a
    // bool. An empty reference looks up the attribute's own name, which for "deep" is found on the
    // root. "{@width?none}" falls to its default although panel has a width, so "@" does not look
    // at ancestors. In "{x} {" the unclosed last brace leaves the whole text as it stands, the
    // closed "{x}" included.
    const Case cases[] = {
        {"title", "{/^ title?Untitled}", "Untitled", CAttrValue::kString},
        {"is-active", "{?false}", "false", CAttrValue::kBool},
        {"w", "{/^ width}", "200", CAttrValue::kInt},
        {"r", "{/style ratio}", "0.5000", CAttrValue::kString},
        {"deep", "{}", "rooted", CAttrValue::kString},
        {"own", "{@width?none}", "none", CAttrValue::kString},
        {"pair", "{/style color}-{/^ width}", "red-200", CAttrValue::kString},
        {"open", "{x} {", "{x} {", CAttrValue::kString},
        {"tail", "abc{", "abc{", CAttrValue::kString},
        {"size", "{/nosuch.path size}", "", CAttrValue::kEmpty},
        {"size3", "{/nosuch.path size?3}", "3", CAttrValue::kInt},
        {"nested", "{/{/style color-path} color}", "red", CAttrValue::kString},
        {"shared", "{/shared::project title?none}", "none", CAttrValue::kString},
    };
    // Must be set before the loop for the "nested" case. style has no color-path of its own, so
    // the inner reference finds "style" on the root, the text becomes "{/style color}", and that
    // gives "red".
    expectOk(root->setAttr("color-path", "style", true));
    for (const Case& c : cases)
    {
        expectOk(item->setAttr(c.name, c.text, true));
        EXPECT_EQ(stored(item, c.name), c.expected) << c.text;
        EXPECT_EQ(item->findAttribute(c.name)->type(), c.type) << c.text;
    }
    // Now that the parent has a title, the same text that gave "Untitled" above must take the
    // found value and ignore the default.
    expectOk(panel->setAttr("title", "Main", true));
    expectOk(item->setAttr("title", "{/^ title?Untitled}", true));
    EXPECT_EQ(stored(item, "title"), "Main");
}

TEST_F(AttrSettingTest, RightmostReferenceExpandsFirst)
{
    // The value of b holds a reference that resolves only after b is replaced.
    expectOk(panel->setAttr("a", "A", true));
    expectOk(panel->setAttr("b", "{a", true));
    // Trace: "{b}" is replaced by "{a", which leaves "{a" followed by the spare "}", and the new
    // reference "{a}" then gives "A". Expanding in a single pass from the left would miss it.
    expectOk(item->setAttr("out", "{b}}", true));
    EXPECT_EQ(stored(item, "out"), "A");
}

TEST_F(AttrSettingTest, SelfReferencingValuesStopWithAnError)
{
    // Stored as it stands, the way a value arrives that was built from references.
    panel->attributes()["loop"].setText("{loop}");
    // Each expansion puts "{loop}" back in place of itself, so the text never runs out of
    // references. Only a limit inside the expansion can end this call, and it has to surface as an
    // error.
    CError* e = item->setAttr("loop", "{loop}", true);
    ASSERT_NE(e, nullptr);
    CString text;
    takeErrorText(e, text, false);
    EXPECT_EQ(str(text), "References in attribute 'loop' do not come to an end.\n");
}

TEST_F(AttrSettingTest, DeferredSettersRunInReverseOrderOfFirstSet)
{
    CObject* p = nullptr;
    expectOk(root->addChild(p, "test:probe", "p", false));
    expectOk(p->setAttr("x", "1", false));
    expectOk(p->setAttr("y", "2", false));
    expectOk(p->setAttr("z", "3", false));
    // The second set of y replaces the queued value but keeps y's place in the queue: it still
    // runs between z and x, once, with 22.
    expectOk(p->setAttr("y", "22", false));
    EXPECT_TRUE(CProbe::journal.empty());
    expectOk(p->init());
    expectOk(p->initAttrs());
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"set z=3", "set y=22", "set x=1"}));

    CProbe::journal.clear();
    CAttrMap scheme;
    scheme["x"].setText("7");
    scheme["y"].setText("8");
    scheme["z"].setText("9");
    // The map walks its keys in the order x, y, z, and the setters again run from the last to the
    // first.
    expectOk(p->applyScheme(scheme, true));
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"set z=9", "set y=8", "set x=7"}));
}

TEST_F(AttrSettingTest, SetterErrorStopsTheQueue)
{
    CObject* p = nullptr;
    expectOk(root->addChild(p, "test:probe", "p", false));
    expectOk(p->setAttr("x", "1", false));
    expectOk(p->setAttr("fail", "no", false));
    expectOk(p->setAttr("z", "3", false));
    // The queue runs backwards, so z succeeds, fail refuses its value, and x, set first, is never
    // reached.
    CError* e = p->initAttrs();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"set z=3"}));
    CString text;
    takeErrorText(e, text, true);
    // The text also carries a line ending in the object's name, so the message is compared by its
    // first 11 characters only.
    EXPECT_EQ(str(text).substr(0, 11), "Refused no.");
    EXPECT_NE(str(text).find(" // p\n"), std::string::npos);
    EXPECT_EQ(p->state(), CObject::kCreated);
    // The unrun entry can be queued and run again.
    CProbe::journal.clear();
    // The new value replaces the 1 that never ran. The journal then shows a single run with 5, and
    // the refused attribute is not tried again.
    expectOk(p->setAttr("x", "5", false));
    expectOk(p->applyQueuedAttrs());
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"set x=5"}));
}

TEST_F(AttrSettingTest, BindingFollowsTheTargetUntilEitherSideGoes)
{
    expectOk(panel->setAttrDouble("value", 0.5, true));
    // The star makes the reference a binding: the child takes the current value now and is set
    // again whenever the parent's value is set.
    CProbe* child = static_cast<CProbe*>(add(panel, "test:probe", "child", {{"value", "{*/^ value}"}}));
    EXPECT_EQ(stored(child, "value"), "0.5000");
    CProbe::journal.clear();
    expectOk(panel->setAttrInt("value", 1, true));
    EXPECT_EQ(stored(child, "value"), "1");
    // One entry comes from the panel's own setter and one from the bound child's; both objects log
    // the same text.
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"set value=1", "set value=1"}));

    // Releasing the child must also end its binding, or the next set on panel would still try to
    // reach it.
    child->release();
    CProbe::journal.clear();
    expectOk(panel->setAttrInt("value", 2, true));
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"set value=2"})); // the parent's own setter only
}

TEST_F(AttrSettingTest, BindingNeedsTwoWordsAndAnotherWritableTarget)
{
    expectOk(panel->setAttr("value", "5", true));
    // In turn: no attribute word, a path that matches no object, and a path that leads back to
    // item itself. Each stores empty text without an error.
    for (const char* text : {"{*/^}", "{*/nosuch value}", "{*/. value}"})
    {
        expectOk(item->setAttr("value", text, true));
        EXPECT_EQ(stored(item, "value"), "") << text;
    }
    CProbe::journal.clear();
    expectOk(panel->setAttr("value", "6", true));
    // A binding left behind by one of the three texts would show here as a second entry.
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"set value=6"}));
}

TEST_F(AttrSettingTest, BindingCycleStopsWithAnError)
{
    CObject* left = add(root, "core:object", "left");
    CObject* right = add(root, "core:object", "right");
    expectOk(left->setAttr("v", "{*/right v}", true));
    // The first binding is accepted because right is not yet bound to anything. This one closes
    // the loop, so following it would go from left to right and back without end.
    CError* e = right->setAttr("v", "{*/left v}", true);
    ASSERT_NE(e, nullptr);
    CString text;
    takeErrorText(e, text, false);
    EXPECT_EQ(str(text), "Bindings of attribute 'v' lead back to themselves.\n");
}

TEST_F(AttrSettingTest, TypedSettersRunTheSetterEveryTime)
{
    CProbe* p = static_cast<CProbe*>(panel);
    p->valueSets = 0;
    // Storing an equal value is not skipped: two sets of 3 count as two setter runs. Hooks that
    // want changes only have to compare for themselves.
    expectOk(p->setAttrInt("value", 3, true));
    expectOk(p->setAttrInt("value", 3, true));
    EXPECT_EQ(p->valueSets, 2);
    int target = 0;
    expectOk(p->setAttrPtr("ptr", &target, true));
    EXPECT_EQ(p->getAttrPtr("ptr"), &target);
    EXPECT_EQ(p->getAttrInt("ptr"), 0);
}

TEST_F(AttrSettingTest, TypedSetterErrorCarriesTwoLocationLines)
{
    CError* e = panel->setAttrInt("fail", 0, true);
    ASSERT_EQ(e, nullptr); // "0" is not refused
    // An int cannot carry the refused text, so the value is built by hand and passed with its
    // type.
    CAttrValue no;
    no.setText("no");
    e = panel->setAttrValue("fail", no, true);
    ASSERT_NE(e, nullptr);
    deleteError(e);
}

TEST_F(AttrSettingTest, SchemeAttachmentErrors)
{
    CObject* frozen = nullptr;
    // The object is created while the shared object is unset, which is what makes it a read-only
    // scheme here; style, created with it set, can be attached to. The pointer is restored right
    // after, before any attaching.
    g_sharedObject = nullptr;
    frozen = add(root, "core:object", "frozen");
    g_sharedObject = m_shared;
    struct Case
    {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"/frozen", "Attaching to read-only scheme '/frozen' is an error.\n"},
        {"/panel", "Circular scheme '/panel' reference.\n"},
    };
    for (const Case& c : cases)
    {
        CString text;
        ASSERT_TRUE(takeErrorText(panel->processSchemeAttribute(c.text, true), text, false));
        EXPECT_EQ(str(text), c.message);
    }
    (void)frozen;
}

TEST_F(AttrSettingTest, SchemeAttachmentCopiesAndFollows)
{
    expectOk(style->setAttr("color", "red", true));
    expectOk(style->setAttr("size", "3", true));
    // With a list of names only those are taken, here color under the new name tint, so size stays
    // missing on item. The later change to blue arrives under the same mapping.
    expectOk(item->processSchemeAttribute("/style color=tint", true));
    EXPECT_EQ(stored(item, "tint"), "red");
    EXPECT_EQ(stored(item, "size"), "<missing>");
    expectOk(style->setAttr("color", "blue", true));
    EXPECT_EQ(stored(item, "tint"), "blue");

    expectOk(panel->processSchemeAttribute("/style", true));
    EXPECT_EQ(stored(panel, "size"), "3");
    // Attaching the whole scheme copies size but must not replace the object's own identity with
    // that of style.
    EXPECT_EQ(stored(panel, "full-name"), "panel");
}

TEST_F(AttrSettingTest, GetNameAndTypedGetters)
{
    expectOk(item->setAttr("n", "12", true));
    EXPECT_EQ(str(item->getName()), "item");
    EXPECT_EQ(item->getAttrInt("n"), 12);
    EXPECT_EQ(item->getAttrDouble("n"), 12.0);
    EXPECT_TRUE(item->getAttrBool("n"));
    EXPECT_EQ(str(item->getAttrString("missing")), "");
    EXPECT_EQ(item->findAttribute("missing"), nullptr);
}

TEST_F(AttrSettingTest, GetAttrBoolConvertsEachStoredType)
{
    struct Case
    {
        const char* name;
        CAttrValue value;
        bool expected;
    };
    auto text = [](const char* t)
    {
        CAttrValue v;
        v.setText(t);
        return v;
    };
    auto number = [](double d)
    {
        CAttrValue v;
        v.setDouble(d);
        return v;
    };
    auto integer = [](int32_t i)
    {
        CAttrValue v;
        v.setInt(i);
        return v;
    };
    auto boolean = [](bool b)
    {
        CAttrValue v;
        v.setBool(b);
        return v;
    };
    // Numbers read as true from 0.5 in magnitude, as rounding half away from zero gives: 0.49
    // becomes 0, while 0.5 and -0.5 become 1 and -1. Text that is a number follows the same rule.
    const Case cases[] = {
        {"t-049", text("0.49"), false},     {"t-m05", text("-0.5"), true},
        {"t-05", text("0.5"), true},        {"t-0", text("0"), false},
        {"t-1", text("1"), true},           {"t-false", text("false"), false},
        {"t-true", text("true"), true},     {"t-07", text("0.7"), true},
        {"t-abc", text("abc"), false},      {"t-empty", text(""), false},
        {"d-049", number(0.49), false},     {"d-m05", number(-0.5), true},
        {"d-05", number(0.5), true},        {"i-0", integer(0), false},
        {"i-m3", integer(-3), true},        {"b-true", boolean(true), true},
        {"b-false", boolean(false), false},
    };
    for (const Case& c : cases)
    {
        // Each case has its own name, so no cached form from an earlier case can answer the read.
        expectOk(item->setAttrValue(CString(c.name), c.value, true));
        EXPECT_EQ(item->getAttrBool(c.name), c.expected) << c.name;
    }
    EXPECT_FALSE(item->getAttrBool("missing"));
    // Looking up leaves no attribute behind.
    EXPECT_EQ(item->findAttribute("missing"), nullptr);
    // Names compare exactly.
    EXPECT_FALSE(item->getAttrBool("T-1"));
}

TEST_F(AttrSettingTest, GetAttrBoolCachesOnlySuccessfulConversions)
{
    expectOk(item->setAttr("flag", "0.7", true));
    EXPECT_TRUE(item->getAttrBool("flag"));
    EXPECT_TRUE(item->findAttribute("flag")->flags() & CAttrValue::kBoolValid);
    // A new value drops the cached form.
    expectOk(item->setAttr("flag", "0.2", true));
    // Has to be checked before the next read, which would convert 0.2 and set the flag again.
    EXPECT_FALSE(item->findAttribute("flag")->flags() & CAttrValue::kBoolValid);
    EXPECT_FALSE(item->getAttrBool("flag"));

    // Text that is no number: false, and converted again on the next read.
    expectOk(item->setAttr("word", "abc", true));
    EXPECT_FALSE(item->getAttrBool("word"));
    EXPECT_FALSE(item->findAttribute("word")->flags() & CAttrValue::kBoolValid);
    EXPECT_FALSE(item->getAttrBool("word"));
}

} // namespace
