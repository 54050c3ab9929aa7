/*
 * Loads a VST3 plug-in bundle on Linux, makes one instance of its first audio effect class and
 * runs audio through it offline, block by block. load must succeed before the other calls, and
 * start before process or flushParams. Parameter changes take two paths: the controller hears of
 * them at once, while the processor gets them from a pending list that the next process call hands
 * over and empties. The shared state sits in CImpl, whose pointers and flags record how far
 * loading and starting got, so that unload can undo just that much in reverse.
 */
#include "CPluginHost.h"

#include "Core/Text/CError.h"

#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace zun
{

namespace
{

// Turns zero-terminated UTF-16 from the plug-in into UTF-8. Looking at text[i + 1] stays inside
// the string, because text[i] is not the terminator.
std::string toUTF8(const char16* text)
{
    std::string out;
    for (size_t i = 0; text[i]; ++i)
    {
        uint32_t c = text[i];
        // A surrogate pair is joined into one code point and uses up both units: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[++i]) - 0xDC00);
        // The size of the code point picks one to four bytes. U+00E9 takes the second branch: 0xC0
        // | 3 and 0x80 | 0x29 give C3 A9.
        if (c < 0x80)
            out += char(c);
        else if (c < 0x800)
            out += {char(0xC0 | (c >> 6)), char(0x80 | (c & 63))};
        else if (c < 0x10000)
            out += {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 63)), char(0x80 | (c & 63))};
        else
            out += {char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 63)), char(0x80 | ((c >> 6) & 63)),
                    char(0x80 | (c & 63))};
    }
    return out;
}

// UTF-8 into a String128 (cut at 127 units); bytes that are not UTF-8 pass as Latin-1.
void toUTF16(const std::string& text, String128 out)
{
    size_t n = 0;
    for (size_t i = 0; i < text.size() && n < 127;)
    {
        // Through uint8_t, since a plain char may be signed and bytes from 0x80 up would then
        // compare as negative.
        const auto b = uint8_t(text[i]);
        uint32_t c = b;
        // The lead byte tells how many bytes follow it: 0xE2 gives 2, plain ASCII gives 0.
        size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        // A sequence cut off by the end of the text is not decoded; its lead byte goes out as a
        // character of its own.
        if (extra && i + extra < text.size())
        {
            // The mask strips the length bits from the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3
            // following bytes. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
            c = b & (0x3F >> extra);
            for (size_t k = 1; k <= extra; ++k)
                c = (c << 6) | (uint8_t(text[i + k]) & 63);
        }
        else
            extra = 0;
        i += extra + 1;
        if (c >= 0x10000)
        {
            // A pair needs two units. With room for just one, the text ends here, so that no half
            // pair is written.
            if (n + 2 > 127)
                break;
            // The reverse of the joining in toUTF8: 0x1F600 less 0x10000 is 0xF600, which splits
            // into D83D and DE00.
            out[n++] = char16(0xD800 + ((c - 0x10000) >> 10));
            out[n++] = char16(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
            out[n++] = char16(c);
    }
    // n is at most 127 here, so the terminator fits in the 128 units.
    out[n] = 0;
}

// Works byte by byte, so in the default "C" locale just A to Z change and the bytes of a UTF-8
// sequence stay as they are. The cast matters because tolower is undefined for negative values
// other than EOF.
std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(uint8_t(c)));
    return s;
}

// An exact name, else the only one equal ignoring case; -1 none, -2 ambiguous.
int32_t matchName(const std::vector<std::string>& names, const std::string& name)
{
    // The exact pass runs first so that names differing in case alone stay reachable: with "Gain"
    // and "GAIN" in the list, "GAIN" gives 1, while "gain" gives -2.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return int32_t(i);
    int32_t found = -1;
    for (size_t i = 0; i < names.size(); ++i)
        if (lower(names[i]) == lower(name))
        {
            if (found >= 0)
                return -2;
            found = int32_t(i);
        }
    return found;
}

// Asks an object for another of its interfaces, null if it has none. The result carries a
// reference of its own, which the caller has to release.
template <typename I>
I* query(FUnknown* unknown)
{
    void* obj = nullptr;
    if (!unknown || unknown->queryInterface(I::iid, &obj) != kResultOk)
        return nullptr;
    return static_cast<I*>(obj);
}

// Clearing the pointer makes a second call harmless, which lets unload run after a partial load or
// more than once.
template <typename I>
void releaseRef(I*& p)
{
    if (p)
        p->release();
    p = nullptr;
}

// Host objects live as long as the host; the plug-in's references are not counted.
#define RENDER_HOST_OBJECT                                                                                   \
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE                                                                 \
    {                                                                                                        \
        return 1;                                                                                            \
    }                                                                                                        \
    uint32 PLUGIN_API release() SMTG_OVERRIDE                                                                \
    {                                                                                                        \
        return 1;                                                                                            \
    }

// One parameter's change for one block, shown to the plug-in as a single point at sample offset 0.
// The value therefore holds from the start of the block.
class CValueQueue final : public IParamValueQueue
{
public:
    ParamID PLUGIN_API getParameterId() SMTG_OVERRIDE { return id; }
    int32 PLUGIN_API getPointCount() SMTG_OVERRIDE { return 1; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& v) SMTG_OVERRIDE
    {
        if (index != 0)
            return kResultFalse;
        sampleOffset = 0;
        v = value;
        return kResultOk;
    }
    // The plug-in may read this queue but not extend it, so adding a point is refused.
    tresult PLUGIN_API addPoint(int32, ParamValue, int32& index) SMTG_OVERRIDE
    {
        index = -1;
        return kResultFalse;
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE
    {
        // QUERY_INTERFACE returns from the method on a match; the lines after it run just for
        // interfaces not offered here.
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IParamValueQueue)
        QUERY_INTERFACE(iid, obj, IParamValueQueue::iid, IParamValueQueue)
        *obj = nullptr;
        return kNoInterface;
    }
    RENDER_HOST_OBJECT
    ParamID id = 0;
    ParamValue value = 0.0;
};

// The changes of one block, in the order the settings were given.
class CChanges final : public IParameterChanges
{
public:
    int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE { return int32(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) SMTG_OVERRIDE
    {
        // The queue stays owned by this object and is gone once process clears the list, so the
        // pointer is good for the running block only.
        return index >= 0 && index < getParameterCount() ? queues[size_t(index)].get() : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32& index) SMTG_OVERRIDE
    {
        index = -1;
        return nullptr;
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE
    {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IParameterChanges)
        QUERY_INTERFACE(iid, obj, IParameterChanges::iid, IParameterChanges)
        *obj = nullptr;
        return kNoInterface;
    }
    RENDER_HOST_OBJECT
    // A later change of the same parameter replaces the earlier one.
    void set(ParamID id, ParamValue value)
    {
        // Overwriting in place keeps one queue per parameter, at the position of its first
        // setting. Setting A, B and then A again sends A with the new value, followed by B.
        for (auto& q : queues)
            if (q->id == id)
            {
                q->value = value;
                return;
            }
        queues.push_back(std::make_unique<CValueQueue>());
        queues.back()->id = id;
        queues.back()->value = value;
    }
    // Held by pointer so that a queue keeps its address when the vector grows.
    std::vector<std::unique_ptr<CValueQueue>> queues;
};

// Edits from the plug-in are not recorded (nobody edits during a render); a
// restart request is remembered so that a changed latency is picked up.
class CHandler final : public IComponentHandler
{
public:
    tresult PLUGIN_API beginEdit(ParamID) SMTG_OVERRIDE { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) SMTG_OVERRIDE { return kResultOk; }
    tresult PLUGIN_API endEdit(ParamID) SMTG_OVERRIDE { return kResultOk; }
    tresult PLUGIN_API restartComponent(int32 flags) SMTG_OVERRIDE
    {
        // Flags of several requests add up until flushParams resets them.
        restartFlags |= flags;
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE
    {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IComponentHandler)
        QUERY_INTERFACE(iid, obj, IComponentHandler::iid, IComponentHandler)
        *obj = nullptr;
        return kNoInterface;
    }
    RENDER_HOST_OBJECT
    int32 restartFlags = 0;
};

// Sample memory of one audio bus in both sample sizes, with the channel pointer lists that VST3
// expects. The lists point into this bus's own vectors, so a copy made after allocate would still
// point at the original's samples.
struct CBus
{
    int32_t channels = 0;
    std::vector<std::vector<double>> samples64;
    std::vector<std::vector<float>> samples32;
    std::vector<double*> pointers64;
    std::vector<float*> pointers32;

    void allocate(int32_t frames)
    {
        // Each channel gets frames zeroed samples, and earlier contents are lost. The pointers are
        // collected afterwards, because assign may move the memory.
        samples64.assign(size_t(channels), std::vector<double>(size_t(frames)));
        samples32.assign(size_t(channels), std::vector<float>(size_t(frames)));
        pointers64.clear();
        pointers32.clear();
        for (int32_t c = 0; c < channels; ++c)
        {
            pointers64.push_back(samples64[size_t(c)].data());
            pointers32.push_back(samples32[size_t(c)].data());
        }
    }
};

} // namespace

// Everything that belongs to the loaded module. The interface pointers are counted references
// released by unload; the host objects are plain members and so outlive the plug-in's use of them.
struct CPluginHost::CImpl
{
    using GetFactory = IPluginFactory* (*)();
    using Entry = bool (*)(void*);
    using Exit = bool (*)();

    void* module = nullptr;
    Exit exit = nullptr;
    // Set only after ModuleEntry has succeeded, so that ModuleExit is not called without it.
    bool entered = false;
    IPluginFactory* factory = nullptr;
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    // False when the controller is another interface of the component. The object is then
    // terminated once, through the component.
    bool separateController = false;
    bool active = false;
    bool processing = false;
    bool use64 = true;
    int32_t maxBlock = 0;
    HostApplication hostApp;
    CHandler handler;
    // Filled by setParam and emptied by every process call.
    CChanges pending;
    std::vector<CBus> inputs, outputs;
};

CPluginHost::CPluginHost()
    : m(std::make_unique<CImpl>())
{
}

CPluginHost::~CPluginHost()
{
    unload();
}

// Takes down load and start in reverse order. Each step checks its own flag or pointer, so it also
// fits a load or start that stopped halfway.
void CPluginHost::unload()
{
    // Processing has to stop before the component is deactivated, the mirror image of start.
    if (m->processing)
        m->processor->setProcessing(false);
    if (m->active)
        m->component->setActive(false);
    m->processing = m->active = false;
    if (m->controller)
    {
        // The plug-in lets go of the handler before its controller is terminated and released.
        m->controller->setComponentHandler(nullptr);
        if (m->separateController)
            m->controller->terminate();
    }
    releaseRef(m->controller);
    releaseRef(m->processor);
    if (m->component)
        m->component->terminate();
    releaseRef(m->component);
    releaseRef(m->factory);
    // Runs after the last object is released but before dlclose, since the function itself lies in
    // the module.
    if (m->entered && m->exit)
        m->exit();
    m->entered = false;
    if (m->module)
        ::dlclose(m->module);
    m->module = nullptr;
}

// Finds the binary in the bundle, opens it and builds component, processor and controller, then
// reads the parameter and program lists. An early error return leaves what was already obtained in
// CImpl, where unload finds it.
CError* CPluginHost::load(const CString& bundlePath)
{
    std::string bundle = bundlePath.c_str();
    // With a slash left at the end, the name taken after the last slash would be empty. A lone "/"
    // is kept.
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    struct stat st
    {
    };
    if (::stat(bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return raiseError(
            "@zunstr_CPluginHost_load_NoBundle The plug-in bundle '%1' does not exist (build it "
            "first, or give its path with --plugin).",
            {CString(bundle.c_str())});
    utsname u{};
    ::uname(&u);
    // The binary is named after the bundle and lies in a folder named after the machine: on
    // x86_64, "/a/Foo.vst3" leads to "/a/Foo.vst3/Contents/x86_64-linux/Foo.so".
    const size_t slash = bundle.find_last_of('/');
    std::string name = bundle.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0)
        name.resize(name.size() - 5);
    const std::string binary = bundle + "/Contents/" + u.machine + "-linux/" + name + ".so";
    // RTLD_NOW makes an unresolved symbol fail here, with a message to report, instead of in the
    // middle of a later call. RTLD_LOCAL keeps the plug-in's symbols from serving libraries loaded
    // later.
    m->module = ::dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m->module)
    {
        const char* why = ::dlerror();
        return raiseError("@zunstr_CPluginHost_load_NoBinary Unable to load the plug-in binary '%1' (%2).",
                          {CString(binary.c_str()), CString(why ? why : "unknown error")});
    }
    // Entry and exit are optional here; only GetPluginFactory is required.
    auto entry = reinterpret_cast<CImpl::Entry>(::dlsym(m->module, "ModuleEntry"));
    m->exit = reinterpret_cast<CImpl::Exit>(::dlsym(m->module, "ModuleExit"));
    auto getFactory = reinterpret_cast<CImpl::GetFactory>(::dlsym(m->module, "GetPluginFactory"));
    if (!getFactory)
        return raiseError(
            "@zunstr_CPluginHost_load_NoFactory '%1' is not a VST3 plug-in (no GetPluginFactory).",
            {CString(binary.c_str())});
    if (entry)
    {
        if (!entry(m->module))
            return raiseError(
                "@zunstr_CPluginHost_load_EntryFailed The plug-in '%1' refused to load (ModuleEntry).",
                {CString(binary.c_str())});
        m->entered = true;
    }
    m->factory = getFactory();
    if (!m->factory)
    {
        // Set here and where createInstance fails, so that a caller can tell a plug-in that yields
        // no object from the other load errors.
        noInstance = true;
        return raiseError(
            "@zunstr_CPluginHost_load_NullFactory The plug-in '%1' gave no factory (its processing "
            "core may not be built yet).",
            {CString(binary.c_str())});
    }

    // The first audio effect class.
    TUID cid{};
    bool found = false;
    for (int32 i = 0; i < m->factory->countClasses() && !found; ++i)
    {
        PClassInfo info{};
        if (m->factory->getClassInfo(i, &info) == kResultOk &&
            std::strcmp(info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy(cid, info.cid, sizeof(TUID));
            pluginName = info.name;
            found = true;
        }
    }
    if (!found)
        return raiseError("@zunstr_CPluginHost_load_NoEffect The plug-in '%1' has no audio effect class.",
                          {CString(binary.c_str())});
    void* obj = nullptr;
    // On success the new object comes with one reference, which m->component takes over.
    if (m->factory->createInstance(reinterpret_cast<const char*>(cid),
                                   reinterpret_cast<const char*>(IComponent::iid.toTUID()),
                                   &obj) != kResultOk ||
        !obj)
    {
        noInstance = true;
        return raiseError(
            "@zunstr_CPluginHost_load_NoInstance The plug-in '%1' made no instance of '%2' (its "
            "processing core may not be built yet).",
            {CString(binary.c_str()), CString(pluginName.c_str())});
    }
    m->component = static_cast<IComponent*>(obj);
    if (m->component->initialize(&m->hostApp) != kResultOk)
    {
        // Released at once, so that unload does not call terminate on a component that was never
        // initialised.
        releaseRef(m->component);
        return raiseError("@zunstr_CPluginHost_load_InitFailed The plug-in '%1' failed to initialise.",
                          {CString(pluginName.c_str())});
    }
    m->processor = query<IAudioProcessor>(m->component);
    if (!m->processor)
        return raiseError("@zunstr_CPluginHost_load_NoProcessor The plug-in '%1' has no audio processor.",
                          {CString(pluginName.c_str())});

    // The controller: the component itself, else its own class.
    m->controller = query<IEditController>(m->component);
    if (!m->controller)
    {
        // The component names the class of its controller, and the same factory makes it. This
        // object has its own life cycle and needs its own initialize and terminate.
        TUID controllerId{};
        void* c = nullptr;
        if (m->component->getControllerClassId(controllerId) == kResultOk &&
            m->factory->createInstance(reinterpret_cast<const char*>(controllerId),
                                       reinterpret_cast<const char*>(IEditController::iid.toTUID()),
                                       &c) == kResultOk &&
            c)
        {
            m->controller = static_cast<IEditController*>(c);
            m->separateController = true;
            if (m->controller->initialize(&m->hostApp) != kResultOk)
            {
                // As with the component, a controller that failed to initialise must not reach
                // terminate. The null pointer then leads to the error below.
                releaseRef(m->controller);
                m->separateController = false;
            }
        }
        if (!m->controller)
            return raiseError(
                "@zunstr_CPluginHost_load_NoController The plug-in '%1' has no edit controller.",
                {CString(pluginName.c_str())});
    }
    m->controller->setComponentHandler(&m->handler);

    for (int32 i = 0; i < m->controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        // Skipped parameters leave no gap, so a position in m_params may differ from the plug-in's
        // index. Later calls use the id instead.
        if (m->controller->getParameterInfo(i, info) != kResultOk)
            continue;
        CParam p;
        p.id = info.id;
        p.title = toUTF8(info.title);
        p.units = toUTF8(info.units);
        p.stepCount = info.stepCount;
        p.defaultValue = info.defaultNormalizedValue;
        p.flags = info.flags;
        m_params.push_back(std::move(p));
    }
    // Units are optional; without them the program list stays empty. The loop takes the first list
    // that holds programs and passes over empty ones.
    if (IUnitInfo* units = query<IUnitInfo>(m->controller))
    {
        for (int32 l = 0; l < units->getProgramListCount() && m_programs.empty(); ++l)
        {
            ProgramListInfo list{};
            if (units->getProgramListInfo(l, list) != kResultOk)
                continue;
            for (int32 k = 0; k < list.programCount; ++k)
            {
                String128 programName{};
                // A program without a readable name still gets an entry. The position in
                // m_programs is the program number that selectProgram sends, so dropping one would
                // shift all those after it.
                m_programs.push_back(units->getProgramName(list.id, k, programName) == kResultOk
                                         ? toUTF8(programName)
                                         : std::string());
            }
        }
        // Gives back the reference that query obtained.
        units->release();
    }
    return nullptr;
}

// Looks a parameter up by title under the rules of matchName. param is written on success only and
// points into m_params, so it lasts no longer than that vector stays unchanged.
CError* CPluginHost::findParam(const std::string& name, const CParam*& param) const
{
    std::vector<std::string> titles;
    for (const CParam& p : m_params)
        titles.push_back(p.title);
    const int32_t at = matchName(titles, name);
    if (at == -2)
        return raiseError("@zunstr_CPluginHost_findParam_Ambiguous The parameter name '%1' matches several "
                          "parameters when case is ignored; give its exact spelling (see --list-params).",
                          {CString(name.c_str())});
    if (at < 0)
        return raiseError(
            "@zunstr_CPluginHost_findParam_Unknown The plug-in has no parameter '%1' (see --list-params).",
            {CString(name.c_str())});
    param = &m_params[size_t(at)];
    return nullptr;
}

// Gives the first parameter, in the plug-in's order, whose title contains the word in any case, or
// null.
const CPluginHost::CParam* CPluginHost::findParamContaining(const std::string& word) const
{
    for (const CParam& p : m_params)
        if (lower(p.title).find(lower(word)) != std::string::npos)
            return &p;
    return nullptr;
}

// Leaves the conversion to the plug-in, so the text has to be in the form its controller
// understands. normalized is left alone on failure.
CError* CPluginHost::valueFromText(const CParam& param, const std::string& text, double& normalized) const
{
    String128 wide{};
    toUTF16(text, wide);
    // Starts out of range, so a plug-in that reports success without writing a value is still
    // refused. The negated range test also turns away NaN, which fails both comparisons.
    ParamValue v = -1.0;
    if (m->controller->getParamValueByString(param.id, wide, v) != kResultOk || !(v >= 0.0 && v <= 1.0))
        return raiseError(
            "@zunstr_CPluginHost_valueFromText_Bad The plug-in does not accept '%1' as a value of "
            "'%2' (now %3).",
            {CString(text.c_str()), CString(param.title.c_str()),
             CString(valueText(param, currentValue(param)).c_str())});
    normalized = v;
    return nullptr;
}

// The plug-in's own wording for a normalized value, empty if it gives none.
std::string CPluginHost::valueText(const CParam& param, double normalized) const
{
    String128 text{};
    if (m->controller->getParamStringByValue(param.id, normalized, text) != kResultOk)
        return std::string();
    return toUTF8(text);
}

// Read from the controller, so it shows a setParam at once, even before a block has carried the
// change to the processor.
double CPluginHost::currentValue(const CParam& param) const
{
    return m->controller->getParamNormalized(param.id);
}

CError* CPluginHost::selectProgram(const std::string& name)
{
    const int32_t at = matchName(m_programs, name);
    // Checked before the lookup result, because a search in an empty list also gives -1 and would
    // be reported as an unknown name.
    if (m_programs.empty())
        return raiseError("@zunstr_CPluginHost_selectProgram_None The plug-in has no factory presets.");
    if (at < 0)
        return raiseError(
            "@zunstr_CPluginHost_selectProgram_Unknown The plug-in has no factory preset '%1' (see "
            "--list-presets).",
            {CString(name.c_str())});
    for (const CParam& p : m_params)
        if (p.flags & ParameterInfo::kIsProgramChange)
        {
            // The position is a plain value, 2 for the third program, and the controller turns it
            // into the 0 to 1 range. Like other settings it reaches the processor with the next
            // process or flushParams.
            setParam(p.id, m->controller->plainParamToNormalized(p.id, ParamValue(at)));
            return nullptr;
        }
    return raiseError("@zunstr_CPluginHost_selectProgram_NoParam The plug-in lists presets but has no "
                      "program-change parameter to select one.");
}

// Component and controller hold separate states, so both must be told: the processor through the
// pending list, the controller directly so that currentValue is right.
void CPluginHost::setParam(uint32_t id, double normalized)
{
    m->pending.set(id, normalized);
    m->controller->setParamNormalized(id, normalized);
}

// Settles the bus layouts first, then the sample size and block setup, then activates and starts
// processing. VST3 wants arrangements and setup done while the component is inactive.
CError* CPluginHost::start(int32_t fileChannels, double sampleRate, int32_t maxBlock)
{
    m->maxBlock = maxBlock;
    const int32 inBuses = m->component->getBusCount(kAudio, kInput);
    const int32 outBuses = m->component->getBusCount(kAudio, kOutput);
    if (outBuses < 1)
        return raiseError("@zunstr_CPluginHost_start_NoOutput The plug-in has no audio output.");
    // Ask for the file's layout on the main buses; whatever the plug-in keeps is used.
    const SpeakerArrangement wanted = fileChannels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    std::vector<SpeakerArrangement> ins(static_cast<size_t>(std::max<int32>(inBuses, 0)));
    std::vector<SpeakerArrangement> outs(static_cast<size_t>(outBuses));
    // Only the main buses are changed below. The others are asked for their present arrangement so
    // that the request repeats it, with 0 where they give none.
    for (int32 b = 0; b < inBuses; ++b)
        if (m->processor->getBusArrangement(kInput, b, ins[size_t(b)]) != kResultOk)
            ins[size_t(b)] = 0;
    for (int32 b = 0; b < outBuses; ++b)
        if (m->processor->getBusArrangement(kOutput, b, outs[size_t(b)]) != kResultOk)
            outs[size_t(b)] = 0;
    if (inBuses > 0)
        ins[0] = wanted;
    outs[0] = wanted;
    // The result is not needed, because the loops below read back what the plug-in settled on. If
    // it keeps stereo for a mono file, the bus gets two channels.
    m->processor->setBusArrangements(ins.data(), inBuses, outs.data(), outBuses);
    m->inputs.assign(size_t(std::max<int32>(inBuses, 0)), CBus());
    m->outputs.assign(size_t(outBuses), CBus());
    for (int32 b = 0; b < inBuses; ++b)
    {
        SpeakerArrangement a = 0;
        m->processor->getBusArrangement(kInput, b, a);
        // Buffers follow the arrangement actually in force, since process hands the plug-in
        // exactly this many channel pointers.
        m->inputs[size_t(b)].channels = SpeakerArr::getChannelCount(a);
        m->inputs[size_t(b)].allocate(maxBlock);
        m->component->activateBus(kAudio, kInput, b, true);
    }
    for (int32 b = 0; b < outBuses; ++b)
    {
        SpeakerArrangement a = 0;
        m->processor->getBusArrangement(kOutput, b, a);
        m->outputs[size_t(b)].channels = SpeakerArr::getChannelCount(a);
        m->outputs[size_t(b)].allocate(maxBlock);
        m->component->activateBus(kAudio, kOutput, b, true);
    }
    inputChannels = inBuses > 0 ? m->inputs[0].channels : 0;
    outputChannels = m->outputs[0].channels;
    if (outputChannels < 1)
        return raiseError(
            "@zunstr_CPluginHost_start_NoOutputChannels The plug-in's main output has no channels.");
    // Fewer file channels than inputs are accepted. A mono file on a stereo input passes, while
    // six channels on that input are refused.
    if (fileChannels > inputChannels)
        return raiseError(
            "@zunstr_CPluginHost_start_TooManyChannels The plug-in takes %1 input channels; the "
            "file has %2.",
            {CString(int(inputChannels)), CString(int(fileChannels))});

    // Double precision is used when the plug-in offers it, otherwise 32-bit samples. The choice
    // holds for every later block.
    m->use64 = m->processor->canProcessSampleSize(kSample64) == kResultTrue;
    ProcessSetup setup{kOffline, m->use64 ? kSample64 : kSample32, maxBlock, sampleRate};
    if (m->processor->setupProcessing(setup) != kResultOk)
        return raiseError("@zunstr_CPluginHost_start_Setup The plug-in refused to process at %1 Hz in blocks "
                          "of %2.",
                          {CString(int(sampleRate)), CString(int(maxBlock))});
    if (m->component->setActive(true) != kResultOk)
        return raiseError("@zunstr_CPluginHost_start_Activate The plug-in refused to be activated.");
    // Each flag is set right after its step, so that unload undoes what has taken effect.
    m->active = true;
    m->processor->setProcessing(true);
    m->processing = true;
    // Read after activation, when the setup is known to the plug-in.
    latency = m->processor->getLatencySamples();
    tail = m->processor->getTailSamples();
    return nullptr;
}

// Sends the pending settings in a block of zero frames, so no audio is consumed. Needs a
// successful start, and belongs before the first real block because processing is restarted here.
CError* CPluginHost::flushParams()
{
    CError* e = process(nullptr, nullptr, 0);
    if (e)
        return e;
    // Settings such as the resampling phase change the latency, and a plug-in may
    // know the new one only once it has run them: restart processing, as a host
    // does on a latency change, and read the latency after that.
    m->processor->setProcessing(false);
    m->component->setActive(false);
    m->component->setActive(true);
    m->processor->setProcessing(true);
    latency = m->processor->getLatencySamples();
    tail = m->processor->getTailSamples();
    m->handler.restartFlags = 0;
    return nullptr;
}

// Runs one block. frames may be at most the maxBlock given to start, which is the length of the
// buffers. inputs needs an entry for each main input channel, and a null entry is silent, as are
// all channels when inputs is null. With outputs null the result is dropped.
CError* CPluginHost::process(const double* const* inputs, double* const* outputs, int32_t frames)
{
    std::vector<AudioBusBuffers> ins(m->inputs.size()), outs(m->outputs.size());
    for (size_t b = 0; b < m->inputs.size(); ++b)
    {
        CBus& bus = m->inputs[b];
        for (int32_t c = 0; c < bus.channels; ++c)
        {
            // The main input from the caller, every other bus silent.
            const double* src = b == 0 && inputs ? inputs[c] : nullptr;
            for (int32_t i = 0; i < frames; ++i)
            {
                const double v = src ? src[i] : 0.0;
                // Both sample sizes are filled, whichever one the plug-in is given below.
                bus.samples64[size_t(c)][size_t(i)] = v;
                bus.samples32[size_t(c)][size_t(i)] = float(v);
            }
        }
        ins[b].numChannels = bus.channels;
        // No channel is declared silent, even where zeros were written; the plug-in reads the
        // samples themselves.
        ins[b].silenceFlags = 0;
        if (m->use64)
            ins[b].channelBuffers64 = bus.pointers64.data();
        else
            ins[b].channelBuffers32 = bus.pointers32.data();
    }
    for (size_t b = 0; b < m->outputs.size(); ++b)
    {
        outs[b].numChannels = m->outputs[b].channels;
        if (m->use64)
            outs[b].channelBuffers64 = m->outputs[b].pointers64.data();
        else
            outs[b].channelBuffers32 = m->outputs[b].pointers32.data();
    }
    ProcessData data;
    data.processMode = kOffline;
    data.symbolicSampleSize = m->use64 ? kSample64 : kSample32;
    data.numSamples = frames;
    data.numInputs = int32(ins.size());
    data.numOutputs = int32(outs.size());
    data.inputs = ins.empty() ? nullptr : ins.data();
    data.outputs = outs.data();
    // Null tells the plug-in that no parameter changes in this block.
    data.inputParameterChanges = m->pending.queues.empty() ? nullptr : &m->pending;
    const tresult result = m->processor->process(data);
    // Emptied before the result is checked, so a change is delivered once even if the block fails.
    m->pending.queues.clear();
    if (result != kResultOk)
        return raiseError("@zunstr_CPluginHost_process_Failed The plug-in failed to process a block of %1 "
                          "frames.",
                          {CString(int(frames))});
    if (outputs)
    {
        // Only the main output is passed on; other output buses are rendered and discarded.
        // outputs needs outputChannels pointers, each with room for frames samples.
        const CBus& bus = m->outputs[0];
        for (int32_t c = 0; c < bus.channels; ++c)
            for (int32_t i = 0; i < frames; ++i)
                outputs[c][i] = m->use64 ? bus.samples64[size_t(c)][size_t(i)]
                                         : double(bus.samples32[size_t(c)][size_t(i)]);
    }
    return nullptr;
}

} // namespace zun
