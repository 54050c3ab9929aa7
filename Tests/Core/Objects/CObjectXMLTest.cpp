#include "ObjectFixture.h"
#include "XMLDocBuilder.h"

#include "Core/Objects/CDataElement.h"

#include <string>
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
        static bool registered = false;
        if (!registered)
        {
            registered = true;
            static const CCreatorEntry table[] = {creatorEntry<CStageProbe>("test:stage"), kEndOfCreators};
            deleteError(registerCreatorTable(table));
        }
    }

    CError* load(CObject* into, const XmlElement& top, bool runInit = true)
    {
        bytes = zuntest::XmlDocBuilder().build(top);
        return into->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, runInit);
    }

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
    const uint32_t before = ui->state();
    expectOk(load(ui, el("", "", {{"title", "x"}}, {el("core:object", "main")}), false));
    EXPECT_EQ(ui->state(), before);
    EXPECT_EQ(ui->findChild("main")->state(), CObject::kFinished);
}

TEST_F(XmlLoadTest, EmptyTopElementStillInitialises)
{
    CObject* box = nullptr;
    expectOk(root->addChild(box, "test:stage", "box", false));
    expectOk(load(box, el("", "")));
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"init box", "initChilds box children=0"}));
}

TEST_F(XmlLoadTest, AddChildErrorStopsLoadingAndKeepsEarlierChildren)
{
    g_sharedObject = nullptr;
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
    for (size_t at = 8 + t; at + 1 < good.size(); ++at)
    {
        std::vector<uint8_t> bad = good;
        bad[at] = 0xFF;
        bad[at + 1] = 0x7F;
        CObject* box = add(root, "core:object", "box");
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
    expectOk(deeper->createChild(first, "knob-tpl", "k1", true, &scheme));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"set z=sz", "set x=tx", "set y=ly"}));
    EXPECT_EQ(first->state(), CObject::kChildsDone);
    CObject* label = first->findChild("label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(str(label->getFullName()), "box.panel.deeper.k1.label");

    CProbe* second = nullptr;
    expectOk(deeper->createChild(second, "knob-tpl", "k2", true, nullptr));
    EXPECT_NE(second->findChild("label"), label);
    EXPECT_EQ(second->getAttrString("z"), "tz");

    panel->findTemplate("knob-tpl")->release();
    EXPECT_TRUE(panel->templateExists("knob-tpl#1"));
    EXPECT_FALSE(panel->templateExists("knob-tpl"));
}

TEST_F(XmlLoadTest, SharedTemplatesAreVisibleFromEveryTree)
{
    expectOk(
        load(m_shared, el("", "", {}, {tmpl("global-tpl", "core:object", el("", "", {{"v", "1"}}))}), false));
    CObject* holder = add(root, "core:object", "holder");
    CObject* made = nullptr;
    expectOk(holder->createChild(made, "global-tpl", "made", true, nullptr));
    EXPECT_EQ(made->getAttrInt("v"), 1);
}

TEST_F(XmlLoadTest, FileDocumentsCopyTheirTemplateBytes)
{
    XmlElement top = el("", "", {}, {tmpl("t", "core:object", el("", "", {{"v", "7"}}))});
    std::vector<uint8_t> doc = zuntest::XmlDocBuilder().build(top);
    CObject* box = add(root, "core:object", "box");
    expectOk(box->loadXMLMemory(doc.data(), uint32_t(doc.size()), false, true));
    std::fill(doc.begin(), doc.end(), 0xEE); // the document's memory goes away
    CObject* made = nullptr;
    expectOk(box->createChild(made, "t", "m", true, nullptr));
    EXPECT_EQ(made->getAttrInt("v"), 7);
}

TEST_F(XmlLoadTest, TemplateWhoseElementIsATemplateIsRefused)
{
    // The fuzzer's find: instantiating it used to recurse without end.
    XmlElement inner = tmpl("", "core:object", el("", ""));
    XmlElement top = el("", "", {}, {tmpl("t", "core:object", inner)});
    CObject* box = add(root, "core:object", "box");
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

    CProbe* untouched = reinterpret_cast<CProbe*>(uintptr_t(0x40));
    CString text;
    ASSERT_TRUE(takeErrorText(panel->findObjectChecked(untouched, ".nothing"), text, false));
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
    EXPECT_EQ(str(text),
              "Name attribute 'target' refers to a non-existent object 'nowhere' ('.nowhere') at panel.\n");
}

TEST_F(TypedLookupTest, CreateChildErrors)
{
    CObject* panel = add(root, "core:object", "panel");
    CProbe* out = reinterpret_cast<CProbe*>(uintptr_t(0x40));
    CString text;
    ASSERT_TRUE(takeErrorText(panel->createChild(out, "no-such-template", "x", true, nullptr), text, false));
    EXPECT_EQ(str(text), "Run-time template 'no-such-template' does not exist.\n");
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(panel->childCount(), 0);

    CAttrDoubler* doubler = nullptr;
    CProbe::journal.clear();
    ASSERT_TRUE(takeErrorText(panel->createChild(doubler, "test:probe", "p", false, nullptr), text, false));
    EXPECT_EQ(str(text), "Object of invalid class created (child tag 'test:probe', child name 'p').\n");
    EXPECT_EQ(panel->childCount(), 0);
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"uninit p", "delete p"}));

    CProbe* made = nullptr;
    expectOk(panel->createChild(made, "test:probe", "p", false, nullptr));
    ASSERT_NE(made, nullptr);

    CAttrMap failing;
    failing["fail"].setText("no");
    CError* e = panel->createChild(made, "test:probe", "q", false, &failing);
    ASSERT_NE(e, nullptr);
    getErrorText(text, e);
    deleteError(e);
    EXPECT_NE(str(text).find("Refused no."), std::string::npos);
    EXPECT_NE(str(text).find(" // panel\n"), std::string::npos);
    EXPECT_EQ(made, panel->findChild("q"));
}

} // namespace
