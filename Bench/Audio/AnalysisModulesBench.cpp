// Throughput of the measuring modules and the FIR filter module, one channel at
// 48 kHz in 512-sample sub-blocks, driven by a small stand-in terminal: the
// spectrum analyser by FFT size, the level meter plain and loudness-weighted, the
// FIR module by response length in latency and zero-latency mode.
#include "Audio/Processes/CModAlphaCompModule.h"
#include "Audio/Processes/CModAlphaEnvModule.h"
#include "Audio/Processes/CModFilterFIRModule.h"
#include "Audio/Processes/CModMeterModule.h"
#include "Audio/Processes/CModSpectrumModule.h"
#include "ModuleBenchRig_p.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

using namespace zun;
using namespace zun::bench;

constexpr uint32_t kBlock = 512;
constexpr double kRate = 48000;

// Counts frames and drops them, as a collector without listeners does.
class Sink : public CAudioVizFrameSink
{
public:
    Source vizSource(const CString&) override { return this; }
    void postMeterFrame(Source, const CAudioVizMeterFrame& f) noexcept override
    {
        ++frames;
        benchmark::DoNotOptimize(f.level);
    }
    void postSpectrumFrame(Source, const CAudioVizSpectrumFrame& f) noexcept override
    {
        ++frames;
        benchmark::DoNotOptimize(f.bins[0]);
    }
    double vizTime() const noexcept override { return 0.0; }
    double vizFrameRate() const noexcept override { return 60.0; }
    long frames = 0;
};

// One module on its stand-in terminal, fed a fixed block of noise.
struct Rig
{
    Rig()
        : input(noiseBlock(kBlock, 5))
    {
        pool = context.getPool(0);
    }
    ~Rig() { context.clear(); }

    // The first update also sees every bound parameter marked as changed.
    void attach(CAudioModule& m) { attachModule(m, owner, context, pool, slot, kRate, true); }
    void step(CAudioModule& m, bool releaseOutput)
    {
        auto* x = static_cast<double*>(CAudioBufferPool::acquire(pool, kBlock * 8));
        std::copy(input.begin(), input.end(), x);
        slot.buffer = x;
        m.blockLength = kBlock;
        m.process();
        if (releaseOutput)
            CAudioBufferPool::release(m.outputs[0].buffer);
        CAudioBufferPool::release(x);
    }

    CKORVAContextTable context;
    CAudioBufferPool* pool = nullptr;
    ModuleOwner owner;
    CAudioInputSlot slot;
    std::vector<double> input;
};

void BM_Spectrum(benchmark::State& state)
{
    Rig rig;
    Sink sink;
    rig.owner.bound[0] = storage(double(state.range(0) - 6)); // FFT order
    rig.owner.bound[1] = storage(2);                          // Hi-Res window
    rig.owner.bound[4] = storage(4);                          // RT Sigma, the costliest type
    CModSpectrumModule m;
    m.vizSink = &sink;
    rig.attach(m);
    for (auto _ : state)
        rig.step(m, false);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_Spectrum)->Arg(11)->Arg(13)->Arg(15);

void BM_Meter(benchmark::State& state)
{
    Rig rig;
    Sink sink;
    rig.owner.bound[10] = storage(double(state.range(0))); // loudness weighting
    CModMeterModule m;
    m.vizSink = &sink;
    rig.attach(m);
    for (auto _ : state)
        rig.step(m, false);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_Meter)->Arg(0)->Arg(1);

// The FIR module's definition over a windowed-sinc low-pass generator, in a
// shared root of its own (releaseSharedRoot(root) frees both).
struct FIRSetup
{
    bool zeroLatency = false;
    bool polyphase = false;
    bool decimating = false;
};

CObject* makeFIRDef(CObject* root, const FIRSetup& setup)
{
    CObject* gen = nullptr;
    deleteError(root->addChild(gen, "audio:fltgen-firlp", "firlp", false));
    CObject* array = nullptr;
    deleteError(root->addChild(array, "audio:fltgen-array", "gens", false));
    CObject* item = nullptr;
    deleteError(array->addChild(item, "audio:fltgen-array-item", "item", false));
    deleteError(item->setAttr("fltgen", "shared::firlp", false));
    deleteError(item->init());
    deleteError(array->initChilds());
    CObject* def = nullptr;
    deleteError(root->addChild(def, "test:fir", "fir", false));
    deleteError(def->setAttr("gen-array", "shared::gens", false));
    deleteError(def->setAttr("is-zero-latency", setup.zeroLatency ? "true" : "false", false));
    deleteError(def->setAttr("is-polyphase", setup.polyphase ? "true" : "false", false));
    deleteError(def->setAttr("is-decimating", setup.decimating ? "true" : "false", false));
    return def;
}

// Binds the generator's parameters: a response of 2 half + 1 taps at rate, cut-off
// fc, Kaiser beta, and the latency parameter's value.
void bindFIR(Rig& rig, CObject* def, double half, double rate, double fc, double beta, double latency)
{
    rig.owner.definition = def;
    rig.owner.allocations = {{0, "count"},  {1, "index"}, {2, "latency"}, {3, "fixsr"},
                             {4, "length"}, {5, "freq"},  {6, "beta"}};
    rig.owner.bound[4] = storage((half + 0.5) * 8 * fc / (rate * rate));
    rig.owner.bound[5] = storage(fc);
    rig.owner.bound[6] = storage(beta);
    for (uint32_t id : {0u, 1u, 2u, 3u})
        rig.owner.bound[id] = storage(id == 0 ? 1 : (id == 2 ? latency : 0));
}

void BM_FIRModule(benchmark::State& state)
{
    CObject* root = makeSharedRoot();
    CObject* def = makeFIRDef(root, {.zeroLatency = state.range(1) != 0});
    {
        Rig rig;
        bindFIR(rig, def, double(state.range(0) / 2), kRate, 2000, 8, 9);
        CModFilterFIRModule m;
        rig.attach(m);
        for (auto _ : state)
            rig.step(m, true);
        state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
        state.counters["taps"] = double(m.responseLength());
    }
    releaseSharedRoot(root);
}
BENCHMARK(BM_FIRModule)
    ->Args({255, 0})
    ->Args({255, 1})
    ->Args({2047, 0})
    ->Args({2047, 1})
    ->Args({16383, 0})
    ->Args({16383, 1});

// The oversampling's steep linear-phase filter (a half-band low-pass, 235 taps)
// at its rate, 1024-sample blocks (a 512-sample block doubled): arg 0 the head
// and block convolver it ran in before, 1 the polyphase form on plain input,
// 2 after an interpolator (every odd input zero), 3 before a decimator (only
// the outputs it keeps).
void BM_FIRResamplerStage(benchmark::State& state)
{
    const int mode = int(state.range(0));
    constexpr uint32_t kHigh = 2 * kBlock;
    CObject* root = makeSharedRoot();
    CObject* def = makeFIRDef(root, {.zeroLatency = true, .polyphase = mode > 0, .decimating = mode == 3});
    {
        Rig rig;
        const double rate = 2 * kRate;
        bindFIR(rig, def, 117, rate, rate / 4, 17, 6);
        CModFilterFIRModule m;
        attachModule(m, rig.owner, rig.context, rig.pool, rig.slot, rate, true);
        std::vector<double> x = noiseBlock(kHigh, 7);
        if (mode == 2)
            for (uint32_t i = 1; i < kHigh; i += 2)
                x[i] = 0.0;
        for (auto _ : state)
        {
            auto* in = static_cast<double*>(CAudioBufferPool::acquire(rig.pool, kHigh * 8));
            std::copy(x.begin(), x.end(), in);
            rig.slot.buffer = in;
            m.blockLength = kHigh;
            m.process();
            CAudioBufferPool::release(m.outputs[0].buffer);
            CAudioBufferPool::release(in);
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kHigh);
        state.counters["taps"] = double(m.responseLength());
    }
    releaseSharedRoot(root);
}
BENCHMARK(BM_FIRResamplerStage)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

} // namespace

// Levels of about -10 dB against a threshold of -60 dB (arg 0: every level on the
// curve's slope) or +10 dB (arg 1: every level below the knee).
void BM_GainComputer(benchmark::State& state)
{
    Rig rig;
    for (double& v : rig.input)
        v = 0.3 + std::fabs(v) * 0.1;
    rig.owner.bound[0] = storage(state.range(0) ? 10.0 : -60.0); // threshold dB
    rig.owner.bound[1] = storage(0.25);                          // ratio 4:1
    rig.owner.bound[2] = storage(6.0);                           // knee dB
    CModAlphaCompModule m;
    rig.attach(m);
    for (auto _ : state)
        rig.step(m, true);
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_GainComputer)->Arg(0)->Arg(1)->ArgName("quiet");

// The envelope follower as a dynamic band runs it: gain polarity, gains about the
// curve's output; arg 0 one channel, arg 1 a channel pair (items: stereo frames).
void BM_EnvelopeFollower(benchmark::State& state)
{
    const bool paired = state.range(0) != 0;
    Rig a, b;
    for (Rig* r : {&a, &b})
    {
        for (double& v : r->input)
            v = 0.5 + std::fabs(v) * 0.5;
        r->owner.bound[0] = storage(0.005); // attack s
        r->owner.bound[1] = storage(0.1);   // release s
        r->owner.bound[4] = storage(1.0);   // gain polarity
    }
    CModAlphaEnvModule ma, mb;
    a.attach(ma);
    b.attach(mb);
    for (auto _ : state)
    {
        auto* xa = static_cast<double*>(CAudioBufferPool::acquire(a.pool, kBlock * 8));
        auto* xb = static_cast<double*>(CAudioBufferPool::acquire(b.pool, kBlock * 8));
        std::copy(a.input.begin(), a.input.end(), xa);
        std::copy(b.input.begin(), b.input.end(), xb);
        a.slot.buffer = xa;
        b.slot.buffer = xb;
        ma.blockLength = mb.blockLength = kBlock;
        if (!(paired && ma.processPair(mb)))
        {
            ma.process();
            mb.process();
        }
        CAudioBufferPool::release(ma.outputs[0].buffer);
        CAudioBufferPool::release(mb.outputs[0].buffer);
        CAudioBufferPool::release(xa);
        CAudioBufferPool::release(xb);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
}
BENCHMARK(BM_EnvelopeFollower)->Arg(0)->Arg(1)->ArgName("paired");
