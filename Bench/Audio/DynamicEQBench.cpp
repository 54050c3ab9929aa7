// An 8-band stereo dynamic equaliser made of the processing modules, at 48 kHz in
// 512-sample sub-blocks: per band and channel a peaking IIR band, and on its
// output an RMS detector, a compressor gain computer, an envelope follower and a
// multiplier that applies the gain. A small stand-in plays the terminal (the
// process graph drives the modules in the product). Reports ns per stereo sample
// and the fraction of real time.
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Processes/CModAlphaCompModule.h"
#include "Audio/Processes/CModAlphaEnvModule.h"
#include "Audio/Processes/CModFilterIIRModule.h"
#include "Audio/Processes/CModMultModule.h"
#include "Audio/Processes/CModRMSModule.h"
#include "ModuleBenchRig_p.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{

using namespace zun;
using namespace zun::bench;

constexpr int kBands = 8, kChannels = 2, kBlock = 512;
constexpr double kRate = 48000;

// One module with the owner and input slot it is attached to. Members are destroyed in reverse
// order, so the module goes before the owner declared above it.
struct Stage
{
    ModuleOwner owner;
    std::unique_ptr<CAudioModule> module;
    CAudioInputSlot in;
};

// The five stages of each band lie in one flat list, channel by channel, and process() finds them
// by index alone. Buffers come from the context's pool and are passed from stage to stage, each
// released after its last reader.
class DynamicEQ
{
public:
    DynamicEQ()
    {
        m_root = makeSharedRoot();
        CObject* peak = nullptr;
        deleteError(m_root->addChild(peak, "audio:fltgen-ostrel", "peak", false));
        deleteError(peak->setAttr("type", "2", false));
        deleteError(peak->init());
        CObject* array = nullptr;
        // The array refers to the peak generator by its shared name and gets its single item
        // before initChilds() runs; the IIR definition then names the array in the same way.
        deleteError(m_root->addChild(array, "audio:fltgen-array", "bands", false));
        CObject* item = nullptr;
        deleteError(array->addChild(item, "audio:fltgen-array-item", "item", false));
        deleteError(item->setAttr("fltgen", "shared::peak", false));
        deleteError(item->init());
        deleteError(array->initChilds());
        deleteError(m_root->addChild(m_iirDef, "test:iir", "iir", false));
        deleteError(m_iirDef->setAttr("gen-array", "shared::bands", false));
        deleteError(m_root->addChild(m_multDef, "test:mult", "mult", false));

        m_pool = m_context.getPool(0);
        // Channels outside, bands inside: process() relies on this build order when it computes a
        // stage's index.
        for (int c = 0; c < kChannels; ++c)
            for (int b = 0; b < kBands; ++b)
                buildBand(b);
        m_input = noiseBlock(kBlock, 3);
    }
    ~DynamicEQ()
    {
        // The stages must go first: their modules were attached to the context, its pool and
        // definitions under the root. Left to the implicit member destruction, they would outlive
        // all of these.
        m_stages.clear();
        m_context.clear();
        releaseSharedRoot(m_root);
    }

    // One sub-block of both channels through every band.
    void process()
    {
        for (int c = 0; c < kChannels; ++c)
        {
            // A fresh copy for each channel, since the chain releases its input buffer; both
            // channels get the same noise. The size is in bytes: 512 doubles of 8 bytes make 4096.
            auto* x = static_cast<double*>(CAudioBufferPool::acquire(m_pool, kBlock * 8));
            std::copy(m_input.begin(), m_input.end(), x);
            for (int b = 0; b < kBands; ++b)
            {
                // Channel 1, band 2 starts at (1 * 8 + 2) * 5 = 50.
                std::unique_ptr<Stage>* s = &m_stages[size_t((c * kBands + b) * 5)];
                // band -> rms -> comp -> env; band x env -> next band
                double* band = run(*s[0], x);
                double* level = run(*s[1], band);
                double* g = run(*s[2], level);
                CAudioBufferPool::release(level);
                double* env = run(*s[3], g);
                CAudioBufferPool::release(g);
                // run() fills only the first input, so the multiplier's second one, the gain
                // envelope, is set by hand before the call.
                s[4]->owner.second->buffer = env;
                double* y = run(*s[4], band);
                CAudioBufferPool::release(env);
                // The band signal feeds both the detector and the multiplier, so it is held until
                // the product exists.
                CAudioBufferPool::release(band);
                CAudioBufferPool::release(x);
                // The product becomes the next band's input; after the last band it is released
                // below the loop.
                x = y;
            }
            benchmark::DoNotOptimize(x[kBlock - 1]);
            CAudioBufferPool::release(x);
        }
    }

private:
    // The returned buffer belongs to the caller, who must release it to the pool.
    double* run(Stage& s, double* in)
    {
        s.in.buffer = in;
        s.module->blockLength = kBlock;
        s.module->process();
        return s.module->outputs[0].buffer;
    }

    void attach(Stage& s) { attachModule(*s.module, s.owner, m_context, m_pool, s.in, kRate); }

    void buildBand(int b)
    {
        // Bands are 1.2 octaves apart: 60 Hz for b = 0, about 138 Hz for b = 1 and about 20.3 kHz
        // for b = 7, still below the 24 kHz Nyquist limit.
        const double f = 60 * std::pow(2.0, b * 1.2);
        std::unique_ptr<Stage> stages[5];
        for (auto& s : stages)
            s = std::make_unique<Stage>();
        stages[0]->module = std::make_unique<CModFilterIIRModule>();
        stages[0]->owner.definition = m_iirDef;
        // The numbers are the slots of owner.bound filled below, so both lists must agree.
        stages[0]->owner.allocations = {{0, "index"}, {1, "freq"}, {2, "gain"}, {3, "bw"}};
        stages[0]->owner.bound[0] = storage(0);
        stages[0]->owner.bound[1] = storage(f);
        stages[0]->owner.bound[2] = storage(2.0);
        stages[0]->owner.bound[3] = storage(1.0);
        stages[1]->module = std::make_unique<CModRMSModule>();
        stages[1]->owner.bound[0] = storage(20);
        stages[2]->module = std::make_unique<CModAlphaCompModule>();
        stages[2]->owner.bound[0] = storage(-30);
        stages[2]->owner.bound[1] = storage(0.5);
        stages[2]->owner.bound[2] = storage(12);
        stages[3]->module = std::make_unique<CModAlphaEnvModule>();
        stages[3]->owner.bound[4] = storage(1);
        stages[4]->module = std::make_unique<CModMultModule>();
        stages[4]->owner.definition = m_multDef;
        // None of this band's stages is in the list yet, so the size is a multiple of five:
        // channel 1, band 0 sees 40 and takes slot 8.
        stages[4]->owner.second = &m_seconds[m_stages.size() / 5];
        for (auto& s : stages)
        {
            // Attached once its bindings are complete. The move into the list transfers only the
            // pointer, so the addresses handed to attachModule() stay valid.
            attach(*s);
            m_stages.push_back(std::move(s));
        }
    }

    CObject* m_root = nullptr;
    CObject* m_iirDef = nullptr;
    CObject* m_multDef = nullptr;
    CKORVAContextTable m_context;
    CAudioBufferPool* m_pool = nullptr;
    std::vector<std::unique_ptr<Stage>> m_stages;
    CAudioInputSlot m_seconds[kBands * kChannels];
    std::vector<double> m_input;
};

void BM_DynamicEQ8BandsStereo(benchmark::State& state)
{
    // Built once and kept when the library calls this function again with other iteration counts;
    // set-up stays outside the timed loop.
    static DynamicEQ eq;
    eq.process(); // warm-up
    for (auto _ : state)
        eq.process();
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock); // stereo sample frames
    // An inverted rate is time divided by the value: 1000 blocks in 51.2 ms give 0.0512 / 0.000512
    // = 100 ns per frame, and a real-time fraction of 0.0048.
    state.counters["ns_per_sample"] =
        benchmark::Counter(double(state.iterations()) * kBlock * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Real time needs kBlock / 48000 s per block.
    state.counters["realtime_fraction"] =
        benchmark::Counter(double(state.iterations()) * kBlock / kRate,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_DynamicEQ8BandsStereo)->Unit(benchmark::kMicrosecond);

} // namespace
