/*
 * Keeps the button's on/off flag, its published flags and its picture in step with its attributes,
 * item list and bound UI parameter. Changes of the flag arrive through "is-active" or
 * onUIParamChangeById and meet in setActive, which updates shadow, parameter and state and then
 * sends "state-changed". updateListFlags publishes what list and title say, and a hook feeds the
 * empty-list flag into applyDisabled. In picture mode the area update fixes the position,
 * prepareDraw the images, and draw uses both.
 */
#include "UI/Controls/Buttons/CButton.h"

#include "Core/App/CSharedAttribute.h"
#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CClassDesc.h"
#include "UI/Lists/CDynList.h"
#include "UI/Lists/CDynListValueList.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/ViewAlignment.h"
#include "UI/Views/ViewRounding.h"
#include "UI/Windows/CGlobalSettings.h"

#include <cmath>

namespace zun
{

void CButton::initHandlerTable(CClassDesc& desc)
{
    CFrame::initHandlerTable(desc);
    addFieldAttrHook<&CButton::m_imageSetIndex, [](CButton& b)
                     {
                         if (b.m_picture)
                             b.invalidate();
                     }>(desc, "image-set-index");
    // updateListFlags writes this attribute; the hook then combines it with "is-disabled" again,
    // so a list that fills up releases the button only if no other reason holds.
    addHookAttr<[](CButton& b)
                {
                    return b.applyDisabled(b.getAttrBool("is-disabled"));
                }>(desc, "is-item-list-empty");
    addFieldAttr<&CButton::m_wheelDisabled>(desc, "is-mouse-wheel-disabled");
    addFieldAttr<&CButton::m_rightClickAllowed>(desc, "is-right-click-allowed");
    addFieldAttr<&CButton::m_xButtonAllowed>(desc, "is-x-button-allowed");
    desc.addAttr<CButton, &CButton::attrIsActive>("is-active");
    addFieldAttrHook<&CButton::m_tempPushed,
                     [](CButton& b)
                     {
                         return b.m_tempPushed ? b.setState(CString("temp-pushed"), false)
                                               : b.unsetState(CString("temp-pushed"), false);
                     },
                     CAttrHookWhen::kOnChange>(desc, "is-temp-pushed");
    addHookAttr<&CButton::updateListFlags>(desc, "selected-item");
    addHookAttr<&CButton::updateListFlags>(desc, "title");
    addHookAttr<[](CButton& b)
                {
                    return b.updateShadow(b.m_pressed);
                }>(desc, "ui-style-shadow-hidden");
    desc.addEvent<CButton, &CButton::onItemListUpdated>("item-list-updated");
    desc.addEventWithArgs<CButton, &CButton::onPopupToggleCheckPress>("popup-toggle-check-press");
    desc.addEvent<CButton, &CButton::onPopupToggleCheckRelease>("popup-toggle-check-release");
    desc.addEvent<CButton, &CButton::onSharedAttrToggle>("shared-attr-toggle");
}

// \name Lifecycle

CError* CButton::init()
{
    if (CError* e = CFrame::init())
        return passError(e, getFullName());
    m_sharedAttr.init(this, CString(), CString(), this, CString("shared-attribute"));
    m_globalSettings.init(this, CString("ui.global-settings"), CString(), this, CString());
    m_globalSettings.isRequired = true;
    // The id lets onUIParamChangeById tell this parameter's changes from those of other slots.
    m_activitySlotId = registerUIParam(CString(".ui-param-activity"), false);
    m_picture = getAttrBool("is-picture");
    if (m_picture)
    {
        m_picAlignH = alignmentOf(getAttrString("pic-alignment-h"), "right");
        m_picAlignV = alignmentOf(getAttrString("pic-alignment-v"), "bottom");
    }
    m_inverse = getAttrBool("is-inverse");
    m_checkbox = getAttrBool("is-checkbox");
    if (CError* e = CDynListValueList::resolveList(this, m_itemList, CString("item-list"),
                                                   CString("item-list-updated"), false))
        return passError(e, getFullName());
    // Needs the list resolved above: without one the empty flag comes out as 0.
    if (CError* e = updateListFlags())
        return passError(e, getFullName());
    return nullptr;
}

CUIParam* CButton::activityParam() const noexcept
{
    return isIdMode() && isUIParamActive() ? slotParam(m_activitySlotId) : nullptr;
}

CDynListObject* CButton::itemList()
{
    return m_itemList.get();
}

// Counts a lone "---" entry as an item, where updateListFlags takes such a list for empty.
int32_t CButton::rootItemCount()
{
    CDynListObject* list = m_itemList.get();
    if (!list)
        return 0;
    CObjArray<CString> items;
    list->fillList(0, items);
    return items.count();
}

// \name The on/off flag and the published flags

CError* CButton::setActive(bool on, bool writeParam)
{
    // Setting the current value does nothing: no parameter write and no event.
    if (on == m_active)
        return nullptr;
    // Stored before the calls below, because updateShadow reads m_active and a change notice
    // coming back from the parameter must find the new value and stop.
    m_active = on;
    if (CError* e = updateShadow(m_pressed))
        return passError(e, getFullName());
    if (writeParam)
        if (CUIParam* p = activityParam())
        {
            p->beginChange(false, 0, nullptr, false);
            CUIParamValue v;
            v.v[0] = on ? 1.0 : 0.0;
            p->setValue(0, -1, v);
            p->endChange(false);
        }
    // The inverse flag flips only the look: on with "is-inverse" set gives true != true, so
    // "active" is removed while m_active and the parameter stay on.
    CError* e =
        m_active != m_inverse ? setState(CString("active"), false) : unsetState(CString("active"), false);
    if (e)
        return passError(e, getFullName());
    // Sent last, so handlers of the event meet shadow, parameter and state already updated; an
    // error above returns before it.
    if (CError* sent = sendEvent(CString("state-changed"), false))
        return passError(sent, getFullName());
    return nullptr;
}

CError* CButton::onUIParamChangeById(const CUIParamChange& change)
{
    if (change.slotId != m_activitySlotId || !change.param)
        return nullptr;
    // The value is a double and is rounded before the test: 0.3 counts as off, 0.7 as on.
    const bool on = roundHalfAway(change.param->getValue(0, -1).v[0]) != 0.0;
    if (on == m_active)
        return nullptr;
    // Queued, so the setter does not write the value back to its source.
    if (CError* e = setAttrInt(CString("is-active"), on ? 1 : 0, false))
        return passError(e, getFullName());
    // Brings m_active up to date at once; when the queued attribute reaches attrIsActive, it finds
    // the flag equal and ends there.
    if (CError* e = setActive(on, false))
        return passError(e, getFullName());
    return nullptr;
}

CError* CButton::updateListFlags()
{
    bool listEmpty = false;
    if (CDynListObject* list = m_itemList.get())
    {
        CObjArray<CString> items;
        list->fillList(0, items);
        // A single "---" counts as empty, like zero items. With no list at all the flag stays
        // false, so a button without a list is not disabled by it.
        listEmpty = items.count() == 0 || (items.count() == 1 && list->getItemText(0, 0, false) == "---");
    }
    const CString& title = getAttrString("title");
    const bool undefined = title == "---" || title == "?";
    // Title "Sine" over a list holding only "---" sets both attributes to 1; title "?" over a
    // filled list sets only this one.
    if (CError* e = setAttrInt(CString("is-value-undefined"), undefined || listEmpty ? 1 : 0, true))
        return passError(e, getFullName());
    if (CError* e = setAttrInt(CString("is-item-list-empty"), listEmpty ? 1 : 0, true))
        return passError(e, getFullName());
    return nullptr;
}

CError* CButton::updateShadow(bool pushed)
{
    // A checkbox keeps its shadow while on, unless it is pushed or the style hides it; another
    // button loses it as soon as m_active is true.
    const bool hidden = getAttrBool("ui-style-shadow-hidden") || pushed || (m_active && !m_checkbox);
    if (CError* e = setAttrInt(CString("is-shadow-hidden"), hidden ? 1 : 0, true))
        return passError(e, getFullName());
    return nullptr;
}

CError* CButton::applyDisabled(bool disabled)
{
    // One reason is enough: the request, an empty list or an inactive activity parameter. Passing
    // false enables the button only when the other two are clear.
    bool effective = disabled || getAttrBool("is-item-list-empty");
    if (CUIParam* p = activityParam())
        effective = effective || !p->isActive();
    if (CError* e = setDisabled(effective))
        return passError(e, getFullName());
    return nullptr;
}

// \name Attribute setters

CError* CButton::attrIsDisabled(CAttrValue& v)
{
    if (CError* e = applyDisabled(v.getBool()))
        return passError(e, getFullName());
    return nullptr;
}

CError* CButton::attrIsActive(CAttrValue& v)
{
    if (CError* e = setActive(v.getBool(), true))
        return passError(e, getFullName());
    return nullptr;
}

CError* CButton::onItemListUpdated()
{
    if (CError* e = updateListFlags())
        return passError(e, getFullName());
    return nullptr;
}

CError* CButton::onSharedAttrToggle()
{
    CSharedAttribute* shared = m_sharedAttr.get();
    if (!shared)
        return nullptr;
    // The shared object names the attribute that holds its value; that one is read as a bool and
    // its opposite stored as text.
    const CString name = shared->getAttrString("attribute");
    const bool on = shared->getAttrBool(name.c_str());
    if (CError* e = shared->storeValue(CString(on ? "false" : "true")))
        return passError(e, getFullName());
    return nullptr;
}

// \name Picture mode

CError* CButton::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (CError* e = CFrame::handleViewAreaUpdate(total, clip))
        return passError(e, getFullName());
    if (m_picture)
        getAlignedImageCoords(m_imageSetIndex, true, m_picAlignH, m_picAlignV, 1, m_picturePos);
    return nullptr;
}

bool CButton::prepareDraw()
{
    if (!m_picture)
        return CFrame::prepareDraw();
    // Settles the images ahead of draw. The frame's own preparation is skipped, as draw skips the
    // frame's drawing in this mode.
    prepareImageList(m_pictureImages, m_imageSetIndex, true, false, nullptr, 1.0);
    return true;
}

void CButton::draw(CSector& sector)
{
    if (!m_picture)
    {
        CFrame::draw(sector);
        return;
    }
    drawImageList(sector, m_pictureImages, m_picturePos[0], m_picturePos[1], 1, false, false);
}

// Ends like CPicture::updateCompactSize and stays apart: a shared home would be
// the view class, which every editor file includes, for two attribute writes.
CError* CButton::updateCompactSize()
{
    // Only a picture has an image size to publish; for other buttons both attributes stay
    // untouched.
    if (!m_picture)
        return nullptr;
    double width = 0.0, height = 0.0;
    getImageSize(m_imageSetIndex, true, width, height, false);
    if (CError* e = setAttrDouble(CString("compact-width"), width, true))
        return passError(e, getFullName());
    if (CError* e = setAttrDouble(CString("compact-height"), height, true))
        return passError(e, getFullName());
    return nullptr;
}

} // namespace zun
