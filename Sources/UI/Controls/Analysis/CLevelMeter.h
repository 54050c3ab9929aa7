// "ui:level-meter": the segmented level meter. One bar of lamps per channel (or
// one combined bar), lamps laid out on a grid that the linked scale ruler is
// set to, so lamps and marks agree to the pixel, and coloured from "Zone1"
// through "Zone2" to "Zone3" by the zone values. The lamps are pre-rendered once
// per layout into a grey lamp shape and a coloured strip per bar width. New
// levels ask the window for a settle: the meter is redrawn only when the items
// it would draw change. UI thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CTarget.h"
#include "Other/Graphics/CColor.h"
#include "UI/Controls/Analysis/CLevelMeterBase.h"
#include "UI/Windows/CWindowRenderer.h"

#include <cstdint>

namespace zun
{

class CColor;
class CImageLayer;
class CMinMax;
class CRuler;
class CRulerScale;
class CSector;
struct CLayerDraw;

// One blit of a strip or lamp image, or one filled rectangle, of a frame.
struct CLevelMeterDrawItem
{
    double opacity = 1.0;
    double clipRect[4] = {0.0, 0.0, 0.0, 0.0}; // x, y, width, height; pixels from the view's corner
    int32_t x = 0;                             // window pixels
    int32_t y = 0;
    CImageLayer* layer = nullptr; // null: fill the clip with color
    CColor* color = nullptr;
    CLayerDraw* blit = nullptr; // from the frame's pool
    uint8_t hasClip = 0;
};

struct CLevelMeterLampColor
{
    double red = 0.0; // 0..1
    double green = 0.0;
    double blue = 0.0;
};

class CLevelMeter : public CLevelMeterBase, public CFrameSettler
{
public:
    // Colour slots the meter names at init.
    enum ColorSlot : int32_t
    {
        kPeak = 0,
        kPeakRed = 1,
        kThreshold = 2,
        kZone1 = 3,
        kZone2 = 4,
        kZone3 = 5,
    };

    CLevelMeter() noexcept = default;
    ~CLevelMeter() override;

    static void initHandlerTable(CClassDesc& desc);

    // New data changes it every frame: its tiles cache what lies below it and
    // draw it over that, in its place among the views, rather than throwing
    // the cache away with each frame.
    bool sectorIsDynamic() const noexcept override { return true; }

    // \name Lifecycle
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;

    // \name UI parameters ("ui-param-zone-red", "ui-param-zone-yellow", "ui-param-peaktime")
    void attachUIParam(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;
    [[nodiscard]] CError* updateSummary() override;

    // \name Density display (channel -1: reset)
    void onBandUpdate(int32_t listenerIndex, int32_t band, double time) override;
    void onChannelUpdate(int32_t listenerIndex, int32_t channel, double time) override;
    void accumulateDensity(int32_t channel, bool hasData, double level);
    void updateChannelTime(int32_t channel, double time);
    void addHistogramRuns(int32_t bar, const CArray<double>* histogram);

    // \name Drawing
    // Main thread, once per frame: turns the listener's levels into draw items.
    bool prepareDraw() override;
    // Any drawing thread; reads only the items the last prepareDraw made.
    void draw(CSector& sector) override;
    // Main thread, outside passes: invalidates the meter when new levels change
    // what it draws.
    void settleFrame() override;
    void buildDrawList();
    void setBarLevel(int32_t bar, bool hasData, int32_t source, double level);
    void addLevelRuns(int32_t bar, double level);
    // The lamp span between two levels: first lamp a with its lit fraction fa,
    // last lamp b with fb. Coordinates are clamped to -1..lampCount.
    void levelsToLamps(double l1, double l2, int32_t& a, double& fa, int32_t& b, double& fb);
    void addLampRun(int32_t bar, int32_t first, int32_t last, double value);
    void addPeakMark(int32_t bar, double peak);
    void addThresholdMark(int32_t bar);

    // \name Attributes and events
    [[nodiscard]] virtual CError* onMinMaxUpdate();
    [[nodiscard]] virtual CError* onShowRulerChannels(CAttrMap& args);
    void setDensityMode(bool on);

    // \name Knob link: the meter's mouse events drive the knob named by
    // "target-knob" (its ".knob-base"), and a drag ends with the pointer on
    // the current threshold mark.
    // The linked knob, or null without threshold marks or a knob at the path.
    CView* getTargetKnob();
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePressR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseReleaseR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseXButtonRelease(CAttrMap& args) override;
    void moveCursorToThreshold();

    // \name Layout
    // The range from "min-max"; an unresolved link keeps the previous range.
    void updateMinMax();
    [[nodiscard]] CError* updateLayout();
    // Fails with "Invalid lamp height." and keeps the previous layout.
    [[nodiscard]] CError* updateLamps();
    [[nodiscard]] CError* updateRulers();
    // The bar width in pixels for a thickness of c pixels; fills wideBars.
    int32_t layoutBars(double c);
    // The pixel position of a lamp's low corner.
    void getLampPosition(int32_t bar, int32_t lamp, bool absolute, int32_t& x, int32_t& y) const;
    // direction true: fraction to value; -0.0001 without a range.
    double valueToUnit(bool direction, double x) const noexcept;

    // \name Lamp colours and images
    [[nodiscard]] CError* updateLampColors();
    [[nodiscard]] CError* makeLampImage(int32_t barWidth, int32_t lamp, int32_t variant);
    [[nodiscard]] CError* makeStripImage(int32_t variant);
    int32_t getZoneColorIndex(int32_t zeroLamp, int32_t lamp) const noexcept;
    // Fills out with the W x H lamp shape (0xAARRGGBB) as makeLampImage builds it.
    void buildLampPixels(int32_t w, int32_t h, CArray<uint32_t>& out) const;

    // \name State
    CArray<int32_t> wideBars;
    bool isLeftMoved = false;
    bool isRightMoved = false;
    CArray<CLevelMeterLampColor> lampColors;
    CImageLayer* lampLayers[2] = {nullptr, nullptr};
    CImageLayer* stripLayers[2] = {nullptr, nullptr};
    bool isForward = true;
    bool isDensityMode = false;
    bool isFlat = false;
    bool isHalfLampMargin = false;
    bool isMinimal = false;
    bool hasRange = false;
    bool isMirroredZones = false;
    bool isPeakShown = false;
    bool isUpdateRulerScale = false;
    bool isVertical = false;
    int32_t zeroOffset = 0;
    uint32_t lampWidth = 0;
    uint32_t lampHeight = 0;
    double colorStamp = 0.0;
    double rangeMin = 0.0;
    double rangeSize = -1.0;
    double zeroPos = 0.0;
    double redPos = 0.0;
    double yellowPos = 0.0;
    int32_t lampCount = 1;
    double peakTime = 1.0;
    int32_t partialLamp = 0;
    double rulerLabelSize = 0.0;
    double zoneRed = 0.0;
    double zoneYellow = 0.0;
    CArray<CLevelMeterDrawItem> drawItems;
    CArray<int32_t> clipIndices;
    CArray<double> channelTimeStep;
    CArray<double> channelLastTime;
    CArray<double> channelLastLevel;
    CObjArray<CArray<double>> densityHistograms;

private:
    void clearDensity();
    // Meter length L (along) and thickness C (across) in pixels.
    double meterLength() const noexcept;
    double meterThickness() const noexcept;
    double windowScale() const noexcept;
    int32_t barCount() const noexcept;
    void resetDensity();
    void replaceLayers();
    CRulerScale* rulerScale();
    // The strip position across the meter for a bar, window pixels.
    int32_t barCross(int32_t bar) const noexcept;
    // Along the meter in pixels, clamped to the meter plus one lamp either side.
    double clampAlong(double position) const noexcept;

    // Whether the items the next preparation makes may draw anything.
    bool canDraw();

    CTarget<CMinMax*> m_minMax;
    CTarget<CRuler*> m_channelRuler;
    CTarget<CRuler*> m_corrRuler;
    CTarget<CRuler*> m_scaleRuler;
    CColor m_stripColor;
    CUIParam* m_peakTimeParam = nullptr;
    CUIParam* m_zoneRedParam = nullptr;
    CUIParam* m_zoneYellowParam = nullptr;
    bool m_levelsChanged = false;
    // The prepared items, kept while a settle builds the new ones in their place.
    CArray<CLevelMeterDrawItem> m_shownItems;
};

} // namespace zun
