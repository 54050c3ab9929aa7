// The editor view the host asks the component for. It attaches to the host's X11
// window ("X11EmbedWindowID") as a child window whose events come through the
// host's run loop (the plug-in frame's Steinberg::Linux::IRunLoop); nothing
// runs a loop of its own. Until the editor's object tree exists the child
// window shows an empty surface. Main thread only.
#pragma once

#include "public.sdk/source/vst/vsteditcontroller.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

#include <functional>
#include <memory>

namespace zun
{
class CAudioPluginCore;
}

namespace zun::platform
{
class CX11PlatformContext;
class CX11Surface;
} // namespace zun::platform

class CAudioWrapperVST3Editor : public Steinberg::Vst::EditorView,
                                public Steinberg::IPlugViewContentScaleSupport
{
public:
    // The view holds a reference to the controller, which owns the core: the core
    // outlives the view. While attached, a timer on the host's loop calls publish
    // (may be empty).
    CAudioWrapperVST3Editor(Steinberg::Vst::EditController* controller, zun::CAudioPluginCore& core,
                            const Steinberg::ViewRect& rect, std::function<void()> publish = {});
    ~CAudioWrapperVST3Editor() override;

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) SMTG_OVERRIDE;
    // kResultFalse when already attached, for another platform type, without a
    // host run loop or without a display; then nothing stays attached.
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API removed() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API onWheel(float distance) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API canResize() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) SMTG_OVERRIDE;
    // The scale comes from the editor's own setting: the host's factor is ignored.
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) SMTG_OVERRIDE;

    zun::platform::CX11Surface* surface() const noexcept { return m_surface.get(); }

    OBJ_METHODS(CAudioWrapperVST3Editor, EditorView)
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    REFCOUNT_METHODS(EditorView)

private:
    void detach();

    zun::CAudioPluginCore& m_core;
    std::function<void()> m_publish;
    uint64_t m_publishTimer = 0;
    // The editor's platform pieces on the host's loop; the UI root points to it.
    std::unique_ptr<zun::platform::CX11PlatformContext> m_context;
    std::unique_ptr<zun::platform::CX11Surface> m_surface;
};
