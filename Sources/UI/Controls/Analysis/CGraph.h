// "ui:graph": the equaliser's response curves. One curve per band of the main
// "ui:filter-response" (only the shown bands unless "is-show-all-graphs"), the
// sum on top, optionally weighted curves and the curves of two alternative
// responses, one point per pixel column between the frequencies of the view's
// visible edges ("min-max-freq") and mapped onto the gain range ("min-max-gain").
// A change of the shown bands fades the old ones out and the new ones in on the
// "fade-timer" ticks; with the curve editor's colourised bands the shown bands
// are tinted by their hue and filled towards the zero line. The curve editor
// snaps to the drawn curves through findNearestCurvePoint and getCurveYAt.
//
// Geometry: the view's total area is its (scrollable) content, its clip area
// the visible part; points are window pixels. Main thread, except draw, which
// the renderer's threads run per sector on the records prepareDraw left.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CTarget.h"
#include "Other/Graphics/CCurveDraw.h"
#include "UI/Colours/CToneColor.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CBrush;
class CColor;
class CControlSurfaceExtern;
class CFilterResponse;
class CMinMax;
class CParamGroupSelector;
class CRuler;
class CUpdateTimer;

struct CGraphCurve
{
    // Kinds, which are also the colour slots.
    enum Kind : int32_t
    {
        kBand = 0,
        kAltBand = 1,
        kSum = 2,
        kAltSum = 3,
        kWeighted = 4,
        kNone = 5,
    };

    double fromLevel = 1.0;
    double toLevel = 1.0;
    double brushSize = 1.5;
    int32_t kind = kNone;
    uint8_t isAlt = 0;
    uint8_t isCurrent = 0;
    uint8_t isFlat = 0;
    uint8_t isHighlighted = 0;
    uint8_t isPixelColumns = 1;
    uint8_t isSummary = 0;
    int32_t id = -1;
    CArray<double> points;     // x, y pairs in window pixels
    CArray<double> basePoints; // glued mode: the sum under a band

    int32_t pointCount() const noexcept { return points.count() / 2; }
    double level(double progress) const noexcept { return fromLevel + (toLevel - fromLevel) * progress; }
};

// A band's highlight, started by "band-mode-changed" (the window time, level 1).
struct CGraphHighlight
{
    double start = 0.0;
    double level = 0.0;
};

class CGraph : public CView
{
public:
    CGraph() noexcept = default;
    ~CGraph() override;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    // \name View operations
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    bool prepareDraw() override;
    void draw(CSector& sector) override;

    // \name Attributes and events
    [[nodiscard]] virtual CError* onBandModeChanged(CAttrMap& args);
    [[nodiscard]] virtual CError* onColorizedBandsEnableChanged();
    [[nodiscard]] virtual CError* onFadeTimer();
    [[nodiscard]] virtual CError* onFilterResponseChange();
    [[nodiscard]] virtual CError* onGroupChange();
    [[nodiscard]] virtual CError* onMinMaxFreqUpdate();
    [[nodiscard]] virtual CError* onMinMaxGainUpdate();

    // \name Model
    void setCurrentGraph(int32_t graph);
    void updateFrequencyRange();
    [[nodiscard]] CError* rebuildCurves();
    // section 0: the sum; s > 0: band s - 1.
    void addCurve(CFilterResponse* response, int32_t section, bool weighted, int32_t id);

    // \name Curve queries (the curve editor's snapping)
    // p relative to the content origin; out (0, 0) when no sum curve (or, with
    // onlyCurrent, current band curve) lies within maxDistance unscaled pixels.
    void findNearestCurvePoint(const double p[2], double out[2], bool onlyCurrent, double maxDistance) const;
    // The height (0 bottom, 1 top of the content) of curve id (-1: the first
    // sum) at x, a fraction of the content width, by Catmull-Rom between the
    // points; the default and found false without such a curve or outside it.
    double getCurveYAt(int32_t id, bool* found, double x, double fallback) const;

    // \name State
    // "brush-size-current", "brush-size-summary", "brush-size-weighted"
    double brushSizeCurrent = 0.0;
    double brushSizeSummary = 0.0;
    double brushSizeWeighted = 0.0;
    CObjArray<CToneColor> toneColors;
    double colorizedBandsOpacity = 1.0;
    double colorizedBandsOpacityDamping = 0.0; // "colorized-bands-opacity-damping"
    CColor* colorizedBandsColorModifier = nullptr;
    int32_t currentAltFilter = -1;
    int32_t currentAltGroup = -1;
    int32_t currentGraph = -1;
    CArray<int32_t> currentBands;
    CTarget<CControlSurfaceExtern*> controlSurface;
    CArray<const CBrush*> brushes;
    CArray<const CColor*> curveColors;
    CArray<double> bandOpacities;
    double fadeProgress = 0.0;
    double fadeTime = 0.0; // "fade-time", seconds
    CTarget<CUpdateTimer*> fadeTimer;
    double fadeStart = 0.0;
    CObjArray<CGraphCurve> curves;
    double areaX = 0.0;
    double areaY = 0.0;
    double lastGroupChange = 0.0;
    bool isEmptyFilterResponseShown = false;
    bool isFading = false;
    bool isGluedMode = false;
    bool isShowAllGraphs = false;
    bool isSimpleXyParamMode = false;
    bool isSumIgnoresCurrentGraph = false;
    bool isSweepMode = false;
    bool isUseWeights = false;
    CTarget<CMinMax*> minMaxFreq;
    CTarget<CMinMax*> minMaxGain;
    bool frequencyRangeDirty = true;
    bool curvesDirty = true;
    bool sumDirty = true;
    // A link, not a pointer: the selector may be released before the graph.
    CTarget<CParamGroupSelector*> groupSelector;
    int32_t previousGraph = -1;
    CArray<int32_t> previousBands;
    CTarget<CFilterResponse*> filterResponse;
    CTarget<CFilterResponse*> filterResponseAltCurrent;
    CTarget<CFilterResponse*> filterResponseAltSummary;
    int32_t summaryAltGroup = -1;
    double zeroLevel = 0.5;
    CTarget<CRuler*> zeroLevelRuler;
    CObjArray<CCurveDraw> fills;
    // Per band of the main response, grown on demand; nothing draws them.
    CArray<CGraphHighlight> highlights;

private:
    void markCurvesDirty();
    double windowScale() const noexcept;
    bool inCurrent(int32_t band) const noexcept;
    bool inPrevious(int32_t band) const noexcept;
    CColor* modifierColor();
};

} // namespace zun
