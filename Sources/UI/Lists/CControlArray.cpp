/*
 * Keeps a row of child views in step with a count, a title source and a set of values. Counts from
 * a parameter, a title list or an attribute end in rebuild(), which makes or drops children at the
 * tail; changes of values, value list or disabled state end in updateValues(), which rewrites what
 * the children show. Both call fetchTexts() before elementValue(), so that the texts and the item
 * numbers describe the same list contents. onPopupResult() goes the other way and turns a chosen
 * item into a parameter value or into the array's own attribute.
 */
#include "UI/Lists/CControlArray.h"
#include "Core/Tools/Numbers.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CMakeChild.h"
#include "Messages/CAudioInterfaceClient.h"
#include "UI/Lists/CDynList.h"
#include "UI/Lists/CDynListValueList.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

#include <cmath>

namespace zun
{

namespace
{

// The tolerance grows with the operands: near 1.0 it is about 4.4e-16, two steps of a double,
// while 0.0 matches no other finite number.
bool sameValue(double a, double b)
{
    return std::fabs(a - b) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16;
}

} // namespace

void CControlArray::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    addFieldAttr<&CControlArray::m_elementOffset>(desc, "element");
    addFieldAttr<&CControlArray::m_isAttrMode>(desc, "is-attr-mode");
    addFieldAttr<&CControlArray::m_isCallPopupResult>(desc, "is-call-popup-result");
    addFieldAttr<&CControlArray::m_isDisableValuesUpdate>(desc, "is-disable-values-update");
    addFieldAttr<&CControlArray::m_isIgnoreInactiveValues>(desc, "is-ignore-inactive-values");
    addFieldAttr<&CControlArray::m_isUniqueValuesOnly>(desc, "is-unique-values-only");
    // A parameter, once bound, selects instead.
    addGuardedFieldAttr<[](CControlArray& a) { return a.m_selectedParam == nullptr; },
                        &CControlArray::m_selectedIndex>(desc, "selected-object");
    addFieldAttr<&CControlArray::m_unknownText>(desc, "unknown-value-char");
    addFieldAttr<&CControlArray::m_valueSeparator>(desc, "value-separator-char");
    desc.addEvent<CControlArray, &CControlArray::onObjectTitleListUpdate>("object-title-list-update");
    desc.addEvent<CControlArray, &CControlArray::onObjectValueListUpdate>("object-value-list-update");
    desc.addEventWithArgs<CControlArray, &CControlArray::onSetObjectValueByString>(
        "set-object-value-by-string");
    desc.addEventWithArgs<CControlArray, &CControlArray::onToggleDefaultValue>("toggle-default-value");
}

CError* CControlArray::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    m_client.init(this, CString(), CString(), this, CString("interface-client"));
    if (CAudioInterfaceClient* client = m_client.get())
        m_changeGroup.init(client);
    m_objectTag = getAttrString("object-tag");
    // Checked this early because rebuild() hands the tag to makeChild() for every child.
    if (m_objectTag.isEmpty())
        return passError(raiseError("@zunstr_CControlArray_init_NoTag Object tag not defined."),
                         getFullName());
    return nullptr;
}

CError* CControlArray::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    m_titleList.init(this, CString(), CString(), this, CString("object-title-list"));
    m_titleList.listen(CString("values-changed"), CString("object-title-list-update"));
    // A title list outranks "object-count", and a bound count parameter leaves that attribute
    // unread; the children then come from onUIParamChange().
    if (CValueList* titles = m_titleList.get())
    {
        if (CError* e = rebuild(titles->count()))
            return passError(e, getFullName());
    }
    else if (!m_countParam)
    {
        const int32_t count = getAttrInt("object-count");
        if (count != -1)
            if (CError* e = rebuild(count))
                return passError(e, getFullName());
    }
    // Sent after the first rebuild, so listeners find the initial children in place.
    return passError(sendEvent(CString("control-array-ready"), false), getFullName());
}

// \name Lists

CError* CControlArray::resolveValueList()
{
    // Binding the link runs its update notice, whose handler comes back here:
    // without a list to find, each binding would start the next.
    if (valueList() || m_resolvingValueList)
        return nullptr;
    m_resolvingValueList = true;
    CError* e = CDynListValueList::resolveList(this, m_valueList, CString("object-value-list"),
                                               CString("object-value-list-update"), false);
    // Reset before the error is passed on, so that a later call can search again after a failure.
    m_resolvingValueList = false;
    return passError(e, getFullName());
}

CDynListObject* CControlArray::valueList()
{
    // Does not search: a link without an owner gives null, which callers treat as having no list.
    return m_valueList.owner ? m_valueList.get() : nullptr;
}

void CControlArray::fetchTexts(CObjArray<CString>& texts, bool shortForm)
{
    texts.clear();
    CDynListObject* list = valueList();
    if (!list)
        return;
    // Data from an earlier fill would outlive a list that has become shorter, and
    // findItemByValue() could then return an item beyond the new texts.
    list->clearItemInfo(0);
    list->shortTexts = shortForm;
    list->fillList(0, texts);
}

CString CControlArray::titleOf(int32_t index)
{
    CValueList* titles = m_titleList.get();
    if (titles && index >= 0 && index < titles->count())
        return titles->values()[index];
    return m_unknownText;
}

// \name Children

CView* CControlArray::stateTarget(CView* child)
{
    // The path lets a child show its error state on another view, looked up from the child. A path
    // that leads to nothing, or to something other than a CView, gives null, and the callers then
    // leave the state alone.
    const CString& path = child->getAttrString("object-state-path");
    if (path.isEmpty())
        return child;
    return dynamic_cast<CView*>(child->findObject(path));
}

// Gives the item number an element shows, or -1 without a values parameter or when the list has no
// item recorded with the value. In attribute mode the index plays no part: all elements share the
// array's "object-value".
int32_t CControlArray::elementValue(int32_t index)
{
    if (m_isAttrMode)
        return getAttrInt("object-value");
    if (!m_valuesParam)
        return -1;
    // Both numbers are rounded before the subtraction: a value of 7.0 with a minimum of 5 gives 2.
    // The list is then searched for the item recorded with 2, which may stand at another position;
    // without a list, 2 itself is the answer.
    const int32_t raw =
        roundToInt(m_valuesParam->getValue(index, -1).v[0]) - roundToInt(m_valuesParam->getMinValue(0));
    if (CDynListObject* list = valueList())
        return list->findItemByValue(0, raw);
    return raw;
}

// Works only at the tail. Children below n keep their titles and values, and an unchanged count
// returns at once, so callers must refresh surviving children themselves.
CError* CControlArray::rebuild(int32_t n)
{
    // A negative count would reach negative child indexes.
    if (n < 0)
        n = 0;
    const int32_t count = m_children.count();
    if (n == count)
        return nullptr;
    if (n < count)
    {
        // All surplus children are hidden before the first is removed, so an error here leaves
        // m_children complete.
        for (int32_t i = n; i < count; ++i)
            if (CError* e = m_children[i]->setAttrInt(CString("is-hidden"), 1, true))
                return passError(e, getFullName());
        // Going backwards keeps the indexes still to be visited valid: from 5 children to 3, index
        // 4 goes first, then 3.
        for (int32_t i = count - 1; i >= n; --i)
        {
            m_children[i]->releaseBridged();
            m_children.removeAt(i);
        }
    }
    else
    {
        // The list is resolved and its texts are fetched once, ahead of the loop, because each new
        // child needs its value title when it is made.
        if (CError* e = resolveValueList())
            return passError(e, getFullName());
        CObjArray<CString> texts;
        fetchTexts(texts, true);
        CDynListObject* list = valueList();
        const bool disabled = sharedIsDisabled();
        for (int32_t i = count; i < n; ++i)
        {
            const int32_t value = elementValue(i);
            CString title;
            bool error = true;
            if (!disabled)
            {
                // The value is used as an index into the texts, so 4 texts accept 0 to 3. Without
                // a list there are no texts, and every value counts as an error.
                error = value < 0 || value >= texts.count();
                title = error ? m_unknownText : texts[value];
            }
            // These attributes go into makeChild() together with the template. For i = 2 the child
            // is named "object2", with index 2 and "object-index-incr" 3.
            CAttrMap scheme;
            scheme["object-index"].setInt(i);
            scheme["object-index-incr"].setInt(i + 1);
            scheme["object-title"].setText(titleOf(i));
            scheme["object-value"].setInt(value);
            scheme["object-value-title"].setText(title);
            if (list)
                scheme["object-value-list"].setText(list->getFullName());
            CView* child = nullptr;
            CError* e = makeChild(this, child, m_objectTag, "object" + CString(int(i)), &scheme);
            if (e)
                return passError(e, getFullName());
            // Added before the error state is set, so a child whose setState() fails is still in
            // the array and a later rebuild can remove it.
            m_children.add(child);
            if (error)
                if (CView* target = stateTarget(child))
                    if (CError* e2 = target->setState(CString("error"), true))
                        return passError(e2, getFullName());
        }
    }
    invalidate();
    return nullptr;
}

CError* CControlArray::updateValues()
{
    // Nothing is lost by leaving early: rebuild() gives each new child its value and title itself.
    if (state() < kFinished)
        return nullptr;
    if (CError* e = resolveValueList())
        return passError(e, getFullName());
    // With the flag set, an unbound or inactive parameter leaves the children showing what they
    // had.
    if (m_isIgnoreInactiveValues && (!m_valuesParam || !m_valuesParam->isActive()))
        return nullptr;
    if (m_children.count() == 0)
        return nullptr;
    CObjArray<CString> texts;
    // Must come before the loop, because elementValue() searches the item data recorded by this
    // fill.
    fetchTexts(texts, true);
    const bool listFound = valueList() != nullptr;
    const bool disabled = sharedIsDisabled();
    for (int i = 0; i < m_children.count(); ++i)
    {
        CView* child = m_children[i];
        const int32_t value = elementValue(i);
        if (CError* e = child->setAttrInt(CString("object-value"), value, true))
            return passError(e, getFullName());
        CString title = m_unknownText;
        if (listFound && value >= 0 && value < texts.count())
        {
            // Only a leading "[N/A]" goes: the separator item keeps its form.
            title = markNotAvailable(texts[value], true);
            // The cut is at the last separator: with "/", "Bus/Left/3" becomes "Bus/Left". The
            // prefix has to be gone by now, since it contains a "/" itself: "[N/A]Bus" would be
            // cut to "[N".
            const int at = CValueList::findLast(title, m_valueSeparator);
            if (at >= 0)
                title = title.mid(0, at);
        }
        // A disabled array blanks the value titles and leaves the error states untouched.
        if (disabled)
        {
            title.clear();
        }
        else if (CView* target = stateTarget(child))
        {
            // The error state follows the final text, not the look-up, so an item whose text
            // equals the unknown text also counts as an error.
            CError* e = title == m_unknownText ? target->setState(CString("error"), false)
                                               : target->unsetState(CString("error"), false);
            if (e)
                return passError(e, getFullName());
        }
        if (CError* e = child->setAttr(CString("object-value-title"), title, true))
            return passError(e, getFullName());
    }
    return nullptr;
}

// \name Disabled state

CError* CControlArray::updateDisabled(bool given)
{
    bool disabled = given;
    // One bound but inactive parameter is enough to disable the array; unbound ones do not count.
    for (CUIParam* param : {m_countParam, m_selectedParam, m_valuesParam})
        if (param && !param->isActive())
            disabled = true;
    return passError(setDisabled(disabled), getFullName());
}

CError* CControlArray::setDisabled(bool disabled)
{
    if (CError* e = CView::setDisabled(disabled))
        return passError(e, getFullName());
    // Runs after the base class has taken the new state, because updateValues() asks
    // sharedIsDisabled() whether to blank the titles.
    return passError(updateValues(), getFullName());
}

// The attribute goes through the parameter check, so writing false does not enable the array while
// a bound parameter is inactive.
CError* CControlArray::attrIsDisabled(CAttrValue& v)
{
    return passError(updateDisabled(v.getBool()), getFullName());
}

CError* CControlArray::onDisabledChanged()
{
    if (CError* e = CView::onDisabledChanged())
        return passError(e, getFullName());
    return passError(updateValues(), getFullName());
}

// \name UI parameters

void CControlArray::attachUIParam(CUIParam* param)
{
    // The name decides the role, and other names are ignored. The pointers are borrowed: the array
    // does not delete them.
    const CString name = param->getName();
    if (name == "ui-param-count")
        m_countParam = param;
    else if (name == "ui-param-selected-object")
        m_selectedParam = param;
    else if (name == "ui-param-values")
        m_valuesParam = param;
}

// Checks all three parameters again, so one becoming active does not enable the array while
// another is still inactive. The callback returns nothing, so errors are reported here.
void CControlArray::onUIParamActivate(CUIParam*)
{
    reportAndDeleteErrors(updateDisabled(getAttrBool("is-disabled")));
}

void CControlArray::onUIParamDeactivate(CUIParam*)
{
    reportAndDeleteErrors(updateDisabled(getAttrBool("is-disabled")));
}

// The changed range is ignored: a values change refreshes all children, and a count or selection
// change reads element 0.
CError* CControlArray::onUIParamChange(CUIParam* param, int32_t, int32_t)
{
    if (param == m_countParam)
        return passError(rebuild(roundToInt(param->getValue(0, -1).v[0])), getFullName());
    if (param == m_selectedParam)
        m_selectedIndex = roundToInt(param->getValue(0, -1).v[0]);
    else if (param == m_valuesParam)
        return passError(updateValues(), getFullName());
    return nullptr;
}

// \name Events

CError* CControlArray::onObjectTitleListUpdate()
{
    CValueList* titles = m_titleList.get();
    if (!titles)
        return nullptr;
    if (CError* e = rebuild(titles->count()))
        return passError(e, getFullName());
    // rebuild() does not touch children that survive, so their titles are rewritten here.
    for (int i = 0; i < m_children.count(); ++i)
        if (CError* e = m_children[i]->setAttr(CString("object-title"), titleOf(i), true))
            return passError(e, getFullName());
    return nullptr;
}

CError* CControlArray::onObjectValueListUpdate()
{
    // In any other case elementValue() is -1 for each child, and a new list would change nothing
    // they show.
    if (m_isAttrMode || m_valuesParam)
        return passError(updateValues(), getFullName());
    return nullptr;
}

// Compares with the long texts, and the first exact match wins: with "Off" and "On", the string
// "On" stores 1. Without a match the attribute keeps its value, but the children are still
// refreshed.
CError* CControlArray::onSetObjectValueByString(CAttrMap& args)
{
    if (CError* e = resolveValueList())
        return passError(e, getFullName());
    if (!valueList())
        return nullptr;
    CObjArray<CString> texts;
    fetchTexts(texts, false);
    const CString text = argText(args, "string");
    for (int i = 0; i < texts.count(); ++i)
        if (texts[i] == text)
        {
            if (CError* e = setAttrInt(CString("object-value"), i, true))
                return passError(e, getFullName());
            break;
        }
    return passError(updateValues(), getFullName());
}

// Callers must have checked m_valuesParam, which is used here without a test.
CError* CControlArray::setValueItem(int32_t index, double v)
{
    CUIParamValue value;
    value.v[0] = v;
    m_valuesParam->setValue(index, -1, value);
    return nullptr;
}

// Switches an element between its default and the last other value it was toggled away from. With
// a default of 0 and a current 5, the first call remembers 5 and writes 0; the next finds 0 and
// writes 5 back.
CError* CControlArray::onToggleDefaultValue(CAttrMap& args)
{
    const int32_t i = argInt(args, "object-index");
    // A negative element has no item and no remembered slot.
    if (i < 0 || !m_valuesParam)
        return nullptr;
    const double current = m_valuesParam->getValue(i, -1).v[0];
    // Each element offset has its own memory, so the same index under another offset does not
    // overwrite it.
    CTreeMap<int32_t, double>& remembered = m_remembered[m_elementOffset];
    // Keys run from 0 without gaps, which makes count() the first missing one. Index 3 in an empty
    // map creates 0 to 3, filled with defaults, so an element never toggled gets its default
    // written again.
    for (int32_t k = remembered.count(); k <= i; ++k)
        remembered[k] = m_valuesParam->getDefaultValue(k, 0);
    const double defaultValue = m_valuesParam->getDefaultValue(i, 0);
    if (!sameValue(current, defaultValue))
    {
        remembered[i] = current;
        return passError(setValueItem(i, defaultValue), getFullName());
    }
    return passError(setValueItem(i, remembered[i]), getFullName());
}

CError* CControlArray::onPopupResult(CAttrMap& args)
{
    const bool combine = argBool(args, "combine-changes");
    CAttrValue* sourceArg = findAttr(args, "source");
    CObject* source = sourceArg ? findObject(sourceArg->getString()) : nullptr;
    // A missing or unknown source means element 0.
    const int32_t element = source ? source->getAttrInt("object-index") : 0;
    if (element < 0)
        return nullptr;
    const int32_t item = argInt(args, "index");
    CDynListObject* list = valueList();
    int32_t value = list ? list->getItemValue(0, item) : -1;
    // No list, or no value recorded for the item: its position serves as the value.
    if (value == -1)
        value = item;

    // Attribute mode ends here. The arguments gain the value and its text, and "popup-result" runs
    // whatever "is-call-popup-result" says.
    if (m_isAttrMode)
    {
        if (CError* e = setAttrInt(CString("object-value"), value, true))
            return passError(e, getFullName());
        if (CError* e = updateValues())
            return passError(e, getFullName());
        args["object-value"].setInt(value);
        args["object-value-string"].setText(list ? list->getItemText(0, value, false) : CString());
        return passError(runCommand(CString("popup-result"), &args), getFullName());
    }
    if (m_valuesParam && !m_isDisableValuesUpdate)
    {
        // Undoes the subtraction in elementValue(): value 2 with a minimum of 5 is written as 7.
        const double next = double(value + roundToInt(m_valuesParam->getMinValue(0)));
        if (combine)
        {
            m_changeGroup.commitMerged();
            m_changeGroup.addParam(m_valuesParam);
        }
        else
        {
            m_valuesParam->beginChange(false, CUIParam::kNoUndo, nullptr, false);
        }
        (void)setValueItem(element, next);
        // Still inside the open change, so clearing duplicates belongs to the same change as the
        // choice. With elements 3, 5, 7, choosing 5 for the first gives 5, 0, 7.
        if (m_isUniqueValuesOnly)
            for (int32_t j = 0; j < m_children.count(); ++j)
                if (j != element && sameValue(m_valuesParam->getValue(j, -1).v[0], next))
                    (void)setValueItem(j, 0.0);
        if (combine)
            m_changeGroup.commit(CString());
        else
            m_valuesParam->endChange(false);
    }
    // Runs once the change is closed, so the handlers of the command find the parameter already
    // written.
    if (m_isCallPopupResult)
        return passError(runCommand(CString("popup-result"), &args), getFullName());
    return nullptr;
}

} // namespace zun
