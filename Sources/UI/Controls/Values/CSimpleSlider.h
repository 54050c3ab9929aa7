// "ui:simple-slider": a handle moving along a track of three images (the pit),
// showing the normalised value of item 0 of its UI parameter (the child that
// attaches by name). Drags on the handle, the wheel anywhere over the slider
// and a double click on the handle change the value through the drag
// controller ".ui-param-controller"; Alt-press edits all active audio groups
// and shows the linked multi-change display. Images of the current range:
// 0 handle, 1 dragged handle, 2 pit start, 3 pit middle, 4 pit end, 5 shadow,
// each drawn at its position as its layers' offsets place it. Main thread,
// except draw, which reads only what prepareDraw settled.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CGlobalSettings;
class CMultiChangeDisplay;
class CUIParamController;

class CSimpleSlider : public CView, public CUIParamUpdateHandler
{
public:
    CSimpleSlider() noexcept = default;
    ~CSimpleSlider() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    // Fails without a ".ui-param-controller": the slider is no use without it.
    [[nodiscard]] CError* initChilds() override;

    // \name Input (replaces the view's declarative commands for these events)
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    // A press that ends outside the slider (the pointer wrapped or left it)
    // brings a cancel instead of the release: the drag ends the same way.
    [[nodiscard]] CError* onMouseCancel() override;
    // A view disabled mid-drag never sees its release: it is run here instead.
    [[nodiscard]] CError* onDisabledChanged() override;

    // \name Geometry and drawing
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    bool prepareDraw() override;
    void draw(CSector& sector) override;
    [[nodiscard]] CError* updateCompactSize() override;

    // \name Parameter
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;

    // \name State, for tests
    double value() const noexcept { return m_value; }
    bool isHover() const noexcept { return m_isHover; }
    double travel() const noexcept { return m_travel; }
    const int32_t* handlePos() const noexcept { return m_handlePos; }
    const int32_t* alignedPos() const noexcept { return m_alignedPos; }
    CUIParamController* controller() const noexcept { return m_controller; }

private:
    bool isOverHandle(double x, double y) const;
    // The handle's centre along the track for the current value.
    void placeHandle();
    CError* finishDrag();

    double m_grabOffset[2] = {0.0, 0.0};
    int32_t m_handlePos[2] = {0, 0};
    int32_t m_alignedPos[2] = {0, 0};
    double m_handleSize[2] = {0.0, 0.0};
    double m_travel = 0.0;
    int32_t m_pitStartPos[2] = {0, 0};
    int32_t m_pitMiddlePos[2] = {0, 0};
    int32_t m_pitEndPos[2] = {0, 0};
    int32_t m_pitStartClip = 0;
    int32_t m_pitMiddleClip = 0;
    int32_t m_pitEndClip = 0;
    CImageList m_pitStartImages;
    CImageList m_pitMiddleImages;
    CImageList m_pitEndImages;
    CImageList m_shadowImages;
    CImageList m_handleImages;
    CImageList m_handlePressedImages;
    CTarget<CGlobalSettings*> m_globalSettings;
    bool m_isHover = false;
    bool m_isShadowHidden = false; // "ui-style-shadow-hidden"
    bool m_isVertical = false;
    CTarget<CMultiChangeDisplay*> m_multiChangeDisplay;
    double m_value = 0.0;
    CUIParamController* m_controller = nullptr;
    // What draw reads, settled by prepareDraw.
    bool m_drawsDragged = false;
    int32_t m_drawnHandlePos[2] = {0, 0};
};

} // namespace zun
