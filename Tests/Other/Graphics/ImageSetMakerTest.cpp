// The image-set encoder of the build tools: PNG pixels become raw layers of the
// asked kind at scale 2.0, ranges and layers as listed, and bad items or files
// are refused with a message.
#include "ImageSetMaker.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Fills rgba with a repeatable pattern, writes it as an RGBA PNG under name in the "maker" folder
// and returns the path. The caller keeps the bytes in rgba as the expected values, so the pixels
// are never read back through libpng. A second call with the same name overwrites the first file.
std::string writeTestPng(const std::string& name, int width, int height, std::vector<uint8_t>& rgba)
{
    rgba.resize(size_t(width) * height * 4);
    // Neighbouring bytes differ by 37 or 38 modulo 256, so a swapped or shifted channel shows up
    // in the comparisons. Byte 8, for example, is 8 * 37 + 1 = 297, stored as 41.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i * 37 + (i >> 3));
    const std::filesystem::path folder = std::filesystem::path(ZUN_TEST_PNG_DIR) / "maker";
    std::filesystem::create_directories(folder);
    const std::string path = (folder / name).string();
    // The simplified libpng interface needs the structure cleared and its version set before the
    // call. The row stride of 0 passed below means tightly packed rows, which is how rgba is laid
    // out.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.format = PNG_FORMAT_RGBA;
    EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) << image.message;
    return path;
}

TEST(ImageSetMaker, PixelsByKindRangesAndLayers)
{
    std::vector<uint8_t> a, b;
    const std::string pa = writeTestPng("a.png", 7, 5, a);
    const std::string pb = writeTestPng("b.png", 3, 4, b);
    zun::CImageSet set;
    std::string error;
    // The fields of an image item are index, kind, colour index, x offset, y offset, align flags
    // and path. Two items name image 2, so it gets two layers in the order listed. The last range
    // has an empty name, which is accepted.
    ASSERT_TRUE(
        imagesetmaker::makeImageSet({"range:knob:2:3", "image:2:2:1:-3:4:8:" + pa, "image:3:4:0:0:0:0:" + pb,
                                     "image:2:1:3:1:1:0:" + pb, "range::0:3"},
                                    set, error))
        << error;
    // The highest index used is 3, so the set counts four images although no item gives 0 or 1 a
    // layer.
    EXPECT_EQ(set.imageCount(), 4);
    EXPECT_EQ(set.getRangeIndex("knob"), 2);
    EXPECT_EQ(set.ranges().count(), 2);
    ASSERT_NE(set.image(2), nullptr);
    ASSERT_EQ(set.image(2)->layerCount(), 2);
    const zun::CImageLayer& value = *set.image(2)->layer(0);
    EXPECT_EQ(value.pixelKind, 2);
    EXPECT_EQ(value.width, 7);
    EXPECT_EQ(value.height, 5);
    EXPECT_EQ(value.offsetX, -3);
    EXPECT_EQ(value.offsetY, 4);
    EXPECT_EQ(value.alignFlags, 8);
    EXPECT_EQ(value.colorIndex, 1);
    EXPECT_EQ(value.scale, 2.0);
    EXPECT_EQ(value.isEncoded, 0);
    // Kind 2 keeps two bytes for each of the 7 * 5 = 35 pixels: the red byte of the PNG as the
    // value, then its alpha.
    for (int i = 0; i < 35; ++i)
    {
        EXPECT_EQ(value.pixelData()[2 * i], a[4 * size_t(i)]);
        EXPECT_EQ(value.pixelData()[2 * i + 1], a[4 * size_t(i) + 3]);
    }
    const zun::CImageLayer& mask = *set.image(2)->layer(1);
    EXPECT_EQ(mask.pixelKind, 1);
    // Kind 1 keeps one byte for each of the 3 * 4 = 12 pixels, the alpha; the colour bytes of the
    // PNG are dropped.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(mask.pixelData()[i], b[4 * size_t(i) + 3]);
    const zun::CImageLayer& direct = *set.image(3)->layer(0);
    EXPECT_EQ(direct.pixelKind, 4);
    for (int i = 0; i < 12; ++i)
    {
        const uint8_t* p = direct.pixelData() + 4 * i;
        const uint8_t* s = b.data() + 4 * i;
        // Kind 4 stores blue, green, red, alpha, so bytes 0 and 2 are exchanged against the PNG
        // order.
        EXPECT_TRUE(p[0] == s[2] && p[1] == s[1] && p[2] == s[0] && p[3] == s[3]) << i;
    }

    // What it makes saves and loads back as an image set.
    zun::CByteBuffer saved;
    ASSERT_EQ(set.saveToBuffer(saved), nullptr);
    zun::CImageSet back;
    ASSERT_EQ(back.loadFromBuffer(saved), nullptr);
    ASSERT_NE(back.image(3), nullptr);
    // 48 bytes are the 12 pixels of 4 bytes each.
    EXPECT_EQ(std::memcmp(back.image(3)->layer(0)->pixelData(), direct.pixelData(), 48), 0);
}

struct BadItem
{
    // Becomes the suffix of the test name, so it must be unique in the table and hold just
    // letters, digits and underscores.
    const char* name;
    // "$PNG" stands for the path of a valid picture that the test writes at run time.
    std::string item;
};

class ImageSetMakerRefuses : public ::testing::TestWithParam<BadItem>
{
};

TEST_P(ImageSetMakerRefuses, BadItems)
{
    std::vector<uint8_t> a;
    const std::string pa = writeTestPng("c.png", 2, 2, a);
    std::string item = GetParam().item;
    // Items with the placeholder get a readable 2 by 2 PNG, so their refusal must come from
    // another field. Items without it run unchanged.
    const size_t at = item.find("$PNG");
    if (at != std::string::npos)
        item.replace(at, 4, pa);
    zun::CImageSet set;
    std::string error;
    EXPECT_FALSE(imagesetmaker::makeImageSet({item}, set, error));
    EXPECT_FALSE(error.empty());
}

// The numeric cases lie outside common integer ranges: 65536 is one past 16 bits, 256 one past 8
// bits, and 40000 is above the signed 16-bit maximum of 32767.
INSTANTIATE_TEST_SUITE_P(Table, ImageSetMakerRefuses,
                         ::testing::Values(BadItem{"kind_3", "image:0:3:0:0:0:0:$PNG"},
                                           BadItem{"kind_0", "image:0:0:0:0:0:0:$PNG"},
                                           BadItem{"negative_index", "image:-1:2:0:0:0:0:$PNG"},
                                           BadItem{"index_too_large", "image:65536:2:0:0:0:0:$PNG"},
                                           BadItem{"colour_index", "image:0:2:256:0:0:0:$PNG"},
                                           BadItem{"offset", "image:0:2:0:40000:0:0:$PNG"},
                                           BadItem{"missing_field", "image:0:2:0:0:0:$PNG"},
                                           BadItem{"no_file", "image:0:2:0:0:0:0:"},
                                           BadItem{"missing_file", "image:0:2:0:0:0:0:/nonexistent/x.png"},
                                           BadItem{"not_a_png", "image:0:2:0:0:0:0:/etc/hostname"},
                                           BadItem{"range_reversed", "range:r:5:4"},
                                           BadItem{"range_number", "range:r:x:4"},
                                           BadItem{"unknown", "layer:0"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
