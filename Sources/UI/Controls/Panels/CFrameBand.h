// A frame that can be painted in an explicit colour: a "color" of the form
// "#rrggbb" draws every part and the centre in a tone colour made from it, the
// palette's "colorized-bands-color-modifier" and the band's "color-opacity"; any
// other "color" makes it an ordinary frame. "color-opacity" and the modifier are
// read once by initChilds, so a hex colour written in the document (applied
// before them) stays invisible until "color" changes again.
#pragma once

#include "UI/Controls/Panels/CFrame.h"

#include <memory>

namespace zun
{

class CToneColor;

class CFrameBand : public CFrame
{
public:
    CFrameBand() noexcept;
    ~CFrameBand() override;

    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* attrColor(CAttrValue& v) override;
    bool prepareDraw() override;

    // Null while the band is an ordinary frame.
    const CToneColor* bandColor() const noexcept { return m_bandColor.get(); }

private:
    std::unique_ptr<CToneColor> m_bandColor;
    double m_colorOpacity = 0.0;
    CColor* m_modifierColor = nullptr;
};

} // namespace zun
