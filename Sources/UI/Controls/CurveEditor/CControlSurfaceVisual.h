// The drawing layer of the curve editor: the plot rectangle and the display
// model (shown points, segments, sliders, point-number labels) built from the
// layer records. Main thread only; the sector threads read only what
// prepareDraw copies.
#pragma once

#include "UI/Controls/CurveEditor/CControlSurfaceEvents.h"

namespace zun
{

class CControlSurfaceVisual : public CControlSurfaceEvents
{
public:
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    // Recomputes plotRect from the view size (and the slider knobs in slider mode).
    void updatePlotRect();
    [[nodiscard]] CError* updatePointViews() override;

    // Links to the point-number label children; never shrinks.
    CObjArray<CTarget<CView*>> pointNumberLabels;

private:
    // The image's size in window pixels (0 x 0 when the set has none).
    void imageSize(int32_t image, double& w, double& h);
    CError* updateLabels();
};

} // namespace zun
