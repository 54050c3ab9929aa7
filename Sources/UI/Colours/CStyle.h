// "ui:style" (at "ui.style"): turns the look switches into attributes of its own
// that views bind to ("{*/ui.style panel-color}"). The switches are its own
// "ui-shadows", "ui-spotlight" and "ui-textures" and the on flags of the palette
// colours "FlatPanels", "LargerPanelBorder" and "MeterInnerBorder". Draws
// nothing. Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"

namespace zun
{

class CDynamicColor;
class CDynamicPalette;
class CWindowSharedData;

class CStyle : public CObject
{
public:
    CStyle() noexcept = default;
    ~CStyle() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] virtual CError* onPaletteUpdated();

    // Recomputes every derived attribute and redraws the open windows.
    [[nodiscard]] CError* apply();

private:
    CTarget<CDynamicColor*> m_flatPanels;
    CTarget<CDynamicColor*> m_largerPanelBorder;
    CTarget<CDynamicColor*> m_meterInnerBorder;
    CTarget<CDynamicPalette*> m_palette;
    CTarget<CWindowSharedData*> m_windowSharedData;
};

} // namespace zun
