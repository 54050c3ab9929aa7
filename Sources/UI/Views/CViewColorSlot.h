// "ui:view-color-slot": a child of a view that names the palette colour of one of
// the view's colour slots ("slot-index", "color", "is-color-abs-path"). It fills
// the slot at init, after the view's own "color-slots", so it overrides them.
// A negative slot index is logged and ignored. Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

#include <cstdint>

namespace zun
{

class CView;

class CViewColorSlot : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    [[nodiscard]] CError* init() override;

    CView* owner() const noexcept { return m_owner; }
    int32_t slotIndex() const noexcept { return m_slotIndex; }
    const CString& color() const noexcept { return m_color; }
    bool isColorAbsPath() const noexcept { return m_isColorAbsPath; }

private:
    CView* m_owner = nullptr;
    int32_t m_slotIndex = 0;
    CString m_color;
    bool m_isColorAbsPath = false;
};

} // namespace zun
