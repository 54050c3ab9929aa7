/*
 * Turns an audio stream into spectrum frames for a display and produces no audio output. Input
 * samples go into a ring of one block; after each hop the whole ring is windowed and transformed,
 * its magnitudes are folded into one or two running accumulators, and once enough hops have passed
 * these are posted to the sink. The parameter update derives block, hop and smoothing factors, and
 * must run before processing because it sizes the buffers and sets the hop countdown. The scratch
 * magnitudes are shared by transforming, folding and posting, so those steps depend on their
 * order.
 */
#include "Audio/Processes/CModSpectrumModule.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/KORVA/CFFTObject.h"
#include "FFT/FFT.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zun
{
namespace
{

// Each value is both the id bound in registerParams and the index into m_params, so the list and
// that loop of eight must change together.
enum : int
{
    kBlockSize = 0,
    kWindow = 1,
    kOverlap = 2,
    kAvgTime = 3,
    kType = 4,
    kReset = 5,
    kSecType = 6,
    kSecEnable = 7,
};

// cos(n·x) for n = 0, 1, ... by c(n+1) = 2·cos x·c(n) − c(n−1).
struct CCosineRecurrence
{
    // Cosine is even, so cos(x) also serves as the term at n = -1; next() hands out the current
    // term before stepping, which makes the first result cos(0) = 1.
    explicit CCosineRecurrence(double x) noexcept
        : twoCos(2 * std::cos(x))
        , current(1.0)
        , previous(std::cos(x))
    {
    }
    double next() noexcept
    {
        const double v = current;
        current = twoCos * current - previous;
        previous = v;
        return v;
    }
    double twoCos, current, previous;
};

} // namespace

CModSpectrumModule::~CModSpectrumModule()
{
    // The null test covers blocks that setupBuffers has not made, such as the secondary pair while
    // that analysis is off.
    for (double* block : {m_buffer, m_window, m_ring, m_acc, m_aux, m_scratch, m_secAcc, m_secAux})
        if (block)
            CAudioBufferPool::release(block);
    releaseFFTObject(m_fft);
}

void CModSpectrumModule::registerParams()
{
    for (int i = 0; i < 8; ++i)
        bindParam(uint32_t(i), m_params[i]);
}

void CModSpectrumModule::init()
{
    // Without a sink both sources keep their initial values; post() then returns before using
    // them.
    if (!vizSink || !owner)
        return;
    const CString& name = owner->processName();
    m_source = vizSink->vizSource(name);
    m_secSource = vizSink->vizSource(name + "-sec");
}

// The cosine windows take their step from n rather than n - 1, so they are periodic over the
// block. Each scale is divided by n, which keeps the magnitudes from growing with the block
// length.
void CModSpectrumModule::makeAnalysisWindow(int32_t type, double* w, uint32_t length) noexcept
{
    const double n = double(length);
    const double x = 2 * M_PI / n;
    switch (type)
    {
    case 1:
    {
        CCosineRecurrence c1(x), c2(2 * x);
        const double scale = 3.3671751485073687 / n;
        for (uint32_t i = 0; i < length; ++i)
            w[i] = scale * (0.42 - 0.5 * c1.next() + 0.08 * c2.next());
        break;
    }
    case 2:
    {
        CCosineRecurrence c1(x), c2(2 * x), c3(3 * x);
        const double scale = 5.527964235380254 / n;
        for (uint32_t i = 0; i < length; ++i)
        {
            const double v = 0.355768 - 0.487396 * c1.next() + 0.144232 * c2.next() - 0.012604 * c3.next();
            w[i] = scale * v * v;
        }
        break;
    }
    case 3:
    {
        // sin(y·(i+1)) by the same recurrence, from sin(0) and sin(y).
        const double y = M_PI / n;
        const double twoCos = 2 * std::cos(y);
        double previous = 0.0, current = std::sin(y);
        const double scale = 1.854082169738002 / n;
        for (uint32_t i = 0; i < length; ++i)
        {
            // At the last sample the sine reaches pi, where rounding may leave it slightly below
            // zero; fabs keeps the square root from giving NaN.
            w[i] = scale * std::sqrt(std::fabs(current));
            const double v = twoCos * current - previous;
            previous = current;
            current = v;
        }
        break;
    }
    // Type 0 and any unlisted value end here, so every rounded parameter yields a filled window.
    default:
    {
        CCosineRecurrence c1(x);
        const double scale = 2.82842712474619 / n;
        for (uint32_t i = 0; i < length; ++i)
            w[i] = scale * 0.5 * (1 - c1.next());
        break;
    }
    }
}

// Restarts the analysis from nothing: the ring and accumulators are cleared even when their sizes
// stay the same. Until m_n new samples have arrived, the transformed block therefore still begins
// with zeros.
void CModSpectrumModule::setupBuffers() noexcept
{
    if (!m_fft || m_fft->order != m_order)
    {
        releaseFFTObject(m_fft);
        m_fft = getFFTObject(m_order);
    }
    ensurePoolBlock(m_buffer, m_n);
    ensurePoolBlock(m_window, m_n);
    makeAnalysisWindow(m_windowType, m_window, m_n);
    ensurePoolBlock(m_ring, m_n);
    std::memset(m_ring, 0, m_n * sizeof(double));
    m_writePos = 0;
    ensurePoolBlock(m_acc, m_m);
    ensurePoolBlock(m_aux, m_m);
    std::memset(m_acc, 0, m_m * sizeof(double));
    std::memset(m_aux, 0, m_m * sizeof(double));
    m_frames = 0;
    ensurePoolBlock(m_scratch, m_m);
    if (m_secEnabled)
    {
        ensurePoolBlock(m_secAcc, m_m);
        ensurePoolBlock(m_secAux, m_m);
        std::memset(m_secAcc, 0, m_m * sizeof(double));
        std::memset(m_secAux, 0, m_m * sizeof(double));
        m_secFrames = 0;
    }
    else if (m_secAcc)
    {
        CAudioBufferPool::release(m_secAcc);
        m_secAcc = nullptr;
    }
}

void CModSpectrumModule::reset()
{
    setupBuffers();
    m_resetTime = vizSink ? vizSink->vizTime() : 0.0;
}

void CModSpectrumModule::recomputeFramesPerHop() noexcept
{
    // The negated comparison also catches a NaN rate.
    double rate = vizSink ? vizSink->vizFrameRate() : 30.0;
    if (!(rate >= 1.0))
        rate = 1.0;
    // At 48000 Hz with a hop of 256 and 30 frames a second this is 6.25, so a frame goes out every
    // 6 hops. With a hop of 2048 it is 0, and process() then posts after every hop. The upper
    // bound keeps the conversion to int32_t in range.
    const double f = std::trunc(sampleRate / (double(m_hop) * rate));
    m_hopsPerFrame = f >= 1.0 ? (f < 1e9 ? int32_t(f) : 1000000000) : 0;
}

void CModSpectrumModule::update()
{
    bool resetting = reinit || m_params[kReset].changed;
    if (reinit || m_params[kBlockSize].changed)
    {
        const double b = std::clamp(paramValue(m_params[kBlockSize], 5.0), -1e6, 1e6);
        // The default 5 gives order 11 if the limits allow it: 2048 samples and 1025 bins,
        // counting both end bins.
        m_order = std::clamp(roundHalfAway(b) + 6, kMinOrder, kMaxOrder);
        m_n = 1u << m_order;
        m_m = m_n / 2 + 1;
        resetting = true;
    }
    if (reinit || m_params[kWindow].changed)
    {
        const double v = std::clamp(paramValue(m_params[kWindow], 0.0), -1e6, 1e6);
        m_windowType = roundHalfAway(v);
        resetting = true;
    }
    if (reinit || m_params[kOverlap].changed)
        m_keep = 1.0 - paramValue(m_params[kOverlap], 0.5);
    if (reinit || m_params[kType].changed)
    {
        m_type = roundHalfAway(std::clamp(paramValue(m_params[kType], 0.0), -1e6, 1e6));
        resetting = true;
    }
    if (reinit || m_params[kSecEnable].changed)
    {
        m_secEnabled = paramFlag(m_params[kSecEnable], false);
        resetting = true;
    }
    if (reinit || m_params[kSecType].changed)
    {
        m_secType = roundHalfAway(std::clamp(paramValue(m_params[kSecType], 0.0), -1e6, 1e6));
        // The type is stored even while the secondary analysis is off, since enabling it later
        // resets anyway; only an active accumulator holds values folded under the old type.
        if (m_secEnabled)
            resetting = true;
    }
    const bool avgChanged = reinit || m_params[kAvgTime].changed;
    if (avgChanged)
        m_avgTime = paramValue(m_params[kAvgTime], 0.3);
    if (!avgChanged && !m_params[kOverlap].changed && !resetting)
    {
        // Nothing relevant changed, so only the clock that process() advances by sample counts is
        // brought back to the sink's.
        m_time = vizSink ? vizSink->vizTime() : m_time;
        return;
    }
    // An overlap of 1 or more would make the hop zero and the analyser loop for
    // ever; the hop stays within one sample and one whole block.
    const double hop =
        std::isnan(m_keep) ? 0.5 * m_n : std::clamp(std::floor(m_n * m_keep + 0.5), 1.0, double(m_n));
    m_hop = uint32_t(hop);
    // A negative averaging time would give smoothing factors that diverge.
    const double a = std::isnan(m_avgTime) ? 0.0 : std::max(m_avgTime, 0.0);
    if (a <= 0.0)
    {
        m_c1 = m_c2 = 1.0;
    }
    else
    {
        // k is the number of hops in the averaging time. After k hops the old value's weight is
        // about a tenth with m_c1 and a hundredth with m_c2. For 0.3 s at 48000 Hz and a hop of
        // 1024, k is 14.06, m_c1 about 0.151 and m_c2 about 0.279.
        const double k = a * sampleRate / double(m_hop);
        m_c1 = 1.0 - std::exp2(-3.321928094887362 / k);
        m_c2 = 1.0 - std::exp2(-6.643856189774724 / k);
    }
    recomputeFramesPerHop();
    // A change of overlap or averaging time alone keeps the accumulated spectrum, and the
    // countdown already running finishes at the old hop.
    if (resetting)
    {
        reset();
        m_hopCounter = 0;
        m_countdown = m_hop;
        outputCount = 0;
    }
    m_time = vizSink ? vizSink->vizTime() : m_time;
}

void CModSpectrumModule::process()
{
    if (!m_ring || !m_fft || blockLength == 0 || inputCount == 0 || !inputs[0] || !inputs[0]->buffer)
        return;
    const double* x = inputs[0]->buffer;
    uint32_t remaining = blockLength;
    while (remaining > 0)
    {
        // A hop may end anywhere in a block or span several blocks; taking at most m_countdown
        // samples makes the unsigned countdown land exactly on zero.
        const uint32_t c = std::min(remaining, m_countdown);
        // Contiguous runs split only at the ring's wrap.
        uint32_t done = 0;
        while (done < c)
        {
            const uint32_t run = std::min(c - done, m_n - m_writePos);
            std::memcpy(m_ring + m_writePos, x + done, run * sizeof(double));
            m_writePos += run;
            if (m_writePos == m_n)
                m_writePos = 0;
            done += run;
        }
        x += c;
        remaining -= c;
        m_time += double(c) / sampleRate;
        m_countdown -= c;
        if (m_countdown > 0)
            continue;
        // Both folds read the magnitudes transform() leaves in m_scratch, and post() may overwrite
        // them, so both must finish before the first post.
        transform();
        fold(m_type, m_acc, m_aux, m_frames);
        if (m_secEnabled)
            fold(m_secType, m_secAcc, m_secAux, m_secFrames);
        if (++m_hopCounter >= m_hopsPerFrame)
        {
            post(m_source, m_type, m_acc, m_frames);
            if (m_secEnabled)
                post(m_secSource, m_secType, m_secAcc, m_secFrames);
            m_hopCounter = 0;
            recomputeFramesPerHop();
        }
        m_countdown = m_hop;
    }
}

void CModSpectrumModule::transform() noexcept
{
    // Oldest sample first: the write position is where the oldest one sits.
    const uint32_t firstRun = m_n - m_writePos;
    for (uint32_t i = 0; i < firstRun; ++i)
        m_buffer[i] = m_window[i] * m_ring[m_writePos + i];
    for (uint32_t i = firstRun; i < m_n; ++i)
        m_buffer[i] = m_window[i] * m_ring[i - firstRun];
    (void)fftForwardReal(m_buffer, m_buffer, static_cast<const CRealFFTSetup*>(m_fft->setup),
                         static_cast<uint8_t*>(m_fft->workBuffer));
    // The first two slots hold the purely real end bins, and the rest are real and imaginary
    // pairs. With m_n = 8, bins 0 and 4 come from slots 0 and 1, and bins 1 to 3 from slots 2 to
    // 7.
    m_scratch[0] = std::fabs(m_buffer[0]);
    m_scratch[m_m - 1] = std::fabs(m_buffer[1]);
    for (uint32_t j = 1; j + 1 < m_m; ++j)
    {
        const double re = m_buffer[2 * j], im = m_buffer[2 * j + 1];
        m_scratch[j] = std::sqrt(re * re + im * im);
    }
}

// Only the summing type counts frames, which is how post() knows to divide. The second array is
// used by type 4 alone, as its running mean.
void CModSpectrumModule::fold(int32_t type, double* a, double* m, uint32_t& frames) noexcept
{
    const double* s = m_scratch;
    const double c1 = m_c1, c2 = m_c2;
    switch (type)
    {
    case 1:
        for (uint32_t j = 0; j < m_m; ++j)
            a[j] = std::max(a[j], s[j]);
        break;
    case 2:
        for (uint32_t j = 0; j < m_m; ++j)
            a[j] += s[j];
        ++frames;
        break;
    case 3:
        // Rises are taken at once and falls are smoothed: with c1 = 0.151, a bin at 1 followed by
        // silence reads 0.849 after one hop.
        for (uint32_t j = 0; j < m_m; ++j)
            a[j] = s[j] > a[j] ? s[j] : a[j] + (s[j] - a[j]) * c1;
        break;
    case 4:
        for (uint32_t j = 0; j < m_m; ++j)
        {
            // The mean moves first and the deviation is measured from the new mean; the squared
            // deviation is then smoothed and stored as its root. From zero, with c2 = 0.279 and a
            // magnitude of 1, the mean becomes 0.279 and the result about 0.381.
            m[j] += (s[j] - m[j]) * c2;
            const double d = s[j] - m[j];
            a[j] = std::sqrt(std::fabs((d * d - a[j] * a[j]) * c2 + a[j] * a[j]));
        }
        break;
    default:
        for (uint32_t j = 0; j < m_m; ++j)
            a[j] += (s[j] - a[j]) * c1;
        break;
    }
}

void CModSpectrumModule::post(CAudioVizFrameSink::Source source, int32_t type, const double* acc,
                              uint32_t frames) noexcept
{
    if (!vizSink)
        return;
    // The magnitudes are folded by now, so the scratch can carry the frame's bins.
    const double* bins = acc;
    if (frames >= 1)
    {
        const double inv = 1.0 / double(frames);
        for (uint32_t j = 0; j < m_m; ++j)
            m_scratch[j] = acc[j] * inv;
        bins = m_scratch;
    }
    CAudioVizSpectrumFrame frame;
    frame.common.channel = uint32_t(channelCode);
    frame.common.group = groupIndex;
    frame.common.element = 0;
    // m_time marks the end of the block, so half a block is taken off to stamp its centre: 21.3 ms
    // for 2048 samples at 48000 Hz.
    frame.common.time = m_time - double(m_n) / (2 * sampleRate);
    frame.binCount = m_m;
    frame.bins = bins;
    frame.sampleRate = sampleRate;
    frame.fftLength = m_n;
    frame.mode = uint32_t(type);
    // The maximum and the sum never forget, so they cover all the time since the reset; the other
    // types report the averaging time.
    frame.span = (type == 1 || type == 2) ? m_time - m_resetTime : m_avgTime;
    frame.window = uint32_t(m_windowType);
    vizSink->postSpectrumFrame(source, frame);
}

} // namespace zun
