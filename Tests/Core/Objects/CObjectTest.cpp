/*
 * Checks the life of a tree object: its name and id, its creation from a tag, its attribute
 * setters and its release. Tests add objects through the fixture and read the effect from names,
 * child lookups, captured log lines or the static CProbe::journal. Some swap the log console or
 * g_sharedObject and set it back before they end. Whether an object is read-only is settled when
 * it is initialised, so the order of swapping and adding matters.
 */
#include "ObjectFixture.h"

#include "Core/Text/CError.h"

#include <string>
#include <vector>

using namespace zun;
using zuntest::CProbe;
using zuntest::str;

namespace
{

class ObjectTreeTest : public zuntest::ObjectTreeFixture
{
};

class RecordingConsole : public CConsole
{
public:
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

TEST_F(ObjectTreeTest, NamesAreNumberedWithinTheParent)
{
    CObject* panel = add(root, "core:object", "panel");
    std::vector<std::string> names;
    for (const char* n : {"knob", "knob", "knob", "knob#5", "knob"})
        names.push_back(str(add(panel, "core:object", n)->getName()));
    // A taken name gets the highest number in use plus one: after the explicit knob#5 comes
    // knob#6, and the gap at 3 and 4 is not filled.
    EXPECT_EQ(names, (std::vector<std::string>{"knob", "knob#1", "knob#2", "knob#5", "knob#6"}));

    // Once the bare name is free it is given out again, although numbered knobs remain.
    panel->findChild("knob")->release();
    EXPECT_EQ(str(add(panel, "core:object", "knob")->getName()), "knob");
    EXPECT_EQ(str(panel->findChild("knob#1")->getName()), "knob#1");
    // A suffix that is not a number is dropped, and so is #0, as zero stands for the bare name.
    EXPECT_EQ(str(add(panel, "core:object", "dial#abc")->getName()), "dial");
    EXPECT_EQ(str(add(panel, "core:object", "wheel#0")->getName()), "wheel");
}

TEST_F(ObjectTreeTest, FullNamesFollowTheTree)
{
    CObject* plugin = add(root, "core:object", "plugin");
    CObject* main = add(plugin, "core:object", "modMain");
    EXPECT_EQ(str(plugin->getFullName()), "plugin");
    EXPECT_EQ(str(main->getFullName()), "plugin.modMain");
    EXPECT_EQ(str(root->getFullName()), "");
    EXPECT_EQ(main->root(), root);
    EXPECT_EQ(main->rootInfo(), root->rootInfo());
    // Ids grow in the order of creation, with 0 for the root.
    EXPECT_LT(plugin->objectId(), main->objectId());
    EXPECT_EQ(root->objectId(), 0u);
}

// A tag without a creator still gives a usable plain object that remembers its tag. "template" and
// "content" do so silently; the unknown class tag leaves one log line naming the child, the tag
// and the parent.
TEST_F(ObjectTreeTest, UnknownTagsMakePlainObjectsAndALogLineExceptForTemplates)
{
    RecordingConsole console;
    setLogConsole(&console);
    CObject* plugin = add(root, "core:object", "plugin");
    CObject* a = add(plugin, "template", "t");
    CObject* b = add(plugin, "content", "c");
    EXPECT_TRUE(console.lines.empty());
    CObject* c = add(plugin, "ui:no-such-class", "thing");
    setLogConsole(nullptr);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "Creating CObject 'thing' (tag 'ui:no-such-class') // plugin");
    for (CObject* o : {a, b, c})
    {
        EXPECT_EQ(o->attrSetterMap()->count(), 0);
        EXPECT_NE(o->eventHandlerMap()->find("release-child-bridged"), nullptr);
    }
    EXPECT_EQ(str(c->creatorTag()), "ui:no-such-class");
}

TEST_F(ObjectTreeTest, ReleaseRunsUninitTopDownAndDeletesBottomUp)
{
    CObject* a = add(root, "test:probe", "a");
    add(a, "test:probe", "b");
    CObject* c = add(a, "test:probe", "c");
    add(c, "test:probe", "d");
    CProbe::journal.clear();
    a->release();
    // uninit runs on the way down and delete on the way up. Siblings go last to first, each with
    // its whole subtree before the next: c and d are gone before b is touched.
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"uninit a", "uninit c", "uninit d", "delete d",
                                                         "delete c", "uninit b", "delete b", "delete a"}));
    EXPECT_EQ(root->findChild("a"), nullptr);
    EXPECT_EQ(root->childCount(), 0);
}

TEST_F(ObjectTreeTest, ReadOnlyObjectRefusesChildren)
{
    g_sharedObject = nullptr; // initialised while no shared object exists: read-only
    CObject* frozen = add(root, "core:object", "frozen");
    g_sharedObject = m_shared;
    ASSERT_TRUE(frozen->isReadOnly());
    // A marker address that is never dereferenced; it shows that a refused addChild leaves the
    // output pointer alone.
    CObject* out = reinterpret_cast<CObject*>(uintptr_t(0x10));
    CError* e = frozen->addChild(out, "core:object", "x", false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(out, reinterpret_cast<CObject*>(uintptr_t(0x10)));
    CString text;
    takeErrorText(e, text, true);
    EXPECT_EQ(str(text).substr(0, 40), "Error adding child to read-only object.\n");
    EXPECT_NE(str(text).find(" // frozen"), std::string::npos);
    // Setting an attribute on a read-only object reports no error but stores nothing.
    EXPECT_EQ(frozen->setAttr("x", "1", true), nullptr);
    EXPECT_EQ(frozen->findAttribute("x"), nullptr);
}

// The derived class handles x with its own setter, while the base probe, with x=1, still runs the
// original one.
TEST_F(ObjectTreeTest, DerivedClassReplacesASetterForItselfOnly)
{
    CObject* base = add(root, "test:probe", "base", {{"x", "1"}});
    add(root, "test:probe-derived", "derived", {{"x", "2"}});
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"set x=1", "derived x"}));
    (void)base;
}

TEST_F(ObjectTreeTest, PlainCreatorsHaveSeparateDescriptorsWithTheReleaseEvent)
{
    CObject* a = add(root, "core:object", "a");
    CObject* b = add(root, "ui:state-data", "b");
    // Compared by address: each creator has a map of its own, and both hold the release event.
    EXPECT_NE(a->eventHandlerMap(), b->eventHandlerMap());
    EXPECT_NE(a->eventHandlerMap()->find("release-child-bridged"), nullptr);
    EXPECT_NE(b->eventHandlerMap()->find("release-child-bridged"), nullptr);
    EXPECT_EQ(a->eventHandlerMap()->find("release-child-bridged")->value.takesArgs, 1);
}

// The second registration returns an error and changes nothing, so the tag still makes a CProbe
// and not a plain object.
TEST_F(ObjectTreeTest, RegisteringANameTwiceFailsAndKeepsTheFirst)
{
    CError* e = registerCreator("test:probe", &CObject::createPlainObject, &baseClassDesc());
    CString text;
    ASSERT_TRUE(takeErrorText(e, text, false));
    EXPECT_EQ(str(text), "Creator for 'test:probe' has already been registered.\n");
    CObject* p = add(root, "test:probe", "p");
    EXPECT_NE(dynamic_cast<CProbe*>(p), nullptr);
}

TEST_F(ObjectTreeTest, ReleaseChildBridgedHandlerReleasesTheSender)
{
    CObject* panel = add(root, "core:object", "panel");
    add(panel, "test:probe", "victim");
    CAttrMap args;
    args["sender"].setText("panel.victim");
    EXPECT_EQ(panel->eventHandlerMap()->find("release-child-bridged")->value.call(panel, args), nullptr);
    EXPECT_EQ(panel->findChild("victim"), nullptr);
    // Without a sender there is nothing to release, and that is not an error.
    CAttrMap missing;
    EXPECT_EQ(panel->onReleaseChildBridged(missing), nullptr);
}

// The request is made with the first victim's id, and by the time it runs a second victim has the
// same full name. The id must match as well as the name, so the second is spared until the request
// carries its own id.
TEST_F(ObjectTreeTest, ReleaseChildBridgedWithAnIdSparesAnotherObjectOfThatName)
{
    CObject* panel = add(root, "core:object", "panel");
    CObject* first = add(panel, "test:probe", "victim");
    CAttrMap args;
    args["sender"].setText("panel.victim");
    // The unsigned id is stored as a signed integer, so it has to be converted back before it is
    // compared.
    args["sender-id"].setInt(int32_t(first->objectId()));
    first->release();
    CObject* second = add(panel, "test:probe", "victim");
    ASSERT_EQ(str(second->getFullName()), "panel.victim");
    EXPECT_EQ(panel->onReleaseChildBridged(args), nullptr);
    EXPECT_EQ(panel->findChild("victim"), second);
    args["sender-id"].setInt(int32_t(second->objectId()));
    EXPECT_EQ(panel->onReleaseChildBridged(args), nullptr);
    EXPECT_EQ(panel->findChild("victim"), nullptr);
}

} // namespace
