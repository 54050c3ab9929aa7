// The framed panel: a rectangle of nine image-set parts (corners, edges and an
// optional tiled centre) around a fill in the colour of image 5, with a gap in
// the top edge for a title caption that is a view of its own. Without borders it
// is a plain fill of its area in that colour. Main thread, except draw, which
// reads only what prepareDraw settled and may run for several sectors at once.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CColor;

class CFrame : public CView
{
public:
    // Grid cells by column (0 to 3), then row (0 to 2); column 3 is only used in
    // row 0, as the right half of a split top edge.
    static constexpr int kColumns = 4;
    static constexpr int kRows = 3;
    static constexpr int kCells = kColumns * kRows;
    static constexpr int cell(int column, int row) noexcept { return column * kRows + row; }

    CFrame() noexcept = default;
    ~CFrame() override = default;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    bool prepareDraw() override;
    void draw(CSector& sector) override;
    double getOpaqueLevel() const override;

    [[nodiscard]] virtual CError* onCaptionChanged();
    virtual void layoutFrameClips();
    virtual void layoutFrameParts();

    // \name State, for subclasses and tests
    bool isFrameDrawable() const noexcept { return m_frameDrawable; }
    int32_t partClip(int column, int row) const noexcept { return m_partClips[cell(column, row)]; }
    const int32_t* partPosition(int column, int row) const noexcept
    {
        return m_partPositions[cell(column, row)];
    }

protected:
    // When set, the first layer of every part image is drawn in it (the band).
    CColor* m_colorOverride = nullptr;
    CColor* m_fillColor = nullptr;
    uint32_t m_fillIntensity = 0;
    bool m_hasBorders = true;
    bool m_hasCenter = true;
    bool m_hasCornersOnly = false;
    bool m_isTexturedBackground = false;
    bool m_opaque = false;

    bool isFramed() const noexcept { return m_hasBorders || m_hasCornersOnly; }

private:
    struct Part
    {
        int32_t image;
        int32_t alignH;
        int32_t alignV;
    };
    static const Part kParts[kCells];
    // Whether the cell is blitted this frame (the table's "drawn when").
    bool isPartDrawn(int column, int row) const noexcept;
    // The frame rectangle in window pixels: the total rectangle, or the fixed one.
    CAreaRect frameRect() const noexcept;

    CTarget<CView*> m_caption;
    CImageList m_partImages[kCells];
    int32_t m_partClips[kCells] = {};
    int32_t m_partPositions[kCells][2] = {};
    bool m_isFixedFrame = false;
    bool m_frameDrawable = false;
    bool m_isIgnoreColorOpacity = false;
    bool m_needsLayout = true;
    int32_t m_texturedBackgroundOffsetX = 0;
};

} // namespace zun
