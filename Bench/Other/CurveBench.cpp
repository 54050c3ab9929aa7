// An EQ response drawn at 1000 x 600 as the editor does: the area under it with
// the spectrum gradient (soft edge) and an anti-aliased 2-pixel stroke on top,
// beside cairo drawing the same path, gradient and stroke into the same pixels.
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CColor.h"
#include "Other/Graphics/CCurveDraw.h"
#include "Other/Graphics/CLinearBitmap.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// Times curve drawing into bitmaps that are set up once and not cleared between passes. eqCurve
// makes the list of x, y pairs that both the Scene's draw records and the cairo path read, so the
// two sides get the same shape. There the argument is a bit mask for fill and stroke, and the fill
// has to run first because the stroke lies on it. The sector benchmark has its own noise curves
// and one small tile, and shifts the curves under the tile.
constexpr int kW = 1000, kH = 600;

// Response of a low shelf, two peaks and a high cut, in pixel rows.
std::vector<double> eqCurve()
{
    std::vector<double> points;
    for (int i = 0; i < kW; ++i)
    {
        // Columns are spaced evenly in log frequency: column 0 is 20 Hz, column 500 about 632 Hz
        // and the last, 999, about 19862 Hz.
        const double f = 20.0 * std::pow(1000.0, i / double(kW));
        const double lowShelf = 6.0 / (1.0 + std::pow(f / 120.0, 2));
        const double peak1 = -9.0 * std::exp(-std::pow(std::log(f / 900.0) / 0.35, 2));
        const double peak2 = 7.0 * std::exp(-std::pow(std::log(f / 4500.0) / 0.6, 2));
        const double cut = -12.0 * std::log2(1.0 + std::pow(f / 14000.0, 4));
        const double dB = lowShelf + peak1 + peak2 + cut;
        points.push_back(i);
        // Rows grow downwards, so the gain is subtracted: 0 dB lies on row 300 and +6 dB, at 14
        // rows per dB, on row 216.
        points.push_back(kH / 2.0 - dB * 14.0);
    }
    return points;
}

struct Scene
{
    // The draw records keep bare pointers to the points, colours and brush, so points must not
    // grow after this, and a copied Scene would still draw from the original's members.
    Scene()
        : points(eqCurve())
    {
        (void)bitmap.setSize(kW, kH, true);
        fillColour.setLinear(60, 110, 170);
        lineColour.setLinear(200, 230, 255);
        fill.points = points.data();
        fill.count = kW;
        fill.colour = &fillColour;
        fill.gradient[0] = kH;
        // 1.35 and 0.85 are also the factors on the cairo gradient's stops at rows 0 and kH;
        // change them together, or the two sides paint different colours.
        fill.gradient[2] = 1.35;
        fill.gradient[3] = 0.85;
        fill.gradient[4] = 1.0;
        fill.softEdge = true;
        fill.choose(true, true, true);
        stroke.points = points.data();
        stroke.count = kW;
        stroke.colour = &lineColour;
        stroke.brush = &zun::CBrushCache::getBrush(2.0);
        stroke.choose(false, true, false);
    }
    std::vector<double> points;
    zun::CLinearBitmap bitmap;
    zun::CColor fillColour, lineColour;
    zun::CCurveDraw fill, stroke;
};

void BM_CurveFillAndStroke(benchmark::State& state)
{
    Scene scene;
    const zun::CRectI clip{0, 0, kW, kH};
    const bool withFill = state.range(0) & 1, withStroke = state.range(0) & 2;
    for (auto _ : state)
    {
        if (withFill)
            scene.fill.run(scene.bitmap, 0, 0, clip);
        if (withStroke)
            scene.stroke.run(scene.bitmap, 0, 0, clip);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
}

void BM_CairoCurveFillAndStroke(benchmark::State& state)
{
    const std::vector<double> points = eqCurve();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
    cairo_t* cr = cairo_create(surface);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, kH);
    cairo_pattern_add_color_stop_rgb(gradient, 0, 60 * 1.35 / 255, 110 * 1.35 / 255, 170 * 1.35 / 255);
    cairo_pattern_add_color_stop_rgb(gradient, 1, 60 * 0.85 / 255, 110 * 0.85 / 255, 170 * 0.85 / 255);
    const bool withFill = state.range(0) & 1, withStroke = state.range(0) & 2;
    cairo_set_line_width(cr, 2.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (auto _ : state)
    {
        cairo_new_path(cr);
        // After cairo_new_path there is no current point, so the first cairo_line_to acts as a
        // move. Cairo has pixel centres at half coordinates, hence the 0.5: point (0, 300) goes to
        // (0.5, 300.5), the middle of its pixel.
        for (size_t i = 0; i < points.size(); i += 2)
            cairo_line_to(cr, points[i] + 0.5, points[i + 1] + 0.5);
        if (withFill)
        {
            cairo_line_to(cr, kW, kH);
            cairo_line_to(cr, 0, kH);
            cairo_close_path(cr);
            cairo_set_source(cr, gradient);
            cairo_fill(cr);
        }
        if (withStroke)
        {
            // cairo_fill consumes the path, and the stroke must not follow the two bottom corners,
            // so the open curve is built again.
            cairo_new_path(cr);
            for (size_t i = 0; i < points.size(); i += 2)
                cairo_line_to(cr, points[i] + 0.5, points[i + 1] + 0.5);
            cairo_set_source_rgb(cr, 200 / 255.0, 230 / 255.0, 1.0);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kW) * kH);
    cairo_pattern_destroy(gradient);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

} // namespace

// Argument: 1 fill, 2 stroke, 3 both.
// A frame's spectrum line as the editor strokes it at 2560 x 1440 and 175 %:
// two curves of noise, a sample a column (2294), 2.6 px wide, drawn sector by
// sector (240 x 144 tiles) into dirty parts 30 rows high around the curve,
// with a line across the plot (the graph's) into each part too.
void BM_SpectrumStrokeInSectors(benchmark::State& state)
{
    constexpr int kColumns = 2294, kSector = 240, kRows = 144, kCurveRow = 48;
    std::vector<double> curves[2];
    uint32_t seed = 12345;
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < kColumns; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            curves[k].push_back(75 + i);
            // The upper 24 bits of the seed over 2^24 give a value in [0, 1), so the first curve
            // stays within rows 48 to 66 and the second within 58 to 76.
            curves[k].push_back(kCurveRow + 10 * k + double(seed >> 8) / double(1 << 24) * 18.0);
        }
    const double across[] = {1200.5, -200.0, 1200.5, 900.0};
    zun::CLinearBitmap tile;
    (void)tile.setSize(kSector, kRows, true);
    zun::CColor colour;
    colour.setLinear(200, 230, 255);
    zun::CCurveDraw lines[2], graph;
    for (int k = 0; k < 2; ++k)
    {
        lines[k].points = curves[k].data();
        lines[k].count = kColumns;
        lines[k].colour = &colour;
        lines[k].brush = &zun::CBrushCache::getBrush(2.625);
        lines[k].choose(false, true, false);
    }
    graph.points = across;
    graph.count = 2;
    graph.colour = &colour;
    graph.brush = &zun::CBrushCache::getBrush(1.75);
    graph.choose(false, false, false);
    // Rows 38 to 67: the first curve fits with room for its width, the second is partly cut off
    // below.
    const zun::CRectI part{0, kCurveRow - 10, kSector, 30};
    for (auto _ : state)
    {
        // Ten tiles, at x = 0 to 2160, cover the 2369 columns. Each is given all the points,
        // shifted by -x; the centre of the line at 1200.5 falls into the tile at 1200, half a
        // pixel from its left edge.
        for (int x = 0; x < 75 + kColumns; x += kSector)
        {
            for (const zun::CCurveDraw& line : lines)
                line.run(tile, -x, 0, part);
            graph.run(tile, -x, 0, part);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(2 * kColumns));
}

BENCHMARK(BM_CurveFillAndStroke)->Arg(3)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpectrumStrokeInSectors)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CairoCurveFillAndStroke)->Arg(3)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
