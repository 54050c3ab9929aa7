/*
 * Resamples 8-bit images of 1 to 4 interleaved channels with a windowed sinc filter, in two
 * passes: source columns are filtered vertically into a band of float rows, then those rows
 * horizontally into destination bytes. For each axis, one table gives every destination index its
 * first source tap and a phase, and the phase picks a weight vector that is computed when first
 * needed. Tables, weights and buffers live in the work record along with the parameters they were
 * built for, so a later call with equal parameters reuses them. Since every call writes to that
 * record, it can serve only one call at a time.
 */
#include "Other/Graphics/CImageResampler.h"

#include "Other/CLayerResampleWork.h"

#include <cmath>
#include <cstring>
#include <new>

namespace zun
{

namespace
{

// The arrays of a work record. The state array holds the parameters the other
// arrays were built for, so that a record reused with the same sizes keeps them.
enum Slot : int
{
    kState,
    kBand,
    kColumn,
    kVWeights,
    kVPhaseReady,
    kHWeights,
    kHPhaseReady,
    kVTaps,
    kHTaps,
    // The capacities fill the state from index 0 and the vertical kernel's fields start at 10, so
    // a tenth slot would still fit but an eleventh would overlap them.
    kSlotCount
};
static_assert(kSlotCount <= CLayerResampleWork::kArrayCount);

enum StateField : int
{
    kCapacity = 0, // kSlotCount capacities, in doubles
    kVKernel = 10, // a, step, channels, valid
    kHKernel = 14,
    kVAxis = 18, // source length, destination length, start, valid, before, after, step, radius
    kHAxis = 26,
    kStateDoubles = 40
};

constexpr double kPi = 3.14159265358979323846;

// The zero fill matters: it makes every capacity 0 and every valid flag false, so the first setup
// builds everything.
double* stateOf(CLayerResampleWork& work) noexcept
{
    if (!work.arrays[kState])
    {
        work.arrays[kState] = new double[kStateDoubles];
        std::memset(work.arrays[kState], 0, sizeof(double) * kStateDoubles);
    }
    return work.arrays[kState];
}

// Grows an array (never shrinks); the contents are lost when it grows.
double* ensureDoubles(CLayerResampleWork& work, int slot, size_t count, bool* grown = nullptr) noexcept
{
    double* state = stateOf(work);
    if (grown)
        *grown = false;
    // The capacity is compared, not the last count asked for, so a smaller request keeps the
    // larger array and its contents.
    if (!work.arrays[slot] || state[kCapacity + slot] < double(count))
    {
        delete[] work.arrays[slot];
        work.arrays[slot] = new double[count ? count : 1];
        state[kCapacity + slot] = double(count);
        if (grown)
            *grown = true;
    }
    return work.arrays[slot];
}

// Two floats share a double, so 5 floats take 3 doubles. The array is created without an
// initializer on purpose: zeroing it would wipe weights that a later call still counts as ready.
float* ensureFloats(CLayerResampleWork& work, int slot, size_t count, bool* grown = nullptr) noexcept
{
    double* raw = ensureDoubles(work, slot, (count + 1) / 2, grown);
    // The record's arrays are doubles; the floats live in their storage.
    return new (static_cast<void*>(raw)) float[(count + 1) / 2 * 2];
}

struct KernelShape
{
    double c, r;
    int R, taps, stride;
};

// When shrinking, the kernel is widened by the step so that it covers all the source pixels that
// merge into one. With a = 3 and step 1.5, c is 2/3, r is 4.5, R is 5 and there are 10 taps; 3
// channels need 30 floats, rounded up to a stride of 32. When enlarging, c stays 1 and the taps
// stay at 2 x ceil(a).
KernelShape shapeOf(double a, double step, int channels) noexcept
{
    KernelShape k;
    k.c = std::min(1.0, 1.0 / step);
    k.r = a / k.c;
    k.R = int(std::ceil(k.r));
    k.taps = 2 * k.R;
    k.stride = (k.taps * channels + 3) & ~3;
    return k;
}

// A kernel lives in three places of the record: its parameters in the state,
// its weight vectors and their ready flags in two arrays.
class Kernel
{
public:
    Kernel(CLayerResampleWork& work, int stateAt, int weightsSlot, int readySlot) noexcept
        : m_work(work)
        , m_stateAt(stateAt)
        , m_weightsSlot(weightsSlot)
        , m_readySlot(readySlot)
    {
    }

    // Whether the parameters changed (the weights are then recomputed on demand).
    bool setup(double a, double step, int channels) noexcept
    {
        double* s = stateOf(m_work) + m_stateAt;
        m_shape = shapeOf(a, step, channels);
        m_a = a;
        m_channels = channels;
        // The channel count belongs to the key because the weights are stored repeated per
        // channel, which also sets the stride.
        const bool changed = !(s[3] == 1.0 && s[0] == a && s[1] == step && s[2] == channels);
        bool grown = false;
        m_weights =
            ensureFloats(m_work, m_weightsSlot, size_t(CImageResampler::kPhases) * m_shape.stride, &grown);
        m_ready = ensureDoubles(m_work, m_readySlot, CImageResampler::kPhases);
        if (changed || grown)
        {
            // Clearing the flags is enough to drop the old weights; weights() recomputes each
            // vector when its phase is next asked for.
            std::memset(m_ready, 0, sizeof(double) * CImageResampler::kPhases);
            s[0] = a;
            s[1] = step;
            s[2] = channels;
            s[3] = 1.0;
        }
        return changed || grown;
    }

    const KernelShape& shape() const noexcept { return m_shape; }

    // Needs setup() first. The pointer stays good until the next setup on this record, which may
    // reallocate the array.
    const float* weights(int phase) noexcept
    {
        float* v = m_weights + size_t(phase) * m_shape.stride;
        if (m_ready[phase] == 0.0)
        {
            // The phase is the fraction of the sampling position in thousandths, and t is the
            // distance from that position to the next whole pixel. Phase 250 gives t = 0.75.
            compute(v, 1.0 - phase / 1000.0);
            m_ready[phase] = 1.0;
        }
        return v;
    }

private:
    // The weight at distance d is sin(pi c d) x sin(pi c d / a) / d², a sinc windowed by a wider
    // sinc. Constant factors are left out, as the division by the sum removes them.
    void compute(float* v, double t) const noexcept
    {
        const int R = m_shape.R, taps = m_shape.taps, ch = m_channels;
        const double thetaA = kPi * m_shape.c, thetaB = kPi * m_shape.c / m_a;
        const double d0 = -R + t;
        // Sines of successive taps by the recurrence sin(x + th) = 2 cos th sin x - sin(x - th).
        double sa = std::sin(thetaA * d0), saPrev = std::sin(thetaA * d0 - thetaA);
        double sb = std::sin(thetaB * d0), sbPrev = std::sin(thetaB * d0 - thetaB);
        const double ca = 2.0 * std::cos(thetaA), cb = 2.0 * std::cos(thetaB);
        float* w = v; // the plain weights first, spread over the channels below
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
        {
            // The signed distance from the sampling position to tap j. With R = 3 and t = 0.75,
            // the taps lie at -2.25, -1.25 and so on up to 2.75.
            const double d = j - R + t;
            double weight;
            // At the centre the formula is 0 / 0; its limit is the product of the two angles.
            if (std::fabs(d) < 2.3e-13)
                weight = thetaA * thetaB;
            else
                weight = sa * sb / (d * d);
            // R is r rounded up, so an outermost tap can fall outside the kernel, where the
            // formula no longer holds. With r = 4.5, R = 5 and t = 0.25, the first tap is at -4.75
            // and gets 0. The taps further in are always within r.
            if ((j == 0 && d < -m_shape.r) || (j == taps - 1 && d > m_shape.r))
                weight = 0.0;
            w[j] = float(weight);
            sum += double(w[j]);
            const double na = ca * sa - saPrev, nb = cb * sb - sbPrev;
            saPrev = sa;
            sa = na;
            sbPrev = sb;
            sb = nb;
        }
        // Weights that add up to 1 keep a flat area at its value, whatever the phase.
        const double inv = 1.0 / sum;
        // Backwards, so that no plain weight is overwritten before it is read.
        for (int j = taps - 1; j >= 0; --j)
        {
            const float wj = float(w[j] * inv);
            for (int c = 0; c < ch; ++c)
                v[j * ch + c] = wj;
        }
        for (int k = taps * ch; k < m_shape.stride; ++k)
            v[k] = 0.0f;
    }

    CLayerResampleWork& m_work;
    int m_stateAt, m_weightsSlot, m_readySlot;
    KernelShape m_shape{};
    double m_a = 3.0;
    int m_channels = 1;
    float* m_weights = nullptr;
    double* m_ready = nullptr;
};

// The taps of one axis: per destination index its phase and the index of its
// first tap in the edge-padded line.
class Axis
{
public:
    Axis(CLayerResampleWork& work, int stateAt, int slot) noexcept
        : m_work(work)
        , m_stateAt(stateAt)
        , m_slot(slot)
    {
    }

    // Turns each destination index into a phase and a first tap, and finds how much padding the
    // taps need at both ends of the line. Tap positions start out relative to the source and are
    // shifted at the end, so that the smallest becomes 0 or more.
    void setup(int sourceLength, int destinationLength, double start, double step,
               const KernelShape& k) noexcept
    {
        double* s = stateOf(m_work) + m_stateAt;
        bool grown = false;
        m_taps = ensureDoubles(m_work, m_slot, size_t(destinationLength) * 2, &grown);
        // Taken from the state for the early return below, where they match the kept table;
        // otherwise they are computed again.
        m_before = int(s[4]);
        m_after = int(s[5]);
        // The kernel enters only through R, because neither phases nor first taps depend on its
        // other values. A table that has just grown has lost its contents and must be rebuilt.
        if (!grown && s[3] == 1.0 && s[0] == sourceLength && s[1] == destinationLength && s[2] == start &&
            s[6] == step && s[7] == k.R)
            return;
        // Starting from the source's own range keeps both paddings from going negative when no tap
        // reaches past the ends.
        int minTap = 0, maxTap = sourceLength - 1;
        for (int i = 0; i < destinationLength; ++i)
        {
            const double p = start + i * step;
            const double kf = std::floor(p);
            // A fraction of 0.9995 or more rounds to phase 1000, not to phase 0 of the next pixel,
            // so phases run from 0 to 1000 inclusive.
            int phase = int(std::lround((p - kf) * 1000.0));
            const int first = int(kf) - k.R + 1;
            minTap = std::min(minTap, first);
            maxTap = std::max(maxTap, first + k.taps - 1);
            m_taps[2 * i] = phase;
            m_taps[2 * i + 1] = first;
        }
        // For 4 pixels enlarged to 8 with R = 3, positions run from -0.25 to 3.25 and taps from -3
        // to 6, which gives 3 pixels of padding on each side.
        m_before = -minTap;
        m_after = maxTap - (sourceLength - 1);
        for (int i = 0; i < destinationLength; ++i)
            m_taps[2 * i + 1] += m_before;
        s[0] = sourceLength;
        s[1] = destinationLength;
        s[2] = start;
        s[3] = 1.0;
        s[4] = m_before;
        s[5] = m_after;
        s[6] = step;
        s[7] = k.R;
    }

    int before() const noexcept { return m_before; }
    int after() const noexcept { return m_after; }
    int phase(int i) const noexcept { return int(m_taps[2 * i]); }
    int first(int i) const noexcept { return int(m_taps[2 * i + 1]); }

private:
    CLayerResampleWork& m_work;
    int m_stateAt, m_slot;
    double* m_taps = nullptr;
    int m_before = 0, m_after = 0;
};

// Brings the three forms of step to a positive step and the position of the first sample. A
// negative step means that start already is that position; 0 means fitting the whole source into
// the destination. In the last two forms start is an edge and is moved to a pixel centre: 8 pixels
// to 4 gives step 2 and start 0.5, midway between pixels 0 and 1.
void resolveStep(double& step, double& start, int sourceLength, int destinationLength) noexcept
{
    if (step < 0.0)
    {
        step = -step;
        return;
    }
    if (step == 0.0)
        step = double(sourceLength) / destinationLength;
    start += step / 2.0 - 0.5;
}

// The filter has negative weights, so sums can pass either end of the byte range near sharp edges.
// The negated test also sends NaN to 0.
uint8_t toByte(float v) noexcept
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return uint8_t(v + 0.5f);
}

// The dot product of a weight vector with taps of interleaved channels, in
// single precision; the weights repeat per channel, so a 4-wide loop over
// taps x channels floats serves every channel count.
inline void dot(const float* weights, const float* samples, int count, int channels, float* out) noexcept
{
    float acc[4] = {0, 0, 0, 0};
    for (int c = 0; c < channels; ++c)
        acc[c] = 0.0f;
    for (int k = 0; k < count; k += channels)
        for (int c = 0; c < channels; ++c)
            acc[c] += weights[k + c] * samples[k + c];
    for (int c = 0; c < channels; ++c)
        out[c] = acc[c];
}

} // namespace

// The channel count affects only the stride, so 1 will do. The step is used as given, without the
// zero and negative forms that resample resolves.
int CImageResampler::computeTapCount(double a, double step) noexcept
{
    return shapeOf(a, step, 1).taps;
}

// Returns the number of rows written, or 0 when the arguments are refused. Channels are filtered
// independently of each other.
int32_t CImageResampler::resample(const uint8_t* source, int32_t sw, int32_t sh, uint8_t* destination,
                                  int32_t dw, int32_t dh, int32_t channels,
                                  const CResampleParams* params) noexcept
{
    const CResampleParams defaults;
    const CResampleParams& p = params ? *params : defaults;
    // Source and destination must differ because each band reads the source again after earlier
    // bands have written their rows.
    if (!source || !destination || source == destination || sw < 0 || sh < 0 || dw <= 0 || dh <= 0 ||
        p.a < 2.0 || channels < 1 || channels > 4)
        return 0;
    const int32_t srcStride = p.sourceStride ? p.sourceStride : channels * sw;
    const int32_t dstStride = p.destinationStride ? p.destinationStride : channels * dw;
    // There is no edge pixel to repeat here, so the destination is cleared. Only the pixels of
    // each row are touched, not the gap up to the stride.
    if (sw == 0 || sh == 0)
    {
        for (int32_t y = 0; y < dh; ++y)
            std::memset(destination + size_t(y) * dstStride, 0, size_t(channels) * dw);
        return dh;
    }

    double xStep = p.xStep, yStep = p.yStep, xStart = p.xStart, yStart = p.yStart;
    resolveStep(xStep, xStart, sw, dw);
    resolveStep(yStep, yStart, sh, dh);

    Kernel vKernel(m_work, kVKernel, kVWeights, kVPhaseReady);
    Kernel hKernelOwn(m_work, kHKernel, kHWeights, kHPhaseReady);
    (void)vKernel.setup(p.a, yStep, channels);
    // With equal steps both axes need the same weights, so the horizontal pass borrows the
    // vertical kernel and its own is never set up. Code below must go through hKernel.
    const bool separateH = xStep != yStep;
    if (separateH)
        (void)hKernelOwn.setup(p.a, xStep, channels);
    Kernel& hKernel = separateH ? hKernelOwn : vKernel;

    Axis vAxis(m_work, kVAxis, kVTaps);
    Axis hAxis(m_work, kHAxis, kHTaps);
    // The kernels must be set up before this, as the axes need their R and tap count.
    vAxis.setup(sh, dh, yStart, yStep, vKernel.shape());
    hAxis.setup(sw, dw, xStart, xStep, hKernel.shape());

    const int ch = channels;
    const int paddedW = hAxis.before() + sw + hAxis.after();
    const int paddedH = vAxis.before() + sh + vAxis.after();
    const int64_t L = int64_t(paddedW) * ch;
    // Limits the memory for intermediate rows: 4 x dh x L is the size in bytes of all of them as
    // floats. For 1000 x 1000 pixels of 4 channels halved with a = 3, L is 4040 and the band is
    // 227 rows, so 500 rows take bands of 227, 227 and 46.
    int64_t band = int64_t(double(dh) * 5500000.0 / (double(srcStride) * sh + 1.0 + 4.0 * dh * double(L)));
    band = std::max<int64_t>(band, 8);
    // This limit comes after the minimum of 8, so that an image of 5 rows gets a band of 5.
    band = std::min<int64_t>(band, dh);

    float* bandBuf = ensureFloats(m_work, kBand, size_t(band * L));
    float* column = ensureFloats(m_work, kColumn, size_t(paddedH) * ch);
    const int vTaps = vKernel.shape().taps, hTaps = hKernel.shape().taps;

    for (int32_t y0 = 0; y0 < dh; y0 += int32_t(band))
    {
        const int32_t rows = int32_t(std::min<int64_t>(band, dh - y0));
        // Each source column is gathered into one contiguous padded line, so that the vertical
        // filter can use the same dot product as the horizontal one.
        for (int32_t x = 0; x < sw; ++x)
        {
            for (int j = 0; j < paddedH; ++j)
            {
                int sy = j - vAxis.before();
                // Rows outside the source repeat its first or last row, which spares the filter
                // any bounds checks.
                sy = sy < 0 ? 0 : (sy >= sh ? sh - 1 : sy);
                const uint8_t* px = source + size_t(sy) * srcStride + size_t(x) * ch;
                for (int c = 0; c < ch; ++c)
                    column[j * ch + c] = float(px[c]);
            }
            for (int32_t r = 0; r < rows; ++r)
            {
                const int32_t dy = y0 + r;
                const float* w = vKernel.weights(vAxis.phase(dy));
                // The result lands behind the left padding, which is filled in once the whole row
                // is known.
                dot(w, column + size_t(vAxis.first(dy)) * ch, vTaps * ch, ch,
                    bandBuf + size_t(r) * L + size_t(hAxis.before() + x) * ch);
            }
        }
        for (int32_t r = 0; r < rows; ++r)
        {
            float* row = bandBuf + size_t(r) * L;
            // Padding after the vertical pass means the repeated columns need no vertical
            // filtering of their own.
            for (int j = 0; j < hAxis.before(); ++j)
                for (int c = 0; c < ch; ++c)
                    row[j * ch + c] = row[hAxis.before() * ch + c];
            for (int j = hAxis.before() + sw; j < paddedW; ++j)
                for (int c = 0; c < ch; ++c)
                    row[j * ch + c] = row[(hAxis.before() + sw - 1) * ch + c];
            uint8_t* out = destination + size_t(y0 + r) * dstStride;
            for (int32_t dx = 0; dx < dw; ++dx)
            {
                const float* w = hKernel.weights(hAxis.phase(dx));
                float value[4];
                dot(w, row + size_t(hAxis.first(dx)) * ch, hTaps * ch, ch, value);
                // Rounding to bytes happens only here; the intermediate rows keep fractions and
                // values outside 0 to 255.
                for (int c = 0; c < ch; ++c)
                    out[size_t(dx) * ch + c] = toByte(value[c]);
            }
        }
    }
    return dh;
}

} // namespace zun
