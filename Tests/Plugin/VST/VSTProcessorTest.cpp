// Buses, arrangements, processing, automation, latency and tail, and the state
// streams of an instance, driven through the test bundle as a host drives it.
// The test core's output is in[c][i - 16] x (bypass ? 1 : 2 x gain) plus the
// sidechain, which the references here compute on their own.
#include "VSTFixture.h"

#include "public.sdk/source/common/memorystream.h"
#include "pluginterfaces/vst/ivstchannelcontextinfo.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

// Drives one plug-in instance, or two where states are passed on, the way a host would, and
// compares its answers and audio with values worked out here. A test gets an instance from make,
// already active and processing, sends blocks through run, and reads the effect from the output
// buffers, the controller or the bytes saveState returns. Instances carry gain and delayed samples
// from block to block, so the order of calls within a test matters. Layouts, set-ups and bus
// activations are changed after setActive(false). Audio is compared exactly, so the references
// must repeat the core's arithmetic, including this 16-sample delay.
constexpr int kLatency = 16;

struct Instance
{
    // Null when creation failed. The two references below are then empty as well, so tests check
    // this pointer before they use any of the three.
    IComponent* component = nullptr;
    Ref<IAudioProcessor> processor;
    Ref<IEditController> controller;
};

// The helpers are public because processWithParameterChange, a free function template, calls run
// from outside the class.
class VSTProcessorTest : public VSTBundleTest
{
public:
    // Returns an instance that is ready for run. The checks are EXPECT because a fatal assertion
    // needs a function returning void, so a failed set-up is reported but the instance still comes
    // back.
    Instance make(const char* config = nullptr, double rate = 44100.0, int32 sampleSize = kSample32)
    {
        Instance i;
        i.component = create(config);
        if (!i.component)
            return i;
        i.processor = Ref<IAudioProcessor>(query<IAudioProcessor>(i.component));
        i.controller = Ref<IEditController>(query<IEditController>(i.component));
        // The sample size fixed here must match the buffer type later given to run: kSample32 for
        // float, kSample64 for double. 4096 is the largest block announced, well above the 512
        // frames used below.
        ProcessSetup setup{kRealtime, sampleSize, 4096, rate};
        EXPECT_EQ(i.processor->setupProcessing(setup), kResultOk);
        // The order is that of the VST3 life cycle: set-up while inactive, then activation, then
        // processing.
        EXPECT_EQ(i.component->setActive(true), kResultOk);
        EXPECT_EQ(i.processor->setProcessing(true), kResultOk);
        return i;
    }

    // One process call with stereo main buses and an optional sidechain.
    template <typename T>
    tresult run(Instance& i, Buffers<T>& in, Buffers<T>& out, int frames,
                IParameterChanges* changes = nullptr, Buffers<T>* sidechain = nullptr,
                uint64 sidechainSilence = 0)
    {
        // Zeroed so that a bus not filled in below has no channels, no buffers and no silence
        // flags.
        AudioBusBuffers inputs[2] = {};
        AudioBusBuffers outputs[1] = {};
        inputs[0].numChannels = int32(in.pointers.size());
        outputs[0].numChannels = int32(out.pointers.size());
        // The 32 and 64 bit members take different pointer types, so the branch that does not fit
        // T must be discarded at compile time; a plain if would not compile.
        if constexpr (sizeof(T) == 8)
        {
            inputs[0].channelBuffers64 = in.pointers.data();
            outputs[0].channelBuffers64 = out.pointers.data();
            if (sidechain)
                inputs[1].channelBuffers64 = sidechain->pointers.data();
        }
        else
        {
            inputs[0].channelBuffers32 = in.pointers.data();
            outputs[0].channelBuffers32 = out.pointers.data();
            if (sidechain)
                inputs[1].channelBuffers32 = sidechain->pointers.data();
        }
        if (sidechain)
        {
            inputs[1].numChannels = int32(sidechain->pointers.size());
            // One bit per channel: for a stereo sidechain 0x3 marks both channels silent and 0x1
            // just the first.
            inputs[1].silenceFlags = sidechainSilence;
        }
        // All bits are set beforehand so that the check after the call proves process cleared
        // them. Starting from zero, it would pass even if the flags were left untouched.
        outputs[0].silenceFlags = ~uint64(0);
        ProcessData data;
        data.processMode = kRealtime;
        data.symbolicSampleSize = sizeof(T) == 8 ? kSample64 : kSample32;
        data.numSamples = frames;
        // The sidechain bus is announced when the caller passes one; otherwise the block carries
        // the main input alone.
        data.numInputs = sidechain ? 2 : 1;
        data.numOutputs = 1;
        data.inputs = inputs;
        data.outputs = outputs;
        data.inputParameterChanges = changes;
        const tresult result = i.processor->process(data);
        EXPECT_EQ(outputs[0].silenceFlags, 0u);
        return result;
    }

    // Returns a copy of what getState wrote. A failing getState is reported but does not stop the
    // caller, which then works with whatever bytes arrived.
    std::vector<char> saveState(Instance& i)
    {
        auto* stream = new MemoryStream;
        EXPECT_EQ(i.component->getState(stream), kResultOk);
        // The bytes are copied before the release below, because the stream owns the memory
        // getData points to.
        std::vector<char> bytes(stream->getData(), stream->getData() + stream->getSize());
        stream->release();
        return bytes;
    }
};

// A deterministic test signal per channel.
template <typename T>
void fill(Buffers<T>& b, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    // The channels are drawn one after another from the same generator, so they differ and swapped
    // or merged channels show up as wrong samples.
    for (auto& channel : b.samples)
        for (T& s : channel)
            s = T(dist(rng));
}

// \name Bus arrangements

struct ArrangementCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // characters GoogleTest accepts there.
    const char* name;
    // Handed to make as it is; null keeps the defaults, and a semicolon separates several options.
    const char* config;
    // The main bus comes first, then the sidechain where the case asks for one.
    std::vector<SpeakerArrangement> in;
    std::vector<SpeakerArrangement> out;
    // kResultTrue when the request is taken as it stands, kResultFalse when the plug-in settles on
    // something else. The layouts below are checked in both cases.
    tresult result;
    SpeakerArrangement wantIn, wantOut, wantSidechain; // wantSidechain 0: no sidechain bus
};

// A refused request still leaves a usable layout. By default stereo in with mono out ends as mono
// in and stereo out, while symmetric=1 makes both sides stereo. The bare hexadecimal masks have
// one bit per speaker: 0x3F has six, matching a six-channel core, and 0x10B has four, as many
// channels as the quad input asked for but in another arrangement.
const ArrangementCase kArrangements[] = {
    {"StereoKept",
     nullptr,
     {SpeakerArr::kStereo},
     {SpeakerArr::kStereo},
     kResultTrue,
     SpeakerArr::kStereo,
     SpeakerArr::kStereo,
     0},
    {"MonoKept",
     nullptr,
     {SpeakerArr::kMono},
     {SpeakerArr::kMono},
     kResultTrue,
     SpeakerArr::kMono,
     SpeakerArr::kMono,
     0},
    {"MonoInStereoOutKept",
     nullptr,
     {SpeakerArr::kMono},
     {SpeakerArr::kStereo},
     kResultTrue,
     SpeakerArr::kMono,
     SpeakerArr::kStereo,
     0},
    {"SurroundBecomesStereo",
     nullptr,
     {SpeakerArr::k51},
     {SpeakerArr::k51},
     kResultFalse,
     SpeakerArr::kStereo,
     SpeakerArr::kStereo,
     0},
    {"StereoInMonoOutBecomesMonoStereo",
     nullptr,
     {SpeakerArr::kStereo},
     {SpeakerArr::kMono},
     kResultFalse,
     SpeakerArr::kMono,
     SpeakerArr::kStereo,
     0},
    {"StereoInMonoOutSymmetric",
     "symmetric=1",
     {SpeakerArr::kStereo},
     {SpeakerArr::kMono},
     kResultFalse,
     SpeakerArr::kStereo,
     SpeakerArr::kStereo,
     0},
    {"NoInputChannelsBecomeStereo",
     nullptr,
     {0},
     {SpeakerArr::kStereo},
     kResultFalse,
     SpeakerArr::kStereo,
     SpeakerArr::kStereo,
     0},
    {"StereoSidechainKept",
     nullptr,
     {SpeakerArr::kStereo, SpeakerArr::kStereo},
     {SpeakerArr::kStereo},
     kResultTrue,
     SpeakerArr::kStereo,
     SpeakerArr::kStereo,
     SpeakerArr::kStereo},
    {"MonoSidechainKept",
     nullptr,
     {SpeakerArr::kStereo, SpeakerArr::kMono},
     {SpeakerArr::kStereo},
     kResultTrue,
     SpeakerArr::kStereo,
     SpeakerArr::kStereo,
     SpeakerArr::kMono},
    {"SurroundSidechainBecomesStereo",
     nullptr,
     {SpeakerArr::kStereo, SpeakerArr::k51},
     {SpeakerArr::kStereo},
     kResultFalse,
     SpeakerArr::kStereo,
     SpeakerArr::kStereo,
     SpeakerArr::kStereo},
    {"SidechainIgnoredWithoutUse",
     "sidechain=0",
     {SpeakerArr::kStereo, SpeakerArr::kStereo},
     {SpeakerArr::kStereo},
     kResultTrue,
     SpeakerArr::kStereo,
     SpeakerArr::kStereo,
     0},
    {"SixChannelCore51Kept",
     "channels=6",
     {SpeakerArr::k51},
     {SpeakerArr::k51},
     kResultTrue,
     SpeakerArr::k51,
     SpeakerArr::k51,
     0},
    {"SixChannelCore71Becomes51",
     "channels=6",
     {SpeakerArr::k71Cine},
     {SpeakerArr::k71Cine},
     kResultFalse,
     0x3F,
     0x3F,
     0},
    {"SixChannelCoreQuadInStereoOutSymmetric",
     "channels=6;symmetric=1",
     {SpeakerArr::k40Music},
     {SpeakerArr::kStereo},
     kResultFalse,
     0x10B,
     0x10B,
     0},
};

class VSTArrangementTest : public VSTProcessorTest, public ::testing::WithParamInterface<ArrangementCase>
{
};

TEST_P(VSTArrangementTest, MatchesTheRules)
{
    const ArrangementCase& c = GetParam();
    Instance i = make(c.config);
    ASSERT_NE(i.component, nullptr);
    // Copied because the parameter is const and setBusArrangements takes pointers to non-const
    // arrays.
    std::vector<SpeakerArrangement> in = c.in, out = c.out;
    // Layouts change only while inactive.
    ASSERT_EQ(i.component->setActive(false), kResultOk);
    EXPECT_EQ(i.processor->setBusArrangements(in.data(), int32(in.size()), out.data(), int32(out.size())),
              c.result);
    SpeakerArrangement got = 0;
    ASSERT_EQ(i.processor->getBusArrangement(kInput, 0, got), kResultTrue);
    EXPECT_EQ(got, c.wantIn);
    ASSERT_EQ(i.processor->getBusArrangement(kOutput, 0, got), kResultTrue);
    EXPECT_EQ(got, c.wantOut);
    // A fresh instance has two audio inputs, as DeclaredBuses shows, so a request with a single
    // input must also take the sidechain bus away.
    ASSERT_EQ(i.component->getBusCount(kAudio, kInput), c.wantSidechain ? 2 : 1);
    if (c.wantSidechain)
    {
        ASSERT_EQ(i.processor->getBusArrangement(kInput, 1, got), kResultTrue);
        EXPECT_EQ(got, c.wantSidechain);
        BusInfo info;
        ASSERT_EQ(i.component->getBusInfo(kAudio, kInput, 1, info), kResultTrue);
        EXPECT_EQ(info.busType, kAux);
        // Without the default-active flag the sidechain stays off until the host activates it.
        EXPECT_EQ(info.flags, 0u);
    }
    // The event bus stays.
    EXPECT_EQ(i.component->getBusCount(kEvent, kInput), 1);
}

INSTANTIATE_TEST_SUITE_P(All, VSTArrangementTest, ::testing::ValuesIn(kArrangements),
                         [](const ::testing::TestParamInfo<ArrangementCase>& info)
                         { return std::string(info.param.name); });

TEST_F(VSTProcessorTest, RefusesEmptyRequests)
{
    Instance i = make();
    ASSERT_NE(i.component, nullptr);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    // The first two calls pass valid pointers with a count of zero on one side; the third
    // announces one input but gives no array.
    EXPECT_EQ(i.processor->setBusArrangements(&stereo, 0, &stereo, 1), kResultFalse);
    EXPECT_EQ(i.processor->setBusArrangements(&stereo, 1, &stereo, 0), kResultFalse);
    EXPECT_EQ(i.processor->setBusArrangements(nullptr, 1, &stereo, 1), kResultFalse);
}

TEST_F(VSTProcessorTest, DeclaredBuses)
{
    Instance i = make();
    ASSERT_NE(i.component, nullptr);
    ASSERT_EQ(i.component->getBusCount(kAudio, kInput), 2);
    ASSERT_EQ(i.component->getBusCount(kAudio, kOutput), 1);
    ASSERT_EQ(i.component->getBusCount(kEvent, kInput), 1);
    // The expected bus list of the default configuration. For the event bus the last number is its
    // count of event channels, not of audio channels.
    const struct
    {
        MediaType type;
        BusDirection dir;
        int32 index;
        const char16_t* name;
        BusType busType;
        uint32 flags;
        int32 channels;
    } kBuses[] = {
        {kAudio, kInput, 0, u"Audio In", kMain, BusInfo::kDefaultActive, 2},
        {kAudio, kInput, 1, u"Sidechain", kAux, 0, 2},
        {kAudio, kOutput, 0, u"Audio Out", kMain, BusInfo::kDefaultActive, 2},
        {kEvent, kInput, 0, u"MIDI In", kMain, BusInfo::kDefaultActive, 1},
    };
    for (const auto& b : kBuses)
    {
        BusInfo info;
        ASSERT_EQ(i.component->getBusInfo(b.type, b.dir, b.index, info), kResultTrue);
        // The cast gives the SDK's own character type the type of the expected literals, so that
        // the two strings can be compared.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.name)), b.name);
        EXPECT_EQ(info.busType, b.busType);
        EXPECT_EQ(info.flags, b.flags);
        EXPECT_EQ(info.channelCount, b.channels);
    }
    // Index 1 is one past the single audio output.
    BusInfo missing;
    EXPECT_EQ(i.component->getBusInfo(kAudio, kOutput, 1, missing), kInvalidArgument);
}

TEST_F(VSTProcessorTest, SampleSizes)
{
    Instance i = make();
    ASSERT_NE(i.component, nullptr);
    EXPECT_EQ(i.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(i.processor->canProcessSampleSize(kSample64), kResultTrue);
    // The two valid constants are 0 and 1, so 2 and -1 are the nearest values outside on either
    // side.
    EXPECT_EQ(i.processor->canProcessSampleSize(2), kResultFalse);
    EXPECT_EQ(i.processor->canProcessSampleSize(-1), kResultFalse);
}

// \name Processing

template <typename T>
void expectGainOutput(const Buffers<T>& in, const Buffers<T>& out, const std::vector<double>& factorAt,
                      const std::vector<std::vector<double>>* history = nullptr)
{
    // The factor belongs to the output position, not to the input sample: with a change at 100,
    // out[100] is in[84] times the new factor. Without history the first 16 outputs must be
    // silence, which holds for an instance that has not processed audio yet.
    for (size_t c = 0; c < out.samples.size(); ++c)
        for (size_t s = 0; s < out.samples[c].size(); ++s)
        {
            // With history, the start of the block continues the tail of the earlier one: for 64
            // earlier samples, output 0 takes sample 48 and output 15 takes sample 63.
            double delayed = 0.0;
            if (s >= size_t(kLatency))
                delayed = double(in.samples[c][s - kLatency]);
            else if (history)
                delayed = (*history)[c][(*history)[c].size() - kLatency + s];
            // The product is formed in double and rounded to T once, at the end. Rounding the
            // factor first could change the last bit and fail this exact comparison.
            ASSERT_EQ(out.samples[c][s], T(delayed * factorAt[s])) << "channel " << c << " sample " << s;
        }
}

// Shared by the float and double tests. T has to agree with the sample size the instance was made
// with, and the instance must be fresh, since the reference assumes silence in the delay line and
// a gain of 0.5.
template <typename T>
void processWithParameterChange(VSTProcessorTest& test, Instance& i)
{
    constexpr int kFrames = 512;
    Buffers<T> in(2, kFrames), out(2, kFrames);
    fill(in, 11);
    ParamChanges changes;
    changes.add(0).points = {{100, 0.75}}; // gain factor 1.0 -> 1.5 at sample 100
    changes.add(999).points = {{0, 1.0}};  // the program parameter never passes here
    changes.add(3).points = {{0, 1.0}};    // nor an id past the host parameters
    ASSERT_EQ(test.run(i, in, out, kFrames, &changes), kResultOk);
    // The gain rests at a normalised 0.5, hence a factor of 2 x 0.5 = 1.0 before the change; the
    // point's 0.75 gives 1.5 from sample 100 on, that sample included.
    std::vector<double> factor(kFrames, 1.0);
    for (int s = 100; s < kFrames; ++s)
        factor[size_t(s)] = 1.5;
    expectGainOutput(in, out, factor);
    // The host's parameter object followed the automation.
    EXPECT_DOUBLE_EQ(i.controller->getParamNormalized(0), 0.75);
    // The queue asked for 1.0, so an unchanged 0.0 shows that the program change was held back.
    EXPECT_DOUBLE_EQ(i.controller->getParamNormalized(999), 0.0);
}

TEST_F(VSTProcessorTest, Process32WithParameterChange)
{
    Instance i = make(nullptr, 44100.0, kSample32);
    ASSERT_NE(i.component, nullptr);
    processWithParameterChange<float>(*this, i);
}

TEST_F(VSTProcessorTest, Process64WithParameterChange)
{
    Instance i = make(nullptr, 44100.0, kSample64);
    ASSERT_NE(i.component, nullptr);
    processWithParameterChange<double>(*this, i);
}

TEST_F(VSTProcessorTest, SilentSidechainCountsAsAbsent)
{
    Instance i = make();
    ASSERT_NE(i.component, nullptr);
    constexpr int kFrames = 64;
    // The main input is not filled with a signal, so what comes out is the sidechain's share.
    Buffers<float> in(2, kFrames), out(2, kFrames), sidechain(2, kFrames);
    for (auto& channel : sidechain.samples)
        std::fill(channel.begin(), channel.end(), 0.25f);
    // Both channels flagged silent: the data is not looked at.
    ASSERT_EQ(run(i, in, out, kFrames, nullptr, &sidechain, 0x3), kResultOk);
    for (auto& channel : out.samples)
        for (float s : channel)
            ASSERT_EQ(s, 0.0f);
    // One channel live: the sidechain is there.
    ASSERT_EQ(run(i, in, out, kFrames, nullptr, &sidechain, 0x1), kResultOk);
    // The bus counts as a whole: channel 0 is flagged silent here, yet its 0.25 is expected too.
    // The value is there from sample 0 and unscaled, so the sidechain passes neither the delay nor
    // the gain.
    for (auto& channel : out.samples)
        for (float s : channel)
            ASSERT_EQ(s, 0.25f);
}

TEST_F(VSTProcessorTest, BlocksWithoutAudioKeepTheirEvents)
{
    Instance i = make();
    ASSERT_NE(i.component, nullptr);
    ParamChanges changes;
    changes.add(1).points = {{0, 1.0}}; // bypass on
    // Carries no buses and no buffers, just the parameter changes, as a host's flush between audio
    // blocks does.
    ProcessData empty;
    empty.numSamples = 0;
    empty.inputParameterChanges = &changes;
    ASSERT_EQ(i.processor->process(empty), kResultOk);
    // Still queued: delivered by the next block with audio.
    EXPECT_DOUBLE_EQ(i.controller->getParamNormalized(1), 0.0);
    Buffers<float> in(2, 32), out(2, 32);
    // No changes are passed this time, so a bypass of 1.0 afterwards can come from nowhere but the
    // earlier, empty block.
    ASSERT_EQ(run(i, in, out, 32), kResultOk);
    EXPECT_DOUBLE_EQ(i.controller->getParamNormalized(1), 1.0);
}

// Host blocks that a careless host may send: nothing crashes, nothing that is
// not a number reaches the audio, and process still answers kResultOk.
TEST_F(VSTProcessorTest, CarelessHostBlocks)
{
    Instance i = make(nullptr, 44100.0, kSample64);
    ASSERT_NE(i.component, nullptr);
    constexpr int kFrames = 32;
    Buffers<double> in(2, kFrames), out(2, kFrames);
    fill(in, 1);

    // No buffers behind announced channels.
    AudioBusBuffers inputs[1] = {}, outputs[1] = {};
    // Two channels are announced while the zeroed bus structures still hold null buffer pointers.
    inputs[0].numChannels = 2;
    outputs[0].numChannels = 2;
    ProcessData data;
    data.symbolicSampleSize = kSample64;
    data.numSamples = kFrames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = inputs;
    data.outputs = outputs;
    EXPECT_EQ(i.processor->process(data), kResultOk);
    // Counts without bus arrays.
    data.inputs = nullptr;
    // numInputs is still 1 here, so the count alone must not lead to a read through the null
    // array.
    EXPECT_EQ(i.processor->process(data), kResultOk);
    // Negative channel counts and a negative block length.
    data.inputs = inputs;
    inputs[0].numChannels = -3;
    outputs[0].numChannels = -1;
    data.numSamples = -5;
    EXPECT_EQ(i.processor->process(data), kResultOk);

    // Not-a-number points are dropped; a negative offset counts as the block's start.
    ParamChanges changes;
    // Of the three points just the first may take effect: 0.25 from sample 0. Had either of the
    // others got through, the gain would no longer be a finite number.
    changes.add(0).points = {{-7, 0.25},
                             {10, std::numeric_limits<double>::quiet_NaN()},
                             {20, std::numeric_limits<double>::infinity()}};
    ASSERT_EQ(run(i, in, out, kFrames, &changes), kResultOk);
    for (const auto& channel : out.samples)
        for (double s : channel)
            ASSERT_TRUE(std::isfinite(s));
    EXPECT_DOUBLE_EQ(i.controller->getParamNormalized(0), 0.25);
    // The call answers kResultOk although the value is dropped; the check after it shows that 0.25
    // stays.
    EXPECT_EQ(i.controller->setParamNormalized(0, std::numeric_limits<double>::quiet_NaN()), kResultOk);
    EXPECT_DOUBLE_EQ(i.controller->getParamNormalized(0), 0.25);
    // The first 16 samples are the delay line's: silence and the earlier block.
    Buffers<double> next(2, kFrames), nextOut(2, kFrames);
    fill(next, 2);
    ASSERT_EQ(run(i, next, nextOut, kFrames), kResultOk);
    // Starts at 16 because the samples before that carry the end of the earlier block. The factor
    // is 2 x 0.25 = 0.5: the gain set by the earlier automation holds without new points.
    for (int c = 0; c < 2; ++c)
        for (int s = kLatency; s < kFrames; ++s)
            ASSERT_EQ(nextOut.samples[size_t(c)][size_t(s)],
                      next.samples[size_t(c)][size_t(s - kLatency)] * 0.5);
}

// A queue of 100 points reaches the core as these 32 (the last always among them).
TEST_F(VSTProcessorTest, HundredPointAutomation)
{
    Instance i = make(nullptr, 44100.0, kSample64);
    ASSERT_NE(i.component, nullptr);
    constexpr int kFrames = 512;
    // The first 31 entries are k x 100 / 32 rounded down: k = 1 gives 3, k = 8 gives 25, k = 30
    // gives 93. The last would be 96 by that rule but is replaced by 99, so that the automation
    // ends on its final value.
    const int kChosen[] = {0,  3,  6,  9,  12, 15, 18, 21, 25, 28, 31, 34, 37, 40, 43, 46,
                           50, 53, 56, 59, 62, 65, 68, 71, 75, 78, 81, 84, 87, 90, 93, 99};
    Buffers<double> in(2, kFrames), out(2, kFrames);
    fill(in, 5);
    ParamChanges changes;
    // Held by reference so that the points land in the queue inside changes and not in a copy.
    auto& queue = changes.add(0);
    // Point p sits at sample 5p with value p / 100, so the last, 99, falls on sample 495, still
    // inside the block.
    for (int p = 0; p < 100; ++p)
        queue.points.emplace_back(p * 5, double(p) / 100.0);
    ASSERT_EQ(run(i, in, out, kFrames, &changes), kResultOk);

    std::vector<double> factor(kFrames, 1.0);
    size_t next = 0;
    double value = 0.5;
    for (int s = 0; s < kFrames; ++s)
    {
        // Each chosen value holds until the next chosen point, with no ramp. Point 1 at sample 5
        // is thinned out, so the factor stays 0 up to sample 14 and becomes 0.06 at sample 15,
        // where point 3 sits. The division is written as in the queue above, so both sides start
        // from identical doubles.
        while (next < std::size(kChosen) && kChosen[next] * 5 <= s)
            value = double(kChosen[next++]) / 100.0;
        factor[size_t(s)] = 2.0 * value;
    }
    expectGainOutput(in, out, factor);
}

TEST_F(VSTProcessorTest, FewPointsAllPass)
{
    Instance i = make(nullptr, 44100.0, kSample64);
    ASSERT_NE(i.component, nullptr);
    constexpr int kFrames = 64;
    Buffers<double> in(2, kFrames), out(2, kFrames);
    fill(in, 9);
    ParamChanges changes;
    // Two points are far below the 32 that can pass, so none may be thinned out. They give factors
    // of 0.5 from sample 20 and 2.0 from sample 40.
    changes.add(0).points = {{20, 0.25}, {40, 1.0}};
    ASSERT_EQ(run(i, in, out, kFrames, &changes), kResultOk);
    std::vector<double> factor(kFrames);
    for (int s = 0; s < kFrames; ++s)
        factor[size_t(s)] = s < 20 ? 1.0 : s < 40 ? 0.5 : 2.0;
    expectGainOutput(in, out, factor);
}

TEST_F(VSTProcessorTest, LatencyAndTail)
{
    Instance i = make(nullptr, 44100.0);
    ASSERT_NE(i.component, nullptr);
    // The tail is a fixed time, not a fixed number of samples: 0.4 s x 44100 = 17640 here, and 0.4
    // s x 48000 = 19200 after the new set-up below.
    EXPECT_EQ(i.processor->getTailSamples(), 17640u);
    const uint32 latency = i.processor->getLatencySamples();
    EXPECT_EQ(latency, uint32(kLatency));
    // The reported latency is where an impulse comes out.
    Buffers<float> in(2, 64), out(2, 64);
    // A single 1.0 at sample 0 makes the index of the output's maximum equal to the delay.
    in.samples[0][0] = in.samples[1][0] = 1.0f;
    ASSERT_EQ(run(i, in, out, 64), kResultOk);
    const auto peak = std::max_element(out.samples[0].begin(), out.samples[0].end()) - out.samples[0].begin();
    EXPECT_EQ(uint32(peak), latency);

    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    // A new set-up only while inactive.
    ASSERT_EQ(i.component->setActive(false), kResultOk);
    ASSERT_EQ(i.processor->setupProcessing(setup), kResultOk);
    EXPECT_EQ(i.processor->getTailSamples(), 19200u);
}

// \name State

TEST_F(VSTProcessorTest, StateRoundTripGivesIdenticalOutput)
{
    Instance a = make(nullptr, 44100.0, kSample64);
    Instance b = make(nullptr, 44100.0, kSample64);
    ASSERT_TRUE(a.component && b.component);
    // Both values differ from a fresh instance's, so a setState that did nothing would leave b
    // audibly and visibly different from a.
    ASSERT_EQ(a.controller->setParamNormalized(0, 0.3), kResultOk);
    ASSERT_EQ(a.controller->setParamNormalized(999, 1.0), kResultOk);

    auto* stream = new MemoryStream;
    ASSERT_EQ(a.component->getState(stream), kResultOk);
    // getState leaves the position at the end of what it wrote; without rewinding, setState would
    // find nothing to read.
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    ASSERT_EQ(b.component->setState(stream), kResultOk);
    stream->release();

    constexpr int kFrames = 256;
    Buffers<double> in(2, kFrames), outA(2, kFrames), outB(2, kFrames);
    fill(in, 3);
    ASSERT_EQ(run(a, in, outA, kFrames), kResultOk);
    ASSERT_EQ(run(b, in, outB, kFrames), kResultOk);
    // Compares bytes rather than values, so even a zero with the other sign would count as a
    // difference.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(std::memcmp(outA.samples[size_t(c)].data(), outB.samples[size_t(c)].data(),
                              kFrames * sizeof(double)),
                  0);
    EXPECT_DOUBLE_EQ(b.controller->getParamNormalized(999), 1.0);
}

TEST_F(VSTProcessorTest, FailedWriteIsAnError)
{
    Instance i = make();
    ASSERT_NE(i.component, nullptr);
    // The full length is measured first so that the cuts can be placed: nothing at all, around the
    // first four bytes, halfway, and one byte short.
    const size_t full = saveState(i).size();
    for (size_t limit : {size_t(0), size_t(3), size_t(4), full / 2, full - 1})
    {
        LimitedStream stream({}, limit, false);
        EXPECT_EQ(i.component->getState(&stream), kResultFalse) << "limit " << limit;
        // The stream lives on the stack, so a reference kept after a failed getState would outlive
        // it. The count must be back at the one it started with.
        EXPECT_EQ(stream.refs, 1);
    }
}

TEST_F(VSTProcessorTest, ShortReadChangesNothing)
{
    Instance source = make();
    Instance target = make();
    ASSERT_TRUE(source.component && target.component);
    // Values away from the target's defaults, so that a load applied in part would show in the
    // target's saved bytes.
    ASSERT_EQ(source.controller->setParamNormalized(0, 0.9), kResultOk);
    ASSERT_EQ(source.controller->setParamNormalized(999, 0.5), kResultOk);
    const std::vector<char> bytes = saveState(source);
    // The reference for each cut below: two four-byte fields and three eight-byte values make 32
    // bytes, so lengths 0 to 31 each end the data too early.
    const std::vector<char> before = saveState(target);
    // Every cut inside the values, short or failing.
    for (size_t limit = 0; limit < 4 + 4 + 3 * 8; ++limit)
        for (bool failHard : {false, true})
        {
            // Each length is tried twice: once the stream just runs out, once it reports an error.
            LimitedStream stream(bytes, limit, failHard);
            EXPECT_EQ(target.component->setState(&stream), kResultFalse) << "limit " << limit;
            ASSERT_EQ(saveState(target), before) << "limit " << limit << " changed the state";
        }
    // The counterpart to the cuts: the same bytes in full are accepted, so the refusals above came
    // from the missing end and not from the content.
    LimitedStream whole(bytes, bytes.size(), false);
    EXPECT_EQ(target.component->setState(&whole), kResultOk);
    EXPECT_DOUBLE_EQ(target.controller->getParamNormalized(0), 0.9);
}

TEST_F(VSTProcessorTest, ChannelContextNameReachesTheCore)
{
    Instance i = make();
    ASSERT_NE(i.component, nullptr);
    Ref<ChannelContext::IInfoListener> listener(query<ChannelContext::IInfoListener>(i.component));
    ASSERT_TRUE(listener);
    auto* list = new HostAttributeList;
    // The accented letter lies outside ASCII on purpose: it is one UTF-16 unit here and must
    // arrive as two UTF-8 bytes.
    list->setString(ChannelContext::kChannelNameKey, reinterpret_cast<const TChar*>(u"Drums \u00e9"));
    EXPECT_EQ(listener->setChannelContextInfos(list), kResultOk);
    list->release();
    // Speaker labels too, through an arrangement change; the sidechain's only
    // while its bus is active.
    SpeakerArrangement in[2] = {SpeakerArr::kStereo, SpeakerArr::kMono};
    SpeakerArrangement out = SpeakerArr::kStereo;
    // Layouts and bus activations change only while inactive.
    ASSERT_EQ(i.component->setActive(false), kResultOk);
    ASSERT_EQ(i.processor->setBusArrangements(in, 2, &out, 1), kResultTrue);

    // The test core writes what it was told after its values.
    const auto tail = [&]
    {
        const std::vector<char> state = saveState(i);
        // Skips 4 + 4 + 3 x 8 + 8 + 4 = 44 bytes, the numeric part in front of the texts. If the
        // saved layout changes, this sum must follow, and so must the loop limit in
        // ShortReadChangesNothing.
        return std::string(state.begin() + 4 + 4 + 3 * 8 + 8 + 4, state.end());
    };
    // The name takes eight bytes in UTF-8; the ninth is its terminating zero, compared as well so
    // that a longer name would not pass.
    EXPECT_EQ(tail().substr(0, std::strlen("Drums \xc3\xa9") + 1), std::string("Drums \xc3\xa9", 9));
    // The strings are built with explicit lengths because they contain zeros that would otherwise
    // end them. Here the main bus's labels are followed directly by another zero: the sidechain's
    // label is empty while its bus is inactive.
    EXPECT_NE(tail().find(std::string("\0L R\0\0", 6)), std::string::npos);
    ASSERT_EQ(i.component->activateBus(kAudio, kInput, 1, true), kResultTrue);
    // With the bus active its mono label M stands between the two zeros, hence seven bytes instead
    // of six.
    EXPECT_NE(tail().find(std::string("\0L R\0M\0", 7)), std::string::npos);
    // A new arrangement keeps the activation.
    ASSERT_EQ(i.processor->setBusArrangements(in, 2, &out, 1), kResultTrue);
    EXPECT_NE(tail().find(std::string("\0L R\0M\0", 7)), std::string::npos);
    ASSERT_EQ(i.component->activateBus(kAudio, kInput, 1, false), kResultTrue);
    // Switching the bus off takes the label away again, although the arrangement itself has not
    // changed.
    EXPECT_NE(tail().find(std::string("\0L R\0\0", 6)), std::string::npos);
}

} // namespace
