// "ui:ui-param-controller": turns pointer drags and wheel steps of the control
// that is its parent view into value changes of one UI parameter, over one item
// or a run of items (elements), optionally in every active audio group at once.
// Every value of a drag is derived from its start value and the pointer's whole
// travel since the press, so no rounding builds up; a drag is one undo entry,
// a wheel step one entry merged with the previous step on the same element.
// Draws nothing. Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamChangeGroup.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CDragInfo.h"

#include <cstdint>

namespace zun
{

class CAudioInterfaceClient;
class CControlSurfaceExtern;
class CGlobalSettings;
class CUIParam;

class CUIParamController : public CView
{
public:
    enum EditMode : uint32_t
    {
        Scale = 0,
        Shift = 1,
        // The calling control computes the values (setDragValue).
        Absolute = 2,
    };

    CUIParamController() noexcept = default;
    ~CUIParamController() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;

    // \name Attributes and events
    [[nodiscard]] virtual CError* onAdvanceScale(CAttrMap& args);
    [[nodiscard]] virtual CError* onAdvanceShift(CAttrMap& args);
    [[nodiscard]] virtual CError* onFinishScale();
    [[nodiscard]] virtual CError* onFinishShift();
    [[nodiscard]] virtual CError* onScale(CAttrMap& args);
    [[nodiscard]] virtual CError* onStartScale(CAttrMap& args);
    [[nodiscard]] virtual CError* onStartShift(CAttrMap& args);
    // Writes the values the drag left for the timer.
    [[nodiscard]] virtual CError* onUpdateTimer();

    // \name What controls call (an element or count of -1 means all elements)
    void handleMousePress(EditMode mode, int32_t element, int32_t count, CUIParamController* master,
                          bool overrideAxis, bool axisIsVertical);
    void handleMouseMove(bool fine, bool invert, bool limitAtRange);
    // Commits the drag's undo entry and puts the pointer back where the press was.
    void handleMouseRelease();
    // Ignored once a drag has begun writing.
    void handleMouseWheel(int32_t element, int32_t count, bool fine, double delta);
    void setDragValue(double value);
    void resetToDefault(int32_t element, int32_t count);
    void scaleValues(int32_t element, int32_t count, double factor);
    // A linked control's parameter joins the open drag's undo entry.
    void addToChangeGroup(CUIParam* param);
    void setMultiGroupEdit(bool on) noexcept { m_isMultiGroupEdit = on; }
    bool isMultiGroupEdit() const noexcept { return m_isMultiGroupEdit; }
    CUIParam* getUIParam() const noexcept { return m_uiParam; }
    // Replaces the drag rate of the current drag until the next press.
    void setDragRate(double rate) noexcept { m_dragInfo.step = rate; }
    bool isDragActive() const noexcept { return m_dragInfo.isActive(); }
    CDragInfo& getDragInfo() noexcept { return m_dragInfo; }
    double getCentreValue();
    // The number of elements "all" covers.
    int32_t getElementCount();
    // 0.0 until "ui-param" was found.
    double getNormValue(int32_t element);
    double getValue(int32_t element);

    // \name State, for tests
    EditMode editMode() const noexcept { return m_editMode; }
    bool isDragging() const noexcept { return m_isDragging; }
    bool isChangeGroupOpen() const noexcept { return m_isChangeGroupOpen; }
    int32_t draggedCount() const noexcept { return m_startValues.count(); }
    double centre() const noexcept { return m_centre; }
    CObject* updateTimer() const noexcept { return m_updateTimer; }
    int32_t componentIndex() const noexcept { return m_componentIndex; }

    // The global factors, or those of precision 0 without "ui.global-settings".
    double globalDragSensitivity();
    double globalWheelStep();
    double globalFineFactor();
    // Points per view pixel of the root view.
    double pointsPerPixel() const;

private:
    void resolveLinks();
    void elementRange(int32_t element, int32_t count, int32_t& first, int32_t& n);
    int32_t allCount();
    bool isDiscrete();
    void setElementValue(int32_t element, double value);
    void beginChangeGroup();
    void collectActiveGroups();
    const CArray<int32_t>* groupList() const noexcept
    {
        return m_activeGroups.count() > 0 ? &m_activeGroups : nullptr;
    }
    [[nodiscard]] CError* setUpdateFps(int32_t fps);

    double m_centre = 0.0;
    EditMode m_editMode = Scale;
    CControlSurfaceExtern* m_controlSurface = nullptr;
    CTreeMap<uint32_t, double> m_pendingValues;
    CDragInfo m_dragInfo;
    CArray<double> m_startValues;
    int32_t m_firstElement = 0;
    CTarget<CUIParamController*> m_forcedMaster;
    CTarget<CGlobalSettings*> m_globalSettings;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    bool m_isAxisZero = false;
    bool m_isChangeGroupOpen = false;
    bool m_isDragging = false;
    bool m_isPointerControlled = false;
    bool m_isMultiGroupEdit = false;
    bool m_isParamMinMaxEnabled = false; // "is-param-min-max-enabled"
    uint8_t m_componentIndex = 0;
    bool m_useFirstElementReset = false; // "use-first-element-reset"
    bool m_isVertical = false;           // "is-vertical": drags move up and down
    CUIParamController* m_master = nullptr;
    CArray<int32_t> m_activeGroups;
    CUIParamChangeGroup m_changeGroup;
    CObject* m_scaleReadout = nullptr;
    double m_sensitivity = 1.0;
    CUIParam* m_uiParam = nullptr;
    CUIParam* m_uiParamCount = nullptr;
    CObject* m_updateTimer = nullptr;
};

} // namespace zun
