/*
 * Checks how path strings are resolved from a starting object, on a tree built anew for each test.
 * findObject needs existing objects and gives null when there is none, while getAbsolutePath works
 * out a name even for a target that does not exist. The prefix shared:: moves the search to the
 * tree in the global g_sharedObject, which one test clears and must put back.
 */
#include "ObjectFixture.h"

#include <string>

using namespace zun;
using zuntest::str;

namespace
{

// root
//  +- a
//  |   +- b
//  |   +- p
//  |   +- q
//  +- x
//  |   +- y
//  +- z
//  +- knob#1, knob#2
//  +- ui
//      +- main-window
//          +- button
class ObjectPathTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        a = add(root, "core:object", "a");
        b = add(a, "core:object", "b");
        p = add(a, "core:object", "p");
        q = add(a, "core:object", "q");
        x = add(root, "core:object", "x");
        y = add(x, "core:object", "y");
        z = add(root, "core:object", "z");
        knob1 = add(root, "core:object", "knob#1");
        knob2 = add(root, "core:object", "knob#2");
        ui = add(root, "core:object", "ui");
        window = add(ui, "core:object", "main-window");
        button = add(window, "core:object", "button");
        // Lies in the shared tree, so only paths with shared:: reach it from the objects above.
        project = add(m_shared, "core:object", "project");
    }

    CObject *a, *b, *p, *q, *x, *y, *z, *knob1, *knob2, *ui, *window, *button, *project;
};

TEST_F(ObjectPathTest, FindObject)
{
    struct Case
    {
        CObject* from;
        const char* path;
        CObject* expected;
    };
    // A caret goes up one level and a leading dot starts at the object itself, while a plain name
    // starts at the root. So from x, ".b" finds nothing but "a.b" finds b, and "x.y.^^z" goes down
    // two levels, up two and on to z. Without an unnumbered knob, "knob" gives knob#1 and "knob#0"
    // gives null.
    const Case cases[] = {
        {b, "", nullptr},
        {b, ".", b},
        {b, "/", root},
        {root, "^", nullptr},
        {b, "^", a},
        {b, "^^", root},
        {b, "^.p", p},
        {b, "^p", p},
        {a, ".b", b},
        {x, ".b", nullptr},
        {x, "a.b", b},
        {x, "/a.b", b},
        {x, "a..b", b},
        {y, "a.b.^^", root},
        {y, "x.y.^^z", z},
        {p, ".p^q", q},
        {b, "knob", knob1},
        {b, "knob#", knob2},
        {b, "knob#2", knob2},
        {b, "knob#x", nullptr},
        {b, "knob#0", nullptr},
        {b, "shared::", m_shared},
        {b, "shared::project", project},
        {b, "a.missing", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from->findObject(c.path), c.expected) << "path '" << c.path << "'";
}

TEST_F(ObjectPathTest, SharedPathsFindNothingWithoutASharedObject)
{
    g_sharedObject = nullptr;
    EXPECT_EQ(b->findObject("shared::project"), nullptr);
    EXPECT_EQ(str(b->getAbsolutePath("shared::project")), "");
    // The checks above are EXPECTs, which do not leave the test, so this line is reached even when
    // they fail.
    g_sharedObject = m_shared;
}

// Number 0 is not written in a name: the object "knob" answers to "knob#0" too, and it now comes
// before knob#1 for the bare name.
TEST_F(ObjectPathTest, KnobZeroIsFoundByItsBareName)
{
    CObject* knob0 = add(root, "core:object", "knob");
    EXPECT_EQ(b->findObject("knob#0"), knob0);
    EXPECT_EQ(b->findObject("knob"), knob0);
}

TEST_F(ObjectPathTest, AbsolutePath)
{
    struct Case
    {
        CObject* from;
        const char* path;
        const char* expected;
    };
    // From button the caret gives ui.main-window and the missing name is appended. A closing dot
    // is dropped, and a shared path loses its prefix.
    const Case cases[] = {
        {button, "^.missing", "ui.main-window.missing"},
        {window, ".missing.x", "ui.main-window.missing.x"},
        {b, "a.b.", "a.b"},
        {b, "^", "a"},
        {root, "^", ""},
        {root, ".nothing", ".nothing"},
        {b, "", ""},
        {b, "shared::project", "project"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(c.from->getAbsolutePath(c.path)), c.expected) << "path '" << c.path << "'";
}

TEST_F(ObjectPathTest, FullNameFindsTheObjectFromAnywhereInTheTree)
{
    for (CObject* o : {a, b, q, y, knob2, button})
        EXPECT_EQ(z->findObject(o->getFullName()), o);
}

TEST_F(ObjectPathTest, InsideAndWithin)
{
    // "uix.main" begins with the letters "ui" without being inside it, so the comparison has to
    // end at a whole name. isInside leaves out the object itself; isWithin includes it.
    CObject* uix = add(root, "core:object", "uix");
    CObject* uixMain = add(uix, "core:object", "main");
    EXPECT_TRUE(window->isInside("ui"));
    EXPECT_FALSE(ui->isInside("ui"));
    EXPECT_FALSE(uixMain->isInside("ui"));
    EXPECT_TRUE(ui->isWithin("ui"));
    EXPECT_TRUE(window->isWithin("ui"));
    EXPECT_TRUE(b->isInside(""));
    CString out;
    b->findObjectFullName("^q", out);
    EXPECT_EQ(str(out), "a.q");
}

} // namespace
