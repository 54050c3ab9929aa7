// A soft round glow: every pixel of the view is pulled towards a palette colour
// by an amount that falls off as a Gaussian bell of the distance from a centre.
// The bell is tabulated over squared distance when its amplitude changes, so a
// pixel costs one interpolated look-up and three fixed-point blends. A spotlight
// without a radius above 0 or without a colour draws nothing. draw only reads
// what prepareDraw settled and may run for several sectors at once.
#pragma once

#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CColor;

class CSpotlightBase : public CView
{
public:
    static constexpr int kTableSize = 100;

    CSpotlightBase() noexcept = default;
    ~CSpotlightBase() override = default;

    static void initHandlerTable(CClassDesc& desc);
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    bool prepareDraw() override;
    void draw(CSector& sector) override;

    // \name State, for tests
    double centerX() const noexcept { return m_centerX; }
    double centerY() const noexcept { return m_centerY; }
    double radius() const noexcept { return m_radius; }
    uint32_t tableBuilds() const noexcept { return m_tableBuilds; }

private:
    void updateGeometry();
    // A length attribute in window pixels: "N%" of the reference, else N layout units.
    double readLength(const char* name, double reference) const;

    // Entry kTableSize is the tail: the amplitude at and beyond that position.
    double m_table[kTableSize + 1] = {};
    double m_brightness = 0.0;
    double m_centerX = 0.0;
    double m_centerY = 0.0;
    CColor* m_color = nullptr;
    bool m_geometryDirty = false;
    double m_radius = 0.0;
    bool m_useWindowSizeCenter = false;
    double m_lastAmplitude = 0.0;
    uint32_t m_tableBuilds = 0;
};

} // namespace zun
