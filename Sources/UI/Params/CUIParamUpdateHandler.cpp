/*
 * Routes notifications from child parameters to the owner that derives from this handler, in one
 * of two modes. Without a registered slot, calls go straight to the legacy virtuals, whose
 * defaults do nothing. The first registerUIParam switches modes: performRegisterUIParam then binds
 * children to slots by path, and activation, deactivation and value changes run through
 * checkUIParamActivity, which recomputes the overall state from the slots. Slots therefore have to
 * be registered before the children report in, or those children are treated as legacy parameters
 * and stay unbound.
 */
#include "UI/Params/CUIParamUpdateHandler.h"

#include "Core/Objects/CObject.h"
#include "Core/Text/CError.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/CViewBasePlacement.h"

#include <cstdio>

namespace zun
{

void CUIParamUpdateHandler::attachUIParam(CUIParam*) {}

void CUIParamUpdateHandler::onUIParamActivate(CUIParam*) {}

void CUIParamUpdateHandler::onUIParamDeactivate(CUIParam*) {}

CError* CUIParamUpdateHandler::onUIParamChange(CUIParam*, int32_t, int32_t)
{
    return nullptr;
}

CError* CUIParamUpdateHandler::onUIParamChangeById(const CUIParamChange&)
{
    return nullptr;
}

CError* CUIParamUpdateHandler::onUIParamActivityChanged(bool)
{
    return nullptr;
}

// The name comes from a dynamic cast across the owner's bases; an owner that is no CObject logs an
// empty context.
void CUIParamUpdateHandler::logHandler(const char* line) const
{
    const auto* self = dynamic_cast<const CObject*>(this);
    logLineWithContext(line, self ? self->getFullName() : CString());
}

int32_t CUIParamUpdateHandler::registerUIParam(const CString& name, bool required)
{
    m_idMode = true;
    const int32_t id = m_nextSlotId++;
    CSlot& slot = m_slots[id];
    slot.required = required;
    slot.name = name;
    if (m_uiLog)
    {
        char line[1024];
        std::snprintf(line, sizeof line, "registerUIParam %i %s", int(id), CUTF8Buffer(name).c_str());
        logHandler(line);
    }
    return id;
}

CUIParam* CUIParamUpdateHandler::slotParam(int32_t slotId) const noexcept
{
    const auto* node = m_slots.find(slotId);
    return node ? node->value.param : nullptr;
}

CError* CUIParamUpdateHandler::performRegisterUIParam(CUIParam* param)
{
    if (!m_idMode)
    {
        attachUIParam(param);
        return nullptr;
    }
    auto* self = dynamic_cast<CObject*>(this);
    if (!self)
        return raiseError("@zunstr_CUIParamUpdateHandler_registerUIParam_NotObject Not an object.");
    for (auto* n = m_slots.first(); n; n = m_slots.next(n))
    {
        // The slot name is resolved through the owner first, because the parameter reports its
        // full name. The first match ends the walk, so of two slots with the same name only the
        // earlier one in walk order is bound.
        if (!(self->getAbsolutePath(n->value.name) == param->getFullName()))
            continue;
        n->value.param = param;
        if (m_uiLog)
        {
            char line[1024];
            std::snprintf(line, sizeof line, "performRegisterUIParam %i %s %p", int(n->key),
                          CUTF8Buffer(n->value.name).c_str(), static_cast<void*>(param));
            logHandler(line);
        }
        // A binding can complete the required set. With two required slots, active parameters and
        // m_allowUnbound false, the first binding leaves the state false; the second turns it true
        // and triggers onUIParamActivityChanged(true).
        return passError(checkUIParamActivity());
    }
    if (m_uiLog)
    {
        char line[1024];
        std::snprintf(line, sizeof line, "performRegisterUIParam NOT HANDLED %s",
                      CUTF8Buffer(param->getFullName()).c_str());
        logHandler(line);
    }
    return nullptr;
}

CError* CUIParamUpdateHandler::checkUIParamActivity()
{
    // Computed aside and stored once: a parameter's isActive may report back into
    // this handler, and whichever check stores a new state first announces it.
    bool active = true;
    for (auto* n = m_slots.first(); n; n = m_slots.next(n))
    {
        const CSlot& slot = n->value;
        if (!slot.required)
            continue;
        // A bound slot fails when its parameter is inactive, an unbound one unless m_allowUnbound
        // is set. One failure settles the result, and with no required slots the handler is
        // active.
        const bool fails = slot.param ? !slot.param->isActive() : !m_allowUnbound;
        if (fails)
        {
            if (m_uiLog)
            {
                char line[1024];
                std::snprintf(line, sizeof line, "param %s is absent or inactive",
                              CUTF8Buffer(slot.name).c_str());
                logHandler(line);
            }
            active = false;
            break;
        }
    }
    // Compared only now, after the isActive calls: if a nested check has already stored the same
    // state, changed is false here and the owner is not told twice. Storing before the callback
    // lets isUIParamActive return the new state inside it.
    const bool changed = m_uiActive != active;
    m_uiActive = active;
    if (m_disableWhenAbsent || m_disableWhenInactive)
    {
        auto* view = dynamic_cast<CViewBasePlacement*>(this);
        // The declared "is-disabled" is the floor: a satisfied handler never enables
        // a view its document disabled.
        bool disabled = view ? view->getAttrBool("is-disabled") : false;
        // Walked separately because disabling follows its own flags: with m_disableWhenAbsent
        // false, an unbound required slot can make the handler inactive without disabling the
        // view. The walk ends at the first reason to disable.
        for (auto* n = m_slots.first(); n && !disabled; n = m_slots.next(n))
        {
            const CSlot& slot = n->value;
            if (!slot.required)
                continue;
            if (!slot.param)
            {
                if (m_allowUnbound)
                    continue;
                if (m_disableWhenAbsent)
                    disabled = true;
                continue;
            }
            if (m_disableWhenInactive && !slot.param->isActive())
            {
                if (m_uiLog)
                {
                    char line[1024];
                    CParamBridge* bridge = slot.param->bridge();
                    std::snprintf(line, sizeof line, "param %s is inactive",
                                  bridge ? CUTF8Buffer(bridge->getFullName()).c_str() : "");
                    logHandler(line);
                }
                disabled = true;
            }
        }
        if (m_uiLog)
        {
            char line[1024];
            std::snprintf(line, sizeof line, "checkUIParamActivity active=%i disable=%i", int(active),
                          int(disabled));
            logHandler(line);
        }
        if (view)
            if (CError* e = view->setDisabled(disabled))
                return passError(e);
    }
    if (changed)
        return passError(onUIParamActivityChanged(active));
    return nullptr;
}

CError* CUIParamUpdateHandler::activateUIParam(CUIParam* param)
{
    if (m_idMode)
        return passError(checkUIParamActivity());
    onUIParamActivate(param);
    return nullptr;
}

CError* CUIParamUpdateHandler::deactivateUIParam(CUIParam* param)
{
    if (m_idMode)
        return passError(checkUIParamActivity());
    onUIParamDeactivate(param);
    return nullptr;
}

CError* CUIParamUpdateHandler::handleUIParam(CUIParam* param, int32_t first, int32_t count)
{
    if (!m_idMode)
        return passError(onUIParamChange(param, first, count));
    // Checked first so that the test below uses the current state; an owner can thus get
    // onUIParamActivityChanged before the change itself.
    if (CError* e = checkUIParamActivity())
        return passError(e);
    if (m_uiLog)
    {
        char line[64];
        std::snprintf(line, sizeof line, "handleUIParam active=%i", int(m_uiActive));
        logHandler(line);
    }
    // Changes that arrive while inactive are dropped, not queued, so
    // onUIParamActivityChanged(true) is the owner's cue to read current values through slotParam.
    if (!m_uiActive)
        return nullptr;
    for (auto* n = m_slots.first(); n; n = m_slots.next(n))
        if (n->value.param == param)
            return passError(onUIParamChangeById(CUIParamChange{first, count, param, n->key}));
    return nullptr;
}

} // namespace zun
