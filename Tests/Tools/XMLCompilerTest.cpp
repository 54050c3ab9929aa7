#include "XMLCompiler.h"

#include "BinaryXMLDecoder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zun;
using zun::test::CBinaryXMLDecoder;
using zun::test::CDecodedDocument;

// Suite names start with "Tools" so that `ctest -R Tools` picks this folder's tests.
namespace
{

using Bytes = std::vector<uint8_t>;

CDecodedDocument compileAndDecode(const std::string& xml)
{
    const CXMLCompileResult result = compileXML(xml, "test.xml");
    EXPECT_TRUE(result.ok) << result.error;
    CDecodedDocument doc = CBinaryXMLDecoder::decode(result.bytes);
    EXPECT_TRUE(doc.ok) << doc.problem;
    return doc;
}

Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A fresh folder per test, removed afterwards.
class ToolsXMLCompilerFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path() /
                ("xmlc-" + std::string(info->name()) + "-" + std::to_string(long(::getpid())));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path m_dir;
};

/// \name Layout

TEST(ToolsXMLCompiler, SmallDocumentMatchesHandWrittenBytes)
{
    const CXMLCompileResult result = compileXML("<document a=\"b\"><k/></document>", "test.xml");
    ASSERT_TRUE(result.ok) << result.error;
    const Bytes expected = {
        4,      0, 0,   0, // N: "a", "b", "k", ""
        16 + 7, 0, 0,   0, // T: 4 offsets and "a\0b\0k\0\0"
        16,     0, 0,   0, 18,  0, 0,   0, 20, 0, 0, 0, 22, 0,
        0,      0, 'a', 0, 'b', 0, 'k', 0, 0,  0, 0, 0, 0, // start word
        0,      1, 0,   0, 0,   1, 0,                      // kind 0, A = 1, a = b
        1,      0,                                         // C = 1
        2,      0, 3,   0,                                 // tag k, name ""
        0,      0, 0,   0, 0,                              // kind 0, A = 0, C = 0
    };
    EXPECT_EQ(result.bytes, expected);
}

TEST(ToolsXMLCompiler, EmptyTopElementHasAnEmptyTable)
{
    const CXMLCompileResult result = compileXML("<document/>", "test.xml");
    ASSERT_TRUE(result.ok) << result.error;
    const Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(result.bytes, expected);
}

TEST(ToolsXMLCompiler, StringsAreStoredOnceInOrderOfFirstUse)
{
    const CDecodedDocument doc =
        compileAndDecode("<document a=\"a\" b=\"\"><a _name=\"a\" a=\"b\"/><b _name=\"b\"/><a/></document>");
    // The decoder has already checked that the strings lie back to back, are distinct
    // and are all used.
    EXPECT_EQ(doc.strings, (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(doc.tree, R"({a="a" b=""}[a"a"{a="b"}[] b"b"{}[] a""{}[]])");
}

TEST(ToolsXMLCompiler, TemplateLengthsAndStartWords)
{
    // Inner data: start word 4 + kind 1 + A 2 + C 2 = 9. Outer: start word 4 + kind 1 +
    // A 2 + C 2 + child entry 4 + data element (kind 1 + tag 2 + L 4 + 9) = 29.
    const CDecodedDocument doc =
        compileAndDecode("<document><t _data=\"true\"><k><u _data=\"true\"><m/></u></k></t></document>");
    EXPECT_EQ(doc.dataLengths, (std::vector<uint32_t>{29, 9}));
    EXPECT_EQ(doc.tree, R"({}[t""@k{}[u""@m{}[]]])");
}

/// \name Readable form to tree

struct TreeCase
{
    const char* name;
    const char* xml;
    const char* tree;
};

void PrintTo(const TreeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ToolsXMLCompilerTree : public ::testing::TestWithParam<TreeCase>
{
};

TEST_P(ToolsXMLCompilerTree, DecodesToTheExpectedTree)
{
    const CDecodedDocument doc = compileAndDecode(GetParam().xml);
    EXPECT_EQ(doc.tree, GetParam().tree);
}

const TreeCase kTreeCases[] = {
    {"AttributesKeepDocumentOrder", R"(<d z="1" a="2" m="3"><c y="1" b="2"/></d>)",
     R"({z="1" a="2" m="3"}[c""{y="1" b="2"}[]])"},
    {"ChildrenKeepOrderAndNames",
     R"(<d><ui:knob _name="gain" value="0.5" is-log="true"/><ui:knob/><b _name=""/><a _name="x"><a/></a></d>)",
     R"({}[ui:knob"gain"{value="0.5" is-log="true"}[] ui:knob""{}[] b""{}[] a"x"{}[a""{}[]]])"},
    {"NameMayComeAfterOtherAttributes", R"(<d><k v="1" _name="n" w="2"/></d>)", R"({}[k"n"{v="1" w="2"}[]])"},
    {"EntitiesDecodeToUtf8", R"(<d v="&lt;&gt;&amp;&quot;&apos;|&#65;&#x263a;&#x1F600;&#128512;"/>)",
     "{v=\"<>&\"'|A\xE2\x98\xBA\xF0\x9F\x98\x80\xF0\x9F\x98\x80\"}[]"},
    {"NonAsciiTextAndNames",
     "<d t\xC3\xA9=\"\xC3\xA4\xE2\x82\xAC\xF0\x9D\x84\x9E\"><ui:kn\xC3\xB6"
     "b-2.x_/></d>",
     "{t\xC3\xA9=\"\xC3\xA4\xE2\x82\xAC\xF0\x9D\x84\x9E\"}[ui:kn\xC3\xB6"
     "b-2.x_\"\"{}[]]"},
    {"ValuesKeepTheirTextExactly", "<d a=\"  two\n\tlines  \" b='say \"hi\" > there' c=\"\"/>",
     "{a=\"  two\n\tlines  \" b=\"say \"hi\" > there\" c=\"\"}[]"},
    {"DeclarationCommentsAndWhitespaceAreIgnored",
     "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='utf-8'?>\n<!-- a -->\n<d\n  a = \"1\"\n>\n  <!-- b - c "
     "-->\n  "
     "<k\t/>\r\n</d >\n<!-- after -->\n",
     R"({a="1"}[k""{}[]])"},
    {"OtherUnderscoreAttributesAreOrdinary", R"(<d _bundle-id="x"><k _x="1" _data="false"/></d>)",
     R"({_bundle-id="x"}[k""{_x="1"}[]])"},
    {"TemplateDropsTheInnerName",
     R"(<d><template _name="knob-tpl" _data="true"><ui:knob _name="gone" value="1"><a/></ui:knob></template></d>)",
     R"({}[template"knob-tpl"@ui:knob{value="1"}[a""{}[]]])"},
    {"TemplatesNest",
     R"(<d><t _name="o" _data="true"><k a="1"><c/><t _name="i" _data="true"><m b="2"><t _data="true"><n/></t></m></t></k></t><z/></d>)",
     R"({}[t"o"@k{a="1"}[c""{}[] t"i"@m{b="2"}[t""@n{}[]]] z""{}[]])"},
    {"TemplateNextToItsSiblings", R"(<d><a/><t _name="x" _data="true"><k/></t><b/></d>)",
     R"({}[a""{}[] t"x"@k{}[] b""{}[]])"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ToolsXMLCompilerTree, ::testing::ValuesIn(kTreeCases),
                         [](const auto& info) { return std::string(info.param.name); });

/// \name Refused documents

struct ErrorCase
{
    const char* name;
    std::string xml;
    int line;
    const char* message; // a part of the message
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class ToolsXMLCompilerErrors : public ::testing::TestWithParam<ErrorCase>
{
};

TEST_P(ToolsXMLCompilerErrors, RefusedWithLineAndMessage)
{
    const ErrorCase& c = GetParam();
    const CXMLCompileResult result = compileXML(c.xml, "dir/Doc.xml");
    ASSERT_FALSE(result.ok);
    EXPECT_TRUE(result.bytes.empty());
    EXPECT_EQ(result.line, c.line) << result.error;
    EXPECT_NE(result.message.find(c.message), std::string::npos) << result.error;
    EXPECT_EQ(result.error, "dir/Doc.xml:" + std::to_string(c.line) + ": error: " + result.message);
}

std::string nested(int depth)
{
    std::string xml;
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    return xml;
}

const ErrorCase kErrorCases[] = {
    {"Empty", "", 1, "no top element"},
    {"OnlyAComment", "<!-- x -->\n", 2, "no top element"},
    {"TextInElement", "<d>\n  hello\n</d>", 2, "text is not allowed inside <d>"},
    {"ReferenceAsText", "<d>\n&amp;</d>", 2, "text is not allowed"},
    {"TextBeforeTop", "x<d/>", 1, "text before the top element"},
    {"TextAfterTop", "<d/>\nx", 2, "text after the top element"},
    {"SecondTop", "<d/>\n<e/>", 2, "second top element"},
    {"MismatchedEndTag", "<d>\n<a>\n</d>", 3, "end tag </d> does not match <a> opened on line 2"},
    {"UnclosedAtEnd", "<d>\n<a/>\n", 1, "element <d> is not closed"},
    {"UnclosedStartTag", "<d>\n<a b=\"1\"", 2, "start tag of <a> is not closed"},
    {"UnquotedValue", "<d>\n<a b=1/></d>", 2, "must be in quotes"},
    {"MissingEquals", "<d>\n<a b \"1\"/></d>", 2, "expected \"=\""},
    {"NoSpaceBetweenAttributes", "<d>\n<a b=\"1\"c=\"2\"/></d>", 2, "expected an attribute name"},
    {"DuplicateAttribute", "<d>\n<a b=\"1\"\n b=\"2\"/></d>", 3, "attribute \"b\" appears twice"},
    {"DuplicateName", "<d>\n<a _name=\"1\" _name=\"2\"/></d>", 2, "\"_name\" appears twice"},
    {"LessThanInValue", "<d>\n<a b=\"1<2\"/></d>", 2, "\"<\" is not allowed"},
    {"UnclosedValue", "<d>\n<a b=\"1/>", 2, "is not closed"},
    {"UnknownEntity", "<d>\n<a b=\"&nbsp;\"/></d>", 2, "unknown entity \"&nbsp;\""},
    {"BareAmpersand", "<d>\n<a b=\"x & y\"/></d>", 2, "\"&\" must start a reference"},
    {"CharRefZero", "<d>\n<a b=\"&#0;\"/></d>", 2, "does not allow"},
    {"CharRefSurrogate", "<d>\n<a b=\"&#xD800;\"/></d>", 2, "does not allow"},
    {"CharRefTooLarge", "<d>\n<a b=\"&#x110000;\"/></d>", 2, "does not allow"},
    {"CharRefHuge", "<d>\n<a b=\"&#99999999999999999999;\"/></d>", 2, "does not allow"},
    {"CharRefBadDigit", "<d>\n<a b=\"&#12a;\"/></d>", 2, "malformed character reference"},
    {"CharRefUpperX", "<d>\n<a b=\"&#X41;\"/></d>", 2, "malformed character reference"},
    {"CharRefEmpty", "<d>\n<a b=\"&#x;\"/></d>", 2, "malformed character reference"},
    {"UnclosedComment", "<d>\n<!-- x </d>", 2, "comment is not closed"},
    {"DoubleDashInComment", "<d>\n<!-- a -- b --></d>", 2, "\"--\" is not allowed"},
    {"Cdata", "<d>\n<![CDATA[x]]></d>", 2, "CDATA sections are not supported"},
    {"ProcessingInstruction", "<d>\n<?php x?></d>", 2, "processing instructions are not supported"},
    {"Doctype", "<!DOCTYPE d>\n<d/>", 1, "document type declarations are not supported"},
    {"DeclarationNotFirst", "<!-- x -->\n<?xml version=\"1.0\"?>\n<d/>", 2, "must come first"},
    {"OtherEncoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<d/>", 1, "only UTF-8"},
    {"InvalidUtf8", "<d>\n<a b=\"\xFF\"/></d>", 2, "not valid UTF-8"},
    {"OverlongUtf8", "<d>\n<a b=\"\xC0\xAF\"/></d>", 2, "not valid UTF-8"},
    {"TruncatedUtf8", "<d a=\"\xE2\x82", 1, "not valid UTF-8"},
    {"EncodedSurrogate", "<d>\n<a b=\"\xED\xA0\x80\"/></d>", 2, "not valid UTF-8"},
    {"NulByte", std::string("<d>\n<a b=\"x\0y\"/></d>", sizeof("<d>\n<a b=\"x\0y\"/></d>") - 1), 2,
     "U+0000 is not allowed"},
    {"ControlCharacter", "<d>\n<a b=\"\x01\"/></d>", 2, "U+0001 is not allowed"},
    {"BadElementName", "<d>\n<1a/></d>", 2, "expected an element name"},
    {"SpaceBeforeName", "<d>\n< a/></d>", 2, "expected an element name"},
    {"BadEndTagName", "<d>\n</ d></d>", 2, "expected an element name after \"</\""},
    {"UnclosedEndTag", "<d>\n</d x>", 2, "expected \">\" to close the end tag"},
    {"DataValue", "<d>\n<t _data=\"yes\"><k/></t></d>", 2, "\"_data\" must be \"true\" or \"false\""},
    {"DataWithoutChild", "<d>\n<t _name=\"x\" _data=\"true\"/></d>", 2,
     "must hold exactly one element, not 0"},
    {"DataWithTwoChildren", "<d>\n<t _data=\"true\">\n<a/>\n<b/>\n</t></d>", 2, "exactly one element, not 2"},
    {"DataWithAttributes", "<d>\n<t _data=\"true\"\n v=\"1\"><k/></t></d>", 3, "takes no attributes besides"},
    {"DataInsideData", "<d>\n<t _data=\"true\">\n<k _data=\"true\"><m/></k></t></d>", 3,
     "cannot be a data element"},
    {"NameOnTop", "<d\n _name=\"x\"/>", 2, "top element cannot have \"_name\""},
    {"DataOnTop", "<d _data=\"true\"><k/></d>", 1, "top element cannot have \"_data\""},
    {"TooDeep", nested(1002), 1, "nest deeper than 1000"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ToolsXMLCompilerErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ToolsXMLCompiler, NestingUpToTheLimitIsAccepted)
{
    const CXMLCompileResult result = compileXML(nested(1001), "test.xml");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(CBinaryXMLDecoder::decode(result.bytes).ok);
}

/// \name 16-bit counts and indices

std::string manyAttributes(int count, const char* lastValue)
{
    std::string xml = "<d\n";
    for (int i = 0; i < count; ++i)
        xml += " a" + std::to_string(i) + "=\"" + (i == count - 1 ? lastValue : "") + "\"";
    return xml + "/>";
}

std::string manyChildren(int count)
{
    std::string xml = "<d>\n<k>";
    for (int i = 0; i < count; ++i)
        xml += "<c/>";
    return xml + "</k></d>";
}

TEST(ToolsXMLCompiler, FullAttributeCountAndStringTableAreAccepted)
{
    // 65535 names and the empty value: 65536 strings, the last index 65535. The top
    // element, so that no tag or name takes a string.
    const CXMLCompileResult result = compileXML(manyAttributes(65535, ""), "test.xml");
    ASSERT_TRUE(result.ok) << result.error;
    const CDecodedDocument doc = CBinaryXMLDecoder::decode(result.bytes);
    ASSERT_TRUE(doc.ok) << doc.problem;
    ASSERT_EQ(doc.strings.size(), 65536u);
    EXPECT_EQ(doc.strings.back(), "a65534");
}

TEST(ToolsXMLCompiler, FullChildCountIsAccepted)
{
    const CXMLCompileResult result = compileXML(manyChildren(65535), "test.xml");
    ASSERT_TRUE(result.ok) << result.error;
    const CDecodedDocument doc = CBinaryXMLDecoder::decode(result.bytes);
    ASSERT_TRUE(doc.ok) << doc.problem;
    EXPECT_EQ(doc.strings, (std::vector<std::string>{"k", "", "c"}));
}

TEST(ToolsXMLCompiler, CountsAndIndicesBeyond16BitsAreRefused)
{
    struct Case
    {
        std::string xml;
        int line;
        const char* message;
    };
    const Case cases[] = {
        {manyAttributes(65536, ""), 1, "element <d> has 65536 attributes; at most 65535 fit"},
        {manyChildren(65536), 2, "element <k> has 65536 children; at most 65535 fit"},
        {manyAttributes(65535, "x"), 2, "more than 65536 distinct strings"},
    };
    for (const Case& c : cases)
    {
        const CXMLCompileResult result = compileXML(c.xml, "big.xml");
        ASSERT_FALSE(result.ok);
        EXPECT_EQ(result.line, c.line) << result.error;
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.error;
    }
}

/// \name Files and the program

TEST_F(ToolsXMLCompilerFiles, WritesTheCompiledDocument)
{
    const std::string xml = "<d a=\"1\"><k _name=\"n\"/></d>";
    writeFile(m_dir / "In.xml", xml);
    std::string error;
    ASSERT_TRUE(compileXMLFile((m_dir / "In.xml").string(), (m_dir / "In.bin").string(), error)) << error;
    EXPECT_EQ(readFile(m_dir / "In.bin"), compileXML(xml, "In.xml").bytes);
    EXPECT_EQ(entries(), (std::vector<std::string>{"In.bin", "In.xml"}));
}

TEST_F(ToolsXMLCompilerFiles, FailedRunWritesNothingAndKeepsTheOldOutput)
{
    writeFile(m_dir / "In.xml", "<d>\n<k>\n</d>");
    std::string error;
    EXPECT_FALSE(compileXMLFile((m_dir / "In.xml").string(), (m_dir / "In.bin").string(), error));
    EXPECT_EQ(error,
              (m_dir / "In.xml").string() + ":3: error: end tag </d> does not match <k> opened on line 2");
    EXPECT_EQ(entries(), (std::vector<std::string>{"In.xml"}));

    writeFile(m_dir / "In.bin", "old");
    EXPECT_FALSE(compileXMLFile((m_dir / "In.xml").string(), (m_dir / "In.bin").string(), error));
    EXPECT_EQ(readFile(m_dir / "In.bin"), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(entries(), (std::vector<std::string>{"In.bin", "In.xml"}));
}

TEST_F(ToolsXMLCompilerFiles, MissingInputAndUnwritableOutputAreErrors)
{
    std::string error;
    EXPECT_FALSE(compileXMLFile((m_dir / "None.xml").string(), (m_dir / "None.bin").string(), error));
    EXPECT_NE(error.find("None.xml"), std::string::npos);

    writeFile(m_dir / "In.xml", "<d/>");
    error.clear();
    EXPECT_FALSE(compileXMLFile((m_dir / "In.xml").string(), (m_dir / "no-dir" / "In.bin").string(), error));
    EXPECT_NE(error.find("In.bin"), std::string::npos);
    EXPECT_EQ(entries(), (std::vector<std::string>{"In.xml"}));
}

// Runs the built program; returns its exit code and leaves its stderr in `log`.
int runCompiler(const std::filesystem::path& in, const std::filesystem::path& out,
                const std::filesystem::path& log)
{
    const std::string command = std::string("'") + ZUN_XML_COMPILER + "' '" + in.string() + "' '" +
                                out.string() + "' 2> '" + log.string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ToolsXMLCompilerFiles, ProgramReportsErrorsWithExitCodeOne)
{
    writeFile(m_dir / "Bad.xml", "<d>\n  text\n</d>");
    EXPECT_EQ(runCompiler(m_dir / "Bad.xml", m_dir / "Bad.bin", m_dir / "log"), 1);
    const Bytes log = readFile(m_dir / "log");
    const std::string logText(log.begin(), log.end());
    EXPECT_EQ(logText.rfind((m_dir / "Bad.xml").string() + ":2: error: text is not allowed", 0), 0u)
        << logText;
    EXPECT_FALSE(std::filesystem::exists(m_dir / "Bad.bin"));

    writeFile(m_dir / "Good.xml", "<d a=\"1\"/>");
    EXPECT_EQ(runCompiler(m_dir / "Good.xml", m_dir / "Good.bin", m_dir / "log"), 0);
    EXPECT_EQ(readFile(m_dir / "Good.bin"), compileXML("<d a=\"1\"/>", "Good.xml").bytes);
}

/// \name The build rule

TEST(ToolsXMLCompiler, BuildRuleCompilesTheFixture)
{
    const Bytes built = readFile(ZUN_FIXTURE_BIN);
    const CDecodedDocument doc = CBinaryXMLDecoder::decode(built);
    ASSERT_TRUE(doc.ok) << doc.problem;
    EXPECT_EQ(doc.tree,
              "{_bundle-id=\"org.example.sample\" title=\"Pegel & H\xC3\xB6he\"}["
              "ui:panel\"main\"{frame=\"0 0 640 480\"}[ui:knob\"gain\"{value=\"0.5\" is-log=\"true\"}[] "
              "ui:caption\"\"{text=\"<dB>\"}[]] "
              "template\"knob-tpl\"@ui:knob{value=\"1\"}[ui:caption\"\"{text=\"label\"}[] "
              "template\"inner\"@ui:caption{text=\"\xE2\x99\xAB\"}[]]]");
    const Bytes source = readFile(ZUN_FIXTURE_XML);
    EXPECT_EQ(built, compileXML(std::string(source.begin(), source.end()), "Sample.xml").bytes);
}

} // namespace
