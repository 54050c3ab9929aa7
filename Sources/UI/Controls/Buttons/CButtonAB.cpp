/*
 * Keeps one side flag and makes the parameter, the plug-in control and the look follow it. init
 * links these and the copy button; initChilds then finds the labels and paints the starting side.
 * Clicks, parameter changes and a late copy button all end in setABState, which stores the side,
 * tells the others if asked, and repaints. Only a click asks for that, so a change coming from the
 * parameter is not sent back to it.
 */
#include "UI/Controls/Buttons/CButtonAB.h"

#include "Core/Objects/CClassDesc.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CPluginControl.h"

#include <cmath>

namespace zun
{

void CButtonAB::initHandlerTable(CClassDesc& desc)
{
    CButton::initHandlerTable(desc);
    desc.addEvent<CButtonAB, &CButtonAB::onCopyButtonReady>("copy-button-ready");
}

CError* CButtonAB::init()
{
    if (CError* e = CButton::init())
        return passError(e, getFullName());
    // A document without the A/B parameter still gets a working button.
    m_allowUnbound = true;
    m_abStateSlotId = registerUIParam(CString(".ui-param-ab-state"), true);
    m_copyButton.init(this, CString(), CString(), this, CString("copy-button-path"));
    // The copy button may not exist yet; its "view-ready" then runs onCopyButtonReady, which gives
    // it the current side. An empty path means there is nothing to wait for.
    if (!m_copyButton.get())
    {
        const CString& path = getAttrString("copy-button-path");
        if (!path.isEmpty())
            listenObject(getAbsolutePath(path), CString("view-ready"), CString("copy-button-ready"));
    }
    if (CError* e = findObjectChecked(m_pluginControl, CString("ui.plugin-control")))
        return passError(e, getFullName());
    return nullptr;
}

CError* CButtonAB::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    if (CError* e = findObjectChecked(m_labels, CString(".labels")))
        return passError(e, getFullName());
    if (CError* e = findObjectChecked(m_labelA, CString(".labels.a")))
        return passError(e, getFullName());
    if (CError* e = findObjectChecked(m_labelB, CString(".labels.b")))
        return passError(e, getFullName());
    // Passing the stored side flips nothing and only paints it. The labels must be found first,
    // since setABState colours them only when it has both.
    if (CError* e = setABState(m_isStateA, false))
        return passError(e, getFullName());
    return nullptr;
}

CError* CButtonAB::setABState(bool isA, bool notify)
{
    if (isA != m_isStateA)
    {
        // Stored before the parameter and "on-ab" are touched, so whatever they run reads the new
        // side, and a change that comes back with the same side finds nothing to flip.
        m_isStateA = isA;
        if (notify)
        {
            if (CUIParam* p = isIdMode() && isUIParamActive() ? slotParam(m_abStateSlotId) : nullptr)
            {
                CUIParamValue v;
                v.v[0] = isA ? 0.0 : 1.0;
                p->setValue(0, -1, v);
            }
            if (m_pluginControl)
                if (CError* e = m_pluginControl->runEvent(CString("on-ab")))
                    return passError(e, getFullName());
        }
    }
    const CString state("b-state");
    CButton* copy = m_copyButton.get();
    CError* e = nullptr;
    if (m_isStateA)
    {
        e = unsetState(state, false);
        if (!e && copy)
            e = copy->unsetState(state, false);
    }
    else
    {
        e = setState(state, false);
        if (!e && copy)
            e = copy->setState(state, false);
    }
    if (e)
        return passError(e, getFullName());
    if (m_labelA && m_labelB)
    {
        const CString selection("Selection"), plain("ButtonAB");
        if (CError* c = m_labelA->setAttr(CString("color"), m_isStateA ? selection : plain, true))
            return passError(c, getFullName());
        if (CError* c = m_labelB->setAttr(CString("color"), m_isStateA ? plain : selection, true))
            return passError(c, getFullName());
    }
    return nullptr;
}

CError* CButtonAB::onMouseRelease(CAttrMap& args)
{
    // The side flips before the base runs the "mouse-release" command, so that command sees the
    // new side. A cancelled press does not come through here and flips nothing.
    if (CError* e = setABState(!m_isStateA, true))
        return passError(e, getFullName());
    if (CError* e = CButton::onMouseRelease(args))
        return passError(e, getFullName());
    return nullptr;
}

CError* CButtonAB::onUIParamChangeById(const CUIParamChange& change)
{
    if (CError* e = CButton::onUIParamChangeById(change))
        return passError(e, getFullName());
    if (change.slotId != m_abStateSlotId || !change.param)
        return nullptr;
    const double v = change.param->getValue(0, -1).v[0];
    // Rounds to the nearest whole number, halves away from zero: 0.4 gives 0 and side A, 0.5 gives
    // 1 and side B, -0.5 gives -1 and also B, as anything but zero does.
    const double rounded = v < 0.0 ? -std::floor(0.5 - v) : std::floor(v + 0.5);
    if (CError* e = setABState(rounded == 0.0, false))
        return passError(e, getFullName());
    return nullptr;
}

CError* CButtonAB::onCopyButtonReady()
{
    if (CError* e = setABState(m_isStateA, false))
        return passError(e, getFullName());
    return nullptr;
}

CError* CButtonAB::onPushedChanged(bool pushed)
{
    // Both labels are null until initChilds has found them.
    if (!m_labelA || !m_labelB)
        return nullptr;
    const CString border(pushed ? "LT1 BR-1" : "");
    if (CError* e = m_labelA->setAttr(CString("outer-border"), border, true))
        return passError(e, getFullName());
    if (CError* e = m_labelB->setAttr(CString("outer-border"), border, true))
        return passError(e, getFullName());
    return nullptr;
}

} // namespace zun
