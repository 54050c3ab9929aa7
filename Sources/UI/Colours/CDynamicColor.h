// "ui:dynamic-color": one named colour of the palette. Its attributes (up to
// three tones, brightness, contrast, opacity, hover brightness) are computed into
// the palette-owned CDynamicColorData; it keeps its default settings for a
// palette reset and says which of them the colour editor may change. A colour
// with "is-copy-parent-color" computes nothing and answers with its parent's
// colours. Main thread only.
#pragma once

#include "Core/Objects/CObject.h"

#include <cstdint>

namespace zun
{

class CDynamicColorData;
class CDynamicPalette;

class CDynamicColor : public CObject
{
public:
    CDynamicColor() noexcept = default;
    ~CDynamicColor() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;

    // Reads the current attributes, sets the on flag and recomputes; a change
    // reaches the palette's onColorChanged.
    [[nodiscard]] CError* update();

    // Six hexadecimal digits (red, green, blue) as 0x00RRGGBB; an empty text or any
    // other character gives 0xFFFFFFFF (no tone).
    static uint32_t parseTone(const CString& text);
    // The hover name of a colour name: "_Hover" appended to a name without an
    // inner '_', else "Hover".
    static CString hoverNameOf(const CString& name);

    // \name State the palette, the style and the colour editor read
    CDynamicColorData* colorData() const noexcept { return m_data; }
    const CString& colorName() const noexcept { return m_name; }
    const CString& hoverName() const noexcept { return m_hoverName; }
    const CString& copyDefaultFrom() const noexcept { return m_copyDefaultFrom; }
    bool isCopyParent() const noexcept { return m_copyParent; }
    bool isOn() const noexcept { return m_on; }
    bool isReady() const noexcept { return m_ready; }
    void setReady(bool ready) noexcept { m_ready = ready; }
    bool isFound() const noexcept { return m_found; }
    void setFound(bool found) noexcept { m_found = found; }
    bool editBrightness() const noexcept { return m_editB; }
    bool editContrast() const noexcept { return m_editC; }
    bool editE() const noexcept { return m_editE; }
    bool editOpacity() const noexcept { return m_editO; }
    bool editTone() const noexcept { return m_editT; }
    // One of 'b', 'c', 'o', 't' ('e' alone does not count).
    bool isEditable() const noexcept { return m_editB || m_editC || m_editO || m_editT; }
    double brightnessMin() const noexcept { return m_brightnessMin; }
    double brightnessMax() const noexcept { return m_brightnessMax; }
    double defaultBrightness() const noexcept { return m_defBrightness; }
    double defaultContrast() const noexcept { return m_defContrast; }
    double defaultOpacity() const noexcept { return m_defOpacity; }
    uint32_t defaultTone() const noexcept { return m_defTone; }
    uint32_t defaultTone2() const noexcept { return m_defTone2; }
    uint32_t defaultTone3() const noexcept { return m_defTone3; }

private:
    CDynamicColorData* m_data = nullptr; // the palette's
    CString m_name;
    CString m_hoverName;
    CString m_copyDefaultFrom;
    double m_brightnessMin = 0.0;
    double m_brightnessMax = 0.0;
    CDynamicPalette* m_palette = nullptr;
    bool m_ready = false;
    bool m_copyParent = false;
    bool m_editB = false;
    bool m_editC = false;
    bool m_editE = false;
    bool m_editO = false;
    bool m_editT = false;
    bool m_on = false;
    bool m_found = false;
    double m_defBrightness = 0.0;
    double m_defContrast = 0.0;
    double m_defOpacity = 0.0;
    uint32_t m_defTone = 0xFFFFFFFFu;
    uint32_t m_defTone2 = 0xFFFFFFFFu;
    uint32_t m_defTone3 = 0xFFFFFFFFu;
};

} // namespace zun
