/*
 * Checks a spectrum analyser module against references worked out independently in long double:
 * windows from their closed formulas, magnitudes from a direct DFT, and averaging by folding its
 * definition over those magnitudes. The fixture writes parameters into storages, attach() binds
 * the module to them, and run() feeds a generated signal block by block while a fake sink records
 * the frames the tests then read. Parameters set before attach() need nothing more, but a later
 * change needs its change flag raised and an update(), which set() does. The running sample index
 * carries over between runs, so a test can rebuild the exact block behind the latest frame.
 */
#include "ModuleHarness.h"
#include "VizSinkFake.h"

#include "AllocationProbe.h"
#include "Audio/Processes/CModSpectrumModule.h"

#include <cmath>
#include <functional>

using namespace zun;
using zuntest::setValue;
using zuntest::storage;

namespace
{

constexpr double kFs = 48000.0;

// The window formulas evaluated term by term, without recurrences.
long double windowValue(int type, size_t n, size_t length)
{
    // The angle divides by N, not N - 1, so these are periodic windows: sample 0 is the zero and
    // the zero at n = N is never stored.
    const long double N = (long double)length, x = 2 * M_PIl * (long double)n / N;
    switch (type)
    {
    // Each leading constant is √2 over the window's mean, here 3.36718 · 0.42 = 1.41421, so that
    // the samples of every window add up to about √2.
    case 1: return 3.3671751485073687L / N * (0.42L - 0.5L * std::cos(x) + 0.08L * std::cos(2 * x));
    case 2:
    {
        const long double v =
            0.355768L - 0.487396L * std::cos(x) + 0.144232L * std::cos(2 * x) - 0.012604L * std::cos(3 * x);
        return 5.527964235380254L / N * v * v;
    }
    // With n + 1 the zero falls on the last sample instead of the first. There the sine of π can
    // round to a tiny negative number, and fabs keeps the root from turning into NaN.
    case 3: return 1.854082169738002L / N * std::sqrt(std::fabs(std::sin(M_PIl * (long double)(n + 1) / N)));
    default: return 2.82842712474619L / N * 0.5L * (1 - std::cos(x));
    }
}

// Two-sided cosine-series coefficients of the cosine-sum windows (window =
// (C/N)·Σ γ_p·e^{2πipn/N}), with C; empty for the Dome window, which has none.
std::vector<long double> cosineSeries(int type, long double& scale)
{
    // A term b·cos(px) splits into b/2 at +p and b/2 at -p, while the constant term stays whole in
    // the centre. {0.5, -0.5} becomes {-0.25, 0.5, -0.25}.
    auto twoSided = [](std::vector<long double> b)
    {
        const size_t k = b.size();
        std::vector<long double> g(2 * k - 1);
        g[k - 1] = b[0];
        for (size_t i = 1; i < k; ++i)
            g[k - 1 + i] = g[k - 1 - i] = b[i] / 2;
        return g;
    };
    switch (type)
    {
    case 0: scale = 2.82842712474619L; return twoSided({0.5L, -0.5L});
    case 1: scale = 3.3671751485073687L; return twoSided({0.42L, -0.5L, 0.08L});
    case 2:
    {
        scale = 5.527964235380254L;
        const std::vector<long double> g = twoSided({0.355768L, -0.487396L, 0.144232L, -0.012604L});
        // Squaring a window in time convolves its coefficients with themselves, so 7 two-sided
        // coefficients become 13, with the centre at index 6.
        std::vector<long double> sq(2 * g.size() - 1, 0.0L); // the square: γ * γ
        for (size_t i = 0; i < g.size(); ++i)
            for (size_t j = 0; j < g.size(); ++j)
                sq[i + j] += g[i] * g[j];
        return sq;
    }
    // The empty vector tells callers to skip the series checks, and the scale of 0 is not meant to
    // be used.
    default: scale = 0; return {};
    }
}

// |DFT| of the windowed block (direct sums in long double) at bin j.
long double referenceBin(const std::vector<double>& block, int type, size_t j)
{
    const size_t n = block.size();
    long double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const long double v = windowValue(type, i, n) * (long double)block[i];
        // The phase repeats every n steps, so reducing i·j first keeps the angle below one turn
        // and saves the digits a large argument would cost the sine and cosine.
        const long double a = 2 * M_PIl * (long double)((i * j) % n) / (long double)n;
        re += v * std::cos(a);
        im -= v * std::sin(a);
    }
    // There is no further scaling because the 1/N is already part of the window.
    return std::sqrt(re * re + im * im);
}

// Holds one module with its parameters, harness and sink. The module is declared after the sink
// and the storages and is therefore destroyed before them, so the pointers it was given stay valid
// for its whole life.
class SpectrumTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The numbers are the parameter ids. They also index h.bound and m.changeFlags, so the
        // three have to stay in step.
        h.allocations = {{0, "block-size"}, {1, "window"}, {2, "overlap"},  {3, "avg-time"},
                         {4, "type"},       {5, "reset"},  {6, "sec-type"}, {7, "sec-enable"}};
        h.bound = {{0, blockSize.get()}, {1, window.get()}, {2, overlap.get()}, {3, avgTime.get()},
                   {4, type.get()},      {5, reset.get()},  {6, secType.get()}, {7, secEnable.get()}};
        // The primary spectrum is looked up in the sink under this name, the secondary one under
        // the same name with "-sec" added.
        h.name = "spec";
        m.vizSink = &sink;
    }
    void attach(uint32_t group = 0, int32_t code = 0) { h.attach(m, group, code, kFs); }
    // Changes one parameter of a running module: stores the value, raises only that parameter's
    // flag, lets update() react and clears the flags again, so the next update() does not see the
    // same change twice.
    void set(CAudioParamStorage& s, double v)
    {
        setValue(s, v);
        for (uint8_t* flag : m.changeFlags)
            *flag = 0;
        // The id is found by comparing addresses, so a test that replaces a storage must also
        // rebind it in h.bound, or no flag is raised.
        for (int id = 0; id < 8; ++id)
            if (h.bound[uint32_t(id)] == &s)
                *m.changeFlags[id] = 1;
        m.update();
        for (uint8_t* flag : m.changeFlags)
            *flag = 0;
    }
    // Feeds n samples of f(global index) in blocks of `block`.
    void run(const std::function<double(size_t)>& f, size_t n, size_t block = 300)
    {
        std::vector<double> x(block);
        for (size_t done = 0; done < n;)
        {
            // The last block may be shorter: 4096 samples in blocks of 200 end with one of 96.
            const size_t c = std::min(block, n - done);
            for (size_t i = 0; i < c; ++i)
                x[i] = f(at + i);
            zuntest::feed(m, h.main, h.pool, x.data(), c);
            at += c;
            done += c;
        }
    }
    zuntest::VizSinkFake::Source& primary() { return *sink.find("spec"); }

    zuntest::ModuleHarness h;
    // The hop test caps its expected frame count at the same 64, and 1025 is the bin count of a
    // 2048-point transform, 2048 / 2 + 1.
    zuntest::VizSinkFake sink{64, 1025};
    // The defaults give 1024 points, window 0 and a hop of 512 samples, with an averaging time of
    // 0, so that each frame shows its own transform alone.
    std::unique_ptr<CAudioParamStorage> blockSize = storage({4}), window = storage({0}),
                                        overlap = storage({0.5}), avgTime = storage({0}), type = storage({0}),
                                        reset = storage({0}), secType = storage({0}),
                                        secEnable = storage({0});
    CModSpectrumModule m;
    // Index of the next sample to feed. It is not reset between runs, which keeps a signal
    // continuous across calls.
    size_t at = 0;
};

// ---------------------------------------------------------------------------

struct WindowCase
{
    int type;
    uint32_t length;
};

class AnalysisWindowTest : public testing::TestWithParam<WindowCase>
{
};

TEST_P(AnalysisWindowTest, RecurrencesMatchTheFormulaAndSumToRootTwo)
{
    const WindowCase c = GetParam();
    std::vector<double> w(c.length);
    CModSpectrumModule::makeAnalysisWindow(c.type, w.data(), c.length);
    long double sum = 0, largest = 0;
    // The windows shrink as 1/N, so the tolerance is taken relative to the largest sample; a fixed
    // one would mean little at 65536 points.
    for (uint32_t i = 0; i < c.length; ++i)
        largest = std::max(largest, std::fabs(windowValue(c.type, i, c.length)));
    for (uint32_t i = 0; i < c.length; ++i)
    {
        // The recurrences drift by about 1e-9 over 65536 points; the Dome window's
        // square root magnifies the rounding of its sines near zero.
        const double exact = double(windowValue(c.type, i, c.length));
        const double tolerance =
            (c.type != 3 ? 1e-8 : (exact > 1e-3 * double(largest) ? 1e-5 : 1e-3)) * double(largest);
        ASSERT_NEAR(w[i], exact, tolerance) << i;
        sum += w[i];
    }
    // The cosine-sum windows start at zero because their terms cancel there, as in 0.42 - 0.5 +
    // 0.08. Over a full period every cosine adds up to nothing, so the sum is the scale times the
    // centre coefficient alone.
    if (c.type < 3)
    {
        EXPECT_NEAR(w[0], 0.0, 1e-15);
        long double scale = 0;
        const std::vector<long double> g = cosineSeries(c.type, scale);
        EXPECT_NEAR(double(sum), double(scale * g[g.size() / 2]), 1e-8);
    }
    else
    {
        EXPECT_NEAR(w[c.length - 1], 0.0, 1e-7);
    }
    // The slack is for the Dome window, whose steep flanks make a short sum differ from the
    // integral its constant fits. The other sums were already held to 1e-8 above.
    EXPECT_NEAR(double(sum), std::sqrt(2.0), 2e-3 + (c.length < 1000 ? 0.01 : 0.0));
}

// 64 and 65536 are the smallest and largest block sizes the module accepts, and the longest gives
// the recurrences the most room to drift.
INSTANTIATE_TEST_SUITE_P(Windows, AnalysisWindowTest,
                         testing::Values(WindowCase{0, 64}, WindowCase{1, 64}, WindowCase{2, 64},
                                         WindowCase{3, 64}, WindowCase{0, 4096}, WindowCase{1, 4096},
                                         WindowCase{2, 4096}, WindowCase{3, 4096}, WindowCase{0, 65536},
                                         WindowCase{1, 65536}, WindowCase{2, 65536}, WindowCase{3, 65536}));

// ---------------------------------------------------------------------------

class SpectrumWindowTest : public SpectrumTest, public testing::WithParamInterface<int>
{
};

// A sine on bin 100 of a 1024-point analysis: the frame carries the window's
// series coefficients as the main lobe, nothing beyond it; off the bin, the peak
// stays in the nearest bin and every bin equals a direct DFT of the same block.
TEST_P(SpectrumWindowTest, SinePeakHasTheWindowsGainAndLobe)
{
    const int w = GetParam();
    setValue(*window, w);
    attach();
    sink.frameRate = 1e6; // a frame per transform
    const size_t N = 1024;
    const double A = 0.8, j0 = 100;
    // An offset of -0.45 puts the tone at bin 99.55, close to halfway but still nearest to bin
    // 100.
    for (const double offset : {0.0, 0.3, -0.45})
    {
        const double f = (j0 + offset) * kFs / double(N);
        const auto sine = [&](size_t i)
        {
            return A * std::sin(2 * M_PI * f * double(i) / kFs + 0.3);
        };
        // Four blocks' worth of samples push the previous offset's tone out of the analysed block,
        // so the last frame depends on this sine only.
        run(sine, 4 * N, 200);
        ASSERT_EQ(at % 512, 0u); // the last transform ended at the last sample
        const auto& frame = primary().lastSpectrum();
        ASSERT_EQ(frame.bins.size(), N / 2 + 1);
        std::vector<double> block(N);
        for (size_t i = 0; i < N; ++i)
            block[i] = sine(at - N + i);
        const long double peak = referenceBin(block, w, size_t(j0));
        size_t argmax = 0;
        for (size_t j = 0; j < frame.bins.size(); ++j)
            if (frame.bins[j] > frame.bins[argmax])
                argmax = j;
        EXPECT_EQ(argmax, size_t(j0)) << "offset " << offset;
        for (size_t j = size_t(j0) - 12; j <= size_t(j0) + 12; ++j)
            EXPECT_NEAR(frame.bins[j], double(referenceBin(block, w, j)), 1e-8 * double(peak))
                << "bin " << j << " offset " << offset;
        // Only a tone exactly on a bin gives the bare window coefficients; off the bin it leaks
        // into the bins around it.
        if (offset != 0.0)
            continue;
        // About 1/√2 of the amplitude at the peak with every window.
        EXPECT_NEAR(frame.bins[size_t(j0)] / A, 1 / std::sqrt(2.0), 2e-3);
        long double scale = 0;
        const std::vector<long double> g = cosineSeries(w, scale);
        if (g.empty())
            continue;
        const int half = int(g.size() / 2);
        for (int p = -10; p <= 10; ++p)
        {
            // A real sine puts half its amplitude at the positive frequency, so bin j0 + p holds
            // A/2 · C · |γ_p|. For window 0 the centre is 0.4 · 2.82843 · 0.5 = 0.5657, its two
            // neighbours are half of that and the rest are zero.
            const double expected =
                std::abs(p) <= half ? double(A / 2 * scale * std::fabs(g[size_t(p + half)])) : 0.0;
            EXPECT_NEAR(frame.bins[size_t(int(j0) + p)], expected, 1e-9) << "bin offset " << p;
            if (std::abs(p) <= half)
            {
                // Guards the comparison above: a lobe coefficient near zero would pass within its
                // tolerance without showing anything.
                EXPECT_GT(frame.bins[size_t(int(j0) + p)], 1e-6);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, SpectrumWindowTest, testing::Values(0, 1, 2, 3));

// ---------------------------------------------------------------------------

struct HopCase
{
    // The rounded value is a power of two on top of 64 points: 0 gives 64, 4.5 rounds to 5 and
    // gives 64 · 32 = 2048.
    double blockSize;
    double overlap;
    double frameRate;
    // Points per transform, bins (n / 2 + 1) and samples between transforms, which is n · (1 -
    // overlap) before limiting: 2048 · 0.25 = 512.
    uint32_t n, m, hop;
    // Compared with hopsPerFrame(), so it counts transforms per frame: the rate over hop times
    // frame rate, rounded down. 48000 / (512 · 30) = 3.125 gives 3; a hop of 32768 gives 0, which
    // paces like 1.
    int32_t framesPerHop;
};

class SpectrumHopTest : public SpectrumTest, public testing::WithParamInterface<HopCase>
{
};

TEST_P(SpectrumHopTest, SizesHopAndFramePacing)
{
    const HopCase c = GetParam();
    setValue(*blockSize, c.blockSize);
    setValue(*overlap, c.overlap);
    sink.frameRate = c.frameRate;
    attach();
    EXPECT_EQ(m.fftSize(), c.n);
    EXPECT_EQ(m.binCount(), c.m);
    EXPECT_EQ(m.hop(), c.hop);
    EXPECT_EQ(m.hopsPerFrame(), c.framesPerHop);
    // The analyser always moves on: transforms every hop, frames every F of them.
    const size_t samples = 4000;
    run([](size_t i) { return std::sin(0.01 * double(i)); }, samples, 512);
    // Both divisions round down, since an unfinished hop or frame shows nothing yet. A hop of 32
    // makes 125 transforms from 4000 samples, and at 50 per frame that is 2 frames.
    const size_t transforms = samples / c.hop;
    const size_t perFrame = size_t(std::max(c.framesPerHop, 1));
    EXPECT_EQ(primary().spectrumCount, std::min<size_t>(transforms / perFrame, 64));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpectrumHopTest,
    testing::Values(HopCase{0, 0.5, 30, 64, 33, 32, 50}, HopCase{5, 0.5, 30, 2048, 1025, 1024, 1},
                    HopCase{5, 0.75, 30, 2048, 1025, 512, 3}, HopCase{5, 0.5, 10, 2048, 1025, 1024, 4},
                    HopCase{4.5, 0.5, 30, 2048, 1025, 1024, 1}, // rounds half away from zero
                    // An overlap of 1 or more would stop the hop: it stays one sample.
                    HopCase{0, 1.0, 30, 64, 33, 1, 1600}, HopCase{0, 1.5, 30, 64, 33, 1, 1600},
                    HopCase{0, std::nan(""), 30, 64, 33, 32, 50},
                    // A negative overlap skips samples but never beyond one block.
                    HopCase{0, -3, 30, 64, 33, 64, 25},
                    // Block sizes stay within 64 to 65536 points.
                    HopCase{-40, 0.5, 30, 64, 33, 32, 50}, HopCase{1e9, 0.5, 30, 65536, 32769, 32768, 0}));

// ---------------------------------------------------------------------------

// Every accumulation type against its definition folded over direct-DFT
// magnitudes of the same blocks; the secondary spectrum runs beside it.
class SpectrumTypeTest : public SpectrumTest, public testing::WithParamInterface<int>
{
};

TEST_P(SpectrumTypeTest, FramesFollowTheAccumulationDefinition)
{
    const int t = GetParam();
    // Picks a secondary type that differs from the primary one, so mixing up the two accumulators
    // would show: 3 pairs with 0, and 9 with 1.
    const int secondary = (t + 2) % 5;
    setValue(*blockSize, 0); // 64 points
    setValue(*window, 1);
    setValue(*avgTime, 0.01);
    setValue(*type, t);
    setValue(*secType, secondary);
    setValue(*secEnable, 1);
    sink.frameRate = 1e6;
    attach();
    const size_t N = 64, M = 33, H = 32;
    // K is the averaging time in hops, 480 / 32 = 15. With c1 a step has 10 % left to go after K
    // hops, with c2 after half as many; here c1 is about 0.142 and c2 about 0.264.
    const double K = 0.01 * kFs / double(H);
    const double c1 = 1 - std::pow(10.0, -1 / K), c2 = 1 - std::pow(10.0, -2 / K);
    EXPECT_NEAR(m.coef1(), c1, 1e-14);
    EXPECT_NEAR(m.coef2(), c2, 1e-14);

    // A fixed seed makes the noise the same on every run; the unsigned arithmetic wraps by design.
    uint32_t state = 0x1234u;
    std::vector<double> signal(H * 24);
    for (size_t i = 0; i < signal.size(); ++i)
    {
        state = state * 1664525u + 1013904223u;
        // The level steps through 1, 4 and 7 every 97 samples, so the magnitudes both rise and
        // fall and the types that treat the two differently are exercised both ways.
        signal[i] = (double(state >> 8) / 16777216.0 - 0.5) * (1 + 3 * double((i / 97) % 3));
    }
    // Blocks of 45 do not line up with the hop of 32, so transforms come due in the middle of a
    // block.
    run([&](size_t i) { return signal[i]; }, signal.size(), 45);

    struct Model
    {
        // The running state of one spectrum. Only type 4 uses the mean and only type 2 the frame
        // count.
        int type;
        std::vector<long double> a, mean;
        int frames = 0;
    };
    Model models[2] = {{t, std::vector<long double>(M), std::vector<long double>(M)},
                       {secondary, std::vector<long double>(M), std::vector<long double>(M)}};
    const zuntest::VizSinkFake::Source* sources[2] = {sink.find("spec"), sink.find("spec-sec")};
    ASSERT_NE(sources[1], nullptr);
    for (const auto* s : sources)
        ASSERT_EQ(s->spectrumCount, signal.size() / H);
    for (size_t k = 0; k < signal.size() / H; ++k)
    {
        std::vector<double> block(N, 0.0);
        for (size_t i = 0; i < N; ++i)
        {
            // Transform k ends at sample (k + 1) · 32. For k = 0 the first 32 positions lie before
            // the signal and read as zero, like the module's ring at the start.
            const long long from = (long long)((k + 1) * H) - (long long)N + (long long)i;
            block[i] = from >= 0 ? signal[size_t(from)] : 0.0;
        }
        std::vector<long double> s(M);
        for (size_t j = 0; j < M; ++j)
            s[j] = referenceBin(block, 1, j);
        for (int which = 0; which < 2; ++which)
        {
            Model& md = models[which];
            for (size_t j = 0; j < M; ++j)
            {
                long double& a = md.a[j];
                switch (md.type)
                {
                case 1: a = std::max(a, s[j]); break;
                case 2: a += s[j]; break;
                // Rises at once and falls with the averaging coefficient.
                case 3: a = s[j] > a ? s[j] : a + (s[j] - a) * c1; break;
                case 4:
                {
                    // The mean moves first and the deviation is taken from the new mean; the other
                    // order gives different values. The smoothing acts on squares, so a stays a
                    // standard deviation.
                    md.mean[j] += (s[j] - md.mean[j]) * c2;
                    const long double d = s[j] - md.mean[j];
                    a = std::sqrt(std::fabs((d * d - a * a) * c2 + a * a));
                    break;
                }
                default: a += (s[j] - a) * c1; break;
                }
            }
            if (md.type == 2)
                ++md.frames;
            const auto& frame = sources[which]->spectra[k];
            ASSERT_EQ(frame.bins.size(), M);
            EXPECT_EQ(frame.frame.mode, uint32_t(md.type));
            EXPECT_EQ(frame.frame.window, 1u);
            EXPECT_EQ(frame.frame.fftLength, N);
            for (size_t j = 0; j < M; ++j)
            {
                // Type 2 accumulates a plain sum, so the division by the number of transforms
                // belongs to the output only and must not be written back.
                const long double expected = md.type == 2 ? md.a[j] / md.frames : md.a[j];
                ASSERT_NEAR(frame.bins[j], double(expected), 1e-9 * (1 + double(expected)))
                    << "type " << md.type << " transform " << k << " bin " << j;
            }
        }
    }
}

// Type 9 is outside the defined range: it has to average like type 0 while its frames still report
// mode 9.
INSTANTIATE_TEST_SUITE_P(Types, SpectrumTypeTest, testing::Values(0, 1, 2, 3, 4, 9));

// ---------------------------------------------------------------------------

TEST_F(SpectrumTest, FrameTimesSpansAndIdentity)
{
    // Group 3 reads its own values.
    blockSize = storage({5, 5, 5, 0});
    type = storage({0, 0, 0, 1}); // Max: the span is the time since the reset
    avgTime = storage({0, 0, 0, 0.25});
    // Assigning new storages destroyed the ones SetUp() had bound, so these entries must be
    // replaced before attach() reads them.
    h.bound[0] = blockSize.get();
    h.bound[3] = avgTime.get();
    h.bound[4] = type.get();
    sink.time = 10.0;
    sink.frameRate = 1e6;
    attach(3, 2);
    sink.time = 99.0; // the module keeps its own time from here on
    run([](size_t) { return 0.5; }, 32 * 5, 7);
    const auto& src = primary();
    ASSERT_EQ(src.spectrumCount, 5u);
    for (size_t k = 0; k < 5; ++k)
    {
        const auto& f = src.spectra[k].frame;
        const double t = 10.0 + double((k + 1) * 32) / kFs;
        // A frame is stamped with the middle of its block, 32 samples before its end. The first
        // transform ends 32 samples after the start and so carries exactly 10.0.
        EXPECT_NEAR(f.common.time, t - 64 / (2 * kFs), 1e-12);
        EXPECT_NEAR(f.span, t - 10.0, 1e-12);
        EXPECT_EQ(f.common.channel, 2u);
        EXPECT_EQ(f.common.group, 3u);
        EXPECT_EQ(f.common.element, 0u);
        EXPECT_EQ(f.sampleRate, kFs);
    }
    // set() takes no group, so the value for group 3 is written here and the flag raised by hand.
    setValue(*type, 0, 3);
    *m.changeFlags[4] = 1;
    m.update();
    *m.changeFlags[4] = 0;
    run([](size_t) { return 0.5; }, 32, 32);
    // An averaging type reports the averaging time as its span, not the time since the reset.
    EXPECT_EQ(src.lastSpectrum().frame.span, 0.25);
    EXPECT_EQ(sink.find("spec-sec")->spectrumCount, 0u); // secondary off
}

TEST_F(SpectrumTest, FirstTransformOnlyAfterOneHop)
{
    setValue(*blockSize, 0);
    sink.frameRate = 1e6;
    attach();
    run([](size_t) { return 1.0; }, 31, 31);
    EXPECT_EQ(primary().spectrumCount, 0u);
    run([](size_t) { return 1.0; }, 1, 1);
    ASSERT_EQ(primary().spectrumCount, 1u);
    // Half the ring is still zero: DC of the windowed block covers its second half.
    std::vector<double> block(64, 0.0);
    // The upper half of window 0 adds up to 16.5 · 2.82843 / 64, so bin 0 should read about 0.729
    // instead of the 1.414 of a full block.
    for (size_t i = 32; i < 64; ++i)
        block[i] = 1.0;
    EXPECT_NEAR(primary().lastSpectrum().bins[0], double(referenceBin(block, 0, 0)), 1e-12);
}

TEST_F(SpectrumTest, AveragingTimeZeroFollowsTheLatestTransform)
{
    setValue(*blockSize, 0);
    setValue(*type, 3);
    sink.frameRate = 1e6;
    attach();
    // An averaging time of 0 would divide by zero in 1 - 10^(-1/K); the coefficient has to come
    // out as exactly 1, which makes the release jump straight to the new value.
    EXPECT_EQ(m.coef1(), 1.0);
    run([](size_t) { return 1.0; }, 256, 64);
    // 64 zeros fill the whole 64-point block, so the last transform sees silence only.
    run([](size_t) { return 0.0; }, 64, 64);
    for (double v : primary().lastSpectrum().bins)
        EXPECT_EQ(v, 0.0);
}

TEST_F(SpectrumTest, SecondaryTypeChangesOnlyResetWhileSecondaryIsOn)
{
    setValue(*blockSize, 0);
    setValue(*type, 1); // Max
    sink.frameRate = 1e6;
    attach();
    run([](size_t) { return 1.0; }, 128, 64);
    // Max keeps this value through any amount of silence, so it drops only if the accumulator is
    // cleared.
    const double held = primary().lastSpectrum().bins[0];
    ASSERT_GT(held, 0.5);
    set(*secType, 3); // secondary off: nothing resets
    run([](size_t) { return 0.0; }, 128, 64);
    EXPECT_EQ(primary().lastSpectrum().bins[0], held);
    set(*overlap, 0.75); // overlap only changes the hop
    run([](size_t) { return 0.0; }, 128, 64);
    EXPECT_EQ(primary().lastSpectrum().bins[0], held);
    set(*secEnable, 1); // resets both spectra
    // By now 256 zeros have passed and the block holds nothing else, so the drop to 0 comes from
    // the reset and not from old samples leaving.
    run([](size_t) { return 0.0; }, 128, 64);
    EXPECT_EQ(primary().lastSpectrum().bins[0], 0.0);
    EXPECT_GT(sink.find("spec-sec")->spectrumCount, 0u);
}

TEST_F(SpectrumTest, ResetRequestClearsTheSpectra)
{
    setValue(*blockSize, 0);
    setValue(*type, 2); // Avg
    sink.frameRate = 1e6;
    attach();
    run([](size_t) { return 1.0; }, 320, 64);
    ASSERT_GT(primary().lastSpectrum().bins[0], 0.1);
    set(*reset, 1);
    // The first transform after the reset comes after 32 zeros. If the ring still held ones, they
    // would enter the average and keep it above 0, so the reset has to clear the samples as well
    // as the sums.
    run([](size_t) { return 0.0; }, 64, 64);
    EXPECT_EQ(primary().lastSpectrum().bins[0], 0.0);
}

TEST_F(SpectrumTest, ProcessingAllocatesNothing)
{
    if (!zuntest::CAllocationProbe::available())
        GTEST_SKIP() << "no sanitizer allocation hooks";
    setValue(*blockSize, 5);
    setValue(*secEnable, 1);
    sink.frameRate = 1e6;
    attach();
    std::vector<double> x(512);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.1 * double(i));
    zuntest::feed(m, h.main, h.pool, x.data(), x.size()); // warms the pool up
    zuntest::CAllocationProbe probe;
    // 40 blocks of 512 samples are 20 hops of 1024. The frame count checked below shows that
    // transforms really ran while the probe watched.
    for (int i = 0; i < 40; ++i)
        zuntest::feed(m, h.main, h.pool, x.data(), x.size());
    EXPECT_EQ(probe.largestAllocation(), 0u);
    EXPECT_GT(primary().spectrumCount, 10u);
    EXPECT_EQ(sink.dropped, 0);
}

} // namespace
