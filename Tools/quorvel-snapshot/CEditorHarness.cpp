/*
 * Runs the product's editor in-process on a headless platform and hands out its pixels. open
 * registers the product's tables once, redirects the settings to a temporary folder and makes an
 * audio instance; attach then builds the UI tree on a new platform context. After that tick moves
 * the manual clock, pumps the loop and paints, processBlocks feeds noise to the instance, and
 * capture copies what the surfaces hold. All of this shares one CState, which close undoes in
 * reverse order. Calls that pump the loop or reach the context need an attached editor, since the
 * context exists only between attach and closeEditor.
 */
#include "CEditorHarness.h"

#include "Plugin/CAudioWrapper.h"
#include "Plugin/ProductCreators.h"
#include "Plugin/VST/CAudioWrapperVST3Editor.h"
#include "Core/App/CAppData.h"
#include "Core/App/CApplication.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CError.h"
#include "Platform/CHeadless.h"
#include "Platform/CWindowFactory.h"
#include "UI/Controls/CurveEditor/CControlSurface.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>
#include <thread>

namespace zun
{
extern const CResourceTableEntry g_productResources[];
} // namespace zun

namespace zun::snapshot
{

namespace
{

constexpr const char* kMainRenderer = "ui.main-window.window-renderer";
constexpr double kFrameSeconds = 1.0 / 60.0;

// Null, meaning no error, becomes an empty string, so callers can test for empty or join several
// results with += and still see whether one failed.
std::string chainText(CError* e)
{
    if (!e)
        return "";
    CString t;
    takeErrorText(e, t, true);
    return t.c_str();
}

// The product's tables, resources and shared document, once per process, as
// the application loads them.
const std::string& loadProductOnce()
{
    // The static is initialised by the first call only. The error text is kept with it, so after a
    // failed load each later open returns the same text instead of registering the tables again.
    static const std::string errors = []
    {
        std::string r;
        for (const CCreatorEntry* table : g_productCreatorTables)
            r += chainText(registerCreatorTable(table));
        registerResources(g_productResources);
        // Static because g_application keeps a pointer to it after this lambda has returned;
        // attach goes through that pointer to make the UI root.
        static CApplication application;
        g_application = &application;
        g_sharedObject = CObject::createPlainObject();
        g_sharedObject->initRoot(nullptr);
        r += chainText(g_sharedObject->loadXMLData("SharedData.xml", true));
        CAudioWrapperVST3Editor::registerEditorCreators();
        return r;
    }();
    return errors;
}

// What reaches the host goes nowhere: the snapshot has no host.
class CSilentInstance final : public CAudioWrapper
{
public:
    void notifyHostParamChange(uint32_t, double) override {}
    void onHostProgramChange() override {}
    void hostBeginEdit(int32_t) override {}
    void hostEndEdit(int32_t) override {}
};

// Seeded noise: the same input in every run (xorshift32).
class CNoise
{
public:
    // A zero state would stay zero through every shift and xor, and next would return -1.0 for
    // ever, so a seed of 0 is replaced by 1.
    explicit CNoise(uint32_t seed) noexcept
        : m_state(seed ? seed : 1u)
    {
    }
    // The state runs from 1 to 4294967295, so the result lies strictly between -1 and 1. With seed
    // 1 the state goes 1, 8193, 8193, 270369, and the first value is 270369 / 2147483648 - 1,
    // about -0.99987.
    double next() noexcept
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return double(m_state) / 2147483648.0 - 1.0;
    }

private:
    uint32_t m_state;
};

// Depth first, a parent before its children. Null objects are skipped, and the callback runs
// during the walk itself, with the child count read again at each step.
void forEachOpenRenderer(CObject* object, const std::function<void(CWindowRenderer&)>& f)
{
    if (!object)
        return;
    if (auto* r = dynamic_cast<CWindowRenderer*>(object); r && r->isWindowOpen() && r->contentView())
        f(*r);
    for (int i = 0; i < object->childCount(); ++i)
        forEachOpenRenderer(object->child(i), f);
}

// The object's dotted path below the root, as findObject takes it.
std::string pathOf(const CObject* object)
{
    // Names are put in front while climbing, and the loop stops at the object without a parent, so
    // the root's own name is left out. For a root holding "ui" holding "popup", the path grows
    // from "popup" to "ui.popup". Null or the root itself gives an empty string.
    std::string path;
    for (; object && object->parent(); object = object->parent())
        path = std::string(object->getName().c_str()) + (path.empty() ? "" : "." + path);
    return path;
}

// The open renderers the editor's window registry names, as a platform knows
// its windows: walking the whole tree for them would cost each frame more
// than the editor's own work when nothing moves.
void forEachRegisteredRenderer(CObject* uiRoot, const std::function<void(CWindowRenderer&)>& f)
{
    auto* shared =
        uiRoot ? dynamic_cast<CWindowSharedData*>(uiRoot->findObject(CString("ui.window-shared-data")))
               : nullptr;
    if (!shared)
    {
        // Without a registry the full walk still finds the open windows; with a null root it
        // returns at once.
        forEachOpenRenderer(uiRoot, f);
        return;
    }
    std::vector<CWindowRenderer*> renderers;
    // A registered name counts only if it still resolves to a renderer with an open window and a
    // content view; other names are passed over.
    for (int i = 0; i < shared->openWindowCount(); ++i)
        if (auto* r = dynamic_cast<CWindowRenderer*>(shared->findObject(shared->openWindowName(i)));
            r && r->isWindowOpen() && r->contentView())
            renderers.push_back(r);
    // A window drawn may open or close others: the list is taken first.
    for (CWindowRenderer* r : renderers)
        f(*r);
}

// The content view is tested again here because an earlier callback in the same pass may have
// closed this window after the list was made.
platform::CHeadlessView* headlessViewOf(CWindowRenderer& r)
{
    return r.contentView() ? dynamic_cast<platform::CHeadlessView*>(r.contentView()->platformView())
                           : nullptr;
}

// An exact, case-sensitive match; with duplicate titles the lowest index wins. Returns -1 when
// there is no match, which callers must test before using the index.
int32_t hostParameterIndex(CAudioWrapper& instance, const std::string& name)
{
    for (int32_t i = 0; i < instance.paramCount(); ++i)
        if (name == instance.paramName(i).c_str())
            return i;
    return -1;
}

} // namespace

// Everything one open has made. The fields are filled step by step, and close looks at each to see
// how far open got, so a half-finished open can be undone too.
struct CEditorHarness::CState
{
    CEditorOptions options;
    std::string configRoot;
    std::string oldConfig;
    // Kept apart from oldConfig because a variable that was unset and one that was set to an empty
    // string must be restored differently.
    bool hadConfig = false;
    bool stores = false;
    std::unique_ptr<CSilentInstance> instance;
    std::unique_ptr<platform::CHeadlessPlatformContext> context;
    // A raw pointer that closeEditor gives up with release. The renderer below points into this
    // tree, so the two are cleared together.
    CObject* uiRoot = nullptr;
    CWindowRenderer* renderer = nullptr;
    std::unique_ptr<CNoise> noise;
    // One vector of blockSize samples for each of the two channels, sized in open and reused by
    // every processBlocks call.
    std::vector<std::vector<double>> in, out;
    // The size each shown window (by its native id) was last exposed at: a
    // window system exposes a window when it is first mapped and when its size
    // changes.
    std::map<uint64_t, std::pair<int, int>> exposed;
};

CEditorHarness::CEditorHarness() = default;

CEditorHarness::~CEditorHarness()
{
    close();
}

// Each failure returns its text at once and leaves the state as far as it got; close, the
// destructor or the next open cleans it up.
std::string CEditorHarness::open(const CEditorOptions& options)
{
    // An earlier session must end first: close puts back the caller's XDG_CONFIG_HOME, so the
    // value saved below is the caller's own and not the previous temporary folder.
    close();
    if (const std::string& e = loadProductOnce(); !e.empty())
        return e;
    m_state = std::make_unique<CState>();
    CState& s = *m_state;
    s.options = options;

    // The settings of this run only: XDG_CONFIG_HOME in a fresh folder.
    std::string pattern = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    pattern += "/quorvel-snapshot-XXXXXX";
    // mkdtemp overwrites the six X characters in place, so it needs a writable, null-terminated
    // copy of the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    // On failure configRoot stays empty, which tells close to leave the environment alone.
    if (!mkdtemp(buffer.data()))
        return "no temporary config folder could be made under " + pattern;
    s.configRoot = buffer.data();
    const char* old = std::getenv("XDG_CONFIG_HOME");
    s.hadConfig = old != nullptr;
    s.oldConfig = old ? old : "";
    // Set before the stores are made, so that they are created with the temporary folder already
    // in the environment.
    setenv("XDG_CONFIG_HOME", s.configRoot.c_str(), 1);
    createAppDataStores(CString("Brelmont"), CString("Audio Plug-Ins"), CString("Quorvel"));
    s.stores = true;
    CAppDataLocal* local = appDataLocal();
    if (!local)
        return "the app-data stores could not be made";
    // Stored before the instance and the UI exist, so whatever reads the scale at start-up finds
    // this value. std::to_string writes six decimals: 1.5 is stored as "1.500000".
    if (std::string e = chainText(
            local->writeString(CString("ui-scale"), CString(std::to_string(options.scale).c_str()), nullptr));
        !e.empty())
        return e;

    s.instance = std::make_unique<CSilentInstance>();
    if (std::string e = chainText(s.instance->init()); !e.empty())
        return e;
    s.instance->onHostInitialized();
    s.instance->setSampleRate(options.sampleRate);
    s.instance->setChannelConfig(2, 0, 2, true, nullptr);
    s.instance->startProcessing();
    s.instance->updateWindowSize();
    // Both sizes must be positive to take effect; a width given without a height leaves the
    // default size.
    if (options.width > 0 && options.height > 0)
        s.instance->setWindowSize(options.width, options.height);

    // Made anew in each open, so the sequence restarts there and then runs on across processBlocks
    // calls.
    s.noise = std::make_unique<CNoise>(options.seed);
    s.in.assign(2, std::vector<double>(size_t(options.blockSize)));
    s.out.assign(2, std::vector<double>(size_t(options.blockSize)));

    // The preset goes in before the host parameters, so that a parameter named in the options
    // overrides the preset's value and not the other way round.
    if (!options.preset.empty())
    {
        int32_t found = -1;
        for (int32_t i = 0; i < s.instance->programCount() && found < 0; ++i)
            if (options.preset == s.instance->programName(i).c_str())
                found = i;
        if (found < 0)
            return "no factory preset named '" + options.preset + "'";
        s.instance->setCurrentProgram(found);
    }
    for (const auto& [name, normalized] : options.hostParameters)
    {
        const int32_t index = hostParameterIndex(*s.instance, name);
        // An unknown name ends the open; parameters listed before it have already been set.
        if (index < 0)
            return "no host parameter named '" + name + "'";
        s.instance->setParamNormalized(index, normalized);
    }
    return options.attachEditor ? attach() : "";
}

// Needs an instance and no current editor. If it fails after the root was made, uiRoot stays set,
// and closeEditor has to run before another attach is accepted.
std::string CEditorHarness::attach()
{
    if (!m_state || !m_state->instance)
        return "no instance to attach to";
    if (m_state->uiRoot)
        return "the editor is attached already";
    CState& s = *m_state;
    const CEditorOptions& options = s.options;
    s.context = std::make_unique<platform::CHeadlessPlatformContext>();
    // Set before the document loads, so that windows it opens start with this backing scale.
    s.context->headlessDesktop().setBackingScale(options.backing);
    if (std::string e = chainText(g_application->initRootObject(s.uiRoot, CString())); !e.empty())
        return e;
    // As the VST3 editor sets them; the parent is a stand-in the headless
    // factory never dereferences.
    static int parentStandIn = 0;
    // The attributes are set on the root before the document is loaded, so they are there for
    // objects that look for them while loading. All five are tried and their error texts joined;
    // the document loads only if that text is empty.
    std::string e = chainText(s.uiRoot->setAttrInt("IsVST3", 1, true));
    e += chainText(s.uiRoot->setAttrPtr("BaseConnectorRootPtr", s.instance->editorAudioRoot(), true));
    e += chainText(s.uiRoot->setAttrPtr("ParentWindow", &parentStandIn, true));
    e += chainText(s.uiRoot->setAttrDouble("VisualScale", s.instance->editorVisualScale(), true));
    e += chainText(s.uiRoot->setAttrPtr(platform::kPlatformContextAttr, s.context.get(), true));
    if (e.empty())
        e = chainText(s.uiRoot->loadXMLData("UserInterface.xml", false));
    if (!e.empty())
        return e;
    s.renderer = dynamic_cast<CWindowRenderer*>(s.uiRoot->findObject(kMainRenderer));
    if (!s.renderer)
        return std::string("no renderer at ") + kMainRenderer;
    // Loading the document may have opened the window already. The open state is tested once more
    // afterwards, because a call without an error does not by itself show that the window opened.
    if (!s.renderer->isWindowOpen())
        if (std::string e2 = chainText(s.renderer->openWindowIfReady()); !e2.empty())
            return e2;
    if (!s.renderer->isWindowOpen())
        return "the main window did not open";
    // Nothing hovers: the pointer starts off every window.
    s.context->headlessDesktop().setPointer(platform::CPoint{-1000.0, -1000.0});
    // A window that shows on a screen is exposed whole, as X11 does on mapping.
    tick(options.firstTicks);
    return "";
}

// Drops only what attach made. The instance, its parameters, the noise and the settings stay, so
// attach can build a new editor on them.
void CEditorHarness::closeEditor()
{
    if (!m_state)
        return;
    CState& s = *m_state;
    // The tree holds raw pointers to the platform context and the instance's editor root, so it is
    // released while both still exist.
    if (s.uiRoot)
        s.uiRoot->release();
    s.uiRoot = nullptr;
    s.renderer = nullptr;
    s.context.reset();
    // Some keys are view addresses, which a later editor could reuse; an old entry of the same
    // size would then suppress that window's first full paint.
    s.exposed.clear();
}

// Does nothing when there is no state, so it may be called repeatedly. The order is editor,
// processing, instance, stores, environment, folder: each part goes before what it was built on.
void CEditorHarness::close()
{
    if (!m_state)
        return;
    closeEditor();
    CState& s = *m_state;
    if (s.instance)
        s.instance->stopProcessing();
    s.instance.reset();
    if (s.stores)
        destroyAppDataStores();
    if (!s.configRoot.empty())
    {
        if (s.hadConfig)
            setenv("XDG_CONFIG_HOME", s.oldConfig.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::error_code error;
        // The error_code overload reports failure instead of throwing a filesystem error, which
        // matters because the destructor comes through here. A folder that cannot be removed is
        // left behind without a report.
        std::filesystem::remove_all(s.configRoot, error);
    }
    m_state.reset();
}

// Pumps until a round handles nothing, because one message may post another. The limit of 64
// rounds keeps messages that go on re-posting themselves from hanging the caller. Does not move
// the manual clock.
void CEditorHarness::settle()
{
    for (int round = 0; round < 64; ++round)
        if (m_state->context->manualLoop().pump() == 0)
            break;
}

namespace
{

// Searches the tree depth first and stops at the first preset manager that is loading user banks
// or busy with a bank file.
bool workerBusy(CObject* o)
{
    if (auto* manager = dynamic_cast<CPresetManager*>(o))
        if (manager->userBanksLoading() || manager->bankFileBusy())
            return true;
    for (int i = 0; i < o->childCount(); ++i)
        if (workerBusy(o->child(i)))
            return true;
    return false;
}

} // namespace

// With no editor there is nothing to wait for, and the result is empty as for success.
std::string CEditorHarness::settleWorkers()
{
    if (!m_state || !m_state->uiRoot)
        return "";
    // Only a hung worker reaches this: a loaded machine takes seconds at most.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;)
    {
        // The loop is pumped before the managers are asked, so messages already waiting are
        // handled ahead of each check.
        settle();
        if (!workerBusy(m_state->uiRoot))
            return "";
        // Tested only after the busy check, so work that ends just past the deadline still counts
        // as finished.
        if (std::chrono::steady_clock::now() > deadline)
            return "a preset manager's worker did not finish within 120 s";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Each frame waits for workers, advances the clock, runs what has become due and then paints, so a
// paint shows the state at the new time. Sixty ticks make one second of editor time.
void CEditorHarness::tick(int n)
{
    CState& s = *m_state;
    for (int i = 0; i < n; ++i)
    {
        // A worker's result lands before the clock moves on, never between two
        // frames as the machine's load has it, so that what it starts (a list
        // filled, an animation) runs the same number of frames in every run. A
        // hung worker is reported by the next snap.
        if (m_ticksWait)
            (void)settleWorkers();
        s.context->manualClock().advanceSeconds(kFrameSeconds);
        settle();
        // Windows mapped or resized since the last tick are exposed whole (the
        // first paint also applies the window's scale); otherwise what the
        // renderers asked to redisplay is drawn, as a platform would.
        std::map<uint64_t, std::pair<int, int>> shown;
        forEachRegisteredRenderer(s.uiRoot,
                                  [&](CWindowRenderer& r)
                                  {
                                      platform::CNativeWindow* native = r.nativeWindow();
                                      platform::CHeadlessView* v = headlessViewOf(r);
                                      // A hidden window is not entered in shown, so its remembered
                                      // size is lost and it is painted whole when it becomes
                                      // visible again.
                                      if (!v || !v->sink() || (native && !native->isVisible()))
                                          return;
                                      // The embedded main window has no native window of its own.
                                      const uint64_t key =
                                          native ? native->nativeId() : uint64_t(uintptr_t(v));
                                      const std::pair<int, int> size{v->headlessSurface().pixelWidth(),
                                                                     v->headlessSurface().pixelHeight()};
                                      shown[key] = size;
                                      platform::CSurfaceRect rect;
                                      const auto last = s.exposed.find(key);
                                      // For example, a popup first seen at 200 by 100 pixels is
                                      // exposed; on the next tick, at the same size, it is drawn
                                      // only if it asked for it; once it grows to 200 by 150 it is
                                      // exposed again.
                                      if (last == s.exposed.end() || last->second != size)
                                      {
                                          (void)v->headlessSurface().takeNeedsDisplay(rect);
                                          // The pending request was taken just before, since the
                                          // full paint covers it; left in place, it would cause a
                                          // second drawing on the next tick.
                                          v->expose();
                                      }
                                      else if (v->headlessSurface().takeNeedsDisplay(rect))
                                          v->sink()->drawRect(rect);
                                  });
        // Replaced rather than merged, so entries of windows that have closed disappear and a
        // reopened window counts as new.
        s.exposed = std::move(shown);
    }
}

void CEditorHarness::setHostSize(int width, int height)
{
    m_state->instance->setWindowSize(width, height);
    settle();
    // The window resizer follows the size on its own interval timer (0.1 s in
    // the product document): half a second of frames covers it.
    tick(30);
}

// The noise is drawn frame by frame, one value for each channel in turn, so the signal does not
// depend on how it is cut into blocks: two blocks of 256 frames get the same samples as one of
// 512.
void CEditorHarness::processBlocks(int n)
{
    CState& s = *m_state;
    const size_t frames = s.in[0].size();
    for (int b = 0; b < n; ++b)
    {
        for (size_t i = 0; i < frames; ++i)
            for (auto& channel : s.in)
                channel[i] = s.options.inputLevel * s.noise->next();
        void* ip[2] = {s.in[0].data(), s.in[1].data()};
        void* op[2] = {s.out[0].data(), s.out[1].data()};
        s.instance->process(ip, op, int32_t(frames));
    }
    settle();
}

// The loop is pumped but no frame passes, so the caller must tick before the change can be seen in
// a capture.
bool CEditorHarness::setHostParameter(const std::string& name, double normalized)
{
    if (!m_state || !m_state->instance)
        return false;
    const int32_t index = hostParameterIndex(*m_state->instance, name);
    if (index < 0)
        return false;
    m_state->instance->setParamNormalized(index, normalized);
    settle();
    return true;
}

// The reference belongs to the current context: it needs an attached editor and must not be kept
// past closeEditor.
platform::CInputInjector& CEditorHarness::injector()
{
    return m_state->context->injector();
}

platform::CHeadlessPlatformContext& CEditorHarness::context()
{
    return *m_state->context;
}

CAudioWrapper* CEditorHarness::instance() const noexcept
{
    return m_state ? m_state->instance.get() : nullptr;
}

CObject* CEditorHarness::uiRoot() const noexcept
{
    return m_state ? m_state->uiRoot : nullptr;
}

CWindowRenderer* CEditorHarness::mainRenderer() const noexcept
{
    return m_state ? m_state->renderer : nullptr;
}

// x and y are written only on success. The view must have a non-empty last area, so tick before
// asking about a view that has just appeared.
bool CEditorHarness::viewCentre(const std::string& path, double& x, double& y) const
{
    if (!m_state || !m_state->uiRoot)
        return false;
    auto* view = dynamic_cast<CView*>(m_state->uiRoot->findObject(path.c_str()));
    if (!view)
        return false;
    auto* renderer = dynamic_cast<CWindowRenderer*>(view->getWindowRenderer());
    if (!renderer || !renderer->contentView())
        return false;
    const CAreaRect& area = view->lastTotalArea();
    if (area.isEmpty())
        return false;
    const platform::CPoint origin = renderer->contentView()->platformView()->screenOrigin();
    const double backing = renderer->contentView()->platformView()->surface().backingScale();
    // The area is in device pixels and the origin in points, so only the area is divided by the
    // backing scale. With origin 100, area x 40, width 20 and backing 2, x is 100 + (40 + 10) / 2
    // = 125.
    x = origin.x + (area.x + area.width / 2.0) / backing;
    y = origin.y + (area.y + area.height / 2.0) / backing;
    return true;
}

namespace
{

// Returns the first surface, depth first, that has a non-empty area and shows the band in layer 0.
// On success point refers into that surface's display model, so it is to be read before the model
// can change; otherwise it is left as it was.
CControlSurface* shownSurfaceWith(CObject* object, int band, const CControlSurfaceDisplayPoint*& point)
{
    if (!object)
        return nullptr;
    if (auto* surface = dynamic_cast<CControlSurface*>(object);
        surface && !surface->lastTotalArea().isEmpty())
        for (int i = 0; i < surface->displayModel.displayPoints.count(); ++i)
            if (surface->displayModel.displayPoints[i].ref == CPointRef{0, band})
            {
                point = &surface->displayModel.displayPoints[i];
                return surface;
            }
    for (int i = 0; i < object->childCount(); ++i)
        if (CControlSurface* found = shownSurfaceWith(object->child(i), band, point))
            return found;
    return nullptr;
}

} // namespace

bool CEditorHarness::bandPoint(int band, double& x, double& y) const
{
    if (!m_state || !m_state->renderer)
        return false;
    const CControlSurfaceDisplayPoint* point = nullptr;
    CControlSurface* surface = shownSurfaceWith(m_state->uiRoot, band, point);
    if (!surface || !surface->getWindowRenderer() || !m_state->renderer->contentView())
        return false;
    // The display model is in view pixels, the view's area in window pixels.
    const CAreaRect& area = surface->lastTotalArea();
    const double backing = m_state->renderer->contentView()->platformView()->surface().backingScale();
    // No screen origin is added, unlike in viewCentre, so the result is relative to the window.
    // With area x 40, point x 60 and backing 2, x is 50.
    x = (area.x + point->x) / backing;
    y = (area.y + point->y) / backing;
    return true;
}

// Copies the surfaces as they were last painted and draws nothing itself, so recent changes need a
// tick first. Without an open harness the list is empty.
std::vector<CImage> CEditorHarness::capture()
{
    std::vector<CImage> images;
    if (!m_state)
        return images;
    forEachOpenRenderer(m_state->uiRoot,
                        [&](CWindowRenderer& r)
                        {
                            platform::CHeadlessView* v = headlessViewOf(r);
                            if (!v)
                                return;
                            const platform::CHeadlessSurface& surface = v->headlessSurface();
                            CImage image;
                            // A popup is named by the path of the renderer's parent, not of the
                            // renderer itself.
                            image.name = &r == m_state->renderer ? "window" : pathOf(r.parent());
                            image.width = surface.pixelWidth();
                            image.height = surface.pixelHeight();
                            // The surface keeps the bitmap's byte order (red in the low byte).
                            image.pixels.resize(surface.pixels().size());
                            for (size_t i = 0; i < image.pixels.size(); ++i)
                            {
                                const uint32_t p = surface.pixels()[i];
                                // Alpha and green stay in place while the lowest byte and the
                                // third byte change places: 0xFF332211 becomes 0xFF112233.
                                image.pixels[i] = (p & 0xFF00FF00u) | (p & 0xFFu) << 16 | (p >> 16 & 0xFFu);
                            }
                            // The main window leads.
                            if (&r == m_state->renderer)
                                images.insert(images.begin(), std::move(image));
                            else
                                images.push_back(std::move(image));
                        });
    return images;
}

} // namespace zun::snapshot
