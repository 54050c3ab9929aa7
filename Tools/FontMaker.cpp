// Build-time tool: renders the interface's bitmap fonts from a scalable font
// through FreeType and writes them in the font stream form (CFont::save).
//
//   FontMaker <font file> <output.fnt> <ascent> <descent> <reserved> <height> <width factor>
//
// Metrics are in points. Glyphs are made for backing scale 2.0: the em is
// height x 2 pixels, shrunk when needed so that no glyph reaches above the
// ascent or below the descent; the width factor narrows the glyphs (and their
// advances) for condensed styles. Each glyph is one raw layer of pixel kind 1
// (an 8-bit coverage mask) at the glyph's offsets from the pen on the baseline.
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr double kScale = 2.0;

// The character codes every interface font carries.
std::vector<uint32_t> fontCodes()
{
    std::vector<uint32_t> codes;
    const auto span = [&](uint32_t first, uint32_t last)
    {
        for (uint32_t c = first; c <= last; ++c)
            codes.push_back(c);
    };
    span(32, 126);
    for (const uint32_t c : {161u, 164u, 170u, 181u, 183u, 186u})
        codes.push_back(c);
    span(191, 214);
    span(216, 246);
    span(248, 255);
    for (const uint32_t c : {305u, 321u, 322u, 338u, 339u, 352u, 353u, 376u, 381u, 382u, 402u, 731u, 915u,
                             920u, 931u, 934u, 937u, 945u, 948u, 949u, 956u, 960u, 963u, 964u, 966u, 8710u})
        codes.push_back(c);
    return codes;
}

bool parseNumber(const char* text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == 0 && std::isfinite(out);
}

class CFreeType
{
public:
    ~CFreeType()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

bool setSize(FT_Face face, double pixels, double widthFactor)
{
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(pixels * 64)), 72, 72))
        return false;
    FT_Matrix m{FT_Fixed(std::lround(widthFactor * 65536)), 0, 0, 0x10000};
    FT_Set_Transform(face, &m, nullptr);
    return true;
}

bool renderGlyph(FT_Face face, uint32_t code)
{
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0)
        return false;
    return FT_Load_Glyph(face, index, FT_LOAD_TARGET_LIGHT) == 0 &&
           FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LIGHT) == 0 &&
           face->glyph->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
}

} // namespace

int main(int argc, char** argv)
{
    double ascent, descent, reserved, height, widthFactor;
    if (argc != 8 || !parseNumber(argv[3], ascent) || !parseNumber(argv[4], descent) ||
        !parseNumber(argv[5], reserved) || !parseNumber(argv[6], height) ||
        !parseNumber(argv[7], widthFactor) || height <= 0 || ascent <= 0 || descent < 0 ||
        widthFactor <= 0.2 || widthFactor > 2)
    {
        std::fprintf(stderr,
                     "usage: FontMaker <font file> <output.fnt> <ascent> <descent> <reserved> <height> "
                     "<width factor>\n");
        return 2;
    }
    CFreeType ft;
    if (FT_Init_FreeType(&ft.library) || FT_New_Face(ft.library, argv[1], 0, &ft.face))
    {
        std::fprintf(stderr, "FontMaker: cannot open the font '%s'\n", argv[1]);
        return 1;
    }
    const std::vector<uint32_t> codes = fontCodes();

    // Fit: the largest em up to height x 2 pixels whose ink stays inside the
    // ascent and descent (each glyph's bitmap, as rendered, is what is drawn).
    const double ascentPx = ascent * kScale, descentPx = descent * kScale;
    double em = height * kScale;
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        if (!setSize(ft.face, em, widthFactor))
            return 1;
        int top = 0, bottom = 0;
        for (const uint32_t code : codes)
        {
            if (!renderGlyph(ft.face, code))
                continue;
            const FT_GlyphSlot g = ft.face->glyph;
            top = std::max(top, g->bitmap_top);
            bottom = std::max(bottom, int(g->bitmap.rows) - g->bitmap_top);
        }
        const double fit = std::min(ascentPx / std::max(top, 1), descentPx / std::max(bottom, 1));
        if (fit >= 1.0)
            break;
        em = std::floor(em * std::max(fit, 0.8) * 4 - 1) / 4;
    }

    zun::CFont font;
    font.ascent = ascent;
    font.descent = descent;
    font.reservedMetric = reserved;
    font.height = height;
    for (const uint32_t code : codes)
    {
        if (!renderGlyph(ft.face, code))
        {
            std::fprintf(stderr, "FontMaker: '%s' has no glyph for U+%04X\n", argv[1], code);
            return 1;
        }
        const FT_GlyphSlot g = ft.face->glyph;
        const FT_Bitmap& bm = g->bitmap;
        const int32_t w = int32_t(bm.width), h = int32_t(bm.rows);
        std::vector<uint8_t> pixels(size_t(w) * size_t(h));
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(pixels.data() + size_t(y) * size_t(w), bm.buffer + ptrdiff_t(y) * bm.pitch,
                        size_t(w));
        auto* layer = new zun::CImageLayer;
        layer->init(0, w, h, g->bitmap_left, -g->bitmap_top, 0, 0, 0, 1, -1, pixels.data(), 8, kScale,
                    double(g->advance.x) / 64.0);
        layer->data.setSize(int(pixels.size()));
        if (!pixels.empty())
            std::memcpy(layer->data.data(), pixels.data(), pixels.size());
        auto* image = new zun::CImage;
        image->addLayer(layer);
        font.setImage(int32_t(code), image);
    }
    if (zun::CError* e = font.saveToFile(zun::CString(argv[2])))
    {
        zun::CString text;
        zun::takeErrorText(e, text, true);
        zun::CUTF8Buffer utf8(text);
        std::fprintf(stderr, "FontMaker: %s", utf8.c_str());
        return 1;
    }
    return 0;
}
