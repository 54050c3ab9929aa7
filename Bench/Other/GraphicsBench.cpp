// Fill, blend and layer-blit throughput at 1000 x 600 pixels, each beside the
// pixman composite that does the same work on the same pixels.
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLayerDraw.h"
#include "Other/Graphics/CLinearBitmap.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <random>
#include <vector>

namespace
{

// Times pairs of benchmarks that do one pixel operation, first through the bitmap class and then
// through pixman. Each builds a fresh Fixture, prepares colours, masks and layers outside the
// timed loop, and repeats the operation on the same target without resetting it, so a pass works
// on the result of the one before. setPixels then turns the iteration count into a pixel rate,
// which makes the two sides of a pair comparable. The pixman images only borrow pixel memory, so
// they are released before the buffers under them go.
constexpr int kW = 1000, kH = 600;

struct Fixture
{
    Fixture()
    {
        (void)target.setSize(kW, kH, true);
        (void)source.setSize(kW, kH, false);
        std::mt19937 rng(7);
        // Fixed-seed noise gives each run the same source. The loop treats the pixels as one block
        // of 2400000 bytes, so it relies on rows without padding, as wrap does with its stride of
        // kW * 4.
        for (uint32_t i = 0; i < uint32_t(kW) * kH * 4; ++i)
            source.pixels()[i] = uint8_t(rng());
        colour.setLinear(200, 90, 30);
    }
    // No pixels are copied: pixman draws straight into the bitmap's memory. The caller must unref
    // the image, and the bitmap must neither be resized nor destroyed before that.
    pixman_image_t* wrap(zun::CLinearBitmap& b)
    {
        return pixman_image_create_bits(PIXMAN_a8b8g8r8, kW, kH, reinterpret_cast<uint32_t*>(b.pixels()),
                                        kW * 4);
    }
    zun::CLinearBitmap target, source;
    zun::CColor colour;
};

void setPixels(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

void BM_FillOpaque(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
    {
        f.target.fillRect({0, 0, kW, kH}, f.colour, 255, 1.0);
        benchmark::ClobberMemory();
    }
    setPixels(state);
}

void BM_PixmanFillOpaque(benchmark::State& state)
{
    Fixture f;
    pixman_image_t* dst = f.wrap(f.target);
    // pixman colours have 16 bits a channel; multiplying by 257 maps 0 to 255 exactly onto 0 to
    // 65535, so 200 becomes 51400.
    const pixman_color_t c{200 * 257, 90 * 257, 30 * 257, 0xFFFF};
    pixman_image_t* solid = pixman_image_create_solid_fill(&c);
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_SRC, solid, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(solid);
    pixman_image_unref(dst);
    setPixels(state);
}

void BM_FillTranslucent(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
    {
        f.target.fillRect({0, 0, kW, kH}, f.colour, 255, 0.5);
        benchmark::ClobberMemory();
    }
    setPixels(state);
}

void BM_PixmanFillTranslucent(benchmark::State& state)
{
    Fixture f;
    pixman_image_t* dst = f.wrap(f.target);
    const pixman_color_t c{200 * 257, 90 * 257, 30 * 257, 0xFFFF};
    // Only the mask's alpha counts here. 128 * 257 = 32896 is about 0.502 of full scale, the 8-bit
    // step next to the 0.5 used on the other side.
    const pixman_color_t m{0, 0, 0, 128 * 257};
    pixman_image_t* solid = pixman_image_create_solid_fill(&c);
    pixman_image_t* mask = pixman_image_create_solid_fill(&m);
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_OVER, solid, mask, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    pixman_image_unref(solid);
    pixman_image_unref(dst);
    setPixels(state);
}

void BM_Blend(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
    {
        f.target.blend(f.source, 0.5);
        benchmark::ClobberMemory();
    }
    setPixels(state);
}

void BM_PixmanBlend(benchmark::State& state)
{
    Fixture f;
    pixman_image_t* dst = f.wrap(f.target);
    // The x8 format makes pixman ignore the fourth byte and take the source as opaque; read as
    // alpha, the noise in that byte would change the blend.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8b8g8r8, kW, kH,
                                                   reinterpret_cast<uint32_t*>(f.source.pixels()), kW * 4);
    const pixman_color_t m{0, 0, 0, 128 * 257};
    pixman_image_t* mask = pixman_image_create_solid_fill(&m);
    for (auto _ : state)
    {
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    setPixels(state);
}

// A direct-colour layer of the whole size: soft-edged discs on transparency.
std::vector<uint8_t> layerPixels()
{
    std::vector<uint8_t> raw(size_t(kW) * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            uint8_t* p = raw.data() + (size_t(y) * kW + x) * 4;
            // The picture is cut into 100 x 100 cells with a disc at the centre of each, 60 in
            // all; dx and dy run from -50 to 49.
            const int dx = x % 100 - 50, dy = y % 100 - 50;
            const int d2 = dx * dx + dy * dy;
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = 128;
            // Opaque within a radius of 40, then fading out to about 48, so neighbouring discs do
            // not touch. Halfway, at d2 = 1950, alpha is 255 - 350 * 255 / 700 = 128.
            p[3] = d2 < 1600 ? 255 : d2 < 2300 ? uint8_t(255 - (d2 - 1600) * 255 / 700) : 0;
        }
    return raw;
}

void BM_BlitLayer(benchmark::State& state)
{
    Fixture f;
    const auto raw = layerPixels();
    zun::CImageLayer layer;
    layer.init(0, kW, kH, 0, 0, 0, 0, 0, 4, -1, raw.data(), 32, 1.0, 0.0);
    layer.encodePixels(raw.data(), 32);
    zun::CLayerDraw record;
    // The argument is an opacity in percent, so 50 gives 0.5. Encoding the layer and setting the
    // record stay outside the loop, which times drawLayer alone.
    record.set(layer, f.colour, true, state.range(0) / 100.0);
    for (auto _ : state)
    {
        f.target.drawLayer(record, 0, 0, {0, 0, kW, kH});
        benchmark::ClobberMemory();
    }
    setPixels(state);
}

void BM_PixmanBlitLayer(benchmark::State& state)
{
    Fixture f;
    auto raw = layerPixels();
    for (size_t i = 0; i < raw.size(); i += 4) // premultiplied, red and blue swapped into place
    {
        // All four bytes are read before any is written, because the first and third change
        // places. OVER expects premultiplied colour: 128 at alpha 128 becomes 128 * 128 / 255 =
        // 64.
        const uint8_t b = raw[i], g = raw[i + 1], r = raw[i + 2], a = raw[i + 3];
        raw[i] = uint8_t(r * a / 255);
        raw[i + 1] = uint8_t(g * a / 255);
        raw[i + 2] = uint8_t(b * a / 255);
    }
    pixman_image_t* dst = f.wrap(f.target);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8b8g8r8, kW, kH, reinterpret_cast<uint32_t*>(raw.data()), kW * 4);
    const pixman_color_t m{0, 0, 0, uint16_t(state.range(0) * 65535 / 100)};
    pixman_image_t* mask = pixman_image_create_solid_fill(&m);
    for (auto _ : state)
    {
        // At 100 % no mask is passed, so pixman does not have to multiply by a mask of full alpha.
        pixman_image_composite32(PIXMAN_OP_OVER, src, state.range(0) >= 100 ? nullptr : mask, dst, 0, 0, 0, 0,
                                 0, 0, kW, kH);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    setPixels(state);
}

} // namespace

BENCHMARK(BM_FillOpaque);
BENCHMARK(BM_PixmanFillOpaque);
BENCHMARK(BM_FillTranslucent);
BENCHMARK(BM_PixmanFillTranslucent);
BENCHMARK(BM_Blend);
BENCHMARK(BM_PixmanBlend);
// Both layer benchmarks take the same percentages, so that each result has its counterpart.
BENCHMARK(BM_BlitLayer)->Arg(100)->Arg(50);
BENCHMARK(BM_PixmanBlitLayer)->Arg(100)->Arg(50);

BENCHMARK_MAIN();
