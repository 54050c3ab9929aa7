/*
 * Draws a level-over-frequency curve, from live frames or from data held in a parameter. onVizData
 * stores frames by channel slot in curve 0 and asks for a settle; settleFrame then recomputes the
 * points and invalidates the columns that moved, or puts the work off while the curve stays below
 * the view. Changes of ranges, gain or area repaint the whole view through markDirty. prepareDraw
 * computes what is still dirty and fills the records that draw runs. m_curvesDirty,
 * m_computeDeferred and m_geometryChanged carry the state between these steps; a frozen view
 * ignores frames and postpones clearing.
 */
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/AnalysisNumbers_p.h"
#include "Core/Tools/Numbers.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Objects/CMakeChild.h"
#include "Core/Text/CError.h"
#include "Other/Graphics/CBrush.h"
#include "Other/Graphics/CColor.h"
#include "UI/Controls/Analysis/CSpectrumData.h"
#include "UI/Controls/Analysis/CVizExchange.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Lists/CColorSwatch.h"
#include "UI/Params/CMinMax.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewPalette.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace zun
{

namespace
{

const char* const kUpdateTimerName = "update-timer";
// A timeout has to exceed this for init to create the timer; onUpdateTimer does nothing for one
// below it.
constexpr double kMinTimeout = 0.01;

// The index of a name is its slot in m_params and the case that onUIParamChange switches on, so
// the order has to follow the kParam constants.
const char* const kSpectrumParamNames[CSpectrum::kParamCount] = {
    "ui-param-filled-display", "ui-param-static-filled-display",
    "ui-param-slope",          "ui-param-smoothing",
    "ui-param-offset",         "ui-param-align0db",
    "ui-param-antialias",
};

bool isBool(CAttrValue& value)
{
    return value.type() == CAttrValue::kBool;
}

// Columns invalidated together: one rectangle spans the rows their curve
// pieces move through.
constexpr int32_t kColumnsPerRect = 32;
// The sampled members' row bound: farther out a row is the bound itself.
constexpr double kRowLimit = double(1 << 28);

// What the drawing members see of a point's height: one-pixel curves and fills
// only its row, a brush the exact value. A point that lies past an edge of the
// view by more than the margin together with both neighbours draws nothing
// there, whatever its value: it reads as that edge's infinity.
struct CDrawnRows
{
    double top = 0.0;    // first row of the view
    double bottom = 0.0; // first row below it
    double margin = 0.0; // rows a point reaches beyond its own
    // Set for a brush, whose result depends on the fraction of a row; two heights within one row
    // then count as different.
    bool exact = false;

    double rowOf(double y) const noexcept
    {
        // NaN goes to the lower bound here and in the rounded branch below, where its comparison
        // with kRowLimit fails. As a number it equals itself, so an unchanged NaN point does not
        // look like a change.
        if (exact)
            return std::isnan(y) ? kRowLimit : y;
        const double v = y + 0.5;
        // Half a row was added, so 10.4 gives row 10 and 10.6 gives row 11. The bounds keep huge
        // and infinite heights finite.
        return std::trunc(v < kRowLimit ? (v > -kRowLimit ? v : -kRowLimit) : kRowLimit);
    }
    // -1 above the view, +1 below it, 0 where it may show.
    int side(double y) const noexcept
    {
        const double r = rowOf(y);
        return r >= bottom + margin ? 1 : (r < top - margin ? -1 : 0);
    }
    double key(const CSpectrumPoint* p, int32_t n, int32_t i) const noexcept
    {
        const int s = side(p[i].y);
        // The neighbours matter because the curve runs from point to point: a point above the view
        // next to one inside it still draws a visible piece. At either end of the array the absent
        // neighbour counts as lying on the same side.
        if (s != 0 && (i == 0 || side(p[i - 1].y) == s) && (i + 1 >= n || side(p[i + 1].y) == s))
            return s * std::numeric_limits<double>::infinity();
        // Any other point compares by its row, so a move within one row is no change for a plain
        // curve.
        return rowOf(p[i].y);
    }
    // The row held to the view (and its margin), for extents.
    double heldRow(double y) const noexcept { return std::clamp(rowOf(y), top - margin, bottom + margin); }
};

// The rows a view of that area draws its curve in: a brush reaches its cell
// and two rows beyond, a plain curve one.
CDrawnRows drawnRows(const CAreaRect& total, bool antialiased, double pixelScale)
{
    CDrawnRows rows;
    rows.top = std::floor(total.y);
    rows.bottom = std::ceil(total.y + total.height);
    rows.margin = 1.0;
    if (antialiased)
    {
        rows.exact = true;
        // The reach depends on the pixel scale through the brush; prepareDraw asks for the same
        // 1.5-pixel brush, and the two have to stay equal for the invalidated area to cover what
        // is drawn.
        rows.margin = double(CBrushCache::getBrush(1.5 * pixelScale).cell) + 2.0;
    }
    return rows;
}

// How far the curve's cubic interpolation can rise above the larger of the two
// values it runs between, as a share of the spread of the four it reads: each
// Hermite slope is at most 0.8 (or 0.5) of the spread and its basis at most
// 4/27, so the mean of the two curves stays within 0.193; 0.25 leaves room.
constexpr double kOvershoot = 0.25;
// The lowest level a combined bin can have: 20·log10 of the floor 1e-15.
constexpr double kLowestLevel = -300.0;

} // namespace

CSpectrum::~CSpectrum()
{
    m_vizExchange.release();
    m_groupSelector.release();
    m_freqRange.release();
    m_levelRange.release();
    m_colorSwatch.release();
    m_groupNameList.release();
    m_channelNamesList.release();
    m_channelList.release();
}

void CSpectrum::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    // The colour is cached in m_curveColor, so a new index has to be resolved before the repaint.
    addFieldAttrHook<&CSpectrum::m_colorIndex, [](CSpectrum& s)
                     {
                         s.resolveCurveColor();
                         s.invalidate();
                     }>(desc, "color-index");
    // Taken only by an imported spectrum that fills as the import says; a
    // value that is no boolean reads as false.
    addGuardedFieldAttr<[](CSpectrum& s) { return s.m_isImported && s.m_isImportFilling; },
                        &CSpectrum::m_isFilled, &CSpectrum::invalidate, CAttrHookWhen::kAlways,
                        [](CAttrValue& v)
                        {
                            return isBool(v) && v.getBool();
                        }>(desc, "is-filled");
    desc.addAttr<CSpectrum, &CSpectrum::attrIsImportSpectrumFilling>("is-import-spectrum-filling");
    desc.addAttr<CSpectrum, &CSpectrum::attrGainShift>("gain-shift");
    addFieldAttr<&CSpectrum::m_isSecondary>(desc, "is-secondary");
    desc.addEvent<CSpectrum, &CSpectrum::onAudioChannelListUpdate>("audio-channel-list-update");
    desc.addEvent<CSpectrum, &CSpectrum::onAudioChannelNamesUpdate>("audio-channel-names-update");
    desc.addEvent<CSpectrum, &CSpectrum::onAudioGroupNameUpdate>("audio-group-name-update");
    // Registered with arguments because onFreeze reads the state and the sending button from them.
    desc.addEventWithArgs<CSpectrum, &CSpectrum::onFreeze>("freeze");
    desc.addEvent<CSpectrum, &CSpectrum::onGroupChange>("group-change");
    desc.addEvent<CSpectrum, &CSpectrum::onMinMaxUpdate>("min-max-update");
    desc.addEvent<CSpectrum, &CSpectrum::onMinMaxFreqUpdate>("min-max-freq-update");
    desc.addEvent<CSpectrum, &CSpectrum::onUpdateTimer>("update-timer");
}

// \name Lifecycle

CError* CSpectrum::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    m_clearPending = false;
    m_isFilled = false;
    m_isAntialiased = false;
    m_isFrozen = false;
    m_isStaticFilled = false;
    // An imported spectrum follows its own "is-filled" attribute until
    // "is-import-spectrum-filling" says otherwise.
    m_isImportFilling = true;
    m_geometryChanged = true;
    m_curvesDirty = true;
    m_fillCount = 0;
    m_isImported = getAttrBool("is-imported");
    m_isStatic = getAttrBool("is-static");
    // Curve 0 holds the settings, the frames and the channel flags. Much of the class indexes it
    // without a check, so it has to exist before parameters are made or data arrives, and
    // onUpdateTimer never removes it.
    m_curves.add();

    m_colorSwatch.init(this, CString(), CString(), nullptr, CString("color-swatch"));
    m_colorSwatch.isRequired = true;
    m_groupSelector.init(this, CString(), CString(), nullptr, CString("group-selector"));
    m_groupSelector.isRequired = true;
    m_groupSelector.listen(CString("group-change"), CString("group-change"));

    m_vizName = getAttrString("viz-name");
    // A live spectrum needs the name to register for frames, while a static one takes its data
    // from loadStaticData and must not have one.
    if (!m_isStatic && m_vizName.isEmpty())
        return passError(raiseError("@zunstr_CSpectrum_init_NoVizName Visual object name is not defined."),
                         getFullName());
    if (m_isStatic && !m_vizName.isEmpty())
        return passError(raiseError("@zunstr_CSpectrum_init_StaticVizName Visual object name is defined for "
                                    "static spectrum."),
                         getFullName());
    m_exportSlot = getAttrInt("export-slot");
    m_exportGroup = getAttrInt("export-group");

    if (!m_isStatic)
    {
        m_vizExchange.init(this, CString("ui.viz-exchange"), CString(), nullptr, CString());
        m_vizExchange.isRequired = true;
        if (CVizExchange* exchange = m_vizExchange.get())
        {
            exchange->addListener(this, m_vizName, m_exportSlot, m_exportGroup, -1);
            // Remembered so that detachFromParent takes the listener out only if it was added, and
            // only once.
            m_registered = true;
        }
        m_inactiveTimeout = getAttrDouble("inactive-timeout");
        if (m_inactiveTimeout > kMinTimeout)
        {
            CAttrMap scheme;
            scheme["interval"].setDouble(m_inactiveTimeout);
            CObject* created = nullptr;
            CError* e = makeChild(this, created, getAttrString("interval-timer-tag"),
                                  CString(kUpdateTimerName), &scheme);
            if (e)
                return passError(e, getFullName());
            m_updateTimer = created;
            listenObject(created->getFullName(), CString("tick"), CString("update-timer"));
        }
    }

    struct Setting
    {
        const char* bridge;
        const char* name;
        // True takes the tag from the "ui-param-tag" attribute instead of the fixed "ui:ui-param".
        bool ownTemplate;
    };
    static const Setting kSettings[] = {
        {.bridge = "slope-bridge", .name = "ui-param-slope", .ownTemplate = true},
        {.bridge = "smoothing-bridge", .name = "ui-param-smoothing", .ownTemplate = false},
        {.bridge = "offset-bridge", .name = "ui-param-offset", .ownTemplate = false},
        {.bridge = "align0db-bridge", .name = "ui-param-align0db", .ownTemplate = false},
        {.bridge = "antialias-bridge", .name = "ui-param-antialias", .ownTemplate = false},
    };
    for (const Setting& s : kSettings)
    {
        // A setting without a bridge gets no parameter here, and the curve keeps the value it has.
        const CString& bridge = getAttrString(s.bridge);
        if (bridge.isEmpty())
            continue;
        CAttrMap scheme;
        scheme["bridge"].setText(bridge);
        scheme["group-selector"].setText(getAttrString("group-selector-base"));
        const CString tag = s.ownTemplate ? getAttrString("ui-param-tag") : CString("ui:ui-param");
        CObject* created = nullptr;
        CError* e = makeChild(this, created, tag, CString(s.name), &scheme);
        if (e)
            return passError(e, getFullName());
    }
    return nullptr;
}

CError* CSpectrum::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    resolveCurveColor();
    m_fillOpacityColor = paletteColor(CString("SpectrumFillOpacity"));
    m_secondaryOpacityColor = paletteColor(CString("SpectrumSecondaryOpacity"));

    m_channelList.init(this, CString(".audio-channel-list"), CString(), nullptr, CString());
    m_channelList.isRequired = true;
    m_channelList.listen(CString("values-changed"), CString("audio-channel-list-update"));
    m_channelNamesList.init(this, CString(".audio-channel-names"), CString(), nullptr, CString());
    m_channelNamesList.isRequired = true;
    m_channelNamesList.listen(CString("values-changed"), CString("audio-channel-names-update"));
    m_groupNameList.init(this, CString(".audio-group-name"), CString(), nullptr, CString());
    m_groupNameList.isRequired = true;
    m_groupNameList.listen(CString("values-changed"), CString("audio-group-name-update"));
    m_levelRange.init(this, CString(), CString(), nullptr, CString("min-max"));
    m_levelRange.isRequired = true;
    m_levelRange.listen(CString("min-max-update"), CString("min-max-update"));
    m_freqRange.init(this, CString(), CString(), nullptr, CString("min-max-freq"));
    m_freqRange.isRequired = true;
    m_freqRange.listen(CString("min-max-update"), CString("min-max-freq-update"));

    // The lists may have been filled before the listeners were attached, so the handlers run once
    // by hand to pick up their present contents.
    CError* e = onAudioChannelListUpdate();
    if (!e)
        e = onAudioChannelNamesUpdate();
    if (!e)
        e = onAudioGroupNameUpdate();
    if (e)
        return passError(e, getFullName());
    clearData();
    // Gives the curve its geometry and m_shownBelowView a computed value before the first frame
    // can settle.
    recomputeCurves();
    return nullptr;
}

void CSpectrum::detachFromParent()
{
    // Done first, while the view is still attached, so that the button does not stay active for a
    // view that has gone.
    reportAndDeleteErrors(releaseFreezeButton());
    if (m_registered)
    {
        if (CVizExchange* exchange = m_vizExchange.get())
            exchange->removeListener(this, m_vizName);
        m_registered = false;
    }
    CView::detachFromParent();
}

// \name Colours

CColor* CSpectrum::paletteColor(const CString& name) const
{
    CViewColors* c = colors();
    // Root colours take precedence entirely: if they exist but have no palette, the result is null
    // and the view's own palette is not tried. prepareDraw draws nothing without a curve colour.
    CViewPalette* palette = c ? (c->rootColors ? c->rootColors->palette : c->palette) : nullptr;
    return palette ? palette->getColor(name, 0.0) : nullptr;
}

void CSpectrum::resolveCurveColor()
{
    CColorSwatch* swatch = m_colorSwatch.get();
    m_curveColor = paletteColor(swatch ? swatch->colorName(m_colorIndex) : CString());
}

// \name Attributes

CError* CSpectrum::attrIsImportSpectrumFilling(CAttrValue& value)
{
    // The flag is stored even for a spectrum that is not imported, but it changes the fill only
    // for an imported one.
    m_isImportFilling = isBool(value) && value.getBool();
    if (!m_isImported)
        return nullptr;
    const bool before = m_isFilled;
    // Switching the source of the fill reads the new source at once: the attribute when the import
    // decides, otherwise the parameter. Without that parameter the present fill stays.
    if (m_isImportFilling)
        m_isFilled = getAttrBool("is-filled");
    else if (CUIParam* p = m_params[kParamFilledDisplay])
        m_isFilled = p->getValue(0, -1).v[0] >= 0.5;
    if (m_isFilled != before)
        invalidate();
    return nullptr;
}

CError* CSpectrum::attrGainShift(CAttrValue& value)
{
    const double shift = value.getDouble();
    // A non-finite shift would spread into every level it is added to, so it becomes 0.
    m_curves[0].gainShift = std::isfinite(shift) ? shift : 0.0;
    markDirty();
    return nullptr;
}

// \name UI parameters

void CSpectrum::attachUIParam(CUIParam* param)
{
    // Parameters are matched by name and kept by slot; one with an unknown name is ignored here
    // and later in onUIParamChange.
    const CString name = param->getName();
    for (int i = 0; i < kParamCount; ++i)
        if (name == kSpectrumParamNames[i])
            m_params[i] = param;
}

CError* CSpectrum::onUIParamChange(CUIParam* param, int32_t, int32_t)
{
    int which = -1;
    for (int i = 0; i < kParamCount; ++i)
        if (param && param == m_params[i])
            which = i;
    if (which < 0)
        return nullptr;
    const double v = param->getValue(0, -1).v[0];
    CSpectrumCurve& c = m_curves[0];
    // Stores a changed value and repaints. With recompute the points are marked stale too, and a
    // deferral is withdrawn so that prepareDraw computes them; fill and antialias alter only how
    // the existing points are drawn.
    const auto apply = [&](auto& field, auto value, bool recompute)
    {
        if (field == value)
            return;
        field = value;
        if (recompute)
        {
            m_curvesDirty = true;
            m_computeDeferred = false;
        }
        invalidate();
    };
    switch (which)
    {
    case kParamFilledDisplay:
        // While the import decides the fill, the parameter has no say; attrIsImportSpectrumFilling
        // reads it when that ends.
        if (!(m_isImported && m_isImportFilling))
            apply(m_isFilled, v >= 0.5, false);
        break;
    case kParamStaticFilledDisplay:
        if (m_isStatic)
            apply(m_isStaticFilled, v >= 0.5, false);
        break;
    case kParamSlope:
        // A relative tolerance keeps rounding noise in the slope from causing a recomputation.
        if (std::fabs(v - c.slope) > kEpsilon * (std::fabs(v) + std::fabs(c.slope)))
            apply(c.slope, v, true);
        break;
    case kParamSmoothing: apply(c.smoothing, roundItem(v), true); break;
    case kParamOffset: apply(c.offsetMode, roundItem(v), true); break;
    case kParamAlign0db: apply(c.align0db, uint8_t(v >= 0.5 ? 1 : 0), true); break;
    case kParamAntialias: apply(m_isAntialiased, v >= 0.5, false); break;
    default: break;
    }
    return nullptr;
}

// \name Events

CError* CSpectrum::onAudioChannelListUpdate()
{
    // Slots are positions in the channel list, so frames stored under the old list no longer
    // belong to their slots.
    clearData();
    return nullptr;
}

CError* CSpectrum::onAudioChannelNamesUpdate()
{
    // A static spectrum gets its names from loadStaticData; the live lists must not replace them.
    if (m_isStatic)
        return nullptr;
    // Names are joined with a plus sign: "L" and "R" give "L+R", a single name stays as it is and
    // an empty list gives an empty text. storeStaticData saves the result.
    CString joined;
    if (CValueList* list = m_channelNamesList.get())
        for (int i = 0; i < list->count(); ++i)
        {
            if (i > 0)
                joined.appendChar('+');
            joined.append(list->values()[i]);
        }
    m_channelNames = joined;
    return nullptr;
}

CError* CSpectrum::onAudioGroupNameUpdate()
{
    if (m_isStatic)
        return nullptr;
    CValueList* list = m_groupNameList.get();
    // An empty list leaves the last known name in place.
    if (list && list->count() > 0)
        m_groupName = list->values()[0];
    return nullptr;
}

CButton* CSpectrum::findFreezeButton() const
{
    // Only the button's name is kept, and each use looks the object up again, so no pointer to the
    // button is held between calls.
    return m_freezeSource.isEmpty() ? nullptr : dynamic_cast<CButton*>(findObject(m_freezeSource));
}

CError* CSpectrum::releaseFreezeButton()
{
    CButton* button = findFreezeButton();
    if (!button)
        return nullptr;
    return passError(button->setAttrInt(CString("is-active"), 0, true), getFullName());
}

CError* CSpectrum::onFreeze(CAttrMap& args)
{
    CAttrValue* state = findAttr(args, "state");
    CButton* button = nullptr;
    if (CError* e = findObjectChecked<CButton>(button, argText(args, "source")))
        return passError(e, getFullName());
    // Kept so that a group change or detaching can switch off the button that froze the view.
    m_freezeSource = button->getFullName();
    // Declared commands hand their arguments as texts: "true" and "false" count
    // as the booleans they spell, or a freeze button could never resume.
    bool resume = false;
    if (state && isBool(*state))
        resume = state->getBool();
    else if (state)
    {
        bool ok = false;
        const bool on = state->getString().toBool(false, &ok);
        resume = ok && on;
    }
    // Only a state that reads as true resumes; a missing, false or unreadable one freezes.
    m_isFrozen = !resume;
    if (resume && m_clearPending)
    {
        // m_isFrozen is already false here; otherwise clearData would only set the pending flag
        // again.
        m_clearPending = false;
        clearData();
    }
    return nullptr;
}

CError* CSpectrum::onGroupChange()
{
    if (CError* e = releaseFreezeButton())
        return e;
    // Thawed before clearing, since clearData on a frozen view would postpone the work and leave
    // the old group's curve on show.
    m_isFrozen = false;
    clearData();
    return nullptr;
}

CError* CSpectrum::onMinMaxUpdate()
{
    markDirty();
    return nullptr;
}

CError* CSpectrum::onMinMaxFreqUpdate()
{
    markDirty();
    return nullptr;
}

CError* CSpectrum::onUpdateTimer()
{
    // A frozen view keeps its picture however old the frames become.
    if (m_isStatic || m_isFrozen || m_inactiveTimeout < kMinTimeout)
        return nullptr;
    CVizExchange* exchange = m_vizExchange.get();
    if (!exchange || !exchange->isStarted())
        return nullptr;
    const double now = getCurrentTime();
    bool changed = false;
    const int last = std::min(m_sourceTimes.count(), m_curves.count()) - 1;
    // Runs from the end so that a removal does not shift the curves still to be visited, and stops
    // at 1 to keep curve 0.
    for (int i = last; i >= 1; --i)
        if (now - m_sourceTimes[i] > m_inactiveTimeout)
        {
            m_curves.remove(i);
            changed = true;
        }
    CSpectrumCurve& c = m_curves[0];
    bool anyLeft = false;
    // Curve 0 ages by channel slot: with a timeout of 2, a slot last fed at 10.0 loses its flag at
    // 12.5 but keeps it at 11.5. Only the flag is dropped; the frame's storage stays.
    for (int slot = 0; slot < c.hasFrame.size(); ++slot)
    {
        if (!c.hasFrame.data()[slot])
            continue;
        if (now - m_channelTimes[slot] > m_inactiveTimeout)
        {
            c.hasFrame.data()[slot] = 0;
            changed = true;
        }
        else
            anyLeft = true;
    }
    if (!changed)
        return nullptr;
    // With no slot left the view goes through the full clear, which also fits the slot count to
    // the channel list; otherwise the remaining slots are combined anew.
    if (!anyLeft)
        clearData();
    else
        markDirty();
    return nullptr;
}

// \name Data intake

void CSpectrum::markDirty()
{
    // For changes that can move the whole curve: the full repaint leads to prepareDraw, and
    // dropping the deferral makes sure that it computes.
    m_curvesDirty = true;
    m_computeDeferred = false;
    invalidate();
}

void CSpectrum::markDataChanged()
{
    // Only the points are marked stale here. settleFrame decides later how much of the view needs
    // repainting, so several frames that arrive before it cost one computation.
    m_curvesDirty = true;
    requestSettle(*this);
}

// Keeps m_channelTimes, the flags and the frames of curve 0 at one common length, which the loops
// over slots rely on. A negative or unchanged count does nothing.
void CSpectrum::setChannelCount(int32_t count)
{
    CSpectrumCurve& c = m_curves[0];
    const int32_t old = c.hasFrame.size();
    if (count < 0 || count == old)
        return;
    if (m_channelTimes.capacity() < count)
        m_channelTimes.setCapacity(count);
    m_channelTimes.setCountUninitialised(count);
    CByteBuffer flags;
    flags.setSize(count);
    // Flags of surviving slots are carried over and new slots start empty: going from 2 to 4 keeps
    // slots 0 and 1 and clears 2 and 3.
    for (int32_t i = 0; i < count; ++i)
        flags.data()[i] = i < old ? c.hasFrame.data()[i] : 0;
    c.hasFrame = flags;
    c.frames.setCount(count);
    // The times were grown without initialisation, so the new ones are set here.
    for (int32_t i = old; i < count; ++i)
        m_channelTimes[i] = 0.0;
}

void CSpectrum::clearData()
{
    if (m_isStatic)
        return;
    if (m_isFrozen)
    {
        // The request is remembered rather than lost; onFreeze or setFrozen carries it out on
        // resuming.
        m_clearPending = true;
        return;
    }
    int32_t count = channelCount();
    // Without an export slot the channel list sets the number of slots. With one, onVizData grows
    // the slots as channels turn up, so the present count stays.
    if (m_exportSlot == -1)
    {
        CValueList* list = m_channelList.get();
        count = list ? list->count() : 0;
    }
    setChannelCount(count);
    CSpectrumCurve& c = m_curves[0];
    // Clearing the flags is enough to take the frames out of use, and their storage can serve the
    // next ones.
    for (int32_t i = 0; i < c.hasFrame.size(); ++i)
        c.hasFrame.data()[i] = 0;
    markDirty();
}

void CSpectrum::onVizInactive()
{
    clearData();
}

void CSpectrum::onVizData(const CString& vizName, const CAudioVizData& frame)
{
    if (m_isStatic || m_isFrozen || !(vizName == m_vizName))
        return;
    const auto* spectrum = dynamic_cast<const CAudioVizDataSpectrum*>(&frame);
    // Both numbers become array indices below and make the arrays grow, so they are bounded before
    // use.
    if (!spectrum || spectrum->channel >= kMaxChannels || spectrum->element >= kMaxChannels)
        return;
    const int32_t channel = int32_t(spectrum->channel);
    int32_t slot = -1;
    if (m_exportSlot != -1)
    {
        // The sign is tested before the conversion, because a negative slot would turn into a
        // large unsigned number.
        if (m_exportSlot < 0 || uint32_t(m_exportSlot) != spectrum->slot)
            return;
        slot = channel;
        if (slot >= channelCount())
            setChannelCount(slot + 1);
    }
    else
    {
        CParamGroupSelector* selector = m_groupSelector.get();
        // Compared as 64-bit values so that a negative group index cannot match a large unsigned
        // one.
        if (!selector || int64_t(selector->getGroupIndex()) != int64_t(spectrum->group))
            return;
        CValueList* list = m_channelList.get();
        const int32_t n = list ? list->count() : 0;
        // Follows the list even if its change event has not arrived yet; an unchanged count costs
        // nothing.
        setChannelCount(n);
        if (n == 0)
            return;
        CString wanted;
        // List entries are texts counted from 1, so channel 0 looks for "1". In a list of "2" and
        // "1" it is found at index 1, which becomes its slot.
        wanted.appendChar(char(49 + channel));
        for (int32_t i = 0; i < n && slot < 0; ++i)
            if (list->values()[i] == wanted)
                slot = i;
        if (slot < 0)
            return;
    }
    if (channelCount() < 1 || slot >= channelCount())
        return;
    const double now = getCurrentTime();
    const int32_t source = int32_t(spectrum->element);
    // Sources that have not reported yet get the present time as a starting value, so a gap in the
    // numbering does not look expired at the next tick.
    while (m_sourceTimes.count() <= source)
        m_sourceTimes.add(now);
    m_channelTimes[slot] = now;
    m_sourceTimes[source] = now;
    CSpectrumCurve& c = m_curves[0];
    c.frames[slot].assign(*spectrum);
    c.hasFrame.data()[slot] = 1;
    markDataChanged();
}

void CSpectrum::setFrozen(bool frozen)
{
    m_isFrozen = frozen;
    // The same resume rule as in onFreeze, for callers that freeze the view directly: a clear
    // requested meanwhile runs now.
    if (!frozen && m_clearPending)
    {
        m_clearPending = false;
        clearData();
    }
}

bool CSpectrum::hasData() const
{
    const CSpectrumCurve& c = m_curves[0];
    bool flagged = false;
    for (int32_t i = 0; i < c.hasFrame.size(); ++i)
        flagged = flagged || c.hasFrame.data()[i];
    // A flag alone is not enough: the combined frame has to exist as well, and it dates from the
    // last computation because nothing is caught up here.
    return flagged && c.combined && c.combined->fftLength >= 1;
}

const CAudioVizDataSpectrum* CSpectrum::getStaticFrame() const
{
    // Static data has no frame until loadStaticData has made its single slot.
    if (!m_isStatic || m_curves[0].frames.count() == 0)
        return nullptr;
    return &m_curves[0].frames[0];
}

CError* CSpectrum::loadStaticData(CUIParam* param, int32_t index)
{
    setChannelCount(1);
    CSpectrumCurve& c = m_curves[0];
    const CByteBuffer* bytes = param ? param->getValueData(index, 0) : nullptr;
    if (bytes && bytes->size() > 0)
    {
        CSpectrumData data;
        if (CError* e = data.loadFromBuffer(*bytes))
            return passError(e, getFullName());
        // Also fills the group and channel names, which storeStaticData writes back with the
        // curve.
        data.getSpectrum(c.frames[0], m_groupName, m_channelNames);
        c.hasFrame.data()[0] = 1;
        m_channelTimes[0] = getCurrentTime();
    }
    else
        c.hasFrame.data()[0] = 0;
    markDirty();
    return nullptr;
}

CError* CSpectrum::storeStaticData(CUIParam* param, int32_t index)
{
    // A settle may have put the computation off, in which case the combined frame would be older
    // than the frames received.
    catchUpCurves();
    const CSpectrumCurve& c = m_curves[0];
    if (!param || !c.combined || c.combined->fftLength == 0)
        return nullptr;
    CSpectrumData data;
    data.setSpectrum(*c.combined, m_groupName, m_channelNames, false);
    CByteBuffer bytes;
    if (CError* e = data.saveToBuffer(bytes))
        return passError(e, getFullName());
    param->setValueData(index, 0, bytes);
    return nullptr;
}

// \name Drawing

CError* CSpectrum::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    // Nothing is computed here. The flag makes settleFrame ask for a full repaint and prepareDraw
    // refresh the points for the new area.
    m_geometryChanged = true;
    return nullptr;
}

void CSpectrum::updateCurveGeometry(CSpectrumCurve& c)
{
    // Further curves share the settings and flags of curve 0, so these are copied before each
    // update. Their frame arrays only grow, far enough for every flag to have a frame.
    if (&c != &m_curves[0])
    {
        const CSpectrumCurve& first = m_curves[0];
        c.slope = first.slope;
        c.smoothing = first.smoothing;
        c.offsetMode = first.offsetMode;
        c.align0db = first.align0db;
        c.gainShift = first.gainShift;
        c.hasFrame = first.hasFrame;
        if (c.frames.count() < c.hasFrame.size())
            c.frames.setCount(c.hasFrame.size());
    }
    const CAreaRect& total = lastTotalArea();
    const CAreaRect& clip = lastClipArea();
    CMinMax* freq = m_freqRange.get();
    if (total.width >= 1.0 && freq)
    {
        // The clipped part as fractions of the full width: a total of x 100 and width 800 with a
        // clip of x 300 and width 200 gives 0.25 to 0.5.
        const double a = (clip.x - total.x) / total.width;
        const double b = a + clip.width / total.width;
        const double lo = freq->minValue(), hi = freq->maxValue(), exponent = freq->scalePower();
        // An exponent that is not above 0 has no power curve, as on the rulers.
        const bool power = std::fabs(exponent - 1.0) > kEpsilon * std::fabs(exponent) + kEpsilon &&
                           exponent > 0.0 && std::isfinite(exponent);
        const auto map = [&](double fraction)
        {
            double t = std::clamp(fraction, 0.0, 1.0);
            if (power)
                t = std::pow(t, 1.0 / exponent);
            // On a logarithmic range from 20 to 20000, t 0.5 gives about 632. A bound that is not
            // above 0 has no logarithm, so the lower end is returned instead.
            if (freq->isLog())
                return lo > 0.0 && hi > 0.0 ? std::exp(std::log(hi / lo) * t + std::log(lo)) : lo;
            return lo + t * (hi - lo);
        };
        c.freqLeft = map(a);
        c.freqRight = map(b);
        c.columns = int32_t(std::round(clip.width));
    }
    else
    {
        // Without a width or a frequency range there are no columns to compute.
        c.freqLeft = 0.0;
        c.freqRight = 0.0;
        c.columns = 0;
    }
    if (CMinMax* level = m_levelRange.get())
    {
        c.levelMin = level->minValue();
        c.levelMax = level->maxValue();
    }
    c.originX = clip.x;
    c.top = total.y;
    // The last row rather than the one after it: y 50 with height 200 gives rows 50 to 249, and
    // levelMin falls on 249.
    c.bottom = total.y + total.height - 1.0;
}

void CSpectrum::computeCurves()
{
    // m_curvesDirty is left alone here; settleFrame and prepareDraw clear it themselves before
    // calling.
    for (int i = 0; i < m_curves.count(); ++i)
    {
        updateCurveGeometry(m_curves[i]);
        m_curves[i].update();
        ++m_curveUpdates;
    }
    m_computeDeferred = false;
    const CSpectrumCurve& c = m_curves[0];
    const CDrawnRows rows =
        drawnRows(lastTotalArea(), m_isAntialiased, viewArea() ? viewArea()->pixelScale() : 1.0);
    // Starts true and falls at the first point that may show, so a curve without points counts as
    // below the view too.
    m_shownBelowView = true;
    for (int32_t i = 0; i < c.pointCount && m_shownBelowView; ++i)
        m_shownBelowView = rows.side(c.points.data()[i].y) > 0;
}

void CSpectrum::catchUpCurves()
{
    // Used by readers of the points or the combined frame, which cannot wait for the next drawing
    // pass.
    if (m_computeDeferred)
        computeCurves();
}

bool CSpectrum::framesStayBelowView() const
{
    // The answer is a bound on how high the new frames could draw: true means they cannot reach
    // the view, false only that they might. Each doubtful case therefore returns false, and one
    // curve alone is examined.
    if (m_curves.count() != 1)
        return false;
    const CSpectrumCurve& c = m_curves[0];
    // Offsets lift the curve to the top or the middle whatever its level.
    if (c.offsetMode != 0)
        return false;
    // The frames combineFrames would take: the first flagged one and those of
    // its size and rate. The same size and rate as the curve's keep its points
    // (and so the columns they cover) as they are.
    const int slots = std::min(c.frames.count(), c.hasFrame.size());
    int first = 0;
    while (first < slots && !c.hasFrame.data()[first])
        ++first;
    if (first == slots)
        return false;
    const CAudioVizDataSpectrum& reference = c.frames[first];
    const int bins = reference.bins.count();
    if (bins != c.binCount || !(reference.sampleRate == c.sampleRate) || bins < 2)
        return false;
    // A mean or a maximum of magnitudes is no larger than the largest of them.
    double peak = 0.0;
    for (int i = first; i < slots; ++i)
    {
        const CAudioVizDataSpectrum& frame = c.frames[i];
        if (!c.hasFrame.data()[i] || frame.bins.count() != bins || !(frame.sampleRate == c.sampleRate))
            continue;
        const double* v = frame.bins.data();
        for (int k = 0; k < bins; ++k)
        {
            const double a = std::fabs(v[k]);
            // Written as a negation so that NaN enters the branch as well and is rejected with the
            // infinities.
            if (!(a <= peak))
            {
                if (!std::isfinite(a))
                    return false;
                peak = a;
            }
        }
    }
    // Every bin's level lies between kLowestLevel and high. Interpolating
    // overshoots by kOvershoot of that spread at most; smoothing averages
    // (levels, or magnitudes with a continuation past the last bin of at most
    // three times the peak) before the columns interpolate the smoothed levels.
    const double high = 20 * std::log10(peak + 1e-15);
    // A peak of 1e-5 makes high about -100, so the spread to the floor is 200 and the bound rises
    // by 50 to -50.
    double level = high + kOvershoot * (high - kLowestLevel);
    if (c.smoothing >= 1 && c.smoothing <= CSpectrumCurve::kSmoothingCount)
    {
        // Going on from high -100 and level -50: tripling the peak gives only about -90.5, so
        // smoothedHigh stays -50, smoothedLow is -350 and the bound becomes -50 + 0.25 * 300 = 25.
        const double smoothedHigh = std::max(high + 20 * std::log10(3.0), level);
        const double smoothedLow = kLowestLevel - kOvershoot * (high - kLowestLevel);
        level = smoothedHigh + kOvershoot * (smoothedHigh - smoothedLow);
    }
    // The tilt runs linearly over the columns: its largest value is at an end.
    double base = 0.0;
    // Otherwise the base follows the transform length relative to 2048: 2048 gives 0, and 8192
    // gives 20 * log10(2), about 6.02.
    if (c.align0db)
        base = 3.01;
    else if (reference.fftLength > 0)
        base = 20 * std::log10(1 / std::sqrt(2048.0 / reference.fftLength));
    const double octaves = std::max(std::log2(c.freqLeft / 1000), std::log2(c.freqRight / 1000));
    level += c.slope * octaves + base + c.gainShift;
    const double range = c.levelMax - c.levelMin;
    const double perDb = (c.bottom - c.top) / range;
    // The divisions above may have had a zero range; the infinities and NaNs this produces are
    // caught here before they reach a comparison.
    if (!(range > 0.0) || !(perDb > 0.0) || !std::isfinite(level) || !std::isfinite(perDb))
        return false;
    // Higher levels draw higher: the highest bound gives the topmost row.
    const double y = c.top + perDb * (c.levelMax - level);
    const CDrawnRows rows =
        drawnRows(lastTotalArea(), m_isAntialiased, viewArea() ? viewArea()->pixelScale() : 1.0);
    // One row more than side() demands, as room for rounding. With rows 0 to 199 showing -90 to 0,
    // a bound of -100 lies at about 221, past 200 + 1 + 1, so the curve stays hidden.
    return y >= rows.bottom + rows.margin + 1.0;
}

void CSpectrum::recomputeCurves()
{
    computeCurves();
}

void CSpectrum::invalidateCurves()
{
    markDirty();
}

void CSpectrum::refreshIfSized()
{
    const CAreaRect& total = lastTotalArea();
    // An area without extent has nothing to show, so it causes no repaint.
    if (total.width >= 1e-5 && total.height >= 1e-5)
        markDirty();
}

bool CSpectrum::getLevelAtColumn(int32_t column, double& level)
{
    catchUpCurves();
    const CSpectrumCurve& c = m_curves[0];
    // Columns count from the left edge of the clip. An area of a single row has equal top and
    // bottom and would divide by zero below.
    if (column < 0 || column >= c.pointCount || !(c.bottom > c.top))
        return false;
    const double y = c.points.data()[column].y;
    // Inverts the mapping from level to row: with -90 to 0 on rows 0 to 199, y 199 gives -90 and y
    // 0 gives 0. A point outside the view gives a level outside the range.
    level = c.levelMin - (c.levelMax - c.levelMin) * (y - c.bottom) / (c.bottom - c.top);
    return true;
}

void CSpectrum::settleFrame()
{
    // A view that is already dirty gets its points from prepareDraw, so computing them here would
    // be wasted.
    if (!m_curvesDirty || isDirty())
        return;
    // The shown points belong to the old geometry: preparation computes anew.
    if (m_geometryChanged)
    {
        invalidate();
        return;
    }
    // Silence falling further: the shown curve lies below the view and the new
    // frames cannot lift it there, so nothing would change on screen.
    if (m_shownBelowView && framesStayBelowView())
    {
        // m_curvesDirty stays set, so the next settle tests again, while catchUpCurves can still
        // compute for a reader.
        m_computeDeferred = true;
        return;
    }
    CSpectrumCurve& c = m_curves[0];
    // The count, origin and points on show are saved before computeCurves overwrites them; the
    // comparison afterwards needs both states.
    const int32_t shown = c.pointCount;
    const double shownOriginX = c.originX;
    // m_shown serves as raw storage: only its capacity is raised, and readers go by the count
    // passed along with it.
    if (m_shown.capacity() < shown)
        m_shown.setCapacity(shown);
    if (shown > 0)
        std::memcpy(static_cast<void*>(m_shown.data()), c.points.data(),
                    size_t(shown) * sizeof(CSpectrumPoint));
    m_curvesDirty = false;
    computeCurves();
    invalidateChangedColumns(shown, shownOriginX);
}

void CSpectrum::invalidateChangedColumns(int32_t shownCount, double shownOriginX)
{
    const CSpectrumCurve& c = m_curves[0];
    const int32_t n = c.pointCount;
    // With another count or origin, equal indices no longer mean the same screen column, so a
    // comparison by column would be meaningless.
    if (n != shownCount || c.originX != shownOriginX)
    {
        // Fewer than two points draw nothing: nothing to take away or to add.
        if (n >= 2 || shownCount >= 2)
            invalidate();
        return;
    }
    if (n < 2)
        return;
    const CAreaRect& total = lastTotalArea();
    const CDrawnRows rows = drawnRows(total, m_isAntialiased, viewArea() ? viewArea()->pixelScale() : 1.0);
    const double across = m_isAntialiased ? rows.margin : 1.0;
    const CSpectrumPoint* before = m_shown.data();
    const CSpectrumPoint* after = c.points.data();
    // The columns go in blocks of 32: 100 of them give 0 to 31, 32 to 63, 64 to 95 and 96 to 99. A
    // spike in one block then does not make the rectangles of the others taller.
    for (int32_t first = 0; first < n; first += kColumnsPerRect)
    {
        const int32_t last = std::min(first + kColumnsPerRect, n) - 1;
        int32_t from = -1, to = -1;
        // Keeps the first and last changed column of the block; a block without any gets no
        // rectangle.
        for (int32_t i = first; i <= last; ++i)
            if (rows.key(before, n, i) != rows.key(after, n, i))
            {
                if (from < 0)
                    from = i;
                to = i;
            }
        if (from < 0)
            continue;
        // A column's run reaches halfway to its neighbours, and theirs to it.
        const int32_t lo = std::max(from - 1, 0), hi = std::min(to + 1, n - 1);
        double high = std::numeric_limits<double>::infinity(), low = -high;
        for (int32_t i = lo; i <= hi; ++i)
            for (const double y : {rows.heldRow(before[i].y), rows.heldRow(after[i].y)})
            {
                // Old and new rows both count, because the rectangle has to erase the former curve
                // as well as show the new one.
                high = std::min(high, y);
                low = std::max(low, y);
            }
        // For a plain curve at origin 10 where only column 40 changed, lo is 39 and hi is 41, so
        // the rectangle runs from 48 to 53.
        const double x0 = c.originX + lo - across, x1 = c.originX + hi + 1.0 + across;
        const double y0 = high - rows.margin, y1 = low + 1.0 + rows.margin;
        // The rectangle is passed relative to the view's corner, hence the subtraction.
        invalidateRect(x0 - total.x, y0 - total.y, x1 - x0, y1 - y0);
    }
}

bool CSpectrum::prepareDraw()
{
    if (m_geometryChanged)
    {
        // Handled before the dirty test, because refreshIfSized sets m_curvesDirty and drops the
        // deferral, which makes the block below compute for the new area.
        m_geometryChanged = false;
        refreshIfSized();
    }
    // A pass that draws the view for another's sake keeps a settle's deferral
    // while the frames still cannot reach the view: the curve computed before
    // draws the same nothing.
    if (m_curvesDirty && !(m_computeDeferred && m_shownBelowView && framesStayBelowView()))
    {
        m_curvesDirty = false;
        computeCurves();
    }
    const CSpectrumCurve& c = m_curves[0];
    const int32_t n = c.pointCount;
    // Without a palette there is no colour to draw with.
    if (n < 2 || !m_curveColor)
    {
        // draw relies on this count alone, so it has to be reset or the records of an earlier pass
        // would be drawn again.
        m_fillCount = 0;
        return false;
    }
    const double scale = viewArea() ? viewArea()->pixelScale() : 1.0;
    const CBrush* brush = m_isAntialiased ? &CBrushCache::getBrush(1.5 * scale) : nullptr;
    const double a = m_isSecondary && m_secondaryOpacityColor ? m_secondaryOpacityColor->opacity : 1.0;
    // The records point at the curve's own storage, so they hold only as long as the points are
    // not replaced before draw runs.
    const double* points = reinterpret_cast<const double*>(c.points.data());
    const auto setUp = [&](CCurveDraw& record, double opacity)
    {
        // Records are reused from pass to pass; starting from an empty one keeps earlier results
        // from leaking in.
        record = CCurveDraw{};
        record.points = points;
        record.count = n;
        record.colour = m_curveColor;
        record.opacity = opacity;
        record.brush = brush;
    };
    int32_t count = 0;
    if (m_isStatic ? m_isStaticFilled : m_isFilled)
    {
        CCurveDraw& fill = m_fills[count++];
        // The opacities multiply: a fill of 0.3 on a secondary spectrum of 0.5 is drawn at 0.15. A
        // missing palette colour counts as 1.
        setUp(fill, (m_fillOpacityColor ? m_fillOpacityColor->opacity : 1.0) * a);
        prepareFill(fill, true, true, true, false, 1.35, 0.85, 1.0);
    }
    // Placed after the fill, because draw runs the records in order and the line belongs on top.
    // There are at most these two.
    CCurveDraw& line = m_fills[count++];
    setUp(line, a);
    prepareFill(line, brush == nullptr, true, false, false, 1.35, 0.85, 1.0);
    m_fillCount = count;
    return true;
}

void CSpectrum::draw(CSector& sector)
{
    // Runs what prepareDraw left behind and computes nothing itself, so prepareDraw has to come
    // first.
    for (int32_t i = 0; i < m_fillCount; ++i)
        runFill(sector, m_fills[i]);
}

} // namespace zun
