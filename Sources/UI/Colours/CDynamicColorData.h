// The computed colours of one palette colour: a gradient of CColor ramps at
// evenly spaced positions and an optional hover colour, with the settings they
// were computed from. Owned by the palette by colour name and kept in the
// palette cache ("ui-palette-cache") between editor runs.
// Changed on the main thread only; drawing threads read the colours while the
// main thread waits.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Tools/Numbers.h"
#include "Other/Graphics/CColor.h"

#include <cstdint>
#include <memory>

namespace zun
{

class CError;
class CInputStream;
class COutputStream;

class CDynamicColorData
{
public:
    static constexpr uint32_t kNoTone = 0xFFFFFFFFu;
    // Bytes of the stream form without colours, and per colour.
    static constexpr int kFixedStreamBytes = 8 * 4 + 4 * 4 + 1;
    static constexpr int kColorStreamBytes = CColor::kStreamBytes;

    // Every colour starts as the grey-64 stand-in ramp, so that a look-up never has
    // to write one while views draw.
    CDynamicColorData(int gradientSize, bool hasHover);
    CDynamicColorData(const CDynamicColorData&) = delete;
    CDynamicColorData& operator=(const CDynamicColorData&) = delete;
    ~CDynamicColorData();

    // Recomputes every colour from the settings; false (and nothing computed) when
    // they equal the stored ones (numbers within a relative 2.2204461e-16, tones
    // exactly).
    bool update(uint32_t tone, uint32_t tone2, uint32_t tone3, double brightness, double contrast,
                double opacity, double hoverBrightness);

    // \name Stream form
    // Only for a record that was computed or read (see isComputed).
    [[nodiscard]] CError* write(COutputStream& out) const;
    // Untrusted input: a colour count beyond what the stream still holds and a
    // number that is not finite are refused; what was read before stays.
    [[nodiscard]] CError* read(CInputStream& in);
    // Colours beyond n are destroyed, new places get the stand-in ramp.
    void setColorCount(int n);

    // \name Colours
    int gradientSize() const noexcept { return m_gradient.count(); }
    CColor& gradientColor(int i) noexcept { return m_gradient[i]; }
    CColor* hoverColor() const noexcept { return m_hover.get(); }
    // True once the colours hold real ramps (computed or read), not the stand-in.
    bool isComputed() const noexcept { return m_computed; }

    // \name Settings of the last computation
    double brightness = -1.0;
    double contrast = -1.0;
    double hoverBrightness = 0.0;
    double opacity = -1.0;
    uint32_t tone = kNoTone;
    uint32_t tone2 = kNoTone;
    uint32_t tone3 = kNoTone;

private:
    CObjArray<CColor> m_gradient;
    std::unique_ptr<CColor> m_hover;
    bool m_computed = false;
};

} // namespace zun
