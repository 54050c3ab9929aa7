/*
 * Carries a control's reads and edits either to items of an audio parameter's bridge or to a
 * single text value, the plain mode. init() picks the target and registers with the owner;
 * initChilds() then listens to the bridge and makes the first report. Value reads and writes ask
 * isActive(), which tells the owner when activity flips. A bracket notes its settings, the first
 * write opens the undo entry and the outermost endChange() closes it. Change notices reach the
 * owner's handleUIParam(), with count 0 for all items, at once or gathered in m_changedItems until
 * flushChangedItems().
 */
#include "UI/Params/CUIParam.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Core/App/CSharedAttribute.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Objects/CAttrFields.h"
#include "Core/Tools/Numbers.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// The words false and true as the digits the parameter texts use.
CString valueTextOf(CAttrValue& value)
{
    const CString text = value.getString();
    if (text == "false")
        return CString("0");
    if (text == "true")
        return CString("1");
    return text;
}

// Four decimals, rounded half away from zero: 0.25 -> "0.2500".
CString fourDecimals(double v)
{
    return CAudioParamConverter::fixedText(CAudioParamConverter::roundHalfAway(v * 10000.0) / 10000.0, 4);
}

} // namespace

void CUIParam::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    // Bound anew once loaded (while loading, init takes the bridge).
    constexpr auto rebind = [](CUIParam& p) -> CError*
    {
        if (p.state() < 3)
            return nullptr;
        // The listening is tied to the old bridge's full name, so it has to end before the pointer
        // is replaced.
        if (p.m_bridge)
            p.unlistenObject(p.m_bridge->getFullName(), CString("param-change"));
        // Cleared before the lookup, so an error return does not leave the former bridge in place.
        p.m_bridge = nullptr;
        if (CError* e = p.findObjectByAttr(p.m_bridge, CString("bridge"), false))
            return e;
        p.m_active = p.m_bridge && p.m_bridge->hasInfo() && p.m_elementOffset >= 0;
        if (CError* e = p.tellOwnerActivity(p.m_active))
            return e;
        if (CError* e = p.m_owner->handleUIParam(&p, 0, 0))
            return e;
        // Listening starts after the owner has been told of the new activity and has handled the
        // full update.
        if (p.m_bridge)
            p.listenObject(p.m_bridge->getFullName(), CString("param-change"), CString("param-change"));
        return nullptr;
    };
    addHookAttr<rebind>(desc, "bridge");
    addFieldAttr<&CUIParam::m_anyGroup>(desc, "is-update-on-any-group");
    // Until init has set m_owner there is nobody to tell. A new offset moves the whole window of
    // items, hence the report of 0, 0, which goes out directly even while changes are being
    // collected.
    addFieldAttrHook<&CUIParam::m_elementOffset,
                     [](CUIParam& p) { return p.m_owner ? p.m_owner->handleUIParam(&p, 0, 0) : nullptr; },
                     CAttrHookWhen::kOnChange>(desc, "element");
    // Goes through allItemsChanged(), so unlike "element" this report is held back while
    // collecting. valueTextOf turns "true" into "1", which plainNumber() can parse.
    addFieldAttrHook<&CUIParam::m_valueText,
                     [](CUIParam& p) { return p.m_owner ? p.allItemsChanged() : nullptr; },
                     CAttrHookWhen::kAlways, &valueTextOf>(desc, "shared-attribute-value");
    desc.addEventWithArgs<CUIParam, &CUIParam::onGroupChange>("group-change");
    desc.addEventWithArgs<CUIParam, &CUIParam::onParamChange>("param-change");
}

// The end of the line for errors in methods that return none: the object's name is added, then the
// chain is reported and deleted.
void CUIParam::logError(CError* e) const
{
    if (!e)
        return;
    CError* chain = passError(e, getFullName());
    reportAndDeleteErrors(chain);
}

CError* CUIParam::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_simple = getAttrBool("is-simple-attr");
    // The range attributes count in simple mode alone; otherwise the limits stay 0 and 1.
    m_simpleMin = m_simple ? getAttrDouble("simple-min-value") : 0.0;
    m_simpleMax = m_simple ? getAttrDouble("simple-max-value") : 1.0;
    // Later code calls m_owner without a null check, so a parent that is no CUIParamUpdateHandler
    // fails the init.
    m_owner = dynamic_cast<CUIParamUpdateHandler*>(parent());
    if (!m_owner)
        return passError(
            raiseError("@zunstr_CUIParam_init_InvalidParent Parent object does not support ui-param."),
            getFullName());
    // A shared attribute takes precedence: when it is named, "bridge", "element" and
    // "group-selector" are not read here.
    const CString& sharedPath = getAttrString("shared-attribute");
    if (!sharedPath.isEmpty())
    {
        m_sharedAttribute = dynamic_cast<CSharedAttribute*>(findObject(sharedPath));
        if (!m_sharedAttribute)
            return passError(raiseError("@zunstr_CUIParam_init_NoSharedAttribute Invalid parameter shared "
                                        "attribute '%1'.",
                                        {sharedPath}),
                             getFullName());
        m_active = true;
    }
    else
    {
        if (CError* e = findObjectByAttr(m_bridge, CString("bridge"), false))
            return passError(e, getFullName());
        m_elementOffset = getAttrInt("element");
        m_active = m_bridge != nullptr;
        bool isNumber = false;
        // "group-selector" holds either a number or the path of a selector object. "2" fixes the
        // group at 2 and leaves m_groupSelector null, so no group changes are followed.
        const int32_t fixed = getAttrString("group-selector").toInt(0, &isNumber);
        if (isNumber)
        {
            m_currentGroup = fixed;
        }
        else
        {
            if (CError* e = findObjectByAttr(m_groupSelector, CString("group-selector"), false))
                return passError(e, getFullName());
            if (m_groupSelector)
            {
                // The selector's present index is taken at once; later ones arrive through
                // onGroupChange().
                m_currentGroup = m_groupSelector->getGroupIndex();
                listenObject(m_groupSelector->getFullName(), CString("group-change"),
                             CString("group-change"));
            }
            else
            {
                m_currentGroup = 0;
            }
        }
    }
    // The owner gets to know the parameter before it is told whether it is active.
    if (CError* e = m_owner->performRegisterUIParam(this))
        return passError(e, getFullName());
    if (m_bridge)
    {
        // Narrows the first guess made above: a bridge without info, or a negative element, starts
        // inactive. isActive() notices when that changes. A simple parameter with neither bridge
        // nor shared attribute is not announced here; its first isActive() call finds m_active
        // still false and activates it.
        m_active = m_bridge->hasInfo() && m_elementOffset >= 0;
        return passError(tellOwnerActivity(m_active), getFullName());
    }
    if (m_sharedAttribute)
        return passError(m_owner->activateUIParam(this), getFullName());
    return nullptr;
}

CError* CUIParam::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    if (m_bridge)
        listenObject(m_bridge->getFullName(), CString("param-change"), CString("param-change"));
    // The owner takes in the full state before "ui-param-ready" is sent, so whoever reacts to the
    // event finds the owner updated.
    if (CError* e = m_owner->handleUIParam(this, 0, 0))
        return passError(e, getFullName());
    return passError(sendEvent(CString("ui-param-ready"), false), getFullName());
}

CError* CUIParam::tellOwnerActivity(bool active)
{
    if (!m_owner)
        return nullptr;
    return active ? m_owner->activateUIParam(this) : m_owner->deactivateUIParam(this);
}

// More than a query: when the result differs from m_active, the owner is called. Simple and
// shared-attribute parameters count as active whatever the bridge says.
bool CUIParam::isActive()
{
    bool active = false;
    if (m_sharedAttribute || m_simple)
        active = true;
    else
        active = m_bridge && m_elementOffset >= 0 && m_bridge->hasInfo();
    if (active != m_active)
    {
        // Stored before the owner is told, so an owner that calls isActive() again from its
        // handler sees no difference and does not recurse.
        m_active = active;
        logError(tellOwnerActivity(active));
    }
    return active;
}

// ---------------------------------------------------------------------------
// Reading

double CUIParam::plainNumber() const noexcept
{
    // Text that is no number, or not a finite one, reads as 0, so callers can calculate with the
    // result unchecked.
    bool ok = false;
    const double v = m_valueText.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

CUIParamValue CUIParam::getValue(int index, int group)
{
    CUIParamValue out;
    if (!isActive())
        return out;
    // A plain parameter has one value: index and group are ignored and component 0 alone is
    // filled.
    if (isPlain())
    {
        out.v[0] = plainNumber();
        return out;
    }
    // With "element" 4, index 1 reads item 5 of the bridge.
    m_bridge->getValues(group < 0 ? m_currentGroup : group, index + m_elementOffset, out.v);
    return out;
}

CUIParamValue CUIParam::getNormValue(int index, int group)
{
    CUIParamValue out;
    if (!isActive())
        return out;
    if (isPlain())
    {
        double v = plainNumber();
        // With limits -10 and 30 the text "0" gives (0 + 10) / 40 = 0.25. Equal limits give 0
        // rather than a division by zero. A shared attribute without simple mode is passed on
        // unscaled.
        if (m_simple)
            v = m_simpleMax == m_simpleMin ? 0.0 : clamp01((v - m_simpleMin) / (m_simpleMax - m_simpleMin));
        out.v[0] = v;
        return out;
    }
    m_bridge->getNormValues(group < 0 ? m_currentGroup : group, index + m_elementOffset, out.v);
    return out;
}

CString CUIParam::getValueText(int index, int decimals, int group, int component)
{
    if (!isActive())
        return CString();
    // The stored text is returned as it stands; decimals has no effect in plain mode.
    if (isPlain())
        return m_valueText;
    return m_bridge->getValueText(group < 0 ? m_currentGroup : group, index + m_elementOffset, component,
                                  std::max(0, decimals));
}

double CUIParam::getDefaultValue(int index, int component)
{
    return m_bridge ? m_bridge->getDefaultValue(index + m_elementOffset, component) : 0.0;
}

double CUIParam::getNormDefaultValue(int index, int component)
{
    return m_bridge ? m_bridge->getNormDefaultValue(index + m_elementOffset, component) : 0.0;
}

CString CUIParam::getDefaultValueText(int index, int component, int decimals)
{
    if (!m_bridge)
        return CString();
    return m_bridge->valueToText(component, std::max(0, decimals), getDefaultValue(index, component));
}

const CByteBuffer* CUIParam::getValueData(int index, int component)
{
    if (!isActive() || !m_bridge)
        return nullptr;
    // The range check applies to the shifted item, not to the caller's index: index 3 with
    // "element" 2 needs at least six items in the current group.
    const int item = index + m_elementOffset;
    if (item < 0 || item >= m_bridge->getItemCount(m_currentGroup))
        return nullptr;
    return &m_bridge->getValueData(m_currentGroup, item, component);
}

int CUIParam::getItemCount(int group)
{
    if (!isActive())
        return 0;
    if (isPlain())
        return 1;
    return m_bridge->getItemCount(group < 0 ? m_currentGroup : group);
}

int CUIParam::getComponentCount()
{
    if (!isActive())
        return 0;
    if (isPlain())
        return 1;
    return m_bridge->elementSize();
}

double CUIParam::getMinValue(int component)
{
    // In simple mode the limits are those of the normalised value, 0 and 1, not m_simpleMin and
    // m_simpleMax. For a bridge-bound parameter isActive() confirms hasInfo() before info() is
    // dereferenced.
    if (m_simple || !m_bridge || !isActive())
        return 0.0;
    return CAudioParamConverter::minOf(*m_bridge->info(), component);
}

double CUIParam::getMaxValue(int component)
{
    if (m_simple)
        return 1.0;
    if (!m_bridge || !isActive())
        return 0.0;
    return CAudioParamConverter::maxOf(*m_bridge->info(), component);
}

double CUIParam::normToDisplay(int component, double value)
{
    return m_bridge ? m_bridge->normToDisplay(component, value) : 0.0;
}

double CUIParam::displayToNorm(int component, double value)
{
    return m_bridge ? m_bridge->displayToNorm(component, value) : 0.0;
}

// ---------------------------------------------------------------------------
// Changing

bool CUIParam::passesToBridge(const CUIParamValue& value)
{
    // Has to come before the write, so that the undo entry is already open when the value reaches
    // the bridge.
    applyPendingChange();
    if (!isActive())
        return false;
    if (!isPlain())
        return true;
    logError(setSimpleValue(value.v[0]));
    return false;
}

void CUIParam::setValue(int index, int group, const CUIParamValue& value)
{
    if (passesToBridge(value))
        m_bridge->setItemValues(group < 0 ? m_currentGroup : group, index + m_elementOffset, value.v);
}

void CUIParam::setNormValue(int index, int group, const CUIParamValue& value)
{
    if (passesToBridge(value))
        m_bridge->setNormValues(group < 0 ? m_currentGroup : group, index + m_elementOffset, value.v);
}

void CUIParam::setNormValues(int index, int count, const CUIParamValue* values, bool replace, int group)
{
    applyPendingChange();
    if (!isActive())
        return;
    if (isPlain())
    {
        // One plain value can take no more than the first entry; a count of 0 writes nothing.
        if (count >= 1)
            logError(setSimpleValue(values[0].v[0]));
        return;
    }
    m_bridge->setNormValues(group < 0 ? m_currentGroup : group, index + m_elementOffset, count, values,
                            replace);
}

void CUIParam::setValueText(int index, const CString& text, int component)
{
    applyPendingChange();
    if (!isActive())
        return;
    if (isPlain())
    {
        // Typed text is stored as given, without the clamping and the four-decimal rounding that
        // setSimpleValue() applies.
        logError(setSimpleAttrText(text, false));
        return;
    }
    m_bridge->setComponentText(m_currentGroup, index + m_elementOffset, component, text);
}

void CUIParam::setValueData(int index, int component, CByteBuffer& data)
{
    applyPendingChange();
    // A plain parameter holds text and has no data block to replace.
    if (!isActive() || isPlain())
        return;
    m_bridge->setComponentData(m_currentGroup, index + m_elementOffset, component, data);
}

void CUIParam::resetToDefault(int index, bool createUndo, bool useFirstElement, int group, uint32_t undoId)
{
    // The undo choice goes to the bridge with the call, so a pending bracket is not opened here.
    if (m_bridge && isActive())
    {
        m_bridge->resetValues(group < 0 ? m_currentGroup : group, index + m_elementOffset, undoId, createUndo,
                              useFirstElement);
        return;
    }
    if (!isPlain())
        return;
    double v =
        m_sharedAttribute ? m_sharedAttribute->getAttrDouble("def-value") : getAttrDouble("simple-def-value");
    // setSimpleValue() expects 0 to 1 in simple mode and scales back. With limits 0 and 200 a
    // default of 50 becomes 0.25 here and is stored as "50.0000".
    if (m_simple)
        v = m_simpleMax == m_simpleMin ? 0.0 : clamp01((v - m_simpleMin) / (m_simpleMax - m_simpleMin));
    logError(setSimpleValue(v));
}

// Copies the group's items from 0 on, regardless of m_elementOffset, under one undo entry of its
// own that bypasses m_changeNesting.
void CUIParam::copyGroup(int source, int target)
{
    if (source == target || !m_bridge || !isActive())
        return;
    const int count = m_bridge->getItemCount(source);
    CArray<CUIParamValue> values;
    // The elements start out uninitialised, so the loop assigns a fresh value to each before the
    // bridge fills it.
    values.setCountUninitialised(count);
    for (int i = 0; i < count; ++i)
    {
        values[i] = CUIParamValue();
        m_bridge->getNormValues(source, i, values[i].v);
    }
    m_bridge->beginChangeUndo(target, false, CParamBridge::kNone, nullptr, false);
    // The source was read in full beforehand. An empty source gives count 0 with a null pointer,
    // and replace is still set.
    m_bridge->setNormValues(target, 0, count, count ? values.begin() : nullptr, true);
    m_bridge->endUndo();
}

void CUIParam::copyGroupTo(int group)
{
    copyGroup(m_currentGroup, group);
}

void CUIParam::copyGroupFrom(int group)
{
    copyGroup(group, m_currentGroup);
}

// ---------------------------------------------------------------------------
// Change brackets

void CUIParam::clearPending() noexcept
{
    m_changePending = false;
    m_merge = false;
    m_noUndo = false;
    m_parentUndoId = kNoUndo;
    m_groupList.clear();
}

void CUIParam::beginChange(bool merge, uint32_t parentUndoId, const CArray<int32_t>* groups, bool noUndo)
{
    // The outermost call decides merge, undo parent and groups; arguments of nested calls are
    // ignored. Nothing is opened yet, so a press that changes no value creates no undo entry. The
    // group list is copied because the write that uses it comes after this call has returned.
    if (m_changeNesting == 0)
    {
        m_changePending = true;
        m_merge = merge;
        m_noUndo = noUndo;
        m_parentUndoId = parentUndoId;
        m_groupList.clear();
        if (groups)
            for (int32_t g : *groups)
                m_groupList.add(g);
    }
    ++m_changeNesting;
}

// Takes effect at most once per bracket. With a plain or inactive parameter the request is usually
// dropped without an entry, and later writes in that bracket do not open one either.
void CUIParam::applyPendingChange()
{
    if (!m_changePending)
        return;
    if (m_bridge && isActive())
    {
        m_bridge->beginChangeUndo(m_currentGroup, m_merge, m_parentUndoId, &m_groupList, m_noUndo);
        m_undoOpened = true;
    }
    // Comes after the bridge call, which is handed the address of m_groupList.
    clearPending();
}

void CUIParam::endChange(bool keepOpen)
{
    // A control may end a bracket it never began (a release or cancel after a
    // press elsewhere): the nesting stays at 0 so that later brackets still open
    // their undo entries.
    if (m_changeNesting > 0)
        --m_changeNesting;
    // After two begins the first end leaves the nesting at 1 and returns here. A bracket whose
    // writes opened no entry has nothing to close.
    if (m_changeNesting != 0 || !m_undoOpened)
        return;
    if (!keepOpen && m_bridge && isActive())
        m_bridge->endUndo();
    m_undoOpened = false;
    m_changePending = false;
    m_merge = false;
    m_noUndo = false;
    m_parentUndoId = kNoUndo;
}

// ---------------------------------------------------------------------------
// Notifications

void CUIParam::addChanged(int32_t first, int32_t count)
{
    // Key -1 stands for all items, as a count of 0 does in a report. Otherwise first 4 and count 3
    // mark 4, 5 and 6; an item changed twice is kept once.
    if (count == 0)
    {
        m_changedItems[-1] = true;
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        m_changedItems[first + i] = true;
}

CError* CUIParam::allItemsChanged()
{
    if (m_collecting)
    {
        m_changedItems[-1] = true;
        return nullptr;
    }
    return passError(m_owner->handleUIParam(this, 0, 0), getFullName());
}

CError* CUIParam::onParamChange(CAttrMap& args)
{
    const int32_t group = argInt(args, "group");
    const bool singleGroup = m_bridge && m_bridge->isSingleGroup();
    // A change in another group is ignored, unless it names all groups, "is-update-on-any-group"
    // is set, or the bridge has a single group.
    if (group != CParamBridge::kAllGroups && group != m_currentGroup && !m_anyGroup && !singleGroup)
        return nullptr;
    // Called for its effect: the owner learns of a changed activity before the items are reported.
    isActive();
    const int32_t first = argInt(args, "element-offset");
    // A replacement is reported as count 0, all items. The offsets are passed on as they came,
    // without subtracting m_elementOffset.
    const int32_t count = argBool(args, "is-replacing") ? 0 : argInt(args, "element-count");
    if (m_collecting)
    {
        addChanged(first, count);
        return nullptr;
    }
    return passError(m_owner->handleUIParam(this, first, count), getFullName());
}

CError* CUIParam::onGroupChange(CAttrMap& args)
{
    CAttrValue* v = findAttr(args, "index");
    bool ok = false;
    const int32_t index = v ? v->getString().toInt(-1, &ok) : -1;
    // A missing index, or one that is no number, selects group -1.
    const int32_t group = ok ? index : -1;
    if (group == m_currentGroup)
        return nullptr;
    // Set before the report, so an owner that reads values from its handler gets the new group's.
    m_currentGroup = group;
    isActive();
    return passError(allItemsChanged());
}

// ---------------------------------------------------------------------------
// Collecting

void CUIParam::collectChangedItems()
{
    // A second call keeps what has been gathered so far.
    if (m_collecting)
        return;
    m_collecting = true;
    m_changedItems.clear();
}

CError* CUIParam::flushChangedItems()
{
    if (!m_collecting)
        return nullptr;
    // Switched off first, so a change raised from within the owner's handler is reported directly
    // instead of entering the map being emptied.
    m_collecting = false;
    // One "all" mark covers any single items gathered beside it, so a single report is enough.
    if (m_changedItems.contains(-1))
    {
        if (CError* e = m_owner->handleUIParam(this, 0, 0))
            return passError(e, getFullName());
        m_changedItems.clear();
        return nullptr;
    }
    // Neighbouring keys are joined into runs: 2, 3, 4 and 7 give the reports (2, 3) and (7, 1). A
    // run is erased after its report succeeded, and the search then starts from the first key
    // left.
    while (auto* n = m_changedItems.first())
    {
        const int32_t first = n->key;
        int32_t length = 0;
        for (auto* m = n; m && m->key == first + length; m = m_changedItems.next(m))
            ++length;
        if (CError* e = m_owner->handleUIParam(this, first, length))
            return passError(e, getFullName());
        for (int32_t i = 0; i < length; ++i)
            m_changedItems.erase(first + i);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Plain-mode writes

CError* CUIParam::setSimpleValue(double value)
{
    double v = value;
    // The value is a share of the range: with limits 0 and 200, 0.25 gives "50.0000" and 1.5 is
    // clamped to "200.0000".
    if (m_simple)
        v = m_simpleMin + (m_simpleMax - m_simpleMin) * clamp01(v);
    return passError(setSimpleAttrText(fourDecimals(v), false), getFullName());
}

CError* CUIParam::setSimpleAttrText(const CString& text, bool immediate)
{
    // The text goes to the shared attribute alone; m_valueText is not touched here.
    if (m_sharedAttribute)
        return passError(m_sharedAttribute->storeValue(text), getFullName());
    if (!m_simple)
        return nullptr;
    if (CError* e = setAttr(CString("shared-attribute-value"), text, immediate))
        return passError(e, getFullName());
    // Assigned directly as well, so valueText() holds the new text when "value-changed" goes out,
    // whatever immediate meant for the attribute.
    m_valueText = text;
    return passError(sendEvent(CString("value-changed"), false), getFullName());
}

} // namespace zun
