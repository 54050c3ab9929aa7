// A text view as a popup menu: what a chosen item reports, and to whom.
#include "TextViewTestSupport.h"

#include "Core/Objects/CAttrValue.h"

using namespace zun;
using namespace textviewtest;

namespace
{

// The opener: records "popup-result" with its arguments.
class CResultProbe : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEventWithArgs<CResultProbe, &CResultProbe::onResult>("popup-result");
    }
    CError* onResult(CAttrMap& args)
    {
        std::string line;
        for (const char* name : {"list-id", "index", "text", "source-popup"})
        {
            CAttrValue* v = findAttr(args, name);
            line += std::string(name) + "=" + (v ? str(v->getString()) : std::string("?")) + " ";
        }
        results.push_back(line);
        return nullptr;
    }
    static inline std::vector<std::string> results;
};

void registerProbe()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {creatorEntry<CResultProbe>("test:tvpl-probe"), kEndOfCreators};
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

struct ResultCase
{
    const char* name;
    bool dynamic;         // a dynamic list, else a value list
    const char* redirect; // "result-target-redirect-attr"
    std::vector<std::string> results;
    int indexAttr; // the result target's "chosen" afterwards
};

class PopupResultTest : public TextViewTest, public testing::WithParamInterface<ResultCase>
{
};

const ResultCase kResultCases[] = {
    // The whole item as the list supplied it, not the cut paragraph.
    {"dynamic list", true, "original-opener", {"list-id=0 index=2 text=Snare;2 source-popup=ui.root "}, 2},
    {"value list", false, "original-opener", {"list-id=-1 index=2 text=Two source-popup=ui.root "}, 2},
    {"no redirect attribute", true, "", {}, 2},
    {"redirect attribute naming nothing", true, "nobody-attr", {}, 2},
};

TEST_P(PopupResultTest, AChosenItemGoesToTheFirstOpener)
{
    const ResultCase& c = GetParam();
    registerProbe();
    CResultProbe::results.clear();
    const std::string source =
        c.dynamic ? "<test:tv-dynlist _name=\"dyn\"/>"
                  : "<ui:value-list-manual _name=\"items\"><ui:textview-p content=\"Zero\"/>"
                    "<ui:textview-p content=\"One\"/><ui:textview-p content=\"Two\"/></ui:value-list-manual>";
    // The result target (the popup's window stand-in) names the opener.
    Window w(source + "<test:tvpl-probe _name=\"opener\"/>" +
                 "<core:object _name=\"popup\" original-opener=\"ui.root.opener\" chosen=\"-1\"/>",
             1.0);
    ASSERT_TRUE(w.win) << w.loadError;
    if (c.dynamic)
        w.as<CTestDynList>("dyn")->items = {"Kick;1", "Hat;3", "Snare;2"};
    std::vector<std::pair<const char*, const char*>> attrs = {{"font-name", "shared::font.micro"},
                                                              {"text-source", c.dynamic ? "^dyn" : "^items"},
                                                              {"is-read-only", "true"},
                                                              {"is-paragraph-hoverable", "true"},
                                                              {"is-paragraph-selectable", "true"},
                                                              {"result-target", "^popup"},
                                                              {"result-target-index-attr", "chosen"},
                                                              {"result-target-redirect-attr", c.redirect},
                                                              {"width", "100"},
                                                              {"height", "60"}};
    if (c.dynamic)
    {
        attrs.push_back({"dynamic-list-parent-id", "-1"});
        attrs.push_back({"separator-char", ";"});
    }
    else
        attrs.push_back({"text-source-single-value", "-1"});
    w.e.add(w.root, "ui:textview", "v", attrs);
    ASSERT_EQ(w.layout(), "");
    auto* v = w.as("v");
    ASSERT_TRUE(v);
    v->wrapper()->update();
    const CTextWrapper::CParagraph& p = v->wrapper()->paragraph(2);
    CAttrMap args;
    args["x"].setDouble(10.0);
    args["y"].setDouble(p.startY + p.height / 2.0);
    CAttrMap move = args;
    ASSERT_EQ(v->runEvent(CString("mouse-move"), move), nullptr);
    CAttrMap press = args;
    ASSERT_EQ(v->runEvent(CString("mouse-press"), press), nullptr);
    ASSERT_EQ(v->runEvent(CString("mouse-release"), args), nullptr);
    EXPECT_EQ(CResultProbe::results, c.results) << c.name;
    EXPECT_EQ(w.root->findObject(CString(".popup"))->getAttrInt("chosen"), c.indexAttr) << c.name;
    // The same item again reports nothing.
    CResultProbe::results.clear();
    CAttrMap again = args;
    ASSERT_EQ(v->runEvent(CString("mouse-press"), again), nullptr);
    ASSERT_EQ(v->runEvent(CString("mouse-release"), args), nullptr);
    EXPECT_TRUE(CResultProbe::results.empty()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PopupResultTest, testing::ValuesIn(kResultCases));

} // namespace
