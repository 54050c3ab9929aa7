#include "UI/Controls/Analysis/CSpectrumCurve.h"

#include "Core/Memory/CZunMemAllocator.h"

#include <cmath>
#include <numbers>

namespace zun
{

namespace
{

struct CSmoothingWidth
{
    double octaves; // full width of the window below the centre is 1.5 × this
    double spread;  // how far the window reaches above the centre, relative to below
};

constexpr CSmoothingWidth kSmoothingWidths[CSpectrumCurve::kSmoothingCount] = {
    {1.0 / 6, 1.0},  {1.0 / 5, 1.0},  {1.0 / 4, 1.0},  {1.0 / 3, 1.01}, {1.0 / 2, 1.04},
    {2.0 / 3, 1.06}, {3.0 / 4, 1.09}, {1.0, 1.13},     {1.5, 1.19},     {2.0, 1.22},
    {2.5, 1.27},     {1.0 / 9, 1.0},  {1.0 / 12, 1.0}, {1.0 / 24, 1.0}, {1.0 / 48, 1.0},
};

// Below this a magnitude is silence: keeps log10 finite.
constexpr double kFloor = 1e-15;
constexpr double kSilence = -300.0;

double sign(double x) noexcept
{
    return x >= 0.0 ? 1.0 : -1.0;
}

// Between a cubic through the neighbours and a monotone one, halfway: smooth on
// noise, no wild swings at a tone's flanks. Needs n >= 2. The piece of interval
// j holds both cubics' coefficients; positions past the last value continue the
// last segment's cubic up to n.
CSpectrumCubicPiece cubicPiece(const double* v, int n, int j) noexcept
{
    const double p1 = v[j];
    // The first value stands in for the one before it, so short arrays never
    // read below the start.
    const double p0 = j > 0 ? v[j - 1] : v[0];
    double p2;
    double p3;
    if (j <= n - 3)
    {
        p2 = v[j + 1];
        p3 = v[j + 2];
    }
    else
    {
        p2 = j + 1 < n ? v[j + 1] : v[j];
        p3 = p2;
    }
    const double d0 = p1 - p0;
    const double d1 = p2 - p1;
    const double d2 = p3 - p2;
    const double a1 = 0.3 * d0 + 0.5 * d1;
    const double a2 = 0.5 * d1 + 0.3 * d2;
    const double m1 =
        std::fmin(std::fmin(std::fabs(d0), std::fabs(d1)), std::fabs(p2 - p0) / 4) * (sign(d0) + sign(d1));
    const double m2 =
        std::fmin(std::fmin(std::fabs(d1), std::fabs(d2)), std::fabs(p3 - p1) / 4) * (sign(d1) + sign(d2));
    return {p1, a1, 3 * d1 - 2 * a1 - a2, a1 + a2 - 2 * d1, m1, 3 * d1 - 2 * m1 - m2, m1 + m2 - 2 * d1};
}

// Interval and offset of position p, held inside [0, n].
int intervalOf(int n, double& p) noexcept
{
    if (!(p > 0.0))
        p = 0.0;
    if (p > double(n))
        p = double(n);
    return p < n - 1 ? int(p) : n - 1;
}

double evaluate(const CSpectrumCubicPiece& c, double t) noexcept
{
    const double byNeighbours = c.p1 + c.a1 * t + c.a2 * t * t + c.a3 * t * t * t;
    const double monotone = c.p1 + c.m1 * t + c.m2 * t * t + c.m3 * t * t * t;
    return (byNeighbours + monotone) / 2;
}

double interpolate(const double* v, int n, double p) noexcept
{
    const int j = intervalOf(n, p);
    return evaluate(cubicPiece(v, n, j), p - j);
}

// The same from pieces made beforehand, for sources read at many positions.
double interpolate(const CSpectrumCubicPiece* pieces, int n, double p) noexcept
{
    const int j = intervalOf(n, p);
    return evaluate(pieces[j], p - j);
}

void makePieces(const double* v, int n, int count, CArray<CSpectrumCubicPiece>& pieces) noexcept
{
    pieces.setCountUninitialised(count);
    for (int j = 0; j < count; ++j)
        pieces[j] = cubicPiece(v, n, j);
}

// The weights 0.5 - 0.5·cos(mπ/6), m = 0..12, of the smoothing by the curve:
// once, from the run-time cos every centre called before (the angle kept
// opaque so that the compiler's own cos cannot stand in), so they keep their bits.
const double* raisedCosineWeights() noexcept
{
    static const struct Weights
    {
        double h[13];
        Weights() noexcept
        {
            for (int m = 0; m <= 12; ++m)
            {
                volatile double angle = m * std::numbers::pi / 6;
                h[m] = 0.5 - 0.5 * std::cos(angle);
            }
        }
    } weights;
    return weights.h;
}

// Σ over k = from..to of 0.5 - 0.5·cos(2π(k - lo)/width), in closed form: the
// positions past the last bin can reach far beyond it when the frame ends inside
// a wide window.
double raisedCosineSum(double from, double to, double lo, double width) noexcept
{
    const double count = to - from + 1;
    if (!(count > 0))
        return 0.0;
    const double delta = 2 * std::numbers::pi / width;
    const double cosines =
        std::sin(count * delta / 2) / std::sin(delta / 2) * std::cos(delta * ((from + to) / 2 - lo));
    return 0.5 * count - 0.5 * cosines;
}

// Truncates toward zero and holds the result in [low, high], in doubles first so
// that a far position never overflows the conversion.
int truncateInto(double x, int low, int high) noexcept
{
    x = std::trunc(x);
    if (!(x > low))
        return low;
    if (x > high)
        return high;
    return int(x);
}

} // namespace

CSpectrumCurve::~CSpectrumCurve()
{
    poolDelete(combined);
}

void CSpectrumCurve::combineFrames() noexcept
{
    const int slots = frames.count() < hasFrame.size() ? frames.count() : hasFrame.size();
    if (!combined)
        combined = poolNew<CAudioVizDataSpectrum>();
    sampleRate = 0.0;
    binCount = 0;
    int first = 0;
    while (first < slots && !hasFrame.data()[first])
        ++first;
    if (first == slots)
    {
        combined->setBinCount(0);
        magnitudes.clear();
        return;
    }
    const CAudioVizDataSpectrum& reference = frames[first];
    combined->sampleRate = reference.sampleRate;
    combined->fftLength = reference.fftLength;
    combined->mode = reference.mode;
    combined->span = reference.span;
    combined->window = reference.window;
    sampleRate = reference.sampleRate;
    binCount = reference.bins.count();
    if (binCount < 2)
    {
        combined->setBinCount(0);
        magnitudes.clear();
        return;
    }

    magnitudes.setCountUninitialised(binCount);
    double* sum = magnitudes.data();
    for (int k = 0; k < binCount; ++k)
        sum[k] = reference.bins[k];
    const bool byMaximum = (reference.mode & ~2u) == 1;
    int summed = 0;
    for (int i = first + 1; i < slots; ++i)
    {
        const CAudioVizDataSpectrum& frame = frames[i];
        if (!hasFrame.data()[i] || frame.bins.count() != binCount || frame.sampleRate != sampleRate)
            continue;
        const double* bins = frame.bins.data();
        if (byMaximum)
        {
            for (int k = 0; k < binCount; ++k)
                sum[k] = std::fmax(sum[k], bins[k]);
        }
        else
        {
            for (int k = 0; k < binCount; ++k)
                sum[k] += bins[k];
            ++summed;
        }
    }

    const double count = 1 + summed;
    combined->setBinCount(binCount);
    double* levels = combined->bins.data();
    for (int k = 0; k < binCount; ++k)
    {
        if (summed > 0)
            sum[k] /= count;
        levels[k] = 20 * std::log10(std::fabs(sum[k]) + kFloor);
    }
}

void CSpectrumCurve::update() noexcept
{
    combineFrames();
    pointCount = 0;
    // Finite limits too: a stored spectrum's sample rate comes from outside, and
    // the number of smoothing centres grows with the octaves shown.
    if (!(freqLeft > 0 && freqRight > freqLeft && std::isfinite(freqRight / freqLeft) &&
          2 * freqLeft <= sampleRate && std::isfinite(sampleRate) && columns >= 2 && binCount >= 2))
        return;

    const double ratio = std::pow(freqRight / freqLeft, 1.0 / (columns - 1));
    updateTilt(ratio);
    const double binsPerHz = 2.0 * binCount / sampleRate;
    if (smoothing >= 1 && smoothing <= kSmoothingCount)
    {
        smooth(smoothing);
        const int centres = smoothed.count();
        const double octaves = std::log2(freqRight / freqLeft);
        const double perOctave = (centres - 1) / octaves;
        const double step = double(centres - 1) / (columns - 1);
        const double nyquist = std::log2(sampleRate / 2 / freqLeft) * perOctave;
        // Some columns to a centre: each interval's cubics are made once.
        makePieces(smoothed.data(), centres, centres, columnPieces);
        emitPoints(smoothed.data(), columnPieces.data(), centres, 0.0, step, -step / 2, false, nyquist);
    }
    else
    {
        const double position = freqLeft * binsPerHz;
        emitPoints(combined->bins.data(), nullptr, binCount, position, ratio, position / std::sqrt(ratio),
                   true, double(binCount));
    }
    applyOffset();
}

void CSpectrumCurve::updateTilt(double ratio) noexcept
{
    const uint32_t fftSize = combined->fftLength;
    if (tilt.count() == columns && cacheSlope == slope && cacheFreqLeft == freqLeft &&
        cacheFreqRight == freqRight && cacheFftSize == fftSize && cacheAlign0db == align0db)
        return;
    // A frame without an FFT size (only a damaged stored spectrum has none) keeps
    // its levels as they are instead of going to minus infinity.
    double base = 0.0;
    if (align0db)
        base = 3.01;
    else if (fftSize > 0)
        base = 20 * std::log10(1 / std::sqrt(2048.0 / fftSize));
    tilt.setCountUninitialised(columns);
    const double octavesFrom1k = std::log2(freqLeft / 1000);
    const double octavesPerColumn = std::log2(ratio);
    for (int i = 0; i < columns; ++i)
        tilt[i] = slope * (octavesFrom1k + i * octavesPerColumn) + base;
    cacheSlope = slope;
    cacheFreqLeft = freqLeft;
    cacheFreqRight = freqRight;
    cacheFftSize = fftSize;
    cacheAlign0db = align0db;
}

void CSpectrumCurve::updateWindows(int index) noexcept
{
    const int n = binCount;
    if (windowsSmoothing == index && windowsFreqLeft == freqLeft && windowsFreqRight == freqRight &&
        windowsBinCount == n && windowsSampleRate == sampleRate)
        return;
    const double width = kSmoothingWidths[index - 1].octaves;
    const double spread = kSmoothingWidths[index - 1].spread;
    const double octaves = std::log2(freqRight / freqLeft);
    const int centres = int(std::ceil(16 * octaves / std::sqrt(width) + 1));
    const double perOctave = (centres - 1) / octaves;
    windows.setCountUninitialised(centres);
    // Past the last bin the level continues the slope of the last eight; with
    // fewer there is no slope to continue and those positions add nothing.
    const bool extends = n >= 8;
    const double start = freqLeft * 2 * n / sampleRate;
    const double below = std::exp2(-1.5 * width);
    const double* const curveWeights = raisedCosineWeights();
    int weightCount = 0;
    curvePieceCount = 0;
    for (int j = 0; j < centres; ++j)
    {
        CSmoothingWindow& w = windows[j];
        w = CSmoothingWindow{};
        const double centre = start * std::exp2(j / perOctave);
        const double lo = centre * below;
        const double hi = centre + (centre - lo) * spread;
        const double span = hi - lo;
        w.lo = lo;
        w.span = span;
        const double firstBin = std::ceil(lo);
        if (firstBin >= n)
        {
            w.first = -1;
            continue;
        }
        const int first = int(firstBin);
        const double lastBin = std::floor(hi);
        w.first = first;
        w.last = lastBin < first ? first : (lastBin > n - 1 ? n - 1 : int(lastBin));
        if (span > 5)
        {
            w.weightsFrom = weightCount;
            weightCount += w.last - first + 1;
            if (extends && lastBin > n - 1)
            {
                w.addsBeyond = true;
                w.beyondWeight = raisedCosineSum(n, lastBin, lo, span);
            }
        }
        if (span < 10)
        {
            double weights = 0.0;
            int m = 0;
            for (; m <= 12; ++m)
            {
                const double t = lo + m * span / 12;
                if (!(t < hi) || std::floor(t) >= n)
                    break;
                weights += curveWeights[m];
            }
            w.curveSamples = m;
            w.curveWeightSum = weights;
            if (m > 0)
            {
                double last = lo + (m - 1) * span / 12;
                const int piece = intervalOf(n, last);
                curvePieceCount = piece + 1 > curvePieceCount ? piece + 1 : curvePieceCount;
            }
        }
    }
    binWeights.setCountUninitialised(weightCount);
    for (int j = 0; j < centres; ++j)
    {
        CSmoothingWindow& w = windows[j];
        if (w.first < 0 || !(w.span > 5))
            continue;
        // The window's cosine turns by one fixed angle per bin: rotating it
        // costs four products where a cos per bin would dominate.
        double* g = binWeights.data() + w.weightsFrom;
        double weights = 0.0;
        const double delta = 2 * std::numbers::pi / w.span;
        const double turnCos = std::cos(delta);
        const double turnSin = std::sin(delta);
        double c = std::cos(delta * (w.first - w.lo));
        double s = std::sin(delta * (w.first - w.lo));
        for (int k = 0; k <= w.last - w.first; ++k)
        {
            g[k] = 0.5 - 0.5 * c;
            weights += g[k];
            const double next = c * turnCos - s * turnSin;
            s = s * turnCos + c * turnSin;
            c = next;
        }
        if (w.addsBeyond)
            weights += w.beyondWeight;
        w.binWeightSum = weights;
    }
    windowsSmoothing = index;
    windowsFreqLeft = freqLeft;
    windowsFreqRight = freqRight;
    windowsBinCount = n;
    windowsSampleRate = sampleRate;
}

void CSpectrumCurve::smooth(int index) noexcept
{
    updateWindows(index);
    const int centres = windows.count();
    smoothed.setCountUninitialised(centres);

    const int n = binCount;
    const double* linear = magnitudes.data();
    const double* levels = combined->bins.data();
    double beyond = 0.0;
    if (n >= 8)
    {
        double last4 = 0.0;
        double before4 = 0.0;
        for (int k = n - 4; k < n; ++k)
            last4 += linear[k];
        for (int k = n - 8; k < n - 4; ++k)
            before4 += linear[k];
        beyond = (2 * last4 - before4) / 4;
    }

    // The windows' positions fall a few to a bin: each interval's cubics are made once.
    makePieces(levels, n, curvePieceCount, curvePieces);
    const CSpectrumCubicPiece* const pieces = curvePieces.data();
    const double* const curveWeights = raisedCosineWeights();
    for (int j = 0; j < centres; ++j)
    {
        const CSmoothingWindow& w = windows[j];
        if (w.first < 0)
        {
            smoothed[j] = kSilence;
            continue;
        }
        const double span = w.span;
        double byBins = 0.0;
        if (span > 5)
        {
            double sum = 0.0;
            const double* g = binWeights.data() + w.weightsFrom;
            for (int k = w.first; k <= w.last; ++k)
                sum += g[k - w.first] * linear[k];
            if (w.addsBeyond)
                sum += w.beyondWeight * beyond;
            byBins = 20 * std::log10(std::fabs(sum / (1e-300 + w.binWeightSum)) + kFloor);
        }

        double byCurve = 0.0;
        if (span < 10)
        {
            double sum = 0.0;
            for (int m = 0; m < w.curveSamples; ++m)
                sum += curveWeights[m] * interpolate(pieces, n, w.lo + m * span / 12);
            byCurve = sum / (1e-300 + w.curveWeightSum);
        }

        if (span >= 10)
            smoothed[j] = byBins;
        else if (span <= 5)
            smoothed[j] = byCurve;
        else
            smoothed[j] = byCurve * (2 - span / 5) + byBins * (span / 5 - 1);
    }
}

void CSpectrumCurve::emitPoints(const double* source, const CSpectrumCubicPiece* pieces, int n,
                                double position, double step, double edge, bool geometric,
                                double end) noexcept
{
    if (points.capacity() < columns)
        points.setCapacity(columns);
    const double range = levelMax - levelMin;
    const double perDb = range != 0 ? (bottom - top) / range : bottom - top;
    CSpectrumPoint* out = points.data();
    bool byMaximum = false;
    int i = 0;
    for (; i < columns && position < end; ++i)
    {
        const double nextEdge = geometric ? edge * step : edge + step;
        // Once a column spans a whole source value it takes their maximum, so a
        // tone narrower than a column keeps its level; the columns only widen.
        if (nextEdge - edge >= 1)
            byMaximum = true;
        double value;
        if (!byMaximum)
        {
            value = pieces ? interpolate(pieces, n, position) : interpolate(source, n, position);
        }
        else
        {
            const int from = truncateInto(edge + 0.5, 0, n - 1);
            const int to = truncateInto(nextEdge + 0.5, 0, n);
            value = source[from];
            for (int k = from + 1; k < to; ++k)
                value = source[k] > value ? source[k] : value;
        }
        out[i] = {originX + i, top + perDb * (levelMax - (value + tilt[i]))};
        position = geometric ? position * step : position + step;
        edge = nextEdge;
    }
    pointCount = i;
}

void CSpectrumCurve::applyOffset() noexcept
{
    const double range = levelMax - levelMin;
    double shift = -gainShift * (range != 0 ? (bottom - top) / range : bottom - top);
    CSpectrumPoint* p = points.data();
    if (pointCount > 0 && offsetMode == 1)
    {
        double highest = p[0].y;
        for (int i = 1; i < pointCount; ++i)
            highest = std::fmin(highest, p[i].y);
        shift += top - highest;
    }
    else if (pointCount > 0 && offsetMode == 2)
    {
        double sum = 0.0;
        for (int i = 0; i < pointCount; ++i)
            sum += p[i].y;
        shift += top + (bottom - top) / 2 - sum / pointCount;
    }
    if (shift != 0)
    {
        for (int i = 0; i < pointCount; ++i)
            p[i].y += shift;
    }
}

} // namespace zun
