// One image of the view's image set (image 0 of its current range), aligned in
// the view, optionally cropped by a border and tiled in either direction; the
// alignment can be borrowed from another view. Sizes itself to its image. Main
// thread, except draw, which only reads.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CPicture : public CView
{
public:
    CPicture() noexcept = default;
    ~CPicture() override = default;

    static void initHandlerTable(CClassDesc& desc);
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    bool prepareDraw() override;
    void draw(CSector& sector) override;
    // Whatever "width" and "height" say, the compact size is image 0's, in
    // layout units times the image's own scale.
    [[nodiscard]] CError* updateCompactSize() override;

    // \name State, for subclasses and tests
    const int32_t* position() const noexcept { return m_position; }
    int32_t drawClip() const noexcept { return m_drawClip; }
    bool hasCrop() const noexcept { return m_hasCrop; }

protected:
    int32_t m_position[2] = {0, 0};
    CTarget<CView*> m_alignmentTarget;
    int32_t m_alignH = 0;
    int32_t m_alignV = 0;
    // Window pixels, at the window scale of init.
    double m_cropBottom = 0.0;
    double m_cropLeft = 0.0;
    double m_cropRight = 0.0;
    double m_cropTop = 0.0;
    CImageList m_image;
    bool m_hasCrop = false;
    bool m_isTilingX = false;
    bool m_isTilingY = false;
    int32_t m_drawClip = 0;
};

} // namespace zun
