/*
 * Runs the plug-in's editor inside an X11 window that the host provides. Attaching builds a chain
 * in a fixed order: the host's run loop, a platform context on it, the UI root, the loaded
 * document and the renderer that opens the window; detach() takes it down again. After that a
 * timer on the host's loop drives the editor: each tick applies a stored scale change, runs the
 * publish callback and chooses between a busy and an idle rate. Sizes from the host and from scale
 * changes are bounded by clampSize before use. Keys and wheel movements from the host are handed
 * to the window's content view and renderer.
 */
#include "Plugin/VST/CAudioWrapperVST3Editor.h"

#include "Plugin/CAudioPluginCore.h"
#include "Plugin/VST/VSTKeyCodes.h"
#include "Core/App/CAppData.h"
#include "Core/App/CApplication.h"
#include "Core/App/CUIScale.h"
#include "Core/Text/CError.h"
#include "Core/Text/UTF8.h"
#include "Platform/CDesktop.h"
#include "Platform/CHostRunLoop.h"
#include "Platform/CPlatformContext.h"
#include "Platform/CPlatformView.h"
#include "Platform/CX11ParentResolver.h"
#include "Platform/CX11Platform.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"
#include "UI/Controls/Buttons/UIButtonsCreators.h"
#include "UI/Controls/ColourPicker/UIColourPickerCreators.h"
#include "UI/Controls/CurveEditor/UICurveEditorCreators.h"
#include "UI/Controls/Panels/UIPanelsCreators.h"
#include "UI/Controls/Readouts/UIReadoutsCreators.h"
#include "UI/Controls/Selectors/UISelectorsCreators.h"
#include "UI/Controls/Values/UIValuesCreators.h"
#include "UI/Colours/UIColoursCreators.h"
#include "UI/Lists/UIListsCreators.h"
#include "UI/Params/UIParamsCreators.h"
#include "UI/Windows/CFileDialog.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Controls/Analysis/CVizExchange.h"
#include "Messages/CParamInterfaceClientConnectorUni.h"
#include "UI/Presets/UIPresetsCreators.h"
#include "UI/Resources/UIResourceCreators.h"
#include "UI/Text/UITextCreators.h"
#include "UI/Views/CView.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/UIWindowsCreators.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

using namespace Steinberg;

namespace
{

constexpr const char* kDocument = "UserInterface.xml";
constexpr const char* kMainRenderer = "ui.main-window.window-renderer";

// Root attributes are set one by one; a failing one is logged and the next set.
void setLogged(zun::CError* e)
{
    if (e)
    {
        zun::reportAndDeleteErrors(e);
    }
}

// The host's virtual keys as the platform layer numbers them (the numbers its
// X11 back end gives the same keys).
struct CVirtualKeyRow
{
    int16 vst;
    uint16_t platform;
};
// routeKey takes a platform number of 0 as "no row matched" and falls back to the typed character,
// so no row may map to 0.
constexpr CVirtualKeyRow kVirtualKeys[] = {
    {vstkeys::kBack, 51},    {vstkeys::kTab, 48},       {vstkeys::kReturn, 36}, {vstkeys::kEnter, 76},
    {vstkeys::kEscape, 53},  {vstkeys::kDelete, 117},   {vstkeys::kHome, 115},  {vstkeys::kEnd, 119},
    {vstkeys::kPageUp, 116}, {vstkeys::kPageDown, 121}, {vstkeys::kLeft, 123},  {vstkeys::kRight, 124},
    {vstkeys::kUp, 126},     {vstkeys::kDown, 125},
};

// Encodes a single UTF-16 unit; U+00E9, for example, becomes the two bytes C3 A9. A zero character
// gives an empty string, which routeKey reads as nothing to send.
std::string utf8Of(char16 c)
{
    uint8_t bytes[4];
    const int n = c ? zun::encodeUtf8(uint32_t(c), bytes) : 0;
    return std::string(reinterpret_cast<const char*>(bytes), size_t(n));
}

} // namespace

// Runs on the store's writer thread under its notifier lock: only flags.
class CAudioWrapperVST3Editor::CScaleListener : public zun::CAppDataListener<CAudioWrapperVST3Editor>
{
public:
    void onUpdate(const zun::CUpdateRecord*) override
    {
        // The release store pairs with the acquire exchange in tick(), which does the real work on
        // the timer's thread.
        if (CAudioWrapperVST3Editor* editor = owner())
            editor->m_scaleStored.store(true, std::memory_order_release);
    }
};

// Only keeps what it is given; the window is made in attached(). Both callbacks may be empty:
// tick() skips an empty publish, and without processCalls the editor never goes idle. The core is
// held by reference and must outlive the view.
CAudioWrapperVST3Editor::CAudioWrapperVST3Editor(Vst::EditController* controller, zun::CAudioPluginCore& core,
                                                 const ViewRect& rect, std::function<void()> publish,
                                                 std::function<uint64_t()> processCalls)
    : EditorView(controller, const_cast<ViewRect*>(&rect))
    , m_core(core)
    , m_publish(std::move(publish))
    , m_processCalls(std::move(processCalls))
{
}

CAudioWrapperVST3Editor::~CAudioWrapperVST3Editor()
{
    // Covers a view destroyed without removed(). After a removed() this finds every pointer null
    // and does nothing.
    detach();
}

// Returns whether the host accepted the bounded size. The core's size is not written here but in
// onSize, so a request the host refuses leaves the stored size as it was.
bool CAudioWrapperVST3Editor::requestResize(int32_t width, int32_t height)
{
    if (!plugFrame || !m_uiRoot || m_askingHost)
        return false;
    int32 w = width, h = height;
    clampSize(w, h);
    ViewRect r(0, 0, w, h);
    // The host answers with onSize, which may ask nothing again.
    m_askingHost = true;
    const tresult result = plugFrame->resizeView(this, &r);
    m_askingHost = false;
    return result == kResultTrue || result == kResultOk;
}

void CAudioWrapperVST3Editor::followScale()
{
    if (!m_uiRoot || !m_renderer)
        return;
    const double scale = zun::readStoredUIScale();
    if (scale == m_shownScale)
        return;
    // The size in units the window stands for: the one the user had before a
    // screen bounded it, else the one shown now.
    const double shown = m_shownScale > 0.0 ? m_shownScale : 1.0;
    const int32 unitsWidth = m_heldWidth > 0 ? m_heldWidth : int32(std::lround(m_core.editorWidth() / shown));
    const int32 unitsHeight =
        m_heldHeight > 0 ? m_heldHeight : int32(std::lround(m_core.editorHeight() / shown));
    // Replaced only now, because the units above had to be worked out with the old scale.
    m_shownScale = scale;
    m_core.updateWindowSize();
    setLogged(m_uiRoot->setAttrDouble("VisualScale", m_core.editorVisualScale(), true));
    zun::CAttrMap args;
    args["mode"].setInt(2);
    setLogged(m_renderer->runEvent(zun::CString("update-window-scale"), args));
    const int32 width = int32(std::lround(unitsWidth * scale)),
                height = int32(std::lround(unitsHeight * scale));
    int32 w = width, h = height;
    bool byScreen = false;
    // requestResize clamps for itself, but only this call tells whether the screen was the limit
    // and which size the host is going to answer with.
    clampSize(w, h, &byScreen);
    (void)requestResize(width, height);
    // The host's answer stored the bounded size; the user's stays held.
    m_heldWidth = byScreen ? unitsWidth : 0;
    m_heldHeight = byScreen ? unitsHeight : 0;
    // onSize compares with these to recognise an answer that arrives after requestResize has
    // returned.
    m_boundWidth = byScreen ? w : 0;
    m_boundHeight = byScreen ? h : 0;
}

// The limits apply in the order maximum, minimum, screen, and the later one wins. With a minimum
// width of 600 and a screen of 500, a width of 400 is raised to 600 and then cut to 500. byScreen
// is written only when the work area is known, so the caller has to set it to false beforehand.
void CAudioWrapperVST3Editor::clampSize(int32& width, int32& height, bool* byScreen) const
{
    uint32_t maxWidth = 0, maxHeight = 0;
    if (m_core.getMaxWindowSize(maxWidth, maxHeight))
    {
        width = std::min(width, int32(maxWidth));
        height = std::min(height, int32(maxHeight));
    }
    uint32_t minWidth = 0, minHeight = 0;
    if (m_core.getMinWindowSize(minWidth, minHeight))
    {
        width = std::max(width, int32(minWidth));
        height = std::max(height, int32(minHeight));
    }
    // Last, over the minimum: a window larger than the screen puts the
    // controls at its far edges (the scale button among them) out of reach.
    int32 screenWidth = 0, screenHeight = 0;
    if (screenWorkArea(screenWidth, screenHeight))
    {
        if (byScreen)
            *byScreen = width > screenWidth || height > screenHeight;
        width = std::min(width, screenWidth);
        height = std::min(height, screenHeight);
    }
}

// Finds the usable area of the screen that holds the view's origin. Returns false without a
// platform context, without screens or with an area below one pixel; clampSize then applies no
// screen limit.
bool CAudioWrapperVST3Editor::screenWorkArea(int32& width, int32& height) const
{
    if (!m_context)
        return false;
    const zun::platform::CDesktop& desktop = m_context->desktop();
    const std::vector<zun::platform::CScreenInfo> screens = desktop.screens();
    if (screens.empty())
        return false;
    // Frames are bottom-up from the main display's bottom edge; the view's
    // origin is top-down.
    const double mainHeight = desktop.mainDisplayBounds().height;
    // The first screen stands in when there is no view yet or when its origin lies on none of the
    // screens.
    const zun::platform::CScreenInfo* chosen = &screens.front();
    zun::CWindowContentView* content = m_renderer ? m_renderer->contentView() : nullptr;
    if (zun::platform::CPlatformView* view = content ? content->platformView() : nullptr)
    {
        const zun::platform::CPoint o = view->screenOrigin();
        for (const zun::platform::CScreenInfo& screen : screens)
        {
            // Turns the bottom-up frame into a top-down edge. With a main display 1080 high, a
            // screen above it with y 1080 and height 1000 gets the top 1080 - 2080 = -1000 and so
            // covers -1000 up to, but not including, 0.
            const double top = mainHeight - (screen.frame.y + screen.frame.height);
            if (o.x >= screen.frame.x && o.x < screen.frame.x + screen.frame.width && o.y >= top &&
                o.y < top + screen.frame.height)
            {
                chosen = &screen;
                break;
            }
        }
    }
    const zun::platform::CSurfaceRect& area = chosen->visibleFrame;
    // Written as a negated test so that a NaN width or height is refused too.
    if (!(area.width >= 1.0 && area.height >= 1.0))
        return false;
    // Rounded down, so the limit never exceeds the real area by a fraction of a pixel.
    width = int32(std::floor(area.width));
    height = int32(std::floor(area.height));
    return true;
}

// The static's initialiser runs once, under the language's own guard, so further editors in the
// same process skip the registration.
void CAudioWrapperVST3Editor::registerEditorCreators()
{
    static const bool once = []
    {
        // One table per line, so that each library adds a line of its own.
        // clang-format off
        const zun::CCreatorEntry* tables[] = {
            zun::g_uiWindowsCreators,
            zun::g_uiViewsCreators,
            zun::g_uiColoursCreators,
            zun::g_uiParamsCreators,
            zun::g_uiResourceCreators,
            zun::g_uiAnalysisCreators,
            zun::g_uiListsCreators,
            zun::g_uiPanelsCreators,
            zun::g_uiCurveEditorCreators,
            zun::g_uiButtonsCreators,
            zun::g_uiPresetsCreators,
            zun::g_uiValuesCreators,
            zun::g_uiTextCreators,
            zun::g_uiReadoutsCreators,
            zun::g_uiSelectorsCreators,
            zun::g_uiColourPickerCreators,
        };
        // clang-format on
        for (const zun::CCreatorEntry* table : tables)
            for (const zun::CCreatorEntry* row = table; row->create; ++row)
            {
                // The product's start-up tables already hold some of these rows.
                if (zun::findCreator(zun::CString(row->name)))
                    continue;
                // Each row is registered as a table of its own with its end marker, so a name that
                // is already known skips that row alone and not the rest of its table.
                const zun::CCreatorEntry one[] = {*row, zun::kEndOfCreators};
                setLogged(zun::registerCreatorTable(one));
            }
        return true;
    }();
    (void)once;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::isPlatformTypeSupported(FIDString type)
{
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::attached(void* parent, FIDString type)
{
    // One attachment at a time: a second call before removed() is refused and leaves the running
    // editor untouched.
    if (m_uiRoot || m_context || isPlatformTypeSupported(type) != kResultTrue)
        return kResultFalse;
    const tresult result = EditorView::attached(parent, type);
    if (result != kResultOk)
        return result;

    // From here on the base class counts as attached, so each failure path below has to call
    // EditorView::removed() before it returns.
    Linux::IRunLoop* hostLoop = nullptr;
    if (!plugFrame ||
        plugFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&hostLoop)) != kResultOk ||
        !hostLoop)
    {
        zun::showErrorDialog(zun::raiseError(
            "@zunstr_CAudioWrapperVST3Editor_attached_NoRunLoop The host gives the editor no run loop."));
        EditorView::removed();
        return kResultFalse;
    }
    auto runLoop = std::make_unique<zun::platform::CHostRunLoop>(hostLoop);
    // queryInterface handed out a reference along with the pointer, and this gives it back.
    hostLoop->release();

    const char* failure = nullptr;
    m_context = zun::platform::CX11PlatformContext::create(std::move(runLoop), failure);
    if (!m_context)
    {
        zun::showErrorDialog(zun::raiseError(
            "@zunstr_CAudioWrapperVST3Editor_attached_NoSurface The editor window could not be made (%1).",
            {zun::CString(failure ? failure : "")}));
        EditorView::removed();
        return kResultFalse;
    }
    zun::CFileDialogState::instance().setParentResolver(zun::platform::x11ParentResolver());
    registerEditorCreators();

    // The steps from here to openMainWindow run only while error is null, so the single block
    // below cleans up whichever of them failed.
    zun::CError* error =
        zun::g_application ? zun::g_application->initRootObject(m_uiRoot, zun::CString())
                           : zun::raiseError("@zunstr_CApplication_initRootObject No shared object created.");
    if (!error)
    {
        // The attributes go in before loadXMLData because the window may already open during the
        // load, and by then its parent and the platform context must be found on the root.
        setLogged(m_uiRoot->setAttrInt("IsVST3", 1, true));
        setLogged(m_uiRoot->setAttrPtr("BaseConnectorRootPtr", m_core.editorAudioRoot(), true));
        setLogged(m_uiRoot->setAttrPtr("ParentWindow", parent, true));
        setLogged(m_uiRoot->setAttrDouble("VisualScale", m_core.editorVisualScale(), true));
        setLogged(m_uiRoot->setAttr("plugin-tech", "VST3 PlugIn Technology by Steinberg", true));
        setLogged(m_uiRoot->setAttrPtr(zun::platform::kPlatformContextAttr, m_context.get(), true));
        error = m_uiRoot->loadXMLData(kDocument, false);
    }
    if (!error)
    {
        // Borrowed from the root's objects, not owned. The cast also gives null when the path
        // leads to an object of another type, which is reported like a missing one.
        m_renderer = dynamic_cast<zun::CWindowRenderer*>(m_uiRoot->findObject(kMainRenderer));
        if (!m_renderer)
            error =
                zun::raiseError("@zunstr_CAudioWrapperVST3Editor_attached_NoRenderer Unable to find '%1'.",
                                {zun::CString(kMainRenderer)});
    }
    if (!error)
        error = openMainWindow();
    if (error)
    {
        zun::showErrorDialog(error);
        detach();
        EditorView::removed();
        return kResultFalse;
    }

    m_scaleListener = std::make_unique<CScaleListener>();
    m_scaleListener->setOwner(this);
    m_scaleListener->followItem(zun::appDataLocal(), zun::CString("ui-scale"));
    m_shownScale = zun::readStoredUIScale();
    m_idle = false;
    m_quietTicks = 0;
    // Both counts start from their present values, so the first tick compares with the moment of
    // attaching and not with an earlier attachment.
    m_lastProcessCalls = m_processCalls ? m_processCalls() : 0;
    m_lastRenderTicks = m_renderer->renderTickCount();
    // Without the timer the controller's own calls still publish.
    (void)installTick(kBusyTick);
    // A stored size and scale may together be larger than this screen.
    int32 w = m_core.editorWidth(), h = m_core.editorHeight();
    clampSize(w, h);
    if (w != m_core.editorWidth() || h != m_core.editorHeight())
        (void)requestResize(w, h);
    if (m_attachNotice)
        m_attachNotice(this, true);
    return kResultOk;
}

// Replaces the editor's timer, so at most one is installed. It also runs from inside tick(),
// through setIdle, when the rate changes. Returns false without a context or when the loop refuses
// the timer.
bool CAudioWrapperVST3Editor::installTick(double seconds)
{
    if (!m_context)
        return false;
    if (m_publishTimer)
        m_context->runLoop().removeTimer(m_publishTimer);
    // Cleared before the new install, so that a failure leaves no stale id for detach() to remove
    // a second time.
    m_publishTimer = 0;
    // Captures nothing, so it can serve as a plain callback; the editor travels as the user
    // pointer. That pointer is raw, which is why detach() must remove the timer before the editor
    // goes.
    const auto tick = [](uint64_t, void* user)
    {
        static_cast<CAudioWrapperVST3Editor*>(user)->tick();
    };
    if (m_context->runLoop().installTimer(seconds, tick, this, m_publishTimer) == zun::platform::kRunLoopOk)
        return true;
    m_publishTimer = 0;
    return false;
}

void CAudioWrapperVST3Editor::tick()
{
    // The flag is cleared before the work, so a scale stored while followScale runs sets it again
    // and is handled on the next tick.
    const bool scaled = m_scaleStored.exchange(false, std::memory_order_acquire);
    if (scaled)
        followScale();
    if (m_publish)
        m_publish();
    followActivity(scaled);
}

// A tick counts as quiet when the host has not called process and the renderer has not ticked
// since the last one. kQuietTicks quiet ticks in a row make the editor idle; a single busy one,
// such as a call count going from 120 to 121, ends that at once.
void CAudioWrapperVST3Editor::followActivity(bool busy)
{
    // Without a count of the host's calls audio may run unseen: never idle.
    if (!m_processCalls || !m_renderer)
        return;
    const uint64_t calls = m_processCalls();
    const int64_t ticks = m_renderer->renderTickCount();
    busy = busy || calls != m_lastProcessCalls || ticks != m_lastRenderTicks;
    m_lastProcessCalls = calls;
    m_lastRenderTicks = ticks;
    if (busy)
    {
        m_quietTicks = 0;
        if (m_idle)
            setIdle(false);
        return;
    }
    if (m_idle)
        pollAudioSide(true);
    else if (++m_quietTicks >= kQuietTicks)
        setIdle(true);
}

// Hands the polling over together with the rate: going idle, the slow tick takes over for the
// resting timers; going busy, they get their own poll back.
void CAudioWrapperVST3Editor::setIdle(bool idle)
{
    m_idle = idle;
    m_quietTicks = 0;
    pollAudioSide(idle);
    (void)installTick(idle ? kIdleTick : kBusyTick);
}

// With idle true it ticks the two timers itself and turns off their own resting poll. With idle
// false it gives the poll back. A timer missing from the document is skipped.
void CAudioWrapperVST3Editor::pollAudioSide(bool idle)
{
    if (!m_uiRoot)
        return;
    // Their own poll while they rest: what arrives from the audio thread wakes
    // nothing, so they look for it now and then.
    static const struct
    {
        // The order of the rows matters: the exchange must be ticked before the connector that
        // collects its answer in the same pass.
        const char* path;
        double poll;
    } kPollers[] = {{"ui.viz-exchange.timer", zun::CVizExchange::kRestPoll},
                    {"ui.client-connector.timer", zun::CParamInterfaceClientConnectorUni::kRestPoll}};
    // The exchange's request reaches the audio side at once and its answer wakes
    // the connector: the connector collects it here, then both rest unpolled.
    // A timer that is awake has news to handle at its own rate.
    for (const auto& poller : kPollers)
    {
        auto* timer = dynamic_cast<zun::CUpdateTimer*>(m_uiRoot->findObject(poller.path));
        if (!timer)
            continue;
        if (!idle)
        {
            // A rest poll of 0 is the state the idle pass leaves behind. Timers that are awake or
            // already poll for themselves are not touched.
            if (timer->isResting() && timer->restPoll() == 0.0)
                timer->rest(poller.poll);
            continue;
        }
        // Read before sendTick, because the tick itself may change whether the timer rests.
        const bool woken = !timer->isResting() && timer->wasWoken();
        if (timer->isResting() || woken)
            if (zun::CError* e = timer->sendTick())
                zun::reportAndDeleteErrors(e);
        // Checked anew after the tick: a timer that went back to rest with a poll of its own would
        // otherwise keep waking during idle.
        if (timer->isResting() && timer->restPoll() > 0.0)
            timer->rest(0.0);
    }
}

zun::CError* CAudioWrapperVST3Editor::openMainWindow()
{
    // The root view's "content-ready" opens the window while the document
    // loads; a window not ready then gets the same sequence once more.
    if (!m_renderer->isWindowOpen())
        if (zun::CError* e = m_renderer->openWindowIfReady())
            return e;
    // Asked again because openWindowIfReady can return no error and still have opened nothing.
    if (!m_renderer->isWindowOpen())
        return zun::raiseError(
            "@zunstr_CAudioWrapperVST3Editor_attached_NotOpened The editor's window could not be opened.");
    return nullptr;
}

// Undoes attached(), also one that failed halfway, and may run repeatedly because each step tests
// its pointer first. The order matters: what uses the root or the loop ends before either is
// dropped.
void CAudioWrapperVST3Editor::detach()
{
    // Unlinked under the notifier lock: no writer calls it after this.
    if (m_scaleListener)
        m_scaleListener->followItem(nullptr, zun::CString());
    m_scaleListener.reset();
    // Sent while the root still exists. It also goes out when attaching failed after the root was
    // made, so the receiver must accept a false that no true came before.
    if (m_attachNotice && m_uiRoot)
        m_attachNotice(this, false);
    // Choosers of this editor end before its loop goes.
    if (m_context)
        zun::CFileDialog::closeEditor(zun::CFileDialogState::instance(), m_context.get());
    // Dropped before the root is released, since the renderer belongs to the root's objects.
    m_renderer = nullptr;
    if (m_uiRoot)
        m_uiRoot->release();
    m_uiRoot = nullptr;
    // Needs the context's loop, so it has to come before the reset below.
    if (m_context && m_publishTimer)
        m_context->runLoop().removeTimer(m_publishTimer);
    m_publishTimer = 0;
    // Goes last because the root carries a raw pointer to the context as an attribute.
    m_context.reset();
}

tresult PLUGIN_API CAudioWrapperVST3Editor::removed()
{
    detach();
    return EditorView::removed();
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onWheel(float distance)
{
    // Only the sign of the distance is used, and 0 counts as not negative. The host is told the
    // wheel was handled even when no window is open.
    if (m_renderer)
        m_renderer->runHostMouseWheel(distance < 0.0f);
    return kResultTrue;
}

// Bounds the host's size, stores it in the core and gives the base class the bounded rectangle,
// with the host's left and top kept. If 1100x850 was noted as the bound, a late onSize of that
// size keeps the held units, while one of 1000x700 drops them.
tresult PLUGIN_API CAudioWrapperVST3Editor::onSize(ViewRect* newSize)
{
    if (!newSize)
        return EditorView::onSize(newSize);
    int32 w = newSize->getWidth(), h = newSize->getHeight();
    clampSize(w, h);
    // A size the user or the host chose replaces the one held for a scale
    // change; the host's answer to the bounded request (at once or later) does not.
    if (!m_askingHost && (w != m_boundWidth || h != m_boundHeight))
        m_heldWidth = m_heldHeight = 0;
    m_core.setWindowSize(w, h);
    ViewRect held(newSize->left, newSize->top, newSize->left + w, newSize->top + h);
    return EditorView::onSize(&held);
}

tresult PLUGIN_API CAudioWrapperVST3Editor::getSize(ViewRect* size)
{
    if (!size)
        return kInvalidArgument;
    // Before attaching, the scale may have changed since the view was made.
    if (!m_uiRoot)
        m_core.updateWindowSize();
    // Before attaching, the core's size is reported unbounded; attached() asks for a smaller one
    // afterwards if the screen requires it.
    int32 w = m_core.editorWidth(), h = m_core.editorHeight();
    if (m_uiRoot)
        clampSize(w, h);
    *size = ViewRect(0, 0, w, h);
    return kResultTrue;
}

// Translates a host key for the content view. kResultFalse means the editor did not use the key:
// there is no window, nothing to send, or the view declined it.
tresult CAudioWrapperVST3Editor::routeKey(char16 key, int16 keyCode, int16 modifiers, bool down)
{
    zun::CWindowContentView* content = m_renderer ? m_renderer->contentView() : nullptr;
    if (!content)
        return kResultFalse;
    zun::platform::CKeyInput input;
    input.isDown = down;
    for (const CVirtualKeyRow& row : kVirtualKeys)
        if (row.vst == keyCode)
            input.keyCode = row.platform;
    if (modifiers & vstkeys::kShiftKey)
        input.modifierFlags |= zun::platform::kModShift;
    if (modifiers & vstkeys::kCommandKey)
        input.modifierFlags |= zun::platform::kModCommand;
    if (modifiers & vstkeys::kAlternateKey)
        input.modifierFlags |= zun::platform::kModOption;
    if (modifiers & vstkeys::kControlKey)
        input.modifierFlags |= zun::platform::kModControl;
    // Text is sent only for keys without a table row: Return goes out as code 36 with no
    // characters, while an "a" without a matching virtual key goes out as the text "a".
    if (input.keyCode == 0)
        input.characters = utf8Of(key);
    if (input.keyCode == 0 && input.characters.empty())
        return kResultFalse;
    return content->keyEvent(input) ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onKeyDown(char16 key, int16 keyCode, int16 modifiers)
{
    return routeKey(key, keyCode, modifiers, true);
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onKeyUp(char16 key, int16 keyCode, int16 modifiers)
{
    return routeKey(key, keyCode, modifiers, false);
}

tresult PLUGIN_API CAudioWrapperVST3Editor::canResize()
{
    return m_core.useWindowResizing() ? kResultTrue : kResultFalse;
}

// Adjusts the right and bottom edges only: with left at 10 and a width clamped to 600, right
// becomes 610. A null rectangle, or a core that names no minimum size, gives kResultFalse with
// nothing changed.
tresult PLUGIN_API CAudioWrapperVST3Editor::checkSizeConstraint(ViewRect* r)
{
    uint32_t minWidth = 0, minHeight = 0;
    if (!r || !m_core.getMinWindowSize(minWidth, minHeight))
        return kResultFalse;
    int32 w = r->getWidth(), h = r->getHeight();
    clampSize(w, h);
    r->right = r->left + w;
    r->bottom = r->top + h;
    return kResultTrue;
}

// Declines the host's factor; the editor takes its scale from the stored "ui-scale" setting, which
// followScale applies.
tresult PLUGIN_API CAudioWrapperVST3Editor::setContentScaleFactor(ScaleFactor)
{
    return kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::queryInterface(const TUID iid, void** obj)
{
    // The macro returns from the function on a match, so the base class is asked only about the
    // other interfaces.
    QUERY_INTERFACE(iid, obj, IPlugViewContentScaleSupport::iid, IPlugViewContentScaleSupport)
    return EditorView::queryInterface(iid, obj);
}
