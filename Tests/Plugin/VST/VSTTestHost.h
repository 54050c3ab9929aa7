// The test host: loads a built bundle with dlopen as a Linux VST3 host does and
// offers the host-side objects the plug-in talks to (host application, component
// handler with IUnitHandler, parameter changes, failing streams). Host objects
// count their references and are owned by the test, which checks the counts.
#pragma once

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <dlfcn.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vst_test
{

// A bundle folder's binary: <name>.vst3/Contents/<machine>-linux/<name>.so.
inline std::string bundleBinary(const std::string& bundle)
{
    utsname u{};
    ::uname(&u);
    const size_t slash = bundle.find_last_of('/');
    std::string name = bundle.substr(slash == std::string::npos ? 0 : slash + 1);
    name = name.substr(0, name.size() - std::strlen(".vst3"));
    return bundle + "/Contents/" + u.machine + "-linux/" + name + ".so";
}

// A parameter's title or unit as the plain text the tests compare.
inline std::string narrow(const Steinberg::Vst::TChar* text)
{
    std::string out;
    for (int i = 0; i < 128 && text[i]; ++i)
        out += char(text[i]);
    return out;
}

struct LoadedBundle
{
    using GetFactory = Steinberg::IPluginFactory* (*)();
    using Entry = bool (*)(void*);
    using Exit = bool (*)();

    explicit LoadedBundle(const std::string& bundle)
    {
        handle = ::dlopen(bundleBinary(bundle).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
        {
            error = ::dlerror();
            return;
        }
        getFactory = reinterpret_cast<GetFactory>(::dlsym(handle, "GetPluginFactory"));
        entry = reinterpret_cast<Entry>(::dlsym(handle, "ModuleEntry"));
        exit = reinterpret_cast<Exit>(::dlsym(handle, "ModuleExit"));
    }
    ~LoadedBundle()
    {
        if (handle)
            ::dlclose(handle);
    }
    LoadedBundle(const LoadedBundle&) = delete;
    LoadedBundle& operator=(const LoadedBundle&) = delete;

    void* handle = nullptr;
    std::string error;
    GetFactory getFactory = nullptr;
    Entry entry = nullptr;
    Exit exit = nullptr;
};

// A test suite's bundle, loaded once for all its tests: its factory and the
// class id of its first class. The factory stays null when the bundle did not
// load or start (bundle->error may say why).
inline void loadSuiteBundle(const std::string& path, LoadedBundle*& bundle,
                            Steinberg::IPluginFactory*& factory, Steinberg::TUID& cid)
{
    bundle = new LoadedBundle(path);
    factory = nullptr;
    if (!bundle->handle || !bundle->entry || !bundle->getFactory || !bundle->entry(bundle->handle))
        return;
    factory = bundle->getFactory();
    Steinberg::PClassInfo info{};
    if (factory && factory->getClassInfo(0, &info) == Steinberg::kResultOk)
        std::memcpy(cid, info.cid, sizeof(Steinberg::TUID));
}

inline void unloadSuiteBundle(LoadedBundle*& bundle, Steinberg::IPluginFactory*& factory)
{
    if (factory)
        factory->release();
    factory = nullptr;
    if (bundle && bundle->exit)
        bundle->exit();
    delete bundle;
    bundle = nullptr;
}

template <typename I>
I* query(Steinberg::FUnknown* unknown)
{
    void* obj = nullptr;
    if (!unknown || unknown->queryInterface(I::iid, &obj) != Steinberg::kResultOk)
        return nullptr;
    return static_cast<I*>(obj);
}

// An interface pointer that gives its reference back.
template <typename I>
struct Ref
{
    Ref() = default;
    explicit Ref(I* p)
        : ptr(p)
    {
    }
    Ref(Ref&& o) noexcept
        : ptr(std::exchange(o.ptr, nullptr))
    {
    }
    Ref& operator=(Ref&& o) noexcept
    {
        std::swap(ptr, o.ptr);
        return *this;
    }
    ~Ref()
    {
        if (ptr)
            ptr->release();
    }
    I* operator->() const { return ptr; }
    I* get() const { return ptr; }
    explicit operator bool() const { return ptr != nullptr; }
    I* ptr = nullptr;
};

// The names of the first program list, as a host's program menu lists them: false
// when the list or one of its names cannot be read (such a name reads "?").
inline bool readProgramNames(Steinberg::Vst::IUnitInfo* units, std::vector<std::string>& names)
{
    names.clear();
    Steinberg::Vst::ProgramListInfo list{};
    if (!units || units->getProgramListInfo(0, list) != Steinberg::kResultOk)
        return false;
    bool all = true;
    for (Steinberg::int32 p = 0; p < list.programCount; ++p)
    {
        Steinberg::Vst::String128 name{};
        const bool read = units->getProgramName(list.id, p, name) == Steinberg::kResultOk;
        names.push_back(read ? narrow(name) : std::string("?"));
        all = all && read;
    }
    return all;
}

// A host's last steps with an instance it made: terminate it and give back the
// last reference (false when the instance outlives it), release the factory and
// leave and unload the module (false when its exit fails).
inline bool unloadPlugin(Steinberg::Vst::IComponent* component, Steinberg::IPluginFactory* factory,
                         std::unique_ptr<LoadedBundle>& bundle)
{
    bool clean = true;
    if (component)
    {
        component->terminate();
        clean = component->release() == 0u;
    }
    if (factory)
        factory->release();
    if (bundle && bundle->exit)
        clean = bundle->exit() && clean;
    bundle.reset();
    return clean;
}

// Reference counting of host objects the test owns: releases never delete.
#define VST_TEST_COUNTED                                                                                     \
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE                                                      \
    {                                                                                                        \
        return ++refs;                                                                                       \
    }                                                                                                        \
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE                                                     \
    {                                                                                                        \
        return --refs;                                                                                       \
    }                                                                                                        \
    int refs = 1;

class ParamQueue final : public Steinberg::Vst::IParamValueQueue
{
public:
    explicit ParamQueue(Steinberg::Vst::ParamID id)
        : m_id(id)
    {
    }
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() SMTG_OVERRIDE { return m_id; }
    Steinberg::int32 PLUGIN_API getPointCount() SMTG_OVERRIDE { return Steinberg::int32(points.size()); }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) SMTG_OVERRIDE
    {
        if (index < 0 || index >= getPointCount())
            return Steinberg::kResultFalse;
        sampleOffset = points[size_t(index)].first;
        value = points[size_t(index)].second;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) SMTG_OVERRIDE
    {
        index = getPointCount();
        points.emplace_back(sampleOffset, value);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE
    {
        QUERY_INTERFACE(iid, obj, Steinberg::Vst::IParamValueQueue::iid, Steinberg::Vst::IParamValueQueue)
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    VST_TEST_COUNTED
    std::vector<std::pair<Steinberg::int32, double>> points;

private:
    Steinberg::Vst::ParamID m_id;
};

class ParamChanges : public Steinberg::Vst::IParameterChanges
{
public:
    Steinberg::int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE { return Steinberg::int32(queues.size()); }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) SMTG_OVERRIDE
    {
        return index >= 0 && index < getParameterCount() ? queues[size_t(index)].get() : nullptr;
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) SMTG_OVERRIDE
    {
        index = getParameterCount();
        queues.push_back(std::make_unique<ParamQueue>(id));
        return queues.back().get();
    }
    ParamQueue& add(Steinberg::Vst::ParamID id)
    {
        queues.push_back(std::make_unique<ParamQueue>(id));
        return *queues.back();
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE
    {
        QUERY_INTERFACE(iid, obj, Steinberg::Vst::IParameterChanges::iid, Steinberg::Vst::IParameterChanges)
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    VST_TEST_COUNTED
    std::vector<std::unique_ptr<ParamQueue>> queues;
};

// Records what the plug-in tells its host, as "begin 999", "perform 999 0.5",
// "end 999", "programs 999 -1".
class ComponentHandler final : public Steinberg::Vst::IComponentHandler, public Steinberg::Vst::IUnitHandler
{
public:
    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) SMTG_OVERRIDE
    {
        calls.push_back("begin " + std::to_string(id));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue v) SMTG_OVERRIDE
    {
        calls.push_back("perform " + std::to_string(id) + " " + std::to_string(v));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) SMTG_OVERRIDE
    {
        calls.push_back("end " + std::to_string(id));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) SMTG_OVERRIDE
    {
        calls.push_back("restart " + std::to_string(flags));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API notifyUnitSelection(Steinberg::Vst::UnitID id) SMTG_OVERRIDE
    {
        calls.push_back("unit " + std::to_string(id));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API notifyProgramListChange(Steinberg::Vst::ProgramListID id,
                                                          Steinberg::int32 program) SMTG_OVERRIDE
    {
        calls.push_back("programs " + std::to_string(id) + " " + std::to_string(program));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE
    {
        QUERY_INTERFACE(iid, obj, Steinberg::FUnknown::iid, Steinberg::Vst::IComponentHandler)
        QUERY_INTERFACE(iid, obj, Steinberg::Vst::IComponentHandler::iid, Steinberg::Vst::IComponentHandler)
        QUERY_INTERFACE(iid, obj, Steinberg::Vst::IUnitHandler::iid, Steinberg::Vst::IUnitHandler)
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    VST_TEST_COUNTED
    std::vector<std::string> calls;
};

// A stream over bytes that delivers at most limit bytes (then reads end short, or
// fail when failHard) and refuses writes past limit.
class LimitedStream : public Steinberg::IBStream
{
public:
    LimitedStream(std::vector<char> content, size_t limit, bool failHard)
        : data(std::move(content))
        , m_limit(limit)
        , m_failHard(failHard)
    {
    }
    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) SMTG_OVERRIDE
    {
        const size_t end = std::min(data.size(), m_limit);
        size_t n = m_pos < end ? std::min(end - m_pos, size_t(std::max(numBytes, 0))) : 0;
        if (n < size_t(std::max(numBytes, 0)) && m_failHard)
        {
            if (numBytesRead)
                *numBytesRead = 0;
            return Steinberg::kResultFalse;
        }
        std::memcpy(buffer, data.data() + m_pos, n);
        m_pos += n;
        if (numBytesRead)
            *numBytesRead = Steinberg::int32(n);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write(void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesWritten) SMTG_OVERRIDE
    {
        if (numBytesWritten)
            *numBytesWritten = 0;
        if (data.size() + size_t(std::max(numBytes, 0)) > m_limit)
            return Steinberg::kResultFalse;
        data.insert(data.end(), static_cast<char*>(buffer), static_cast<char*>(buffer) + numBytes);
        if (numBytesWritten)
            *numBytesWritten = numBytes;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64, Steinberg::int32, Steinberg::int64*) SMTG_OVERRIDE
    {
        return Steinberg::kNotImplemented;
    }
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) SMTG_OVERRIDE
    {
        if (pos)
            *pos = Steinberg::int64(m_pos);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE
    {
        QUERY_INTERFACE(iid, obj, Steinberg::IBStream::iid, Steinberg::IBStream)
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    VST_TEST_COUNTED
    std::vector<char> data;

private:
    size_t m_pos = 0;
    size_t m_limit;
    bool m_failHard;
};

// Non-interleaved channel buffers of one sample type for one process call.
template <typename T>
struct Buffers
{
    Buffers(int channels, int frames)
        : samples(size_t(channels), std::vector<T>(size_t(frames)))
    {
        for (auto& channel : samples)
            pointers.push_back(channel.data());
    }
    std::vector<std::vector<T>> samples;
    std::vector<T*> pointers;
};

// What a host hands to process() for one realtime block of 32- or 64-bit samples
// on one stereo main input and output bus. It points into itself, so it stays in place.
struct StereoBlock
{
    StereoBlock(double** in, double** out, int frames, Steinberg::Vst::IParameterChanges* changes = nullptr)
        : StereoBlock(Steinberg::Vst::kSample64, frames, changes)
    {
        inputs[0].channelBuffers64 = in;
        outputs[0].channelBuffers64 = out;
    }
    StereoBlock(float** in, float** out, int frames, Steinberg::Vst::IParameterChanges* changes = nullptr)
        : StereoBlock(Steinberg::Vst::kSample32, frames, changes)
    {
        inputs[0].channelBuffers32 = in;
        outputs[0].channelBuffers32 = out;
    }
    StereoBlock(const StereoBlock&) = delete;
    StereoBlock& operator=(const StereoBlock&) = delete;

    Steinberg::Vst::AudioBusBuffers inputs[1] = {};
    Steinberg::Vst::AudioBusBuffers outputs[1] = {};
    Steinberg::Vst::ProcessData data;

private:
    StereoBlock(int32_t sampleSize, int frames, Steinberg::Vst::IParameterChanges* changes)
    {
        inputs[0].numChannels = 2;
        outputs[0].numChannels = 2;
        data.processMode = Steinberg::Vst::kRealtime;
        data.symbolicSampleSize = sampleSize;
        data.numSamples = frames;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = inputs;
        data.outputs = outputs;
        data.inputParameterChanges = changes;
    }
};

// What a host does before it renders 64-bit audio in real time: the sidechain
// bus on or off, the set-up, then active and processing. False at the first
// call that fails.
inline bool startProcessing(Steinberg::Vst::IComponent* component, Steinberg::Vst::IAudioProcessor* processor,
                            double rate, int32_t maxBlock, bool sidechain)
{
    using namespace Steinberg;
    using namespace Steinberg::Vst;
    ProcessSetup setup{kRealtime, kSample64, maxBlock, rate};
    return component->activateBus(kAudio, kInput, 1, sidechain) == kResultTrue &&
           processor->setupProcessing(setup) == kResultOk && component->setActive(true) == kResultOk &&
           processor->setProcessing(true) == kResultOk;
}

// The main input's first `channels` channels through the processor in realtime
// 64-bit blocks of `block` frames (the last one shorter), with the stereo
// sidechain bus fed from key (silence when empty) and handed over only when
// sidechainOn, into out; false when the processor refused a block.
inline bool renderWithSidechain(Steinberg::Vst::IAudioProcessor* processor,
                                const std::vector<std::vector<double>>& in,
                                const std::vector<std::vector<double>>& key, int channels, int block,
                                bool sidechainOn, std::vector<std::vector<double>>& out)
{
    using namespace Steinberg::Vst;
    const size_t n = in[0].size();
    out.assign(size_t(channels), std::vector<double>(n, 0.0));
    bool done = true;
    std::vector<std::vector<double>> side =
        key.empty() ? std::vector<std::vector<double>>(2, std::vector<double>(n)) : key;
    const size_t count = size_t(channels);
    std::vector<double*> ip(count), op(count);
    for (size_t at = 0; at < n; at += size_t(block))
    {
        const int frames = int(std::min<size_t>(size_t(block), n - at));
        for (size_t c = 0; c < count; ++c)
        {
            ip[c] = const_cast<double*>(in[c].data() + at);
            op[c] = out[c].data() + at;
        }
        double* kp[2] = {side[0].data() + at, side[1].data() + at};
        AudioBusBuffers inputs[2] = {};
        AudioBusBuffers outputs[1] = {};
        inputs[0].numChannels = channels;
        inputs[0].channelBuffers64 = ip.data();
        inputs[1].numChannels = 2;
        inputs[1].channelBuffers64 = kp;
        outputs[0].numChannels = channels;
        outputs[0].channelBuffers64 = op.data();
        ProcessData data;
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample64;
        data.numSamples = frames;
        data.numInputs = sidechainOn ? 2 : 1;
        data.numOutputs = 1;
        data.inputs = inputs;
        data.outputs = outputs;
        done = processor->process(data) == Steinberg::kResultOk && done;
    }
    return done;
}

// The id of the host parameter with that title; false when there is none.
inline bool findParamId(Steinberg::Vst::IEditController* controller, const std::string& title,
                        Steinberg::Vst::ParamID& id)
{
    for (Steinberg::int32 k = 0; k < controller->getParameterCount(); ++k)
    {
        Steinberg::Vst::ParameterInfo info{};
        if (controller->getParameterInfo(k, info) == Steinberg::kResultOk && narrow(info.title) == title)
        {
            id = info.id;
            return true;
        }
    }
    return false;
}

// A host parameter set from the text it shows, as a host's text entry does;
// false when the text is refused.
inline bool setFromText(Steinberg::Vst::IEditController* controller, Steinberg::Vst::ParamID id,
                        const std::string& text)
{
    Steinberg::Vst::String128 wide{};
    Steinberg::UString(wide, 128).fromAscii(text.c_str());
    Steinberg::Vst::ParamValue v = -1.0;
    return controller->getParamValueByString(id, wide, v) == Steinberg::kResultOk &&
           controller->setParamNormalized(id, v) == Steinberg::kResultOk;
}

} // namespace vst_test
