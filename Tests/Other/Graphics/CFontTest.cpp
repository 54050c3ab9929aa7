// Fonts: the stream form, the nine embedded fonts the build renders, glyph
// look-up with its stand-in, and text drawn glyph by glyph at the font's advances.
#include "Core/Files/CResourceReader.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Text/CError.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLinearBitmap.h"

#include "GraphicsTestUtil.h"
#include "LayerTestUtil.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace zun
{
extern const CResourceTableEntry g_productResources[];
}

namespace
{

using zun::CByteBuffer;
using zun::CColor;
using zun::CFont;
using zun::CImage;
using zun::CImageLayer;
using zun::CLinearBitmap;
using zun::CRectI;
using namespace gfxtest;

// Runs the registration on the first call and does nothing on later ones, because a function-local
// static is initialised once; the comma expression gives it a value. A test that loads a font by
// resource name has to come through here first, or the look-up has no entry to find.
void registerOnce()
{
    static const bool once = (zun::registerResources(zun::g_productResources), true);
    (void)once;
}

// Built as a set, so a code typed twice in place of another shows up as a size below 190. The four
// spans give 95 + 24 + 31 + 8 = 158 codes and the list adds 32. Codes 215 and 247 fall between the
// spans and are not expected.
std::set<uint32_t> expectedCodes()
{
    std::set<uint32_t> codes;
    // Both ends are included: span(248, 255) adds eight codes.
    const auto span = [&](uint32_t a, uint32_t b)
    {
        for (uint32_t c = a; c <= b; ++c)
            codes.insert(c);
    };
    span(32, 126);
    span(191, 214);
    span(216, 246);
    span(248, 255);
    for (uint32_t c : {161, 164, 170, 181, 183, 186, 305, 321, 322, 338, 339, 352, 353, 376, 381, 382,
                       402, 731, 915, 920, 931, 934, 937, 945, 948, 949, 956, 960, 963, 964, 966, 8710})
        codes.insert(c);
    return codes;
}

// One row per embedded font. The metrics are for scale 1 and are compared for exact equality,
// which works because each value is a binary fraction, such as 3.375 = 3 + 3/8, that a double
// holds without rounding.
struct FontCase
{
    const char* file;
    double ascent, descent, reserved, height;
};

// EveryFont draws its lines in this order and sizes its bitmap for nine rows, so a tenth entry
// needs that size changed as well.
const FontCase kFonts[] = {
    {"base.fnt", 16.5, 3.75, 3.375, 12.0},       {"base_b.fnt", 16.5, 3.75, 3.375, 12.0},
    {"compact.fnt", 15.625, 3.75, 2.75, 12.0},   {"compact-small.fnt", 15.625, 3.75, 2.75, 12.0},
    {"micro.fnt", 15.5, 3.5, 2.5, 11.5},         {"micro-sm.fnt", 15.625, 3.75, 2.75, 12.0},
    {"micro-sm2.fnt", 15.625, 3.75, 2.75, 12.0}, {"small.fnt", 15.625, 3.75, 2.75, 12.0},
    {"title.fnt", 16.625, 4.75, 3.5, 12.5},
};

std::string resourceName(const char* file)
{
    return std::string("../../../Gfx/Fonts/") + file;
}

// Turns each byte of the text into one code, stopping at the zero byte. The cast to uint8_t
// matters for bytes above 127: where char is signed, \xC6 would otherwise become 0xFFFFFFC6 and
// not 198. UTF-8 text would be split into its bytes.
std::vector<uint32_t> codesOf(const char* text)
{
    std::vector<uint32_t> codes;
    for (const char* p = text; *p; ++p)
        codes.push_back(uint8_t(*p));
    return codes;
}

// Gives each test the resource twice: as raw bytes, to check the stream itself, and as a font
// already loaded from it. A failed ASSERT in SetUp keeps the test body from running, so the bodies
// can use data and font without checking them.
class EmbeddedFont : public ::testing::TestWithParam<FontCase>
{
protected:
    void SetUp() override
    {
        registerOnce();
        const auto* found = zun::resourceRegistry().find(zun::CString(resourceName(GetParam().file).c_str()));
        ASSERT_NE(found, nullptr) << GetParam().file;
        data = found->value.data;
        size = found->value.size;
        ASSERT_EQ(font.loadFromResource(zun::CString(resourceName(GetParam().file).c_str())), nullptr);
    }

    // Borrowed from the registry entry; the fixture does not free it.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    CFont font;
};

// The resource is in the form the interface expects: font and set version 1, one
// LZKQ block of tag 0 in format 3, the metrics at the end, nothing left over.
TEST_P(EmbeddedFont, StreamFormAndMetrics)
{
    const FontCase& tc = GetParam();
    // The fixed parts take 24 bytes in front and 32 at the end, 56 together, so this bound keeps
    // the reads at byte 24 and at size - 32 inside the resource.
    ASSERT_GT(size, 60u);
    uint32_t fields[6];
    // Six 32-bit fields fill bytes 0 to 23: two versions, then the 16-byte block header. They are
    // copied out because the resource bytes need not be aligned for uint32_t.
    std::memcpy(fields, data, sizeof fields);
    EXPECT_EQ(fields[0], 1u);
    EXPECT_EQ(fields[1], 1u);
    EXPECT_EQ(fields[2], 0u); // block tag
    EXPECT_EQ(data[24], 0x35);
    // The fifth field is the length of the block's payload, which starts at byte 24. Versions,
    // header, payload and four doubles must add up to the whole resource, so a stray byte anywhere
    // fails here.
    EXPECT_EQ(size_t(size), 4 + 4 + 16 + size_t(fields[4]) + 32);
    // The last 32 bytes are the four metrics, ascent first and height last; the two between them
    // are checked through the loaded font below.
    double tail[4];
    std::memcpy(tail, data + size - 32, sizeof tail);
    EXPECT_EQ(tail[0], tc.ascent);
    EXPECT_EQ(tail[3], tc.height);

    zun::CMemoryReader reader(data, int32_t(size));
    CFont again;
    ASSERT_EQ(again.load(reader), nullptr);
    // The end position shows that load consumed the stream completely, which the size sum above
    // cannot show because it does not involve the loader.
    int64_t position = 0;
    ASSERT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(position, int64_t(size));

    EXPECT_EQ(font.ascent, tc.ascent);
    EXPECT_EQ(font.descent, tc.descent);
    EXPECT_EQ(font.reservedMetric, tc.reserved);
    EXPECT_EQ(font.height, tc.height);
    EXPECT_TRUE(font.ranges().isEmpty());
}

// Exactly the 190 glyphs, each one raw coverage layer made for scale 2.0 whose
// ink stays between the ascent and the descent and whose advance is positive.
TEST_P(EmbeddedFont, GlyphsFitTheMetrics)
{
    const FontCase& tc = GetParam();
    const std::set<uint32_t> codes = expectedCodes();
    ASSERT_EQ(codes.size(), 190u);
    // Images are indexed by character code, so the count is the highest code, 8710, plus one, and
    // most slots are empty.
    ASSERT_EQ(font.imageCount(), 8711);
    int present = 0;
    for (int i = 0; i < font.imageCount(); ++i)
    {
        const CImage* image = font.image(i);
        if (!image)
            continue;
        // Each image found must have an expected code, and the total must be 190. Together the two
        // checks make the sets equal: a missing glyph lowers the count and an extra one fails the
        // look-up.
        ++present;
        EXPECT_TRUE(codes.count(uint32_t(i))) << i;
        ASSERT_EQ(image->layerCount(), 1) << i;
        const CImageLayer& layer = *image->layer(0);
        EXPECT_EQ(layer.pixelKind, 1);
        EXPECT_EQ(layer.isEncoded, 0);
        EXPECT_EQ(layer.scale, 2.0);
        EXPECT_GT(layer.advance, 0.0) << i;
        // offsetY runs downwards from the baseline, so -offsetY is the ink's height above it and
        // height + offsetY its depth below. The layers are made for scale 2.0 and the metrics for
        // 1, hence the doubling: in base.fnt ink may rise 33 pixels and drop 7.5.
        if (layer.width > 0 && layer.height > 0)
        {
            EXPECT_LE(-layer.offsetY, tc.ascent * 2) << i;
            EXPECT_LE(layer.height + layer.offsetY, tc.descent * 2) << i;
        }
    }
    EXPECT_EQ(present, 190);
    // A space has no ink but an advance; a letter has ink.
    EXPECT_EQ(font.glyph(' ')->width * font.glyph(' ')->height, 0);
    EXPECT_GT(font.glyph('H')->width, 0);
}

// Text drawn at several scales equals each glyph's raw mask drawn by the blit
// rules at the pen rounded, the pen moving by the font's advances.
TEST_P(EmbeddedFont, TextAdvancesAndInk)
{
    const std::vector<uint32_t> text = codesOf("Ag j|W_7$");
    for (const double scale : {2.0, 1.0, 1.5})
    {
        SCOPED_TRACE(scale);
        CColor colour;
        colour.setLinear(240, 200, 40);
        CLinearBitmap bitmap;
        ASSERT_EQ(bitmap.setSize(400, 90, true), nullptr);
        const CRectI clip{0, 0, 400, 90};
        // A fractional start makes the rounding of the pen count from the first glyph: 3.25 is
        // drawn at 3, while the pen itself stays at 3.25.
        const double x0 = 3.25;
        const int baseline = 60;
        const double end =
            font.drawText(bitmap, text.data(), int32_t(text.size()), x0, baseline, scale, colour, 1.0, clip);
        // A stored advance is in pixels of scale 2.0, so half of it times the scale is the step:
        // an advance of 14 moves the pen 10.5 at scale 1.5. The sum starts at x0, as drawText
        // does, and measure must return the same distance without the start.
        double pen = x0;
        for (uint32_t c : text)
            pen += font.glyph(c)->advance * 0.5 * scale;
        EXPECT_DOUBLE_EQ(end, pen);
        EXPECT_DOUBLE_EQ(font.measure(text.data(), int32_t(text.size()), scale), pen - x0);
        // At the other scales the glyphs have to be resampled, so there the test stops at the
        // advances and does not compare pixels.
        if (scale != 2.0)
            continue;
        // At the layers' own scale the ink is the raw masks themselves.
        CLinearBitmap expected;
        ASSERT_EQ(expected.setSize(400, 90, true), nullptr);
        pen = x0;
        for (uint32_t c : text)
        {
            const CImageLayer* g = font.glyph(c);
            const std::vector<uint8_t> raw(g->pixelData(), g->pixelData() + g->pixelDataSize());
            // Just the drawing position is rounded, half up, and the glyph's own offset is added
            // afterwards. The pen keeps its fraction for the next glyph, so rounding errors do not
            // add up along the line.
            referenceDraw(expected, raw, 1, g->width, g->height, int(std::floor(pen + 0.5)) + g->offsetX,
                          baseline + g->offsetY, clip, 32640, colour.ramp());
            pen += g->advance * 0.5 * scale;
        }
        // No tolerance is allowed: drawing the scaled copy at the layers' own scale has to give
        // the same bytes as drawing the raw mask.
        EXPECT_EQ(maxChannelDiff(bitmap, expected, true), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, EmbeddedFont, ::testing::ValuesIn(kFonts),
                         [](const auto& info)
                         {
                             // GoogleTest accepts letters, digits and underscores in a test name,
                             // so micro-sm2.fnt becomes micro_sm2_fnt. The names must stay
                             // distinct after the replacement. The cast keeps isalnum defined for
                             // negative char values.
                             std::string name = info.param.file;
                             for (char& c : name)
                                 if (!isalnum(uint8_t(c)))
                                     c = '_';
                             return name;
                         });

// The regular fonts keep DejaVu's widths: each advance at scale 2 is within a
// pixel (hinting rounds) of FreeType's unhinted advance at the em of twice the height.
TEST(EmbeddedFontWidths, MatchTheSourceFont)
{
    registerOnce();
    struct Source
    {
        const char* fnt;
        const char* ttf;
    };
    // The test needs these two font files installed at these paths and fails at FT_New_Face
    // without them.
    for (const Source& s : {Source{"base.fnt", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
                            Source{"title.fnt", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"}})
    {
        SCOPED_TRACE(s.fnt);
        CFont font;
        ASSERT_EQ(font.loadFromResource(zun::CString(resourceName(s.fnt).c_str())), nullptr);
        FT_Library library;
        FT_Face face;
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        ASSERT_EQ(FT_New_Face(library, s.ttf, 0, &face), 0);
        // FreeType takes the size in 1/64 point, and at 72 dpi a point is a pixel. For base.fnt
        // that is 12 x 2 x 64 = 1536, an em of 24 pixels. A width of 0 means the same as the
        // height.
        ASSERT_EQ(FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(font.height * 2 * 64)), 72, 72), 0);
        for (uint32_t c : codesOf("MWil0 .ab@"))
        {
            ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_HINTING), 0);
            // linearHoriAdvance is a 16.16 fixed-point number, so dividing by 65536 gives pixels.
            const double reference = double(face->glyph->linearHoriAdvance) / 65536.0;
            EXPECT_NEAR(font.advance(c, 2.0), reference, 1.0) << char(c);
        }
        // The face belongs to the library and is released before it.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
}

// A small font of three glyphs made here: 'A' (65), 'B' (66) and the stand-in 164.
void makeSmallFont(CFont& font, bool withStandIn)
{
    // Adds one mask glyph with ink in a pattern that depends on its code, so that swapped glyphs
    // differ. The offset of -h puts the last row directly above the baseline. The layer goes to
    // the image and the image to the font, and nothing here deletes them.
    const auto add = [&](int code, int w, int h, double advance)
    {
        std::vector<uint8_t> raw(size_t(w) * h);
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = uint8_t(37 * i + code);
        auto* layer = new CImageLayer;
        buildLayer(*layer, raw, 1, w, h, 1, -h);
        layer->advance = advance;
        auto* image = new CImage;
        image->addLayer(layer);
        font.setImage(code, image);
    };
    add(65, 6, 10, 14);
    add(66, 5, 9, 12);
    if (withStandIn)
        add(164, 7, 8, 16);
    font.ascent = 9.5;
    font.descent = 2.25;
    // Negative zero equals zero in a comparison, so RoundTrip can tell by its sign bit whether the
    // metric was kept bit for bit.
    font.reservedMetric = -0.0;
    font.height = 7.125;
}

// A code that has no glyph of its own in the small font, with the reason.
struct MissingCase
{
    uint32_t code;
    const char* why;
};

class MissingGlyph : public ::testing::TestWithParam<MissingCase>
{
};

// A code without a glyph is drawn, and advances, as image 164.
TEST_P(MissingGlyph, DrawsTheStandIn)
{
    CFont font;
    makeSmallFont(font, true);
    // This slot is filled but has nothing to draw, so a look-up that tests the image pointer alone
    // would not fall back to 164.
    font.setImage(100, new CImage); // an image without layers
    const uint32_t standIn = 164;
    // The pointers are compared, so the result must be the very layer of image 164. Its advance is
    // 16 at scale 2.0, which makes 8 at scale 1.0 and moves the pen from 5 to 21 at scale 2.0
    // below.
    EXPECT_EQ(font.glyph(GetParam().code), font.glyph(standIn));
    EXPECT_EQ(font.advance(GetParam().code, 1.0), 8.0);

    CColor colour;
    colour.setLinear(255, 255, 255);
    CLinearBitmap a, b;
    ASSERT_EQ(a.setSize(40, 30, true), nullptr);
    ASSERT_EQ(b.setSize(40, 30, true), nullptr);
    const CRectI clip{0, 0, 40, 30};
    const uint32_t code = GetParam().code;
    EXPECT_EQ(font.drawText(a, &code, 1, 5.0, 20, 2.0, colour, 1.0, clip), 21.0);
    font.drawText(b, &standIn, 1, 5.0, 20, 2.0, colour, 1.0, clip);
    EXPECT_EQ(maxChannelDiff(a, b, true), 0);
    // Two blank bitmaps would also compare equal, so the test counts pixels with a non-zero first
    // channel. The glyph has 7 x 8 = 56 pixels, of which more than 20 must be lit.
    int lit = 0;
    for (int i = 0; i < 40 * 30; ++i)
        lit += a.pixels()[i * 4] != 0;
    EXPECT_GT(lit, 20);
}

// The small font has images 0 to 164, so 165 is the first index past the end. 0xFFFFFFFF would
// turn into -1 in a signed index and get past a check of the upper bound alone.
INSTANTIATE_TEST_SUITE_P(Fonts, MissingGlyph,
                         ::testing::Values(MissingCase{67, "empty slot"}, MissingCase{100, "no layers"},
                                           MissingCase{165, "past the count"}, MissingCase{0x4E00, "far"},
                                           MissingCase{0xFFFFFFFFu, "beyond any slot"}));

// Without 165 images a missing code draws nothing and does not advance.
TEST(Font, MissingCodeWithoutStandInDrawsNothing)
{
    CFont font;
    makeSmallFont(font, false);
    EXPECT_EQ(font.glyph(67), nullptr);
    CColor colour;
    colour.setLinear(255, 255, 255);
    CLinearBitmap a;
    ASSERT_EQ(a.setSize(20, 20, true), nullptr);
    const uint32_t codes[] = {67, 1000};
    // Both codes lack a glyph, so the returned pen is still the start, 4.0.
    EXPECT_EQ(font.drawText(a, codes, 2, 4.0, 15, 1.0, colour, 1.0, CRectI{0, 0, 20, 20}), 4.0);
    for (uint32_t i = 0; i < 20 * 20 * 4; ++i)
        ASSERT_EQ(a.pixels()[i], 0) << i;
}

// Saving and loading keeps the metrics bit for bit and the glyphs by index.
TEST(Font, RoundTrip)
{
    CFont font;
    makeSmallFont(font, true);
    CByteBuffer saved;
    ASSERT_EQ(font.saveToBuffer(saved), nullptr);
    CFont back;
    ASSERT_EQ(back.loadFromBuffer(saved), nullptr);
    EXPECT_EQ(std::signbit(back.reservedMetric), true);
    // The eight bytes are compared because == would accept 0.0 for -0.0.
    for (double CFont::*m : {&CFont::ascent, &CFont::descent, &CFont::reservedMetric, &CFont::height})
        EXPECT_EQ(std::memcmp(&(back.*m), &(font.*m), 8), 0);
    ASSERT_EQ(back.imageCount(), 165);
    for (int i = 0; i < 165; ++i)
    {
        // Empty slots must come back empty at the same index; if the gaps were closed up, 164
        // would no longer be the fallback image.
        ASSERT_EQ(back.image(i) != nullptr, font.image(i) != nullptr) << i;
        if (!font.image(i))
            continue;
        const CImageLayer& a = *font.image(i)->layer(0);
        const CImageLayer& b = *back.image(i)->layer(0);
        EXPECT_EQ(a.advance, b.advance);
        EXPECT_EQ(a.offsetY, b.offsetY);
        ASSERT_EQ(a.pixelDataSize(), b.pixelDataSize());
        EXPECT_EQ(std::memcmp(a.pixelData(), b.pixelData(), size_t(a.pixelDataSize())), 0);
    }
    // Saving the loaded font must repeat the first stream byte for byte, which also covers stored
    // fields that are not compared one by one above.
    CByteBuffer again;
    ASSERT_EQ(back.saveToBuffer(again), nullptr);
    ASSERT_EQ(again.size(), saved.size());
    EXPECT_EQ(std::memcmp(again.data(), saved.data(), size_t(saved.size())), 0);
}

// Another version loads nothing and leaves the font as it was.
TEST(Font, OtherVersionLeavesTheFont)
{
    CFont font;
    makeSmallFont(font, true);
    // The versions on both sides of 1 are tried. The stream holds the version and nothing more, so
    // a loader that read on would run out of data and return an error, not null.
    for (const uint32_t version : {0u, 2u})
    {
        CByteBuffer stream;
        stream.setSize(4);
        std::memcpy(stream.data(), &version, 4);
        ASSERT_EQ(font.loadFromBuffer(stream), nullptr);
        EXPECT_EQ(font.imageCount(), 165);
        EXPECT_EQ(font.ascent, 9.5);
    }
}

// Each row damages a saved small font in one way and says whether the glyphs are expected to have
// arrived before the error.
struct DamageCase
{
    const char* name;
    int cutFromEnd;   // bytes removed from the end (-1: only the version left)
    int corruptAt;    // byte flipped (-1: none)
    bool keepsGlyphs; // the image set loaded before the failure
};

class FontDamage : public ::testing::TestWithParam<DamageCase>
{
};

// A damaged stream is an error chain; the metrics keep their values, and the
// font stays usable and loads a good stream afterwards.
TEST_P(FontDamage, ErrorAndMetricsKept)
{
    CFont source;
    makeSmallFont(source, true);
    CByteBuffer saved;
    ASSERT_EQ(source.saveToBuffer(saved), nullptr);
    CByteBuffer damaged;
    damaged.setSize(GetParam().cutFromEnd < 0 ? 4 : saved.size() - GetParam().cutFromEnd);
    std::memcpy(damaged.data(), saved.data(), size_t(damaged.size()));
    // XOR with a non-zero value changes the byte whatever it was.
    if (GetParam().corruptAt >= 0)
        damaged.data()[GetParam().corruptAt] ^= 0x5A;

    // These values differ from the saved 9.5 and 7.125, so a metric taken over too early would
    // show. With one byte cut off the ascent is still complete in the stream, yet it must not be
    // applied: the four metrics count together or not at all.
    CFont font;
    font.ascent = 1.5;
    font.height = 2.5;
    zun::CError* e = font.loadFromBuffer(damaged);
    ASSERT_NE(e, nullptr);
    zun::CString text;
    EXPECT_TRUE(zun::takeErrorText(e, text, true));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(font.ascent, 1.5);
    EXPECT_EQ(font.height, 2.5);
    EXPECT_EQ(font.glyph('A') != nullptr, GetParam().keepsGlyphs);
    // Drawing after the failure has to work with whatever glyphs are there, including none. The
    // pixels are not compared.
    const uint32_t codes[] = {'A', 'B', 'Z'};
    CColor colour;
    CLinearBitmap bitmap;
    ASSERT_EQ(bitmap.setSize(30, 20, true), nullptr);
    font.drawText(bitmap, codes, 3, 1.0, 15, 1.5, colour, 1.0, CRectI{0, 0, 30, 20});
    ASSERT_EQ(font.loadFromBuffer(saved), nullptr);
    EXPECT_EQ(font.ascent, 9.5);
}

// The metrics are the last 32 bytes, so cutting 1 or 32 leaves the image set whole and the glyphs
// stay. Byte 20 lies in the last field of the block header, ahead of the payload, so that damage
// stops the load before a glyph arrives.
INSTANTIATE_TEST_SUITE_P(Fonts, FontDamage,
                         ::testing::Values(DamageCase{"one_metric_byte_short", 1, -1, true},
                                           DamageCase{"metrics_missing", 32, -1, true},
                                           DamageCase{"only_the_version", -1, -1, false},
                                           DamageCase{"block_checksum", 0, 20, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A line in each embedded font, written for a person to look at.
TEST(EmbeddedFontPng, EveryFont)
{
    registerOnce();
    const double scale = 2.0;
    CLinearBitmap bitmap;
    // Nine lines of 48 pixels and a margin of 16 make 448 rows; the baselines run from 40 to 424.
    ASSERT_EQ(bitmap.setSize(900, 9 * 48 + 16, false), nullptr);
    CColor background;
    background.setLinear(28, 30, 36);
    bitmap.fillRect(CRectI{0, 0, 900, 9 * 48 + 16}, background, 255, 1.0);
    CColor ink;
    ink.setLinear(235, 225, 200);
    // A hex escape takes in as many hex digits as follow it, so the character after each one here
    // must not be a digit or a letter from a to f.
    const std::vector<uint32_t> sample =
        codesOf("Gain -3.5 dB  Freq 1.2 kHz  Q 0.71  \xC6\xD8\xE5 \xB5s \xBF?");
    // The last code has no glyph in the fonts and shows the fallback image at the end of each
    // line.
    std::vector<uint32_t> greek = {915, 937, 945, 956, 960, 8710, 338, 321, 0x4E00};
    int y = 40;
    for (const FontCase& f : kFonts)
    {
        CFont font;
        ASSERT_EQ(font.loadFromResource(zun::CString(resourceName(f.file).c_str())), nullptr);
        const CRectI clip{0, 0, 900, 9 * 48 + 16};
        // drawText returns the pen after the last glyph, so the second text starts 10 pixels
        // behind the first.
        double x =
            font.drawText(bitmap, sample.data(), int32_t(sample.size()), 10.0, y, scale, ink, 1.0, clip);
        font.drawText(bitmap, greek.data(), int32_t(greek.size()), x + 10, y, scale, ink, 1.0, clip);
        y += 48;
    }
    writePng(bitmap, "fonts");
}

} // namespace
