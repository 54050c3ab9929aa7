// "ui:filter-response": the model behind the graph's response curves. From the
// band parameters (its UI-parameter children with a "genname"), the filter-type
// and filter-count parameters and the filters' sample rate (a
// "ui:sample-rate-monitor"), it evaluates the audio side's filter generators
// ("gen-array", indexed by filter type; "gen-array-points" for spline curves)
// on a logarithmic frequency grid that the graph sets: one curve per spline
// filter ("spline-filters"), then one per band, the sum of all curves, and per
// band a display curve scaled by the band's dynamics level, which its
// level-meter listener children report.
//
// With a "dyn-param" child (the bands' dynamic range, linear) and
// "dyn-gen-index" (the generator of the unit band-pass the audio side's dynamic
// branch adds), a band's display curve is what that branch makes of it: the
// static response plus (dyn - 1) x (1 - level) x the band-pass, summed as
// complex responses, the level being the gain the dynamics report (1: idle).
// The sum and the band curves then follow the dynamics.
//
// Nothing is computed on a notification: changes mark curves dirty and send
// "update"; the accessors recompute what is dirty. Returned arrays stay the
// model's and are valid until the next call that recomputes them. Main thread
// only; FIR sections are spread over the worker threads inside one call.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Core/Text/CString.h"
#include "UI/Controls/Analysis/CFilterResponseSection.h"
#include "UI/Controls/Analysis/CLevelMeterListenerOwner.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zun
{

class CAudioFilterGenArray;
struct CAudioFilterDesign;
class CSampleRateMonitor;
class CWindowSharedData;

struct CFilterResponseCurve
{
    bool isDirty = true;    // the response must be recomputed
    bool isChanged = false; // the display curve must be recomputed
    double lastFrameTime = 0.0;
    double levelTime = 0.0; // UI time of the last level update
    double level = 1.0;     // 1: the full response, 0: flat
    CArray<double> power;   // |H|^2 per grid point
    CArray<double> db;
    CArray<double> displayDb; // empty while the level is 0.99 or more
    // The dynamics model's complex responses (static band, unit band-pass),
    // empty while the band's dynamic range is flat.
    CArray<double> staticRe, staticIm, passRe, passIm;
    double dynRange = 1.0; // linear dynamic range the complex responses were made for
};

class CFilterResponse : public CObject, public CUIParamUpdateHandler, public CLevelMeterListenerOwner
{
public:
    using CObject::operator new;
    using CObject::operator delete;

    // Rate assumed while the monitor does not know one (or is missing).
    static constexpr double kDefaultSampleRate = 44100.0;
    // Most band curves a filter-count parameter can ask for.
    static constexpr int32_t kMaxBandCurves = 1024;

    CFilterResponse() noexcept = default;
    ~CFilterResponse() override;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    // Collects the level-meter listener children.
    [[nodiscard]] CError* initChilds() override;

    [[nodiscard]] virtual CError* onSampleRateChange();

    // \name UI parameters (legacy mode)
    void attachUIParam(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;

    // \name Listener owner
    bool isRawData() override { return true; }
    void onBandUpdate(int32_t listenerIndex, int32_t band, double time) override;

    // \name For the graph
    // Only a changed value dirties the curves.
    void setFrequencyGrid(int32_t count, double low, double high);
    int32_t getCurveCount() const noexcept { return int32_t(m_curves.size()); }
    // The summed dB curve, null without curves.
    const CArray<double>* getSummary(bool excludeLast);
    // The curve's dB values, null when out of range or empty.
    const CArray<double>* getCurve(int32_t index);
    // The level-mixed curve (the plain one at full level), null out of range,
    // when empty, or when no level arrived for "inactive-timeout" seconds.
    const CArray<double>* getDisplayCurve(int32_t index);
    void invalidateSum() noexcept { m_isSumDirty = true; }
    // True when the band curves follow the dynamics (a "dyn-param" is bound).
    bool hasDynamicsModel() const noexcept { return m_dynParam != nullptr && m_dynGenIndex >= 0; }

    // Adds one section's |H|^2 on the grid (see CFilterResponseSection.h); the
    // owner's cache holds the grid's tables.
    static void addSectionResponse(double w0, double ratio, CFilterResponse* owner,
                                   const CAudioFilterStage& stage, double* power, double* db,
                                   int32_t pointCount, bool isSet);

    // \name State (tests and diagnostics)
    const CFilterResponseCurve* curve(int32_t index) const;
    int32_t splineCount() const noexcept { return m_splineFilters.count(); }
    bool isSumDirty() const noexcept { return m_isSumDirty; }
    const CFilterResponseTrigCache& trigCache() const noexcept { return m_trigCache; }
    // The grid the graph set: point count and its end frequencies in Hz.
    int32_t gridPointCount() const noexcept { return m_pointCount; }
    double gridLowFrequency() const noexcept { return m_lowFrequency; }
    double gridHighFrequency() const noexcept { return m_highFrequency; }
    // Processors the FIR evaluation assumes; 0 (the default) asks the machine.
    void setProcessorCount(uint32_t count) noexcept { m_processors = count; }

private:
    void updateCurveCount();
    void setAllDirty();
    void sendUpdate();
    void computeCurve(int32_t index);
    void ensureComputed(CFilterResponseCurve& c, int32_t index);
    // Recomputes the display curve when its level or response changed.
    void updateDisplay(CFilterResponseCurve& c);
    bool isLevelLive(const CFilterResponseCurve& c);
    void computeDynamics(CFilterResponseCurve& c, int32_t band, const CAudioFilterDesign& design,
                         std::vector<double>& values, double sr, double w0, double ratio, int32_t m);
    double filterRate();
    double uiTime();
    int32_t bandParamIndex(CUIParam* param) const;

    int32_t m_filterCount = 1;
    bool m_isSumDirty = true;
    CUIParam* m_filterCountParam = nullptr;
    CTreeMap<CString, int> m_genNameIndex;
    std::vector<std::unique_ptr<CFilterResponseCurve>> m_curves;
    CUIParam* m_filterTypeParam = nullptr;
    CTarget<CAudioFilterGenArray*> m_genArray;
    CTarget<CAudioFilterGenArray*> m_genArrayPoints;
    double m_inactiveTimeout = 0.0;
    CArray<uint8_t> m_bandParamIsSpline;
    double m_highFrequency = 1.0;
    double m_lowFrequency = 0.1;
    CArray<CUIParam*> m_bandParams;
    int32_t m_pointCount = 0;
    CObjArray<CString> m_splineFilters;
    CTarget<CSampleRateMonitor*> m_sampleRateMonitor;
    CArray<double> m_sum;
    CTarget<CWindowSharedData*> m_windowSharedData;
    CFilterResponseTrigCache m_trigCache;
    uint32_t m_processors = 0;
    CUIParam* m_dynParam = nullptr;
    int32_t m_dynGenIndex = -1;
};

} // namespace zun
