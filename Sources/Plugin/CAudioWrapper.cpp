// Instance set-up, description and teardown, and the host operations.
#include "Plugin/CAudioWrapper.h"

#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CGraphPreparer.h"
#include "Audio/Graph/CModOutput.h"
#include "Audio/Graph/MeasureModuleDefs.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/Params/CAudioCCTable.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Plugin/CAudioWrapperAppData_p.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/App/CApplication.h"
#include "Core/Threads/CRandom.h"
#include "Core/Threads/CTime.h"
#include "Messages/CAudioInterfaceBase.h"

#include <cmath>
#include <cstdio>

namespace zun
{

namespace
{

// The measuring modules find their instance's frame sink through the environment.
CAudioVizFrameSink* envSinkLookup(CAudioProcessContext* context)
{
    // A null context or a null environment gives a null sink. The sink itself is put into the
    // environment by initProcesses, before the processes are created.
    return context && context->env ? context->env->vizSink : nullptr;
}

} // namespace

CAudioWrapper::CAudioWrapper()
{
    m_programListener.setOwner(this);
    // Every instance starts its noise from a different seed.
    m_block.noise.seed(nextRandomSeed() + 1);
}

// Teardown runs against the order of set-up: listeners, processes, the object tree, the pools,
// then the context. The null checks let it take apart an instance whose init failed halfway or was
// not called.
CAudioWrapper::~CAudioWrapper()
{
    // Posts still waiting are dropped with the instance.
    m_mailbox.detach();
    releasePoolHeadroom();
    // The listener was hung on the parameter registry by onHostInitialized. The registry belongs
    // to the tree released below, so the listener has to let go first.
    m_programListener.setNotifier(nullptr, 0);
    if (m_editor.winSizeListener)
    {
        // Its notifier comes from the parameter collector, another object of the tree, so it too
        // is disconnected before the root goes.
        m_editor.winSizeListener->setNotifier(nullptr, 0);
        delete m_editor.winSizeListener;
        m_editor.winSizeListener = nullptr;
    }
    // Must come before the root's release: releaseProcesses still calls into the parameter and viz
    // collectors, and the processes were built on a context that points at the environment.
    releaseProcesses();
    if (m_objects.root)
    {
        // Parameter changes that the audio side has not taken yet belong to whoever takes the
        // list. The records are freed first, then the list that held them, and both while the
        // collector still exists.
        if (m_objects.paramCollector)
            if (CAudioParamChangeList* list = m_objects.paramCollector->takePendingChanges())
            {
                CAudioParamChangeRecord::freeList(*list);
                delete list;
            }
        // The root is the one owning pointer in m_objects. The others point into its tree and must
        // not be followed from here on.
        m_objects.root->release();
        m_objects.root = nullptr;
    }
    // Both processes were created on pool 0 of this table, so it can go only after
    // releaseProcesses has deleted them.
    if (m_graph.pools)
    {
        m_graph.pools->clear();
        delete m_graph.pools;
        m_graph.pools = nullptr;
    }
    delete m_graph.context;
    m_graph.context = nullptr;
}

// Also copes with a graph that is missing or half built, and a second call finds null pointers and
// does nothing more.
void CAudioWrapper::releaseProcesses()
{
    // The two processes are linked to each other, so both are unlinked before either is deleted;
    // otherwise the survivor would keep a link to freed memory.
    if (m_graph.main)
        m_graph.main->unlink();
    if (m_graph.output)
        m_graph.output->unlink();
    delete m_graph.main;
    m_graph.main = nullptr;
    // The feed is a record inside the main process, not an object of its own, so it is cleared
    // here and not deleted.
    m_block.inputFeed = nullptr;
    delete m_graph.output;
    m_graph.output = nullptr;
    // After the graph: what it retired or still has posted goes with the preparer.
    if (m_graph.context)
        m_graph.context->preparer = nullptr;
    // The viz collector and the context hold the preparer's plain address, so both are cleared
    // before the preparer is deleted.
    if (m_objects.vizCollector)
        m_objects.vizCollector->setGraphPreparer(nullptr);
    // The hook was registered with this instance as its owner; left in place, a later parameter
    // change would call into a destroyed object.
    if (m_objects.paramCollector)
        m_objects.paramCollector->setChangeHook(nullptr, nullptr);
    delete m_graph.preparer;
    m_graph.preparer = nullptr;
}

// \name Host operations

int32_t CAudioWrapper::requestHostResize(int32_t width, int32_t height)
{
    // The host's answer becomes 1 or 0, and without a binding the resize counts as refused.
    return m_hostLink.binding && m_hostLink.binding->requestHostResize(width, height) ? 1 : 0;
}

void CAudioWrapper::onHostEvent(const CAudioHostEvent&) {}

// The binding's parameter object is not in the way: it learns the value on the
// main thread (the binding's getParamNormalized), so no binding code runs on the
// audio thread for automation.
void CAudioWrapper::onHostParamEvent(const CAudioHostEvent& event)
{
    // Infinities are dropped along with NaN. A dropped event leaves the parameter at the value it
    // had.
    if (std::isfinite(event.value))
        setParamNormalized(event.index, event.value);
}

void CAudioWrapper::notifyHostParamChange(uint32_t index, double normalized)
{
    // A host records performEdit as the user's edit (undo, modified project,
    // automation), and may take it on the main thread only.
    if (!isMainThread() || m_hostLink.refreshDepth > 0 ||
        (m_objects.paramCollector && m_objects.paramCollector->isBulkChange()))
    {
        // The index and value are not kept: the host is told later, once, to read its values
        // again. The thread test stands first in the condition because refreshDepth is a plain
        // integer that belongs to the main thread, and short-circuiting keeps other threads from
        // reading it.
        m_requests.raiseParamValuesChanged();
        return;
    }
    if (m_hostLink.binding)
        m_hostLink.binding->notifyHostParamChange(int32_t(index), normalized);
}

void CAudioWrapper::onHostParamValuesChanged()
{
    if (m_hostLink.binding)
        m_hostLink.binding->onHostParamValuesChanged();
}

void CAudioWrapper::onHostProgramChange()
{
    if (m_hostLink.binding)
        m_hostLink.binding->onHostProgramChange();
}

void CAudioWrapper::hostBeginEdit(int32_t index)
{
    if (m_hostLink.binding)
        m_hostLink.binding->hostBeginEdit(index);
}

void CAudioWrapper::hostEndEdit(int32_t index)
{
    if (m_hostLink.binding)
        m_hostLink.binding->hostEndEdit(index);
}

// \name Set-up

CError* CAudioWrapper::acquirePluginCode(const CString& text)
{
    if (text.length() != 4)
        return raiseError("@zunstr_CAudioWrapper_acquirePluginCode_PluginCodeError Invalid plug-in code in "
                          "string '%1'.",
                          {text});
    // The first character ends up in the highest byte: "Abcd" gives 0x41626364. The mask keeps a
    // character above 0xFF from spilling into its neighbours.
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i)
        code = code << 8 | (uint32_t(text.charAt(i)) & 0xFF);
    m_identity.pluginCode = code;
    return nullptr;
}

CError* CAudioWrapper::parseVersion(const CString& text)
{
    CObjArray<CString> parts;
    text.split(parts, uint32_t('.'), true, true);
    bool valid = parts.count() == 2 || parts.count() == 3;
    // A missing third part stays 0, so "1.4" becomes 1, 4, 0.
    int32_t numbers[3] = {0, 0, 0};
    // With one part or more than three, valid is already false and the loop does not run, which
    // keeps the index inside numbers. The first bad part ends it too: -1 stands for text that is
    // not a number, so "1.x" fails the same test as a negative part.
    for (int i = 0; valid && i < parts.count(); ++i)
    {
        numbers[i] = parts[i].toInt(-1);
        valid = numbers[i] >= 0;
    }
    if (!valid)
        return raiseError(
            "@zunstr_CAudioWrapper_parseVersion_InvalidVersion Invalid version specification in "
            "string '%1'.",
            {text});
    // Copied only once each part has passed, so a rejected text leaves the stored version as it
    // was.
    for (int i = 0; i < 3; ++i)
        m_identity.version[i] = numbers[i];
    return nullptr;
}

// Steps 4 to 9: the plug-in object and what the project says of the product.
CError* CAudioWrapper::initProject()
{
    CObject* audio = nullptr;
    if (CError* e = m_objects.root->findObjectChecked(audio, CString("shared::audio")))
        return e;
    CObject* created = nullptr;
    // The new child's type comes from the project's 'plugin-tag', but its name is fixed to
    // "plugin". The later lookups, such as "plugin.audio-env", depend on that name.
    if (CError* e = m_objects.root->createChild(created, audio->getAttrString("plugin-tag"),
                                                CString("plugin"), true, nullptr))
        return e;
    if (CError* e = m_objects.root->findObjectChecked(m_objects.plugin, CString("plugin")))
        return e;
    if (CError* e = m_objects.root->findObjectChecked(m_objects.project, CString("shared::project")))
        return e;

    m_identity.appName = m_objects.project->getAttrString("app-name");
    m_identity.vendorName = m_objects.project->getAttrString("app-vendor");
    if (m_identity.appName.isEmpty())
        return raiseError("@zunstr_CAudioWrapper_init_PluginNameEmpty Plug-in name is empty.");
    if (m_identity.vendorName.isEmpty())
        return raiseError("@zunstr_CAudioWrapper_init_VendorNameEmpty Vendor name is empty.");
    m_identity.intChannelCount = int32_t(m_objects.project->getAttrInt("plugin-intchannel-count"));
    if (m_identity.intChannelCount < 1 || m_identity.intChannelCount > 16)
        return raiseError(
            "@zunstr_CAudioWrapper_init_InvalidIntChannelCount Invalid 'plugin-intchannel-count' "
            "attribute value.");
    m_identity.groupCount = int32_t(m_objects.project->getAttrInt("plugin-group-count"));
    if (m_identity.groupCount < 1 || m_identity.groupCount > 8)
        return raiseError(
            "@zunstr_CAudioWrapper_init_InvalidGroupCount Invalid 'plugin-group-count' attribute "
            "value.");
    if (CError* e = acquirePluginCode(m_objects.project->getAttrString("plugin-code")))
        return e;
    if (CError* e = parseVersion(m_objects.project->getAttrString("app-version")))
        return e;
    // An empty attribute means no tail. A usable number is taken as it is, so "2.5" gives 2.5 s
    // and "0" a tail of zero length. Any other text, such as "auto" or "-1", still means a tail,
    // of 0.4 s.
    const CString tail = m_objects.project->getAttrString("plugin-tail");
    m_identity.hasTail = !tail.isEmpty();
    m_identity.tailSeconds = 0.0;
    if (m_identity.hasTail)
    {
        bool ok = false;
        const double seconds = tail.toDouble(&ok);
        m_identity.tailSeconds = ok && std::isfinite(seconds) && seconds >= 0.0 ? seconds : 0.4;
    }
    return nullptr;
}

// Step 10: the instance's objects by path.
CError* CAudioWrapper::initObjects()
{
    // These paths start at the child that initProject creates, so that has to run first. The first
    // failed lookup ends set-up and leaves the pointers after it null.
    if (CError* e = m_objects.root->findObjectChecked(m_objects.env, CString("plugin.audio-env")))
        return e;
    if (CError* e =
            m_objects.root->findObjectChecked(m_objects.paramCollector, CString("plugin.param-collector")))
        return e;
    if (CError* e =
            m_objects.root->findObjectChecked(m_objects.vizCollector, CString("plugin.viz-collector")))
        return e;
    if (CError* e =
            m_objects.root->findObjectChecked(m_objects.interfaceBase, CString("plugin.interface-base")))
        return e;
    if (CError* e = m_objects.root->findObjectChecked(m_objects.extParams, CString("plugin.ext-param-list")))
        return e;
    if (CError* e = m_objects.root->findObjectChecked(m_objects.ccTable, CString("plugin.cctable")))
        return e;
    return m_objects.root->findObjectChecked(m_objects.registry, CString("plugin.param-registry"));
}

// Valid only after initObjects, since the collector is used without a check.
CAudioParam* CAudioWrapper::param(const char* fullName) const
{
    return m_objects.paramCollector->getParam(CString(fullName));
}

// Step 12, 15: the parameter handles and the project's flags.
void CAudioWrapper::initParams()
{
    m_settings.init(*m_objects.paramCollector, *m_objects.project, this);
    m_objects.bypassParam = param("plugin.modMain.bypass-enable");
    m_flags.isVizAlwaysActive = m_objects.project->getAttrBool("is-viz-always-active");
    m_flags.isSymmetricIO = m_objects.project->getAttrBool("is-symmetric-io");
}

// The parameters the core writes need their definitions even when no process
// consumes them, or the writes would be lost: they are bound the way the master
// registry binds the ones in its presets.
void CAudioWrapper::bindHandleDefinitions()
{
    CObjArray<CString> from, to;
    CObjArray<CString> parts;
    // The attribute holds pairs separated by spaces: "a=b c=d" fills from with a, c and to with b,
    // d, matched by position. An entry that does not split into exactly two pieces is skipped, so
    // the two arrays keep equal lengths.
    m_objects.registry->getAttrString("def-name-remap").split(parts, ' ', true);
    for (int i = 0; i < parts.count(); ++i)
    {
        CObjArray<CString> pieces;
        parts[i].split(pieces, '=', true);
        if (pieces.count() != 2)
            continue;
        from.add(pieces[0]);
        to.add(pieces[1]);
    }
    const CAudioHostSettings::CHandles& settings = m_settings.handles();
    // Entries may be null and are passed over below. The window size parameter is there only after
    // m_editor.size.init, and the two sidechain ones come from m_routing.
    CAudioParam* const handles[] = {settings.oversampling,
                                    settings.offline,
                                    settings.latencyChange,
                                    settings.trackName,
                                    m_objects.bypassParam,
                                    m_editor.size.param(),
                                    settings.bpm,
                                    settings.recording,
                                    m_routing.sidechainParam(),
                                    m_routing.sidechainMuteParam()};
    for (CAudioParam* p : handles)
        if (p)
        {
            // Locks one parameter at a time: the lock ends with each turn of the loop, and initDef
            // is handed it to work under.
            CAudioParamLock lock(p);
            CAudioParamChangeContext context{nullptr, nullptr, true};
            (void)p->initDef(from, to, &lock, context);
        }
}

// Steps 11, 13 and 17: the contexts, the two top processes and the input feed.
CError* CAudioWrapper::initProcesses()
{
    // The mailbox is found by the address of the pool table, so it lets go of the old table before
    // that is deleted and is attached to the new one below.
    m_mailbox.detach();
    if (m_graph.pools)
    {
        m_graph.pools->clear();
        delete m_graph.pools;
    }
    m_graph.pools = new CKORVAContextTable;
    m_graph.pool = m_graph.pools->getPool(0);
    // The graph's processes and modules find the mailbox by this table; with the
    // process-wide table full they write at once, as without an instance.
    (void)m_mailbox.attach(m_graph.pools);
    if (!m_graph.context)
        m_graph.context = new CAudioProcessContext;
    // The context is filled in before createInstance, because both processes receive it there and
    // their modules look up the environment, pools and sink through it.
    m_graph.context->env = m_objects.env;
    m_graph.context->pools = m_graph.pools;
    m_graph.context->collector = m_objects.paramCollector;
    if (!m_graph.preparer)
        m_graph.preparer = new CGraphPreparer;
    m_graph.context->preparer = m_graph.preparer;
    m_objects.env->vizSink = m_objects.vizCollector->frameSink();
    m_objects.vizCollector->setGraphPreparer(m_graph.preparer);
    m_objects.paramCollector->setChangeHook(&CAudioWrapper::prepareHostChange, this);
    // The same function serves each instance; the context passed to it decides whose sink is
    // returned.
    setVizSinkLookup(&envSinkLookup);

    CAudioProcessDefBase* mainDef = nullptr;
    if (CError* e = m_objects.root->findObjectChecked(mainDef, CString("shared::audio.modMain")))
        return e;
    if (CError* e = mainDef->createInstance(&m_graph.main, &m_graph.mainName, m_graph.context, 0, 0,
                                            m_graph.pool, false, false))
        return e;
    CAudioProcessDefBase* outputDef = nullptr;
    if (CError* e = m_objects.root->findObjectChecked(outputDef, CString("shared::audio.modOutput")))
        return e;
    // Held in a local base pointer until the cast has proved the type. On failure nothing else
    // refers to the object, so it is deleted here.
    CAudioProcessBase* output = nullptr;
    if (CError* e = outputDef->createInstance(&output, &m_graph.outputName, m_graph.context, 0, 0,
                                              m_graph.pool, false, false))
        return e;
    m_graph.output = dynamic_cast<CModOutput*>(output);
    if (!m_graph.output)
    {
        delete output;
        return raiseError("@zunstr_CAudioWrapper_init_InvalidOutProcessType Output process object "
                          "'shared::audio.modOutput' is not of required 'CModOutput' type.");
    }
    m_block.inputFeed = m_graph.main->addInputRecord(0, 0);
    m_graph.main->addInputLink(m_graph.output, 0, 0);
    return nullptr;
}

CError* CAudioWrapper::init(CAudioPluginHost& host)
{
    // Set before the set-up runs, so that host operations called during it already reach the
    // binding. Only the address is kept, so the host must outlive its use by this instance.
    m_hostLink.binding = &host;
    return passError(init());
}

// Each stage uses what the one before it found or built, so the order is fixed: tree, project,
// objects, parameters, processes, editor size, routing, external parameters. An error returns at
// once and leaves a partly built instance for the destructor to clear.
CError* CAudioWrapper::init()
{
    const int64_t start = monotonicNanos();
    CError* e = nullptr;
    if (!g_application)
        e = raiseError("@zunstr_CAudioWrapper_init_NoApp No application object created.");
    if (!e)
        e = g_application->initRootObject(m_objects.root, CString());
    if (!e)
        e = initProject();
    if (!e)
        e = initObjects();
    if (e)
        return passError(e);

    initParams();
    if (CError* pe = initProcesses())
        return passError(pe);

    // Has to precede bindHandleDefinitions, which asks the size object for its parameter.
    m_editor.size.init(m_objects.project, param("plugin.modMain.main-window-size"));
    bindHandleDefinitions();
    updateWindowSize();
    m_editor.size.setResizable(m_objects.project->getAttrBool("use-window-resizing"));
    if (m_editor.size.isResizable())
    {
        (void)onWindowSizeParamChanged();
        m_editor.winSizeListener = new CWinSizeParamListener;
        m_editor.winSizeListener->setOwner(this);
        // The size parameter's address, turned into an integer, is the number the listener
        // registers under on the collector's notifier.
        m_editor.winSizeListener->setNotifier(m_objects.paramCollector->notifier(),
                                              int64_t(reinterpret_cast<intptr_t>(m_editor.size.param())));
    }

    // Step 15: the routing object takes the sidechain and routing parameters.
    m_flags.useSidechain = m_objects.project->getAttrBool("use-sidechain");
    m_flags.useRouting = m_objects.project->getAttrBool("use-routing");
    // Mid-side depends on routing: with "use-routing" off it stays off, whatever the project says.
    m_flags.useMidSide = m_flags.useRouting && m_objects.project->getAttrBool("use-mid-side");
    CAudioChannelRouting::CConfig routing;
    routing.internalChannelCount = m_identity.intChannelCount;
    routing.useRouting = m_flags.useRouting;
    routing.useMidSide = m_flags.useMidSide;
    routing.useSidechain = m_flags.useSidechain;
    m_routing.init(m_objects.paramCollector, this, routing);
    m_flags.useDenorm = m_objects.project->getAttrBool("use-denorm");
    // Repeated because m_routing has only now been given its parameters; the earlier call could
    // not rely on its sidechain handles.
    bindHandleDefinitions();
    m_objects.registry->setRoutingProvider(this);

    // Step 18: the host-visible parameters and the edit-gesture map.
    const auto& list = m_objects.extParams->params();
    // The position in this list is the external index by which the host addresses a parameter.
    for (int i = 0; i < list.count(); ++i)
    {
        CAudioExtParam* ext = list[i];
        ext->connect(this, i);
        // The key packs element and group into one integer: element 3 in group 2 gives 3 * 256 + 2
        // = 770. The group count is at most 8, so a group fits in the low byte. If two entries
        // name the same element, the later index replaces the earlier one.
        if (ext->param())
            m_editor
                .editMap[ext->param()][int32_t(uint32_t(ext->elementIndex()) << 8 | uint32_t(ext->group()))] =
                i;
    }

    {
        // The audio thread takes these fields under the same lock. One input and one output hold
        // until the binding gives the real counts, and the pending flag makes the next block or
        // pass apply them.
        CScopedLock<CSpinLock> hold(m_objects.env->spinLock);
        m_channels.inputCount = 1;
        m_channels.outputCount = 1;
        m_channels.sidechainCount = 0;
        m_channels.formatChangePending = true;
    }
    // Read from the application data and not from the project; without a stored value it is false.
    m_flags.force2ch = readAppDataText(appDataGroup(), "force-2ch", "false").toBool(false);
    m_settings.updateOversampling(false, sampleRate());

    char line[1024];
    std::snprintf(line, sizeof(line), "CAudioWrapper init time: %.4f s @ %.4f s",
                  double(monotonicNanos() - start) * 1e-9, secondsSinceStart());
    logLine(line);
    // Comes after the log line, so the time a first instance may spend measuring a worst-case
    // build is not part of the logged figure.
    reservePoolHeadroom();
    return nullptr;
}

void CAudioWrapper::onHostInitialized()
{
    // The registry is the last object initObjects looks up, so null means set-up did not get that
    // far. The instance then stays marked as not initialized.
    if (!m_objects.registry)
        return;
    m_objects.interfaceBase->setDataProvider(this);
    // Connected only now, so registry updates from the set-up itself do not reach the program
    // listener.
    m_programListener.setNotifier(m_objects.registry, 0);
    m_objects.paramCollector->startRegistries();
    // Starting and stopping each send a silent sample through the graph, so it has already run
    // once before the host's first block.
    startProcessing();
    stopProcessing();
    // Set last, so isHostInitialized stays false while the steps above run.
    m_hostLink.initialized = true;
}

} // namespace zun
