/*
 * Turns parameter changes into a handle position, and pointer input into calls on the drag
 * controller, without writing the parameter itself. A drag goes from onMousePress and onMouseMove
 * into the controller; the new value comes back through onUIParamChange, which stores m_value and
 * asks for a redraw. handleViewAreaUpdate settles what depends on the size, placeHandle adds what
 * depends on the value, and prepareDraw copies the result for draw. Mouse positions are local to
 * the view while m_handlePos is in window pixels, so the area's origin is subtracted wherever the
 * two meet. finishDrag is the common end for release, cancel and disabling.
 */
#include "UI/Controls/Values/CSimpleSlider.h"
#include "Core/Tools/Numbers.h"

#include "Core/Objects/CAttrFields.h"
#include "UI/Controls/Values/CMultiChangeDisplay.h"
#include "UI/Controls/Values/CUIParamController.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CViewColors.h"
#include "UI/Windows/CGlobalSettings.h"

#include <cfloat>
#include <cmath>

namespace zun
{

namespace
{

enum : int32_t
{
    kHandle = 0,
    kHandlePressed = 1,
    kPitStart = 2,
    kPitMiddle = 3,
    kPitEnd = 4,
    kShadow = 5,
};

// Sets the colour name and state row the next prepared images take.
void selectColours(CViewColors* colours, const char* name, const char* state)
{
    if (!colours)
        return;
    colours->setColorName(CString(name));
    colours->selectState(CString(state));
    colours->resolve();
}

} // namespace

void CSimpleSlider::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    // A change of this attribute needs a redraw alone: the shadow shares the handle's position, so
    // no geometry is recomputed.
    addFieldAttrHook<&CSimpleSlider::m_isShadowHidden, &CSimpleSlider::invalidate>(desc,
                                                                                   "ui-style-shadow-hidden");
}

CError* CSimpleSlider::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    m_globalSettings.init(this, CString("ui.global-settings"), CString(), this, CString());
    m_globalSettings.isRequired = true;
    m_isHover = false;
    m_isShadowHidden = false;
    // Read once: m_isVertical is not tied to the handler table, so a later change of the attribute
    // does not turn the slider.
    m_isVertical = getAttrBool("is-vertical");
    m_value = 0.0;
    // One clip for each piece of the pit. handleViewAreaUpdate sets their rectangles, so they have
    // to exist before the first layout.
    m_pitStartClip = addClip();
    m_pitMiddleClip = addClip();
    m_pitEndClip = addClip();
    return nullptr;
}

CError* CSimpleSlider::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    // The input handlers use m_controller without a null test and rely on this step failing when
    // it is missing.
    if (CError* e = findObjectChecked(m_controller, CString(".ui-param-controller")))
        return passError(e, getFullName());
    // This link is optional, so its users test get() for null.
    m_multiChangeDisplay.init(this, CString(), CString(), this, CString("multichange-display"));
    return nullptr;
}

// \name Parameter

void CSimpleSlider::onUIParamActivate(CUIParam*)
{
    // Goes back to the view's own attribute rather than to enabled, so a slider marked as disabled
    // stays so when its parameter becomes active.
    reportAndDeleteErrors(setDisabled(getAttrBool("is-disabled")));
}

void CSimpleSlider::onUIParamDeactivate(CUIParam*)
{
    reportAndDeleteErrors(setDisabled(true));
}

// Item 0 is read again whatever range changed, so the range arguments go unused.
CError* CSimpleSlider::onUIParamChange(CUIParam* param, int32_t, int32_t)
{
    const double v = param->getNormValue(0, -1).v[0];
    // The tolerance is relative and grows with the two values. With 0 against 0 the test is 0 > 0,
    // which is false, so an unchanged value causes no redraw.
    if (std::fabs(v - m_value) > (std::fabs(v) + std::fabs(m_value)) * DBL_EPSILON)
    {
        m_value = v;
        invalidate();
    }
    return nullptr;
}

// \name Geometry and drawing

CError* CSimpleSlider::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    const double width = total.width, height = total.height;
    getImageSize(kHandle, true, m_handleSize[0], m_handleSize[1], true);
    // The distance the handle's centre covers from value 0 to 1: a slider 200 pixels wide with a
    // 20 pixel handle has a travel of 180.
    m_travel = m_isVertical ? height - m_handleSize[1] : width - m_handleSize[0];
    getAlignedImageCoords(kHandle, true, -1, -1, 1, m_alignedPos);
    m_handlePos[0] = m_alignedPos[0];
    m_handlePos[1] = m_alignedPos[1];
    // Centres the handle across the track. Its coordinate along the track stays at the aligned
    // origin until placeHandle adds the value.
    if (m_isVertical)
        m_handlePos[0] += roundToInt(width * 0.5);
    else
        m_handlePos[1] += roundToInt(height * 0.5);
    double w2 = 0.0, h2 = 0.0, w4 = 0.0, h4 = 0.0;
    getImageSize(kPitStart, true, w2, h2, true);
    getImageSize(kPitEnd, true, w4, h4, true);
    // Copied before placeHandle moves the handle, so the pit pieces do not depend on the value.
    for (int i = 0; i < 2; ++i)
        m_pitStartPos[i] = m_pitMiddlePos[i] = m_pitEndPos[i] = m_handlePos[i];
    // The clips are in window pixels here; setClipRect takes layout units.
    const double a = viewArea() ? viewArea()->pixelScale() : 1.0;
    // Layout units per pixel: at a pixel scale of 2 a width of 200 pixels becomes 100. A scale of
    // zero or less counts as 1.
    const double u = a > 0.0 ? 1.0 / a : 1.0;
    if (m_isVertical)
    {
        setClipRect(m_pitStartClip, 0.0, 0.0, width * u, h2 * u);
        // The middle takes what the two ends leave: with a height of 200 and ends of 10 and 15 it
        // starts at 10 and covers 175.
        setClipRect(m_pitMiddleClip, 0.0, h2 * u, width * u, (height - h2 - h4) * u);
        setClipRect(m_pitEndClip, 0.0, (height - h4) * u, width * u, h4 * u);
        m_pitStartPos[1] += roundToInt(h2 * 0.5);
        m_pitEndPos[1] += roundToInt(height - 0.5 * h4);
    }
    else
    {
        setClipRect(m_pitStartClip, 0.0, 0.0, w2 * u, height * u);
        setClipRect(m_pitMiddleClip, w2 * u, 0.0, (width - w2 - w4) * u, height * u);
        setClipRect(m_pitEndClip, (width - w4) * u, 0.0, w4 * u, height * u);
        // The positions are the centres of the end pieces: on a 200 pixel track with 10 pixel ends
        // they lie 5 and 195 pixels from the origin.
        m_pitStartPos[0] += roundToInt(w2 * 0.5);
        m_pitEndPos[0] += roundToInt(width - 0.5 * w4);
    }
    return nullptr;
}

void CSimpleSlider::placeHandle()
{
    const int axis = m_isVertical ? 1 : 0;
    // Half the handle's size keeps it inside the track at both ends: with a size of 20 and a
    // travel of 180, value 0 gives 10, 0.25 gives 55 and 1 gives 190, counted from the aligned
    // origin.
    m_handlePos[axis] = m_alignedPos[axis] + roundToInt(m_handleSize[axis] * 0.5 + m_value * m_travel);
}

bool CSimpleSlider::prepareDraw()
{
    // onUIParamChange stores just the value, so the position has to be brought up to date before
    // it is copied below.
    placeHandle();
    CViewColors* colours = colors();
    selectColours(colours, "CSSliderBarPit", "");
    prepareImageList(m_pitStartImages, kPitStart, true, false, nullptr, 1.0);
    prepareImageList(m_pitMiddleImages, kPitMiddle, true, false, nullptr, 1.0);
    prepareImageList(m_pitEndImages, kPitEnd, true, false, nullptr, 1.0);
    if (!m_isShadowHidden)
    {
        selectColours(colours, "Shadow", "");
        prepareImageList(m_shadowImages, kShadow, true, false, nullptr, 1.0);
    }
    selectColours(colours, "CSSliderBar", m_isHover ? "Hover" : "");
    prepareImageList(m_handleImages, kHandle, true, false, nullptr, 1.0);
    prepareImageList(m_handlePressedImages, kHandlePressed, true, false, nullptr, 1.0);
    // Both handle lists are prepared above and the choice between them is copied, so draw need not
    // ask the controller.
    m_drawsDragged = m_controller && m_controller->isDragActive();
    for (int i = 0; i < 2; ++i)
        m_drawnHandlePos[i] = m_handlePos[i];
    return true;
}

// Draws from back to front: pit, shadow, handle. The shadow is left out during a drag, when the
// pressed image is shown.
void CSimpleSlider::draw(CSector& sector)
{
    drawImageList(sector, m_pitStartImages, m_pitStartPos[0], m_pitStartPos[1], m_pitStartClip, false, false);
    drawImageList(sector, m_pitMiddleImages, m_pitMiddlePos[0], m_pitMiddlePos[1], m_pitMiddleClip, false,
                  false);
    drawImageList(sector, m_pitEndImages, m_pitEndPos[0], m_pitEndPos[1], m_pitEndClip, false, false);
    if (!m_isShadowHidden && !m_drawsDragged)
        drawImageList(sector, m_shadowImages, m_drawnHandlePos[0], m_drawnHandlePos[1], 1, false, false);
    drawImageList(sector, m_drawsDragged ? m_handlePressedImages : m_handleImages, m_drawnHandlePos[0],
                  m_drawnHandlePos[1], 1, false, false);
}

CError* CSimpleSlider::updateCompactSize()
{
    double w = 0.0, h = 0.0;
    getImageSize(kHandle, true, w, h, true);
    // The attributes hold unscaled sizes: a 40 pixel handle at a scale factor of 2 gives 20.
    const double s = scaleFactor() > 0.0 ? scaleFactor() : 1.0;
    if (CError* e = setAttrDouble(CString("compact-width"), w / s, true))
        return passError(e, getFullName());
    if (CError* e = setAttrDouble(CString("compact-height"), h / s, true))
        return passError(e, getFullName());
    return nullptr;
}

// \name Input

bool CSimpleSlider::isOverHandle(double x, double y) const
{
    const CViewArea* area = viewArea();
    const double ox = area ? area->totalArea().x : 0.0, oy = area ? area->totalArea().y : 0.0;
    const double hx = m_handlePos[0] - ox, hy = m_handlePos[1] - oy;
    // Accepts the inner 80 percent of the image on both axes: a 20 pixel handle reacts up to 8
    // pixels from its centre.
    return std::fabs(x - hx) <= 0.4 * m_handleSize[0] && std::fabs(y - hy) <= 0.4 * m_handleSize[1];
}

CError* CSimpleSlider::onMouseExit()
{
    if (m_isHover)
    {
        m_isHover = false;
        invalidate();
    }
    return nullptr;
}

CError* CSimpleSlider::onMouseMove(CAttrMap& args)
{
    const bool hover = isOverHandle(argDouble(args, "x"), argDouble(args, "y"));
    if (hover != m_isHover)
    {
        m_isHover = hover;
        invalidate();
    }
    // Runs for hovering moves too; the controller returns at once when no drag is active. The
    // second argument inverts vertical drags, because this handle moves down as its value grows,
    // against the controller's rule that upward raises values.
    m_controller->handleMouseMove(argBool(args, "is-shift"), m_isVertical, true);
    if (CMultiChangeDisplay* display = m_multiChangeDisplay.get())
        if (CError* e = display->rebuildItems())
            return passError(e, getFullName());
    return nullptr;
}

CError* CSimpleSlider::onMousePress(CAttrMap& args)
{
    const bool doubleClick = argBool(args, "is-double-click");
    const double x = argDouble(args, "x"), y = argDouble(args, "y");
    // A press on the bare track does nothing; the handle does not jump to the pointer.
    if (!isOverHandle(x, y))
        return nullptr;
    // Returns before the drag is set up, so the double click resets the value without starting a
    // drag.
    if (doubleClick)
    {
        m_controller->resetToDefault(0, 1);
        return nullptr;
    }
    const CViewArea* area = viewArea();
    // Where on the handle the pointer took hold, kept so that finishDrag can put it back on the
    // same spot.
    m_grabOffset[0] = x - (m_handlePos[0] - (area ? area->totalArea().x : 0.0));
    m_grabOffset[1] = y - (m_handlePos[1] - (area ? area->totalArea().y : 0.0));
    m_controller->handleMousePress(CUIParamController::Shift, 0, 1, nullptr, false, false);
    // The press computes a step from the controller's own sensitivity, so the slider's rate is
    // given after it: 2.0 * 0.05 * 1.0 = 0.1 with the default sensitivity and one point per pixel.
    m_controller->setDragRate(2.0 * m_controller->globalDragSensitivity() * m_controller->pointsPerPixel());
    // Judged after the press, which finds the controller's parameter on first use.
    bool multiGroup = argBool(args, "is-alt");
    CUIParam* param = m_controller->getUIParam();
    // A parameter with a single group has no others to show, so Alt is ignored for it.
    if (multiGroup && param && param->isActive() && param->bridge() && param->bridge()->isSingleGroup())
        multiGroup = false;
    if (CMultiChangeDisplay* display = m_multiChangeDisplay.get())
    {
        if (CError* e = display->setShown(multiGroup))
            return passError(e, getFullName());
        if (CError* e = display->rebuildItems())
            return passError(e, getFullName());
    }
    invalidate();
    return nullptr;
}

CError* CSimpleSlider::finishDrag()
{
    // Release, cancel and disabling may follow one another: the first ends the drag and a later
    // one returns here. The null test covers calls before initChilds has found the controller.
    if (!m_controller || !m_controller->isDragActive())
        return nullptr;
    m_controller->handleMouseRelease();
    if (CMultiChangeDisplay* display = m_multiChangeDisplay.get())
        if (CError* e = display->setShown(false))
            return passError(e, getFullName());
    // The pointer reappears on the handle where it grabbed it (a warp, so not in tablet mode).
    placeHandle();
    const CViewArea* area = viewArea();
    const double at[2] = {m_handlePos[0] - (area ? area->totalArea().x : 0.0) + m_grabOffset[0],
                          m_handlePos[1] - (area ? area->totalArea().y : 0.0) + m_grabOffset[1]};
    CGlobalSettings* settings = m_globalSettings.get();
    if (!settings || !settings->tabletMode)
        moveMouseCursorLocal(at);
    // Judged at the computed point, whether or not the cursor was moved there.
    m_isHover = isOverHandle(at[0], at[1]);
    invalidate();
    return nullptr;
}

CError* CSimpleSlider::onMouseRelease(CAttrMap&)
{
    return passError(finishDrag(), getFullName());
}

CError* CSimpleSlider::onMouseCancel()
{
    return passError(finishDrag(), getFullName());
}

CError* CSimpleSlider::onMouseWheel(CAttrMap& args)
{
    m_controller->handleMouseWheel(0, 1, argBool(args, "is-shift"), argDouble(args, "delta"));
    return nullptr;
}

CError* CSimpleSlider::onDisabledChanged()
{
    if (CError* e = CView::onDisabledChanged())
        return passError(e, getFullName());
    // Enabling has no drag to end, so nothing follows the base class's work in that case.
    if (sharedIsDisabled())
        return passError(finishDrag(), getFullName());
    return nullptr;
}

} // namespace zun
