/*
 * Checks the stored form of layers, images and image sets by saving objects into byte buffers,
 * loading them back and comparing the two sides. Single layers and images go straight through a
 * stream, while a set is written as four version bytes followed by an LZKQ block whose unpacked
 * payload holds the ranges and then the images. The failure tests damage bytes at one chosen
 * level: the layer fields, the block header, or a payload that is cut or handwritten and then
 * packed again correctly. Save and load calls return null on success, so failures are examined
 * through takeError, and several tests also pin down what the object holds after a failed load.
 */
#include "Other/Graphics/CImageSet.h"

#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLayerDraw.h"
#include "LayerTestUtil.h"
#include "StreamTestUtil.h"

#include <gtest/gtest.h>
#include <zlib.h>

using zun::CImage;
using zun::CImageLayer;
using zun::CImageSet;
using namespace gfxtest;
using zuntest::Bytes;

namespace
{

// Writes the number 1 as four bytes, lowest first, which is what a set expects before its
// compressed block. Tests that pack their own payload call this first, so that loading gets past
// the version and reaches the block.
zun::CError* writeVersion(zun::COutputStream& out)
{
    const uint8_t one[4] = {1, 0, 0, 0};
    return out.write(one, 4);
}

Bytes bytesOf(zun::CWriteSeqBuffer& out)
{
    zun::CByteBuffer b;
    out.getData(b);
    return Bytes(b.data(), b.data() + b.size());
}

// Returns a new image that the callers hand straight to a set; nothing in these tests deletes it.
// Offsets and colour indices grow with the layer number, so layers that came back in the wrong
// order would fail the comparison.
CImage* makeImage(int kind, int width, int height, int layers, int colorIndex)
{
    auto* image = new CImage;
    for (int i = 0; i < layers; ++i)
    {
        auto* layer = new CImageLayer;
        buildLayer(*layer, makeRawLayer(kind, width, height), kind, width, height, -3 + i, -7);
        layer->colorIndex = colorIndex + i;
        // The negative padding shows that the sign survives storage, and 12.5 below has an exact
        // binary form, so the advance can be compared with plain equality.
        layer->padWidth = -1;
        layer->padHeight = 4;
        layer->alignFlags = 10;
        layer->advance = 12.5;
        image->addLayer(layer);
    }
    return image;
}

// Compares the stored form, encoded or raw, not the decoded pixels. It goes through pixelData()
// because a layer loaded in place keeps its own data buffer empty.
void expectSameLayer(const CImageLayer& a, const CImageLayer& b)
{
    EXPECT_EQ(a.colorIndex, b.colorIndex);
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.invScale, b.invScale);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.offsetX, b.offsetX);
    EXPECT_EQ(a.offsetY, b.offsetY);
    EXPECT_EQ(a.padWidth, b.padWidth);
    EXPECT_EQ(a.padHeight, b.padHeight);
    EXPECT_EQ(a.alignFlags, b.alignFlags);
    EXPECT_EQ(a.repValue, b.repValue);
    EXPECT_EQ(a.advance, b.advance);
    EXPECT_EQ(a.pixelKind, b.pixelKind);
    EXPECT_EQ(a.isEncoded, b.isEncoded);
    // The sizes must agree before memcmp, which would otherwise read past the shorter block. A
    // failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(a.pixelDataSize(), b.pixelDataSize());
    EXPECT_EQ(std::memcmp(a.pixelData(), b.pixelData(), size_t(a.pixelDataSize())), 0);
}

TEST(ImageRecordTest, LayerFromMemoryPointsIntoItAndDrawsLikeACopy)
{
    CImageLayer source;
    buildLayer(source, makeRawLayer(2, 20, 6), 2, 20, 6, 1, -2);
    source.colorIndex = -2;
    source.repValue = -1;
    zun::CWriteSeqBuffer out;
    ASSERT_EQ(source.save(out), nullptr);
    const Bytes bytes = bytesOf(out);
    // For this layer the total is 41 + 240 = 281 bytes, so the pixels begin at offset 41. The
    // pointer check further down relies on that.
    EXPECT_EQ(bytes.size(), 41 + size_t(20 * 6 * 2)); // the 41 bytes start with the colour index

    // Loading from this source must leave extData null, so the layer holds its own copy of the
    // pixels.
    zuntest::CSequentialSource sequential(bytes);
    CImageLayer copied;
    ASSERT_EQ(copied.load(sequential), nullptr);
    EXPECT_EQ(copied.extData, nullptr);
    EXPECT_EQ(copied.repValue, -1);
    expectSameLayer(copied, source);

    // With this reader the layer refers to the pixels inside the byte vector, so the vector has to
    // outlive the layer and keep its storage unchanged.
    zun::CMemoryReaderStatic memory(bytes.data(), int32_t(bytes.size()));
    CImageLayer inPlace;
    ASSERT_EQ(inPlace.load(memory), nullptr);
    EXPECT_EQ(inPlace.extData, bytes.data() + 41);
    EXPECT_EQ(inPlace.data.size(), 0);
    expectSameLayer(inPlace, source);

    zun::CColor colour;
    colour.setLinear(255, 200, 100);
    zun::CLinearBitmap a, b;
    ASSERT_EQ(a.setSize(24, 10, true), nullptr);
    ASSERT_EQ(b.setSize(24, 10, true), nullptr);
    zun::CLayerDraw ra, rb;
    ra.set(*copied.getScaled(1.0), colour, false, 1.0);
    rb.set(*inPlace.getScaled(1.0), colour, false, 1.0);
    // With the layer offset (1, -2) the origin (2, 3) puts the 20 x 6 pixels at (3, 1), so they
    // lie wholly inside the 24 x 10 bitmap.
    a.drawLayer(ra, 2, 3, {0, 0, 24, 10});
    b.drawLayer(rb, 2, 3, {0, 0, 24, 10});
    EXPECT_EQ(maxChannelDiff(a, b, true), 0);
    // Two blank bitmaps would also compare equal, so the test makes sure that something was really
    // drawn.
    int lit = 0;
    for (uint32_t y = 0; y < a.height(); ++y)
        for (uint32_t x = 0; x < a.width(); ++x)
            lit += a.row(int32_t(y))[x] != 0;
    EXPECT_GT(lit, 20);
}

TEST(ImageRecordTest, EmptyLayerAndImageWithoutLayers)
{
    CImageLayer empty;
    empty.pixelKind = 4;
    zun::CWriteSeqBuffer out;
    ASSERT_EQ(empty.save(out), nullptr);
    const Bytes bytes = bytesOf(out);
    zun::CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    CImageLayer back;
    ASSERT_EQ(back.load(in), nullptr);
    EXPECT_EQ(back.pixelDataSize(), 0);

    // The layer count is a signed two-byte number. A negative one loads as an image without layers
    // and is not reported as an error.
    const Bytes noLayers = {0xFF, 0xFF}; // a count of -1
    zun::CMemoryReader in2(noLayers.data(), 2);
    CImage image;
    ASSERT_EQ(image.load(in2), nullptr);
    EXPECT_EQ(image.layerCount(), 0);
}

TEST(ImageRecordTest, FailingLayerStaysInTheImage)
{
    CImage image;
    image.addLayer(new CImageLayer);
    image.addLayer(new CImageLayer);
    zun::CWriteSeqBuffer out;
    ASSERT_EQ(image.save(out), nullptr);
    Bytes bytes = bytesOf(out);
    // Two layers without pixels take 2 + 41 + 41 = 84 bytes. Keeping 74 leaves the first layer
    // whole and ends the data 31 bytes into the second.
    bytes.resize(bytes.size() - 10);
    zun::CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    CImage back;
    const auto error = zuntest::takeError(back.load(in));
    EXPECT_TRUE(error.failed);
    EXPECT_NE(error.message.find("Premature end of memory resource"), std::string::npos) << error.message;
    // The second layer already belongs to the image when its load fails, and it is not removed
    // again. Code that uses an image after an error must expect such a layer.
    EXPECT_EQ(back.layerCount(), 2);
}

// The field values are written to the stream as they stand. The encoded flag is an int here so
// that a row can hold a value other than 0 and 1.
struct InvalidLayerCase
{
    int kind, width, height, encoded, dataBytes;
    double scale = 2.0;
};

class InvalidLayer : public ::testing::TestWithParam<InvalidLayerCase>
{
};

TEST_P(InvalidLayer, IsRefusedAndLeftEmpty)
{
    const InvalidLayerCase& tc = GetParam();
    CImageLayer layer;
    // The fields are set directly because save does not check that they fit together; the refusal
    // has to come from load.
    layer.pixelKind = tc.kind;
    layer.scale = tc.scale;
    layer.width = tc.width;
    layer.height = tc.height;
    layer.isEncoded = uint8_t(tc.encoded);
    layer.data.setSize(tc.dataBytes);
    if (tc.dataBytes)
        std::memset(layer.data.data(), 0x55, size_t(tc.dataBytes));
    zun::CWriteSeqBuffer out;
    ASSERT_EQ(layer.save(out), nullptr);
    const Bytes bytes = bytesOf(out);
    zun::CMemoryReaderStatic in(bytes.data(), int32_t(bytes.size()));
    CImageLayer back;
    const auto error = zuntest::takeError(back.load(in));
    EXPECT_TRUE(error.failed);
    EXPECT_NE(error.message.find("Invalid image layer"), std::string::npos) << error.message;
    // The stored width was not zero, so the zero here shows that a refused layer is reset and does
    // not keep the fields it had read.
    EXPECT_EQ(back.width, 0);
    EXPECT_EQ(back.pixelDataSize(), 0);
}

// Byte counts are chosen so that one rule at a time is broken. Kind 3 gets 2 x 2 x 3 = 12 bytes
// and the bad flag gets 2 x 2 x 4 = 16, so neither can be refused for its size; the short raw
// layer has 31 of the 4 x 4 x 2 = 32 bytes it needs.
const InvalidLayerCase kInvalidLayers[] = {
    {3, 2, 2, 0, 12},  // no such pixel kind
    {2, 4, 4, 0, 31},  // raw pixels short by one byte
    {1, -4, 2, 0, 8},  // negative width
    {1, 10, 3, 1, 14}, // encoded: the row table alone does not fit
    {1, 10, 1, 1, 40}, // encoded: the row's offset points at 0x55 runs past the data
    {4, 2, 2, 2, 16},  // isEncoded neither 0 nor 1
};
INSTANTIATE_TEST_SUITE_P(Table, InvalidLayer, ::testing::ValuesIn(kInvalidLayers));

TEST(ImageSetTest, SaveLoadRoundTripKeepsImagesRangesAndSparseSlots)
{
    CImageSet set;
    set.setImage(5, makeImage(2, 30, 9, 2, 1));
    set.setImage(1, makeImage(4, 7, 40, 1, 0));
    set.setRange("b", {3, 4});
    set.setRange("a", {1, 5});
    set.setRange("", {0, 0});
    // The count is the highest index plus one, not the number of images: slots 1 and 5 are filled
    // and the count is 6. Code that walks a set has to skip the null slots.
    EXPECT_EQ(set.imageCount(), 6);
    EXPECT_EQ(set.image(0), nullptr);
    EXPECT_EQ(set.image(3), nullptr);

    zun::CByteBuffer saved;
    ASSERT_EQ(set.saveToBuffer(saved), nullptr);
    // Version 1 and an LZKQ block of tag 0 with format 3.
    ASSERT_GE(saved.size(), 21);
    EXPECT_EQ(saved.data()[0], 1);
    EXPECT_EQ(saved.data()[4], 0);

    CImageSet back;
    ASSERT_EQ(back.loadFromBuffer(saved), nullptr);
    ASSERT_EQ(back.imageCount(), 6);
    for (int i : {0, 2, 3, 4})
        EXPECT_EQ(back.image(i), nullptr) << i;
    for (int i : {1, 5})
    {
        ASSERT_NE(back.image(i), nullptr);
        ASSERT_EQ(back.image(i)->layerCount(), set.image(i)->layerCount());
        for (int l = 0; l < back.image(i)->layerCount(); ++l)
            expectSameLayer(*back.image(i)->layer(l), *set.image(i)->layer(l));
    }
    // The lookup gives the first number of the range. An unknown name gives 0, the same answer as
    // a range that starts at image 0, so the result alone does not tell whether the name exists.
    EXPECT_EQ(back.getRangeIndex("a"), 1);
    EXPECT_EQ(back.getRangeIndex("b"), 3);
    EXPECT_EQ(back.getRangeIndex("zz"), 0);
    EXPECT_EQ(back.getRangeIndex(""), 0);

    // The loaded set saves back to the same bytes: ranges in name order, images
    // in index order, layers from the payload.
    zun::CByteBuffer again;
    ASSERT_EQ(back.saveToBuffer(again), nullptr);
    EXPECT_EQ(Bytes(again.data(), again.data() + again.size()),
              Bytes(saved.data(), saved.data() + saved.size()));
}

TEST(ImageSetTest, PayloadOrderIsRangesByNameThenImagesByIndex)
{
    CImageSet set;
    set.setRange("b", {2, 2});
    set.setRange("a", {1, 1});
    set.setImage(5, new CImage);
    set.setImage(1, new CImage);
    zun::CByteBuffer saved;
    ASSERT_EQ(set.saveToBuffer(saved), nullptr);
    // The reader starts after the four version bytes, because readCompressedDataLZKQ expects to
    // stand at the block's tag.
    zun::CMemoryReader reader(saved.data() + 4, saved.size() - 4);
    zun::CByteBuffer payload;
    ASSERT_EQ(reader.readCompressedDataLZKQ(payload, 0), nullptr);
    Bytes expected;
    zuntest::appendU32(expected, 2);
    // A range is stored as name length, name bytes, first and last index, here 4 + 1 + 4 + 4 = 13
    // bytes each.
    for (const char* name : {"a", "b"})
    {
        zuntest::appendU32(expected, 1);
        expected.push_back(uint8_t(name[0]));
        zuntest::appendU32(expected, name[0] == 'a' ? 1 : 2);
        zuntest::appendU32(expected, name[0] == 'a' ? 1 : 2);
    }
    // The stored count covers filled slots only, 2 here although imageCount() would be 6. Each
    // image carries its own index followed by a two-byte layer count, so the whole payload is 4 +
    // 26 + 4 + 12 = 46 bytes.
    zuntest::appendU32(expected, 2);
    for (uint32_t index : {1u, 5u})
    {
        zuntest::appendU32(expected, index);
        expected.push_back(0);
        expected.push_back(0);
    }
    EXPECT_EQ(Bytes(payload.data(), payload.data() + payload.size()), expected);
}

TEST(ImageSetTest, OtherVersionLoadsEmpty)
{
    CImageSet set;
    // The image is there so that the count of 0 below proves that load emptied the set. A version
    // other than 1 is not an error: load returns null and leaves nothing in the set.
    set.setImage(0, new CImage);
    const Bytes version2 = {2, 0, 0, 0};
    zun::CMemoryReader in(version2.data(), 4);
    ASSERT_EQ(set.load(in), nullptr);
    EXPECT_EQ(set.imageCount(), 0);
    EXPECT_EQ(set.getTypeId(), 0x73676D69u);
}

TEST(ImageSetTest, SecondLoadReplacesTheFirst)
{
    CImageSet first, second;
    first.setImage(3, makeImage(1, 5, 5, 1, 0));
    first.setRange("x", {3, 3});
    second.setImage(0, makeImage(2, 4, 4, 1, 0));
    zun::CByteBuffer a, b;
    ASSERT_EQ(first.saveToBuffer(a), nullptr);
    ASSERT_EQ(second.saveToBuffer(b), nullptr);
    CImageSet set;
    ASSERT_EQ(set.loadFromBuffer(a), nullptr);
    ASSERT_EQ(set.loadFromBuffer(b), nullptr);
    // Merging the two sets would give a count of 4 and keep the range "x". The result shows that
    // images and ranges from the first load are both dropped.
    EXPECT_EQ(set.imageCount(), 1);
    EXPECT_EQ(set.ranges().count(), 0);
}

// The name becomes part of the test's name, and the message is a fragment that the reported error
// must contain.
struct DamageCase
{
    const char* name;
    int cutAt;  // keep this many bytes (-1: all)
    int flipAt; // xor this byte with 0x5A (-1: none)
    const char* message;
};

class DamagedSet : public ::testing::TestWithParam<DamageCase>
{
};

// A damaged set reports the error and stays usable: it can be read and loaded
// again with good data.
TEST_P(DamagedSet, ReportsTheErrorAndStaysUsable)
{
    CImageSet good;
    good.setImage(0, makeImage(2, 12, 12, 2, 0));
    good.setImage(1, makeImage(4, 9, 3, 1, 0));
    zun::CByteBuffer saved;
    ASSERT_EQ(good.saveToBuffer(saved), nullptr);
    Bytes bytes(saved.data(), saved.data() + saved.size());
    if (GetParam().flipAt >= 0)
        bytes[size_t(GetParam().flipAt)] ^= 0x5A;
    if (GetParam().cutAt >= 0)
        bytes.resize(size_t(GetParam().cutAt));
    CImageSet set;
    zun::CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    const auto error = zuntest::takeError(set.load(in));
    EXPECT_TRUE(error.failed);
    EXPECT_NE(error.message.find(GetParam().message), std::string::npos) << error.message;
    // Walks whatever the failed load left behind and asks each remaining layer for its scaled
    // form, before the same object is loaded again with the good bytes.
    for (int i = 0; i < set.imageCount(); ++i)
        if (CImage* image = set.image(i))
            for (int l = 0; l < image->layerCount(); ++l)
                (void)image->layer(l)->getScaled(1.0);
    ASSERT_EQ(set.loadFromBuffer(saved), nullptr);
    EXPECT_EQ(set.imageCount(), 2);
}

// Byte 4 is the first byte of the block's tag. Byte 9 belongs to the unpacked size in bytes 8 to
// 11, which the checksum in bytes 16 to 19 covers, so changing it gives a checksum error and not a
// wrong size.
const DamageCase kDamage[] = {
    {"VersionOnly", 4, -1, "Premature end of memory resource"},
    {"HalfTheBlock", 60, -1, "exceeds"},
    {"Tag", -1, 4, "Invalid ID"},
    {"SizeChecksum", -1, 9, "Invalid CRC"},
};
// GoogleTest needs unique test names made of letters, digits and underscores, so new rows must
// follow that too.
INSTANTIATE_TEST_SUITE_P(Table, DamagedSet, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageSetTest, TruncatedPayloadKeepsWhatWasRead)
{
    // A payload that ends inside its second image, packed correctly.
    CImageSet good;
    good.setRange("r", {0, 1});
    good.setImage(0, makeImage(2, 12, 12, 1, 0));
    good.setImage(1, makeImage(2, 12, 12, 1, 0));
    zun::CByteBuffer saved;
    ASSERT_EQ(good.saveToBuffer(saved), nullptr);
    zun::CMemoryReader reader(saved.data() + 4, saved.size() - 4);
    zun::CByteBuffer payload;
    ASSERT_EQ(reader.readCompressedDataLZKQ(payload, 0), nullptr);
    // The last 20 bytes lie within the second image's pixels. The shortened payload is packed
    // anew, so tag, sizes and checksum all match and the error can only arise while the images are
    // being read.
    zun::CByteBuffer cut(payload.size() - 20);
    std::memcpy(cut.data(), payload.data(), size_t(cut.size()));
    zun::CWriteSeqBuffer out;
    ASSERT_EQ(writeVersion(out), nullptr);
    ASSERT_EQ(out.writeCompressedDataLZKQ(cut, 0), nullptr);
    zun::CByteBuffer damaged;
    out.getData(damaged);

    CImageSet set;
    const auto error = zuntest::takeError(set.loadFromBuffer(damaged));
    EXPECT_TRUE(error.failed);
    EXPECT_NE(error.message.find("Premature end of memory resource while"), std::string::npos)
        << error.message;
    // Unlike an image, which keeps a layer that failed to load, the set does not take in the
    // failed image. The ranges and the first image were read before it and stay.
    EXPECT_EQ(set.imageCount(), 1);
    EXPECT_NE(set.image(0), nullptr);
    EXPECT_EQ(set.getRangeIndex("r"), 0);
    EXPECT_EQ(set.ranges().count(), 1);
}

// A block whose stated size is larger than what its packed bytes give, with a
// checksum that fits the stated sizes.
TEST(ImageSetTest, ShortDecompressionReportsInvalidData)
{
    CImageSet good;
    good.setImage(0, makeImage(2, 12, 12, 1, 0));
    zun::CByteBuffer saved;
    ASSERT_EQ(good.saveToBuffer(saved), nullptr);
    Bytes bytes(saved.data(), saved.data() + saved.size());
    const uint32_t unpacked =
        uint32_t(bytes[8]) | uint32_t(bytes[9]) << 8 | uint32_t(bytes[10]) << 16 | uint32_t(bytes[11]) << 24;
    const uint32_t bigger = unpacked + 7;
    for (int i = 0; i < 4; ++i)
        bytes[size_t(8 + i)] = uint8_t(bigger >> (8 * i));
    // Calling adler32 with a null buffer gives zlib's starting value. The checksum spans the eight
    // bytes from offset 8, which hold both sizes, so it has to be recomputed after the unpacked
    // size was raised by 7; otherwise the checksum error would come first.
    const uint32_t check = uint32_t(adler32(adler32(0, nullptr, 0), bytes.data() + 8, 8));
    for (int i = 0; i < 4; ++i)
        bytes[size_t(16 + i)] = uint8_t(check >> (8 * i));
    CImageSet set;
    zun::CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    const auto error = zuntest::takeError(set.load(in));
    EXPECT_TRUE(error.failed);
    EXPECT_NE(error.message.find("Invalid uncompressed data"), std::string::npos) << error.message;
    EXPECT_EQ(set.imageCount(), 0);
}

TEST(ImageSetTest, IndexBeyondTheBoundIsRefused)
{
    zun::CWriteSeqBuffer payload;
    const Bytes raw = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}; // no ranges, one image at 65536, no layers
    // The index bytes 0, 0, 1, 0 are read lowest first, giving 1 x 65536. Since the count follows
    // the highest index, one such entry would ask for 65537 slots.
    ASSERT_EQ(payload.write(raw.data(), uint32_t(raw.size())), nullptr);
    zun::CByteBuffer bytes;
    payload.getData(bytes);
    zun::CWriteSeqBuffer out;
    ASSERT_EQ(writeVersion(out), nullptr);
    ASSERT_EQ(out.writeCompressedDataLZKQ(bytes, 0), nullptr);
    zun::CByteBuffer set;
    out.getData(set);
    CImageSet images;
    const auto error = zuntest::takeError(images.loadFromBuffer(set));
    EXPECT_TRUE(error.failed);
    EXPECT_NE(error.message.find("out of range"), std::string::npos) << error.message;
}

} // namespace
