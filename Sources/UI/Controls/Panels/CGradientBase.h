// A vertical three-stop gradient over the view: either opaque colours written
// over what lies beneath, or a shading that multiplies the pixels beneath by a
// factor running from the top over the centre to the bottom. Its attributes are
// read once by init; draw only reads them and may run on several threads.
#pragma once

#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CGradientBase : public CView
{
public:
    CGradientBase() noexcept = default;
    ~CGradientBase() override = default;

    [[nodiscard]] CError* init() override;
    void draw(CSector& sector) override;

    // The 16.16 shading factor 1 + (m − 1) × d, never below 0: a negative factor
    // would wrap the shifted byte.
    static int32_t shadingFactor(double multiplier, double drawOpacity) noexcept;

private:
    void drawShading(CSector& sector, double drawOpacity) const;
    void drawColors(CSector& sector) const;

    uint8_t m_top[3] = {0, 0, 0};
    uint8_t m_center[3] = {0, 0, 0};
    uint8_t m_bottom[3] = {0, 0, 0};
    bool m_isRgbMode = false;
    double m_multTop = 0.0;
    double m_multCenter = 0.0;
    double m_multBottom = 0.0;
};

} // namespace zun
