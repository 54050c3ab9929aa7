// What an instance costs a host: the product bundle loaded with dlopen as a VST3
// host loads it, then instances made one after another, each timed from
// createInstance to setActive(true) (initialize, stereo, 64-bit set-up at 48 kHz
// on the way); the resident memory the module adds once entered, and what each
// instance adds once active. Beside it, the open-source peer's LV2 build through
// lilv when it is installed: the world loaded (its module), then instances made
// and activated. The peer's library is loaded by its first instance, so the first
// instance's time counts the library load on both sides: ours adds the time from
// dlopen to the factory's class list (ours_load_ms alone). Each round runs in a
// child process of its own, so that the first instance is a process's first;
// counters are medians over rounds (ms and MB).
// ZUN_BENCH_BUNDLE names another build of the bundle, to compare builds.
#include "LV2Peer_p.h"
#include "VSTTestHost.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr int kInstances = 6;
constexpr double kRate = 48000.0;
constexpr int32 kBlock = 512;
constexpr const char* kPeerEQ = "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo";

int rounds()
{
    if (const char* text = std::getenv("ZUN_BENCH_ROUNDS"))
        return std::max(1, std::atoi(text));
    return std::getenv("ZUN_BENCH_QUICK") ? 3 : 9;
}

// Resident bytes of this process.
double residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE));
}

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One round's figures: the module's resident bytes, then per instance its time
// from create to active (s) and the resident bytes it added. ok false: failed.
struct Round
{
    bool ok = false;
    char error[200] = {};
    double moduleBytes = 0.0;
    double loadSeconds = 0.0; // ours: dlopen to the factory's class list; the peer's is in seconds[0]
    double seconds[kInstances] = {};
    double bytes[kInstances] = {};
};

void fail(Round& r, const std::string& what)
{
    std::snprintf(r.error, sizeof r.error, "%s", what.c_str());
}

// Ours: instances are kept alive until the round ends, as a session keeps them.
Round oursRound()
{
    Round r;
    const double before = residentBytes();
    const double loadStart = now();
    const char* other = std::getenv("ZUN_BENCH_BUNDLE");
    vst_test::LoadedBundle bundle(other && *other ? other : ZUN_PRODUCT_BUNDLE);
    if (!bundle.handle || !bundle.getFactory || !bundle.entry || !bundle.exit)
        return fail(r, "cannot load the bundle: " + bundle.error), r;
    if (!bundle.entry(bundle.handle))
        return fail(r, "ModuleEntry failed"), r;
    IPluginFactory* factory = bundle.getFactory();
    if (!factory)
        return fail(r, "no factory"), r;
    TUID cid{};
    bool found = false;
    for (int32 i = 0; i < factory->countClasses() && !found; ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo(i, &info) == kResultOk &&
            std::strcmp(info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy(cid, info.cid, sizeof cid);
            found = true;
        }
    }
    if (!found)
        return fail(r, "no audio effect class"), r;
    r.loadSeconds = now() - loadStart;
    r.moduleBytes = residentBytes() - before;
    HostApplication host;
    std::vector<IComponent*> made;
    r.ok = true;
    for (int k = 0; k < kInstances && r.ok; ++k)
    {
        const double rss = residentBytes();
        const double start = now();
        void* obj = nullptr;
        if (factory->createInstance(cid, IComponent::iid.toTUID(), &obj) != kResultOk || !obj)
        {
            fail(r, "createInstance failed");
            r.ok = false;
            break;
        }
        auto* component = static_cast<IComponent*>(obj);
        made.push_back(component);
        IAudioProcessor* processor = vst_test::query<IAudioProcessor>(component);
        SpeakerArrangement in = SpeakerArr::kStereo, out = SpeakerArr::kStereo;
        ProcessSetup setup{kRealtime, kSample64, kBlock, kRate};
        const bool active = component->initialize(&host) == kResultOk && processor &&
                            processor->setBusArrangements(&in, 1, &out, 1) == kResultTrue &&
                            processor->setupProcessing(setup) == kResultOk &&
                            component->setActive(true) == kResultOk;
        r.seconds[k] = now() - start;
        r.bytes[k] = residentBytes() - rss;
        if (processor)
            processor->release();
        if (!active)
        {
            fail(r, "instance " + std::to_string(k) + " did not become active");
            r.ok = false;
        }
    }
    for (IComponent* c : made)
    {
        (void)c->setActive(false);
        (void)c->terminate();
        c->release();
    }
    factory->release();
    (void)bundle.exit();
    return r;
}

// The peer: lilv's world loaded is its module; instances instantiated and
// activated with urid:map, as the peer benchmark runs them.
struct UridMap
{
    std::vector<std::string> uris;
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto* self = static_cast<UridMap*>(handle);
        for (size_t i = 0; i < self->uris.size(); ++i)
            if (self->uris[i] == uri)
                return LV2_URID(i + 1);
        self->uris.emplace_back(uri);
        return LV2_URID(self->uris.size());
    }
};

Round peerRound()
{
    Round r;
    const double before = residentBytes();
    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);
    LilvNode* node = lilv_new_uri(world, kPeerEQ);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    lilv_node_free(node);
    if (!plugin)
    {
        lilv_world_free(world);
        return fail(r, std::string("not installed: ") + kPeerEQ), r;
    }
    r.moduleBytes = residentBytes() - before;
    UridMap uris;
    LV2_URID_Map mapData{&uris, &UridMap::map};
    LV2_Feature mapFeature{LV2_URID__map, &mapData};
    const LV2_Feature* features[] = {&mapFeature, nullptr};
    std::vector<LilvInstance*> made;
    r.ok = true;
    for (int k = 0; k < kInstances; ++k)
    {
        const double rss = residentBytes();
        const double start = now();
        LilvInstance* instance = lilv_plugin_instantiate(plugin, kRate, features);
        if (!instance)
        {
            fail(r, "cannot instantiate the peer");
            r.ok = false;
            break;
        }
        lilv_instance_activate(instance);
        r.seconds[k] = now() - start;
        r.bytes[k] = residentBytes() - rss;
        made.push_back(instance);
    }
    for (LilvInstance* i : made)
    {
        lilv_instance_deactivate(i);
        lilv_instance_free(i);
    }
    lilv_world_free(world);
    return r;
}

// A round in a child process of its own; its figures come back through a pipe.
Round inChild(Round (*round)())
{
    Round r;
    int fds[2];
    if (::pipe(fds) != 0)
        return fail(r, "pipe failed"), r;
    const pid_t pid = ::fork();
    if (pid < 0)
        return fail(r, "fork failed"), r;
    if (pid == 0)
    {
        ::close(fds[0]);
        const Round mine = round();
        const ssize_t written = ::write(fds[1], &mine, sizeof mine);
        ::_exit(written == ssize_t(sizeof mine) ? 0 : 1);
    }
    ::close(fds[1]);
    size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&r);
    while (got < sizeof r)
    {
        const ssize_t n = ::read(fds[0], bytes + got, sizeof r - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    ::close(fds[0]);
    int status = 0;
    (void)::waitpid(pid, &status, 0);
    if (got != sizeof r)
    {
        r = Round{};
        fail(r, "the child process ended without its figures");
    }
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Medians over rounds: module MB, first instance ms (with the library load) and
// MB, the two together (the peer's module is loaded by its first instance, ours
// before it), later instances' ms and MB (the median over every later instance of
// every round). Returns the first instance's ms.
double report(benchmark::State& state, const std::string& who, const std::vector<Round>& rs)
{
    std::vector<double> module, moduleFirst, loadMs, firstMs, firstMb, laterMs, laterMb;
    for (const Round& r : rs)
    {
        module.push_back(r.moduleBytes / 1e6);
        moduleFirst.push_back((r.moduleBytes + r.bytes[0]) / 1e6);
        loadMs.push_back(r.loadSeconds * 1e3);
        firstMs.push_back((r.loadSeconds + r.seconds[0]) * 1e3);
        firstMb.push_back(r.bytes[0] / 1e6);
        for (int k = 1; k < kInstances; ++k)
        {
            laterMs.push_back(r.seconds[k] * 1e3);
            laterMb.push_back(r.bytes[k] / 1e6);
        }
    }
    state.counters[who + "_module_mb"] = median(module);
    if (median(loadMs) > 0.0)
        state.counters[who + "_load_ms"] = median(loadMs);
    state.counters[who + "_first_ms"] = median(firstMs);
    state.counters[who + "_first_mb"] = median(firstMb);
    state.counters[who + "_module_first_mb"] = median(moduleFirst);
    state.counters[who + "_later_ms"] = median(laterMs);
    state.counters[who + "_later_mb"] = median(laterMb);
    return median(firstMs);
}

// Ours and the peer in alternating rounds; the peer's counters only when it is
// installed.
void BM_InstanceCost(benchmark::State& state)
{
    std::vector<Round> ours, peer;
    bool peerMissing = false;
    for (auto _ : state)
        for (int k = 0; k < rounds(); ++k)
        {
            ours.push_back(inChild(oursRound));
            if (!ours.back().ok)
            {
                state.SkipWithError((std::string("ours: ") + ours.back().error).c_str());
                return;
            }
            if (peerMissing)
                continue;
            Round p = inChild(peerRound);
            if (p.ok)
                peer.push_back(p);
            else
                peerMissing = true;
        }
    const double oursFirst = report(state, "ours", ours);
    if (!peer.empty())
        state.counters["first_ms_ratio"] = report(state, "peer", peer) / oursFirst;
}
BENCHMARK(BM_InstanceCost)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
