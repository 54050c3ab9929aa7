// An editor and an instance's audio side talking through the in-process connector
// pair: the editor thread runs a scripted session on the audio interface client
// (listen, change, reset, undo, redo, program changes, preset and bank requests,
// visualisation listening and data) and collects the answers on a main-loop timer,
// while an audio thread consumes the queued changes, automates a parameter and
// serves the visualisation collector. The same script applied directly to a second
// instance must end in the same values, undo history and program.
#include "ClientFixture.h"

#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Threads/CTimerQueued.h"
#include "Messages/CAudioInterfaceBase.h"
#include "Platform/CManualRunLoop.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include <unistd.h>

using namespace zun;
using namespace zun::platform;
using namespace zuntest;

// The pool's lock-free free list reads the link of a block that another thread may
// just have popped; its compare-and-swap then fails and the value is never used.
// The connector tests of this binary excuse only that read; see there.

namespace
{

// The editor's rate arrives on the main thread and is read by the test after the
// audio thread has run: kept atomic here.
class CSessionEnv : public CAudioEnv
{
public:
    // Stores the rate here only and does not call the base class, so the test reads requestedRate
    // and not the environment's own field.
    void setRequestedFrameRate(double fps) noexcept override { requestedRate.store(fps); }

    std::atomic<double> requestedRate{0.0};
};

// Both instances take their definitions from this tree. bind() joins "plugin.gain" and
// "plugin.bands" to the storable "gain" and "bands", and "host.auto" to "auto", which is not
// marked storable. The limit of 100000 for "auto" lies well above the 3000 steps of the audio
// thread.
const char* const kSessionDefinitions = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="2"/>
    <audio:cvt-text _name="text"/>
  </core:object>
  <core:object _name="audio">
    <audio:param _name="param-enable-viz" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="1" def-values="0"/>
  </core:object>
  <core:object _name="defs">
    <audio:param _name="gain" element-size="1" is-storable="true" converter="shared::cvt.real"
                 min-values="-24" max-values="24" def-values="0"/>
    <audio:param _name="bands" element-size="1" is-storable="true" converter="shared::cvt.real"
                 min-values="-100" max-values="100" def-values="1,2,3"/>
    <audio:param _name="auto" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="100000" def-values="0"/>
  </core:object>
</shared>)";

// Runs posted events (the timer's ticks) on the editor's loop.
class CLoopBridge : public CObjectEventBridge
{
public:
    explicit CLoopBridge(CRunLoop& loop)
        : m_loop(loop)
    {
    }
    // The event runs later, when the loop is pumped, so the arguments are copied. The caller's map
    // need not live that long. The handler is looked up at that later time, so it must be set and
    // still alive then.
    CError* postEvent(CAttrMap& args) override
    {
        auto copy = std::make_shared<CAttrMap>(args);
        // By the time the event runs there is no caller left to take an error, so it is deleted. A
        // post the loop refuses is reported at once to the caller.
        if (!m_loop.post([this, copy] { deleteError(handler->runBridgedEvent(*copy)); }))
            return raiseError("@zunstr_CLoopBridge_postEvent Loop closed.");
        return nullptr;
    }
    // Not owned. openEditor() sets it before the bridge is installed.
    CObjectEventBridgeHandler* handler = nullptr;

private:
    CRunLoop& m_loop;
};

void registerSessionCreators()
{
    // SetUp() calls this before each test, while the table is to be registered once per process.
    static bool done = false;
    if (done)
        return;
    done = true;
    static const CCreatorEntry table[] = {
        creatorEntry<CSessionEnv>("test:session-env"),
        creatorEntry<CObjectEventBridgeHandler>("test:session-bridge-handler"),
        creatorEntry<CAudioVizCollector>("test:viz-collector"),
        creatorEntry<CAudioParamRegistry>("test:param-registry"),
        creatorEntry<CAudioInterfaceBase>("test:interface-base"),
        {"test:timer", &CTimerQueued::create, &CTimerQueued::initHandlerTable},
        kEndOfCreators,
    };
    CError* e = registerCreatorTable(table);
    EXPECT_EQ(e, nullptr) << errorTextOf(e);
}

// One instance's audio side in a tree of its own.
struct CInstance
{
    // Releasing the root ends the instance. The pointers below are shortcuts into its tree and
    // must not be used after release().
    CObject* root = nullptr;
    CSessionEnv* env = nullptr;
    CAudioParamCollector* pc = nullptr;
    CAudioVizCollector* viz = nullptr;
    CParamInterfaceBaseConnectorUni* connector = nullptr;
    CAudioInterfaceBase* base = nullptr;
    CAudioParamRegistry* registry = nullptr;

    CAudioParam* param(const char* name) { return pc->getParam(CString(name)); }

    // The saved state of every scripted parameter.
    std::vector<std::vector<uint8_t>> snapshot()
    {
        // "host.auto" is left out on purpose. Only the session's audio thread changes it, so the
        // two instances differ there.
        std::vector<std::vector<uint8_t>> out;
        for (const char* n : {"plugin.gain", "plugin.bands"})
        {
            CByteBuffer b;
            param(n)->save(b, nullptr, -1);
            out.emplace_back(b.data(), b.data() + b.size());
        }
        return out;
    }
    // Names and position come back as one pair, so a single comparison of two instances covers
    // both.
    std::pair<std::vector<std::string>, int32_t> history()
    {
        CObjArray<CString> names;
        int32_t position = -1;
        base->getHistory(names, position);
        std::vector<std::string> out;
        for (int i = 0; i < names.count(); ++i)
            out.push_back(str(names[i]));
        return {out, position};
    }
    // Takes the whole pending list over and frees the records before the list object that holds
    // them. The audio thread calls this while it runs. The test thread does so only before that
    // thread starts or after it has been joined.
    void drainChanges()
    {
        if (CAudioParamChangeList* list = pc->takePendingChanges())
        {
            CAudioParamChangeRecord::freeList(*list);
            delete list;
        }
    }
    // The block loop's service of the visualisation collector.
    void serveViz()
    {
        CAudioVizCollector::CListenerChanges* changes = nullptr;
        bool exportChanged = false;
        {
            CScopedLock<CSpinLock> hold(env->spinLock);
            viz->assumeEnvLocked(env);
            changes = viz->takePendingListenerChanges();
            exportChanged = viz->takeExportParamChanged();
            // Set to the value that audioTime reaches at the end of this call, so the two agree
            // between services.
            env->vizTimeValue = env->audioTime + 0.01;
        }
        viz->update(changes, exportChanged);
        CAudioVizCollector::freeListenerChanges(changes);
        env->audioTime += 0.01;
    }
    void release()
    {
        // A second call does nothing, because the root is cleared below. Pending changes are taken
        // out first, while the collector still exists.
        if (!root)
            return;
        drainChanges();
        root->release();
        root = nullptr;
    }
};

// Keeps a copy of a parameter's values from what the client hands over, as an
// editor's bridge would.
class CReplica : public CParamInterfaceParamListener
{
public:
    CError* onParamInfo(CInputStream& stream) override
    {
        // A leading 32-bit flag says whether a description follows. With zero nothing more is read
        // and infos stays as it is.
        uint32_t present = 0;
        if (CError* e = stream.read(&present, 4))
            return passError(e);
        if (present)
        {
            // The description is parsed in full and then dropped. Only the fact that it could be
            // read is of interest here, and infos counts that.
            CAudioParamInfo* info = nullptr;
            if (CError* e = CAudioParamInfo::create(info, stream))
                return passError(e);
            delete info;
            ++infos;
        }
        return nullptr;
    }
    void onParamValue(const CAudioParamValueChange& change) override
    {
        values.setValues(change);
        ++updates;
    }
    // Writes the copy with the same call the test uses on the real parameter, so the two can be
    // compared byte by byte.
    std::vector<uint8_t> saved() const
    {
        CWriteSeqBuffer out;
        CError* e = values.save(out, -1);
        EXPECT_EQ(e, nullptr) << errorTextOf(e);
        return writtenBytes(out);
    }
    CAudioParamStorage values;
    int infos = 0;
    int updates = 0;
};

class CRegistryReplica : public CParamInterfaceRegistryListener
{
public:
    void onRegistryEvent() override { ++events; }
    // One callback serves both lists, and the flag picks which one is replaced. The old names are
    // cleared first, so a repeated update does not append to them. The current index is taken from
    // the program list only.
    void onRegistryUpdate(bool isFactoryList, const CString&, const CObjArray<CString>& names,
                          uint32_t current) override
    {
        (isFactoryList ? factoryNames : programNames).clear();
        for (int i = 0; i < names.count(); ++i)
            (isFactoryList ? factoryNames : programNames).push_back(str(names[i]));
        if (!isFactoryList)
            currentProgram = current;
    }
    CError* onPreset(uint32_t requestId, CAudioPreset& preset) override
    {
        // Kept as saved bytes under the id the editor chose, so the test finds the answer to
        // request 42 without caring about the order of arrival.
        presets[requestId] = savedBytes(preset);
        return nullptr;
    }
    CError* onBank(uint32_t requestId, CAudioPresetBank& bank) override
    {
        banks[requestId] = savedBytes(bank);
        return nullptr;
    }
    int events = 0;
    std::vector<std::string> programNames;
    std::vector<std::string> factoryNames;
    // Starts at a value that cannot pass for program 0, so an update that never came would fail
    // the check.
    uint32_t currentProgram = 0xFFFFFFFFu;
    std::map<uint32_t, std::vector<uint8_t>> presets;
    std::map<uint32_t, std::vector<uint8_t>> banks;
};

class CVizReceiver : public CAudioInterfaceVizProcessor
{
public:
    void onStartViz() override {}
    void onStopViz() override {}
    void onClearClient() override {}
    // Reads only the time at the head of the message and leaves the blocks after it unread.
    CError* onVizData(CInputStream& reader) override
    {
        double vizTime = -1.0;
        if (CError* e = reader.read(&vizTime, 8))
            return passError(e);
        lastVizTime = vizTime;
        ++dataMessages;
        return nullptr;
    }
    CError* onExportSlotNames(CInputStream&) override { return nullptr; }
    int dataMessages = 0;
    // Negative until data arrives, so the test's check for a time of at least 0 needs a real
    // message.
    double lastVizTime = -1.0;
};

// The change points into v and copies nothing. It may be used only while v lives, so the callers
// build it inside the call that consumes it, where the temporary vector lasts until that call
// returns. numbers(0, 1, {5.0, 6.0}) addresses elements 1 and 2 of group 0 and leaves element 0
// alone.
CAudioParamChange numbers(int group, int start, const std::vector<double>& v)
{
    CAudioParamChange c;
    c.group = group;
    c.start = start;
    c.count = int(v.size());
    c.valuesPerElement = 1;
    c.values = v.data();
    return c;
}

class ClientSessionTest : public ClientFixture
{
protected:
    // The order matters. The creators must be known before objects are built by tag, and the bank
    // file must be written before the two instances are built, since their registries are given
    // its path.
    void SetUp() override
    {
        ClientFixture::SetUp();
        registerSessionCreators();
        setMainRunLoop(&loop);
        // The process id keeps test runs going on at the same time from writing to one file.
        m_bankFile =
            (std::filesystem::temp_directory_path() / ("session-bank-" + std::to_string(::getpid()) + ".cbf"))
                .string();
        writeBank();
        session = build();
        direct = build();
    }
    // Takes things down from the user to the used: the audio thread works on the session, the
    // client on its connector, and the editor's objects on the session's tree.
    void TearDown() override
    {
        // Still joinable when a test ended before stopAudio(), for example through a failed
        // assertion. Destroying a running std::thread would end the process.
        if (m_audio.joinable())
        {
            m_stop = true;
            m_audio.join();
        }
        if (client)
            client->release();
        // In reverse order of creation, so the client connector goes before the bridge handler.
        for (auto o = m_editorObjects.rbegin(); o != m_editorObjects.rend(); ++o)
            (*o)->release();
        session.release();
        direct.release();
        std::filesystem::remove(m_bankFile);
        setMainRunLoop(nullptr);
        ClientFixture::TearDown();
    }

    const char* definitions() const override { return kSessionDefinitions; }

    // Takes a child through creation, attributes and the three init phases in that order. An error
    // in one phase keeps the later ones from running and is reported at the end.
    static CObject* addTo(CObject* parent, const char* tag, const char* name,
                          std::vector<std::pair<const char*, const char*>> attrs)
    {
        CObject* child = nullptr;
        CError* e = parent->addChild(child, tag, name, false);
        EXPECT_EQ(e, nullptr) << errorTextOf(e);
        for (auto [n, v] : attrs)
            if (!e)
                e = child->setAttr(n, v, false);
        if (!e)
            e = child->init();
        if (!e)
            e = child->initAttrs();
        if (!e)
            e = child->initChilds();
        EXPECT_EQ(e, nullptr) << errorTextOf(e);
        return child;
    }

    // Each object comes after the ones its attributes name: the environment, then the two
    // collectors, the connector, the base and last the registry, which uses the base for its undo
    // data. writeBank() passes false because the file does not exist yet at that point.
    CInstance build(bool withBank = true)
    {
        CInstance s;
        auto* info = new CRootObjectInfo;
        info->init();
        s.root = new CObject;
        s.root->initRoot(info);
        s.env = objectAs<CSessionEnv>(addTo(s.root, "test:session-env", "env", {}));
        s.pc = objectAs<CAudioParamCollector>(addTo(s.root, "audio:param-collector", "pc", {{"env", "env"}}));
        s.viz = objectAs<CAudioVizCollector>(
            addTo(s.root, "test:viz-collector", "viz", {{"env", "env"}, {"param-collector", "pc"}}));
        s.connector = objectAs<CParamInterfaceBaseConnectorUni>(
            addTo(s.root, "test:base-connector-uni", "connector", {}));
        s.base = objectAs<CAudioInterfaceBase>(addTo(s.root, "test:interface-base", "interface-base",
                                                     {{"base-connector", "connector"},
                                                      {"param-collector", "pc"},
                                                      {"viz-collector", "viz"},
                                                      {"undo-count-max", "100"}}));
        // The remap turns "plugin.gain" into "defs.gain", the same definition that bind() sets by
        // hand.
        std::vector<std::pair<const char*, const char*>> attrs = {
            {"hierarchy", "plugin"},    {"def-name-remap", "plugin.=defs."},
            {"is-master", "true"},      {"id", "QZEQ"},
            {"param-collector", "pc"},  {"param-undo", "interface-base"},
            {"preset-naming", "Preset"}};
        if (withBank)
            attrs.push_back({"file", m_bankFile.c_str()});
        s.registry = objectAs<CAudioParamRegistry>(addTo(s.root, "test:param-registry", "registry", attrs));
        // The parameters get their definitions before the registries are started.
        for (const char* n : {"gain", "bands"})
            bind(s, (std::string("plugin.") + n).c_str(), n);
        bind(s, "host.auto", "auto");
        s.pc->startRegistries();
        return s;
    }
    void bind(CInstance& s, const char* param, const char* def)
    {
        CAudioParamChangeContext context{nullptr, nullptr, true};
        s.param(param)->setDef(find<CAudioParamDef>((std::string("defs.") + def).c_str())->info, nullptr,
                               context);
    }

    // Two programs of their own values, written as the factory bank.
    void writeBank()
    {
        // A third instance that serves only to turn plain numbers into saved parameter values.
        // Program 0 gets gain 0 and bands 1, 2, 3. Program 1 gets gain 6 and bands -4, 5, 9.
        CInstance maker = build(false);
        CAudioPresetBank bank;
        bank.name = "Factory";
        const std::vector<std::pair<double, std::vector<double>>> programs = {{0.0, {1, 2, 3}},
                                                                              {6.0, {-4, 5, 9}}};
        for (size_t i = 0; i < programs.size(); ++i)
        {
            CAudioParamChangeContext none;
            // Each program sets the gain and all three bands, so nothing of the program before it
            // is left in the saved values.
            maker.param("plugin.gain")->applyChange(numbers(0, 0, {programs[i].first}), nullptr, none);
            maker.param("plugin.bands")->applyChange(numbers(0, 0, programs[i].second), nullptr, none);
            CAudioPreset& preset = bank.presets.add();
            preset.name = i == 0 ? "QZEQ:Init" : "QZEQ:Bright";
            // The entries are keyed by the bare name, "gain" and not "plugin.gain", so the
            // registry's hierarchy is not part of the key.
            for (const char* n : {"gain", "bands"})
                maker.param((std::string("plugin.") + n).c_str())
                    ->save(preset.entries[CString(n)], nullptr, -1);
        }
        // The bank now holds saved bytes of its own, so the instance can go before the file is
        // written.
        maker.release();
        CError* e = bank.saveToFile(CString(m_bankFile.c_str()));
        ASSERT_EQ(e, nullptr) << errorTextOf(e);
    }

    // The editor: a client connector collecting on a main-loop timer, and the client.
    void openEditor()
    {
        // The handler is created and assigned before the bridge is put on the root, and the bridge
        // before the connector whose timer posts through it. In another order a tick could find no
        // handler.
        loopBridge.handler = objectAs<CObjectEventBridgeHandler>(
            addTo(session.root, "test:session-bridge-handler", "bridge-handler", {}));
        m_editorObjects.push_back(loopBridge.handler);
        session.root->setOwnEventBridge(&loopBridge, CThreadId::current());
        m_editorObjects.push_back(
            addTo(session.root, "test:client-connector-uni", "client-connector",
                  {{"base-connector", "connector"}, {"timer-tag", "test:timer"}, {"fps", "50"}}));
        client =
            objectAs<CAudioInterfaceClient>(addTo(session.root, "test:interface-client", "interface-client",
                                                  {{"client-connector", "client-connector"}}));
        ASSERT_NE(client, nullptr);
        client->setVizProcessor(&viz);
    }

    void startAudio()
    {
        // One pass empties the change queue, raises the automated value by one and serves the
        // collector. After 3000 steps the value stays put, but the passes go on so that changes
        // and listeners are still served.
        m_audio = std::thread(
            [this]
            {
                CAudioParam* automated = session.param("host.auto");
                int value = 0;
                while (!m_stop.load())
                {
                    session.drainChanges();
                    if (value < 3000)
                        automated->setValue(0, nullptr, nullptr, double(++value));
                    session.serveViz();
                    // Counted after the work of the pass, so stopAudio() can rely on counted
                    // passes being complete.
                    m_passes.fetch_add(1);
                    std::this_thread::yield();
                }
                // A plain int is enough. It is written once before the thread ends, and the test
                // reads it after join(), which puts the write before the read.
                lastAutomation = value;
            });
    }
    // The script runs on a manual clock, so it can end before the audio thread is
    // first scheduled (a loaded machine, a sanitizer): let it make two more passes.
    void stopAudio()
    {
        // Two passes, because the one under way may already be past its draining step. With 7
        // counted, pass 8 may be half done, but pass 9 starts afterwards and sees whatever the
        // script left.
        const int target = m_passes.load() + 2;
        // Measured in real time, since the manual clock stands still here. After 30 seconds the
        // wait is given up instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_passes.load() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_stop = true;
        m_audio.join();
    }

    // Moves the manual clock by one millisecond (1000000 ns) at a time and pumps after each step,
    // so the timer's ticks run one by one instead of piling up behind a single jump.
    void pumpMs(int ms)
    {
        for (int i = 0; i < ms; ++i)
        {
            clock.advanceNanos(1000000);
            loop.pump();
        }
    }

    // Applies one undo transaction directly, as the base does for the editor.
    static void change(CInstance& s, CAudioParamUndoData* undo, const char* name, const CAudioParamChange& c)
    {
        CAudioParam* p = s.param(name);
        // One lock covers the preset name and the values, so no other thread can get in between.
        // Both use the same undo entry and belong to one transaction. With a null entry the change
        // is made without being recorded.
        CAudioParamLock lock(p);
        p->setPresetNamesToUser(&lock, c.group, undo);
        CAudioParamChangeContext context{undo, nullptr, false};
        p->applyChange(c, &lock, context);
    }
    // The caller owns the entry until it is pushed to the base. An entry that is not pushed has to
    // be deleted, as the "removed" step does.
    static CAudioParamUndoData* entry(const char* name)
    {
        auto* e = new CAudioParamUndoData;
        e->name = name;
        return e;
    }

    // The order of these three members counts: the loop refers to the clock and the bridge to the
    // loop, and members are built in the order they are declared.
    CManualClock clock{1000};
    CManualRunLoop loop{clock};
    CLoopBridge loopBridge{loop};
    CInstance session;
    CInstance direct;
    CAudioInterfaceClient* client = nullptr;
    CVizReceiver viz;
    int lastAutomation = 0;

private:
    std::string m_bankFile;
    std::vector<CObject*> m_editorObjects;
    std::thread m_audio;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_passes{0};
};

// Each step is sent through the client to one instance and applied by plain calls to the other.
// Time is then pumped so that messages and answers get through before the next step. At the end
// the values, the history and the program must agree, and the editor's copies must match the
// session.
TEST_F(ClientSessionTest, EditorScriptOverTheConnectorsEndsLikeTheScriptAppliedDirectly)
{
    openEditor();
    startAudio();
    CReplica gain;
    CReplica bands;
    CReplica automated;
    CRegistryReplica programs;
    uint32_t registryId = 0;
    uint32_t gainId = 0;
    uint32_t bandsId = 0;
    const uint32_t none = CParamInterfaceClient::kNone;

    struct Step
    {
        const char* what;
        std::function<void()> viaMessages;
        std::function<void()> directly;
    };
    // The lambdas capture by reference. The ids are still 0 while this list is built and are
    // filled in when the "listen" step runs, so that step has to come first.
    const std::vector<Step> script = {
        {"listen",
         [&]
         {
             gainId = client->listenParam("plugin.gain", &gain);
             bandsId = client->listenParam("plugin.bands", &bands);
             client->listenParam("host.auto", &automated);
             client->listenRegistry(session.registry->getFullName(), &programs, registryId);
             client->listenViz(CAudioInterfaceClient::kSourceSlot, "spectrum");
         },
         [] {
         }},
        {"change gain twice in one entry",
         [&]
         {
             // Both changes name the same entry, so the history gains a single "Gain" for 3.0 and
             // 4.5 together.
             const uint32_t u = client->createUndoData("Gain", false, none);
             client->changeParam(gainId, numbers(0, 0, {3.0}), u);
             client->changeParam(gainId, numbers(0, 0, {4.5}), u);
             client->submitUndoData(u, "");
         },
         [&]
         {
             CAudioParamUndoData* e = entry("Gain");
             change(direct, e, "plugin.gain", numbers(0, 0, {3.0}));
             change(direct, e, "plugin.gain", numbers(0, 0, {4.5}));
             direct.base->push(e);
         }},
        {"change two bands, submitted under a new name",
         [&]
         {
             const uint32_t u = client->createUndoData("Bands", false, none);
             client->changeParam(bandsId, numbers(0, 1, {5.0, 6.0}), u);
             // The name given on submission replaces the one from creation, so the history is
             // expected to show "Bands edited". The bands go from 1, 2, 3 to 1, 5, 6.
             client->submitUndoData(u, "Bands edited");
         },
         [&]
         {
             CAudioParamUndoData* e = entry("Bands edited");
             change(direct, e, "plugin.bands", numbers(0, 1, {5.0, 6.0}));
             direct.base->push(e);
         }},
        {"reset the bands",
         [&]
         {
             const uint32_t u = client->createUndoData("Reset", false, none);
             // kNone as the count corresponds to the -1 in the direct call below.
             client->resetParam(bandsId, 0, none, u, false);
             client->submitUndoData(u, "");
         },
         [&]
         {
             CAudioParamUndoData* e = entry("Reset");
             CAudioParam* p = direct.param("plugin.bands");
             {
                 CAudioParamLock lock(p);
                 CAudioParamChangeContext context{e, nullptr, false};
                 p->reset(0, -1, &lock, context, false);
             }
             direct.base->push(e);
         }},
        {"undo twice", [&] { client->setUndoHistoryPos(1); },
         [&]
         {
             // Position 0 is "Undo history start", 1 is "Gain", 2 is "Bands edited" and 3 is
             // "Reset". Going from 3 to 1 undoes the reset and the bands edit.
             direct.base->setPosition(1, true);
         }},
        {"redo once", [&] { client->setUndoHistoryPos(2); },
         [&]
         {
             // Position 2 brings the bands edit back and leaves "Reset" undone but still listed.
             direct.base->setPosition(2, true);
         }},
        {"change another group without an entry",
         [&] { client->changeParam(gainId, numbers(1, 0, {-2.0}), none); },
         [&]
         {
             // Made at position 2 with "Reset" still ahead. The history expected at the end
             // contains "Reset", so a change without an entry must not cut off what can be redone.
             change(direct, nullptr, "plugin.gain", numbers(1, 0, {-2.0}));
         }},
        {"change under an entry that is removed",
         [&]
         {
             const uint32_t u = client->createUndoData("Dropped", false, none);
             client->changeParam(gainId, numbers(0, 0, {9.0}), u);
             client->removeUndoData(u);
         },
         [&]
         {
             CAudioParamUndoData* e = entry("Dropped");
             change(direct, e, "plugin.gain", numbers(0, 0, {9.0}));
             // Deleted instead of pushed, the counterpart of removeUndoData(). "Dropped" must not
             // appear in the history on either side.
             delete e;
         }},
        {"program 1", [&] { client->setCurrentProgram(registryId, 1); },
         [&]
         {
             direct.registry->setCurrentProgram(1, nullptr);
         }},
        {"edit program 1",
         [&]
         {
             // Goes into the history that belongs to program 1. The final check is made back in
             // program 0 and must not find this name, which shows that the programs keep separate
             // histories.
             const uint32_t u = client->createUndoData("In program 1", false, none);
             client->changeParam(bandsId, numbers(0, 0, {8.0}), u);
             client->submitUndoData(u, "");
         },
         [&]
         {
             CAudioParamUndoData* e = entry("In program 1");
             change(direct, e, "plugin.bands", numbers(0, 0, {8.0}));
             direct.base->push(e);
         }},
        {"back to program 0", [&] { client->setCurrentProgram(registryId, 0); },
         [&]
         {
             direct.registry->setCurrentProgram(0, nullptr);
         }},
        {"requests",
         [&]
         {
             // The ids 42 and 43 are free choices of the editor and come back with the answers.
             // The two kNone arguments match the -1 pair given to acquirePreset() at the end.
             client->requestPreset(registryId, 42, false, none, none);
             client->requestBank(registryId, 43, false);
             client->requestVizData(25.0);
         },
         [] {
         }},
    };
    for (const Step& step : script)
    {
        SCOPED_TRACE(step.what);
        step.viaMessages();
        step.directly();
        // At 50 ticks per second a tick is due each 20 ms, so 40 ms leave room for about two
        // collections after each step.
        pumpMs(40);
    }
    stopAudio();
    // The audio thread has ended, so this thread may empty the queue. The pump that follows lets
    // the timer collect the last automated values, without which the editor's copy could lag
    // behind.
    session.drainChanges();
    pumpMs(40);

    // The audio side ends where the direct script does.
    EXPECT_EQ(session.snapshot(), direct.snapshot());
    EXPECT_EQ(session.history(), direct.history());
    // Program 0's own history is back, with its position after the undo and redo.
    const auto history = session.history();
    EXPECT_EQ(history.first,
              std::vector<std::string>({"Undo history start", "Gain", "Bands edited", "Reset"}));
    EXPECT_EQ(history.second, 2);
    EXPECT_EQ(session.registry->getCurrentProgram(), 0);

    // The editor's copies equal the audio side's state.
    std::vector<std::string> clientNames;
    for (int i = 0; i < client->undoHistoryNames().count(); ++i)
        clientNames.push_back(str(client->undoHistoryNames()[i]));
    EXPECT_EQ(clientNames, history.first);
    EXPECT_EQ(int32_t(client->undoHistoryPosition()), history.second);
    for (auto [replica, name] :
         {std::pair{&gain, "plugin.gain"}, {&bands, "plugin.bands"}, {&automated, "host.auto"}})
    {
        CWriteSeqBuffer out;
        CAudioParam* p = session.param(name);
        {
            // Saving reads the values as one consistent set under the parameter's lock.
            CAudioParamLock lock(p);
            CError* e = p->values.save(out, -1);
            EXPECT_EQ(e, nullptr) << errorTextOf(e);
        }
        EXPECT_EQ(replica->saved(), writtenBytes(out)) << name;
        // The description comes once, on listening. The later edits and program changes send
        // values only.
        EXPECT_EQ(replica->infos, 1) << name;
    }
    EXPECT_EQ(automated.values.getValue(0, 0, 0, -1.0), double(lastAutomation));
    // Without this the comparison above would also hold for an audio thread that had not automated
    // anything.
    EXPECT_GT(lastAutomation, 0);

    // Registry lists, the requested preset and bank.
    EXPECT_EQ(programs.events, 1);
    EXPECT_EQ(programs.programNames, std::vector<std::string>({"QZEQ:Init", "QZEQ:Bright"}));
    EXPECT_EQ(programs.factoryNames, std::vector<std::string>({"QZEQ:Init", "QZEQ:Bright"}));
    EXPECT_EQ(programs.currentProgram, 0u);
    CWriteSeqBuffer preset;
    // The expected bytes come from the directly driven instance after the whole script, so they
    // also check that the session's preset was taken from the same state.
    CError* e = direct.registry->acquirePreset(false, -1, -1, preset);
    EXPECT_EQ(e, nullptr) << errorTextOf(e);
    // Checked first because operator[] on a map would insert an empty entry for an id that was not
    // answered.
    ASSERT_EQ(programs.presets.count(42), 1u);
    EXPECT_EQ(programs.presets[42], writtenBytes(preset));
    CWriteSeqBuffer bank;
    e = direct.registry->acquireBank(false, bank);
    EXPECT_EQ(e, nullptr) << errorTextOf(e);
    ASSERT_EQ(programs.banks.count(43), 1u);
    EXPECT_EQ(programs.banks[43], writtenBytes(bank));

    // Visualisation: the data reached the processor, the frame rate the audio side.
    EXPECT_EQ(viz.dataMessages, 1);
    EXPECT_GE(viz.lastVizTime, 0.0);
    EXPECT_EQ(session.env->requestedRate.load(), 25.0);
}

} // namespace
