/*
 * Gives a plug-in the default behaviour of component, processor and controller in one object. Host
 * calls about buses go through getBusList, which maps media type and direction to one of four
 * lists; the add methods fill these lists and terminate empties them. Processing settings reach
 * processSetup through setupProcessing, after canProcessSampleSize has agreed to the sample size.
 * Calls with no sensible default answer kNotImplemented, for a derived class to override.
 */
#include "Plugin/VST/SingleComponentEffect.h"

#include "pluginterfaces/base/ibstream.h"

namespace Steinberg::Vst
{

SingleComponentEffect::SingleComponentEffect()
    : audioInputs(kAudio, kInput)
    , audioOutputs(kAudio, kOutput)
    , eventInputs(kEvent, kInput)
    , eventOutputs(kEvent, kOutput)
{
    // Start values, so that getProcessSetup returns something usable before the host has called
    // setupProcessing.
    processSetup.processMode = kRealtime;
    processSetup.symbolicSampleSize = kSample32;
    processSetup.maxSamplesPerBlock = 1024;
    processSetup.sampleRate = 44100.0;
}

SingleComponentEffect::~SingleComponentEffect() = default;

tresult PLUGIN_API SingleComponentEffect::initialize(FUnknown* context)
{
    return EditController::initialize(context);
}

// Emptying the lists gives up their references, so bus pointers kept from the add methods must not
// be used afterwards. It also lets a later initialize declare the buses again without doubling
// them.
tresult PLUGIN_API SingleComponentEffect::terminate()
{
    parameters.removeAll();
    audioInputs.clear();
    audioOutputs.clear();
    eventInputs.clear();
    eventOutputs.clear();
    return EditController::terminate();
}

tresult PLUGIN_API SingleComponentEffect::getControllerClassId(TUID)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setIoMode(IoMode)
{
    return kNotImplemented;
}

// Any direction other than kInput selects the output list. A media type that is neither audio nor
// event gives null, which callers turn into a count of 0 or kInvalidArgument.
BusList* SingleComponentEffect::getBusList(MediaType type, BusDirection dir)
{
    if (type == kAudio)
        return dir == kInput ? &audioInputs : &audioOutputs;
    if (type == kEvent)
        return dir == kInput ? &eventInputs : &eventOutputs;
    return nullptr;
}

int32 PLUGIN_API SingleComponentEffect::getBusCount(MediaType type, BusDirection dir)
{
    BusList* list = getBusList(type, dir);
    return list ? static_cast<int32>(list->size()) : 0;
}

tresult PLUGIN_API SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index,
                                                     BusInfo& info)
{
    BusList* list = getBusList(type, dir);
    // Valid indexes run from 0 to size - 1, so an empty list refuses each index.
    if (!list || index < 0 || index >= static_cast<int32>(list->size()))
        return kInvalidArgument;
    Bus* bus = list->at(size_t(index));
    // The lists know their media type and direction, not the single bus, so both are filled in
    // here and getInfo adds the rest.
    info.mediaType = type;
    info.direction = dir;
    return bus->getInfo(info) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index,
                                                      TBool state)
{
    BusList* list = getBusList(type, dir);
    if (!list || index < 0 || index >= static_cast<int32>(list->size()))
        return kInvalidArgument;
    list->at(size_t(index))->setActive(state);
    return kResultTrue;
}

// Reports success without doing anything, so a derived class needs an override only if it has work
// to do when switched on or off.
tresult PLUGIN_API SingleComponentEffect::setActive(TBool)
{
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::setState(IBStream*)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::getState(IBStream*)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                             SpeakerArrangement* outputs, int32 numOuts)
{
    // Both checks come before the first change, so a refused call leaves every bus as it was. With
    // one input and two outputs declared, an offer of one and one gives kResultFalse.
    if (numIns < 0 || numOuts < 0 || numIns != static_cast<int32>(audioInputs.size()) ||
        numOuts != static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    // A null array is fine as long as its count is 0, as for an instrument without audio inputs.
    if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kInvalidArgument;
    // The lists hold plain Bus pointers; FCast gives null for a bus that is not an AudioBus, and
    // such a bus is passed over.
    for (int32 i = 0; i < numIns; ++i)
        if (auto* bus = FCast<AudioBus>(audioInputs.at(size_t(i))))
            bus->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        if (auto* bus = FCast<AudioBus>(audioOutputs.at(size_t(i))))
            bus->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index,
                                                            SpeakerArrangement& arr)
{
    BusList* list = getBusList(kAudio, dir);
    if (!list || index < 0 || index >= static_cast<int32>(list->size()))
        return kInvalidArgument;
    // arr is written only after the cast has succeeded, so it keeps the caller's value on failure.
    auto* bus = FCast<AudioBus>(list->at(size_t(index)));
    if (!bus)
        return kResultFalse;
    arr = bus->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API SingleComponentEffect::setupProcessing(ProcessSetup& setup)
{
    // This is a virtual call: a derived class that accepts 64-bit samples in canProcessSampleSize
    // widens this check too. A refused setup leaves the previous processSetup in place.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
        return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::setProcessing(TBool)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::process(ProcessData&)
{
    return kNotImplemented;
}

AudioBus* SingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType,
                                               int32 flags)
{
    auto* bus = new AudioBus(name, busType, flags, arr);
    // The new bus starts with one reference, and false makes the IPtr take it over without adding
    // another. With true the count would be 2 and the bus would never be freed. The returned
    // pointer holds no reference of its own.
    audioInputs.push_back(IPtr<Bus>(bus, false));
    return bus;
}

AudioBus* SingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType,
                                                int32 flags)
{
    auto* bus = new AudioBus(name, busType, flags, arr);
    audioOutputs.push_back(IPtr<Bus>(bus, false));
    return bus;
}

EventBus* SingleComponentEffect::addEventInput(const TChar* name, int32 channels, BusType busType,
                                               int32 flags)
{
    auto* bus = new EventBus(name, busType, flags, channels);
    eventInputs.push_back(IPtr<Bus>(bus, false));
    return bus;
}

// Lets a derived class declare a new set of audio buses. The released buses are destroyed unless
// someone else holds a reference, so earlier returned pointers may dangle.
tresult SingleComponentEffect::removeAudioBusses()
{
    audioInputs.clear();
    audioOutputs.clear();
    return kResultOk;
}

// Covers eventOutputs as well, although no add method here fills it; a derived class can reach
// that protected list directly.
tresult SingleComponentEffect::removeEventBusses()
{
    eventInputs.clear();
    eventOutputs.clear();
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::queryInterface(const TUID iid, void** obj)
{
    // IPluginBase is reached through three bases; all forward to the one initialize.
    if (FUnknownPrivate::iidEqual(iid, IPluginBase::iid))
    {
        // The caller receives a counted reference. The cast goes by way of IComponent because a
        // direct cast to IPluginBase would be ambiguous among the three bases.
        addRef();
        *obj = static_cast<IPluginBase*>(static_cast<IComponent*>(this));
        return kResultOk;
    }
    // Each macro returns at once on a match. These two interfaces come from this class and not
    // from EditController, so they must be tried before the base class is asked.
    QUERY_INTERFACE(iid, obj, IComponent::iid, IComponent)
    QUERY_INTERFACE(iid, obj, IAudioProcessor::iid, IAudioProcessor)
    return EditController::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst
