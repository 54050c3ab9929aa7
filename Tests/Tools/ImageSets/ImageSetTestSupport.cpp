/*
 * Draws image sets into PNG sheets to look at, and gives the tests range lookup and the saved
 * bytes of a set. The contact sheet first lays out each set's images and labels, which yields the
 * sheet's height, and then draws them; the control sheet puts together frames, buttons and knobs
 * at fixed places. Both draw through the same image, frame and label helpers, colour them from one
 * tone table read on first use, and return the written path, or an empty string if the bitmap or
 * the PNG fails.
 */
#include "ImageSetTestSupport.h"

#include "Core/Streams/CMemoryReader.h"
#include "Core/Text/CString.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CFont.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"
#include "Other/Graphics/CLayerDraw.h"
#include "Other/Graphics/CLinearBitmap.h"

#include "XMLCompiler.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace istest
{

namespace
{

// The preview tones of the colour slots (Gfx/Imagesets/PreviewTones.xml), until
// the product palette has its own. A tone the file lacks stays magenta, so that
// it shows.
struct Tones
{
    // Slots 0 to 4. Drawing clamps a layer's colour index into this range before it looks here.
    zun::CColor colour[5];
    zun::CColor text;
    // Background of the sheets, as red, green and blue bytes.
    uint8_t panel[3] = {255, 0, 255};

    // The fallbacks are set before the file is read, so each entry found replaces just its own
    // tone.
    Tones()
    {
        for (zun::CColor& c : colour)
            c.setLinear(255, 0, 255);
        text.setLinear(255, 0, 255);
        std::ifstream in(std::string(ZUN_IMAGESET_SOURCES) + "/PreviewTones.xml");
        const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const zun::CXMLParseResult tree = zun::parseXML(xml, "PreviewTones.xml");
        for (const zun::CXMLNode& node : tree.top.children)
        {
            // Reset for each node, so nothing carries over from the one before. A short value such
            // as "10,20" sets red and green and leaves blue at 255.
            int index = -1, r = 255, g = 0, b = 255;
            for (const auto& a : node.attributes)
                if (a.name == "index")
                    index = std::atoi(a.value.c_str());
                else if (a.name == "rgb")
                    std::sscanf(a.value.c_str(), "%d,%d,%d", &r, &g, &b);
            // A slot without an index keeps -1 and is ignored, as is one above 4; text and panel
            // need no index.
            if (node.tag == "slot" && index >= 0 && index < 5)
                colour[index].setLinear(r, g, b);
            else if (node.tag == "text")
                text.setLinear(r, g, b);
            else if (node.tag == "panel")
            {
                panel[0] = uint8_t(r);
                panel[1] = uint8_t(g);
                panel[2] = uint8_t(b);
            }
        }
    }
};

const Tones& tones()
{
    // Built on the first call and kept, so the file is read once per run and a later change to it
    // goes unnoticed.
    static const Tones t;
    return t;
}

// Draws the layers in index order, so later ones lie over earlier ones. x and y go to each layer
// unchanged, and the clip is the whole bitmap.
void drawImage(zun::CLinearBitmap& bitmap, const zun::CImage& image, double scale, int x, int y)
{
    const zun::CRectI clip{0, 0, int32_t(bitmap.width()), int32_t(bitmap.height())};
    for (int l = 0; l < image.layerCount(); ++l)
    {
        zun::CImageLayer* scaled = image.layer(l)->getScaled(scale);
        zun::CLayerDraw record;
        // An index of 7 takes the tone of slot 4 and a negative one that of slot 0, so the array
        // is not read out of bounds.
        record.set(*scaled, tones().colour[std::clamp(image.layer(l)->colorIndex, 0, 4)], true, 1.0);
        bitmap.drawLayer(record, x, y, clip);
    }
}

// The image's layout size at a scale, in pixels.
std::pair<int, int> sizeAt(const zun::CImage& image, double scale)
{
    // Layer 0 alone sets the size, so the image needs at least one layer.
    const zun::CImageLayer& l = *image.layer(0);
    // Padding counts toward the size, and the fraction is cut off. A width of 12 with no padding
    // and an invScale of 0.5 gives 9 at scale 1.5.
    return {int((l.width + l.padWidth) * l.invScale * scale),
            int((l.height + l.padHeight) * l.invScale * scale)};
}

void label(zun::CLinearBitmap& bitmap, const zun::CFont& font, const std::string& text, int x, int baseline,
           double scale)
{
    // Each byte becomes one character code, which suits plain ASCII labels.
    std::vector<uint32_t> codes(text.begin(), text.end());
    font.drawText(bitmap, codes.data(), int32_t(codes.size()), x, baseline, scale, tones().text, 1.0,
                  {0, 0, int32_t(bitmap.width()), int32_t(bitmap.height())});
}

bool writePng(const zun::CLinearBitmap& bitmap, const std::string& path)
{
    // Rows are packed without padding, three bytes per pixel; the row stride of 0 passed to libpng
    // below relies on that.
    std::vector<uint8_t> rgb(size_t(bitmap.width()) * bitmap.height() * 3);
    // Source rows are stride() bytes apart, which need not equal the width times 4. Three of each
    // pixel's four bytes are copied, leaving out alpha.
    for (uint32_t y = 0; y < bitmap.height(); ++y)
        for (uint32_t x = 0; x < bitmap.width(); ++x)
            std::memcpy(&rgb[(size_t(y) * bitmap.width() + x) * 3],
                        bitmap.pixels() + size_t(y) * bitmap.stride() + x * 4, 3);
    // libpng's simplified interface wants the structure zeroed and its version set before use.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = bitmap.width();
    image.height = bitmap.height();
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

void clearTo(zun::CLinearBitmap& bitmap, const uint8_t rgb[3])
{
    for (uint32_t y = 0; y < bitmap.height(); ++y)
        for (uint32_t x = 0; x < bitmap.width(); ++x)
            bitmap.row(int32_t(y))[x] = zun::packPixel(rgb[0], rgb[1], rgb[2], 255);
}

// A frame placed as the frame view places it: corners, tiled edges, the centre
// filled with image 5's value (or tiled image 8).
void drawFrame(zun::CLinearBitmap& bitmap, const zun::CImageSet& set, uint32_t first, int x, int y, int w,
               int h, double scale, bool textured)
{
    // Numbers are relative to the frame's first image. The result is dereferenced at once, so
    // images 0 to 7 must exist, and 8 too when textured.
    const auto image = [&](int i) -> const zun::CImage&
    {
        return *set.image(int(first) + i);
    };
    const auto size = [&](int i)
    {
        return sizeAt(image(i), scale);
    };
    // Each margin is the larger of its two corners: images 6 and 4 give the left, 5 and 7 the
    // right, 6 and 7 the top, 5 and 4 the bottom. Edges and centre share what remains, so corners
    // of unequal size still line up.
    const int L = std::max(size(6).first, size(4).first), R = std::max(size(5).first, size(7).first);
    const int T = std::max(size(6).second, size(7).second), B = std::max(size(5).second, size(4).second);
    const zun::CImageLayer& fill = *image(5).layer(0);
    const zun::CColor& colour = tones().colour[std::clamp(fill.colorIndex, 0, 4)];
    const auto blit = [&](int i, int px, int py, const zun::CRectI& clip)
    {
        for (int l = 0; l < image(i).layerCount(); ++l)
        {
            zun::CLayerDraw record;
            record.set(*image(i).layer(l)->getScaled(scale),
                       tones().colour[std::clamp(image(i).layer(l)->colorIndex, 0, 4)], true, 1.0);
            bitmap.drawLayer(record, px, py, clip);
        }
    };
    // Covers clip with image i, repeating only along the directions asked for. right and bottom
    // start from the far side: with clip.x 10, width 20 and an image 8 wide, the first tx is 22.
    // Without repetition the step is the clip's size plus the image's, which passes the end after
    // one round.
    const auto tile = [&](int i, const zun::CRectI& clip, bool across, bool down, bool right, bool bottom)
    {
        const auto [pw, ph] = size(i);
        // An image of size 0 would make a repeating step 0 and the loop endless. An empty clip
        // arises when the frame is no larger than its corners.
        if (pw <= 0 || ph <= 0 || clip.width <= 0 || clip.height <= 0)
            return;
        for (int ty = bottom ? clip.y + clip.height - ph : clip.y; ty < clip.y + clip.height;
             ty += down ? ph : clip.height + ph)
            for (int tx = right ? clip.x + clip.width - pw : clip.x; tx < clip.x + clip.width;
                 tx += across ? pw : clip.width + pw)
                blit(i, tx, ty, clip);
    };
    if (textured)
        tile(8, {x + L, y + T, w - L - R, h - T - B}, true, true, false, false);
    else
        bitmap.fillRect({x + L, y + T, w - L - R, h - T - B}, colour, uint32_t(fill.repValue), 1.0);
    // Clockwise from the top left the images are 6, 3, 7, 2, 5, 0, 4 and 1. Those at the right and
    // bottom are aligned to the outer edge, so one smaller than its margin leaves its gap on the
    // inside.
    tile(6, {x, y, L, T}, false, false, false, false);
    tile(1, {x, y + T, L, h - T - B}, false, true, false, false);
    tile(4, {x, y + h - B, L, B}, false, false, false, true);
    tile(3, {x + L, y, w - L - R, T}, true, false, false, false);
    tile(0, {x + L, y + h - B, w - L - R, B}, true, false, false, true);
    tile(7, {x + w - R, y, R, T}, false, false, true, false);
    tile(2, {x + w - R, y + T, R, h - T - B}, false, true, true, false);
    tile(5, {x + w - R, y + h - B, R, B}, false, false, true, true);
}

} // namespace

// Returns null for an unknown name. The pointer leads into the set's own ranges, so it must not
// outlive the set.
const zun::CImageRange* findRange(const zun::CImageSet& set, const char* name)
{
    const auto* node = set.ranges().find(zun::CString(name));
    return node ? &node->value : nullptr;
}

std::vector<uint8_t> payloadOf(zun::CImageSet& set)
{
    zun::CByteBuffer stream;
    // These stream calls return true on failure, so each early return here gives the caller an
    // empty vector.
    if (set.saveToBuffer(stream))
        return {};
    zun::CMemoryReader reader(stream.data(), stream.size());
    uint32_t version = 0;
    zun::CByteBuffer payload;
    // The four version bytes are read first because the compressed data begins after them; the
    // returned payload leaves them out.
    if (reader.read(&version, 4) || reader.readCompressedDataLZKQ(payload, 0))
        return {};
    return std::vector<uint8_t>(payload.data(), payload.data() + payload.size());
}

// Null sets are skipped. Sizes are worked out in design units times scale, so sheets at different
// scales keep nearly the same arrangement, apart from rounding.
std::string writeContactSheet(const std::vector<std::pair<std::string, const zun::CImageSet*>>& sets,
                              const zun::CFont& font, double scale, const std::string& folder)
{
    // Lay out first, then draw. Each set is a heading and a flow of blocks, one
    // block per range (its name over its images); frame ranges (nine images)
    // also show the frame assembled at three sizes.
    const int sheetWidth = int(1600 * scale);
    // Rounded up so that a small scale still leaves at least one pixel: 6 units at 1.25 are 7.5
    // and become 8.
    const int gap = int(std::ceil(6 * scale)), lineHeight = int(std::ceil(12 * scale));
    // Holds either a single image or, when image is null, a frame to assemble from frameSet
    // starting at frameFirst. Positions are relative to the block until the block itself is
    // placed.
    struct Item
    {
        const zun::CImage* image = nullptr;
        const zun::CImageSet* frameSet = nullptr;
        uint32_t frameFirst = 0;
        int x = 0, y = 0, w = 0, h = 0;
        bool hueUnder = false;
    };
    struct Label
    {
        std::string text;
        // y is the baseline of the text, not its top.
        int x, y;
    };
    std::vector<Item> items;
    std::vector<Label> labels;
    int y = gap;
    for (const auto& [name, set] : sets)
    {
        if (!set)
            continue;
        labels.push_back({name, gap, y + lineHeight});
        y += lineHeight + gap;
        // Blocks: each range, then the images no range holds.
        std::vector<std::pair<std::string, std::vector<int>>> blocks;
        // Marks images that some range covers; the others are gathered under "(no range)", so no
        // image of the set is left off the sheet.
        std::vector<bool> owned(size_t(set->imageCount()), false);
        for (const auto& entry : set->ranges())
        {
            std::vector<int> indices;
            // last is inclusive. Numbers without an image are passed over, and a range reaching
            // beyond the set stops at its end.
            for (uint32_t i = entry.value.first; i <= entry.value.last && int(i) < set->imageCount(); ++i)
                if (set->image(int(i)))
                {
                    indices.push_back(int(i));
                    owned[i] = true;
                }
            blocks.push_back({zun::CUTF8Buffer(entry.key).c_str(), indices});
        }
        std::vector<int> rest;
        for (int i = 0; i < set->imageCount(); ++i)
            if (set->image(i) && !owned[size_t(i)])
                rest.push_back(i);
        if (!rest.empty())
            blocks.push_back({"(no range)", rest});
        int x = gap, rowHeight = 0;
        for (const auto& [range, indices] : blocks)
        {
            // The block's size: images in a row, wrapped at 40 % of the sheet.
            std::vector<Item> blockItems;
            // Cursor within the block: by starts below the heading, bw collects the widest row and
            // lineH the tallest item of the current row.
            int bx = 0, by = lineHeight + gap / 2, bw = 0, lineH = 0;
            const int wrap = sheetWidth * 2 / 5;
            const auto place = [&](Item item)
            {
                // The test for bx > 0 lets an item wider than the limit stand alone in a row
                // instead of leaving an empty row above it.
                if (bx > 0 && bx + item.w > wrap)
                {
                    bx = 0;
                    by += lineH + gap / 2;
                    lineH = 0;
                }
                item.x = bx;
                item.y = by;
                bx += item.w + gap / 2;
                bw = std::max(bw, bx);
                lineH = std::max(lineH, item.h);
                blockItems.push_back(item);
            };
            for (int i : indices)
            {
                const auto [w, h] = sizeAt(*set->image(i), scale);
                Item item;
                item.image = set->image(i);
                // A tiny image can truncate to 0 at a small scale; it still gets one pixel of
                // room.
                item.w = std::max(w, 1);
                item.h = std::max(h, 1);
                item.hueUnder = name == "colorpicker" && range == "grad";
                place(item);
            }
            // The indices ascend, so nine of them spanning 8 are consecutive, as drawFrame needs.
            // A range of nine with a hole, such as 0 to 9 without 4, spans 9 and is left out.
            if (indices.size() == 9 && indices.back() - indices.front() == 8)
                for (auto [fw, fh] : {std::pair{24, 18}, std::pair{48, 30}, std::pair{90, 50}})
                {
                    Item item;
                    item.frameSet = set;
                    item.frameFirst = uint32_t(indices.front());
                    item.w = int(fw * scale);
                    item.h = int(fh * scale);
                    place(item);
                }
            // The heading may be wider than the images; it is estimated at 6 units per character
            // so that it does not run into the next block.
            const int blockW = std::max(bw, int(range.size() * 6 * scale)), blockH = by + lineH;
            // A block wider than the sheet is still placed when it is the first in its row, since
            // a new row would not help.
            if (x > gap && x + blockW > sheetWidth - gap)
            {
                y += rowHeight + gap;
                x = gap;
                rowHeight = 0;
            }
            labels.push_back({range, x, y + lineHeight});
            // The block's place is known only now, so its items are shifted from block to sheet
            // coordinates here.
            for (Item item : blockItems)
            {
                item.x += x;
                item.y += y;
                items.push_back(item);
            }
            x += blockW + 2 * gap;
            rowHeight = std::max(rowHeight, blockH);
        }
        y += rowHeight + 2 * gap;
    }
    zun::CLinearBitmap bitmap;
    // The height comes from the finished layout, which is why nothing could be drawn earlier.
    if (bitmap.setSize(uint32_t(sheetWidth), uint32_t(y + gap), true))
        return "";
    clearTo(bitmap, tones().panel);
    zun::CColor hue;
    hue.setLinear(255, 40, 0);
    for (const Item& item : items)
    {
        // Has to come before the image, which is drawn over it.
        if (item.hueUnder)
            bitmap.fillRect({item.x, item.y, item.w, item.h}, hue, 255, 1.0);
        if (item.image)
            drawImage(bitmap, *item.image, scale, item.x, item.y);
        else
            drawFrame(bitmap, *item.frameSet, item.frameFirst, item.x, item.y, item.w, item.h, scale, false);
    }
    // Drawn last, so text stays on top where it meets an image.
    for (const Label& l : labels)
        label(bitmap, font, l.text, l.x, l.y, scale);
    std::filesystem::create_directories(folder);
    char name[64];
    // The scale is part of the name, so 1.5 gives sets-1.50.png and sheets at other scales are not
    // overwritten.
    std::snprintf(name, sizeof name, "/sets-%.2f.png", scale);
    const std::string path = folder + name;
    return writePng(bitmap, path) ? path : "";
}

// The ranges named below are dereferenced without a test, so each must exist in the set passed for
// it.
std::string writeControlSheet(const zun::CImageSet& button, const zun::CImageSet& frame,
                              const zun::CImageSet& knob3, const zun::CImageSet& knob4,
                              const zun::CFont& font, const std::string& folder)
{
    zun::CLinearBitmap bitmap;
    // Fixed size, so additions must be checked against it: the rows at both scales end at y = 10 +
    // 212 + 424 = 646, and the widest one, the frames at scale 2, reaches x = 1590.
    if (bitmap.setSize(1800, 1100, true))
        return "";
    clearTo(bitmap, tones().panel);
    int y = 10;
    for (double scale : {1.0, 2.0})
    {
        // Frames at three sizes, plain and textured.
        int x = 10;
        const uint32_t normal = findRange(frame, "normal")->first;
        for (auto [w, h] : {std::pair{60, 40}, std::pair{120, 70}, std::pair{200, 110}})
        {
            drawFrame(bitmap, frame, normal, x, y, int(w * scale), int(h * scale), scale, true);
            x += int(w * scale) + 10;
        }
        for (auto [w, h] : {std::pair{60, 40}, std::pair{120, 70}, std::pair{200, 110}})
        {
            drawFrame(bitmap, button, findRange(button, "normal")->first, x, y, int(w * scale),
                      int(h * scale), scale, false);
            x += int(w * scale) + 10;
        }
        // 120 units clear the tallest frame, 110, with 10 to spare.
        y += int(120 * scale);
        // A button per state.
        x = 10;
        for (const char* state : {"normal", "hover", "pushed", "hover pushed", "active", "temp-pushed"})
        {
            drawFrame(bitmap, button, findRange(button, state)->first, x, y, int(70 * scale), int(22 * scale),
                      scale, false);
            label(bitmap, font, state, x + int(8 * scale), y + int(15 * scale), scale);
            x += int(80 * scale);
        }
        y += int(32 * scale);
        // Knobs at 0, 25, 50, 75 and 100 %: kind 2 by its ranges as the knob
        // chooses frames, then kind 4.
        x = 10;
        // Maps a fraction to the nearest image of a range: 0 gives the first, 1 the last. Over 271
        // images, 0.25 lands on 67.5 and rounds up to the 68th after the first.
        const auto frameOf = [](const zun::CImageSet& set, const char* name, double f)
        {
            const zun::CImageRange* r = findRange(set, name);
            return set.image(int(r->first + std::floor((r->last - r->first) * f + 0.5)));
        };
        for (double v : {0.0, 0.25, 0.5, 0.75, 1.0})
        {
            const int d = int(std::floor(v * 270 + 0.5));
            // Listed from back to front. The body repeats every ten degrees, so only the remainder
            // picks its image: at 25 % d is 68, (68 + 45) % 10 is 3, and 3 / 9 selects the fourth
            // of ten.
            for (const zun::CImage* image :
                 {frameOf(knob3, "Hairlines", 0), knob3.image(0),
                  frameOf(knob3, "Base", ((d + 45) % 10) / 9.0), frameOf(knob3, "LED", d / 270.0),
                  frameOf(knob3, "Color", 0), frameOf(knob3, "Indicator", d / 270.0)})
                drawImage(bitmap, *image, scale, x, y);
            x += int(50 * scale);
        }
        for (double v : {0.0, 0.25, 0.5, 0.75, 1.0})
        {
            const zun::CImageRange* pointer = findRange(knob4, "KnobPointer");
            const zun::CImageRange* teeth = findRange(knob4, "KnobTeeth");
            // P counts the steps between the pointer images, T the teeth images themselves, hence
            // the + 1 on one side only.
            const int P = int(pointer->last - pointer->first), T = int(teeth->last - teeth->first + 1);
            drawImage(bitmap, *frameOf(knob4, "KnobStatic", 0), scale, x, y);
            // The teeth advance one image per pointer step and start over after T. With P = 30 and
            // T = 5, a value of 0.25 rounds to step 8 and shows teeth image 3.
            drawImage(bitmap, *knob4.image(int(teeth->first) + int(std::floor(P * v + 0.5)) % T), scale, x,
                      y);
            drawImage(bitmap, *frameOf(knob4, "KnobPointer", v), scale, x, y);
            drawImage(bitmap, *frameOf(knob4, "KnobStaticColor", 0), scale, x, y);
            drawImage(bitmap, *frameOf(knob4, "KnobLight", v), scale, x, y);
            x += int(50 * scale);
        }
        y += int(60 * scale);
    }
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/controls.png";
    return writePng(bitmap, path) ? path : "";
}

} // namespace istest
