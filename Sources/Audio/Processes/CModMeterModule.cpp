/*
 * Turns audio into meter readings at a steady frame rate. Processing cuts each audio block at
 * frame boundaries, and the ballistics cut those spans again at hold-block boundaries, so the two
 * clocks run independently. The kernel updates the running level and the extreme of the current
 * hold block, and each finished hold block enters a ring that yields the extreme over the hold
 * time. At a frame boundary both values are read, scaled and posted to the sink. A change of
 * timing or mode restarts the whole state, so nothing is measured until an update has configured
 * the meter.
 */
#include "Audio/Processes/CModMeterModule.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Processes/CModRMSModule.h"
#include "Core/Objects/CObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zun
{
namespace
{

enum : int
{
    kHold = 0,
    kIntegration = 1,
    kScale = 2,
    kRelativeTime = 3,
    kRelative = 4,
    kRelease = 5,
    kExtremeScale = 6,
    kAltIntegration = 7,
    kAltRelease = 8,
    kUseAlt = 9,
    kWeighting = 10,
};

// Added to both sides of a power ratio, so two silent signals read as a ratio of 1 instead of 0/0.
constexpr double kTiny = 1e-15;

// Rounded half away from zero, within [lo, hi] (NaN gives lo).
uint32_t roundedCount(double v, uint32_t lo, uint32_t hi) noexcept
{
    if (!(v >= double(lo)))
        return lo;
    // The upper limit is tested before the conversion, because converting a double that does not
    // fit in uint32_t is undefined.
    if (v >= double(hi))
        return hi;
    return std::max(lo, uint32_t(std::floor(v + 0.5)));
}

inline double biquad(const double* c, double* s, double x) noexcept
{
    // Direct form II: both state words hold past values of w, the newest first. The coefficients
    // must already be divided by a0, since no a0 appears here.
    const double w = x - c[3] * s[0] - c[4] * s[1];
    const double y = c[0] * w + c[1] * s[0] + c[2] * s[1];
    s[1] = s[0];
    s[0] = w;
    return y;
}

} // namespace

void CMeterBallistics::makeWeighting(double fs) noexcept
{
    {
        const double w0 = 239.61223106957323 / fs;
        const double sn = std::sin(w0), cs = std::cos(w0);
        // The coefficients depend on the sample rate through both w0 and alpha, so a new rate
        // needs a new call.
        const double alpha = sn * std::sinh(211.07623108366076 / (fs * sn));
        const double inv = 1.0 / (1 + alpha);
        hp[0] = hp[2] = (1 + cs) / 2 * inv;
        // The three numerator terms add up to zero, so a constant offset in the input is removed
        // completely.
        hp[1] = -(1 + cs) * inv;
        hp[3] = -2 * cs * inv;
        hp[4] = (1 - alpha) * inv;
    }
    {
        const double w0 = 9429.912441572329 / fs;
        const double a = 1.2588999027632095, twoSqrtA = 2.244014173540987;
        const double sn = std::sin(w0), cs = std::cos(w0);
        const double alpha = sn * std::sinh(6168.293148788002 / (fs * sn));
        // All five shelf coefficients are divided by a0. The filter has gain 1 at zero frequency
        // and a * a, about 1.585, at half the sample rate.
        const double a0 = (a + 1) - (a - 1) * cs + twoSqrtA * alpha;
        hs[0] = a * ((a + 1) + (a - 1) * cs + twoSqrtA * alpha) / a0;
        hs[1] = -(0.6518581248280177 + 5.687457735880856 * cs) / a0; // −2A((A−1) + (A+1)·cos ω0)
        hs[2] = a * ((a + 1) + (a - 1) * cs - twoSqrtA * alpha) / a0;
        hs[3] = (0.517799805526419 - 4.517799805526419 * cs) / a0; // 2((A−1) − (A+1)·cos ω0)
        hs[4] = ((a + 1) - (a - 1) * cs - twoSqrtA * alpha) / a0;
    }
}

void CMeterBallistics::restart() noexcept
{
    // The start value z is 0 for levels and 1 for gains and ratios, so a meter at rest reads
    // silence or no change. It must be set before this call.
    ms = level = g = m1 = m2 = sl = z;
    windowExtreme = blockExtreme = z;
    running = z;
    for (uint32_t i = 0; i < holdBlocks; ++i)
        blockRing[i] = z;
    ringIndex = holdBlocks - 1;
    life = holdBlocks;
    blockCountdown = blockLength;
    if (weighting)
    {
        hpState[0] = hpState[1] = hsState[0] = hsState[1] = 0.0;
        windowIndex = 0;
        // While fill counts down, nothing is subtracted from the sum, so the old contents of the
        // window need no clearing.
        fill = windowLength;
        resum = windowLength;
        sum = 0.0;
        partial = 0.0;
    }
}

void CMeterBallistics::run(const double* x, const double* y, uint32_t n) noexcept
{
    // The plain difference meter holds no extreme, so it needs no hold blocks and runs in one go.
    if (kind == kDifference && !relative)
    {
        runKernel(x, y, n);
        return;
    }
    while (n > 0)
    {
        // With 100 samples left in a hold block of 1200, a call with 256 samples runs 100, closes
        // the block, then runs 156 and leaves a countdown of 1044.
        const uint32_t span = std::min(n, blockCountdown);
        runKernel(x, y, span);
        x += span;
        y += span;
        n -= span;
        blockCountdown -= span;
        if (blockCountdown == 0)
            endBlock();
    }
}

void CMeterBallistics::runKernel(const double* x, const double* y, uint32_t n) noexcept
{
    switch (kind)
    {
    case kLevel:
        for (uint32_t i = 0; i < n; ++i)
        {
            const double e = x[i] * x[i];
            ms += (e - ms) * c1;
            // A rise is taken at once and a fall is smoothed by c2; with c2 at 1 the level simply
            // equals the mean square.
            level = ms > level ? ms : level + (ms - level) * c2;
            // The extreme is kept as a square here, so its root is taken once per reading instead
            // of once per sample.
            blockExtreme = std::max(blockExtreme, std::max(e, level));
        }
        break;
    case kWeightedLevel:
        for (uint32_t i = 0; i < n; ++i)
        {
            const double u = biquad(hs, hsState, biquad(hp, hpState, x[i]));
            const double e = u * u;
            if (fill > 0)
            {
                --fill;
                sum += e;
            }
            else
            {
                // The slot about to be overwritten holds the square from windowLength samples ago,
                // which must leave the sum before the new one replaces it.
                sum += e - window[windowIndex];
            }
            window[windowIndex] = e;
            if (++windowIndex == windowLength)
                windowIndex = 0;
            partial += e;
            // The running sum drifts by rounding; every L samples it restarts from
            // the exact sum of the window.
            if (--resum == 0)
            {
                sum = partial;
                partial = 0.0;
                resum = windowLength;
            }
            // The held peak follows the unweighted input as an amplitude, unlike the squares kept
            // by the other kinds, so it is read without a root.
            blockExtreme = std::max(blockExtreme, std::fabs(x[i]));
        }
        break;
    case kGainReduction:
        for (uint32_t i = 0; i < n; ++i)
        {
            double e = x[i] * x[i];
            if (relative)
            {
                // The sample is divided by the mean from before it was added, so a sudden drop
                // shows in full. The mean starts at 1, which defines the first division.
                const double mean = g;
                g += (e - g) * c3;
                e /= mean;
            }
            ms += (e - ms) * c1;
            // Mirror image of the level meter: a falling gain is followed at once and the recovery
            // is smoothed.
            level = ms < level ? ms : level + (ms - level) * c2;
            blockExtreme = std::min(blockExtreme, std::min(e, level));
        }
        break;
    case kDifference:
        for (uint32_t i = 0; i < n; ++i)
        {
            m1 += (x[i] * x[i] - m1) * c1;
            m2 += (y[i] * y[i] - m2) * c1;
            if (relative)
            {
                const double q0 = (m1 + kTiny) / (m2 + kTiny);
                // The slow average of the ratio serves as the reference, so a lasting offset
                // between the two signals fades to a reading of 1 and only changes show.
                sl += (q0 - sl) * c3;
                level = q0 / sl;
                blockExtreme = std::min(blockExtreme, level);
            }
        }
        break;
    }
}

void CMeterBallistics::endBlock() noexcept
{
    const bool isMax = kind == kLevel || kind == kWeightedLevel;
    const double v = blockExtreme;
    blockRing[ringIndex] = v;
    // The ring is written downward, so after this step the index points at the oldest entry, which
    // the next block will overwrite.
    ringIndex = ringIndex == 0 ? holdBlocks - 1 : ringIndex - 1;
    if (isMax ? v >= running : v <= running)
    {
        running = v;
        // The life counts how many more blocks the held value stays in the ring. With three hold
        // blocks a new extreme gets 2, falls to 0 over two weaker blocks, and is overwritten by
        // the third, which forces the scan below.
        life = holdBlocks - 1;
    }
    else if (life > 0)
    {
        --life;
    }
    else
    {
        // The held value left the window: the extreme of what is left, oldest
        // first, so that the newest of equal values gives the life.
        uint32_t p = ringIndex;
        running = blockRing[p];
        life = 0;
        for (uint32_t k = 0; k < holdBlocks; ++k)
        {
            const double r = blockRing[p];
            if (isMax ? r >= running : r <= running)
            {
                running = r;
                // The k-th entry from the oldest survives k more blocks: the oldest gets 0, the
                // newest holdBlocks - 1.
                life = k;
            }
            p = p == 0 ? holdBlocks - 1 : p - 1;
        }
    }
    windowExtreme = running;
    // The next block starts from the level still standing, which is part of its extreme. The
    // weighted meter tracks sample amplitudes, so it starts from 0.
    blockExtreme = kind == kWeightedLevel ? 0.0 : level;
    blockCountdown = blockLength;
}

void CMeterBallistics::values(double& first, double& second) const noexcept
{
    switch (kind)
    {
    case kLevel:
        first = s1 * std::sqrt(level);
        // The unfinished block is included, so a new peak shows in the next frame without waiting
        // for its hold block to end.
        second = s1 * s2 * std::sqrt(std::max(blockExtreme, windowExtreme));
        break;
    case kWeightedLevel:
        // Rounding can push the running sum slightly below zero, which would make the root NaN.
        // The divisor is the full window even while it fills, so a fresh meter rises from zero.
        first = s1 * kWeightedScale * std::sqrt(std::max(sum, 0.0) / double(windowLength));
        second = s1 * s2 * std::max(blockExtreme, windowExtreme);
        break;
    case kGainReduction:
        first = s1 * std::sqrt(level);
        second = s1 * s2 * std::sqrt(std::min(blockExtreme, windowExtreme));
        break;
    case kDifference:
        if (relative)
        {
            first = s1 * std::sqrt(level);
            second = s1 * s2 * std::sqrt(std::min(blockExtreme, windowExtreme));
        }
        else
        {
            // The root turns the power ratio into an amplitude ratio: 0.25 over 1 reads as 0.5.
            first = s1 * std::sqrt((m1 + kTiny) / (m2 + kTiny));
            second = first * s2;
        }
        break;
    }
    if (isInverted)
    {
        // The scales are already applied, so they are inverted too: a gain of 0.5 at scale 1 reads
        // as 2.
        first = 1.0 / first;
        second = 1.0 / second;
    }
}

CModMeterModule::~CModMeterModule()
{
    // Both buffers are obtained during configuration, the window only when weighting is on, so
    // either may still be null here.
    if (m_b.window)
        CAudioBufferPool::release(m_b.window);
    if (m_b.blockRing)
        CAudioBufferPool::release(m_b.blockRing);
}

void CModMeterModule::registerParams()
{
    for (int i = 0; i < 11; ++i)
        bindParam(uint32_t(i), m_params[i]);
}

void CModMeterModule::init()
{
    CObject* def = owner ? owner->definitionObject() : nullptr;
    const CString& fps = def ? def->getAttrString("fps") : g_emptyString;
    if (fps.isEmpty())
    {
        m_fixedRate = false;
        m_rate = vizSink ? vizSink->vizFrameRate() : 30.0;
    }
    else
    {
        bool ok = false;
        const double r = fps.toDouble(&ok);
        // A rate that is present but unusable still counts as fixed, and the meter then runs at
        // 30.
        m_fixedRate = true;
        // A rate of zero or less would give no frame period at all.
        m_rate = ok && std::isfinite(r) && r > 0.0 ? r : 30.0;
    }
    m_source = vizSink && owner ? vizSink->vizSource(owner->processName()) : nullptr;
    // Until the next update supplies inputs and parameters, reset and process return early.
    m_configured = false;
    m_b.isDiff = def && def->getAttrBool("is-diff");
    m_b.isGainReduction = def && def->getAttrBool("is-compression");
    m_b.isInverted = def && def->getAttrBool("is-inverted");
}

void CModMeterModule::update()
{
    bool reconfigure = reinit != 0;
    // The two scales are left out because they only multiply the reading; changing them must not
    // restart the meter.
    for (int id : {kHold, kIntegration, kRelativeTime, kRelative, kRelease, kAltIntegration, kAltRelease,
                   kUseAlt, kWeighting})
        reconfigure = reconfigure || m_params[id].changed;
    if (reconfigure)
    {
        CAudioInputSlot* second = inputCount > 0 && owner ? owner->mapPortChannel(inputs[0], 1) : nullptr;
        // Without a matching channel on port 1 the second input is used, and failing that the
        // first. A difference meter then compares the signal with itself and reads 1.
        if (!second)
            second = inputCount >= 2 ? inputs[1] : (inputCount > 0 ? inputs[0] : nullptr);
        m_second = second;
        // This must be set before the reset, which otherwise returns without configuring anything.
        m_configured = true;
        outputCount = 0;
        reset();
    }
    if (reinit || m_params[kScale].changed)
        m_b.s1 = paramValue(m_params[kScale], 1.0);
    if (reinit || m_params[kExtremeScale].changed)
        m_b.s2 = paramValue(m_params[kExtremeScale], 1.0);
}

void CModMeterModule::computePeriod() noexcept
{
    const double p = std::floor(sampleRate / m_rate + 0.5);
    // The period is an even number of samples, at least 32, so half a period is a whole number.
    // 48000 at 30 frames gives 1600, and 44100 at 60 gives 735, raised to 736. The upper limit
    // keeps the conversion in range.
    uint32_t period = p >= 33.0 ? (p < 1e9 ? uint32_t(p) : 1000000000u) : 32u;
    if (period & 1u)
        ++period;
    m_period = period < 33 ? 32 : period;
}

void CModMeterModule::reset()
{
    if (!m_configured)
        return;
    computePeriod();
    m_countdown = m_period;
    // The time is read from the sink here and then advanced by counting samples, so frame times
    // stay evenly spaced.
    m_time = vizSink ? vizSink->vizTime() : 0.0;
    configure();
}

void CModMeterModule::configure()
{
    const double fs = sampleRate;
    const double t0 = paramValue(m_params[kHold], 1.0);
    // At 48000 Hz a hold block has 1200 samples, and a hold time of 1 s needs 40 of them. The
    // count is taken from the rounded length, so this line must come first.
    m_b.blockLength = roundedCount(0.025 * fs, 1, kMaxHoldBlocks);
    m_b.holdBlocks = roundedCount(t0 * fs / double(m_b.blockLength), 1, kMaxHoldBlocks);
    const bool alt = paramFlag(m_params[kUseAlt], false);
    m_b.t1 = alt ? paramValue(m_params[kAltIntegration], 0.15) : paramValue(m_params[kIntegration], 0.15);
    m_b.t2 = alt ? paramValue(m_params[kAltRelease], 0.0) : paramValue(m_params[kRelease], 0.0);
    m_b.t3 = paramValue(m_params[kRelativeTime], 1.0);
    m_b.relative = paramFlag(m_params[kRelative], false);
    m_b.weighting = paramFlag(m_params[kWeighting], false);
    if (m_b.weighting)
    {
        // A window of no samples would divide the reading by zero.
        m_b.windowLength = roundedCount(m_b.t1 * fs, 1, kMaxWindow);
        ensurePoolBlock(m_b.window, m_b.windowLength);
    }
    ensurePoolBlock(m_b.blockRing, m_b.holdBlocks);
    const double w = 2 * M_PI / fs;
    // Times below 0.1 ms follow the input at once; that covers zero and, for the
    // relative-mode time, values that would give no usable coefficient.
    const auto coef = [w](double t)
    {
        // A coefficient of 1 makes each one-pole step land exactly on its input.
        return t < 0.0001 || std::isnan(t) ? 1.0 : CModRMSModule::onePoleCoef(w / (1.362 * t));
    };
    m_b.c1 = coef(m_b.t1);
    m_b.c2 = coef(m_b.t2);
    m_b.c3 = coef(m_b.t3);
    // The order decides when several flags are set: difference wins over gain reduction, and both
    // win over weighting.
    if (m_b.isDiff)
        m_b.kind = CMeterBallistics::kDifference;
    else if (m_b.isGainReduction)
        m_b.kind = CMeterBallistics::kGainReduction;
    else if (m_b.weighting)
        m_b.kind = CMeterBallistics::kWeightedLevel;
    else
        m_b.kind = CMeterBallistics::kLevel;
    m_b.z =
        m_b.kind == CMeterBallistics::kDifference || m_b.kind == CMeterBallistics::kGainReduction ? 1.0 : 0.0;
    if (m_b.weighting)
        m_b.makeWeighting(fs);
    m_b.restart();
}

void CModMeterModule::measure(uint32_t offset, uint32_t count) noexcept
{
    const double* x = inputs[0]->buffer + offset;
    // Without a second buffer the signal is compared with itself, which keeps the ratio at 1.
    const double* y = m_second && m_second->buffer ? m_second->buffer + offset : x;
    m_b.run(x, y, count);
}

void CModMeterModule::createVizData(CAudioVizMeterFrame& frame) const noexcept
{
    m_b.values(frame.level, frame.peak);
}

void CModMeterModule::process()
{
    if (!m_configured || blockLength == 0 || inputCount == 0 || !inputs[0] || !inputs[0]->buffer)
        return;
    // Frames nobody receives are dropped anyway: a meter rests until someone
    // listens, then starts from rest as a new one does.
    if (vizSink && !vizSink->vizListened(m_source))
    {
        m_resting = true;
        return;
    }
    if (m_resting)
    {
        m_resting = false;
        // Sample counting stopped while resting, so the reset also brings the frame time back in
        // step with the sink.
        reset();
    }
    uint32_t offset = 0;
    uint32_t remaining = blockLength;
    while (remaining > 0)
    {
        // With a period of 1600 and blocks of 256, six blocks leave 64 samples to go. The seventh
        // measures those 64, posts a frame, and starts the next period with the other 192.
        if (m_countdown > remaining)
        {
            measure(offset, remaining);
            m_countdown -= remaining;
            m_time += double(remaining) / sampleRate;
            return;
        }
        measure(offset, m_countdown);
        m_time += double(m_countdown) / sampleRate;
        if (vizSink)
        {
            CAudioVizMeterFrame frame;
            createVizData(frame);
            frame.common.channel = channelCode < 0 ? 0u : uint32_t(channelCode);
            frame.common.group = groupIndex;
            frame.common.element = elementIndex;
            // The frame is stamped with the middle of its period, 800 samples back for a period of
            // 1600. This must use the old period, before the rate is read again below.
            frame.common.time = m_time - double(m_period) / (2 * sampleRate);
            vizSink->postMeterFrame(m_source, frame);
        }
        offset += m_countdown;
        remaining -= m_countdown;
        if (!m_fixedRate)
        {
            const double r = vizSink ? vizSink->vizFrameRate() : m_rate;
            // A new rate takes effect at a frame boundary, and a rate below 1 or NaN becomes 1, so
            // the period stays finite.
            m_rate = r >= 1.0 ? r : 1.0;
            computePeriod();
        }
        m_countdown = m_period;
    }
}

} // namespace zun
