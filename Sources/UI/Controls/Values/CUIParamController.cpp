/*
 * Edits the elements of one UI parameter by shifting, scaling, setting, stepping or resetting
 * them, for other controls or in answer to events. A drag runs handleMousePress, then
 * handleMouseMove or setDragValue, then handleMouseRelease; the press takes a snapshot in
 * m_startValues from which pointer moves compute their values. Drag writes call beginChangeGroup,
 * which opens the undoable change when it is first needed, and then setElementValue, which carries
 * the change over to other active groups. With an update timer, drag values wait in
 * m_pendingValues until a tick or the release writes them. resolveLinks finds the parameter on
 * first use.
 */
#include "UI/Controls/Values/CUIParamController.h"
#include "Core/Tools/Numbers.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CAttrFields.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Controls/Analysis/CControlSurfaceExtern.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CGlobalSettings.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// Without "ui.global-settings" the factors of precision 0 apply.
constexpr double kDefaultDragSensitivity = 0.05;
constexpr double kDefaultWheelStep = CGlobalSettings::kWheelStepCoarse;
// A fine wheel notch counts two thirds of a normal one: a step of 0.03 becomes 0.02.
constexpr double kDefaultFineFactor = 2.0 / 3.0;

// An integer event parameter; -1 when absent or not a number.
int32_t intParam(CAttrMap& args, const char* name)
{
    CAttrValue* v = findAttr(args, name);
    if (!v || v->isEmpty())
        return -1;
    // Booleans give 0 or 1, fractions are cut toward zero (2.7 gives 2), and text that is no
    // number gives -1, which elementRange takes as the whole parameter.
    switch (v->type())
    {
    case CAttrValue::kInt:
    case CAttrValue::kBool: return v->getInt();
    case CAttrValue::kDouble: return int32_t(v->getDouble());
    default: return v->getString().toInt(-1);
    }
}

} // namespace

void CUIParamController::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    using C = CUIParamController;
    addFieldAttr<&C::m_isAxisZero>(desc, "is-axis-zero");
    addFieldAttr<&C::m_isParamMinMaxEnabled>(desc, "is-param-min-max-enabled");
    addFieldAttr<&C::m_isVertical>(desc, "is-vertical");
    // A controller inside a curve editor is driven by the editor's timer.
    addGuardedFieldAttr<[](C& c) { return c.m_controlSurface == nullptr; }, &C::setUpdateFps>(desc,
                                                                                              "update-fps");
    addFieldAttr<&C::m_useFirstElementReset>(desc, "use-first-element-reset");
    // Scale and shift share the drag code: their start, advance and finish events lead to
    // handleMousePress, handleMouseMove and handleMouseRelease. The "scale" event is a single step
    // without a drag.
    desc.addEventWithArgs<C, &C::onAdvanceScale>("advance-scale");
    desc.addEventWithArgs<C, &C::onAdvanceShift>("advance-shift");
    desc.addEvent<C, &C::onFinishScale>("finish-scale");
    desc.addEvent<C, &C::onFinishShift>("finish-shift");
    desc.addEventWithArgs<C, &C::onScale>("scale");
    desc.addEventWithArgs<C, &C::onStartScale>("start-scale");
    desc.addEventWithArgs<C, &C::onStartShift>("start-shift");
    desc.addEvent<C, &C::onUpdateTimer>("update-timer");
}

CError* CUIParamController::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    m_sensitivity = getAttrDouble("sensitivity");
    m_forcedMaster.init(this, CString(), CString(), this, CString("forced-master-controller"));
    m_globalSettings.init(this, CString("ui.global-settings"), CString(), this, CString());
    m_globalSettings.isRequired = true;
    m_interfaceClient.init(this, CString(), CString(), this, CString("interface-client"));
    // The change group is bound to its client here, so the client link has to be initialised
    // first.
    if (CAudioInterfaceClient* client = m_interfaceClient.get())
        m_changeGroup.init(client);
    return nullptr;
}

// \name Links and global factors

void CUIParamController::resolveLinks()
{
    // A link that is still null is looked up again at the next call, so an object created after
    // this one can still be found. A link once found is kept.
    if (!m_controlSurface)
    {
        CControlSurfaceExtern* surface = nullptr;
        reportAndDeleteErrors(findObjectByAttr(surface, CString("control-surface"), false));
        if (surface)
        {
            m_controlSurface = surface;
            // Called directly, because the guard on "update-fps" refuses the attribute once
            // m_controlSurface is set.
            reportAndDeleteErrors(setUpdateFps(surface->getAttrInt("update-fps")));
        }
    }
    if (!m_uiParam)
    {
        CUIParam* param = nullptr;
        reportAndDeleteErrors(findObjectByAttr(param, CString("ui-param"), false));
        if (param)
        {
            m_uiParam = param;
            // A two-component parameter is edited in its second component, others in their first.
            m_componentIndex = param->getComponentCount() == 2 ? 1 : 0;
        }
    }
    if (!m_uiParamCount)
    {
        CUIParam* param = nullptr;
        reportAndDeleteErrors(findObjectByAttr(param, CString("ui-param-count"), false));
        m_uiParamCount = param;
    }
}

double CUIParamController::globalDragSensitivity()
{
    CGlobalSettings* s = m_globalSettings.get();
    return s ? s->dragPrecision : kDefaultDragSensitivity;
}

double CUIParamController::globalWheelStep()
{
    CGlobalSettings* s = m_globalSettings.get();
    return s ? s->mouseWheelPrecision : kDefaultWheelStep;
}

double CUIParamController::globalFineFactor()
{
    CGlobalSettings* s = m_globalSettings.get();
    return s ? s->shiftKeyPrecision : kDefaultFineFactor;
}

double CUIParamController::pointsPerPixel() const
{
    const CViewArea* area = viewArea();
    const double* record = area && area->root() ? area->root()->scaleRecord() : nullptr;
    // Without an area, a root or a scale record, one pixel counts as one point.
    return record ? record[1] : 1.0;
}

// \name Elements and values

int32_t CUIParamController::allCount()
{
    // The linked count parameter wins over the parameter's own item count. Its value is a double
    // and is rounded, so 7.9999 still gives 8 elements.
    if (m_uiParamCount)
        return roundToInt(m_uiParamCount->getValue(0, -1).v[0]);
    if (m_uiParam)
        return m_uiParam->getItemCount(-1);
    return 0;
}

void CUIParamController::elementRange(int32_t element, int32_t count, int32_t& first, int32_t& n)
{
    // A -1 in either argument selects the whole parameter: (3, -1) means from element 0 to the
    // last, not from 3 on.
    if (element != -1 && count != -1)
    {
        first = element;
        n = count;
        return;
    }
    first = 0;
    n = allCount();
}

int32_t CUIParamController::getElementCount()
{
    return allCount();
}

double CUIParamController::getNormValue(int32_t element)
{
    return m_uiParam ? m_uiParam->getNormValue(element, -1).v[m_componentIndex] : 0.0;
}

double CUIParamController::getValue(int32_t element)
{
    return m_uiParam ? m_uiParam->getValue(element, -1).v[m_componentIndex] : 0.0;
}

// A true result also means that the bridge exists; callers rely on this when they convert values
// without a null test. Converter 0 alone decides, whichever component is edited.
bool CUIParamController::isDiscrete()
{
    if (!m_uiParam || !m_uiParam->isActive())
        return false;
    const CParamBridge* bridge = m_uiParam->bridge();
    const CAudioParamInfo* info = bridge ? bridge->info() : nullptr;
    const CAudioParamConverter* converter = info ? info->converter(0) : nullptr;
    return converter && converter->isDiscrete();
}

double CUIParamController::getCentreValue()
{
    bool axisZero = m_isAxisZero;
    // The parameter's own attribute, when present, overrides the controller's.
    if (m_uiParam && m_uiParam->findAttribute("is-axis-zero"))
        axisZero = m_uiParam->getAttrBool("is-axis-zero");
    if (axisZero)
    {
        CParamBridge* bridge = m_uiParam ? m_uiParam->bridge() : nullptr;
        if (!bridge)
            return 0.5;
        return bridge->displayToNorm(bridge->elementSize() >= 2 ? 1 : 0, 0.0);
    }
    const int32_t n = allCount();
    if (n < 1)
        return 0.5;
    // The bounds start crossed so that the first value between 0 and 1 replaces both. Values of
    // 0.2, 0.3 and 0.6 give 0.4, the midpoint of the extremes and not the mean.
    double lo = 1.0, hi = 0.0;
    for (int32_t x = 0; x < n; ++x)
    {
        const double v = getNormValue(x);
        lo = std::min(v, lo);
        hi = std::max(v, hi);
    }
    return (lo + hi) / 2.0;
}

void CUIParamController::setElementValue(int32_t element, double value)
{
    // The whole record is read first so that a component not being edited keeps its value.
    CUIParamValue record = m_uiParam->getNormValue(element, -1);
    const double old = record.v[m_componentIndex];
    record.v[m_componentIndex] = value;
    m_uiParam->setNormValue(element, -1, record);
    if (m_activeGroups.count() == 0)
        return;
    // The other groups move by the same amount, not to the same value.
    const double d = value - old;
    // When 0.5 becomes 0.6, another group at 0.2 goes to 0.3. The current group was written above
    // and would move twice if it were not skipped.
    for (int32_t g : m_activeGroups)
    {
        if (g == m_uiParam->currentGroup())
            continue;
        CUIParamValue other = m_uiParam->getNormValue(element, g);
        other.v[m_componentIndex] += d;
        m_uiParam->setNormValue(element, g, other);
    }
}

void CUIParamController::collectActiveGroups()
{
    // Cleared before the mode test, so the groups of an earlier multi-group edit do not carry over
    // into a plain one.
    m_activeGroups.clear();
    if (!m_isMultiGroupEdit)
        return;
    const CString& path = getAttrString("active-audio-groups");
    auto* list = path.isEmpty() ? nullptr : objectAs<CValueList>(findObject(path));
    if (!list)
        return;
    const CObjArray<CString>& texts = list->fullTexts();
    for (int i = 0; i < texts.count(); ++i)
    {
        CObjArray<CString> parts;
        texts[i].split(parts, ';', true);
        // An entry has two fields parted by a semicolon, the second a group number counted from 1:
        // "Lead;3" adds 2. Entries with another number of fields are skipped.
        if (parts.count() == 2)
            m_activeGroups.add(parts[1].toInt(0) - 1);
    }
}

void CUIParamController::beginChangeGroup()
{
    // Drag writes call this each time, and it returns at once when the change is already open. A
    // press that is not followed by a write thus opens no change.
    if (m_isChangeGroupOpen)
        return;
    // Collected before the master test, which applies just when no groups are active.
    collectActiveGroups();
    // The master's change group already records a parameter on the same bridge.
    if (m_activeGroups.count() == 0 && m_master && m_master->m_uiParam && m_uiParam->bridge() &&
        m_master->m_uiParam->bridge() == m_uiParam->bridge())
        return;
    m_changeGroup.addParam(m_uiParam);
    m_uiParam->beginChange(false, CUIParam::kNoUndo, groupList(), true);
    m_isChangeGroupOpen = true;
}

// \name Drags

void CUIParamController::handleMousePress(EditMode mode, int32_t element, int32_t count,
                                          CUIParamController* master, bool overrideAxis, bool axisIsVertical)
{
    resolveLinks();
    if (!m_uiParam)
        return;
    m_editMode = mode;
    int32_t n = 0;
    elementRange(element, count, m_firstElement, n);
    m_startValues.clear();
    m_startValues.ensureRoomFor(std::max(0, n));
    // Moves are computed from this snapshot, not from the last written value, so rounding and
    // limits do not add up over a long drag.
    for (int32_t i = 0; i < n; ++i)
        m_startValues.add(getNormValue(m_firstElement + i));
    // Fixed for the whole drag: a centre recomputed on the way would drift with the values being
    // scaled.
    m_centre = getCentreValue();
    m_isPointerControlled = mode != Absolute;
    m_master = master;
    // A master passed by the caller wins over the linked one. It is held as a plain pointer until
    // the release, and its drag state and sensitivity drive this controller, so that both follow
    // one pointer.
    if (!m_master)
        m_master = m_forcedMaster.get();
    reportAndDeleteErrors(m_dragInfo.begin(getParentView(), m_master ? &m_master->m_dragInfo : nullptr,
                                           overrideAxis ? axisIsVertical : m_isVertical,
                                           m_isPointerControlled, m_isPointerControlled));
    m_isChangeGroupOpen = false;
    m_isDragging = true;
    const double k = m_master ? m_master->m_sensitivity : m_sensitivity;
    // Without global settings, at one point per pixel and with k = 2, the step is 0.05 * 1 * 2 =
    // 0.1.
    m_dragInfo.step = globalDragSensitivity() * pointsPerPixel() * k;
}

void CUIParamController::handleMouseMove(bool fine, bool invert, bool limitAtRange)
{
    // Absolute drags get their values from setDragValue, so pointer moves are ignored for them.
    if (!m_isDragging || m_editMode == Absolute)
        return;
    resolveLinks();
    if (!m_uiParam)
        return;
    m_dragInfo.applyMouseMove(fine, true);
    // With a master the wrapping is left to it, since both follow the same cursor.
    if (m_isPointerControlled && !m_master)
        m_dragInfo.wrapMouseCursor();
    const CDragValue& tracked = m_dragInfo.values[0];
    double delta = m_dragInfo.step * (m_dragInfo.vertical ? tracked.valueY : tracked.valueX);
    // Window coordinates grow downward: upward and rightward drags raise values.
    if (!m_isVertical)
        delta = -delta;
    if (invert)
        delta = -delta;
    const int32_t n = m_startValues.count();
    if (n == 0)
        return;
    // With a horizontal drag tracked at 4, a step of 0.05 and no inversion, delta is -0.2 and the
    // factor 1.2, shown as 120%. Scaling takes a start of 0.7 around a centre of 0.5 to 0.74; a
    // shift takes it to 0.9.
    const double factor = 1.0 - delta;
    const int32_t percent = roundToInt(100.0 * factor);
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t x = m_firstElement + i;
        double value = 0.0;
        if (m_editMode == Scale)
        {
            // On a control surface, elements outside the selection keep their values.
            if (m_controlSurface && !m_controlSurface->isInSelection(m_uiParam, x))
                continue;
            value = (m_startValues[i] - m_centre) * factor + m_centre;
            if (m_scaleReadout)
            {
                CString title(percent, 0, 10);
                title.append(CString("%"));
                reportAndDeleteErrors(m_scaleReadout->setAttr(CString("title"), title, true));
            }
        }
        else
            value = m_startValues[i] - delta;
        // The margin of 0.0001 keeps rounding at 0 or 1 from counting as a move past the range.
        if (limitAtRange && (value < -0.0001 || value > 1.0001))
            m_dragInfo.setLimitFromValue();
        if (m_updateTimer)
        {
            // Keyed by element, so several moves between two ticks leave one write with the latest
            // value.
            m_pendingValues[uint32_t(x)] = value;
            continue;
        }
        beginChangeGroup();
        if (isDiscrete())
        {
            // Rounds in the parameter's own units and converts back: on a linear range of 0 to 10,
            // 0.34 becomes 3.4, then 3, then 0.3.
            CParamBridge* bridge = m_uiParam->bridge();
            value = bridge->valueToNorm(m_componentIndex,
                                        double(roundToInt(bridge->normToValue(m_componentIndex, value))));
        }
        if (m_isParamMinMaxEnabled)
        {
            // A two-component parameter clamps by the component it writes.
            const int components = m_uiParam->getComponentCount();
            const int c = components == 2 ? 1 : (components >= 2 && m_isVertical ? 1 : 0);
            double lo = m_uiParam->getMinValue(c), hi = m_uiParam->getMaxValue(c);
            // The limits come in the parameter's units and have to be normalised before they can
            // be compared with value. Without a bridge they are used as they are.
            if (CParamBridge* bridge = m_uiParam->bridge())
            {
                lo = bridge->valueToNorm(c, lo);
                hi = bridge->valueToNorm(c, hi);
            }
            value = std::min(hi, std::max(lo, value));
        }
        setElementValue(x, value);
    }
}

void CUIParamController::handleMouseRelease()
{
    // Waiting values are written first: they may still open the change, which has to happen before
    // it is closed below, and beginChangeGroup still reads m_master, which is cleared at the end.
    if (m_updateTimer)
        reportAndDeleteErrors(onUpdateTimer());
    // A press without a write has no open change, so nothing is committed.
    if (m_isChangeGroupOpen)
    {
        m_uiParam->endChange(true);
        m_changeGroup.commit(CString());
        m_isChangeGroupOpen = false;
    }
    if (m_isDragging)
        m_dragInfo.end();
    m_startValues.clear();
    m_isDragging = false;
    m_master = nullptr;
}

// Takes element and count literally, unlike the drag calls: a count of -1 changes no element.
void CUIParamController::handleMouseWheel(int32_t element, int32_t count, bool fine, double delta)
{
    // A wheel step during an open drag change would begin a second change inside the first, so it
    // is dropped.
    if (m_isChangeGroupOpen)
        return;
    resolveLinks();
    if (!m_uiParam)
        return;
    double step = 0.0;
    if (isDiscrete())
    {
        // One whole unit per notch, whatever the size of delta or the fine flag. Subtracting the
        // position of 0 removes the range's offset: on a linear range of -10 to 10, a notch up
        // gives 0.55 - 0.5 = 0.05.
        CParamBridge* bridge = m_uiParam->bridge();
        step = bridge->valueToNorm(m_componentIndex, delta > 0.01 ? 1.0 : -1.0) -
               bridge->valueToNorm(m_componentIndex, 0.0);
    }
    else
        step = delta * globalWheelStep() * (fine ? globalFineFactor() : 1.0);
    // Refreshed before the writes, because setElementValue spreads the step over these groups.
    collectActiveGroups();
    // The element names the undo parent, so notches on one element merge.
    m_uiParam->beginChange(true, count == 1 ? uint32_t(element) : CUIParam::kNoUndo, groupList(), false);
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t x = element + i;
        setElementValue(x, std::clamp(getNormValue(x) + step, 0.0, 1.0));
    }
    m_uiParam->endChange(false);
    // A drag pressed but not yet moved continues from the stepped value.
    for (int32_t j = 0; j < m_startValues.count(); ++j)
    {
        const int32_t x = m_firstElement + j;
        if (x >= element && x < element + count)
            m_startValues[j] += step;
    }
}

void CUIParamController::setDragValue(double value)
{
    resolveLinks();
    if (!m_uiParam || !m_isDragging || m_editMode != Absolute || m_startValues.count() == 0)
        return;
    // The snapshot serves here as the list of dragged elements; its values are not used, and the
    // elements all get the same value.
    for (int32_t i = 0; i < m_startValues.count(); ++i)
    {
        const int32_t x = m_firstElement + i;
        if (m_updateTimer)
            m_pendingValues[uint32_t(x)] = value;
        else
        {
            beginChangeGroup();
            setElementValue(x, value);
        }
    }
}

void CUIParamController::resetToDefault(int32_t element, int32_t count)
{
    resolveLinks();
    if (!m_uiParam)
        return;
    int32_t first = 0, n = 0;
    elementRange(element, count, first, n);
    for (int32_t x = first; x < first + n; ++x)
    {
        // The group loop does not skip the current group as setElementValue does, because no
        // separate call has reset it.
        if (m_activeGroups.count() == 0)
            m_uiParam->resetToDefault(x, true, m_useFirstElementReset, -1, CUIParam::kNoUndo);
        else
            for (int32_t g : m_activeGroups)
                m_uiParam->resetToDefault(x, true, m_useFirstElementReset, g, CUIParam::kNoUndo);
    }
}

void CUIParamController::scaleValues(int32_t element, int32_t count, double factor)
{
    resolveLinks();
    if (!m_uiParam)
        return;
    // Taken before the loop, because the writes move the midpoint: 0.2 and 0.6 scaled by 0.5
    // around 0.4 give 0.3 and 0.5.
    const double c = getCentreValue();
    int32_t first = 0, n = 0;
    elementRange(element, count, first, n);
    collectActiveGroups();
    m_uiParam->beginChange(false, CUIParam::kNoUndo, groupList(), false);
    for (int32_t x = first; x < first + n; ++x)
        setElementValue(x, (getNormValue(x) - c) * factor + c);
    m_uiParam->endChange(false);
}

// Lets a caller record a further parameter in the same change. The call is ignored until a write
// has opened the change.
void CUIParamController::addToChangeGroup(CUIParam* param)
{
    if (m_isChangeGroupOpen)
        m_changeGroup.addParam(param);
}

// \name Update timer

CError* CUIParamController::setUpdateFps(int32_t fps)
{
    // A rate below 1 means no timer; drags then write their values at once.
    if (fps < 1)
    {
        if (m_updateTimer)
        {
            // The listener is removed before the release, because this needs the timer's name.
            unlistenObject(m_updateTimer->getFullName(), CString("tick"));
            m_updateTimer->release();
            m_updateTimer = nullptr;
        }
        return nullptr;
    }
    // An existing timer keeps its listener and just changes its rate.
    if (m_updateTimer)
        return passError(m_updateTimer->setAttrInt(CString("fps"), fps, true), getFullName());
    CAttrMap scheme;
    scheme["fps"].setInt(fps);
    CObject* timer = nullptr;
    if (CError* e = createChild(timer, getAttrString("timer-tag"), CString("update-timer"), true, &scheme))
    {
        // A failed creation may still hand back an object, which is released here. m_updateTimer
        // stays null, so drags go on writing directly.
        if (timer)
            timer->release();
        return passError(e, getFullName());
    }
    m_updateTimer = timer;
    // The tick arrives as the "update-timer" event, which the handler table leads to
    // onUpdateTimer.
    listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    return nullptr;
}

CError* CUIParamController::onUpdateTimer()
{
    if (m_uiParam)
        for (auto* n = m_pendingValues.first(); n; n = m_pendingValues.next(n))
        {
            // Called inside the loop, so a tick with nothing waiting opens no change.
            beginChangeGroup();
            setElementValue(int32_t(n->key), n->value);
        }
    // Cleared even without a parameter, so that old values are not written once one is found.
    m_pendingValues.clear();
    return nullptr;
}

// \name Scale and shift events

CError* CUIParamController::onStartScale(CAttrMap& args)
{
    const int32_t element = intParam(args, "element");
    const int32_t count = intParam(args, "element-count");
    if (!m_scaleReadout)
    {
        CObject* readout = nullptr;
        reportAndDeleteErrors(findObjectByAttr(readout, CString("scale-readout"), false));
        m_scaleReadout = readout;
    }
    if (m_scaleReadout)
    {
        if (CError* e = m_scaleReadout->setAttr(CString("title"), CString("100%"), true))
            return passError(e, getFullName());
        // The title is set on the readout itself, but its parent is what gets shown here and
        // hidden again in onFinishScale.
        if (CObject* parentObject = m_scaleReadout->parent())
            if (CError* e = parentObject->setAttrInt(CString("is-hidden"), 0, true))
                return passError(e, getFullName());
    }
    // The press comes last, so an error above leaves no drag behind.
    handleMousePress(Scale, element, count, nullptr, false, false);
    return nullptr;
}

CError* CUIParamController::onAdvanceScale(CAttrMap& args)
{
    handleMouseMove(argBool(args, "is-shift"), false, false);
    return nullptr;
}

CError* CUIParamController::onAdvanceShift(CAttrMap& args)
{
    handleMouseMove(argBool(args, "is-shift"), false, false);
    return nullptr;
}

CError* CUIParamController::onFinishScale()
{
    // The drag ends before the readout is hidden, so an error from hiding cannot leave the change
    // open.
    handleMouseRelease();
    if (m_scaleReadout)
        if (CObject* parentObject = m_scaleReadout->parent())
            if (CError* e = parentObject->setAttrInt(CString("is-hidden"), 1, true))
                return passError(e, getFullName());
    return nullptr;
}

CError* CUIParamController::onStartShift(CAttrMap& args)
{
    // Missing arguments become -1 and so select the whole parameter.
    handleMousePress(Shift, intParam(args, "element"), intParam(args, "element-count"), nullptr, false,
                     false);
    return nullptr;
}

CError* CUIParamController::onFinishShift()
{
    handleMouseRelease();
    return nullptr;
}

CError* CUIParamController::onScale(CAttrMap& args)
{
    scaleValues(intParam(args, "element"), intParam(args, "element-count"), argDouble(args, "scale"));
    return nullptr;
}

} // namespace zun
