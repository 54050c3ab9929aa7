/*
 * Checks the run-length form that a layer's pixels are encoded into, byte by byte, and two
 * properties of the layer itself. Most tests pass raw pixels through encode, which initialises a
 * layer, encodes it and returns its bytes. The expected stream is two leading bytes, a 32-bit
 * offset for each row and then the runs. A run header is length x 8 plus a kind: 0 transparent, 1
 * translucent, 2 opaque with varying pixels, 3 opaque with one repeated pixel.
 */
#include "Other/Graphics/CImageLayer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using zun::CImageLayer;

namespace
{

using Bytes = std::vector<uint8_t>;

// Copies the bytes, so the result outlives the layer, which is local to encode.
Bytes dataOf(const CImageLayer& layer)
{
    return Bytes(layer.pixelData(), layer.pixelData() + layer.pixelDataSize());
}

// A negative bits means eight per channel of the kind; the 24-bit test passes its own. EXPECT is
// used because ASSERT cannot return from a function that has a result.
Bytes encode(int kind, int width, int height, const Bytes& raw, int bits = -1)
{
    CImageLayer layer;
    layer.init(0, width, height, 0, 0, 0, 0, 0, kind, 0, raw.data(), bits < 0 ? kind * 8 : bits, 1.0, 0.0);
    layer.encodePixels(raw.data(), uint32_t(bits < 0 ? kind * 8 : bits));
    EXPECT_EQ(layer.isEncoded, 1);
    return dataOf(layer);
}

// Joins the bytes one by one, low byte first, since the row offsets start at byte 2 and are not
// aligned. At least four bytes must follow the position.
uint32_t u32At(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(ImageLayerEncodeTest, MaskRowOfThreeRunKinds)
{
    Bytes raw(50);
    for (int i = 0; i < 50; ++i)
        raw[i] = i < 5 ? 0 : i < 45 ? 128 : 255;
    const Bytes out = encode(1, 50, 1, raw);
    ASSERT_EQ(out.size(), 50u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0);
    // The first row begins behind 2 + 4 bytes. The header of 40 translucent pixels is 40 x 8 + 1 =
    // 0x141, too big for one byte, so the low byte gets the flag 4 and becomes 0x45, with 0x01
    // after it. Sizes add up to 6 + 1 + 2 + 40 + 1 = 50.
    EXPECT_EQ(u32At(out, 2), 6u);
    EXPECT_EQ(out[6], 0x28);
    EXPECT_EQ(out[7], 0x45);
    EXPECT_EQ(out[8], 0x01);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(out[9 + i], 128);
    EXPECT_EQ(out[49], 0x2B);
}

TEST(ImageLayerEncodeTest, ZeroWidthIsTheTableAlone)
{
    const Bytes out = encode(2, 0, 3, Bytes());
    EXPECT_EQ(out, (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ImageLayerEncodeTest, TransparentRowsStoreNoRuns)
{
    // Row 0 transparent; row 1 transparent but its last pixel, which is opaque.
    Bytes raw(2 * 6 * 2, 0);
    raw[(6 + 5) * 2] = 77;
    raw[(6 + 5) * 2 + 1] = 255;
    const Bytes out = encode(2, 6, 2, raw);
    // Offset 0 marks a row without runs; it cannot be a real position, because the table itself
    // starts there. Row 1 begins at 2 + 2 x 4 = 10.
    EXPECT_EQ(u32At(out, 2), 0u);
    EXPECT_EQ(u32At(out, 6), 10u);
    EXPECT_EQ(out.size(), 10u + 3);
    EXPECT_EQ(out[10], 5 * 8 + 0);
    EXPECT_EQ(out[11], 1 * 8 + 3);
    EXPECT_EQ(out[12], 77);
}

// A one-byte header has five bits for the length, so 31 is the longest. Two bytes give 13 bits, up
// to 8191, and 10000 pixels therefore split into 8191 + 1809.
struct RunLengthCase
{
    int length;
    Bytes headers; // the run headers in order
};

class RunLengths : public ::testing::TestWithParam<RunLengthCase>
{
};

TEST_P(RunLengths, OneOrTwoByteHeadersAndLongRunsSplit)
{
    const int n = GetParam().length;
    Bytes raw(size_t(n), 255);
    const Bytes out = encode(1, n, 1, raw);
    const Bytes runs(out.begin() + 6, out.end());
    EXPECT_EQ(runs, GetParam().headers);
}

const RunLengthCase kRunLengths[] = {
    {31, {31 * 8 + 3}},
    {32, {uint8_t((32 * 8 + 3) | 4), uint8_t((32 * 8 + 3) >> 8)}},
    {10000,
     {uint8_t((8191 * 8 + 3) | 4), uint8_t((8191 * 8 + 3) >> 8), uint8_t((1809 * 8 + 3) | 4),
      uint8_t((1809 * 8 + 3) >> 8)}},
};
INSTANTIATE_TEST_SUITE_P(Table, RunLengths, ::testing::ValuesIn(kRunLengths));

TEST(ImageLayerEncodeTest, AlphaClassBoundaries)
{
    // Alpha 3 is the highest that counts as transparent and 254 the lowest that counts as opaque.
    // Neither value is stored, so the encoding does not keep them exactly.
    const Bytes raw = {3, 4, 253, 254};
    const Bytes out = encode(1, 4, 1, raw);
    // transparent 1, translucent 2 (alphas 4 and 253), opaque 1
    EXPECT_EQ(Bytes(out.begin() + 6, out.end()), (Bytes{1 * 8 + 0, 2 * 8 + 1, 4, 253, 1 * 8 + 3}));
}

TEST(ImageLayerEncodeTest, DirectColourSwapsToRedGreenBlue)
{
    const Bytes raw = {10, 20, 30, 255, 10, 20, 30, 100};
    const Bytes out = encode(4, 2, 1, raw);
    EXPECT_EQ(Bytes(out.begin() + 6, out.end()),
              (Bytes{1 * 8 + 3, 30, 20, 10, 255, 1 * 8 + 1, 30, 20, 10, 100}));
}

TEST(ImageLayerEncodeTest, VaryingOpaqueRunKeepsEveryPixel)
{
    // The three pixels form one run of kind 2, although the first two are equal. The alphas are
    // left out, as the kind already says opaque.
    const Bytes raw = {5, 255, 5, 255, 6, 255};
    const Bytes out = encode(2, 3, 1, raw);
    EXPECT_EQ(Bytes(out.begin() + 6, out.end()), (Bytes{3 * 8 + 2, 5, 5, 6}));
}

TEST(ImageLayerEncodeTest, TwentyFourBitPixelsAreAllOpaque)
{
    const Bytes raw = {1, 2, 3, 1, 2, 3};
    const Bytes out = encode(4, 2, 1, raw, 24);
    EXPECT_EQ(Bytes(out.begin() + 6, out.end()), (Bytes{2 * 8 + 3, 3, 2, 1, 255}));
}

TEST(ImageLayerTest, RepresentativeValue)
{
    CImageLayer layer;
    // The -1 asks init to work the value out. A layer one or two pixels wide has no inner pixels
    // to average.
    const Bytes narrow = {200, 0, 0, 255, 100, 0, 0, 255};
    layer.init(0, 1, 2, 0, 0, 0, 0, 0, 4, -1, narrow.data(), 32, 1.0, 0.0);
    EXPECT_EQ(layer.repValue, 255);
    const Bytes pairs = {42, 255, 7, 255};
    layer.init(0, 2, 1, 0, 0, 0, 0, 0, 2, -1, pairs.data(), 16, 1.0, 0.0);
    EXPECT_EQ(layer.repValue, 42);
    // 32-bit, 8 x 8: the mean of byte 0 over columns and rows 1..6.
    Bytes big(8 * 8 * 4);
    int sum = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            big[(y * 8 + x) * 4] = uint8_t(x * 10 + y);
            if (x >= 1 && x <= 6 && y >= 1 && y <= 6)
                sum += x * 10 + y;
        }
    layer.init(0, 8, 8, 0, 0, 0, 0, 0, 4, -1, big.data(), 32, 1.0, 0.0);
    // The 36 inner pixels sum to 1386, a mean of 38.5, which rounds up to 39. The next call passes
    // 9, which is taken as it is.
    EXPECT_EQ(layer.repValue, int(sum / 36.0 + 0.5));
    layer.init(0, 8, 8, 0, 0, 0, 0, 0, 4, 9, big.data(), 32, 1.0, 0.0);
    EXPECT_EQ(layer.repValue, 9);
}

TEST(ImageLayerTest, ResetKeepsCopies)
{
    CImageLayer layer;
    const Bytes raw(16, 255);
    layer.init(3, 4, 4, 1, 1, 0, 0, 0, 1, -1, raw.data(), 8, 2.0, 5.0);
    layer.data.setSize(16);
    std::memcpy(layer.data.data(), raw.data(), 16);
    // The copy is made while the layer still has pixels. reset empties the layer but must not drop
    // the copy, so pointers handed out earlier stay usable.
    ASSERT_NE(layer.getScaled(1.0), nullptr);
    layer.reset();
    EXPECT_EQ(layer.width, 0);
    EXPECT_EQ(layer.repValue, 128);
    EXPECT_EQ(layer.pixelKind, 1);
    EXPECT_EQ(layer.scale, 1.0);
    EXPECT_EQ(layer.data.size(), 0);
    EXPECT_EQ(layer.copyCount(), 1);
}

} // namespace
