/*
 * Presents a zun::CAudioPluginCore to a VST3 host as one object that is both processor and
 * controller. The core's parameters live in m_params and the program parameter in the SDK's
 * container, so parameter calls try m_params first and then fall back to SingleComponentEffect.
 * Automation goes from process() straight to the core as events, and publishToHost, run by a timer
 * and by many controller calls, brings the results back to the host. The atomic flags for activity
 * and processing decide when buses may change and when pending changes may be settled outside the
 * audio blocks. Most calls do no core work until initialize has succeeded.
 */
#include "Plugin/VST/CAudioWrapperVST3.h"

#include "Plugin/VST/CAudioWrapperVST3Editor.h"
#include "Plugin/VST/CAudioWrapperVST3ProgramParameter.h"
#include "Plugin/VST/CVSTStreams.h"
#include "Plugin/VST/VSTStrings_p.h"
#include "Platform/CHostRunLoop.h"

#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace vst_arrangements
{

// Picks the largest layout that fits into n channels. The rows run from eight channels down, so
// the first match is the largest: n = 12 gives the eight-channel row and n = 2 gives 0x3. Below
// one channel nothing matches and mono is returned.
SpeakerArrangement standard(int n)
{
    static constexpr struct
    {
        // Must equal the number of bits set in the arrangement, because setBusArrangements counts
        // channels by those bits. 0x10B, for example, has four.
        int channels;
        SpeakerArrangement arrangement;
    } kRows[] = {
        {8, 0x63F}, {7, 0x63B}, {6, 0x3F}, {5, 0x3B}, {4, 0x10B}, {3, 0x103}, {2, 0x3}, {1, 0x80000},
    };
    for (const auto& row : kRows)
        if (row.channels <= n)
            return row.arrangement;
    return 0x80000;
}

// The index is the bit position in a speaker arrangement, so the order of the names is fixed: bit
// 0 is "L" and bit 19, the mono value 0x80000, is "M". Bits from 28 up have no name and give an
// empty string.
const char* speakerName(int bit)
{
    static constexpr const char* kNames[] = {
        "L",   "R",   "C",   "Lfe", "Ls",   "Rs", "Lc",  "Rc",  "S",   "Sl",  "Sr",  "Tm",  "Tfl", "Tfc",
        "Tfr", "Trl", "Trc", "Trr", "Lfe2", "M",  "B-W", "B-X", "B-Y", "B-Z", "Tsl", "Tsr", "Lcs", "Rcs"};
    return bit >= 0 && bit < int(sizeof(kNames) / sizeof(kNames[0])) ? kNames[bit] : "";
}

} // namespace vst_arrangements

namespace
{

// Each set bit stands for one channel, so an arrangement of 0 has no channels.
int channelCount(SpeakerArrangement arrangement)
{
    return std::popcount(uint64_t(arrangement));
}

// Whether every one of the bus's channels is flagged silent.
bool allSilent(const AudioBusBuffers& bus)
{
    if (bus.numChannels <= 0)
        return true;
    // Shifting a 64-bit value by 64 is undefined, hence the separate case for wide buses. For two
    // channels the mask is binary 11, so flags of 01 leave the bus not silent.
    const uint64 mask = bus.numChannels >= 64 ? ~uint64(0) : (uint64(1) << bus.numChannels) - 1;
    return (bus.silenceFlags & mask) == mask;
}

// The result has lost its sample type, so the same is64 must reach the core in the stream format,
// or it would read the buffers at the wrong width.
void* const* busBuffers(const AudioBusBuffers& bus, bool is64)
{
    return is64 ? reinterpret_cast<void* const*>(bus.channelBuffers64)
                : reinterpret_cast<void* const*>(bus.channelBuffers32);
}

} // namespace

// The wrapper has several FUnknown bases, so the conversion has to name one path, here through
// IAudioProcessor. The wrapper takes over the core and deletes it in its destructor.
FUnknown* CAudioWrapperVST3::createInstance(void*)
{
    zun::CAudioPluginCore* core = zun::createAudioPluginCore();
    if (!core)
        return nullptr;
    auto* wrapper = new CAudioWrapperVST3(core);
    return static_cast<IAudioProcessor*>(wrapper);
}

// Unit 0 is the root and stays at m_units[0] for the object's life. Its program list is filled in
// by initialize, once the core can tell how many programs it has.
CAudioWrapperVST3::CAudioWrapperVST3(zun::CAudioPluginCore* core)
    : m_core(core)
{
    UnitInfo& root = m_units.emplace_back();
    root.id = kRootUnitId;
    root.parentUnitId = kNoParentUnitId;
    vst_strings::toUTF16("Root", root.name, 128);
    root.programListId = kNoProgramListId;
}

CAudioWrapperVST3::~CAudioWrapperVST3()
{
    // The timer's tick calls publishToHost on this object and so uses the core: it has to stop
    // before either is taken apart.
    stopPublisherTimer();
    // The parameters call into the core: they go first.
    parameters.removeAll();
    delete m_core;
}

// The core is initialised only once. terminate leaves m_initialised set, so a later initialize
// skips the core and only declares the buses and parameters and starts the timer again.
tresult PLUGIN_API CAudioWrapperVST3::initialize(FUnknown* context)
{
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk)
        return result;
    if (!m_initialised)
    {
        if (!m_core)
        {
            zun::showErrorDialog(
                zun::raiseError("@zunstr_CAudioWrapperVST3_initialize_NoCore No plug-in core."));
            return kResultFalse;
        }
        if (zun::CError* e = m_core->init(*this))
        {
            zun::showErrorDialog(zun::passError(e));
            return kResultFalse;
        }
        m_core->onHostInitialized();
        m_units[0].programListId = m_core->programCount() > 0 ? kProgramListId : kNoProgramListId;
        // Set last on purpose: the callbacks the core may raise during its own initialisation test
        // this flag and stay away from the host until then.
        m_initialised = true;
    }
    declareBusesAndParameters();
    startPublisherTimer(context);
    return kResultOk;
}

// Works only where the host's context offers the Linux run loop. Without it there is no periodic
// pass, and publishToHost runs only from the calls that invoke it directly. An existing m_hostLoop
// means the timer is already running.
void CAudioWrapperVST3::startPublisherTimer(FUnknown* context)
{
    if (m_hostLoop || !context)
        return;
    Linux::IRunLoop* hostLoop = nullptr;
    if (context->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&hostLoop)) != kResultOk ||
        !hostLoop)
        return;
    m_hostLoop = std::make_unique<zun::platform::CHostRunLoop>(hostLoop);
    // Gives back the reference that queryInterface added.
    hostLoop->release();
    // The lambda captures nothing so that it can serve as a plain function pointer; the object
    // travels in the user argument instead.
    const auto tick = [](uint64_t, void* user)
    {
        static_cast<CAudioWrapperVST3*>(user)->publishToHost();
    };
    // On failure both members are cleared, so stopPublisherTimer has nothing to undo and a later
    // start can try again.
    if (m_hostLoop->installTimer(kPublishInterval, tick, this, m_publishTimer) != zun::platform::kRunLoopOk)
    {
        m_publishTimer = 0;
        m_hostLoop.reset();
    }
}

// May run twice, from terminate and again from the destructor; the second call finds no loop and
// does nothing. The timer is removed while the loop object still exists.
void CAudioWrapperVST3::stopPublisherTimer()
{
    if (m_hostLoop && m_publishTimer)
        m_hostLoop->removeTimer(m_publishTimer);
    m_publishTimer = 0;
    m_hostLoop.reset();
}

void CAudioWrapperVST3::publishToHost()
{
    // A host may ask for values from any thread: only one pass runs, and the core
    // does nothing off its main thread.
    if (!m_initialised || m_publishing.exchange(true))
        return;
    // Comes before the requests are taken, so that a restart request raised by this work goes out
    // in the same pass.
    m_core->publishAudioThreadWork();
    // Without a handler the requests wait for one.
    if (IComponentHandler* handler = componentHandler)
    {
        const uint32_t requests = m_core->takeHostRestartRequests();
        // Both kinds of request are merged into one restartComponent call. The host may answer it
        // by calling getParamNormalized, which publishes again; m_publishing is still set then, so
        // the nested call returns at once instead of recursing.
        int32 flags = 0;
        if (requests & zun::CAudioHostRestart::kLatency)
            flags |= kLatencyChanged;
        if (requests & zun::CAudioHostRestart::kParamValues)
            flags |= kParamValuesChanged;
        if (flags)
            handler->restartComponent(flags);
    }
    m_publishing.store(false);
}

// Host automation reaches the core from the audio thread without the parameter
// object: the object takes the core's value here, on the main thread.
int32 PLUGIN_API CAudioWrapperVST3::getParameterCount()
{
    return m_params.count() + SingleComponentEffect::getParameterCount();
}

// The core's parameters come first and the container's follow. With 40 core parameters, index 40
// is the container's index 0, which is the program parameter.
tresult PLUGIN_API CAudioWrapperVST3::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    if (paramIndex < m_params.count())
        return m_params.info(paramIndex, info) ? kResultTrue : kResultFalse;
    return SingleComponentEffect::getParameterInfo(paramIndex - m_params.count(), info);
}

tresult PLUGIN_API CAudioWrapperVST3::getParamStringByValue(ParamID tag, ParamValue valueNormalized,
                                                            String128 string)
{
    // A tag in m_params is also the core's parameter index, which is why it can be cast and passed
    // on. Other tags belong to the container.
    if (!m_params.contains(tag))
        return SingleComponentEffect::getParamStringByValue(tag, valueNormalized, string);
    vst_strings::toUTF16(m_core->paramToText(int32_t(tag), valueNormalized), string, 128);
    return kResultTrue;
}

tresult PLUGIN_API CAudioWrapperVST3::getParamValueByString(ParamID tag, TChar* string,
                                                            ParamValue& valueNormalized)
{
    if (!m_params.contains(tag))
        return SingleComponentEffect::getParamValueByString(tag, string, valueNormalized);
    // Parsing works on a copy, so text the core does not accept leaves the host's value as it was.
    double value = valueNormalized;
    if (m_core->paramFromText(int32_t(tag), vst_strings::fromUTF16(string, 128), value))
        valueNormalized = value;
    return kResultTrue;
}

// The core's parameters are normalised only: plain is normalised.
ParamValue PLUGIN_API CAudioWrapperVST3::normalizedParamToPlain(ParamID tag, ParamValue valueNormalized)
{
    if (!m_params.contains(tag))
        return SingleComponentEffect::normalizedParamToPlain(tag, valueNormalized);
    return valueNormalized;
}

ParamValue PLUGIN_API CAudioWrapperVST3::plainParamToNormalized(ParamID tag, ParamValue plainValue)
{
    if (!m_params.contains(tag))
        return SingleComponentEffect::plainParamToNormalized(tag, plainValue);
    return plainValue;
}

ParamValue PLUGIN_API CAudioWrapperVST3::getParamNormalized(ParamID tag)
{
    // Automation parked by the audio thread is published first, then the core's value is copied
    // into m_params, so the host reads the current value and not the last cached one.
    publishToHost();
    refreshFromCore(tag);
    if (m_params.contains(tag))
        return m_params.value(tag);
    return SingleComponentEffect::getParamNormalized(tag);
}

// The parked automation goes first, so that this value is the later one on both
// sides; what the change raises is reported after it. The object learns the
// core's value before the SDK compares against it: automation may have moved the
// core away from what the object cached, and a host value equal to that stale
// cache would be dropped instead of reaching the core.
tresult PLUGIN_API CAudioWrapperVST3::setParamNormalized(ParamID tag, ParamValue value)
{
    publishToHost();
    refreshFromCore(tag);
    tresult result = kResultTrue;
    if (m_params.contains(tag))
        m_params.setFromHost(*m_core, tag, value);
    else
        result = SingleComponentEffect::setParamNormalized(tag, value);
    settleIfStopped();
    publishToHost();
    return result;
}

// Lets the core work off its changes only when no block can be running. A host that never calls
// setProcessing leaves m_hostProcessing false even while it processes, so for such a host the
// component must also be inactive. Once setProcessing(true) has been seen, a false
// m_hostProcessing is enough, even while active.
void CAudioWrapperVST3::settleIfStopped()
{
    if (m_initialised && !m_hostProcessing.load() && (!m_active.load() || m_hostUsesSetProcessing.load()))
        m_core->settleChanges();
}

// Copies through setQuietly rather than setFromHost, which is the path that takes a host value to
// the core. Tags at or above the core's parameter count are left alone.
void CAudioWrapperVST3::refreshFromCore(ParamID tag)
{
    if (m_initialised && tag < ParamID(m_core->paramCount()) && m_params.contains(tag))
        m_params.setQuietly(m_core->paramNormalized(int32_t(tag)), tag);
}

tresult PLUGIN_API CAudioWrapperVST3::terminate()
{
    // No tick may arrive while the parameters are being cleared.
    stopPublisherTimer();
    // The container owns the program parameter and drops it here.
    m_programParameter = nullptr;
    m_params.clear();
    return SingleComponentEffect::terminate();
}

// Rebuilds everything from empty, so a repeated initialize leaves no duplicates. The sidechain
// exists only if the core uses one, and it starts inactive.
void CAudioWrapperVST3::declareBusesAndParameters()
{
    removeAudioBusses();
    removeEventBusses();
    addAudioInput(STR16("Audio In"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    addAudioOutput(STR16("Audio Out"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    if (m_core->useSidechain())
        addAudioInput(STR16("Sidechain"), SpeakerArr::kStereo, kAux, 0);
    addEventInput(STR16("MIDI In"), 1, kMain, BusInfo::kDefaultActive);

    parameters.removeAll();
    m_programParameter = nullptr;
    m_params.clear();
    // Drops the group units of an earlier pass and keeps the root at index 0.
    m_units.resize(1);
    const int32_t count = m_core->paramCount();
    m_params.reserve(count);
    std::vector<bool> declared(size_t(count > 0 ? count : 0), false);
    // Runs parallel to m_units, so that a name's position is its unit id. Entry 0 stands for the
    // root and is left out of the search.
    std::vector<zun::CString> unitNames(1);
    // Declares an index at most once and ignores one out of range, so the core's list may repeat
    // entries without harm.
    const auto declare = [&](int32_t index)
    {
        if (index < 0 || index >= count || declared[size_t(index)])
            return;
        declared[size_t(index)] = true;
        const zun::CString group = m_core->paramGroupName(index);
        UnitID unit = kRootUnitId;
        if (!group.isEmpty())
        {
            const auto found = std::find(unitNames.begin() + 1, unitNames.end(), group);
            // For a new group, found is the end, so the difference is the next free id. Groups A,
            // B, A give units 1, 2, 1. The id must be taken before push_back, which can invalidate
            // the iterator.
            unit = UnitID(found - unitNames.begin());
            if (found == unitNames.end())
            {
                unitNames.push_back(group);
                UnitInfo& added = m_units.emplace_back();
                added.id = unit;
                added.parentUnitId = kRootUnitId;
                vst_strings::toUTF16(group, added.name, 128);
                added.programListId = kNoProgramListId;
            }
        }
        m_params.declare(*m_core, index, unit);
    };
    for (int32_t position = 0; position < count; ++position)
        declare(m_core->paramAtListPosition(position));
    // A core whose list leaves an index out still has it declared.
    for (int32_t i = 0; i < count; ++i)
        declare(i);
    // No programs, no program parameter (its step count would be negative).
    if (m_core->programCount() > 0)
    {
        // The container owns this object and m_programParameter only borrows it, so the pointer
        // has to be cleared wherever the container is emptied.
        m_programParameter = new CAudioWrapperVST3ProgramParameter(*m_core);
        parameters.addParameter(m_programParameter);
    }
}

// Corrects a layout it cannot take instead of dropping it: the buses are rebuilt with the
// corrected arrangement and kResultFalse tells the host to read them back. Only a layout used
// exactly as asked returns kResultTrue.
tresult PLUGIN_API CAudioWrapperVST3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                         SpeakerArrangement* outputs, int32 numOuts)
{
    // The audio thread may be inside process() with the buses as they are.
    if (numIns < 1 || numOuts < 1 || !inputs || !outputs || !m_initialised || m_active.load())
        return kResultFalse;
    const int n = m_core->internalChannelCount();
    SpeakerArrangement inArr = inputs[0];
    SpeakerArrangement outArr = outputs[0];
    // Stays 0 when the host names one input or the core uses no sidechain, and then no sidechain
    // bus is added below.
    SpeakerArrangement scArr = numIns >= 2 && m_core->useSidechain() ? inputs[1] : 0;
    int nIn = channelCount(inArr);
    int nOut = channelCount(outArr);
    const int nSc = channelCount(scArr);
    bool accepted = true;

    // With n = 2, a six-channel input becomes stereo and the answer is false. An output without
    // channels is not caught here but by the comparison of nIn and nOut.
    if (nIn < 1 || nIn > n)
    {
        nIn = n;
        inArr = vst_arrangements::standard(n);
        accepted = false;
    }
    if (nOut > n)
    {
        nOut = n;
        outArr = vst_arrangements::standard(n);
        accepted = false;
    }
    if (nSc >= 3)
    {
        scArr = SpeakerArr::kStereo;
        accepted = false;
    }
    if (nIn != nOut)
    {
        if (m_core->isSymmetricIO())
        {
            // The larger side wins: mono in and stereo out become stereo on both sides for a core
            // that needs equal counts.
            inArr = outArr = vst_arrangements::standard(nIn > nOut ? nIn : nOut);
            accepted = false;
        }
        else if (!(nIn == 1 && nOut == 2))
        {
            inArr = SpeakerArr::kMono;
            outArr = SpeakerArr::kStereo;
            accepted = false;
        }
        // Mono in, stereo out is the one asymmetric layout kept, and kept as asked.
    }

    // Read before removeAudioBusses, which discards the bus along with its state.
    bool sidechainActive = false;
    if (audioInputs.size() >= 2)
        if (Bus* bus = audioInputs.at(1))
            sidechainActive = bus->isActive();
    removeAudioBusses();
    addAudioInput(STR16("Audio In"), inArr, kMain, BusInfo::kDefaultActive);
    addAudioOutput(STR16("Audio Out"), outArr, kMain, BusInfo::kDefaultActive);
    if (nSc > 0)
    {
        AudioBus* sidechain = addAudioInput(STR16("Sidechain"), scArr, kAux, 0);
        // A new arrangement keeps the host's activation of the bus.
        if (sidechain && sidechainActive)
            sidechain->setActive(true);
    }
    updateChannelLabels();
    return accepted ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3::activateBus(MediaType type, BusDirection dir, int32 index, TBool state)
{
    if (m_active.load())
        return kResultFalse;
    const tresult result = SingleComponentEffect::activateBus(type, dir, index, state);
    // Only an audio input can change the labels, since the sidechain is labelled only while its
    // bus is active.
    if (result == kResultTrue && m_initialised && type == kAudio && dir == kInput)
        updateChannelLabels();
    return result;
}

void CAudioWrapperVST3::updateChannelLabels()
{
    SpeakerArrangement input = 0, sidechain = 0;
    if (!audioInputs.empty())
        if (auto* bus = FCast<AudioBus>(audioInputs.at(0)))
            input = bus->getArrangement();
    if (audioInputs.size() >= 2)
        if (auto* bus = FCast<AudioBus>(audioInputs.at(1)); bus && bus->isActive())
            sidechain = bus->getArrangement();
    setChannelLabels(input, sidechain);
}

// Walks the bits upwards, which is the channel order of a VST3 arrangement: 0x3 gives "L" then
// "R". A bit without a name still adds an empty label, so the number of labels equals the number
// of channels.
void CAudioWrapperVST3::setChannelLabels(SpeakerArrangement input, SpeakerArrangement sidechain)
{
    zun::CObjArray<zun::CString> in, sc;
    for (int bit = 0; bit < 64; ++bit)
    {
        if (uint64_t(input) & (uint64_t(1) << bit))
            in.add(zun::CString(vst_arrangements::speakerName(bit)));
        if (uint64_t(sidechain) & (uint64_t(1) << bit))
            sc.add(zun::CString(vst_arrangements::speakerName(bit)));
    }
    m_core->setChannelLabels(in, sc);
}

tresult PLUGIN_API CAudioWrapperVST3::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API CAudioWrapperVST3::getLatencySamples()
{
    return m_initialised ? m_core->latencySamples() : 0;
}

tresult PLUGIN_API CAudioWrapperVST3::setupProcessing(ProcessSetup& setup)
{
    if (!m_initialised || m_active.load())
        return kResultFalse;
    // The controller's values so far go through the graph before the new rate.
    publishToHost();
    // The rate and the offline mode change only between stop and start, so the core never
    // processes with half of the new setup.
    m_core->stopProcessing();
    m_core->setSampleRate(setup.sampleRate);
    m_core->setOffline(setup.processMode == kOffline);
    processSetup = setup;
    m_core->startProcessing();
    settleIfStopped();
    // The latency of the settings at the new rate, told before the host reads it.
    publishToHost();
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::setActive(TBool state)
{
    if (!m_initialised)
        return SingleComponentEffect::setActive(state);
    if (state)
    {
        // What the controller changed reaches the graph before any block runs.
        publishToHost();
        settleIfStopped();
        publishToHost();
    }
    // Set after the settling above: for a host that does not use setProcessing, settleIfStopped
    // would refuse to run once the component counts as active.
    m_active.store(state != 0);
    return SingleComponentEffect::setActive(state);
}

tresult PLUGIN_API CAudioWrapperVST3::setIoMode(IoMode mode)
{
    if (m_active.load())
        return kResultFalse;
    return SingleComponentEffect::setIoMode(mode);
}

tresult PLUGIN_API CAudioWrapperVST3::setProcessing(TBool state)
{
    if (!m_initialised)
        return kResultFalse;
    m_hostProcessing.store(state != 0);
    // Latched and not reset by setProcessing(false): it records that this host announces its
    // processing, which settleIfStopped relies on.
    if (state)
        m_hostUsesSetProcessing.store(true);
    if (state)
        m_core->startProcessing();
    else
        m_core->stopProcessing();
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::process(ProcessData& data)
{
    if (!m_initialised)
        return kResultOk;
    // Counts every call, even one without audio, for the editor to read. Relaxed order is enough
    // because no other data depends on the counter.
    m_processCalls.fetch_add(1, std::memory_order_relaxed);
    m_core->setHostTransport(data.processMode == kOffline,
                             data.processContext ? &data.processContext->tempo : nullptr);

    // Automation: the core applies each point itself when its block loop reaches
    // the point's sample; the parameter objects learn the value on the main thread.
    if (IParameterChanges* changes = data.inputParameterChanges)
    {
        const int32 paramCount = m_core->paramCount();
        const int32 queues = changes->getParameterCount();
        for (int32 q = 0; q < queues; ++q)
        {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (!queue)
                continue;
            // Core parameters use their index as id, so a larger id, which the core cannot know,
            // is skipped here.
            const ParamID id = queue->getParameterId();
            if (id >= ParamID(paramCount))
                continue;
            const int32 points = queue->getPointCount();
            if (points <= 0)
                continue;
            // At most 32 points reach the core, spread over the queue, the last always among them.
            const int32 m = points < 32 ? points : 32;
            for (int32 k = 0; k < m; ++k)
            {
                // With 100 points, k = 0, 1 and 30 pick points 0, 3 and 93, and k = 31 picks 99.
                // With 32 points or fewer the index is simply k. The 64-bit product cannot
                // overflow.
                const int32 index = k < m - 1 ? int32(int64_t(k) * points / m) : points - 1;
                int32 offset = 0;
                ParamValue value = 0;
                // A point that is not a number never reaches the audio.
                if (queue->getPoint(index, offset, value) != kResultOk || !std::isfinite(value))
                    continue;
                zun::CAudioHostEvent event;
                // A negative offset is moved to the start of the block; cast directly, it would
                // become a huge unsigned position.
                event.sampleOffset = uint32_t(offset < 0 ? 0 : offset);
                event.kind = zun::CAudioHostEvent::kHostParam;
                event.index = int32_t(id);
                event.value = value;
                (void)m_core->addHostEvent(event);
            }
        }
    }

    // A call without buses is how a host flushes parameter changes. The events are already queued
    // at this point, so only the audio is skipped.
    if (data.numInputs == 0 || data.numOutputs == 0 || !data.inputs || !data.outputs)
        return kResultOk;

    const bool is64 = data.symbolicSampleSize == kSample64;
    zun::CAudioStreamFormat format;
    format.is64 = is64;
    format.mainInputs = data.inputs[0].numChannels;
    if (data.numInputs >= 2 && data.inputs[1].numChannels > 0)
    {
        void* const* sc = busBuffers(data.inputs[1], is64);
        // A sidechain flagged silent on all its channels is treated like a missing one, and the
        // format keeps its default sidechain fields.
        if (sc && !allSilent(data.inputs[1]))
        {
            format.sidechainInputs = data.inputs[1].numChannels;
            format.sidechainBuffers = sc;
        }
    }
    format.outputs = data.outputs[0].numChannels;
    // Tells the host that no output channel may be assumed silent.
    data.outputs[0].silenceFlags = 0;
    m_core->setStreamFormat(format);

    void* const* in = busBuffers(data.inputs[0], is64);
    void* const* out = busBuffers(data.outputs[0], is64);
    // A host that announces channels without buffers gets no audio work, not a crash.
    if (data.numSamples > 0 && (in || format.mainInputs == 0) && (out || format.outputs == 0))
        m_core->process(in, out, data.numSamples);
    return kResultOk;
}

uint32 PLUGIN_API CAudioWrapperVST3::getTailSamples()
{
    if (!m_initialised)
        return 0;
    // Half a second at 44100 Hz gives 22050 samples. The negated comparison below also turns a NaN
    // into 0.
    const double samples = m_core->tailSeconds() * m_core->sampleRate();
    if (!(samples > 0.0))
        return 0;
    // Nearest, halves away from zero.
    const double rounded = std::trunc(samples + 0.49999999999999994);
    // The cap is the value VST3 reads as an infinite tail, and it keeps the cast in range.
    return rounded >= 4294967295.0 ? 0xFFFFFFFFu : uint32(rounded);
}

uint32 PLUGIN_API CAudioWrapperVST3::getProcessContextRequirements()
{
    return m_initialised && m_core->useHostBpm() ? uint32(IProcessContextRequirements::kNeedTempo) : 0u;
}

tresult PLUGIN_API CAudioWrapperVST3::setState(IBStream* state)
{
    if (!m_initialised || !state)
        return kResultFalse;
    CInputStreamVST stream(state);
    // The error object ends here, as the host only learns that the load failed. Changes are
    // published on both paths, but settled only after a load that succeeded.
    if (zun::CError* e = m_core->loadState(stream))
    {
        zun::deleteError(e);
        publishToHost();
        return kResultFalse;
    }
    settleIfStopped();
    publishToHost();
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getState(IBStream* state)
{
    if (!m_initialised || !state)
        return kResultFalse;
    COutputStreamVST stream(state);
    if (zun::CError* e = m_core->saveState(stream))
    {
        zun::deleteError(e);
        publishToHost();
        return kResultFalse;
    }
    publishToHost();
    return kResultOk;
}

IPlugView* PLUGIN_API CAudioWrapperVST3::createView(FIDString name)
{
    if (!m_initialised || !name || std::strcmp(name, ViewType::kEditor) != 0)
        return nullptr;
    // The size is brought up to date before the rectangle below reads it.
    m_core->updateWindowSize();
    ViewRect rect(0, 0, m_core->editorWidth(), m_core->editorHeight());
    auto* view = new CAudioWrapperVST3Editor(
        this, *m_core, rect, [this] { publishToHost(); },
        [this] { return m_processCalls.load(std::memory_order_relaxed); });
    // m_attachedEditor points only to a view that is currently attached. The comparison matters
    // when a second view attaches before the first one detaches: the late notice of the first must
    // not clear the second.
    view->setAttachNotice(
        [this](CAudioWrapperVST3Editor* attached, bool isAttached)
        {
            if (isAttached)
                m_attachedEditor = attached;
            else if (m_attachedEditor == attached)
                m_attachedEditor = nullptr;
        });
    return view;
}

bool CAudioWrapperVST3::requestHostResize(int32_t width, int32_t height)
{
    return m_attachedEditor && m_attachedEditor->requestResize(width, height);
}

tresult PLUGIN_API CAudioWrapperVST3::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex < 0 || size_t(unitIndex) >= m_units.size())
        return kResultFalse;
    info = m_units[size_t(unitIndex)];
    return kResultOk;
}

int32 PLUGIN_API CAudioWrapperVST3::getProgramListCount()
{
    // Tied to the program parameter, not to the core's count, so the list exists exactly when that
    // parameter does.
    return m_programParameter ? 1 : 0;
}

tresult PLUGIN_API CAudioWrapperVST3::getProgramListInfo(int32 listIndex, ProgramListInfo& info)
{
    if (listIndex != 0 || !m_programParameter)
        return kResultFalse;
    info.id = kProgramListId;
    vst_strings::toUTF16("Programs", info.name, 128);
    info.programCount = m_core->programCount();
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::getProgramName(ProgramListID listId, int32 programIndex, String128 name)
{
    if (listId != kProgramListId || !m_programParameter || programIndex < 0 ||
        programIndex >= m_core->programCount())
        return kResultFalse;
    // Goes through the parameter's own conversion, so a name in the list matches the text shown
    // for the same value.
    m_programParameter->toString(m_programParameter->toNormalized(programIndex), name);
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::selectUnit(UnitID unitId)
{
    if (unitId < 0 || size_t(unitId) >= m_units.size())
        return kResultFalse;
    // Unit ids equal their positions in m_units, which makes the range check above sufficient.
    m_selectedUnit = unitId;
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3::setChannelContextInfos(IAttributeList* list)
{
    if (!list || !m_initialised)
        return kResultOk;
    String128 name{};
    // The size is in bytes, 256 for 128 UTF-16 units. A list without a name leaves the core's
    // track name alone.
    if (list->getString(ChannelContext::kChannelNameKey, name, sizeof(name)) != kResultTrue)
        return kResultOk;
    name[127] = 0;
    m_core->setHostTrackName(vst_strings::fromUTF16(name, 128));
    return kResultOk;
}

void CAudioWrapperVST3::notifyHostParamChange(int32_t index, double normalized)
{
    // The cached value changes before performEdit tells the host about it.
    if (m_params.contains(ParamID(index)))
        m_params.setQuietly(normalized, ParamID(index));
    if (m_initialised)
        performEdit(ParamID(index), normalized);
}

void CAudioWrapperVST3::hostBeginEdit(int32_t index)
{
    // VST3 expects performEdit between beginEdit and endEdit, so hostEndEdit must follow each of
    // these calls.
    beginEdit(ParamID(index));
}

void CAudioWrapperVST3::hostEndEdit(int32_t index)
{
    endEdit(ParamID(index));
}

// The program's new value reaches the host with the other values through
// onHostParamValuesChanged: a program change is no edit of the user's.
void CAudioWrapperVST3::onHostProgramChange()
{
    if (!m_programParameter || !m_initialised)
        return;
    m_programParameter->setNormalizedQuietly(m_programParameter->toNormalized(m_core->currentProgram()));
    if (componentHandler)
    {
        IUnitHandler* unitHandler = nullptr;
        if (componentHandler->queryInterface(IUnitHandler::iid, reinterpret_cast<void**>(&unitHandler)) ==
                kResultOk &&
            unitHandler)
        {
            // -1 marks the whole list as changed rather than a single program.
            unitHandler->notifyProgramListChange(kProgramListId, -1);
            unitHandler->release();
        }
    }
}

void CAudioWrapperVST3::onHostParamValuesChanged()
{
    if (!m_initialised)
        return;
    // All cached values, and the program's, are brought up to date before restartComponent,
    // because the host may read them back during that call.
    for (int32_t i = 0; i < m_core->paramCount(); ++i)
        if (m_params.contains(ParamID(i)))
            m_params.setQuietly(m_core->paramNormalized(i), ParamID(i));
    if (m_programParameter)
        m_programParameter->setNormalizedQuietly(m_programParameter->toNormalized(m_core->currentProgram()));
    if (componentHandler)
        componentHandler->restartComponent(kParamValuesChanged);
}

tresult PLUGIN_API CAudioWrapperVST3::queryInterface(const TUID iid, void** obj)
{
    // Each macro returns as soon as its interface matches, so the base class is asked only for the
    // interfaces not named here.
    QUERY_INTERFACE(iid, obj, IUnitInfo::iid, IUnitInfo)
    QUERY_INTERFACE(iid, obj, IProcessContextRequirements::iid, IProcessContextRequirements)
    QUERY_INTERFACE(iid, obj, ChannelContext::IInfoListener::iid, ChannelContext::IInfoListener)
    return SingleComponentEffect::queryInterface(iid, obj);
}
