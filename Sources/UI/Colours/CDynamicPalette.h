// "ui:dynamic-palette" (at "ui.palette"): the editor's palette, the one object
// through which views and controls get a colour by name. This first form holds
// named colours that its owner fills directly; the dynamic colours, the palette
// cache and the user's colour parameter build on the same look-up and event.
// Main thread; drawing threads only look colours up while the main thread waits.
#pragma once

#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Other/Graphics/CColor.h"
#include "UI/Views/CViewPalette.h"

#include <cstdint>

namespace zun
{

class CDynamicPalette : public CObject, public CViewPalette
{
public:
    CDynamicPalette() noexcept = default;
    ~CDynamicPalette() override;

    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    // Builds the fallback colour.
    [[nodiscard]] CError* init() override;

    // The colour of the name; an unknown name logs "Color not found: '<name>'"
    // each time and gives the fallback colour (grey 69). The position picks along
    // a colour's gradient once colours have gradients; never null.
    CColor* getColor(const CString& name, double position) override;
    CColor* getFallbackColor() override { return &m_fallback; }

    // The colour stored under the name, made black when new. Call onColorChanged
    // after setting it so that views hear of it.
    CColor& namedColor(const CString& name);
    // Sends "dynamic-palette-updated" once the palette is fully loaded.
    [[nodiscard]] CError* onColorChanged();

    const CColor& fallbackColor() const noexcept { return m_fallback; }
    bool isCacheDirty() const noexcept { return m_cacheDirty != 0; }

private:
    CTreeMap<CString, CColor*> m_colors; // owned
    CColor m_fallback;
    uint32_t m_cacheDirty = 0;
    bool m_applying = false;
};

} // namespace zun
