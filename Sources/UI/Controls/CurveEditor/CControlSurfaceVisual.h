// The drawing layer of the curve editor: the plot rectangle and the display
// model (shown points, segments, sliders, point-number labels) built from the
// layer records. Main thread only; the sector threads read only what
// prepareDraw copies.
#pragma once

#include "Other/Graphics/CCurveDraw.h"
#include "UI/Colours/CToneColor.h"
#include "UI/Controls/CurveEditor/CControlSurfaceEvents.h"

namespace zun
{

// One entry of the display list that draw replays; positions in window pixels.
struct CControlSurfaceDrawItem
{
    enum Kind : uint32_t
    {
        kImage = 0,
        kAreaFill = 1,
        kStroke = 2,
    };
    uint32_t kind = kImage;
    int32_t position[2] = {0, 0};
    int32_t clipIndex = 1;
    uint8_t isTiledX = 0;
    uint8_t isTiledY = 0;
    CColor* color = nullptr; // not owned
    uint32_t alpha = 255;
    CCurveDraw fill;
    double strokePoints[4] = {0.0, 0.0, 0.0, 0.0};
    CImageList images;
    // What the item belongs to, so that a change of hover redraws only its
    // items: a display point, a segment (its index), or the snap mark.
    CPointRef point;
    int32_t segment = -1;
    uint8_t isSnapMark = 0;
    // Kept for tests and diagnosis: what the item shows.
    int32_t imageIndex = -1;
    double opacity = 1.0;
    CString colorSetName;
};

class CControlSurfaceVisual : public CControlSurfaceEvents
{
public:
    // \name Drawing
    // Main thread, once per frame: builds the display list; false when there is
    // nothing to paint.
    bool prepareDraw() override;
    // Any drawing thread, several sectors at once: replays the display list.
    void draw(CSector& sector) override;
    bool isPointEmphasised(const CControlSurfaceDisplayPoint& point);
    // Redraws the last drawn items of these points and segments (and of the
    // snap mark, where it was and where it is now), widened by what a hovered
    // segment adds; the whole view when a place is not known.
    void invalidateHoverMarks(const CArray<CPointRef>& points, const int32_t segments[2],
                              bool snapMark) override;

    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    // Recomputes plotRect from the view size (and the slider knobs in slider
    // mode); when it changed the rulers follow.
    void updatePlotRect();
    [[nodiscard]] CError* updatePointViews() override;
    // Slider mode: one hairline child (with two rulers) per slider, placed on its knob.
    [[nodiscard]] CError* updateHairlines();
    // Gives every ruler the plot's pixel range, fixed, and queues its layout.
    void updateRulerRanges();

    // The display list prepareDraw builds and draw replays.
    struct CDrawList
    {
        CObjArray<CControlSurfaceDrawItem> drawItems;
        CArray<int32_t> pointClips;
    };
    struct CLabelPlace
    {
        double left;
        double top;
    };
    // The child views the drawing places, with where it last put them.
    struct CChildViews
    {
        // Links to the point-number label children; never shrinks.
        CObjArray<CTarget<CView*>> pointNumberLabels;
        CObjArray<CTarget<CView*>> hairlineViews;
        CArray<double> hairlineLefts;    // the left borders last given to the hairline children
        CArray<CLabelPlace> labelPlaces; // the borders last given to the point-number labels
    };
    // Colourised bands: one tone per display point, grown and shrunk lazily.
    struct CTones
    {
        CObjArray<CToneColor> pointToneColors;
        CToneColor snapToneColor;
    };
    CDrawList drawList;
    CChildViews childViews;
    CTones tones;

private:
    // The window pixels the item covers when drawn (x0, y0, x1, y1); false
    // when it cannot tell (a tiled image).
    bool itemBounds(const CControlSurfaceDrawItem& item, double box[4]);
    // Sets a clip area from a rectangle in view pixels (x, y, width, height).
    void setViewClip(int32_t clip, const double rect[4]);
    // The image's size in window pixels (0 x 0 when the set has none).
    void imageSize(int32_t image, double& w, double& h);
    CError* updateLabels();
    void switchColorSet(const CString& name);
    CControlSurfaceDrawItem& addImageItem(int32_t image, const int32_t position[2], int32_t clip,
                                          double opacity, CColor* colour = nullptr);
    // The tone colour of a hue (a window x across the view) over colour slot 6.
    CColor* toneColor(CToneColor& tone, double hue);
    void addStrokeItem(const double from[2], const double to[2], CColor* colour, double width);
};

} // namespace zun
