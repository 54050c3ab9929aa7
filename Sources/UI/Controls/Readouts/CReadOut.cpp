/*
 * Shows one element of a parameter as text and lets the user change it by typing, dragging or the
 * wheel. init creates child objects for the parameter, an optional default parameter and an
 * optional controller; attachUIParam stores the two parameters, and initChilds then selects the
 * element. Parameter changes flow through onUIParamChange into "title", typed text flows back
 * through notifyTextChanged, and mouse input goes to the controller. m_element is -1 until an
 * element has been selected.
 */
#include "UI/Controls/Readouts/CReadOut.h"

#include "Audio/Params/CAudioParamInfo.h"
#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CMakeChild.h"
#include "UI/Controls/Values/CUIParamController.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"

namespace zun
{

void CReadOut::initHandlerTable(CClassDesc& desc)
{
    CTextView::initHandlerTable(desc);
    addFieldAttr<&CReadOut::setElement>(desc, "element");
    addFieldAttr<&CReadOut::m_isDragDisabled>(desc, "is-ui-param-controller-drag-disabled");
}

CError* CReadOut::createChildParam(const char* name, CAttrMap& scheme)
{
    CObject* child = nullptr;
    // The child pointer is dropped on purpose: m_uiParam and m_uiParamDef are filled in
    // attachUIParam, which tells the two apart by the name given here.
    return makeChild(this, child, getAttrString("ui-param-tag"), CString(name), &scheme);
}

CError* CReadOut::init()
{
    if (CError* e = CTextView::init())
        return passError(e, getFullName());
    m_element = -1;
    const CString bridge = getAttrString("bridge");
    const CString bridgeDef = getAttrString("bridge-def");
    const CString groupSelector = getAttrString("group-selector");
    const CString sharedAttribute = getAttrString("shared-attribute");
    m_isSharedAttribute = !sharedAttribute.isEmpty();

    if (!bridge.isEmpty() || !sharedAttribute.isEmpty())
    {
        CAttrMap scheme;
        scheme["bridge"].setText(bridge);
        scheme["group-selector"].setText(groupSelector);
        scheme["shared-attribute"].setText(sharedAttribute);
        const CString& attributeName = getAttrString("shared-attribute-name");
        if (!attributeName.isEmpty())
        {
            // A binding to that attribute of the shared object, its path from the root.
            CString binding("{*/");
            binding.append(sharedAttribute);
            binding.append(CString(" "));
            binding.append(attributeName);
            binding.append(CString("}"));
            scheme["shared-attribute-value"].setText(binding);
        }
        if (CError* e = createChildParam("ui-param", scheme))
            return passError(e, getFullName());

        if (getAttrBool("needs-ui-param-controller"))
        {
            CAttrMap controllerScheme;
            controllerScheme["is-vertical"].setInt(getAttrBool("is-vertical-controller") ? 1 : 0);
            // The controller is told its parameter by full path, so the name has to match the
            // "ui-param" child created above.
            CString paramName = getFullName();
            paramName.append(CString(".ui-param"));
            controllerScheme["ui-param"].setText(paramName);
            controllerScheme["update-fps"].setDouble(getAttrDouble("update-fps"));
            CObject* child = nullptr;
            CError* e = createChild<CObject>(child, getAttrString("ui-param-controller-tag"),
                                             CString("ui-param-controller"), true, &controllerScheme);
            // controllerScheme is a local, so the child has to let go of it before the block ends.
            // This comes before the error test because a child may exist even when its creation
            // reported an error.
            if (child)
                child->setScheme(nullptr);
            if (e)
                return passError(e, getFullName());
            m_controller = objectAs<CUIParamController>(child);
        }
    }

    // Independent of the block above: a default parameter can exist without a controller or a main
    // parameter.
    if (!bridgeDef.isEmpty())
    {
        CAttrMap scheme;
        scheme["bridge"].setText(bridgeDef);
        scheme["group-selector"].setText(groupSelector);
        if (CError* e = createChildParam("ui-param-def", scheme))
            return passError(e, getFullName());
    }
    return nullptr;
}

CError* CReadOut::initChilds()
{
    if (CError* e = CTextView::initChilds())
        return passError(e, getFullName());
    // A value for "element" that arrives before a parameter is attached is ignored by setElement,
    // so the attribute is read again here, after init has created the children.
    return passError(setElement(getAttrInt("element")), getFullName());
}

// \name Parameter

void CReadOut::attachUIParam(CUIParam* param)
{
    const CString name = param->getName();
    if (name == "ui-param")
        m_uiParam = param;
    else if (name == "ui-param-def")
        m_uiParamDef = param;
}

CError* CReadOut::setElement(int32_t element)
{
    // An unchanged element returns early, which spares the update of the disabled state and the
    // title.
    if (!m_uiParam || element == m_element)
        return nullptr;
    // Stored before the two calls below, since both work from m_element.
    m_element = element;
    if (CError* e = updateDisabled())
        return passError(e, getFullName());
    return passError(onUIParamChange(m_uiParam, 0, 0), getFullName());
}

CError* CReadOut::updateDisabled()
{
    // Without a parameter the element alone decides; with one, an inactive parameter disables the
    // view even if the element is valid.
    const bool disabled = m_element < 0 || (m_uiParam && !m_uiParam->isActive());
    return passError(setDisabled(disabled), getFullName());
}

void CReadOut::onUIParamActivate(CUIParam* param)
{
    // The default parameter's state is ignored. Errors are reported on the spot because this
    // callback returns nothing.
    if (param == m_uiParam)
        reportAndDeleteErrors(updateDisabled());
}

void CReadOut::onUIParamDeactivate(CUIParam* param)
{
    if (param == m_uiParam)
        reportAndDeleteErrors(updateDisabled());
}

// The arguments are not used: any call rereads this view's own element. The text is the
// parameter's, else "default-value", else the default parameter's, and the first one that is not
// empty wins.
CError* CReadOut::onUIParamChange(CUIParam*, int32_t, int32_t)
{
    if (m_uiParam && m_element != -1)
        m_text = m_uiParam->getValueText(m_element, -1, -1, 0);
    else
        m_text = CString();
    if (m_text.isEmpty())
    {
        m_text = getAttrString("default-value");
        if (m_text.isEmpty() && m_element != -1 && m_uiParamDef)
            m_text = m_uiParamDef->getValueText(m_element, -1, -1, 0);
    }
    return passError(setAttr(CString("title"), m_text, true), getFullName());
}

// \name Text entry

bool CReadOut::refuseTypedText(CView& view, CUIParam* param, const CString& typed, CError*& error)
{
    error = nullptr;
    const CParamBridge* bridge = param ? param->bridge() : nullptr;
    // Anything but a numeric parameter with known info is let through unchecked, as is a missing
    // parameter or bridge.
    if (!bridge || !bridge->hasInfo() || bridge->dataType() != int(CAudioParamFormat::kNumeric))
        return false;
    bool ok = false;
    (void)bridge->textToValue(typed, 0, &ok);
    // Only the success flag of the conversion matters here; the value itself is set later by the
    // caller.
    if (ok)
        return false;
    // Without a word the typing would seem lost.
    CView* root = view.getRootView();
    const CString path = root ? root->getAttrString("window-status-path") : CString();
    // The text is refused even if no status object is found; then it just happens without a
    // message. A failure to set the message goes out through error, apart from the result.
    if (CObject* status = path.isEmpty() ? nullptr : root->findObject(CString(".") + path))
        error = status->setAttr(
            CString("title"),
            CString("Not a value: \"") + typed + "\". Type a number, with or without its unit.", true);
    return true;
}

CError* CReadOut::notifyTextChanged()
{
    wrapper()->update();
    if (m_uiParam)
    {
        const CString current = m_uiParam->getValueText(m_element, -1, -1, 0);
        // Copied before "title" is set below, as that can replace the text being edited. Clearing
        // the field stands for entering "default-value".
        CString typed = wrapper()->paragraph(0).text;
        if (typed.isEmpty())
            typed = getAttrString("default-value");
        // The current text first: a text the parameter refuses leaves it shown.
        const CString shown =
            m_uiParamDef && current.isEmpty() ? m_uiParamDef->getValueText(m_element, -1, -1, 0) : current;
        if (CError* e = setAttr(CString("title"), shown, true))
            return passError(e, getFullName());
        CError* said = nullptr;
        // With "3.0" current, typing "3.0" again changes nothing, so no change is opened. Typing
        // "abc" into a numeric parameter restores "3.0" and puts the message in the status line.
        if ((typed.length() != current.length() || CString::compare(typed, current) != 0) &&
            !refuseTypedText(*this, m_uiParam, typed, said))
        {
            // The write has to sit between beginChange and endChange, and the refusal test comes
            // first so that refused text opens no change at all.
            m_uiParam->beginChange(false, CUIParam::kNoUndo, nullptr, false);
            m_uiParam->setValueText(m_element, typed, 0);
            m_uiParam->endChange(false);
        }
        if (said)
            return passError(said, getFullName());
    }
    else if (!m_isSharedAttribute)
    {
        // With neither a parameter nor a shared attribute, the typed text simply becomes the
        // title.
        if (CError* e = setAttr(CString("title"), wrapper()->paragraph(0).text, true))
            return passError(e, getFullName());
    }
    return passError(CTextView::notifyTextChanged(), getFullName());
}

// \name Input

CError* CReadOut::onMousePress(CAttrMap& args)
{
    // The controller gets the press before the base class does; the move, release and wheel
    // handlers keep the same order.
    if (m_controller && !m_isDragDisabled)
        m_controller->handleMousePress(CUIParamController::Shift, m_element, 1, nullptr, false, false);
    return passError(CTextView::onMousePress(args), getFullName());
}

CError* CReadOut::onMouseMove(CAttrMap& args)
{
    if (m_controller && !m_isDragDisabled)
        m_controller->handleMouseMove(argBool(args, "is-shift"), false, true);
    return passError(CTextView::onMouseMove(args), getFullName());
}

CError* CReadOut::onMouseRelease(CAttrMap& args)
{
    if (m_controller && !m_isDragDisabled)
        m_controller->handleMouseRelease();
    return passError(CTextView::onMouseRelease(args), getFullName());
}

CError* CReadOut::onMouseWheel(CAttrMap& args)
{
    // The wheel works even when dragging is disabled, as m_isDragDisabled is not tested here.
    if (m_controller)
        m_controller->handleMouseWheel(m_element, 1, argBool(args, "is-shift"), argDouble(args, "delta"));
    return passError(CTextView::onMouseWheel(args), getFullName());
}

void CReadOut::endDrag()
{
    // Tests for an active drag because it is also called when none is running, such as on a cancel
    // or a change of the disabled state.
    if (m_controller && m_controller->isDragActive())
        m_controller->handleMouseRelease();
}

CError* CReadOut::onMouseCancel()
{
    endDrag();
    return passError(CTextView::onMouseCancel(), getFullName());
}

CError* CReadOut::onDisabledChanged()
{
    if (CError* e = CTextView::onDisabledChanged())
        return passError(e, getFullName());
    // A view disabled in the middle of a drag ends it here instead of waiting for the mouse
    // release.
    if (sharedIsDisabled())
        endDrag();
    return nullptr;
}

} // namespace zun
