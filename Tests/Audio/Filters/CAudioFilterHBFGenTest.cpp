#include "FilterTestUtil.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/KORVA/CKORVAKernelRecord.h"

#include <fftw3.h>

#include <cmath>
#include <vector>

using namespace zun;
using zuntest::CValues;
using zuntest::gen;

namespace
{

TEST(HBFGenTest, ListsParseWithBadPartsAsZero)
{
    auto* g = gen<CAudioFilterHBFGen>("shared::flt.hbf_parse");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->a().count(), 3);
    EXPECT_EQ(g->a()[0], 0.1);
    EXPECT_EQ(g->a()[1], 0.0);
    EXPECT_EQ(g->a()[2], 0.3);
    ASSERT_EQ(g->b().count(), 3);
    EXPECT_EQ(g->b()[1], 0.4);
}

TEST(HBFGenTest, ThreeCoefficientsPerBranchUseTheSixCoefficientKernels)
{
    CKORVAContextTable context;
    CAudioFilterDesign d;
    const CValues none({});
    gen("shared::flt.hbf_3")->generate(d, none.params(), &context, 12345);
    ASSERT_EQ(d.stages.count(), 1);
    const CKORVAKernelSet* set = d.stages[0]->kernelSet;
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set, context.getFilterWorkspace()->findKernelSet(3));
    EXPECT_EQ(set->init, &g_korvaFltHBFInit[2]);
    EXPECT_EQ(set->update, &g_korvaFltHBFInit[2]);
    EXPECT_EQ(set->process, &g_korvaFltHBF[2]);
    EXPECT_EQ(set->stateSize, 320u);
    EXPECT_EQ(d.latency, 0u);
    EXPECT_EQ(d.stages[0]->second[2], 0.6);
}

struct InitErrorCase
{
    const char* a;
    const char* b;
    const char* message;
};

const InitErrorCase kInitErrors[] = {
    {"", "0.1", "Not enough 'a' coefficients defined."},
    {",,", "0.1", "Not enough 'a' coefficients defined."},
    {"0.1", "", "Not enough 'b' coefficients defined."},
    {"0.1,0.2", "0.3", "Coefficient count should match in 'a' and 'b' coefficient lists."},
    {"1,2,3,4,5,6,7,8,9", "1,2,3,4,5,6,7,8,9", "Too many coefficients (9)"},
};

class HBFInitErrorTest : public testing::TestWithParam<InitErrorCase>
{
};

TEST_P(HBFInitErrorTest, RefusesTheLists)
{
    zuntest::sharedTree();
    CObject* child = nullptr;
    ASSERT_EQ(g_sharedObject->addChild(child, "audio:fltgen-hbf", "bad", false), nullptr);
    if (*GetParam().a)
        zun::deleteError(child->setAttr("a", GetParam().a, false));
    if (*GetParam().b)
        zun::deleteError(child->setAttr("b", GetParam().b, false));
    const std::string message = zuntest::text(child->init());
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
    CAudioFilterDesign d;
    static_cast<CAudioFilterGen*>(child)->generate(d, CValues({}).params(), nullptr, 48000);
    EXPECT_EQ(d.stages.count(), 0); // a refused generator never designs
    child->release();
}

INSTANTIATE_TEST_SUITE_P(Lists, HBFInitErrorTest, testing::ValuesIn(kInitErrors));

// The authored designs of the shared document, run through their kernels.
class AuthoredHalfBandTest : public testing::Test
{
protected:
    struct Authored
    {
        std::string name;
        CAudioFilterHBFGen* gen;
        double passEdge, stopEdge, ripple, atten;
    };

    static std::vector<Authored> designs()
    {
        std::vector<Authored> out;
        CObject* flt = zuntest::sharedTree()->findObject("audio.flt");
        EXPECT_NE(flt, nullptr);
        if (!flt)
            return out;
        for (int i = 0; i < flt->childCount(); ++i)
            if (auto* g = zun::objectAs<CAudioFilterHBFGen>(flt->child(i)))
                out.push_back({std::string(g->getName().c_str()), g, g->getAttrDouble("design-pass-edge"),
                               g->getAttrDouble("design-stop-edge"), g->getAttrDouble("design-ripple"),
                               g->getAttrDouble("design-atten")});
        return out;
    }

    // Runs x through the design's kernel on the context (pooled buffers).
    std::vector<double> filter(const CAudioFilterStage& s, const std::vector<double>& x)
    {
        CAudioBufferPool* pool = context.getPool(0);
        const int k = s.first.count();
        auto* state = CAudioBufferPool::acquire(pool, int32_t(s.kernelSet->stateSize));
        auto* params = static_cast<double*>(CAudioBufferPool::acquire(pool, 2 * k * 8));
        for (int i = 0; i < k; ++i)
            params[i] = s.first[i], params[k + i] = s.second[i];
        context.runParamKernel(s.kernelSet->init, uint32_t(2 * k), state, params, 96000);
        auto* in = static_cast<double*>(CAudioBufferPool::acquire(pool, int32_t(x.size() * 8)));
        auto* out = static_cast<double*>(CAudioBufferPool::acquire(pool, int32_t(x.size() * 8)));
        std::copy(x.begin(), x.end(), in);
        context.runSignalKernel(s.kernelSet->process, uint32_t(x.size()), out, state, in);
        std::vector<double> y(out, out + x.size());
        for (void* b : {state, static_cast<void*>(params), static_cast<void*>(in), static_cast<void*>(out)})
            CAudioBufferPool::release(b);
        return y;
    }

    // |X[k]| for k = 0 .. n/2 (FFTW, the independent reference).
    static std::vector<double> spectrum(std::vector<double> x)
    {
        const int n = int(x.size());
        std::vector<fftw_complex> X(size_t(n / 2 + 1));
        fftw_plan p = fftw_plan_dft_r2c_1d(n, x.data(), X.data(), FFTW_ESTIMATE);
        fftw_execute(p);
        fftw_destroy_plan(p);
        std::vector<double> m(X.size());
        for (size_t k = 0; k < X.size(); ++k)
            m[k] = std::hypot(X[k][0], X[k][1]);
        return m;
    }

    CKORVAContextTable context;
};

TEST_F(AuthoredHalfBandTest, EveryDesignMeetsWhatItStates)
{
    const std::vector<Authored> all = designs();
    ASSERT_EQ(all.size(), 16u);
    int sizes[9] = {};
    const int n = 1 << 16;
    for (const Authored& a : all)
    {
        CAudioFilterDesign d;
        a.gen->generate(d, CValues({}).params(), &context, 96000);
        ASSERT_EQ(d.stages.count(), 1);
        ++sizes[d.stages[0]->first.count()];
        std::vector<double> impulse(size_t(n), 0.0);
        impulse[0] = 1;
        const std::vector<double> h = filter(*d.stages[0], impulse);
        EXPECT_LT(std::fabs(h[size_t(n - 1)]), 1e-15) << a.name << ": the response has not died out";
        const std::vector<double> H = spectrum(h);
        double ripple = 0, stopPeak = 0;
        for (size_t k = 0; k < H.size(); ++k)
        {
            const double f = double(k) / n;
            if (f <= a.passEdge)
                ripple = std::max(ripple, std::fabs(20 * std::log10(H[k])));
            if (f >= a.stopEdge)
                stopPeak = std::max(stopPeak, H[k]);
        }
        EXPECT_LE(ripple, a.ripple) << a.name;
        EXPECT_GE(-20 * std::log10(stopPeak), a.atten) << a.name;
        EXPECT_NEAR(a.passEdge + a.stopEdge, 0.5, 1e-6) << a.name; // half-band symmetry
    }
    for (int k = 1; k <= 8; ++k)
        EXPECT_EQ(sizes[k], 2) << "one steep and one soft design of " << k << " coefficients";
}

TEST_F(AuthoredHalfBandTest, BestSteepDesignKeepsTheAudioBandAndRejectsImages)
{
    auto* best = gen<CAudioFilterHBFGen>("shared::audio.flt.hbf_steep_8");
    ASSERT_NE(best, nullptr);
    EXPECT_GE(best->getAttrDouble("design-pass-edge"), 20.0 / 88.2 - 1e-6); // 20 kHz at 2 x 44.1 kHz
    EXPECT_LE(best->getAttrDouble("design-stop-edge"), 24.1 / 88.2 + 1e-6);
    EXPECT_LE(best->getAttrDouble("design-ripple"), 0.01);
    EXPECT_GE(best->getAttrDouble("design-atten"), 100.0);
}

// Decimating by two through the filter and interpolating back through it returns
// a signal inside the passband with its magnitude within the ripple of the two
// passes; what lands anywhere else stays below the stated attenuation.
TEST_F(AuthoredHalfBandTest, DecimateThenInterpolateReturnsTheBandLimitedSignal)
{
    const int n = 1 << 15, settle = 1 << 13;
    for (const Authored& a : designs())
    {
        CAudioFilterDesign d;
        a.gen->generate(d, CValues({}).params(), &context, 96000);
        const CAudioFilterStage& s = *d.stages[0];
        // Bin-centred sines (period n / 2 at the low rate too) up to the pass edge.
        const int bins[] = {8, 200, 1500, int(a.passEdge * n) - 8};
        std::vector<double> x(size_t(n + settle), 0.0);
        for (int b : bins)
            for (size_t i = 0; i < x.size(); ++i)
                x[i] += 0.2 * std::cos(2 * M_PI * b * double(i) / n + b);
        const std::vector<double> down = filter(s, x);
        std::vector<double> up(x.size(), 0.0);
        for (size_t i = 0; i + 1 < x.size(); i += 2)
            up[i] = 2 * down[i]; // keep every other sample, then zero-stuff with gain 2
        const std::vector<double> y = filter(s, up);
        const std::vector<double> Y = spectrum(std::vector<double>(y.end() - n, y.end()));
        const double amplitude = 0.2 * n / 2;
        double others = 0;
        for (size_t k = 1; k < Y.size(); ++k)
        {
            bool signal = false;
            for (int b : bins)
                signal = signal || int(k) == b;
            if (signal)
            {
                EXPECT_LE(std::fabs(20 * std::log10(Y[k] / amplitude)), 2 * a.ripple + 1e-9)
                    << a.name << " bin " << k;
            }
            else
                others = std::max(others, Y[k] / amplitude);
        }
        EXPECT_LE(20 * std::log10(others + 1e-300), -std::min(a.atten, 150.0) + 6) << a.name;
    }
}

} // namespace
