// The product bundle loaded with dlopen and one effect instance made by its
// factory and set up for stereo 64-bit processing, as a host does; shared by the
// benchmarks that meet the product through its VST3 interface.
#pragma once

#include "CoreBenchSetup_p.h"
#include "VSTTestHost.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace corebench
{

using namespace Steinberg;
using namespace Steinberg::Vst;

// The bundle entered and one instance made and set up as a host does, torn down
// in reverse order. error says what failed ("" when ready).
class BundleInstance
{
public:
    explicit BundleInstance(const std::string& path)
        : m_bundle(path)
    {
        if (!m_bundle.handle)
        {
            error = "cannot load: " + m_bundle.error; // dlerror names the file
            return;
        }
        if (!m_bundle.getFactory || !m_bundle.entry || !m_bundle.exit)
        {
            error = "the bundle lacks GetPluginFactory, ModuleEntry or ModuleExit";
            return;
        }
        if (!m_bundle.entry(m_bundle.handle))
        {
            error = "ModuleEntry failed";
            return;
        }
        m_entered = true;
        m_factory = m_bundle.getFactory();
        if (!m_factory)
        {
            error = "GetPluginFactory returned no factory";
            return;
        }
        // The first effect class, as a host lists them.
        for (int32 i = 0; i < m_factory->countClasses() && !m_component; ++i)
        {
            PClassInfo info;
            if (m_factory->getClassInfo(i, &info) != kResultOk ||
                std::strcmp(info.category, kVstAudioEffectClass) != 0)
                continue;
            void* obj = nullptr;
            if (m_factory->createInstance(info.cid, IComponent::iid.toTUID(), &obj) == kResultOk && obj)
                m_component = static_cast<IComponent*>(obj);
        }
        if (!m_component)
        {
            error = "the factory made no audio effect";
            return;
        }
        if (m_component->initialize(&m_host) != kResultOk)
        {
            error = "IComponent::initialize failed";
            return;
        }
        m_initialised = true;
        void* obj = nullptr;
        if (m_component->queryInterface(IAudioProcessor::iid, &obj) != kResultOk || !obj)
        {
            error = "the component is no IAudioProcessor";
            return;
        }
        processor = static_cast<IAudioProcessor*>(obj);
    }

    ~BundleInstance()
    {
        if (m_processing)
            (void)processor->setProcessing(false);
        if (m_active)
            (void)m_component->setActive(false);
        if (processor)
            processor->release();
        if (m_initialised)
            (void)m_component->terminate();
        if (m_component)
            m_component->release();
        if (m_factory)
            m_factory->release();
        if (m_entered)
            (void)m_bundle.exit();
    }
    BundleInstance(const BundleInstance&) = delete;
    BundleInstance& operator=(const BundleInstance&) = delete;

    // Restores state, then sets up stereo 64-bit processing at kRate in host blocks
    // of at most maxFrames and starts it.
    bool start(std::vector<char> state, int maxFrames = kBlock)
    {
        vst_test::LimitedStream stream(std::move(state), std::numeric_limits<size_t>::max(), false);
        if (m_component->setState(&stream) != kResultOk)
            return fail("IComponent::setState refused the state");
        SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
        if (processor->setBusArrangements(&in, 1, &out, 1) != kResultTrue)
            return fail("setBusArrangements refused stereo");
        if (processor->canProcessSampleSize(kSample64) != kResultTrue)
            return fail("no 64-bit processing");
        ProcessSetup setup{kRealtime, kSample64, maxFrames, kRate};
        if (processor->setupProcessing(setup) != kResultOk)
            return fail("setupProcessing failed");
        if (m_component->setActive(true) != kResultOk)
            return fail("setActive failed");
        m_active = true;
        if (processor->setProcessing(true) != kResultOk)
            return fail("setProcessing failed");
        m_processing = true;
        return true;
    }

    IComponent* component() const noexcept { return m_component; }

    IAudioProcessor* processor = nullptr;
    std::string error;

private:
    bool fail(const char* what)
    {
        error = what;
        return false;
    }

    vst_test::LoadedBundle m_bundle;
    // The SDK's host application counts no references: it outlives the instance.
    HostApplication m_host;
    IPluginFactory* m_factory = nullptr;
    IComponent* m_component = nullptr;
    bool m_entered = false;
    bool m_initialised = false;
    bool m_active = false;
    bool m_processing = false;
};

// A host's stereo 64-bit block on the bench's noise, with its parameter changes
// and a playing transport that advances with every block. run() hands the kBlock
// samples over in host blocks of frames each (a divisor of kBlock).
struct HostBlock
{
    HostBlock()
        : input(kChannels, kBlock)
        , output(kChannels, kBlock)
        , block(input.pointers.data(), output.pointers.data(), kBlock, &changes)
    {
        setInput(noiseBlock());
        context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
        context.sampleRate = kRate;
        context.tempo = 120.0;
        block.data.processContext = &context;
    }
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;

    void setInput(const std::vector<std::vector<double>>& in)
    {
        // Copied in place: the block points at these samples.
        for (int c = 0; c < kChannels; ++c)
            std::copy_n(in[size_t(c)].begin(), std::min(in[size_t(c)].size(), size_t(kBlock)),
                        input.samples[size_t(c)].begin());
    }
    tresult run(IAudioProcessor* processor)
    {
        if (frames >= kBlock)
        {
            const tresult result = processor->process(block.data);
            context.projectTimeSamples += kBlock;
            return result;
        }
        tresult result = kResultOk;
        block.data.numSamples = frames;
        for (int at = 0; at < kBlock; at += frames)
        {
            for (int c = 0; c < kChannels; ++c)
            {
                input.pointers[size_t(c)] = input.samples[size_t(c)].data() + at;
                output.pointers[size_t(c)] = output.samples[size_t(c)].data() + at;
            }
            if (const tresult r = processor->process(block.data); r != kResultOk)
                result = r;
            context.projectTimeSamples += frames;
        }
        for (int c = 0; c < kChannels; ++c)
        {
            input.pointers[size_t(c)] = input.samples[size_t(c)].data();
            output.pointers[size_t(c)] = output.samples[size_t(c)].data();
        }
        block.data.numSamples = kBlock;
        return result;
    }

    int frames = kBlock;

    vst_test::Buffers<double> input, output;
    vst_test::ParamChanges changes;
    ProcessContext context{};
    vst_test::StereoBlock block;
};

} // namespace corebench
