// Pool headroom: what the graph's rebuilds on the audio thread take is kept free
// on the pool's shared lists by the main thread.
#include "Plugin/CAudioWrapper.h"

#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Memory/CZunMemReserve.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CError.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace zun
{

namespace
{

// The scratch instance that measures is made inside an instance's init, on the
// same thread; it must not measure again. Hosts make instances on several
// threads at once, so the flag is the thread's and the others are atomic.
thread_local bool t_measuringBuild = false;
// The figure the bundle was built with (null: measured here).
std::atomic<const CZunMemUsage*> g_knownWorstCase{nullptr};
// Instances that hold a share of the reserve.
std::atomic<int> g_reservingInstances{0};
// Rebuilds of more instances than this within one pass of the main thread grow
// the pool on their audio threads: more reserve would cost every session the
// memory of a whole worst-case graph per instance.
constexpr int kReservedInstances = 2;
// Blocks of the measure in which every host-visible parameter moves at once.
constexpr int kAllMovingBlocks = 64;
// The blocks of 512 frames between two passes of a host's main thread (its
// publisher runs every 50 ms, about five such blocks), with room.
constexpr int kBlocksPerPass = 8;

} // namespace

// A scratch instance, started as a host starts one, makes its largest builds
// from the main thread's change path, while a recorder keeps the peak of the
// blocks its code takes: every stepped host-visible parameter but bypass turned
// to its maximum one after another (most bands, the highest oversampling, the
// kinds of filters and stages the maxima select), every other one to its
// maximum, then a listener on every meter and analyser tap, then every listed
// preset of the enumerated registries (the routing presets regroup the channels,
// which makes band members for the new groups) and back to the first; each
// stepped one to its minimum and back; and from the defaults again, the stepped
// ones turned to their maximum in the reverse order, since what one builds
// depends on the others (a resampler's filters on its phase). A rebuild that
// host-visible parameters, the taps and the listed presets make takes no more
// than that peak, nor do blocks that move every host-visible parameter at once
// (a host's automation of all of them: a run of such blocks is measured too);
// other changes (a routing the user edits by hand) may take
// more, and grow the pool on the audio thread.
CZunMemUsage CAudioWrapper::measureWorstCaseBuild()
{
    CAudioWrapper scratch;
    if (CError* e = scratch.init())
    {
        deleteError(e);
        return CZunMemUsage{};
    }
    constexpr int32_t kFrames = kMaxSubBlock;
    std::vector<double> zeros(size_t(kFrames) * 6, 0.0);
    void* in[2] = {zeros.data(), zeros.data() + kFrames};
    void* out[2] = {zeros.data() + 2 * kFrames, zeros.data() + 3 * kFrames};
    void* keys[2] = {zeros.data() + 4 * kFrames, zeros.data() + 5 * kFrames};
    scratch.onHostInitialized();
    scratch.setSampleRate(48000.0);
    scratch.setChannelConfig(2, scratch.useSidechain() ? 2 : 0, 2, true, keys);
    scratch.startProcessing();
    // A change rebuilds at the start of the next block, whatever its length: a
    // short block makes it cheaply. Full blocks carry the graph past its fades.
    const auto run = [&](int blocks, int32_t frames)
    {
        for (int b = 0; b < blocks; ++b)
            scratch.process(in, out, frames);
        // What the blocks retired goes.
        scratch.publishAudioThreadWork();
    };
    const auto change = [&]
    {
        run(1, 16);
    };
    const auto settle = [&]
    {
        run(24, kFrames);
    };
    settle();

    // A stepped parameter rounds what it is given.
    const int32_t count = scratch.paramCount();
    std::vector<double> defaults(static_cast<size_t>(count));
    std::vector<bool> stepped(static_cast<size_t>(count)), turned(static_cast<size_t>(count));
    const auto& list = scratch.m_objects.extParams->params();
    for (int32_t i = 0; i < count; ++i)
    {
        const double d = scratch.paramDefaultNormalized(i);
        const double probe = d < 0.5 ? d + 0.0123 : d - 0.0123;
        scratch.setParamNormalized(i, probe);
        stepped[size_t(i)] = std::fabs(scratch.paramNormalized(i) - probe) > 1e-9;
        scratch.setParamNormalized(i, d);
        defaults[size_t(i)] = d;
        turned[size_t(i)] = list[i]->param() != scratch.m_objects.bypassParam;
    }
    settle();

    CZunMemUsage peak;
    const auto fold = [&peak](const CZunMemUsageRecorder& recorder)
    {
        for (int k = 0; k < CZunMemUsage::kCount; ++k)
            peak.blocks[k] = std::max(peak.blocks[k], recorder.peak().blocks[k]);
    };
    {
        CZunMemUsageRecorder recorder;
        for (int32_t i = 0; i < count; ++i)
            if (stepped[size_t(i)] && turned[size_t(i)])
            {
                scratch.setParamNormalized(i, 1.0);
                change();
            }
        for (int32_t i = 0; i < count; ++i)
            if (!stepped[size_t(i)] && turned[size_t(i)])
                scratch.setParamNormalized(i, 1.0);
        settle();
        if (scratch.m_objects.vizCollector)
        {
            // The measuring taps are among the main process's children, as
            // sources named after them.
            CObject* mainDef = nullptr;
            if (CError* e =
                    scratch.m_objects.root->findObjectChecked(mainDef, CString("shared::audio.modMain")))
                deleteError(e);
            for (int c = 0; mainDef && c < mainDef->childCount(); ++c)
                scratch.m_objects.vizCollector->retainListener(scratch.m_objects.vizCollector->getSource(
                    scratch.m_graph.mainName + "." + mainDef->child(c)->getName()));
            change();
            scratch.m_objects.vizCollector->applyEnableSwitches();
            settle();
        }
        for (CAudioParamRegistry* registry : scratch.m_objects.paramCollector->registries())
        {
            const CAudioPresetBank* listed = registry->presetList();
            if (!listed || listed->presets.count() == 0)
                continue;
            for (int k = 1; k < listed->presets.count(); ++k)
            {
                registry->applyPreset(listed->presets[k], nullptr, false, -1);
                // A routing preset is built once the routing's hold (10 ms,
                // while the output fades to the dry input) has run out.
                run(2, kFrames);
            }
            registry->applyPreset(listed->presets[0], nullptr, false, -1);
            settle();
        }
        recorder.sample();
        fold(recorder);
    }
    {
        // With everything else at its maximum, each stepped parameter to its
        // minimum and back.
        CZunMemUsageRecorder recorder;
        for (int32_t i = 0; i < count; ++i)
            if (stepped[size_t(i)] && turned[size_t(i)])
            {
                scratch.setParamNormalized(i, 0.0);
                change();
                scratch.setParamNormalized(i, 1.0);
                change();
            }
        recorder.sample();
        fold(recorder);
    }
    {
        // A host that automates everything at once: every parameter to a new
        // value at a sample of every block, so that the fades and crossfades of
        // all of them overlap (every band's type, the stages, the compander).
        CZunMemUsageRecorder recorder;
        uint64_t seed = 0x9e3779b97f4a7c15ull;
        const auto next = [&seed]
        {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            return double(seed >> 11) * 0x1.0p-53;
        };
        for (int b = 0; b < kAllMovingBlocks; ++b)
        {
            for (int32_t i = 0; i < count; ++i)
                (void)scratch.addHostEvent({.sampleOffset = uint32_t(next() * (kFrames - 1)),
                                            .kind = CAudioHostEvent::kHostParam,
                                            .index = i,
                                            .value = next()});
            scratch.process(in, out, kFrames);
            // What the blocks retire waits for the main thread's pass, which
            // comes every few blocks on a host.
            if ((b + 1) % kBlocksPerPass == 0)
                scratch.publishAudioThreadWork();
        }
        settle();
        recorder.sample();
        fold(recorder);
    }
    for (int32_t i = 0; i < count; ++i)
        scratch.setParamNormalized(i, defaults[size_t(i)]);
    settle();
    {
        CZunMemUsageRecorder recorder;
        for (int32_t i = count - 1; i >= 0; --i)
            if (stepped[size_t(i)] && turned[size_t(i)])
            {
                scratch.setParamNormalized(i, 1.0);
                change();
            }
        settle();
        recorder.sample();
        fold(recorder);
    }
    scratch.stopProcessing();
    return peak;
}

void CAudioWrapper::setKnownWorstCaseBuild(const CZunMemUsage* usage) noexcept
{
    g_knownWorstCase.store(usage, std::memory_order_release);
}

CZunMemUsage CAudioWrapper::measureWorstCaseBuildNow()
{
    const bool outer = t_measuringBuild;
    t_measuringBuild = true;
    const CZunMemUsage usage = measureWorstCaseBuild();
    t_measuringBuild = outer;
    return usage;
}

void CAudioWrapper::reservePoolHeadroom()
{
    // Under AddressSanitizer the pool has no chunks to keep free.
    if (CZunMemAllocator::kVisibleToSanitizers || t_measuringBuild || m_graph.poolReserve)
        return;
    if (const CZunMemUsage* known = g_knownWorstCase.load(std::memory_order_acquire))
        m_graph.poolReserve = known;
    else
    {
        static const CZunMemUsage measured = measureWorstCaseBuildNow();
        m_graph.poolReserve = &measured;
    }
    const CZunMemUsage& worstCase = *m_graph.poolReserve;
    if (g_reservingInstances.fetch_add(1) + 1 <= kReservedInstances)
        CZunMemReserve::add(worstCase);
    (void)CZunMemReserve::topUp();
}

void CAudioWrapper::releasePoolHeadroom() noexcept
{
    if (!m_graph.poolReserve)
        return;
    if (g_reservingInstances.fetch_sub(1) <= kReservedInstances)
        CZunMemReserve::remove(*m_graph.poolReserve);
    m_graph.poolReserve = nullptr;
}

} // namespace zun
