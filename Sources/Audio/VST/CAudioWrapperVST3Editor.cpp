/*
 * Connects the host's editor view to a child surface inside the host's X11 window. attached builds
 * in order the run loop wrapper, the platform context, the surface and an optional publish timer,
 * undoing the earlier steps if a required one fails. detach takes them down again and serves both
 * removed and the destructor. Size calls go to the plug-in core, which also decides whether
 * resizing is allowed and how small the window may get.
 */
#include "Audio/VST/CAudioWrapperVST3Editor.h"

#include "Audio/Plugin/CAudioPluginCore.h"
#include "Core/Text/CError.h"
#include "Platform/CHostRunLoop.h"
#include "Platform/CX11Platform.h"
#include "Platform/CX11Surface.h"

#include <cstring>
#include <utility>

using namespace Steinberg;

CAudioWrapperVST3Editor::CAudioWrapperVST3Editor(Vst::EditController* controller, zun::CAudioPluginCore& core,
                                                 const ViewRect& rect, std::function<void()> publish)
    : EditorView(controller, const_cast<ViewRect*>(&rect))
    , m_core(core)
    , m_publish(std::move(publish))
{
}

CAudioWrapperVST3Editor::~CAudioWrapperVST3Editor()
{
    // Covers a view released without a call to removed; after removed it finds nothing left to do.
    detach();
}

tresult PLUGIN_API CAudioWrapperVST3Editor::isPlatformTypeSupported(FIDString type)
{
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::attached(void* parent, FIDString type)
{
    // m_surface doubles as the attached flag, so a second call is turned away before the base
    // class sees it.
    if (m_surface || isPlatformTypeSupported(type) != kResultTrue)
        return kResultFalse;
    const tresult result = EditorView::attached(parent, type);
    if (result != kResultOk)
        return result;

    // queryInterface hands over a counted reference, which the release below gives back once the
    // wrapper is built.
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
    hostLoop->release();

    const char* failure = nullptr;
    m_context = zun::platform::CX11PlatformContext::create(std::move(runLoop), failure);
    // Without a context m_surface stays null, so the one check below covers both failures, and
    // failure holds the reason from whichever step set it.
    if (m_context)
        m_surface =
            zun::platform::CX11Surface::create(uint64_t(reinterpret_cast<uintptr_t>(parent)), rect.getWidth(),
                                               rect.getHeight(), m_context->runLoop(), failure);
    if (!m_surface)
    {
        zun::showErrorDialog(zun::raiseError(
            "@zunstr_CAudioWrapperVST3Editor_attached_NoSurface The editor window could not be made (%1).",
            {zun::CString(failure ? failure : "")}));
        m_context.reset();
        EditorView::removed();
        return kResultFalse;
    }
    if (m_publish)
    {
        // The lambda captures nothing, so the view travels as the user pointer. It must stay alive
        // until detach removes the timer.
        const auto tick = [](uint64_t, void* user)
        {
            static_cast<CAudioWrapperVST3Editor*>(user)->m_publish();
        };
        // Without the timer the controller's own calls still publish.
        if (m_context->runLoop().installTimer(0.05, tick, this, m_publishTimer) != zun::platform::kRunLoopOk)
            m_publishTimer = 0;
    }
    return kResultOk;
}

void CAudioWrapperVST3Editor::detach()
{
    // The surface's handler lives on the context's run loop: the surface goes first.
    m_surface.reset();
    // An id of 0 means no timer. Removal has to come before the context is reset, since the
    // context owns the run loop.
    if (m_context && m_publishTimer)
        m_context->runLoop().removeTimer(m_publishTimer);
    m_publishTimer = 0;
    m_context.reset();
}

tresult PLUGIN_API CAudioWrapperVST3Editor::removed()
{
    detach();
    return EditorView::removed();
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onWheel(float)
{
    return kResultTrue;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onSize(ViewRect* newSize)
{
    if (newSize)
    {
        // The core learns the size even while no surface exists; the surface follows only when
        // attached.
        m_core.setWindowSize(newSize->getWidth(), newSize->getHeight());
        if (m_surface)
            m_surface->setSize(newSize->getWidth(), newSize->getHeight());
    }
    return EditorView::onSize(newSize);
}

tresult PLUGIN_API CAudioWrapperVST3Editor::canResize()
{
    return m_core.useWindowResizing() ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::checkSizeConstraint(ViewRect* r)
{
    uint32_t minWidth = 0, minHeight = 0;
    // Without a minimum from the core the rectangle is left untouched and the answer is
    // kResultFalse.
    if (!r || !m_core.getMinWindowSize(minWidth, minHeight))
        return kResultFalse;
    // The left and top edges stay fixed. With a minimum width of 400, a rectangle from 100 to 350
    // gets its right edge moved to 500.
    if (r->getWidth() < int32(minWidth))
        r->right = r->left + int32(minWidth);
    if (r->getHeight() < int32(minHeight))
        r->bottom = r->top + int32(minHeight);
    return kResultTrue;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::setContentScaleFactor(ScaleFactor)
{
    return kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::queryInterface(const TUID iid, void** obj)
{
    // The macro returns from the function on a match. The scale interface is added by this class,
    // so the base could not answer for it.
    QUERY_INTERFACE(iid, obj, IPlugViewContentScaleSupport::iid, IPlugViewContentScaleSupport)
    return EditorView::queryInterface(iid, obj);
}
