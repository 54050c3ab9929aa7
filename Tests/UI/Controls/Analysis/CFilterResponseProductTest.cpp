// The response model against the product's own filters: for every slot of the
// product's "eq-bands" array the band curve equals a long-double evaluation of
// the generator's stages, and the magnitude of what a running product instance
// does to an impulse (its discrete-time Fourier transform at the grid points).
#include "ProductModelEditor.h"

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Threads/CWorkerThread.h"
#include "UI/Controls/Analysis/CFilterResponse.h"
#include "UI/Controls/Analysis/CSampleRateMonitor.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"
#include "UI/Params/UIParamsCreators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

// Compares the decibel curve of the response model with two references for the same filter
// settings. One evaluates the generator's stages directly with stagesPower; the other runs an
// impulse through a product instance and transforms its output with measuredDb. Grid recomputes
// the model's frequency points so that each curve value is compared at its own frequency. In each
// case the rate and the band's parameters are set before the curve is fetched.
struct Band
{
    double freq, gain, bw; // Hz, linear, octaves
};

// Gains below 1 are cuts: 0.3 is about -10.5 dB. The highest frequency, 15 kHz, stays below half
// of the lowest rate in kRates.
const Band kBands[] = {
    {1000.0, 2.0, 1.0}, {63.0, 0.3, 0.4}, {8500.0, 4.0, 2.5}, {30.0, 1.5, 1.9}, {15000.0, 0.5, 0.15},
};
const double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0};

// Grid of the model: w_k = w0 * ratio^k by repeated multiplication.
struct Grid
{
    // The step divides by count - 1, so a grid needs at least two points and a low bound above
    // zero.
    int count;
    double low, high;
    double w(int k, double rate) const
    {
        // With 3 points from 10 to 1000 Hz the ratio is 10 and the points are 10, 100 and 1000 Hz.
        // Multiplying step by step repeats the model's rounding too, which a single power would
        // not.
        double x = 2.0 * std::numbers::pi * low / rate;
        const double ratio = std::exp(std::log(high / low) / (count - 1));
        for (int i = 0; i < k; ++i)
            x *= ratio;
        return x;
    }
    int exactIndex(double f) const
    {
        // Index of the grid point nearest to f on the logarithmic scale; the tests expect the
        // curve there to be taken at f itself. For 700 points from 10 to 90000 Hz, 1000 Hz falls
        // at 353.54 and gives 354.
        return int(std::lround((count - 1) * std::log(f / low) / std::log(high / low)));
    }
};

// Squared magnitude of all stages in series at angular frequency w. A design without stages gives
// 1, which is 0 dB.
long double stagesPower(const CAudioFilterDesign& design, long double w)
{
    using C = std::complex<long double>;
    long double power = 1.0L;
    for (const CAudioFilterStage* s : design.stages)
    {
        // The denominator starts at 1 for the implied leading coefficient, so second[m] belongs to
        // a delay of m + 1 samples. An empty second list leaves a stage without feedback.
        C num = 0, den = 1;
        for (int m = 0; m < s->first.count(); ++m)
            num += (long double)s->first[m] * std::polar(1.0L, -w * m);
        for (int m = 0; m < s->second.count(); ++m)
            den += (long double)s->second[m] * std::polar(1.0L, -w * (m + 1));
        // std::norm is already the squared magnitude, hence the factor 10 and not 20 when callers
        // convert to decibels.
        power *= std::norm(num) / std::norm(den);
    }
    return power;
}

// The parameter is the filter slot, used both as the index into "eq-bands" and as the value of the
// type parameter.
class ProductResponseTest : public testing::TestWithParam<int>
{
};

TEST_P(ProductResponseTest, BandCurveEqualsTheGeneratorsStages)
{
    const int slot = GetParam();
    ModelEditor editor;
    ASSERT_EQ(editor.open(), "");
    auto* array = objectAs<CAudioFilterGenArray>(g_sharedObject->findObject(CString("audio.flt.eq-bands")));
    ASSERT_NE(array, nullptr);
    CAudioFilterGen* gen = array->getGen(slot);
    ASSERT_NE(gen, nullptr) << "slot " << slot;
    // The top of 90 kHz lies above Nyquist at 44.1, 48 and 96 kHz but below it at 192 kHz, so both
    // shortened and full curves occur.
    const Grid grid{700, 10.0, 90000.0};
    ASSERT_EQ(editor.set("filter-type-param", slot), "");
    editor.model->setFrequencyGrid(grid.count, grid.low, grid.high);
    for (double rate : kRates)
        for (const Band& b : kBands)
        {
            SCOPED_TRACE(testing::Message() << "slot " << slot << " rate " << rate << " band " << b.freq
                                            << " " << b.gain << " " << b.bw);
            ASSERT_EQ(editor.setRate(rate), "");
            ASSERT_EQ(editor.set("freq", b.freq), "");
            ASSERT_EQ(editor.set("gain", b.gain), "");
            ASSERT_EQ(editor.set("bw", b.bw), "");
            const CArray<double>* curve = editor.model->getCurve(0);
            ASSERT_NE(curve, nullptr);

            // Maps each name to its position in the values array below; the two must agree.
            CTreeMap<CString, int> names;
            names[CString("freq")] = 0;
            names[CString("gain")] = 1;
            names[CString("bw")] = 2;
            const double values[] = {b.freq, b.gain, b.bw};
            // Only points at the array, which therefore has to outlive the generate call.
            const CAudioFilterValues v{3, values};
            CAudioFilterDesign design;
            gen->generate(design, CAudioFilterGenParams{&names, &v, nullptr}, nullptr, rate);
            ASSERT_GT(design.stages.count(), 0);

            // -1 matches no grid point, for a band at or above Nyquist.
            const int exact = b.freq < rate / 2 ? grid.exactIndex(b.freq) : -1;
            int compared = 0;
            for (int k = 0; k < curve->count(); ++k)
            {
                const long double w = k == exact ? 2.0L * std::numbers::pi_v<long double> * b.freq / rate
                                                 : (long double)grid.w(k, rate);
                ASSERT_LT(w, std::numbers::pi_v<long double>) << "the curve stops below Nyquist";
                const long double p = stagesPower(design, w);
                // Points at -120 dB or lower are skipped: so close to a zero, rounding dominates
                // the logarithm.
                if (p <= 1e-12L)
                    continue;
                ASSERT_NEAR((*curve)[k], double(10.0L * std::log10(p)), 1e-9) << "point " << k;
                ++compared;
            }
            // Guards against a pass in which nearly every point was skipped.
            EXPECT_GE(compared, 20);
            // A shortened curve may omit only points at or above Nyquist; the small factor allows
            // for rounding in the grid.
            if (curve->count() < grid.count)
                EXPECT_GE(grid.w(curve->count(), rate), std::numbers::pi * (1.0 - 1e-12))
                    << "no point left out";
            // Checks slot 1 without relying on the generator: a gain of 2 must read 6.02 dB at the
            // band's own frequency.
            if (slot == 1 && exact >= 0)
                EXPECT_NEAR((*curve)[exact], 20.0 * std::log10(b.gain), 1e-9)
                    << "a peak at its own frequency";
        }
}

// The magnitude of the impulse response at angular frequency w: its transform
// summed directly (the grid points fall between any FFT's bins), the phasor
// advanced by multiplication and renewed every 1024 samples.
double measuredDb(const std::vector<double>& h, double w)
{
    // Drops the negligible tail to shorten the sum, always leaving one sample of a non-empty
    // response.
    size_t length = h.size();
    while (length > 1 && std::fabs(h[length - 1]) < 1e-20)
        --length;
    std::complex<double> sum = 0.0;
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> phasor = 1.0;
    for (size_t n = 0; n < length; ++n)
    {
        // Repeated multiplication lets the phasor drift, so it is recomputed from the sample
        // number at 0, 1024, 2048 and so on.
        if (n % 1024 == 0)
            phasor = std::polar(1.0, -w * double(n));
        sum += h[n] * phasor;
        phasor *= step;
    }
    return 10.0 * std::log10(std::norm(sum));
}

TEST_P(ProductResponseTest, BandCurveEqualsWhatTheInstanceDoesAtOneX)
{
    const int slot = GetParam();
    ModelEditor editor;
    ASSERT_EQ(editor.open(), "");
    // The grid ends at 20 kHz, below Nyquist for both rates used here.
    const Grid grid{160, 20.0, 20000.0};
    editor.model->setFrequencyGrid(grid.count, grid.low, grid.high);
    ASSERT_EQ(editor.set("filter-type-param", slot), "");
    for (double rate : {44100.0, 96000.0})
        for (const Band& b : {kBands[0], kBands[1], kBands[2]})
        {
            SCOPED_TRACE(testing::Message() << "slot " << slot << " rate " << rate << " band " << b.freq);
            // A new instance for each case, so no filter state carries over from the previous
            // band.
            ProductInstance w;
            ASSERT_EQ(w.start(rate), "");
            w.set("oversampling", 1); // 1X
            w.set("eq.band-count", 1);
            w.set("eq.type", slot);
            w.set("eq.freq", b.freq);
            w.set("eq.gain", b.gain);
            w.set("eq.bw", b.bw);
            (void)w.run(std::vector<std::vector<double>>(2, std::vector<double>(size_t(rate / 10), 0.0)),
                        512);
            // The impulse follows a tenth of a second of silence run with the new settings. 32768
            // samples last 0.74 s at 44.1 kHz and 0.34 s at 96 kHz; a response still ringing after
            // that would be cut off and change the transform.
            const size_t n = 1 << 15;
            std::vector<std::vector<double>> x(2, std::vector<double>(n, 0.0));
            // Only the first channel gets the impulse, and only its output is measured.
            x[0][0] = 1.0;
            const auto y = w.run(x, 512);
            w.stopProcessing();

            ASSERT_EQ(editor.setRate(rate), "");
            ASSERT_EQ(editor.set("freq", b.freq), "");
            ASSERT_EQ(editor.set("gain", b.gain), "");
            ASSERT_EQ(editor.set("bw", b.bw), "");
            const CArray<double>* curve = editor.model->getCurve(0);
            ASSERT_NE(curve, nullptr);
            const int exact = grid.exactIndex(b.freq);
            int compared = 0;
            for (int k = 0; k < curve->count(); ++k)
            {
                // Deep cuts are left out, since there a tiny absolute error is already a large one
                // in decibels.
                if ((*curve)[k] < -60.0)
                    continue;
                const double wk = k == exact ? 2.0 * std::numbers::pi * b.freq / rate : grid.w(k, rate);
                ASSERT_NEAR((*curve)[k], measuredDb(y[0], wk), 0.01) << "point " << k;
                ++compared;
            }
            EXPECT_GT(compared, 0);
        }
}

// Oversampled, the filters run at the oversampled rate: the curve computed there
// is what the instance does up to 20 kHz, within the stated passband ripple of
// the half-band pairs the signal passes (1e-9 dB each, steep and soft, once up
// and once down) and the anti-denormal noise's share of the measured transform.
TEST_P(ProductResponseTest, OversampledCurveAtTheFilterRateMatchesTheInstance)
{
    const int slot = GetParam();
    ModelEditor editor;
    ASSERT_EQ(editor.open(), "");
    ASSERT_EQ(editor.set("filter-type-param", slot), "");
    const Band b = kBands[0];
    ASSERT_EQ(editor.set("freq", b.freq), "");
    ASSERT_EQ(editor.set("gain", b.gain), "");
    ASSERT_EQ(editor.set("bw", b.bw), "");
    // Choices count from 0, so 2 selects 2X and 3 selects 4X. Each doubling passes one half-band
    // pair up and one down: 2 passes at 2X, 4 at 4X.
    struct Setting
    {
        int choice; // "Auto;1X;2X;4X;8X"
        double factor;
        int halfBandPasses;
    };
    for (double rate : {44100.0, 48000.0})
        for (const Setting os : {Setting{2, 2.0, 2}, Setting{3, 4.0, 4}})
        {
            SCOPED_TRACE(testing::Message()
                         << "slot " << slot << " rate " << rate << " factor " << os.factor);
            ProductInstance w;
            ASSERT_EQ(w.start(rate), "");
            w.set("oversampling", os.choice);
            w.set("filter-phase", 0);
            w.set("eq.band-count", 1);
            w.set("eq.type", slot);
            w.set("eq.freq", b.freq);
            w.set("eq.gain", b.gain);
            w.set("eq.bw", b.bw);
            (void)w.run(std::vector<std::vector<double>>(2, std::vector<double>(size_t(rate / 10), 0.0)),
                        512);
            const size_t n = 1 << 15;
            std::vector<std::vector<double>> x(2, std::vector<double>(n, 0.0));
            x[0][0] = 1.0;
            const auto y = w.run(x, 512);
            w.stopProcessing();

            // The upper end grows with the factor but stays below the oversampled Nyquist: 40 kHz
            // against 44.1 kHz for 2X at 44.1 kHz.
            const Grid grid{120, 20.0, 20000.0 * os.factor};
            editor.model->setFrequencyGrid(grid.count, grid.low, grid.high);
            ASSERT_EQ(editor.setRate(rate, os.factor), "");
            const CArray<double>* curve = editor.model->getCurve(0);
            ASSERT_NE(curve, nullptr);
            const int exact = grid.exactIndex(b.freq);
            int compared = 0;
            for (int k = 0; k < curve->count(); ++k)
            {
                // Converts the angular frequency at the oversampled rate back to hertz, the unit
                // both sides share.
                const double hz =
                    k == exact ? b.freq
                               : grid.w(k, rate * os.factor) * rate * os.factor / (2.0 * std::numbers::pi);
                // Above 20 kHz the half-band filters shape the output as well, so the band curve
                // alone no longer describes it.
                if (hz > 20000.0 || (*curve)[k] < -60.0)
                    continue;
                const double magnitude = std::pow(10.0, (*curve)[k] / 20.0);
                // Bounds the noise summed over n samples relative to the signal. 32768 times 2^-42
                // is 2^-27, which allows about 6.5e-8 dB at 0 dB and 6.5e-5 dB at -60 dB.
                const double noise = 20.0 * std::log10(1.0 + double(n) * 0x1p-42 / magnitude);
                const double tolerance = os.halfBandPasses * 1e-9 + noise;
                // The curve was computed at the oversampled rate, but the instance's output is at
                // the plain rate, so hz is divided by rate alone.
                ASSERT_NEAR((*curve)[k], measuredDb(y[0], 2.0 * std::numbers::pi * hz / rate), tolerance)
                    << "point " << k << " at " << hz << " Hz";
                ++compared;
            }
            EXPECT_GE(compared, 20);
        }
}

// The upper bound is exclusive: slots 1 to 11 are run.
INSTANTIATE_TEST_SUITE_P(EqBandSlots, ProductResponseTest, testing::Range(1, 12));

// This editor has no window shared data: UI time stays 0, so a display curve
// never goes stale, though its timeout is unset (0), which hides it as soon as
// UI time passes where the shared data exists; band frames still come through.
TEST(ProductResponseNoSharedDataTest, UiTimeCountsAsZero)
{
    ModelEditor editor;
    ASSERT_EQ(editor.open(), "");
    // Confirms the condition the rest of the test depends on.
    ASSERT_EQ(editor.root->findObject(CString("ui.window-shared-data")), nullptr);
    ASSERT_EQ(editor.setRate(48000.0), "");
    ASSERT_EQ(editor.set("filter-type-param", 1), "");
    ASSERT_EQ(editor.set("freq", 1000.0), "");
    ASSERT_EQ(editor.set("gain", 2.0), "");
    ASSERT_EQ(editor.set("bw", 1.0), "");
    editor.model->setFrequencyGrid(64, 20.0, 20000.0);
    const CArray<double>* curve = editor.model->getCurve(0);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(editor.model->getDisplayCurve(0), curve) << "full level: the plain curve";
    // The frame carries its own time, 2.0, which lastFrameTime keeps, while levelTime takes the UI
    // time and so stays 0.
    editor.model->onBandUpdate(-1, 0, 2.0);
    EXPECT_EQ(editor.model->curve(0)->levelTime, 0.0);
    EXPECT_EQ(editor.model->curve(0)->lastFrameTime, 2.0);
    // Still the very same curve object after the band frame, not a scaled copy.
    EXPECT_EQ(editor.model->getDisplayCurve(0), curve);
}

} // namespace
