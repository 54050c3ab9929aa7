// The mix-in of every object that owns UI parameters (its CUIParam children).
// Legacy mode knows the parameters by their object names and hands the
// parameter itself with each notification; id mode binds each child to a slot
// the owner registered in its own init, computes an overall active state from
// the required slots, may disable the owner's view, and delivers changes as
// CUIParamChange records. Main thread only.
#pragma once

#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CError;
class CObject;
class CUIParam;

// One item value as it passes between a control and a CUIParam; components
// beyond the parameter's component count are 0.
struct CUIParamValue
{
    double v[4] = {0.0, 0.0, 0.0, 0.0};
};

// An id-mode change: first item and count (0 = all items) as the parameter
// reported them (the bridge's item numbers), and the slot it is bound to.
struct CUIParamChange
{
    int32_t first = 0;
    int32_t count = 0;
    CUIParam* param = nullptr;
    int32_t slotId = 0;
};

class CUIParamUpdateHandler : public CCheckedObject
{
public:
    CUIParamUpdateHandler() noexcept = default;
    ~CUIParamUpdateHandler() override = default;

    // \name What owners override (legacy mode: 2 to 5; id mode: 6)
    virtual void attachUIParam(CUIParam* param);
    virtual void onUIParamActivate(CUIParam* param);
    virtual void onUIParamDeactivate(CUIParam* param);
    [[nodiscard]] virtual CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count);
    [[nodiscard]] virtual CError* onUIParamChangeById(const CUIParamChange& change);
    [[nodiscard]] virtual CError* onUIParamActivityChanged(bool active);

    // \name Registration (the owner's init, before its children exist)
    // Switches to id mode for good; returns the slot id (0, 1, 2 ... in call order).
    int32_t registerUIParam(const CString& name, bool required);

    // \name Calls of the child parameters
    [[nodiscard]] CError* performRegisterUIParam(CUIParam* param);
    [[nodiscard]] CError* checkUIParamActivity();
    [[nodiscard]] CError* activateUIParam(CUIParam* param);
    [[nodiscard]] CError* deactivateUIParam(CUIParam* param);
    [[nodiscard]] CError* handleUIParam(CUIParam* param, int32_t first, int32_t count);

    // \name State
    bool isUIParamActive() const noexcept { return m_uiActive; }
    bool isIdMode() const noexcept { return m_idMode; }
    // The parameter bound to a slot, or null.
    CUIParam* slotParam(int32_t slotId) const noexcept;

protected:
    struct CSlot
    {
        bool required = true;
        CString name;
        CUIParam* param = nullptr;
    };

    void logHandler(const char* line) const;

    bool m_uiActive = false;
    bool m_uiLog = false;
    bool m_disableWhenAbsent = true;
    bool m_disableWhenInactive = true;
    bool m_allowUnbound = false;
    bool m_idMode = false;
    int32_t m_nextSlotId = 0;
    CTreeMap<int32_t, CSlot> m_slots;
};

} // namespace zun
