// The text dump of a view tree: header and closing lines, indents 4 and 8, the
// area lines of views only, attributes in name order, and the 1023-byte cut.
#include "ViewsTestSupport.h"

#include "XMLCompiler.h"

#include <string>
#include <vector>

using namespace zun;
using viewtest::CLogCapture;
using zuntest::str;

namespace
{

// Fixture for dump tests. The usual order in a test is load(), then a CLogCapture, then
// dumpTree(), so that the captured lines come from the dump and not from loading.
class ViewDumpTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        viewtest::registerViewCreators();
    }

    // Wraps the body in a document whose "ui" object supplies the shared data and the palette,
    // compiles it and loads it under the root. The result is looked up by the name "top", so a
    // body without a view of that name gives null.
    CView* load(const std::string& body)
    {
        const std::string text =
            R"(<doc><core:object _name="ui"><ui:window-shared-data _name="window-shared-data"/>
            <test:palette _name="palette"/></core:object>)" +
            body + "</doc>";
        const CXMLCompileResult result = compileXML(text, "test.xml");
        EXPECT_TRUE(result.ok) << result.error;
        // Kept in the fixture so that the buffer outlives this call. A second load in the same
        // test would replace it.
        bytes = result.bytes;
        expectOk(root->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true));
        return dynamic_cast<CView*>(root->findObject("top"));
    }

    // Compares line by line; "AREA n" stands for the five area lines at indent n.
    static void expectDump(const std::vector<std::string>& got, const std::vector<std::string>& want)
    {
        // Index into got. It moves separately from the loop over want, because one "AREA n" entry
        // consumes five lines.
        size_t g = 0;
        for (const std::string& w : want)
        {
            if (w.rfind("AREA ", 0) == 0)
            {
                // "AREA 8" gives stoi("8"), so eight spaces are expected in front of each label.
                // Only indent and label are compared; the numbers after them are left open.
                const std::string indent(size_t(std::stoi(w.substr(5))), ' ');
                for (const char* kind : {"* COMPACT-SIZE: ", "* CLIP-AREA: ", "* INNER-BORDER: ",
                                         "* OUTER-BORDER: ", "* PLACEMENT: "})
                {
                    // A fatal failure leaves only this helper, and the calling test goes on. The
                    // check must come before got[g] is read.
                    ASSERT_LT(g, got.size());
                    EXPECT_EQ(got[g].rfind(indent + kind, 0), 0u) << "line " << g << ": " << got[g];
                    ++g;
                }
                continue;
            }
            ASSERT_LT(g, got.size()) << "missing: " << w;
            EXPECT_EQ(got[g], w) << "line " << g;
            ++g;
        }
        // Catches surplus lines at the end of the dump, which the loop over want would not notice.
        EXPECT_EQ(g, got.size());
    }

    std::vector<uint8_t> bytes;
};

TEST_F(ViewDumpTest, KnownTree)
{
    // The tree mixes views and plain objects. The plain ones must show no area lines, and "color"
    // must come before "full-name" although it is set after the name.
    CView* top = load(R"(<ui:view _name="top" is-root-view="true">
        <ui:view _name="a" color="Knob"/>
        <core:object _name="plain" title="P"><core:object _name="inner"/></core:object>
      </ui:view>)");
    ASSERT_NE(top, nullptr);
    CLogCapture log;
    expectOk(top->dumpTree(nullptr, 0, nullptr));
    // The outermost header carries the path after "//". Nested header and closing lines end in
    // four spaces instead, and those spaces are part of the comparison.
    expectDump(log.lines, {
                              "<ui:view> // top",
                              "AREA 4",
                              "    full-name=\"top\"",
                              "    is-root-view=\"true\"",
                              "    <ui:view>    ",
                              "AREA 8",
                              "        color=\"Knob\"",
                              "        full-name=\"top.a\"",
                              "    </ui:view>    ",
                              "    <core:object>    ",
                              "        full-name=\"top.plain\"",
                              "        title=\"P\"",
                              "        <core:object>    ",
                              "            full-name=\"top.plain.inner\"",
                              "        </core:object>    ",
                              "    </core:object>    ",
                              "</ui:view>",
                          });
}

TEST_F(ViewDumpTest, LeafViewGivesHeaderAreaAndClosingLines)
{
    CView* top = load(R"(<ui:view _name="top" is-root-view="true"><ui:view _name="leaf"/></ui:view>)");
    CView* leaf = dynamic_cast<CView*>(root->findObject("top.leaf"));
    ASSERT_NE(leaf, nullptr);
    // Only the name attribute that every object carries.
    ASSERT_EQ(leaf->attributes().count(), 1);
    CLogCapture log;
    expectOk(leaf->dumpTree(nullptr, 0, nullptr));
    expectDump(log.lines, {"<ui:view> // top.leaf", "AREA 4", "    full-name=\"top.leaf\"", "</ui:view>"});
    (void)top;
}

TEST_F(ViewDumpTest, ExtraLinesComeFirstAndNegativeDepthHasNoIndent)
{
    CView* top = load(R"(<ui:view _name="top" is-root-view="true"/>)");
    CObjArray<CString> extra;
    extra.add("first");
    extra.add("second");
    CLogCapture log;
    expectOk(top->dumpTree(nullptr, 0, &extra));
    ASSERT_GE(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[1], "    first");
    EXPECT_EQ(log.lines[2], "    second");
    log.lines.clear();
    // With depth -1 the first captured line is already the first extra one: no header precedes it
    // and no indent is added.
    expectOk(top->dumpTree(nullptr, -1, &extra));
    ASSERT_GE(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "first");
}

TEST_F(ViewDumpTest, LongLinesAreCutTo1023Bytes)
{
    // The full line would be 10 bytes of indent, name and opening quote, 2000 of value and a
    // closing quote, 2011 in all. The cut leaves 10 + 1013 bytes, so the closing quote is lost.
    const std::string hint(2000, 'x');
    CView* top = load(R"(<ui:view _name="top" is-root-view="true" hint=")" + hint + R"("/>)");
    CLogCapture log;
    expectOk(top->dumpTree(nullptr, 0, nullptr));
    // Without this flag the test would pass when no hint line was dumped at all.
    bool found = false;
    for (const std::string& line : log.lines)
        if (line.rfind("    hint=\"", 0) == 0)
        {
            found = true;
            EXPECT_EQ(line.size(), 1023u);
            EXPECT_EQ(line, ("    hint=\"" + hint).substr(0, 1023));
        }
    EXPECT_TRUE(found);
}

} // namespace
