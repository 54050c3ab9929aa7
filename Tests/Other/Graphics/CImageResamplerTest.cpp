/*
 * Checks the resampler against a slow Lanczos filter in double precision, and the scaled copies
 * that a layer makes with it. computeScaledGeometry turns a scale into size, offsets and start
 * positions; the resampler takes these with a work record that keeps its arrays between calls and
 * is emptied with freeArrays at the end. The later tests go through getScaled, which makes an
 * encoded copy per scale once and returns the same one afterwards, also to several threads.
 */
#include "Other/Graphics/CImageResampler.h"

#include "Other/CLayerResampleWork.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLayerDraw.h"
#include "Other/Graphics/CColor.h"
#include "LayerTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using zun::CImageLayer;
using zun::CImageResampler;
using zun::CLayerResampleWork;
using zun::CResampleParams;
using namespace gfxtest;

namespace
{

// Lanczos in double precision, written from its definition: weights
// sinc(c d) sinc(c d / a) over the support |d| <= a / c, normalised; edge samples
// repeat the first and last sample. A separable vertical then horizontal pass.
std::vector<double> referenceWeights(double a, double step, double p, int& first)
{
    // A step above 1 shrinks the picture, and the kernel is widened to match so that the source
    // pixels between two outputs still count. With a = 3 and step 2, c is 0.5 and the radius 6,
    // which gives 12 weights; when enlarging, c stays 1 and there are 6.
    const double c = std::min(1.0, 1.0 / step);
    const double r = a / c;
    const int R = int(std::ceil(r));
    const double k = std::floor(p);
    const double frac = std::round((p - k) * 1000.0) / 1000.0; // the product's 1/1000 phases
    // The 2R samples lie around p: for R = 3 and p = 0 they run from -2 to 3. The first index can
    // be negative, and the caller clamps it.
    first = int(k) - R + 1;
    std::vector<double> w(size_t(2 * R));
    double sum = 0;
    for (int j = 0; j < 2 * R; ++j)
    {
        const double d = (first + j) - (k + frac);
        double v;
        // The formula is 0 / 0 at the centre, where its limit is 1.
        if (std::fabs(d) < 1e-12)
            v = 1.0;
        else if (std::fabs(d) > r)
            v = 0.0;
        else
        {
            const double x = M_PI * c * d;
            v = std::sin(x) / x * std::sin(x / a) / (x / a);
        }
        w[size_t(j)] = v;
        sum += v;
    }
    // The cut-off kernel does not sum to exactly 1, and without this division a flat area would
    // change its brightness.
    for (double& v : w)
        v /= sum;
    return w;
}

// Filters the columns first into sw x dh values, then the rows. The middle result stays in double
// and unclamped, so rounding happens once, at the end.
std::vector<uint8_t> referenceResample(const std::vector<uint8_t>& src, int sw, int sh, int dw, int dh,
                                       int ch, double step, double xStart, double yStart)
{
    std::vector<double> mid(size_t(sw) * dh * ch);
    for (int y = 0; y < dh; ++y)
    {
        int first;
        const auto w = referenceWeights(3.0, step, yStart + y * step, first);
        for (int x = 0; x < sw; ++x)
            for (int c = 0; c < ch; ++c)
            {
                double acc = 0;
                for (size_t j = 0; j < w.size(); ++j)
                {
                    const int sy = std::clamp(first + int(j), 0, sh - 1);
                    acc += w[j] * src[(size_t(sy) * sw + x) * ch + c];
                }
                mid[(size_t(y) * sw + x) * ch + c] = acc;
            }
    }
    std::vector<uint8_t> out(size_t(dw) * dh * ch);
    for (int x = 0; x < dw; ++x)
    {
        int first;
        const auto w = referenceWeights(3.0, step, xStart + x * step, first);
        for (int y = 0; y < dh; ++y)
            for (int c = 0; c < ch; ++c)
            {
                double acc = 0;
                for (size_t j = 0; j < w.size(); ++j)
                {
                    const int sx = std::clamp(first + int(j), 0, sw - 1);
                    acc += w[j] * mid[(size_t(y) * sw + sx) * ch + c];
                }
                // Lanczos has negative weights and overshoots at sharp edges, so the sum can leave
                // 0 to 255 and would wrap in the cast.
                out[(size_t(y) * dw + x) * ch + c] = uint8_t(std::clamp(std::round(acc), 0.0, 255.0));
            }
    }
    return out;
}

// Expected geometry of a 10 x 10 layer of scale 1.0 at offset (3, 5). The starts are the source
// positions of the copy's first pixel.
struct GeometryCase
{
    double scale;
    int alignFlags;
    int width, height, offsetX, offsetY;
    double xStart, yStart;
};

class ScaledGeometry : public ::testing::TestWithParam<GeometryCase>
{
};

TEST_P(ScaledGeometry, OffsetsSizesAndStarts)
{
    const GeometryCase& tc = GetParam();
    CImageLayer layer;
    const std::vector<uint8_t> raw(100, 255);
    layer.init(0, 10, 10, 3, 5, 0, 0, tc.alignFlags, 1, -1, raw.data(), 8, 1.0, 0.0);
    const auto g = layer.computeScaledGeometry(tc.scale);
    EXPECT_EQ(g.width, tc.width);
    EXPECT_EQ(g.height, tc.height);
    EXPECT_EQ(g.offsetX, tc.offsetX);
    EXPECT_EQ(g.offsetY, tc.offsetY);
    EXPECT_NEAR(g.xStart, tc.xStart, 1e-12);
    EXPECT_NEAR(g.yStart, tc.yStart, 1e-12);
}

// At 1.5 the offset 3 x 1.5 = 4.5 becomes 4, and the lost half pixel moves into the start: 0.5 /
// 1.5 - 0.5 - 0.5 / 1.5 = -0.5. The 15 pixels then begin half a pixel in and need 16. Flag 2 adds
// the whole leftover of 1/3 to x, flag 4 half of it to y.
const GeometryCase kGeometry[] = {
    {1.0, 0, 10, 10, 3, 5, 0.0, 0.0},
    {2.0, 0, 20, 20, 6, 10, -0.25, -0.25},
    {1.5, 0, 16, 16, 4, 7, -0.5, -0.5},
    // Right-aligned: the source's right edge lands on the copy's right edge.
    // At 1.5: (16 - (10 + 1/3) x 1.5) / 1.5 = 0.3333... added to x start only.
    {1.5, 2, 16, 16, 4, 7, -0.5 + (16 - 31.0 / 3 * 1.5) / 1.5, -0.5},
    {1.5, 4, 16, 16, 4, 7, -0.5, -0.5 + (16 - 31.0 / 3 * 1.5) / 1.5 / 2},
};
INSTANTIATE_TEST_SUITE_P(Table, ScaledGeometry, ::testing::ValuesIn(kGeometry));

struct ScaleCase
{
    double scale;
    int channels;
};

class ResampleAgainstReference : public ::testing::TestWithParam<ScaleCase>
{
};

// A layer made for scale 2.0 resampled for each backing scale matches the
// reference Lanczos on the same geometry within 1.
TEST_P(ResampleAgainstReference, WithinOne)
{
    const ScaleCase& tc = GetParam();
    // The sides differ, so exchanged axes cannot go unnoticed.
    const int sw = 37, sh = 23, ch = tc.channels;
    std::vector<uint8_t> src(size_t(sw) * sh * ch);
    // Flat blocks of 4 x 3 alternate with noise between 120 and 247, which gives the filter hard
    // edges to overshoot at.
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            for (int c = 0; c < ch; ++c)
                src[(size_t(y) * sw + x) * ch + c] =
                    (x / 4 + y / 3) % 2 ? uint8_t(40 + 20 * c) : uint8_t(randomByte() / 2 + 120);
    CImageLayer layer;
    layer.init(0, sw, sh, -5, 3, 0, 0, 0, ch, -1, src.data(), ch * 8, 2.0, 0.0);
    const auto g = layer.computeScaledGeometry(tc.scale);
    std::vector<uint8_t> out(size_t(g.width) * g.height * ch, 0);
    CLayerResampleWork work;
    CImageResampler resampler(work);
    CResampleParams params;
    // The steps go in negated while the reference walks forward by g.step, so a negative step must
    // not mirror the result.
    params.xStep = params.yStep = -g.step;
    params.xStart = g.xStart;
    params.yStart = g.yStart;
    ASSERT_EQ(resampler.resample(src.data(), sw, sh, out.data(), g.width, g.height, ch, &params), g.height);
    const auto expected = referenceResample(src, sw, sh, g.width, g.height, ch, g.step, g.xStart, g.yStart);
    // One level of difference is allowed for the resampler's own arithmetic.
    int worst = 0;
    for (size_t i = 0; i < out.size(); ++i)
        worst = std::max(worst, std::abs(int(out[i]) - int(expected[i])));
    EXPECT_LE(worst, 1);
    // Twice with the same record: the kept kernels and taps give the same bytes.
    std::vector<uint8_t> again(out.size(), 0);
    ASSERT_EQ(resampler.resample(src.data(), sw, sh, again.data(), g.width, g.height, ch, &params), g.height);
    EXPECT_EQ(again, out);
    work.freeArrays();
}

// The layer is made for 2.0, so 0.5 shrinks it to a quarter and 3.0 enlarges it by half.
const ScaleCase kScales[] = {{0.5, 2}, {1.0, 2}, {1.5, 2}, {2.0, 2}, {3.0, 2},
                             {0.5, 4}, {1.5, 4}, {3.0, 1}, {1.25, 1}};
INSTANTIATE_TEST_SUITE_P(Table, ResampleAgainstReference, ::testing::ValuesIn(kScales));

TEST(ResamplerTest, OnePixelFillsNine)
{
    const uint8_t src[2] = {77, 200};
    uint8_t out[18] = {};
    CLayerResampleWork work;
    CImageResampler resampler(work);
    // Without params the sizes alone decide. Each sample is clamped to the single source pixel, so
    // the weights, which sum to 1, must return its value.
    ASSERT_EQ(resampler.resample(src, 1, 1, out, 3, 3, 2, nullptr), 3);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ(out[2 * i], 77);
        EXPECT_EQ(out[2 * i + 1], 200);
    }
    work.freeArrays();
}

TEST(ResamplerTest, UnitStepReproducesTheSource)
{
    std::vector<uint8_t> src(20 * 9 * 4), out(src.size());
    for (auto& b : src)
        b = randomByte();
    CLayerResampleWork work;
    CImageResampler resampler(work);
    CResampleParams params;
    // With step 1 the samples fall on whole pixels, where the kernel is 1 at the centre and 0 at
    // the others, so the bytes must come back exactly.
    params.xStep = params.yStep = 1.0;
    ASSERT_EQ(resampler.resample(src.data(), 20, 9, out.data(), 20, 9, 4, &params), 9);
    EXPECT_EQ(out, src);
    work.freeArrays();
}

TEST(ResamplerTest, InvalidArgumentsWriteNothing)
{
    uint8_t src[4] = {1, 2, 3, 4}, out[4] = {9, 9, 9, 9};
    CLayerResampleWork work;
    CImageResampler resampler(work);
    CResampleParams smallKernel;
    smallKernel.a = 1.5;
    // Refused calls return 0 rows and leave the 9s in place: no source, source and target the
    // same, a negative source width, a target width of 0, and a kernel with a = 1.5.
    EXPECT_EQ(resampler.resample(nullptr, 1, 1, out, 1, 1, 4, nullptr), 0);
    EXPECT_EQ(resampler.resample(src, 1, 1, src, 1, 1, 4, nullptr), 0);
    EXPECT_EQ(resampler.resample(src, -1, 1, out, 1, 1, 4, nullptr), 0);
    EXPECT_EQ(resampler.resample(src, 1, 1, out, 0, 1, 4, nullptr), 0);
    EXPECT_EQ(resampler.resample(src, 1, 1, out, 1, 1, 4, &smallKernel), 0);
    EXPECT_EQ(out[0], 9);
    // An empty source is not refused, unlike a negative one: the row counts as done and the output
    // is cleared to 0.
    EXPECT_EQ(resampler.resample(src, 0, 1, out, 1, 1, 4, nullptr), 1);
    EXPECT_EQ(out[0], 0);
    work.freeArrays();
}

TEST(LayerScaledTest, CopiesAreMadeOncePerScaleAndFreedWithTheLayer)
{
    auto* layer = new CImageLayer;
    buildLayer(*layer, makeRawLayer(2, 30, 20), 2, 30, 20, 0, 0, 2.0);
    CImageLayer* same = layer->getScaled(2.0);
    // Even at the layer's own scale a separate copy is made, because the copy is encoded and the
    // layer keeps its raw pixels.
    ASSERT_NE(same, layer);
    EXPECT_EQ(same->isEncoded, 1);
    EXPECT_EQ(same->width, 30);
    EXPECT_EQ(same->padWidth, 0);
    EXPECT_EQ(layer->getScaled(2.0), same);
    CImageLayer* half = layer->getScaled(1.0);
    EXPECT_NE(half, same);
    EXPECT_EQ(half->width, 15);
    EXPECT_EQ(half->scale, 1.0);
    EXPECT_EQ(layer->getScaled(1.0), half);
    EXPECT_EQ(layer->copyCount(), 2);
    // An encoded layer is its own copy at every scale.
    EXPECT_EQ(half->getScaled(3.0), half);
    delete layer; // the sanitizer run sees the copies go with it
}

TEST(LayerScaledTest, AbsurdScalesGiveEmptyCopies)
{
    CImageLayer layer;
    buildLayer(layer, makeRawLayer(1, 300, 300), 1, 300, 300, 0, 0, 1.0);
    // At 60 the copy would be 18000 pixels on each side. Such scales, zero and negative ones give
    // an encoded copy of size 0 and not null, so a caller can draw the result without a special
    // case.
    for (double s : {1000.0, 0.0, -2.0, 60.0})
    {
        CImageLayer* copy = layer.getScaled(s);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->isEncoded, 1);
        EXPECT_EQ(copy->width, 0) << s;
        EXPECT_EQ(copy->height, 0) << s;
    }
}

TEST(LayerScaledTest, ThreadsAskingAtOnceShareOneCopy)
{
    CImageLayer layer;
    buildLayer(layer, makeRawLayer(4, 64, 48), 4, 64, 48, 0, 0, 2.0);
    constexpr int kThreads = 4;
    // Each thread writes to its own row, so the array needs no lock.
    CImageLayer* got[kThreads][3] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                const double scales[3] = {1.0, 1.5, 3.0};
                // The order is rotated by the thread number: threads 0 and 3 both begin with 1.0,
                // while 1 and 2 begin with other scales. That brings requests for the same and for
                // different copies together.
                for (int i = 0; i < 3; ++i)
                    got[t][i] = layer.getScaled(scales[(i + t) % 3]);
            });
    for (auto& th : threads)
        th.join();
    // Twelve requests for three scales may leave three copies.
    EXPECT_EQ(layer.copyCount(), 3);
    // The rotation puts different scales into the same column, so each copy is looked up again by
    // its own scale.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(got[t][i], layer.getScaled(got[t][i]->scale));
}

// The copy at each scale draws its pixels: a written PNG of the same layer at
// 1, 1.5, 2 and 3 side by side for a person to look at.
TEST(LayerScaledTest, WritesScaledPicture)
{
    std::vector<uint8_t> raw(size_t(40) * 40 * 2);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            const double d = std::hypot(x - 19.5, y - 19.5);
            // The alpha falls from 1 to 0 between radius 17 and 18, which gives the disc a soft
            // edge one pixel wide.
            const double a = std::clamp(18.0 - d, 0.0, 1.0);
            raw[(size_t(y) * 40 + x) * 2] = uint8_t(std::clamp(255.0 - d * 10, 0.0, 255.0));
            raw[(size_t(y) * 40 + x) * 2 + 1] = uint8_t(a * 255);
        }
    CImageLayer layer;
    buildLayer(layer, raw, 2, 40, 40, 0, 0, 2.0);
    zun::CColor colour;
    colour.setPerceptual(60, 140, 255, 0.5, 1.0, 0.0);
    zun::CLinearBitmap bitmap;
    // The copies are 20, 30, 40 and 60 pixels wide; with gaps of 4 they end at 166 of 200, and the
    // tallest ends at row 64 of 70.
    ASSERT_EQ(bitmap.setSize(200, 70, false), nullptr);
    zun::CColor grey;
    grey.setLinear(40, 40, 40);
    bitmap.fillRect({0, 0, 200, 70}, grey, 255, 1.0);
    int x = 4;
    for (double s : {1.0, 1.5, 2.0, 3.0})
    {
        zun::CLayerDraw record;
        CImageLayer* copy = layer.getScaled(s);
        record.set(*copy, colour, false, 1.0);
        bitmap.drawLayer(record, x, 4, {0, 0, 200, 70});
        x += copy->width + 4;
    }
    writePng(bitmap, "layer-scales");
}

} // namespace
