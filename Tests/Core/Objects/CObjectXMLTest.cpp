/*
 * Checks that objects are built from the binary form of an XML document, and that templates in it
 * can make objects later. XmlLoadTest::load turns an XmlElement tree into bytes and gives them to
 * loadXMLMemory; createChild then finds a template from the calling object, through its parents or
 * in the shared tree, and builds an instance. Probes write each step to the static journal, so the
 * order of init, setters and initChilds can be compared. The tests at the end cover typed lookups
 * and what an output pointer holds after each kind of failure.
 */
#include "ObjectFixture.h"
#include "XMLDocBuilder.h"

#include "Core/Objects/CDataElement.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zun;
using zuntest::CProbe;
using zuntest::str;
using zuntest::XmlElement;

namespace
{

// Records the stage of the loading in the journal, with its state and children.
class CStageProbe : public CProbe
{
public:
    // The line is written before the base call, so it comes ahead of whatever the base class adds
    // to the journal. initChilds does the same.
    CError* init() override
    {
        journal.push_back("init " + str(getName()));
        return CProbe::init();
    }
    CError* initChilds() override
    {
        journal.push_back("initChilds " + str(getName()) + " children=" + std::to_string(childCount()));
        return CProbe::initChilds();
    }
};

class XmlLoadTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        // The creator table outlives the fixture, and registering a name twice is an error.
        static bool registered = false;
        if (!registered)
        {
            registered = true;
            static const CCreatorEntry table[] = {creatorEntry<CStageProbe>("test:stage"), kEndOfCreators};
            deleteError(registerCreatorTable(table));
        }
    }

    // Builds the document and loads it into an existing object. The buffer is a member, so it
    // outlives the call and templates can still read from it; a second load in the same test
    // replaces it. The true passed on marks the memory as lasting. Tests that pass false expect
    // the templates to hold copies.
    CError* load(CObject* into, const XmlElement& top, bool runInit = true)
    {
        bytes = zuntest::XmlDocBuilder().build(top);
        return into->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, runInit);
    }

    // For the top element of a document, and for the element inside a template, tag and name stay
    // empty: the object it applies to already exists or is named by createChild.
    static XmlElement el(std::string tag, std::string name,
                         std::vector<std::pair<std::string, std::string>> attrs = {},
                         std::vector<XmlElement> children = {})
    {
        XmlElement e;
        e.tag = std::move(tag);
        e.name = std::move(name);
        e.attrs = std::move(attrs);
        e.children = std::move(children);
        return e;
    }
    // The tag given here is that of the objects the template makes. The element to build goes into
    // templated and not into children, so loading does not create it.
    static XmlElement tmpl(std::string name, std::string tag, XmlElement inner)
    {
        XmlElement e;
        e.tag = "template";
        e.name = std::move(name);
        e.isTemplate = true;
        e.templateTag = std::move(tag);
        e.templated.push_back(std::move(inner));
        return e;
    }

    std::vector<uint8_t> bytes;
};

// For each object the order is init, its setters, its children, then initChilds. So x of a is set
// before b exists, b is complete before c begins, and a's initChilds sees both children.
TEST_F(XmlLoadTest, BuildsTheTreeInDocumentOrderWithDeferredSetters)
{
    XmlElement top = el("", "", {},
                        {el("test:stage", "a", {{"x", "1"}, {"y", "false"}, {"z", ""}, {"flag", "0"}},
                            {el("test:stage", "b", {{"y", "2"}}), el("test:stage", "c")})});
    CObject* container = add(root, "core:object", "box");
    expectOk(load(container, top));
    EXPECT_EQ(CProbe::journal,
              (std::vector<std::string>{"init a", "set x=1", "init b", "set y=2", "initChilds b children=0",
                                        "init c", "initChilds c children=0", "initChilds a children=2"}));
    CObject* a = container->findChild("a");
    ASSERT_NE(a, nullptr);
    // The document reader leaves out attributes whose value is "false" or empty, so they are
    // absent and not stored as false. "0" is kept, which is why flag reads as 0 and is also found.
    EXPECT_EQ(a->findAttribute("y"), nullptr);
    EXPECT_EQ(a->findAttribute("z"), nullptr);
    EXPECT_EQ(a->getAttrInt("flag"), 0);
    EXPECT_NE(a->findAttribute("flag"), nullptr);
    EXPECT_EQ(a->state(), CObject::kFinished);
    EXPECT_EQ(container->state(), CObject::kFinished);
    EXPECT_EQ(str(a->findChild("c")->getFullName()), "box.a.c");
}

TEST_F(XmlLoadTest, WithoutRunInitTheTargetKeepsItsStateAndChildrenFinish)
{
    CObject* ui = add(root, "core:object", "ui");
    // Only the target is held back when runInit is false; the children created by the load still
    // run through to kFinished.
    const uint32_t before = ui->state();
    expectOk(load(ui, el("", "", {{"title", "x"}}, {el("core:object", "main")}), false));
    EXPECT_EQ(ui->state(), before);
    EXPECT_EQ(ui->findChild("main")->state(), CObject::kFinished);
}

TEST_F(XmlLoadTest, EmptyTopElementStillInitialises)
{
    CObject* box = nullptr;
    // The last argument false leaves the object uninitialised, so both journal lines below come
    // from the load.
    expectOk(root->addChild(box, "test:stage", "box", false));
    expectOk(load(box, el("", "")));
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"init box", "initChilds box children=0"}));
}

TEST_F(XmlLoadTest, AddChildErrorStopsLoadingAndKeepsEarlierChildren)
{
    g_sharedObject = nullptr;
    // Initialised without a shared object, this one is read-only, so the load fails at its first
    // child.
    CObject* frozen = add(root, "core:object", "frozen");
    g_sharedObject = m_shared;
    CError* e = load(frozen, el("", "", {}, {el("core:object", "first")}), false);
    ASSERT_NE(e, nullptr);
    deleteError(e);
    EXPECT_EQ(frozen->childCount(), 0);

    CObject* box = add(root, "core:object", "box");
    XmlElement bad = el("", "", {}, {el("core:object", "ok"), el("core:object", "broken", {}, {})});
    bytes = zuntest::XmlDocBuilder().build(bad);
    bytes.pop_back(); // the second child's element is cut short
    // The failure comes after "ok" has been completed. A failed load does not undo earlier
    // children, so the caller finds a partly filled object.
    e = box->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true);
    ASSERT_NE(e, nullptr);
    deleteError(e);
    EXPECT_NE(box->findChild("ok"), nullptr);
    EXPECT_EQ(box->findChild("broken"), nullptr); // released with its failed element
}

TEST_F(XmlLoadTest, EveryTruncationAndBadIndexIsAnErrorNeverACrash)
{
    XmlElement top =
        el("", "", {{"a", "1"}},
           {el("test:probe", "p", {{"x", "2"}}), tmpl("t", "test:probe", el("", "", {{"y", "3"}}))});
    const std::vector<uint8_t> good = zuntest::XmlDocBuilder().build(top);
    // Each proper prefix of the document, from 0 bytes to one short of the whole, has to be
    // reported as an error. Releasing the box each time also removes whatever the cut document had
    // built.
    for (size_t cut = 0; cut < good.size(); ++cut)
    {
        CObject* box = add(root, "core:object", "box");
        CError* e = box->loadXMLMemory(good.data(), uint32_t(cut), false, true);
        EXPECT_NE(e, nullptr) << "cut at " << cut;
        deleteError(e);
        box->release();
    }
    // Each 16-bit word in the token stream set to a large index.
    const uint32_t t = good[4] | good[5] << 8;
    // Bytes 4 and 5 are the low half of the string table's size, little endian, and the token
    // stream begins behind the header and the table, at 8 + t. The offset moves by one byte, so
    // words are overwritten at even and odd positions, and at + 1 keeps the second write inside
    // the vector.
    for (size_t at = 8 + t; at + 1 < good.size(); ++at)
    {
        std::vector<uint8_t> bad = good;
        bad[at] = 0xFF;
        bad[at + 1] = 0x7F;
        CObject* box = add(root, "core:object", "box");
        // No error is demanded, because an overwritten byte may still leave a readable document;
        // it is enough that the load returns.
        deleteError(box->loadXMLMemory(bad.data(), uint32_t(bad.size()), false, true));
        box->release();
    }
}

TEST_F(XmlLoadTest, BadStringTablesAreRefused)
{
    struct Case
    {
        std::vector<uint8_t> doc;
        const char* message;
    };
    // The header is two 32-bit little-endian numbers, the string count and the size of the table.
    // Four bytes are too few for it, and 100 bytes are promised where none follow. In the last two
    // cases the size of 6 does fit, with 4 bytes for one offset and 2 for characters, so they are
    // refused by the check of the string itself.
    const Case cases[] = {
        {{1, 0, 0, 0}, "The document is too short for its header.\n"},
        {{1, 0, 0, 0, 100, 0, 0, 0}, "The string table (1 strings, 100 bytes) does not fit the document.\n"},
        {{1, 0, 0, 0, 6, 0, 0, 0, 4, 0, 0, 0, 'a', 'b'}, "String 0 lies outside the string block.\n"},
        {{1, 0, 0, 0, 6, 0, 0, 0, 2, 0, 0, 0, 'a', 0}, "String 0 lies outside the string block.\n"},
    };
    for (const Case& c : cases)
    {
        CObject* box = add(root, "core:object", "box");
        CString text;
        ASSERT_TRUE(takeErrorText(box->loadXMLMemory(c.doc.data(), uint32_t(c.doc.size()), false, true), text,
                                  false));
        EXPECT_EQ(str(text), c.message);
        box->release();
    }
}

TEST_F(XmlLoadTest, TemplatesAreRegisteredAndInstantiatedWithFreshChildren)
{
    // Both templates ask for the same name, and like objects they are numbered within their
    // parent: the second becomes "knob-tpl#1".
    XmlElement top =
        el("", "", {},
           {el("core:object", "panel", {},
               {tmpl("knob-tpl", "test:probe",
                     el("", "", {{"x", "tx"}, {"z", "tz"}}, {el("test:probe", "label", {{"y", "ly"}})})),
                tmpl("knob-tpl", "core:object", el("", ""))})});
    CObject* box = add(root, "core:object", "box");
    expectOk(load(box, top));
    CObject* panel = box->findChild("panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->templateExists("knob-tpl"));
    EXPECT_TRUE(panel->templateExists("knob-tpl#1"));
    EXPECT_EQ(panel->findTemplate("knob-tpl")->dataElement()->tag, "test:probe");
    CObject* deeper = add(panel, "core:object", "deeper");

    CProbe::journal.clear();
    CAttrMap scheme;
    scheme["z"].setText("sz");
    CProbe* first = nullptr;
    // The template belongs to panel, so it is found by going up from deeper. The new object
    // becomes a child of deeper, the object createChild is called on.
    expectOk(deeper->createChild(first, "knob-tpl", "k1", true, &scheme));
    ASSERT_NE(first, nullptr);
    // The scheme is applied first and wins: z becomes "sz", and the template's "tz" is not set
    // afterwards. Then come the template's own x and the attributes of its child.
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"set z=sz", "set x=tx", "set y=ly"}));
    // An object made by createChild ends at kChildsDone, not at the kFinished that children of a
    // loaded document reach.
    EXPECT_EQ(first->state(), CObject::kChildsDone);
    CObject* label = first->findChild("label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(str(label->getFullName()), "box.panel.deeper.k1.label");

    CProbe* second = nullptr;
    expectOk(deeper->createChild(second, "knob-tpl", "k2", true, nullptr));
    // Each instance gets a child of its own, and without a scheme z comes from the template.
    EXPECT_NE(second->findChild("label"), label);
    EXPECT_EQ(second->getAttrString("z"), "tz");

    panel->findTemplate("knob-tpl")->release();
    // Releasing one template leaves its namesake alone. Here the bare name does not fall back to
    // "#1", as findObject does for objects.
    EXPECT_TRUE(panel->templateExists("knob-tpl#1"));
    EXPECT_FALSE(panel->templateExists("knob-tpl"));
}

TEST_F(XmlLoadTest, SharedTemplatesAreVisibleFromEveryTree)
{
    expectOk(
        load(m_shared, el("", "", {}, {tmpl("global-tpl", "core:object", el("", "", {{"v", "1"}}))}), false));
    CObject* holder = add(root, "core:object", "holder");
    CObject* made = nullptr;
    // No parent of holder has this template, so it can only come from the shared tree.
    expectOk(holder->createChild(made, "global-tpl", "made", true, nullptr));
    EXPECT_EQ(made->getAttrInt("v"), 1);
}

TEST_F(XmlLoadTest, FileDocumentsCopyTheirTemplateBytes)
{
    XmlElement top = el("", "", {}, {tmpl("t", "core:object", el("", "", {{"v", "7"}}))});
    std::vector<uint8_t> doc = zuntest::XmlDocBuilder().build(top);
    CObject* box = add(root, "core:object", "box");
    expectOk(box->loadXMLMemory(doc.data(), uint32_t(doc.size()), false, true));
    // Any pointer still leading into the document would now read 0xEE bytes, so a value of 7 below
    // proves that the template has its own copy.
    std::fill(doc.begin(), doc.end(), 0xEE); // the document's memory goes away
    CObject* made = nullptr;
    expectOk(box->createChild(made, "t", "m", true, nullptr));
    EXPECT_EQ(made->getAttrInt("v"), 7);
}

// Changes a value through the pointer findAttribute gives.
void findAttributeChanges(CObject* o)
{
    // ASSERT needs a function returning void and leaves only this helper, so the caller carries on
    // after a failure.
    CAttrValue* v = o->findAttribute("count");
    ASSERT_NE(v, nullptr);
    v->setInt(13);
}

// Every form of an attribute as the getters give it, and its stored type.
std::string forms(CObject* o, const char* name)
{
    CAttrValue* v = o->readAttr(name);
    // An absent attribute gets a marker of its own, so it cannot be mistaken for one that is
    // present but empty or zero.
    if (!v)
        return "<missing>";
    return std::to_string(int(v->type())) + " b=" + std::to_string(o->getAttrBool(name)) +
           " i=" + std::to_string(o->getAttrInt(name)) + " d=" + std::to_string(o->getAttrDouble(name)) +
           " s=" + str(o->getAttrString(name));
}

// Literal attributes of a template's elements without a setter are read from a
// set the objects made from it share: each object reads what setting them one by
// one gives, its own changes stay its own, and attributes with a setter or a
// reference are still set on each object.
TEST_F(XmlLoadTest, ObjectsMadeFromOneTemplateReadItsAttributesAsIfSetOneByOne)
{
    const std::vector<std::pair<std::string, std::string>> attrs = {
        {"label", "Gain"},
        {"count", "12"},
        {"ratio", "0.25"},
        {"on", "true"},
        {"hex", "0x1F"},
        {"off", "false"},
        {"padded", "007"},
        {"empty", ""},
        {"negative", "-3"},
        {"path", "plugin.modMain.eq.dyn-threshold"},
        {"title", "{/^ title?none}"},
    };
    // Takes all entries but the last, so the reference in "title" must stay at the end of attrs.
    const std::vector<std::pair<std::string, std::string>> literal(attrs.begin(), attrs.end() - 1);
    XmlElement top =
        el("", "", {},
           {tmpl("item-tpl", "core:object",
                 el("", "", literal, {el("test:probe", "inner", {{"x", "ix"}, {"unit", "dB"}})})),
            tmpl("ref-tpl", "core:object", el("", "", attrs))});
    CObject* box = add(root, "core:object", "box");
    expectOk(load(box, top));
    CObject* left = add(box, "core:object", "left", {{"title", "L"}});
    CObject* right = add(box, "core:object", "right", {{"title", "R"}});

    CProbe::journal.clear();
    CObject *a = nullptr, *b = nullptr, *fresh = nullptr;
    expectOk(left->createChild(a, "item-tpl", "a", true, nullptr));
    expectOk(right->createChild(b, "item-tpl", "b", true, nullptr));
    // fresh is read by nobody until its stored form has been compared. a and b serve for the
    // checks that do read.
    expectOk(right->createChild(fresh, "item-tpl", "fresh", true, nullptr));
    // The setter runs for each object.
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"set x=ix", "set x=ix", "set x=ix"}));
    // Holds pointers into the strings of literal, which therefore has to stay unchanged while the
    // two reference objects are made.
    std::vector<std::pair<const char*, const char*>> oneByOne;
    for (const auto& [n, v] : literal)
        if (!v.empty() && v != "false") // the document reader leaves these out
            oneByOne.emplace_back(n.c_str(), v.c_str());
    // Made without a template, by setting each attribute; this is the result the instances have to
    // equal. referenceFresh is its unread counterpart to fresh.
    CObject* reference = add(box, "core:object", "reference", oneByOne);
    CObject* referenceFresh = add(box, "core:object", "reference-fresh", oneByOne);

    // Before any read: the object's own value holds only its stored form.
    for (const auto& [n, v] : literal)
    {
        CAttrValue* made = fresh->findAttribute(n.c_str());
        CAttrValue* set = referenceFresh->findAttribute(n.c_str());
        // For "off" and "empty" both pointers are null: neither way of making the object stores
        // them.
        ASSERT_EQ(made == nullptr, set == nullptr) << n;
        if (made)
        {
            EXPECT_EQ(made->type(), set->type()) << n;
            // The bits in kKeptFlags are left out of the comparison; type and the remaining flags
            // must agree.
            EXPECT_EQ(made->flags() & ~CAttrValue::kKeptFlags, set->flags() & ~CAttrValue::kKeptFlags) << n;
        }
    }
    for (const auto& [n, v] : literal)
        for (CObject* o : {a, b})
            EXPECT_EQ(forms(o, n.c_str()), forms(reference, n.c_str())) << n << " " << str(o->getFullName());
    // "unit" has no setter, so it is read like the attributes of the top element, also for a child
    // inside the template.
    EXPECT_EQ(a->findChild("inner")->getAttrString("unit"), "dB");
    EXPECT_EQ(b->findChild("inner")->getAttrString("unit"), "dB");

    // A change is the object's own; a scheme's value is read over the template's.
    expectOk(a->setAttr("label", "Own", true));
    EXPECT_EQ(str(a->getAttrString("label")), "Own");
    EXPECT_EQ(str(b->getAttrString("label")), "Gain");
    // The pointer from findAttribute can be written through, so it must lead to b's own value and
    // not to the shared one. Were it shared, a would read 13 as well.
    findAttributeChanges(b);
    EXPECT_EQ(b->getAttrInt("count"), 13);
    EXPECT_EQ(a->getAttrInt("count"), 12);
    CAttrMap scheme;
    scheme["count"].setText("99");
    CObject* schemed = nullptr;
    expectOk(left->createChild(schemed, "item-tpl", "schemed", true, &scheme));
    // The scheme replaces count for this one object, while label still comes from the template.
    EXPECT_EQ(schemed->getAttrInt("count"), 99);
    EXPECT_EQ(str(schemed->getAttrString("label")), "Gain");

    // The whole map lists what one-by-one setting gives.
    const auto listed = [](CObject* o)
    {
        std::vector<std::string> v;
        for (auto& node : o->attributes())
            if (!(node.key == "full-name"))
                v.push_back(str(node.key) + "=" + str(node.value.getString()));
        return v;
    };
    // Ten literals less two make eight. The changed label of a replaces the old entry and adds
    // none.
    EXPECT_EQ(listed(a).size(), literal.size() - 2); // "off" and "empty" are not set
    // The lists are compared in order, so the map must also be walked in the same sequence as
    // after one-by-one setting.
    EXPECT_EQ(listed(fresh), listed(reference));

    // A reference in braces reads for each object where it stands.
    CObject *l = nullptr, *r = nullptr;
    // The text in braces is the same for both objects but points at the parent's title. It has to
    // be worked out on each object: l stands under left and reads "L", r under right reads "R".
    expectOk(left->createChild(l, "ref-tpl", "l", true, nullptr));
    expectOk(right->createChild(r, "ref-tpl", "r", true, nullptr));
    EXPECT_EQ(str(l->getAttrString("title")), "L");
    EXPECT_EQ(str(r->getAttrString("title")), "R");
    EXPECT_EQ(str(r->getAttrString("label")), "Gain");
}

// The objects keep the shared values when the template and its table go.
TEST_F(XmlLoadTest, ObjectsMadeFromATemplateOutliveItsDocument)
{
    XmlElement top = el("", "", {}, {tmpl("gone-tpl", "core:object", el("", "", {{"text", "still here"}}))});
    expectOk(load(m_shared, top, false));
    CObject* holder = add(root, "core:object", "holder");
    CObject *first = nullptr, *second = nullptr;
    expectOk(holder->createChild(first, "gone-tpl", "first", true, nullptr));
    expectOk(holder->createChild(second, "gone-tpl", "second", true, nullptr));
    m_shared->findTemplate("gone-tpl")->release();
    EXPECT_EQ(str(first->getAttrString("text")), "still here");
    // Releasing one instance must leave the values in place for the other, so they may go only
    // when nothing uses them any more.
    first->release();
    EXPECT_EQ(str(second->getAttrString("text")), "still here");
}

// Trees on several threads at once make objects from one shared template, as
// hosts make instances: each reads what one made alone reads.
TEST_F(XmlLoadTest, ObjectsMadeFromASharedTemplateOnSeveralThreadsAtOnce)
{
    XmlElement top = el("", "", {},
                        {tmpl("item-tpl", "core:object",
                              el("", "", {{"a", "1.5"}, {"b", "text"}, {"c", "7"}, {"d", "true"}},
                                 {el("core:object", "inner", {{"e", "0.5"}})}))});
    expectOk(load(m_shared, top, false));
    constexpr int kThreads = 6, kObjects = 20;
    // Made and read before the threads start; its text is what each of their objects must match.
    CObject* alone = nullptr;
    CObject* holder = add(root, "core:object", "holder");
    expectOk(holder->createChild(alone, "item-tpl", "alone", true, nullptr));
    std::string expected;
    for (const char* n : {"a", "b", "c", "d"})
        expected += forms(alone, n) + ";";
    expected += forms(alone->findChild("inner"), "e");

    // A starting gate: each thread counts down when its own root is ready and then yields until
    // the count is 0, so that the createChild calls overlap.
    std::atomic<int> waiting{kThreads};
    // Sized in advance, so that each thread writes only its own slots and no lock is needed.
    // Thread 2 at k = 3 writes slot 2 * 20 + 3 = 43.
    std::vector<std::string> seen(kThreads * kObjects);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                auto* info = new CRootObjectInfo;
                info->init();
                auto* own = new CObject;
                // Each thread works in a tree of its own. The template in the shared tree is what
                // they have in common.
                own->initRoot(info);
                --waiting;
                while (waiting.load() > 0)
                    std::this_thread::yield();
                for (int k = 0; k < kObjects; ++k)
                {
                    CObject* made = nullptr;
                    if (CError* e = own->createChild(made, "item-tpl", "m", true, nullptr))
                    {
                        // The slot stays empty after an error, so the comparison at the end
                        // reports it.
                        deleteError(e);
                        continue;
                    }
                    std::string line;
                    for (const char* n : {"a", "b", "c", "d"})
                        line += forms(made, n) + ";";
                    line += forms(made->findChild("inner"), "e");
                    seen[size_t(t * kObjects + k)] = line;
                }
                own->release();
            });
    // All threads must have ended before seen is read and before the fixture takes down the shared
    // tree they use.
    for (std::thread& t : threads)
        t.join();
    for (const std::string& line : seen)
        EXPECT_EQ(line, expected);
}

TEST_F(XmlLoadTest, TemplateWhoseElementIsATemplateIsRefused)
{
    // The fuzzer's find: instantiating it used to recurse without end.
    XmlElement inner = tmpl("", "core:object", el("", ""));
    XmlElement top = el("", "", {}, {tmpl("t", "core:object", inner)});
    CObject* box = add(root, "core:object", "box");
    // The document itself loads without an error; the nested template is refused only when
    // createChild tries to build from it.
    expectOk(load(box, top));
    CObject* made = nullptr;
    CString text;
    ASSERT_TRUE(takeErrorText(box->createChild(made, "t", "m", true, nullptr), text, false));
    EXPECT_EQ(str(text), "Run-time template 'core:object' holds no element.\n");
}

class TypedLookupTest : public zuntest::ObjectTreeFixture
{
};

TEST_F(TypedLookupTest, FindObjectChecked)
{
    CObject* panel = add(root, "core:object", "panel");
    add(panel, "test:probe", "probe");
    CProbe* probe = nullptr;
    expectOk(panel->findObjectChecked(probe, ".probe"));
    EXPECT_NE(probe, nullptr);

    // A marker address, never dereferenced. When the object is not found the output keeps its
    // value, but when it exists with the wrong type the output becomes null, as the last check
    // shows.
    CProbe* untouched = reinterpret_cast<CProbe*>(uintptr_t(0x40));
    CString text;
    ASSERT_TRUE(takeErrorText(panel->findObjectChecked(untouched, ".nothing"), text, false));
    // The message gives the path as asked and, in brackets, the absolute path worked out from
    // panel.
    EXPECT_EQ(str(text), "Unable to find object '.nothing' ('panel.nothing') at panel.\n");
    EXPECT_EQ(untouched, reinterpret_cast<CProbe*>(uintptr_t(0x40)));
    ASSERT_TRUE(takeErrorText(panel->findObjectChecked(untouched, ""), text, false));
    EXPECT_EQ(str(text), "Unable to find object '' ('') at panel.\n");

    CAttrDoubler* wrong = reinterpret_cast<CAttrDoubler*>(uintptr_t(0x40));
    ASSERT_TRUE(takeErrorText(panel->findObjectChecked(wrong, ".probe"), text, false));
    EXPECT_EQ(str(text), "Incompatible type of object '.probe' ('panel.probe') at panel.\n");
    EXPECT_EQ(wrong, nullptr);
}

TEST_F(TypedLookupTest, FindObjectByAttr)
{
    CObject* panel = add(root, "core:object", "panel", {{"target", "other"}, {"blank", ""}});
    add(root, "test:probe", "other");
    CObject* out = reinterpret_cast<CObject*>(uintptr_t(0x40));
    // The last argument says whether the attribute is required. If not, a missing one gives null
    // and no error; if so, it is reported as empty.
    expectOk(panel->findObjectByAttr(out, "missing", false));
    EXPECT_EQ(out, nullptr);
    CString text;
    ASSERT_TRUE(takeErrorText(panel->findObjectByAttr(out, "missing", true), text, false));
    EXPECT_EQ(str(text), "Object name attribute 'missing' cannot be empty at panel.\n");
    CProbe* probe = nullptr;
    expectOk(panel->findObjectByAttr(probe, "target", true));
    EXPECT_NE(probe, nullptr);
    expectOk(panel->setAttr("target", "nowhere", true));
    ASSERT_TRUE(takeErrorText(panel->findObjectByAttr(probe, "target", true), text, false));
    // The name is looked up from the root, and one missing directly under the root is written with
    // a leading dot.
    EXPECT_EQ(str(text),
              "Name attribute 'target' refers to a non-existent object 'nowhere' ('.nowhere') at panel.\n");
}

TEST_F(TypedLookupTest, CreateChildErrors)
{
    CObject* panel = add(root, "core:object", "panel");
    CProbe* out = reinterpret_cast<CProbe*>(uintptr_t(0x40));
    CString text;
    // With the fourth argument true the second is the name of a template, with false a creator
    // tag. An unknown template makes no child and sets the output to null.
    ASSERT_TRUE(takeErrorText(panel->createChild(out, "no-such-template", "x", true, nullptr), text, false));
    EXPECT_EQ(str(text), "Run-time template 'no-such-template' does not exist.\n");
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(panel->childCount(), 0);

    CAttrDoubler* doubler = nullptr;
    CProbe::journal.clear();
    ASSERT_TRUE(takeErrorText(panel->createChild(doubler, "test:probe", "p", false, nullptr), text, false));
    EXPECT_EQ(str(text), "Object of invalid class created (child tag 'test:probe', child name 'p').\n");
    EXPECT_EQ(panel->childCount(), 0);
    // The class can be checked only once the object exists, so the probe is created, found
    // unsuitable and released again, leaving no child behind.
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"uninit p", "delete p"}));

    CProbe* made = nullptr;
    expectOk(panel->createChild(made, "test:probe", "p", false, nullptr));
    ASSERT_NE(made, nullptr);

    CAttrMap failing;
    // The probe's setter for "fail" returns an error while the scheme is applied. Unlike the wrong
    // class above, this leaves the new child in the tree and the output pointing at it, so a
    // caller must not take an error to mean that nothing was made.
    failing["fail"].setText("no");
    CError* e = panel->createChild(made, "test:probe", "q", false, &failing);
    ASSERT_NE(e, nullptr);
    // getErrorText leaves the error with the caller, so deleteError has to follow; takeErrorText
    // needs no such call.
    getErrorText(text, e);
    deleteError(e);
    EXPECT_NE(str(text).find("Refused no."), std::string::npos);
    EXPECT_NE(str(text).find(" // panel\n"), std::string::npos);
    EXPECT_EQ(made, panel->findChild("q"));
}

} // namespace
