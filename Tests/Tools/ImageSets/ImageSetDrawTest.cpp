// The maker's description reader and drawing: refusals with file and line and
// no output, byte-identical generations, and the knob body that wraps.
#include "ImageSetMakerDraw.h"
#include "ImageSetTestSupport.h"
#include "XMLCompiler.h"

#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

using namespace istest;

// Takes the bare set name, such as "checkbox", and adds folder and extension itself. The path is
// not checked here, so a name without a description shows up as a failure in the test that uses
// it.
std::string source(const char* name)
{
    return std::string(ZUN_IMAGESET_SOURCES) + "/" + name + ".xml";
}

// One refused description and the error expected for it. The checks look for the prefix
// "bad.xml:<line>: error: " and then for the message anywhere in the text.
struct RefusalCase
{
    // Also becomes the test's name once its spaces are replaced, so two cases must not share the
    // same words.
    const char* what;
    const char* text;
    int line;
    // A fragment of the error. An empty one matches any text, which leaves only the file and line
    // to be checked, as for the malformed XML.
    const char* message;
};

// When adding a case, count the \n escapes before the faulty part and add one to get its line. In
// "missing range image" the range covers 0 to 3 but only image 0 is drawn, so the first gap, image
// 1, is the one reported.
const RefusalCase kRefusals[] = {
    {"unknown element", "<imageset>\n  <range name=\"a\" first=\"0\" last=\"0\"/>\n  <circle/>\n</imageset>",
     3, "unknown element <circle>"},
    {"unknown shape",
     "<imageset>\n<image index=\"0\" width=\"4\" "
     "height=\"4\">\n<layer>\n<star/>\n</layer>\n</image>\n</imageset>",
     4, "unknown element <star>"},
    {"missing range image",
     "<imageset>\n<image index=\"0\" width=\"4\" height=\"4\"><layer><disc cx=\"2\" cy=\"2\" "
     "r=\"1\"/></layer></image>\n"
     "<range name=\"Base\" first=\"0\" last=\"3\"/>\n</imageset>",
     3, "range \"Base\" names image 1"},
    {"bad number",
     "<imageset>\n<image index=\"0\" width=\"4\" height=\"4\">\n<layer>\n<disc cx=\"2\"\n cy=\"2x\" "
     "r=\"1\"/>\n"
     "</layer></image></imageset>",
     5, "\"cy\" is not a number"},
    {"number out of range",
     "<imageset><image index=\"0\" width=\"4\" height=\"4\"><layer>\n<rect x=\"0\" y=\"0\" w=\"4\" h=\"4\" "
     "value=\"300\"/></layer></image></imageset>",
     2, "\"value\" = 300 lies outside 0 to 255"},
    {"missing attribute", "<imageset>\n<frame first=\"0\" fill=\"200\"/>\n</imageset>", 2,
     "<frame> needs \"corner\""},
    {"unknown attribute", "<imageset>\n<range name=\"a\" first=\"0\" last=\"0\"\n  colour=\"1\"/></imageset>",
     3, "<range> has no attribute \"colour\""},
    {"image drawn twice",
     "<imageset><image index=\"0\" width=\"2\" height=\"2\"><layer><disc cx=\"1\" cy=\"1\" "
     "r=\"1\"/></layer></image>\n"
     "<image index=\"0\" width=\"2\" height=\"2\"><layer><disc cx=\"1\" cy=\"1\" "
     "r=\"1\"/></layer></image></imageset>",
     2, "image 0 is drawn twice"},
    {"malformed XML", "<imageset>\n<range name=\"a\" first=\"0\" last=\"0\">\n</imageset>", 3, ""},
    {"wrong top element", "<shared/>", 1, "the top element must be <imageset>"},
    {"colour beyond the slots",
     "<imageset><image index=\"0\" width=\"2\" height=\"2\">\n<layer colour=\"8\"/></image></imageset>", 2,
     "\"colour\" = 8 lies outside 0 to 7"},
};

class MakerRefuses : public testing::TestWithParam<RefusalCase>
{
};

// Runs once per row of kRefusals. The set starts empty and must still be empty after the refusal,
// so a caller never sees a half-drawn set.
TEST_P(MakerRefuses, WithFileAndLine)
{
    const RefusalCase& c = GetParam();
    zun::CImageSet set;
    std::string error;
    EXPECT_FALSE(imagesetmaker::drawImageSet(c.text, "bad.xml", ZUN_IMAGESET_FONTS, set, error));
    // rfind with position 0 can only match at the start, so this is a prefix test; it fails if
    // anything precedes the file name.
    EXPECT_EQ(error.rfind("bad.xml:" + std::to_string(c.line) + ": error: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(set.imageCount(), 0);
    EXPECT_EQ(set.ranges().count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, MakerRefuses, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info)
                         {
                             std::string name = info.param.what;
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so "missing range image" becomes
                             // "missing_range_image". The cast keeps a negative char away from
                             // isalnum, which is undefined for such values.
                             for (char& c : name)
                                 if (!std::isalnum(uint8_t(c)))
                                     c = '_';
                             return name;
                         });

// A refused description among good ones: the tool writes none of the outputs.
TEST(ImageSetMaker, RefusedDescriptionWritesNothing)
{
    const std::filesystem::path folder = std::filesystem::path(ZUN_IMAGESET_SHEETS) / "refused";
    // Output left by an earlier run would make the checks for absent files fail, so the folder is
    // emptied first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    {
        // The inner scope closes the stream, which flushes the file to disk before the maker is
        // started on it.
        std::ofstream bad(folder / "bad.xml");
        bad << "<imageset>\n<nonsense/>\n</imageset>\n";
    }
    // The good description comes before the bad one on purpose: a maker that wrote each set as
    // soon as it was drawn would leave checkbox.is behind. Standard error goes to a file so that
    // the message can be read back.
    const std::string command = std::string(ZUN_IMAGESET_MAKER) + " --describe " + ZUN_IMAGESET_FONTS + " " +
                                folder.string() + " " + source("checkbox") + " " +
                                (folder / "bad.xml").string() + " 2>" + (folder / "stderr.txt").string();
    // A maker that could not be started also gives a non-zero status; the check of the error text
    // below tells that apart from a real refusal.
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "checkbox.is"));
    EXPECT_FALSE(std::filesystem::exists(folder / "bad.is"));
    std::ifstream err(folder / "stderr.txt");
    const std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("bad.xml:2: error: unknown element <nonsense>"), std::string::npos) << text;
}

// Two generations of every set give the same bytes.
TEST(ImageSetMaker, GenerationIsStable)
{
    for (const char* name : kSetNames)
    {
        zun::CImageSet a, b;
        std::string error;
        ASSERT_TRUE(imagesetmaker::drawImageSetFile(source(name), ZUN_IMAGESET_FONTS, a, error)) << error;
        ASSERT_TRUE(imagesetmaker::drawImageSetFile(source(name), ZUN_IMAGESET_FONTS, b, error)) << error;
        // Compares the uncompressed payloads. payloadOf returns an empty vector on failure, so
        // without the emptiness check two failed saves would count as equal.
        const std::vector<uint8_t> pa = payloadOf(a), pb = payloadOf(b);
        EXPECT_FALSE(pa.empty()) << name;
        EXPECT_EQ(pa, pb) << name;
    }
}

// The knob body drawn turned by 10 degrees is the body of frame 0, so the ten
// one-degree frames wrap without a jump.
TEST(ImageSetMaker, KnobBodyWrapsAfterTenDegrees)
{
    std::ifstream in(source("knob3"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The same body as an eleven-frame sequence from 0 to 10 degrees.
    const std::string from =
        "range=\"Base\" first=\"10\" count=\"10\" width=\"40\" height=\"40\" from=\"0\" to=\"9\"";
    // Must match the text of knob3.xml exactly, attribute order included. If the description is
    // edited, the assertion after the search fails and this string has to follow.
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos);
    // Count and end angle grow together so that the step stays one degree: 0 to 9 over ten frames,
    // 0 to 10 over eleven.
    text.replace(at, from.size(),
                 "range=\"Base\" first=\"10\" count=\"11\" width=\"40\" height=\"40\" from=\"0\" to=\"10\"");
    // Image 20 is then the eleventh frame; move the LED range out of its way.
    const std::string led = "range=\"LED\" first=\"20\"";
    const size_t ledAt = text.find(led);
    ASSERT_NE(ledAt, std::string::npos);
    // Base now fills images 10 to 20, and drawing image 20 a second time would be refused.
    text.replace(ledAt, led.size(), "range=\"LED\" first=\"21\"");
    zun::CImageSet set;
    std::string error;
    ASSERT_TRUE(imagesetmaker::drawImageSet(text, "knob3.xml", ZUN_IMAGESET_FONTS, set, error)) << error;
    // Images 10, 20 and 15 are the body at 0, 10 and 5 degrees. The references point into the set,
    // which has to outlive them.
    const zun::CImageLayer& frame0 = *set.image(10)->layer(0);
    const zun::CImageLayer& turned = *set.image(20)->layer(0);
    const zun::CImageLayer& frame5 = *set.image(15)->layer(0);
    // The loop below indexes both layers with one counter, so a difference in size must stop the
    // test here.
    ASSERT_EQ(frame0.pixelDataSize(), turned.pixelDataSize());
    int worst = 0, moved = 0;
    for (int i = 0; i < frame0.pixelDataSize(); ++i)
    {
        worst = std::max(worst, std::abs(int(frame0.pixelData()[i]) - int(turned.pixelData()[i])));
        // Measured against the 5 degree frame, halfway through the cycle. A body that did not turn
        // at all would pass the wrap check, and this value rules that out.
        moved = std::max(moved, std::abs(int(frame0.pixelData()[i]) - int(frame5.pixelData()[i])));
    }
    // One step of difference per byte is allowed for rounding in the drawing at the two angles.
    EXPECT_LE(worst, 1);
    EXPECT_GT(moved, 40); // the frames between do turn
}

} // namespace

namespace
{

// The element tree the maker reads is the compiler's own parse: same refusals,
// same lines; names, data flags, attributes and their lines kept.
TEST(XMLTree, ParsesAsTheCompilerDoes)
{
    const std::string text = "<doc a=\"1\">\n  <ui:k _name=\"n\"\n     b=\"&lt;2\"/>\n  <t _name=\"x\" "
                             "_data=\"true\"><e/></t>\n</doc>";
    const zun::CXMLParseResult tree = zun::parseXML(text, "t.xml");
    ASSERT_TRUE(tree.ok) << tree.error;
    EXPECT_EQ(tree.top.tag, "doc");
    // _name and _data are taken out of the attribute list into fields of the node, so the ui:k
    // element below keeps only b, although two attributes are written.
    ASSERT_EQ(tree.top.attributes.size(), 1u);
    ASSERT_EQ(tree.top.children.size(), 2u);
    const zun::CXMLNode& k = tree.top.children[0];
    EXPECT_EQ(k.tag, "ui:k");
    EXPECT_EQ(k.name, "n");
    EXPECT_EQ(k.line, 2);
    ASSERT_EQ(k.attributes.size(), 1u);
    EXPECT_EQ(k.attributes[0].name, "b");
    EXPECT_EQ(k.attributes[0].value, "<2");
    // The attribute stands one line below its tag, so a parser that gave attributes the line of
    // their element would report 2 here.
    EXPECT_EQ(k.attributes[0].line, 3);
    EXPECT_TRUE(tree.top.children[1].isData);
    EXPECT_EQ(tree.top.children[1].children.size(), 1u);

    // In order: a closing tag that does not match, a repeated attribute, bare text inside an
    // element, and two top elements.
    for (const char* bad : {"<a>\n<b>\n</a>", "<a x=\"1\" x=\"2\"/>", "<a>\ntext</a>", "<a/><b/>"})
    {
        const zun::CXMLParseResult parsed = zun::parseXML(bad, "bad.xml");
        // Both calls get the same file name because the error texts are compared whole.
        const zun::CXMLCompileResult compiled = zun::compileXML(bad, "bad.xml");
        EXPECT_FALSE(parsed.ok) << bad;
        EXPECT_EQ(parsed.error, compiled.error) << bad;
        EXPECT_GT(parsed.line, 0);
    }
}

} // namespace

namespace
{

// A layer's anchor ("offset-x", "offset-y", design units) is stored in the
// layer's pixels, so it scales with the layer; the curve editor's point images
// are anchored at their centre, where the hit rectangles are centred too.
TEST(ImageSetMaker, LayerAnchorsAreStoredInLayerPixels)
{
    zun::CImageSet set;
    std::string error;
    ASSERT_TRUE(imagesetmaker::drawImageSet(
        "<imageset><image index=\"0\" width=\"6\" height=\"4\"><layer offset-x=\"-3\" offset-y=\"-2\">"
        "<rect x=\"0\" y=\"0\" w=\"6\" h=\"4\" value=\"255\"/></layer></image></imageset>",
        "anchor.xml", ZUN_IMAGESET_FONTS, set, error))
        << error;
    ASSERT_TRUE(set.image(0) && set.image(0)->layerCount() == 1);
    const zun::CImageLayer& layer = *set.image(0)->layer(0);
    // The anchor of -3 and -2 units becomes -6 and -4 pixels in a layer of 12 by 8, which is
    // exactly minus half its size.
    EXPECT_EQ(layer.offsetX, -layer.width / 2);
    EXPECT_EQ(layer.offsetY, -layer.height / 2);
    // Pins the two pixels per unit. A layer left at 6 by 4 with offsets of -3 and -2 would pass
    // the two checks above.
    EXPECT_EQ(layer.width, 12);

    zun::CImageSet points;
    ASSERT_TRUE(imagesetmaker::drawImageSetFile(source("csurface"), ZUN_IMAGESET_FONTS, points, error))
        << error;
    for (int index : {0, 10, 20, 30, 40, 70, 300, 310, 320, 400, 410, 420})
    {
        const zun::CImage* image = points.image(index);
        ASSERT_TRUE(image && image->layerCount() > 0) << index;
        for (int l = 0; l < image->layerCount(); ++l)
        {
            // The minus binds before the division and integer division drops the fraction toward
            // zero, so a width of 7 expects -3, not -4.
            EXPECT_EQ(image->layer(l)->offsetX, -image->layer(l)->width / 2) << index;
            EXPECT_EQ(image->layer(l)->offsetY, -image->layer(l)->height / 2) << index;
        }
    }
}

} // namespace
