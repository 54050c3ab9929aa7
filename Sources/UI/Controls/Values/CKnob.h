// "ui:knob": the rotary control. It shows one item ("element") of its child UI
// parameter "ui-param" and changes it through its drag controller
// ".ui-param-controller": linear drags from the inner disc, radial drags from
// the ring (with the global radial mode), double-click resets and wheel steps.
// Knobs named by "linked-knob" follow its drags by the same change in display
// units; Alt edits every shown audio group through the multi-change display.
// While hovered it fades a glow in over 0.15 s and shows its value labels.
// Level meters forward their mouse events to it. Main thread, except draw,
// which reads only the list prepareDraw built.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CTarget.h"
#include "Other/Graphics/CColor.h"
#include "UI/Controls/Analysis/CLevelMeterDragTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CColorSwatch;
class CGlobalSettings;
class CKnobLabels;
class CMultiChangeDisplay;
class CUIParamController;
class CValueList;

// Edited values in display units, one entry per (group, value).
struct CKnobValueSet
{
    // Filled only when every shown group is edited.
    CArray<int32_t> distinctGroups;
    CArray<int32_t> groups;
    CArray<double> values;

    void clear()
    {
        distinctGroups.clear();
        groups.clear();
        values.clear();
    }
    void copyFrom(const CKnobValueSet& other);
};

class CKnob : public CView, public CUIParamUpdateHandler, public CLevelMeterDragTarget
{
public:
    struct DrawItem
    {
        int32_t x = 0;
        int32_t y = 0;
        CLayerDraw* blit = nullptr;
    };
    struct Range
    {
        int32_t first = 0;
        int32_t last = -1;
    };
    enum Element : int32_t
    {
        kBase = 0,
        kIndicator,
        kLed,
        kColor,
        kColorHover,
        kHairlines,
        kHairlineZero,
        kKnobPointer,
        kKnobLight,
        kKnobTeeth,
        kKnobStatic,
        kKnobStaticColor,
        kElementCount
    };

    CKnob() noexcept = default;
    ~CKnob() override;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    // Fails without a ".ui-param-controller".
    [[nodiscard]] CError* initChilds() override;

    // \name Input (replaces the view's declarative commands for these events)
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePressR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseReleaseR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    // A knob disabled mid-drag never sees its release: the drag ends here.
    [[nodiscard]] CError* onDisabledChanged() override;

    // \name Geometry and drawing
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    bool prepareDraw() override;
    void draw(CSector& sector) override;
    Range findImageRange(const CString& name);
    // Where the zero of a display range d0..d1 sits on the knob's rim, from
    // the image position; false when it gets no hairline (zero near an end or
    // the middle, a constant or infinite range).
    static bool hairlineOffset(double d0, double d1, double radiusPx, int32_t offset[2]);

    // \name Parameter
    void attachUIParam(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;

    // \name Attributes and events
    [[nodiscard]] virtual CError* onAdjustValue(CAttrMap& args);
    [[nodiscard]] virtual CError* onKnobLabelValuesChange();
    [[nodiscard]] virtual CError* onReadoutEnter();
    [[nodiscard]] virtual CError* onReadoutExit();
    [[nodiscard]] virtual CError* onWindowRender();

    // \name Operations
    [[nodiscard]] CError* updateDisabled();
    void collectEditValues(CKnobValueSet& set, bool isCurrentGroupOnly);
    void applyEditValues(const CKnobValueSet& set, bool isInsideChange);
    void resolveLinkedKnobs();
    [[nodiscard]] CError* showMultiChange(bool show);
    [[nodiscard]] CError* refreshMultiChange();
    void beginDrag(bool isForcedLinear, bool isDoubleClick, bool isMultiGroup, CKnob* master,
                   bool isAxisOverridden, bool isAxisVertical, double x, double y);
    void endDrag();
    void setLinkActive(bool isActive, double x, double y, bool isDoubleClick, bool isMultiGroup);
    double getDragDelta();
    void applyDragDelta(double delta);
    void updateHoverGlow();
    [[nodiscard]] CError* updateKnobLabels();
    void updateRenderListening();
    // The value of a point by its angle around the centre (radial drags).
    double radialValue(double x, double y) const;

    // \name State, for tests
    double normValue() const noexcept { return m_normValue; }
    int32_t element() const noexcept { return m_element; }
    int32_t dragKind() const noexcept { return m_dragKind; }
    int32_t imageKind() const noexcept { return m_imageKind; }
    const double* centerPx() const noexcept { return m_centerPx; }
    double innerRadiusPx() const noexcept { return m_innerRadiusPx; }
    double outerRadiusPx() const noexcept { return m_outerRadiusPx; }
    const int32_t* imagePos() const noexcept { return m_imagePos; }
    const int32_t* hairlineZeroPos() const noexcept { return m_hairlineZeroPos; }
    Range elementRange(int32_t index) const noexcept { return m_elementRanges[index]; }
    const CArray<DrawItem>& drawItems() const noexcept { return m_drawItems; }
    double hoverLevel() const noexcept { return m_hoverLevel; }
    bool isHovered() const noexcept { return m_isHovered; }
    bool isHoverAnimating() const noexcept { return m_isHoverAnimating; }
    bool isListeningRender() const noexcept { return m_isListeningRender; }
    bool isLinkActive() const noexcept { return m_isLinkActive; }
    bool isLabelsShown() const noexcept { return m_isLabelsShown; }
    CKnobLabels* knobLabels() const noexcept { return m_knobLabels; }
    int32_t linkedKnobCount() const noexcept { return m_linkedKnobs.count(); }
    CUIParamController* controller() const noexcept { return m_controller; }
    CUIParam* uiParam() const noexcept { return m_uiParam; }
    const CColor& pointerColor() const noexcept { return m_pointerColor; }
    uint32_t pointerColorStamp() const noexcept { return m_pointerColorStamp; }

private:
    bool isKnobDisabled() const noexcept { return sharedIsDisabled(); }
    // op on this knob, then on each linked knob still there; the first error ends it.
    [[nodiscard]] CError* forThisAndLinked(CError* (*op)(CKnob& knob));
    CString swatchColorName();
    bool showKnobLabelsSetting();
    CError* pressed(CAttrMap& args, bool rightButton);
    void addItem(int32_t x, int32_t y, int32_t image, bool viewImage, int32_t layer, double opacity,
                 bool hoverGlow);
    void addFrame(const Range& r, double f, bool viewImage);

    double m_centerX = 0.0;
    double m_centerY = 0.0;
    int32_t m_dragKind = 0;
    CTarget<CColorSwatch*> m_colorSwatch;
    int32_t m_colorIndex = 0;
    double m_normValue = -1.0;
    int32_t m_imagePos[2] = {0, 0};
    int32_t m_hairlineZeroPos[2] = {0, 0};
    double m_centerPx[2] = {0.0, 0.0};
    double m_innerRadiusPx = 0.0;
    double m_outerRadiusPx = 0.0;
    Range m_elementRanges[kElementCount];
    CKnobValueSet m_dragStartValues;
    double m_dragAreaOrigin[2] = {0.0, 0.0};
    CArray<DrawItem> m_drawItems;
    int32_t m_imageKind = 0;
    // "element" (read at init too, so that only a later change updates the knob).
    int32_t m_element = 0;
    CTarget<CGlobalSettings*> m_globalSettings;
    double m_hoverLevel = 0.0;
    double m_hoverStartTime = -1.0;
    bool m_hoverTarget = false;
    double m_innerRadius = 0.0;
    bool m_isCtrlAtPress = false;
    bool m_isHovered = false;
    bool m_isHoverAnimating = false;
    bool m_isKnobLabels = false;
    bool m_isLabelsShown = false;
    bool m_isLinkInversed = false;
    bool m_isReadoutHovered = false;
    bool m_meterFlip = false;
    bool m_isUseKnobPointerColor = false;
    bool m_isLinkActive = false;
    bool m_isListeningRender = false;
    CTarget<CView*> m_labelMin;
    CTarget<CView*> m_labelMax;
    CTarget<CValueList*> m_labelValues;
    CKnobLabels* m_knobLabels = nullptr;
    CColor m_pointerColor;
    uint32_t m_pointerColorStamp = 0;
    CObjArray<CTarget<CKnob*>> m_linkedKnobs;
    CTarget<CMultiChangeDisplay*> m_multiChangeDisplay;
    double m_outerRadius = 0.0;
    CUIParam* m_uiParam = nullptr;
    CUIParamController* m_controller = nullptr;
    double m_zoneStart = 0.0;
    double m_zoneEnd = 0.0;
};

} // namespace zun
