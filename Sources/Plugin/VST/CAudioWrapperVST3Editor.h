// The editor view the host asks the component for. On attach it builds the
// editor's object tree (the UI root) from "UserInterface.xml", handing it the
// host's X11 window ("X11EmbedWindowID"), the scale, the instance's root and the
// editor's platform context on the host's run loop (the plug-in frame's
// Steinberg::Linux::IRunLoop); the main window renderer makes its content view as
// a child window of the host's. Nothing runs a loop of its own. Main thread only.
#pragma once

#include "public.sdk/source/vst/vsteditcontroller.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zun
{
class CAudioPluginCore;
class CError;
class CObject;
class CWindowRenderer;
} // namespace zun

namespace zun::platform
{
class CX11PlatformContext;
} // namespace zun::platform

class CAudioWrapperVST3Editor : public Steinberg::Vst::EditorView,
                                public Steinberg::IPlugViewContentScaleSupport
{
public:
    // The view holds a reference to the controller, which owns the core: the core
    // outlives the view. While attached, a timer on the host's loop calls publish
    // (may be empty). processCalls (may be empty) counts the host's process
    // calls: with it, the timer slows to kIdleTick while neither audio nor the
    // editor moves, and takes the editor's polls of the audio side over.
    CAudioWrapperVST3Editor(Steinberg::Vst::EditController* controller, zun::CAudioPluginCore& core,
                            const Steinberg::ViewRect& rect, std::function<void()> publish = {},
                            std::function<uint64_t()> processCalls = {});

    // Seconds between the timer's ticks, busy and idle; quiet ticks before idle.
    static constexpr double kBusyTick = 0.05;
    static constexpr double kIdleTick = 0.25;
    static constexpr int kQuietTicks = 40;
    // Whether the timer ticks at the idle rate.
    bool isIdle() const noexcept { return m_idle; }
    ~CAudioWrapperVST3Editor() override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) SMTG_OVERRIDE;
    // kResultFalse when already attached, for another platform type, without a
    // host run loop or a display, or when the document does not load or its main
    // window cannot open; then nothing stays attached.
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API removed() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API onWheel(float distance) SMTG_OVERRIDE;
    // The size held within the limits, then taken by the instance.
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) SMTG_OVERRIDE;
    // The size the editor draws: the instance's, at the stored scale.
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API canResize() SMTG_OVERRIDE;
    // Raised to the scaled minimum and lowered to the scaled maximum.
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) SMTG_OVERRIDE;
    // Keys a host hands over: the editor's own go to it (kResultTrue), every
    // other comes back kResultFalse, so the host's shortcuts keep working.
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) SMTG_OVERRIDE;
    // The scale comes from the editor's own setting: the host's factor is ignored.
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) SMTG_OVERRIDE;

    // While attached: the editor's tree and its main window renderer.
    zun::CObject* uiRoot() const noexcept { return m_uiRoot; }
    zun::CWindowRenderer* windowRenderer() const noexcept { return m_renderer; }

    // Told with true once attached and with false once removed (or destroyed).
    void setAttachNotice(std::function<void(CAudioWrapperVST3Editor*, bool)> notice)
    {
        m_attachNotice = std::move(notice);
    }
    // Asks the host, through the plug-in frame, for that size in pixels; false
    // when not attached or refused.
    bool requestResize(int32_t width, int32_t height);

    // Registers the editor's creator tables once per process (rows that exist are
    // kept), so that "UserInterface.xml" can make its objects.
    static void registerEditorCreators();

    OBJ_METHODS(CAudioWrapperVST3Editor, EditorView)
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    REFCOUNT_METHODS(EditorView)

private:
    class CScaleListener;

    void detach();
    // The timer's tick: the scale, the host's publication, then the rate.
    void tick();
    // Busy: audio ran, the editor drew or the scale changed since the last tick.
    void followActivity(bool busy);
    void setIdle(bool idle);
    // The editor's timers that poll the audio side while they rest: idle, they
    // take this timer's ticks instead of polls of their own.
    void pollAudioSide(bool idle);
    bool installTick(double seconds);
    // After a store of the scale: the editor draws at the stored scale at once
    // and asks the host for the new size.
    void followScale();
    // Within the instance's scaled limits and the screen's work area; byScreen
    // (when given) tells whether the screen took from the size.
    void clampSize(Steinberg::int32& width, Steinberg::int32& height, bool* byScreen = nullptr) const;
    // The usable part of the screen the editor is on (the first screen before
    // it shows); false before the editor is attached.
    bool screenWorkArea(Steinberg::int32& width, Steinberg::int32& height) const;
    Steinberg::tresult routeKey(Steinberg::char16 key, Steinberg::int16 keyCode, Steinberg::int16 modifiers,
                                bool down);
    // Hands the main window to the window-opening sequence unless "content-ready"
    // opened it while the document loaded.
    [[nodiscard]] zun::CError* openMainWindow();

    zun::CAudioPluginCore& m_core;
    std::function<void()> m_publish;
    uint64_t m_publishTimer = 0;
    std::function<uint64_t()> m_processCalls;
    uint64_t m_lastProcessCalls = 0;
    int64_t m_lastRenderTicks = 0;
    int m_quietTicks = 0;
    bool m_idle = false;
    std::function<void(CAudioWrapperVST3Editor*, bool)> m_attachNotice;
    double m_shownScale = 0.0;
    // Set by the store's writer, taken on the main thread's next tick.
    std::atomic<bool> m_scaleStored{false};
    std::unique_ptr<CScaleListener> m_scaleListener;
    bool m_askingHost = false;
    // The size in units the user had before a scale change whose window the
    // screen bounded (0 when none): a later scale change asks for it again, so
    // that going back down restores the window the user had.
    Steinberg::int32 m_heldWidth = 0;
    Steinberg::int32 m_heldHeight = 0;
    // The bounded size asked for then, which the host's answer brings.
    Steinberg::int32 m_boundWidth = 0;
    Steinberg::int32 m_boundHeight = 0;
    // The editor's platform pieces on the host's loop; the UI root points to it.
    std::unique_ptr<zun::platform::CX11PlatformContext> m_context;
    zun::CObject* m_uiRoot = nullptr;
    zun::CWindowRenderer* m_renderer = nullptr;
};
