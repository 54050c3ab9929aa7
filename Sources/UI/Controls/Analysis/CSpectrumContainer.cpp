/*
 * Turns UI parameter values into slot records and then brings the child spectra in line with those
 * records. A parameter change enters updateParamState, which writes the slot fields; createSpectra
 * then passes the main, extra and import slots to syncSpectrumSlot, which releases, updates or
 * builds the spectra. Static slots take a separate route through updateStaticSpectra. Events from
 * the exchange and from lists that appear late re-enter the same update methods, so these must
 * cope with being run repeatedly. Parameters have to be attached before their changes can have an
 * effect.
 */
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "UI/Controls/Analysis/AnalysisNumbers_p.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/CSpectrumCurve.h"
#include "UI/Controls/Analysis/CSpectrumData.h"
#include "UI/Controls/Analysis/CVizExchange.h"
#include "UI/Lists/CColorSwatch.h"
#include "UI/Params/CUIParam.h"

#include <cmath>
#include <algorithm>

namespace zun
{

namespace
{

// Indexed by the Param enum: attachUIParam stores a parameter at the position of its name here, so
// both lists must keep the same order.
const char* const kContainerParamNames[CSpectrumContainer::kParamCount] = {
    "ui-param-import-slots", "ui-param-import-color", "ui-param-spec-underlay-group",
    "ui-param-static-color", "ui-param-static-data",  "ui-param-static-enable",
    "ui-param-static-name",  "ui-param-static-shift",
};

// Half away from zero; values beyond the integers (and NaN) give 0.
void releaseSpectrum(CSpectrum*& s)
{
    if (s)
        s->releaseBridged();
    // Clearing the caller's own pointer is what makes syncSpectrumSlot build a new spectrum next
    // time instead of updating the released one.
    s = nullptr;
}

} // namespace

CSpectrumContainer::~CSpectrumContainer()
{
    m_vizExchange.release();
    m_staticList.release();
    m_importList.release();
    m_colorSwatch.release();
}

// The event names must match the strings that init passes to listen and listenObject; otherwise
// the late lists and the slot name changes would find no handler.
void CSpectrumContainer::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    desc.addEventWithArgs<CSpectrumContainer, &CSpectrumContainer::onFreeze>("freeze");
    desc.addEvent<CSpectrumContainer, &CSpectrumContainer::onSpecimportListReady>("specimport-list-ready");
    desc.addEvent<CSpectrumContainer, &CSpectrumContainer::onSpecstaticListReady>("specstatic-list-ready");
    desc.addEvent<CSpectrumContainer, &CSpectrumContainer::onUpdateSlotNames>("update-slot-names");
}

// \name Lifecycle

CError* CSpectrumContainer::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    m_colorSwatch.init(this, CString(), CString(), nullptr, CString("color-swatch"));
    m_colorSwatch.isRequired = true;
    m_importSlotCount = getAttrInt("import-slot-count");
    // A negative attribute leaves the array empty at first; updateParamState adds slots as the
    // import parameter needs them.
    if (m_importSlotCount >= 0)
        m_importSlots.setCount(m_importSlotCount);
    m_useUnderlay = getAttrBool("use-underlay") ? 1 : 0;
    m_vizExchange.init(this, CString("ui.viz-exchange"), CString(), nullptr, CString());
    m_vizExchange.isRequired = true;
    m_vizExchange.listen(CString("export-slot-names-changed"), CString("update-slot-names"));

    m_mainSlot.isEnabled = 1;
    m_mainSlot.secondaryVizName = getAttrString("viz-name-extra");
    const CString& extraSelector = getAttrString("group-selector-extra");
    // Without a selector the extra slot stays disabled, and syncSpectrumSlot then builds nothing
    // for it.
    if (!extraSelector.isEmpty())
    {
        m_extraSlot.groupSelector = extraSelector;
        m_extraSlot.isEnabled = 1;
        m_extraSlot.secondaryVizName = m_mainSlot.secondaryVizName;
    }
    const int32_t staticCount = getAttrInt("static-spectrum-count-max");
    m_staticSlots.setCount(staticCount > 0 ? staticCount : 0);
    // The flag has to be set before a spectrum is built, because it is handed over only at
    // creation and also rules out a secondary spectrum.
    for (int i = 0; i < m_staticSlots.count(); ++i)
        m_staticSlots[i].isStatic = 1;

    // A list made later than the container announces itself with "view-ready".
    struct ListLink
    {
        CTarget<CObject*>* link;
        const char* attr;
        const char* handler;
    };
    const ListLink lists[] = {
        {.link = &m_importList, .attr = "export-specimport-list", .handler = "specimport-list-ready"},
        {.link = &m_staticList, .attr = "export-specstatic-list", .handler = "specstatic-list-ready"},
    };
    for (const ListLink& l : lists)
    {
        l.link->init(this, CString(), CString(), nullptr, CString(l.attr));
        const CString& path = getAttrString(l.attr);
        // Listening is needed only while the link finds no list; the handler then does the update
        // that could not reach the list before.
        if (!path.isEmpty() && !l.link->get())
            listenObject(getAbsolutePath(path), CString("view-ready"), CString(l.handler));
    }
    return nullptr;
}

CError* CSpectrumContainer::initChilds()
{
    // Not the view's second pass: the container itself never reports "view-ready".
    if (CError* e = createSpectra())
        return passError(e, getFullName());
    return nullptr;
}

// \name UI parameters

void CSpectrumContainer::attachUIParam(CUIParam* param)
{
    // Names that are not in the table are ignored, and a later parameter of the same name replaces
    // the earlier one. Entries never attached stay null.
    const CString name = param->getName();
    for (int i = 0; i < kParamCount; ++i)
        if (name == kContainerParamNames[i])
            m_params[i] = param;
}

CError* CSpectrumContainer::onUIParamChange(CUIParam* param, int32_t, int32_t)
{
    return updateParamState(param);
}

// The branches form a chain: import slots and underlay group both end in the import color branch,
// which alone calls createSpectra. A change to the import slots therefore reaches the spectra only
// if the import color parameter is attached.
CError* CSpectrumContainer::updateParamState(CUIParam* param)
{
    // Lets the chained calls below pass an unattached parameter, and keeps null from matching an
    // empty entry of m_params.
    if (!param)
        return nullptr;
    if (param == m_params[kParamImportSlots])
    {
        // Covers the existing slots as well as the items, so a slot left over from a longer list
        // is set anew too.
        const int n = std::max(m_importSlots.count(), param->getItemCount(param->currentGroup()));
        for (int i = 0; i < m_importSlots.count(); ++i)
        {
            m_importSlots[i].isEnabled = 0;
            m_importSlots[i].secondaryVizName = m_mainSlot.secondaryVizName;
        }
        CVizExchange* exchange = m_vizExchange.get();
        for (int i = 0; i < n; ++i)
        {
            const int32_t v = roundItem(item(param, i));
            if (i >= m_importSlots.count())
                m_importSlots.setCount(i + 1);
            CSpectrumSlot& slot = m_importSlots[i];
            // The parameter counts from 1 and uses 0 for no import: 3 selects export slot 2 and
            // enables the slot, 0 gives -1 and disables it.
            slot.exportSlot = v - 1;
            slot.isEnabled = v > 0 ? 1 : 0;
            slot.isImported = 1;
            CString name;
            // The -1 stands for not given, so without an exchange, or without an option from it,
            // the slot keeps its present color and fill.
            int32_t option1 = -1, option2 = -1;
            if (exchange)
                exchange->getExportSlotName(v - 1, name, &option1, &option2);
            if (option1 >= 0)
                slot.colorIndex = option1;
            if (option2 >= 0)
                slot.isFilled = option2 != 0 ? 1 : 0;
        }
        if (CError* e = updateParamState(m_params[kParamImportColor]))
            return passError(e, getFullName());
        return nullptr;
    }
    if (param == m_params[kParamUnderlayGroup])
    {
        // The extra slot's color depends on the underlay group, so the color branch must run again
        // with the new group.
        if (CError* e = updateParamState(m_params[kParamImportColor]))
            return passError(e, getFullName());
        return nullptr;
    }
    if (param == m_params[kParamStaticColor] || param == m_params[kParamStaticData] ||
        param == m_params[kParamStaticEnable] || param == m_params[kParamStaticName] ||
        param == m_params[kParamStaticShift])
    {
        if (CError* e = updateStaticSpectra())
            return passError(e, getFullName());
        return nullptr;
    }
    if (param == m_params[kParamImportColor])
    {
        const int32_t main = roundItem(item(param, 0));
        const int32_t extra = roundItem(item(param, 1));
        m_mainSlot.colorIndex = main;
        if (!m_useUnderlay)
            m_extraSlot.colorIndex = extra;
        else
        {
            CUIParam* underlay = m_params[kParamUnderlayGroup];
            if (!underlay)
                return passError(
                    raiseError("@zunstr_CSpectrumContainer_updateParamState_NoUnderlayGroup Unable "
                               "to find underlay group UI parameter."),
                    getFullName());
            // The group also counts from 1: a value of 2 reads the color from group 1 of the color
            // parameter, and values below 1 give color 0.
            const int32_t g = roundItem(item(underlay, 0));
            m_extraSlot.colorIndex = g < 1 ? 0 : roundItem(item(param, 0, g - 1));
        }
        if (CError* e = updateImportList())
            return passError(e, getFullName());
        if (CError* e = createSpectra())
            return passError(e, getFullName());
    }
    return nullptr;
}

// \name Events

CError* CSpectrumContainer::onFreeze(CAttrMap& args)
{
    // Reaches both spectra of a slot and skips those not built. Static slots are left out, and the
    // first error ends the forwarding, so later slots do not get the event.
    auto forward = [&](CSpectrumSlot& slot) -> CError*
    {
        for (CSpectrum* s : {slot.primary, slot.secondary})
            if (s)
                if (CError* e = s->runEvent(CString("freeze"), args))
                    return e;
        return nullptr;
    };
    if (CError* e = forward(m_mainSlot))
        return passError(e, getFullName());
    if (CError* e = forward(m_extraSlot))
        return passError(e, getFullName());
    for (int i = 0; i < m_importSlots.count(); ++i)
        if (CError* e = forward(m_importSlots[i]))
            return passError(e, getFullName());
    return nullptr;
}

CError* CSpectrumContainer::onSpecimportListReady()
{
    if (CError* e = updateImportList())
        return passError(e, getFullName());
    return nullptr;
}

CError* CSpectrumContainer::onSpecstaticListReady()
{
    if (CError* e = updateStaticSpectra())
        return passError(e, getFullName());
    return nullptr;
}

CError* CSpectrumContainer::onUpdateSlotNames()
{
    // Runs the whole import branch again, since the exchange supplies color and fill options along
    // with the names.
    if (CError* e = updateParamState(m_params[kParamImportSlots]))
        return passError(e, getFullName());
    return nullptr;
}

// \name Spectra

CError* CSpectrumContainer::createSpectra()
{
    // Static slots are not synced here. The first error ends the pass, leaving the remaining slots
    // as they were.
    if (CError* e = syncSpectrumSlot(m_extraSlot))
        return passError(e, getFullName());
    if (CError* e = syncSpectrumSlot(m_mainSlot))
        return passError(e, getFullName());
    for (int i = 0; i < m_importSlots.count(); ++i)
        if (CError* e = syncSpectrumSlot(m_importSlots[i]))
            return passError(e, getFullName());
    return nullptr;
}

// Has three outcomes: a disabled slot loses its spectra, a slot whose spectra still fit gets its
// attributes refreshed, and any other slot gets new spectra. If exportSlot goes from 2 to 4,
// builtSlot is still 2, so both spectra are released and the code runs on to build new ones.
CError* CSpectrumContainer::syncSpectrumSlot(CSpectrumSlot& slot)
{
    if (slot.builtSlot != slot.exportSlot || !slot.isEnabled)
    {
        releaseSpectrum(slot.primary);
        releaseSpectrum(slot.secondary);
        // builtSlot keeps its value here; when the slot is enabled again, the null primary is
        // enough to cause a rebuild.
        if (!slot.isEnabled)
            return nullptr;
    }
    if (slot.primary)
    {
        for (CSpectrum* s : {slot.primary, slot.secondary})
        {
            if (!s)
                continue;
            // The flag must be 0 or 1 for the subtraction to invert it. Only the attributes set
            // here follow a change on a living spectrum; the group selector, the viz name and the
            // static flag are read at creation alone.
            CError* e = s->setAttrInt(CString("is-hidden"), 1 - slot.isVisible, true);
            if (!e)
                e = s->setAttrInt(CString("color-index"), slot.colorIndex, true);
            if (!e)
                e = s->setAttrInt(CString("is-filled"), slot.isFilled, true);
            if (!e)
                e = s->setAttrInt(CString("is-imported"), slot.isImported, true);
            if (!e)
                e = s->setAttrDouble(CString("gain-shift"), slot.gainShift, true);
            if (e)
                return passError(e, getFullName());
        }
        return nullptr;
    }
    if (CError* e = createSpectrum(slot.primary, slot.groupSelector, CString(), slot.colorIndex,
                                   slot.isFilled, slot.isImported, slot.exportSlot, -1, slot.isStatic,
                                   slot.isVisible, slot.gainShift))
        return passError(e, getFullName());
    if (!slot.secondaryVizName.isEmpty() && !slot.isStatic)
        if (CError* e = createSpectrum(slot.secondary, slot.groupSelector, slot.secondaryVizName,
                                       slot.colorIndex, slot.isFilled, slot.isImported, slot.exportSlot, -1,
                                       false, slot.isVisible, slot.gainShift))
            return passError(e, getFullName());
    // Recorded only after both spectra were made. If one fails after a change of exportSlot, the
    // mismatch remains and the next sync starts over.
    slot.builtSlot = slot.exportSlot;
    return nullptr;
}

// Collects the slot's values in a scheme that goes to createChild along with the request. An
// attribute that must also change later has to be added to the update path of syncSpectrumSlot
// too.
CError* CSpectrumContainer::createSpectrum(CSpectrum*& out, const CString& groupSelector,
                                           const CString& vizName, int32_t colorIndex, bool isFilled,
                                           bool isImported, int32_t exportSlot, int32_t exportGroup,
                                           bool isStatic, bool isVisible, double gainShift)
{
    CAttrMap scheme;
    scheme["is-hidden"].setInt(isVisible ? 0 : 1);
    scheme["color-index"].setInt(colorIndex);
    scheme["is-filled"].setInt(isFilled ? 1 : 0);
    scheme["is-imported"].setInt(isImported ? 1 : 0);
    scheme["export-slot"].setInt(exportSlot);
    scheme["export-group"].setInt(exportGroup);
    scheme["gain-shift"].setDouble(gainShift);
    // Main and extra spectra have export slot -1 and take the first value; imported spectra, from
    // slot 0 up, take the second.
    scheme["z-index"].setText(CString(exportSlot < 0 ? "100 ^" : "1 ^"));
    if (!groupSelector.isEmpty())
        scheme["group-selector"].setText(groupSelector);
    if (!vizName.isEmpty())
    {
        scheme["is-secondary"].setInt(1);
        scheme["viz-name"].setText(vizName);
    }
    // Must follow the block above, because it replaces the viz-name that may have been set there.
    if (isStatic)
    {
        scheme["is-static"].setInt(1);
        scheme["viz-name"].setText(CString());
    }
    CSpectrum* created = nullptr;
    CError* e = createChild(created, getAttrString("spectrum-tag"), CString("spectrum"), true, &scheme);
    // The scheme lives on this stack only.
    if (created)
        created->setScheme(nullptr);
    // Handed out before the error check, so a child that exists despite an error is still held by
    // its slot and can be released later.
    out = created;
    if (e)
        return passError(e, getFullName());
    return nullptr;
}

// Clears only the data of the main and extra slots; the spectra stay in place, and imported and
// static ones are not touched.
void CSpectrumContainer::clearSpectra()
{
    for (CSpectrumSlot* slot : {&m_mainSlot, &m_extraSlot})
    {
        if (!slot->isEnabled)
            continue;
        if (slot->primary)
            slot->primary->clearData();
        if (slot->secondary)
            slot->secondary->clearData();
    }
}

CSpectrum* CSpectrumContainer::getStaticSpectrum(int32_t index)
{
    // Null also comes back for a valid index whose spectrum is not built, so callers must check
    // the result.
    return index >= 0 && index < m_staticSlots.count() ? m_staticSlots[index].primary : nullptr;
}

bool CSpectrumContainer::hasMainData(int32_t which) const
{
    const CSpectrum* s = which == 0 ? m_mainSlot.primary : which == 1 ? m_mainSlot.secondary : nullptr;
    return s && s->hasData();
}

} // namespace zun
