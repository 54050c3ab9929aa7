// The embedded image sets and fonts, reached as the views reach them (the
// declared objects of the shared document), held to what each consumer reads.
#include "ImageSetTestSupport.h"

#include "Plugin/ProductCreators.h"
#include "Core/Files/CResourceReader.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CLayerDraw.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "Support/SharedTree.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace zun
{
// The resource table is declared here by hand and defined elsewhere; tree() passes it to
// registerResources.
extern const CResourceTableEntry g_productResources[];
}

namespace
{

using namespace istest;

// Turns a returned error into text, so that a test can compare it with "" and still print the
// message when it fails. A null error means success and gives "".
std::string errorString(zun::CError* e)
{
    if (!e)
        return "";
    zun::CString t;
    zun::takeErrorText(e, t, true);
    return zun::CUTF8Buffer(t).c_str();
}

// The shared document, loaded once for the whole process. A test that reads resources by itself
// also has to call this first, because the registration happens in here.
const zuntest::CProgramSharedTree& tree()
{
    // A function-local static, so the load and both registrations run at the first call and later
    // calls return the same tree. The error texts of the creator tables are joined in one string,
    // so one failing table does not hide the next.
    static const zuntest::CProgramSharedTree result = zuntest::loadProgramSharedTree(
        []
        {
            std::string errors;
            for (const zun::CCreatorEntry* table : zun::g_productCreatorTables)
                errors += errorString(zun::registerCreatorTable(table));
            zun::registerResources(zun::g_productResources);
            return errors;
        },
        {"SharedData.xml"});
    return result;
}

// Finds a set as "is." plus its name, e.g. "is.button". Null stands for a missing object, an
// object of another type or one without a set, so callers check the result before they use it.
const zun::CImageSet* declaredSet(const std::string& name)
{
    zun::CObject* o = tree().root->findObject(("is." + name).c_str());
    auto* object = o ? zun::objectAs<zun::CImageSetObject>(o) : nullptr;
    return object ? object->imageSet() : nullptr;
}

TEST(ImageSetContract, SharedDocumentLoadsWithEveryDeclaration)
{
    EXPECT_EQ(tree().errors, "");
    // The loop uses EXPECT, so one run names every set that is missing. The fixed total then also
    // fails when an entry is added to or dropped from kSetNames without a change here.
    int sets = 0;
    for (const char* name : kSetNames)
    {
        const zun::CImageSet* set = declaredSet(name);
        EXPECT_NE(set, nullptr) << name;
        sets += set != nullptr;
    }
    EXPECT_EQ(sets, 28);
}

// One row per consumer: the set, its pixel kind, the highest colour index, the
// ranges it must have, the frame ranges among them, single images it must hold
// and the alignFlags it may use.
struct ContractRow
{
    const char* consumer;
    const char* set;
    // Bytes per pixel: the test expects width * height * kind bytes in each layer and passes kind
    // * 8 as the bit depth.
    int kind;
    // The highest index allowed, itself included, for every layer of the whole set and not just
    // for the ranges of this row.
    int maxColour;
    // Each range must exist, and every index from its first to its last must hold an image.
    std::vector<const char*> ranges;
    // Each of these must hold nine images counted from its first. They are looked up on their own,
    // so a name may stand here without being in ranges, as "b-state hover" does.
    std::vector<const char*> frameRanges;
    // Indices into the set itself, not offsets into a range.
    std::vector<int> images;
    // Checked over all layers of the set. Rows that leave it out allow 0 alone; a row with several
    // values also demands that each of them occurs.
    std::set<int> aligns = {0};
};

// A set may have several rows, one per consumer, as "button" has. The pair of set and consumer
// becomes the test's name, so it has to stay unique after punctuation is replaced.
const ContractRow kRows[] = {
    {"frame button",
     "button",
     2,
     3,
     {"normal", "hover", "pushed", "hover pushed", "active", "temp-pushed"},
     {"normal", "hover", "pushed", "hover pushed", "active", "temp-pushed"},
     {}},
    {"rich text and lists",
     "button",
     2,
     3,
     {"HR", "Color", "DynListCircle", "IconCMD", "DynListArrow", "remove-paragraph-glyph"},
     {},
     {}},
    {"A/B button", "buttonab", 2, 3, {"normal", "b-state"}, {"normal", "b-state", "b-state hover"}, {}},
    {"checkbox", "checkbox", 2, 3, {"off", "on", "undefined"}, {}, {0, 1, 2}},
    {"colour picker", "colorpicker", 4, 3, {"grad", "spec", "grad-selector", "spec-selector"}, {}, {}},
    {"curve editor", "csurface", 2, 7, {"SliderV", "SliderH"}, {}, {0,   10,  20,  30,  40,  50,  60,
                                                                    70,  100, 101, 102, 103, 104, 105,
                                                                    200, 201, 202, 203, 204, 205, 300,
                                                                    310, 320, 400, 410, 420}},
    {"curve area frame", "csurfacebg2", 2, 3, {"normal"}, {"normal"}, {}},
    {"curve area anchors", "csurfacebg2b", 2, 3, {"right", "bottom", "bottom-right"}, {}, {}, {2, 8, 10}},
    {"read-out", "editbox", 2, 3, {"normal", "focus"}, {"normal", "hover", "focus"}, {}},
    {"frame decorations",
     "framedecor",
     2,
     3,
     {"top-left", "top-right", "bottom-left", "bottom-right"},
     {},
     {},
     {0, 2, 8, 10}},
    {"textured panel", "framex1", 2, 3, {"normal"}, {"normal", "dark"}, {}},
    {"panel", "framex2", 2, 3, {"normal"}, {"normal", "inset", "plain"}, {}},
    {"group caption", "groupcaption", 2, 3, {"normal"}, {"normal", "hover"}, {}},
    {"instance name", "instancename", 2, 3, {"normal"}, {"normal", "hover", "pushed"}, {}},
    {"knob kind 2",
     "knob3",
     2,
     4,
     {"BG", "Hairlines", "HairlineZero", "ColorHover", "Base", "LED", "Color", "Indicator"},
     {},
     {}},
    {"knob kind 4",
     "knob4",
     4,
     4,
     {"KnobStatic", "KnobTeeth", "KnobPointer", "KnobStaticColor", "KnobLight"},
     {},
     {}},
    {"knob labels", "knoblabels", 2, 3, {"ring", "dot"}, {}, {0}},
    {"multi-change display", "multichange", 2, 3, {"normal"}, {"normal"}, {}},
    {"popup", "popup", 2, 3, {"normal"}, {"normal"}, {}},
    {"popup menu", "popup2", 2, 3, {"normal"}, {"normal"}, {}},
    {"ruler read-out", "ruler", 2, 3, {"normal"}, {"normal", "hover"}, {}},
    {"scroll bar", "scroller", 2, 3, {"V", "H"}, {}, {0, 1, 2, 3, 4, 10, 11, 12, 13, 14}},
    {"shadow", "shadow", 2, 3, {"normal"}, {"normal"}, {}},
    {"hard shadow", "shadowhard", 2, 3, {"normal"}, {"normal"}, {}},
    {"knob shadow", "shadowknob", 2, 3, {"normal"}, {"normal"}, {}},
    {"status line", "statusbar", 2, 3, {"normal"}, {"normal"}, {}},
    {"tiled picture", "texture", 2, 3, {}, {}, {0}},
    {"auto-scroll arrows", "autoscroll", 2, 3, {"auto-scroll-arrow-left", "auto-scroll-arrow-right"}, {}, {}},
    {"logo", "brelmont", 4, 3, {"logo"}, {}, {0}},
};

class ImageSetContract : public testing::TestWithParam<ContractRow>
{
};

// Works in two passes: first what the consumer asks for by name or index, then every image the set
// holds, whether or not this row mentions it. An odd size or a wrong pixel kind anywhere in a set
// therefore fails each row of that set.
TEST_P(ImageSetContract, RangesImagesKindsScalesColoursAndAnchors)
{
    const ContractRow& row = GetParam();
    const zun::CImageSet* set = declaredSet(row.set);
    ASSERT_NE(set, nullptr) << row.set;
    for (const char* name : row.ranges)
    {
        const zun::CImageRange* range = findRange(*set, name);
        // ASSERT rather than EXPECT, because the next line reads through the pointer.
        ASSERT_NE(range, nullptr) << row.set << " lacks range " << name;
        for (uint32_t i = range->first; i <= range->last; ++i)
            EXPECT_NE(set->image(int(i)), nullptr) << row.set << " " << name << " " << i;
    }
    for (const char* name : row.frameRanges)
    {
        const zun::CImageRange* range = findRange(*set, name);
        ASSERT_NE(range, nullptr) << row.set << " lacks frame range " << name;
        // Nine images are counted from the range's first; its last is not consulted, so a range
        // declared too short still passes here if the images behind it exist.
        for (uint32_t i = 0; i <= 8; ++i)
            EXPECT_NE(set->image(int(range->first + i)), nullptr) << row.set << " " << name << " image " << i;
    }
    for (int index : row.images)
        EXPECT_NE(set->image(index), nullptr) << row.set << " image " << index;
    std::set<int> aligns;
    for (int i = 0; i < set->imageCount(); ++i)
    {
        // Indices may have gaps, e.g. "csurface" is asked for 0, 10, 20 and so on, so an empty
        // slot is no error here. The slots a consumer needs were checked above.
        const zun::CImage* image = set->image(i);
        if (!image)
            continue;
        // At least one layer is required before layer 0 is read below, so this check has to stop
        // the test.
        ASSERT_GE(image->layerCount(), 1);
        ASSERT_LE(image->layerCount(), 2);
        const zun::CImageLayer& first = *image->layer(0);
        // Whole design units, so that scale 1.0 lands on whole pixels, and at
        // least a pixel at 80 % (the view measures images truncated).
        EXPECT_EQ((first.width + first.padWidth) % 2, 0) << row.set << " " << i;
        EXPECT_EQ((first.height + first.padHeight) % 2, 0) << row.set << " " << i;
        // With an invScale of 0.5, a size of 2 gives 2 * 0.5 * 0.8 = 0.8, which is cut to 0 and
        // fails; a size of 4 gives 1.6, which is cut to 1 and passes. Padding counts as part of
        // the size.
        EXPECT_GE(int((first.width + first.padWidth) * first.invScale * 0.8), 1) << row.set << " " << i;
        EXPECT_GE(int((first.height + first.padHeight) * first.invScale * 0.8), 1) << row.set << " " << i;
        for (int l = 0; l < image->layerCount(); ++l)
        {
            const zun::CImageLayer& layer = *image->layer(l);
            EXPECT_EQ(layer.scale, 2.0) << row.set << " " << i;
            EXPECT_EQ(layer.isEncoded, 0) << row.set << " " << i;
            EXPECT_EQ(layer.pixelKind, row.kind) << row.set << " " << i;
            EXPECT_GE(layer.colorIndex, 0);
            EXPECT_LE(layer.colorIndex, row.maxColour) << row.set << " " << i;
            // The rows are packed without padding. The pixel arithmetic in the tests further down
            // depends on this.
            EXPECT_EQ(layer.pixelDataSize(), layer.width * layer.height * layer.pixelKind);
            // The stored representative value has to match one computed afresh from the pixels.
            // The frame tests fill the centre with this value, so a stale one would show as a step
            // at the joints.
            EXPECT_EQ(layer.repValue, zun::computeRepValue(layer.pixelData(), layer.width, layer.height,
                                                           layer.pixelKind * 8));
            aligns.insert(layer.alignFlags);
        }
    }
    // Nothing outside the row's list may occur. The values were gathered from every layer, second
    // layers included.
    for (int a : aligns)
        EXPECT_TRUE(row.aligns.count(a)) << row.set << " uses alignFlags " << a;
    // With one allowed value the loop above is enough, since whatever the set holds must use it.
    // With several, each has to be present too: "csurfacebg2b" needs 2, 8 and 10, and a set with 2
    // and 8 alone would pass the first loop and fail here.
    if (row.aligns.size() > 1)
    {
        for (int a : row.aligns)
            EXPECT_TRUE(aligns.count(a)) << row.set << " lacks alignFlags " << a;
    }
}

INSTANTIATE_TEST_SUITE_P(Consumers, ImageSetContract, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<ContractRow>& info)
                         {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "buttonab" with "A/B button" becomes
                             // "buttonab_A_B_button". The cast to uint8_t keeps isalnum away from
                             // negative values, for which it is undefined.
                             std::string name = std::string(info.param.set) + "_" + info.param.consumer;
                             for (char& c : name)
                                 if (!std::isalnum(uint8_t(c)))
                                     c = '_';
                             return name;
                         });

TEST(ImageSetContract, KnobKindsAndTheBaseSequence)
{
    const zun::CImageSet* knob3 = declaredSet("knob3");
    const zun::CImageSet* knob4 = declaredSet("knob4");
    ASSERT_NE(knob3, nullptr);
    ASSERT_NE(knob4, nullptr);
    // The two knob kinds differ by this range: "knob3" must not have "KnobTeeth" and "knob4" must
    // have it.
    EXPECT_EQ(findRange(*knob3, "KnobTeeth"), nullptr);
    ASSERT_NE(findRange(*knob3, "BG"), nullptr);
    // A kind-2 knob adds its view range's first image to every frame: "BG" at 0.
    EXPECT_EQ(findRange(*knob3, "BG")->first, 0u);
    const zun::CImageRange* base = findRange(*knob3, "Base");
    ASSERT_NE(base, nullptr);
    // Both ends belong to the range, hence the + 1: a range from 20 to 29 holds 10 images.
    EXPECT_EQ(base->last - base->first + 1, 10u);
    ASSERT_NE(findRange(*knob4, "KnobTeeth"), nullptr);
    // Hover glow in slot 4 ("/KnobHoverGlow").
    const zun::CImageRange* hover = findRange(*knob3, "ColorHover");
    ASSERT_NE(hover, nullptr);
    // This index is why the "knob3" row allows colours up to 4, while most rows stop at 3.
    EXPECT_EQ(knob3->image(int(hover->first))->layer(0)->colorIndex, 4);
}

TEST(ImageSetContract, RichTextRangesResolveFromTheSharedObject)
{
    ASSERT_EQ(tree().errors, "");
    zun::CObject* saved = zun::g_sharedObject;
    // findImage is given a path and no tree, so the global has to point at the loaded document
    // before the first lookup.
    zun::g_sharedObject = tree().root;
    for (const char* name :
         {"HR", "Color", "DynListCircle", "IconCMD", "DynListArrow", "remove-paragraph-glyph"})
    {
        const zun::CImage* image = zun::CImageSetObject::findImage("is.button", name, false);
        ASSERT_NE(image, nullptr) << name;
        // A lookup that answered unknown names with some default image would pass the null check;
        // comparing with "normal" catches one that falls back to that range.
        EXPECT_NE(image, zun::CImageSetObject::findImage("is.button", "normal", false)) << name;
    }
    // The separator of "[IMG=is.button#HR:Action]".
    const zun::CImage* rule = zun::CImageSetObject::findImage("is.button", "HR", false);
    // Compares pointers, not pixels: the lookup must return the very image in the declared set,
    // and the first one of the range.
    EXPECT_EQ(rule, declaredSet("button")->image(int(findRange(*declaredSet("button"), "HR")->first)));
    zun::g_sharedObject = saved;
}

struct FontRow
{
    const char* name;
    // The checks use the slot; the resource name appears only in the failure message.
    std::vector<std::pair<int, const char*>> styles; // slot, resource
    double ascent, descent, reserved, height;        // of "regular"
};

// Every font has slot 3, which the test reads as "regular". The metrics are multiples of 1/8 and
// so exact in binary, which lets the test compare them without a tolerance.
const FontRow kFonts[] = {
    {"base", {{3, "base"}, {0, "base_b"}, {4, "compact-small"}}, 16.5, 3.75, 3.375, 12.0},
    {"compact", {{3, "compact"}, {4, "compact-small"}}, 15.625, 3.75, 2.75, 12.0},
    {"micro", {{3, "micro"}}, 15.5, 3.5, 2.5, 11.5},
    {"micro-sm", {{3, "micro-sm"}}, 15.625, 3.75, 2.75, 12.0},
    {"micro-sm2", {{3, "micro-sm2"}}, 15.625, 3.75, 2.75, 12.0},
    {"small", {{3, "small"}}, 15.625, 3.75, 2.75, 12.0},
    {"title", {{3, "title"}}, 16.625, 4.75, 3.5, 12.5},
};

TEST(ImageSetContract, FontsResolveWithRegularAndTheirMetrics)
{
    ASSERT_EQ(tree().errors, "");
    for (const FontRow& row : kFonts)
    {
        zun::CObject* o = tree().root->findObject((std::string("font.") + row.name).c_str());
        auto* font = o ? zun::objectAs<zun::CFontObject>(o) : nullptr;
        ASSERT_NE(font, nullptr) << row.name;
        const zun::CFont* regular = font->font(3);
        ASSERT_NE(regular, nullptr) << row.name;
        EXPECT_EQ(regular->ascent, row.ascent) << row.name;
        EXPECT_EQ(regular->descent, row.descent) << row.name;
        EXPECT_EQ(regular->reservedMetric, row.reserved) << row.name;
        EXPECT_EQ(regular->height, row.height) << row.name;
        // Counts the filled slots. Together with the loop below, which wants each listed slot
        // filled, an equal count means that no unlisted slot holds a font.
        int styles = 0;
        for (int slot = 0; slot < font->fontCount(); ++slot)
            styles += font->font(slot) != nullptr;
        EXPECT_EQ(styles, int(row.styles.size())) << row.name;
        for (const auto& [slot, file] : row.styles)
            EXPECT_NE(font->font(slot), nullptr) << row.name << " " << file;
    }
}

TEST(ImageSetContract, LoadSaveLoadKeepsThePayload)
{
    ASSERT_EQ(tree().errors, ""); // registers the resources
    for (const char* name : kSetNames)
    {
        // A fresh copy of each set is loaded, since the loop below changes its layers and the sets
        // in the shared tree serve the other tests.
        zun::CImageSet first;
        ASSERT_EQ(errorString(first.loadFromResource(
                      zun::CString((std::string("../../../Gfx/Imagesets/") + name + ".is").c_str()))),
                  "")
            << name;
        // Layers loaded in place save no pixels; copy them into the layers first.
        for (int i = 0; i < first.imageCount(); ++i)
            if (zun::CImage* image = first.image(i))
                for (int l = 0; l < image->layerCount(); ++l)
                {
                    zun::CImageLayer& layer = *image->layer(l);
                    // The pixels are copied out while extData is still set; once it is null, the
                    // layer no longer points at the bytes it was loaded from. The size of the
                    // layer's own buffer is then set from this copy.
                    std::vector<uint8_t> bytes(layer.pixelData(), layer.pixelData() + layer.pixelDataSize());
                    layer.extData = nullptr;
                    layer.data.setSize(int(bytes.size()));
                    if (!bytes.empty())
                        std::copy(bytes.begin(), bytes.end(), layer.data.data());
                }
        zun::CByteBuffer saved;
        ASSERT_EQ(errorString(first.saveToBuffer(saved)), "") << name;
        zun::CImageSet second;
        ASSERT_EQ(errorString(second.loadFromBuffer(saved)), "") << name;
        EXPECT_EQ(payloadOf(first), payloadOf(second)) << name;
    }
}

// The logo is the maker's name as the project states it.
TEST(ImageSetContract, LogoSpellsTheProjectsVendor)
{
    ASSERT_EQ(tree().errors, "");
    zun::CObject* project = tree().root->findObject("project");
    ASSERT_NE(project, nullptr);
    const zun::CString& vendor = project->getAttrString("app-vendor");
    // An empty vendor would make the search below look for an empty text attribute, which says
    // nothing about the logo.
    ASSERT_FALSE(std::string(zun::CUTF8Buffer(vendor).c_str()).empty());
    // This reads the source the logo is described in, not its pixels. A file that cannot be opened
    // leaves the string empty, so the search fails and the test with it.
    std::ifstream in(std::string(ZUN_IMAGESET_SOURCES) + "/brelmont.xml");
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The search includes both quotes, so the vendor must be the whole attribute value; a longer
    // text that merely contains it does not match.
    EXPECT_NE(xml.find(std::string("text=\"") + zun::CUTF8Buffer(vendor).c_str() + "\""), std::string::npos);
}

/// \name Frames join
/// A test painter places the parts as the frame does (corners at their
/// corners, edges tiled between them, the centre filled with image 5's value)
/// at several scales through getScaled, with the real blitter.

struct Assembled
{
    int width = 0, height = 0;
    // Thickness in pixels of the left, right, top and bottom strips, taken from the corner images.
    int L = 0, R = 0, T = 0, B = 0;
    // One byte per pixel, row by row without padding. The first holds what shows over black, the
    // second the coverage worked out from both backgrounds.
    std::vector<uint8_t> value, alpha;
};

void blitLayer(zun::CLinearBitmap& bitmap, const zun::CImageLayer& layer, double scale, int x, int y,
               const zun::CRectI& clip, const zun::CColor& grey)
{
    // The cast is there because getScaled is called on a layer that the tests otherwise hold as
    // const.
    zun::CImageLayer* scaled = const_cast<zun::CImageLayer&>(layer).getScaled(scale);
    zun::CLayerDraw record;
    record.set(*scaled, grey, true, 1.0);
    bitmap.drawLayer(record, x, y, clip);
}

// Images count from first: 6, 7, 4 and 5 are the top-left, top-right, bottom-left and bottom-right
// corners; 3, 0, 1 and 2 the top, bottom, left and right edges. All eight must exist with at least
// one layer, as nothing here checks them. Only layer 0 is drawn, in one grey for every part.
Assembled assembleFrame(const zun::CImageSet& set, uint32_t first, int width, int height, double scale)
{
    zun::CColor grey;
    grey.setLinear(255, 255, 255);
    const auto part = [&](int i) -> const zun::CImageLayer&
    {
        return *set.image(int(first) + i)->layer(0);
    };
    const auto size = [&](int i, bool w)
    {
        const zun::CImageLayer& l = part(i);
        // Cut to whole pixels, not rounded: 10 pixels with an invScale of 0.5 at scale 0.9 give
        // 4.5, so 4.
        return int((w ? l.width + l.padWidth : l.height + l.padHeight) * l.invScale * scale);
    };
    Assembled a;
    a.width = width;
    a.height = height;
    // Each strip is as thick as the larger of its two corners, so neither corner is clipped; a
    // smaller one is set against the outer side by tile.
    a.L = std::max(size(6, true), size(4, true));
    a.R = std::max(size(5, true), size(7, true));
    a.T = std::max(size(6, false), size(7, false));
    a.B = std::max(size(5, false), size(4, false));
    // Two bitmaps: one on black and one on white tell coverage from value.
    std::vector<uint8_t> onBlack, onWhite;
    for (uint8_t background : {uint8_t(0), uint8_t(255)})
    {
        zun::CLinearBitmap bitmap;
        EXPECT_EQ(bitmap.setSize(uint32_t(width), uint32_t(height), true), nullptr);
        // Writes every byte, the fourth of each pixel included. The stride is in bytes, so it
        // already covers the four per pixel.
        std::fill(bitmap.pixels(), bitmap.pixels() + size_t(bitmap.stride()) * bitmap.height(), background);
        const int W = width, H = height, L = a.L, R = a.R, T = a.T, B = a.B;
        const zun::CImageLayer& fill = part(5);
        // The centre takes the representative value of the bottom-right corner image, not a
        // picture of its own.
        bitmap.fillRect({L, T, W - L - R, H - T - B}, grey, uint32_t(fill.repValue), 1.0);
        const auto tile = [&](int image, int x, int y, int w, int h, bool across, bool down)
        {
            const zun::CImageLayer& layer = part(image);
            // The tile size the view uses; a tile of 0 pixels is not drawn at all.
            const int pw = size(image, true), ph = size(image, false);
            EXPECT_GT(pw, 0) << "image " << image << " vanishes at scale " << scale;
            EXPECT_GT(ph, 0) << "image " << image << " vanishes at scale " << scale;
            // Needed for more than the drawing: a step of 0 pixels would keep the loops below from
            // ending.
            if (pw <= 0 || ph <= 0)
                return;
            const zun::CRectI clip{x, y, w, h};
            // Along a tiled axis the steps start at the cell's near side and the clip cuts the
            // last tile. Otherwise one tile is drawn, set against the bottom for images 0, 4 and 5
            // and against the right for 2, 5 and 7; the step of h + 1 or w + 1 then ends the loop.
            // For a cell at y 20 with height 6 and a tile of 5, ty is 21 and then 28, past the end
            // at 26.
            for (int ty = down ? y : (image == 0 || image == 4 || image == 5 ? y + h - ph : y); ty < y + h;
                 ty += down ? ph : h + 1)
                for (int tx = across ? x : (image == 2 || image == 5 || image == 7 ? x + w - pw : x);
                     tx < x + w; tx += across ? pw : w + 1)
                    blitLayer(bitmap, layer, scale, tx, ty, clip, grey);
        };
        // The eight cells and the centre cover the frame without overlap, so a pixel left at the
        // background colour is a real gap and no other part hides it.
        tile(6, 0, 0, L, T, false, false);
        tile(1, 0, T, L, H - T - B, false, true);
        tile(4, 0, H - B, L, B, false, false);
        tile(3, L, 0, W - L - R, T, true, false);
        tile(0, L, H - B, W - L - R, B, true, false);
        tile(7, W - R, 0, R, T, false, false);
        tile(2, W - R, T, R, H - T - B, false, true);
        tile(5, W - R, H - B, R, B, false, false);
        std::vector<uint8_t>& out = background ? onWhite : onBlack;
        // The painter draws in grey, so the first of the four bytes of a pixel is enough.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                out.push_back(bitmap.pixels()[size_t(y) * bitmap.stride() + size_t(x) * 4]);
    }
    a.value = onBlack;
    // White shows through by what the part does not cover, so the difference between the two
    // results is 255 minus the coverage. A value of 200 at alpha 128 gives about 100 on black and
    // 227 on white: 255 - 127 = 128. An opaque pixel gives the same on both, hence 255.
    for (size_t i = 0; i < onBlack.size(); ++i)
        a.alpha.push_back(uint8_t(255 - (onWhite[i] - onBlack[i])));
    return a;
}

struct FrameCase
{
    const char* set;
    const char* range;
};

const FrameCase kFrames[] = {
    {"button", "normal"},      {"button", "pushed"},       {"button", "active"},
    {"buttonab", "b-state"},   {"editbox", "focus"},       {"framex2", "normal"},
    {"framex2", "inset"},      {"groupcaption", "normal"}, {"instancename", "normal"},
    {"multichange", "normal"}, {"popup", "normal"},        {"popup2", "normal"},
    {"ruler", "normal"},       {"statusbar", "normal"},    {"csurfacebg2", "normal"},
    {"framex1", "normal"},
};

class FramesJoin : public testing::TestWithParam<FrameCase>
{
};

// Checks the stored pixels first, then the frame as drawn at many scales and sizes. The first part
// points to the image that is wrong; the second catches what scaling and truncated sizes do to
// images that are right.
TEST_P(FramesJoin, EdgesTileAndMeetTheFill)
{
    const zun::CImageSet* set = declaredSet(GetParam().set);
    ASSERT_NE(set, nullptr);
    const zun::CImageRange* range = findRange(*set, GetParam().range);
    ASSERT_NE(range, nullptr);
    const auto layer = [&](int i) -> const zun::CImageLayer&
    {
        return *set->image(int(range->first) + i)->layer(0);
    };
    const zun::CImageLayer& fill = layer(5);
    const auto px = [](const zun::CImageLayer& l, int x, int y)
    {
        // Two bytes per pixel, value then alpha, so this suits sets of pixel kind 2; the sets in
        // kFrames are all of that kind in kRows.
        const uint8_t* p = l.pixelData() + (size_t(y) * size_t(l.width) + size_t(x)) * 2;
        return std::pair<int, int>(p[0], p[1]);
    };
    const std::pair<int, int> centre(fill.repValue, 255);
    // Uniform along the tiling axis: bottom and top edges by column, left and
    // right by row.
    for (int image : {0, 1, 2, 3})
    {
        const zun::CImageLayer& l = layer(image);
        // The assembled check below draws every part in the same grey and could not notice an edge
        // that uses another colour slot than the fill.
        EXPECT_EQ(l.colorIndex, fill.colorIndex);
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x)
                EXPECT_EQ(px(l, x, y), image == 0 || image == 3 ? px(l, 0, y) : px(l, x, 0)) << image;
    }
    // Every pixel that meets the centre has the fill's value, opaque.
    for (int x = 0; x < layer(0).width; ++x)
    {
        EXPECT_EQ(px(layer(0), x, 0), centre);
        EXPECT_EQ(px(layer(3), x, layer(3).height - 1), centre);
    }
    for (int y = 0; y < layer(1).height; ++y)
    {
        EXPECT_EQ(px(layer(1), layer(1).width - 1, y), centre);
        EXPECT_EQ(px(layer(2), 0, y), centre);
    }
    // A corner touches the centre at a single pixel, the one diagonally inward: top right for the
    // bottom-left corner, top left for the bottom-right, and so on.
    EXPECT_EQ(px(layer(4), layer(4).width - 1, 0), centre);
    EXPECT_EQ(px(layer(5), 0, 0), centre);
    EXPECT_EQ(px(layer(6), layer(6).width - 1, layer(6).height - 1), centre);
    EXPECT_EQ(px(layer(7), 0, layer(7).height - 1), centre);

    // Assembled at every scale: no gap inside the rim, and no step across a
    // joint above the tolerance.
    for (double scale : {0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0})
        for (int units : {24, 37, 60})
        {
            // The height is three quarters of the width, in whole units first: 37 gives 27, so at
            // scale 1.25 the frame is 46 by 33 pixels.
            const int W = int(units * scale), H = int((units * 3 / 4) * scale);
            const Assembled a = assembleFrame(*set, range->first, W, H, scale);
            // Sizes at which the corners leave no centre are passed over, as there is no fill for
            // the edges to meet.
            if (a.L + a.R >= W || a.T + a.B >= H)
                continue;
            // The outer three units may be translucent and are left out of the gap check. Rounded
            // up, that is 3 pixels at scale 0.8 and 4 at 1.25.
            const int rim = int(std::ceil(3 * scale));
            for (int y = rim; y < H - rim; ++y)
                for (int x = rim; x < W - rim; ++x)
                    ASSERT_GE(a.alpha[size_t(y) * W + x], 250)
                        << "gap at " << x << "," << y << " scale " << scale << " size " << W << "x" << H;
            // At 2.0 the layers are drawn at the scale they are stored in, so the joints must
            // match exactly; at the other scales resampling may shift a value by up to 4 levels.
            const int tolerance = scale == 2.0 ? 0 : 4;
            const auto v = [&](int x, int y)
            {
                return int(a.value[size_t(y) * W + x]);
            };
            // Across the joints of corners and edges: the rows either side of T
            // and of H - B, the columns either side of L and of W - R.
            for (int x = 0; x < W; ++x)
            {
                // Row T - 1 is the last of the top strip and row T the first below it. The whole
                // width is compared, so the joints between corners and side edges are covered
                // along with those at the centre.
                EXPECT_LE(std::abs(v(x, a.T - 1) - v(x, a.T)), tolerance) << x << " scale " << scale;
                EXPECT_LE(std::abs(v(x, H - a.B - 1) - v(x, H - a.B)), tolerance) << x << " scale " << scale;
            }
            for (int y = 0; y < H; ++y)
            {
                EXPECT_LE(std::abs(v(a.L - 1, y) - v(a.L, y)), tolerance) << y << " scale " << scale;
                EXPECT_LE(std::abs(v(W - a.R - 1, y) - v(W - a.R, y)), tolerance) << y << " scale " << scale;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Frames, FramesJoin, testing::ValuesIn(kFrames),
                         [](const testing::TestParamInfo<FrameCase>& info)
                         {
                             std::string name = std::string(info.param.set) + "_" + info.param.range;
                             for (char& c : name)
                                 if (!std::isalnum(uint8_t(c)))
                                     c = '_';
                             return name;
                         });

/// \name The colour picker

TEST(ImageSetContract, ColourPickerSquareAndStripMatchTheirClosedForms)
{
    const zun::CImageSet* set = declaredSet("colorpicker");
    ASSERT_NE(set, nullptr);
    const zun::CImageLayer& grad = *set->image(int(findRange(*set, "grad")->first))->layer(0);
    const zun::CImageLayer& spec = *set->image(int(findRange(*set, "spec")->first))->layer(0);
    // The sizes are asserted because the loops and formulas below use 512 as a constant.
    ASSERT_EQ(grad.width, 512);
    ASSERT_EQ(grad.height, 512);
    ASSERT_EQ(spec.height, 512);
    // Straight alpha over the hue fill, as the blitter draws a kind-4 layer.
    for (double hue : {0.0, 0.13, 0.5, 0.71, 0.95})
    {
        double rgb[3];
        zun::hueToRgb(hue, rgb);
        // Steps of 37 and 41 sample 14 rows and 13 columns for each hue, spread over the square
        // without visiting every pixel.
        for (int y = 0; y < 512; y += 37)
            for (int x = 0; x < 512; x += 41)
            {
                const uint8_t* p = grad.pixelData() + (size_t(y) * 512 + size_t(x)) * 4;
                // Taken at pixel centres, so neither value quite reaches 0 or 1. Saturation grows
                // to the right and brightness falls towards the bottom.
                const double s = (x + 0.5) / 512, v = 1.0 - (y + 0.5) / 512;
                for (int c = 0; c < 3; ++c)
                {
                    // Colours are stored blue first, so 2 - c picks red for c = 0. The square
                    // keeps its colour and its alpha apart, and the hue shows through by 255 minus
                    // the alpha.
                    const double shown = (p[2 - c] * p[3] + rgb[c] * 255 * (255 - p[3])) / 255.0;
                    // White is mixed with the hue by s and the result darkened by v. For a hue of
                    // 1, 0, 0 with both at 0.5, red is 127.5 and green and blue are 63.75. The
                    // tolerance of one level leaves room for the rounding of stored bytes.
                    const double expected = v * (s * rgb[c] * 255 + (1 - s) * 255);
                    EXPECT_NEAR(shown, expected, 1.0) << x << "," << y << " hue " << hue;
                }
            }
    }
    for (int y = 0; y < 512; ++y)
    {
        double rgb[3];
        // The hue runs from almost 1 in the top row to almost 0 in the bottom one. Every row is
        // checked, as each has a hue of its own, but only every seventh column, since the colour
        // must not change across the strip.
        zun::hueToRgb(1.0 - (y + 0.5) / 512, rgb);
        for (int x = 0; x < spec.width; x += 7)
        {
            const uint8_t* p = spec.pixelData() + (size_t(y) * size_t(spec.width) + size_t(x)) * 4;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(p[2 - c], rgb[c] * 255, 1.0) << y;
            // The strip has to be opaque, as its colours are compared directly and not blended
            // with anything.
            EXPECT_EQ(p[3], 255);
        }
    }
}

/// \name Contact sheets
/// Every image of every set, by set and range, at four scales, on the panel
/// tone, with the preview tones; then frames at three sizes, button rows and
/// knobs at 0 to 100 %. For review: nothing compares them.

TEST(ImageSetContactSheet, WritesSheets)
{
    ASSERT_EQ(tree().errors, "");
    zun::CObject* fontObject = tree().root->findObject("font.small");
    auto* small = fontObject ? zun::objectAs<zun::CFontObject>(fontObject) : nullptr;
    ASSERT_NE(small, nullptr);
    // Gathered once, in the order of kSetNames, and used for the sheets at all four scales.
    std::vector<std::pair<std::string, const zun::CImageSet*>> sets;
    for (const char* name : kSetNames)
        sets.push_back({name, declaredSet(name)});
    for (double scale : {0.8, 1.0, 1.75, 2.0})
    {
        const std::string path = writeContactSheet(sets, *small->font(3), scale, ZUN_IMAGESET_SHEETS);
        EXPECT_FALSE(path.empty());
    }
    // The controls go on one sheet of their own, outside the loop over the scales. The sets are
    // dereferenced without a check, so this relies on the shared document having loaded with all
    // of them.
    const std::string controls =
        writeControlSheet(*declaredSet("button"), *declaredSet("framex1"), *declaredSet("knob3"),
                          *declaredSet("knob4"), *small->font(3), ZUN_IMAGESET_SHEETS);
    EXPECT_FALSE(controls.empty());
}

} // namespace
