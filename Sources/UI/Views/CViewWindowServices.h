// What a view asks of the window shared data ("ui.window-shared-data") and of
// its window renderer (the object named by the root view's "window"). Both live
// a floor above the views and implement these; test objects may too. A view
// whose objects do not implement them treats the services as absent. Main
// thread only.
#pragma once

#include "Core/Objects/CAttrValue.h"

#include <cstdint>

namespace zun
{

class CColor;
class CError;
class CImageLayer;
class CObject;
struct CLayerDraw;

class CViewSharedServices
{
public:
    virtual ~CViewSharedServices() = default;

    // Seconds since the library was loaded, refreshed at every render tick and paint.
    virtual double viewFrameTime() const noexcept = 0;
    // The pointer position of the input-device record, in screen points.
    virtual void viewPointerPosition(double& x, double& y) const noexcept = 0;
    // One step of the balanced hide and show count of the pointer.
    virtual void viewShowCursor(bool show) = 0;
    // The view under the pointer in that window (a window renderer), or null.
    virtual CObject* viewUnderMouse(CObject* window, bool hintMode, bool skipClickThrough) = 0;
    // Moves the hover to the view.
    [[nodiscard]] virtual CError* viewUpdateHover(CObject* view) = 0;

    // \name Image draws of a frame (the views' preparation, before the prepare pass)
    // A record from the pool, valid until the frame's prepare pass recycles it.
    virtual CLayerDraw* viewTakeBlitRecord() = 0;
    // Fills the record from the layer at that output scale, now or in the
    // frame's prepare pass when the layer must be resampled first.
    virtual void viewPrepareImageBlit(CLayerDraw& record, CImageLayer& layer, const CColor& colour,
                                      bool ignoreColorOpacity, double opacity, double scale) = 0;

    // \name Popup windows
    // The next value of the editor's popup counter (1 first).
    virtual uint32_t viewNextPopupNumber() { return 0; }
    // Asks the window opener for a window from the template, as child name of the
    // owner, with the attribute values, once the window waitFor (may be empty) has
    // gone. Without an opener nothing opens.
    [[nodiscard]] virtual CError* viewOpenWindow(const CString& owner, const CString& templateTag,
                                                 const CString& childName, CAttrMap& attributes,
                                                 const CString& waitFor, bool showErrors)
    {
        (void)owner, (void)templateTag, (void)childName, (void)attributes, (void)waitFor, (void)showErrors;
        return nullptr;
    }
};

class CViewWindowRenderer
{
public:
    virtual ~CViewWindowRenderer() = default;

    virtual bool viewHasNativeWindow() const noexcept = 0;
    virtual bool viewIsMouseInWindow() const noexcept = 0;
    // Reads the native window's frame into the window origin (and, unless quiet,
    // "actual-x" and "actual-y").
    [[nodiscard]] virtual CError* viewUpdateActualPos(bool quiet) = 0;
    // The window's screen position in points, as of the last update.
    virtual void viewWindowOrigin(double& x, double& y) const noexcept = 0;
    virtual double viewDragSpeedFactor() const noexcept = 0;
    // The outermost window, following the owners of popup windows; this one at the top.
    virtual CObject* viewTopWindow() = 0;
    // The root view of the window's view tree, or null.
    virtual CObject* viewRootView() const noexcept = 0;
    // The native window object and the address of the member that holds it.
    virtual void* viewNativeWindow() const noexcept = 0;
    virtual void** viewNativeWindowRef() noexcept = 0;
};

} // namespace zun
