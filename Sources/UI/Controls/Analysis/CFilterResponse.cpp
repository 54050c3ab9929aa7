/*
 * Turns filter parameters into response curves in dB over a logarithmic frequency grid. Parameter,
 * sample-rate and grid changes set isDirty on the curves they touch, mark the sum dirty and send
 * "update"; the next getter then runs ensureComputed(), which calls computeCurve() and, for bands
 * with a dynamics model, computeDynamics(). Level reports arrive separately through onBandUpdate()
 * and set only isChanged, so updateDisplay() can remix a band without designing its filter again.
 * Spline curves come first in m_curves, so band b is curve splines + b throughout. Code that
 * dirties a curve must dirty the sum as well, because getSummary() returns its cached array while
 * m_isSumDirty is false.
 */
#include "UI/Controls/Analysis/CFilterResponse.h"

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "UI/Controls/Analysis/CLevelMeterListener.h"
#include "UI/Controls/Analysis/CSampleRateMonitor.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Views/ViewRounding.h"
#include "UI/Windows/CWindowSharedData.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

namespace zun
{

namespace
{

// 20 / ln 10.
constexpr double kDb20PerLn = 8.685889638065035;

// Leaves displayDb alone: ensureComputed() has set isChanged by then, and updateDisplay() clears
// displayDb once it finds no power values.
void emptyCurve(CFilterResponseCurve& c) noexcept
{
    c.power.clear();
    c.db.clear();
    c.staticRe.clear();
    c.staticIm.clear();
    c.passRe.clear();
    c.passIm.clear();
}

// H(e^jw) of a cascade; a stage shape the closed forms do not know counts as 1.
std::complex<double> complexResponseAt(const CAudioFilterDesign& design, double w) noexcept
{
    std::complex<double> h(1.0, 0.0);
    // e^-jw, a delay of one sample; its powers weight the coefficients in turn.
    const std::complex<double> z1 = std::polar(1.0, -w);
    for (int32_t s = 0; s < design.stages.count(); ++s)
    {
        const CAudioFilterStage& st = *design.stages[s];
        const int32_t nb = st.first.count(), na = st.second.count();
        std::complex<double> num(0.0, 0.0), den(1.0, 0.0), zk(1.0, 0.0);
        if (na == 0)
        {
            // No feedback coefficients: a plain FIR sum over a denominator of 1.
            for (int32_t k = 0; k < nb; ++k, zk *= z1)
                num += st.first[k] * zk;
        }
        else if ((nb == 3 && na == 2) || (nb == 2 && na == 1))
        {
            for (int32_t k = 0; k < nb; ++k, zk *= z1)
                num += st.first[k] * zk;
            // The leading denominator coefficient is an implied 1 and is not stored, so second[0]
            // belongs to z^-1 and the powers restart at z1. With first = {0.5, 0} and second =
            // {-0.5}, w = 0 gives 0.5 / (1 - 0.5) = 1.
            zk = z1;
            for (int32_t k = 0; k < na; ++k, zk *= z1)
                den += st.second[k] * zk;
        }
        else
        {
            continue;
        }
        h *= num / den;
    }
    return h;
}

// Samples the cascade at w0, w0 * ratio, w0 * ratio^2 and so on. Callers must pass the w0, ratio
// and m of the power curve, since updateDisplay() combines the arrays index by index.
void complexResponse(const CAudioFilterDesign& design, double w0, double ratio, int32_t m, CArray<double>& re,
                     CArray<double>& im)
{
    re.setCountUninitialised(m);
    im.setCountUninitialised(m);
    double w = w0;
    for (int32_t k = 0; k < m; ++k, w *= ratio)
    {
        const std::complex<double> h = complexResponseAt(design, w);
        re[k] = h.real();
        im[k] = h.imag();
    }
}

} // namespace

CFilterResponse::~CFilterResponse()
{
    m_windowSharedData.release();
    m_sampleRateMonitor.release();
    m_genArray.release();
    m_genArrayPoints.release();
}

void CFilterResponse::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    addFieldAttr<&CFilterResponse::m_inactiveTimeout>(desc, "inactive-timeout");
    desc.addEvent<CFilterResponse, &CFilterResponse::onSampleRateChange>("sample-rate-change");
}

CError* CFilterResponse::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_windowSharedData.init(this, CString("ui.window-shared-data"), CString(), nullptr, CString());
    m_windowSharedData.isRequired = true;
    m_sampleRateMonitor.init(this, CString(), CString(), nullptr, CString("sample-rate-monitor"));
    m_sampleRateMonitor.isRequired = true;
    // The monitor's "update" arrives here as "sample-rate-change", the event name
    // initHandlerTable() ties to onSampleRateChange(); the two strings must stay equal.
    m_sampleRateMonitor.listen(CString("update"), CString("sample-rate-change"));
    m_genArray.init(this, CString(), CString(), nullptr, CString("gen-array"));
    m_genArray.isRequired = true;
    m_genArrayPoints.init(this, CString(), CString(), nullptr, CString("gen-array-points"));

    // An absent attribute becomes -1 and not 0, because 0 is a valid generator index and
    // hasDynamicsModel() tests for >= 0.
    m_dynGenIndex = getAttrString("dyn-gen-index").isEmpty() ? -1 : getAttrInt("dyn-gen-index");
    // The fixed band count, used while no active filter-count parameter supplies one.
    m_filterCount = std::clamp<int32_t>(getAttrInt("filter-count"), 1, kMaxBandCurves);
    m_highFrequency = 1.0;
    m_lowFrequency = 0.1;
    m_isSumDirty = true;
    m_pointCount = 0;

    m_splineFilters.clear();
    CObjArray<CString> parts;
    getAttrString("spline-filters").split(parts, ' ', true);
    for (int i = 0; i < parts.count(); ++i)
        if (!parts[i].isEmpty())
            m_splineFilters.add(parts[i]);
    // Spline curves can exist before any parameter is attached. Without them the curves are first
    // created from attachUIParam().
    if (m_splineFilters.count() >= 1)
        updateCurveCount();
    return nullptr;
}

CError* CFilterResponse::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    if (CError* e = initOwner(this))
        return passError(e, getFullName());
    return nullptr;
}

// Errors from listeners end here, since several callers, such as setFrequencyGrid() and
// onBandUpdate(), return void and cannot pass them on.
void CFilterResponse::sendUpdate()
{
    reportAndDeleteErrors(sendEvent(CString("update"), false));
}

// Sends nothing itself; the caller follows with sendUpdate(). The display curves need no flag
// here, because ensureComputed() sets isChanged when it recomputes.
void CFilterResponse::setAllDirty()
{
    for (auto& c : m_curves)
        c->isDirty = true;
    m_isSumDirty = true;
}

// Matches the number of curves to the parameters. A count parameter of 4 with 2 spline filters
// gives 6 curves, the last 4 being bands. An unchanged count returns without an "update", so
// callers may run this freely.
void CFilterResponse::updateCurveCount()
{
    const int32_t splines = m_splineFilters.count();
    int32_t n = m_filterCount;
    if (m_filterCountParam && m_filterCountParam->isActive() && m_filterCountParam->currentGroup() >= 0)
    {
        // The value is capped as a double before the cast, so a huge parameter value cannot
        // overflow int32_t.
        const double v = roundHalfAway(m_filterCountParam->getValue(0, -1).v[0]);
        n = v >= 0.0 ? int32_t(std::min<double>(v, kMaxBandCurves)) : 0; // NaN gives 0
    }
    int32_t wanted = n + splines;
    // One inactive band parameter removes all curves, splines included, as the generators would
    // lack one of their inputs. Once all are active again the curves are new objects: dirty and at
    // level 1.
    if (m_bandParams.count() > 0)
        for (CUIParam* p : m_bandParams)
            if (!p->isActive())
            {
                wanted = 0;
                break;
            }
    if (wanted == getCurveCount())
        return;
    // Shrinking takes curves from the end, so the remaining ones keep their index, their response
    // and their level.
    while (getCurveCount() > wanted)
        m_curves.pop_back();
    while (getCurveCount() < wanted)
        m_curves.push_back(std::make_unique<CFilterResponseCurve>());
    m_isSumDirty = true;
    sendUpdate();
}

// Sorts a parameter into its role by name; one with neither a known name nor a "genname" is
// ignored. A band parameter's position in m_bandParams is also its slot in the value array handed
// to the generators, and m_genNameIndex maps the genname to that slot.
void CFilterResponse::attachUIParam(CUIParam* param)
{
    const CString name = param->getName();
    if (name == "filter-count-param")
    {
        m_filterCountParam = param;
    }
    else if (name == "filter-type-param")
    {
        m_filterTypeParam = param;
    }
    else if (name == "dyn-param")
    {
        m_dynParam = param;
    }
    else
    {
        const CString& genName = param->getAttrString("genname");
        if (!genName.isEmpty())
        {
            const int32_t index = m_bandParams.count();
            const bool isSpline = param->getAttrBool("is-spline");
            m_bandParams.add(param);
            m_bandParamIsSpline.add(isSpline ? 1 : 0);
            m_genNameIndex[genName] = index;
            const int32_t splines = m_splineFilters.count();
            // Spline parameters must be attached before the band parameters, because
            // onUIParamChange() uses a spline parameter's index directly as its curve index. A
            // wrong order is only logged; the parameter stays registered.
            if ((isSpline && index >= splines) || (!isSpline && index < splines))
            {
                char line[512];
                std::snprintf(line, sizeof line, "Invalid filter '%s' precedence.",
                              genName.toNarrow().c_str());
                logLineWithContext(line, getFullName());
            }
        }
    }
    updateCurveCount();
}

// Activity of the band parameters and of the count parameter decides how many curves exist, so
// either transition recounts them.
void CFilterResponse::onUIParamActivate(CUIParam*)
{
    updateCurveCount();
}

void CFilterResponse::onUIParamDeactivate(CUIParam*)
{
    updateCurveCount();
}

int32_t CFilterResponse::bandParamIndex(CUIParam* param) const
{
    for (int32_t i = 0; i < m_bandParams.count(); ++i)
        if (m_bandParams[i] == param)
            return i;
    return -1;
}

CError* CFilterResponse::onUIParamChange(CUIParam* param, int32_t first, int32_t count)
{
    if (param == m_filterCountParam)
    {
        updateCurveCount();
        return nullptr;
    }
    const int32_t index = bandParamIndex(param);
    // A spline parameter's items are the points of one curve, so first and count do not matter:
    // the whole curve is redone.
    if (index >= 0 && m_bandParamIsSpline[index])
    {
        if (index < getCurveCount())
            m_curves[size_t(index)]->isDirty = true;
        m_isSumDirty = true;
        sendUpdate();
        return nullptr;
    }
    // For these parameters an item is a band, so the changed range maps to curves. With 2 splines,
    // 6 curves, first = 1 and count = 2, curves 3 and 4 become dirty. A count of 0 or less means
    // every band.
    if (param == m_filterTypeParam || (param == m_dynParam && param) || index >= 0)
    {
        const int32_t splines = m_splineFilters.count();
        const int32_t curves = getCurveCount();
        int64_t from = splines, to = curves;
        if (count > 0)
        {
            // 64-bit sums keep a large first or count from overflowing before the limit to the
            // curve count applies.
            from = int64_t(splines) + first;
            to = std::min<int64_t>(from + count, curves);
        }
        for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i)
            m_curves[size_t(i)]->isDirty = true;
        m_isSumDirty = true;
        sendUpdate();
    }
    return nullptr;
}

// The generators take the sample rate as an input and the grid's angular frequencies depend on it,
// so no curve survives a change.
CError* CFilterResponse::onSampleRateChange()
{
    setAllDirty();
    sendUpdate();
    return nullptr;
}

void CFilterResponse::setFrequencyGrid(int32_t count, double low, double high)
{
    bool changed = false;
    if (count != m_pointCount)
    {
        m_pointCount = count;
        changed = true;
    }
    if (low != m_lowFrequency)
    {
        m_lowFrequency = low;
        changed = true;
    }
    if (high != m_highFrequency)
    {
        m_highFrequency = high;
        changed = true;
    }
    if (!changed)
        return;
    setAllDirty();
    sendUpdate();
}

// Only a negative rate means unknown. A rate of 0 is passed on, and computeCurve() then leaves the
// curve empty because it lies below twice the low frequency.
double CFilterResponse::filterRate()
{
    // A missing monitor counts as a rate not known yet.
    CSampleRateMonitor* monitor = m_sampleRateMonitor.get();
    const double rate = monitor ? monitor->filterSampleRate : -1.0;
    return rate < 0.0 ? kDefaultSampleRate : rate;
}

double CFilterResponse::uiTime()
{
    CWindowSharedData* shared = m_windowSharedData.get();
    return shared ? shared->uiTime() : 0.0;
}

// Gives the curve as it stands, without recomputing, so a dirty one still shows its earlier
// values.
const CFilterResponseCurve* CFilterResponse::curve(int32_t index) const
{
    return index >= 0 && index < getCurveCount() ? m_curves[size_t(index)].get() : nullptr;
}

// Static, so it takes the owner whose trig cache and processor count the section evaluation works
// with.
void CFilterResponse::addSectionResponse(double w0, double ratio, CFilterResponse* owner,
                                         const CAudioFilterStage& stage, double* power, double* db,
                                         int32_t pointCount, bool isSet)
{
    filterresponse::addSectionResponse(w0, ratio, owner->m_trigCache, stage, power, db, pointCount, isSet,
                                       owner->m_processors);
}

// Designs the filter of one curve and evaluates it on the grid. It first gathers the generator's
// named inputs, from a spline's points or from the band's item of each parameter, then fills power
// and db. Called through ensureComputed(), which has already checked the dirty flag.
void CFilterResponse::computeCurve(int32_t index)
{
    CFilterResponseCurve& c = *m_curves[size_t(index)];
    if (m_pointCount <= 0)
    {
        emptyCurve(c);
        return;
    }
    const int32_t splines = m_splineFilters.count();
    const int32_t n = m_bandParams.count();
    // One slot per band parameter plus two for "element-size" and "element-count", which only
    // spline curves fill; for bands they stay 0.
    std::vector<double> values(size_t(n) + 2, 0.0);
    // Declared at function level because passThrough points into it until generate() has returned.
    std::vector<double> pointData;
    CAudioFilterGen* generator = nullptr;
    void* passThrough = nullptr;

    if (index < splines)
    {
        const auto* entry = m_genNameIndex.find(m_splineFilters[index]);
        CUIParam* p = entry && entry->value >= 0 && entry->value < n ? m_bandParams[entry->value] : nullptr;
        if (!p || !p->bridge() || p->currentGroup() < 0)
        {
            emptyCurve(c);
            return;
        }
        CParamBridge* bridge = p->bridge();
        const int group = bridge->effectiveGroup(p->currentGroup());
        const int size = bridge->elementSize();
        const int items = bridge->getItemCount(group);
        pointData.assign(size_t(std::max(0, items)) * size_t(std::max(0, size)), 0.0);
        double item[4];
        for (int i = 0; i < items && size > 0; ++i)
        {
            const int got = bridge->getValues(group, i, item);
            // Items lie one after another: with size 3, component 1 of item 2 lands at 2 * 3 + 1 =
            // 7. Components the bridge does not deliver stay 0.
            for (int k = 0; k < got && k < size; ++k)
                pointData[size_t(i) * size_t(size) + size_t(k)] = item[k];
        }
        // Splines read item 0 of every band parameter, as they have no band of their own.
        for (int32_t j = 0; j < n; ++j)
            values[size_t(j)] = m_bandParams[j]->getValue(0, -1).v[0];
        values[size_t(n)] = size;
        values[size_t(n) + 1] = items;
        // Written on every spline computation, because n grows as parameters are attached and the
        // two slots move with it.
        m_genNameIndex[CString("element-size")] = n;
        m_genNameIndex[CString("element-count")] = n + 1;
        CAudioFilterGenArray* array = m_genArrayPoints.get();
        if (!array)
        {
            logLineWithContext("CFilterResponse :: GenArrayPoints is NULL", getFullName());
            return;
        }
        generator = array->getGen(0);
        passThrough = pointData.data();
    }
    else
    {
        const int32_t band = index - splines;
        if (!m_filterTypeParam || !m_filterTypeParam->isActive())
        {
            emptyCurve(c);
            return;
        }
        for (int32_t j = 0; j < n; ++j)
            values[size_t(j)] = m_bandParams[j]->getValue(band, -1).v[0];
        CAudioFilterGenArray* array = m_genArray.get();
        if (!array)
        {
            logLineWithContext("CFilterResponse :: GenArray is NULL", getFullName());
            return;
        }
        const double type = roundHalfAway(m_filterTypeParam->getValue(band, -1).v[0]);
        // The range test comes before the cast, as converting an out-of-range double to int is
        // undefined. NaN fails it too and yields an empty curve.
        generator = type >= 0.0 && type < 2147483647.0 ? array->getGen(int(type)) : nullptr;
    }

    const double sr = filterRate();
    // Below this rate even the lowest grid frequency lies above Nyquist, so there is nothing to
    // evaluate.
    if (!generator || sr < 2.0 * m_lowFrequency)
    {
        emptyCurve(c);
        return;
    }
    CAudioFilterDesign design;
    const CAudioFilterValues designValues{uint32_t(values.size()), values.data()};
    // Generators find an input by name, then index, then value: if "freq" was the second band
    // parameter attached, its value is values[1].
    const CAudioFilterGenParams params{&m_genNameIndex, &designValues, passThrough};
    generator->generate(design, params, nullptr, sr);

    // Low 20 Hz, high 20000 Hz and 4 points give a ratio of 10: 20, 200, 2000 and 20000 Hz. At a
    // rate of 32000, pi / w0 is 800 and ln 800 / ln 10 is about 2.9, so m = 3 and the 20000 Hz
    // point is dropped.
    const double w0 = 2.0 * std::numbers::pi * m_lowFrequency / sr;
    const double step = std::log(m_highFrequency / m_lowFrequency) / double(m_pointCount - 1);
    const double ratio = std::exp(step);
    // The grid stops at the last point below the Nyquist frequency; one point
    // (an infinite step) and a grid above it give none.
    const double below = std::ceil(std::log(std::numbers::pi / w0) / step);
    int32_t m = 0;
    if (below > 0.0)
        m = below >= double(m_pointCount) ? m_pointCount : int32_t(below);
    // The arrays start uninitialised, so each path below must write all m points; the section loop
    // does so by letting stage 0 set the values and later stages build on them.
    c.power.setCountUninitialised(m);
    c.db.setCountUninitialised(m);
    const int32_t stages = design.stages.count();
    const bool isBand = index >= splines;
    // A design without stages passes the signal unchanged: a gain of 1, or 0 dB.
    if (stages == 0)
    {
        for (int32_t k = 0; k < m; ++k)
        {
            c.power[k] = 1.0;
            c.db[k] = 0.0;
        }
        if (isBand && hasDynamicsModel())
            computeDynamics(c, index - splines, design, values, sr, w0, ratio, m);
        return;
    }
    for (int32_t s = 0; s < stages; ++s)
        addSectionResponse(w0, ratio, this, *design.stages[s], c.power.begin(), c.db.begin(), m, s == 0);

    // The band's own frequency gets its exact value, so a peak or notch is drawn
    // at its height; only a frequency inside the open band (0, Nyquist) has a
    // place on the grid.
    const auto* freq = m_genNameIndex.find(CString("freq"));
    if (freq && freq->value >= 0 && freq->value < int(values.size()))
    {
        const double f = values[size_t(freq->value)];
        if (f > 0.0 && f < sr * 0.5)
        {
            double p = 0.0, d = 0.0;
            for (int32_t s = 0; s < stages; ++s)
                addSectionResponse(2.0 * std::numbers::pi * f / sr, ratio, this, *design.stages[s], &p, &d, 1,
                                   s == 0);
            // Inverts the grid formula to find the nearest point. On 20 to 20000 Hz with 4 points,
            // 1000 Hz gives 3 * ln 50 / ln 1000 = 1.7, so point 2 takes the value. A frequency
            // outside the grid fails the test below.
            const double k = roundHalfAway(double(m_pointCount - 1) * std::log(f / m_lowFrequency) /
                                           std::log(m_highFrequency / m_lowFrequency));
            if (k >= 0.0 && k < double(m))
            {
                c.power[int32_t(k)] = p;
                c.db[int32_t(k)] = d;
            }
        }
    }
    // Must come last, since computeDynamics() overwrites the gain in values.
    if (isBand && hasDynamicsModel())
        computeDynamics(c, index - splines, design, values, sr, w0, ratio, m);
}

void CFilterResponse::computeDynamics(CFilterResponseCurve& c, int32_t band, const CAudioFilterDesign& design,
                                      std::vector<double>& values, double sr, double w0, double ratio,
                                      int32_t m)
{
    // Cleared before any early return, because updateDisplay() takes an empty passRe to mean that
    // the dynamics change nothing.
    c.staticRe.clear();
    c.staticIm.clear();
    c.passRe.clear();
    c.passIm.clear();
    const double range = m_dynParam->getValue(band, -1).v[0];
    c.dynRange = range;
    // The audio side takes the branch out of the chain inside this range.
    if (!(std::fabs(range - 1.0) > 1e-4) || m <= 0)
        return;
    CAudioFilterGenArray* array = m_genArray.get();
    CAudioFilterGen* passGen = array ? array->getGen(m_dynGenIndex) : nullptr;
    if (!passGen)
        return;
    // The unit band-pass at the band's frequency and width.
    const auto* gain = m_genNameIndex.find(CString("gain"));
    // The band's own gain would otherwise shape the band-pass too. It is already contained in the
    // static response, which throughStatic multiplies in.
    if (gain && gain->value >= 0 && gain->value < int(values.size()))
        values[size_t(gain->value)] = 1.0;
    CAudioFilterDesign pass;
    const CAudioFilterValues passValues{uint32_t(values.size()), values.data()};
    const CAudioFilterGenParams params{&m_genNameIndex, &passValues, nullptr};
    passGen->generate(pass, params, nullptr, sr);
    complexResponse(design, w0, ratio, m, c.staticRe, c.staticIm);
    complexResponse(pass, w0, ratio, m, c.passRe, c.passIm);
    // The audio side's band-pass hears the band's output, not its input: the
    // range scales the band's own gain.
    const auto throughStatic = [&c](int32_t i)
    {
        const std::complex<double> p = std::complex<double>(c.passRe[i], c.passIm[i]) *
                                       std::complex<double>(c.staticRe[i], c.staticIm[i]);
        c.passRe[i] = p.real();
        c.passIm[i] = p.imag();
    };
    for (int32_t i = 0; i < c.passRe.count() && i < c.staticRe.count(); ++i)
        throughStatic(i);
    // The band's exact frequency, as for the static curve.
    const auto* freq = m_genNameIndex.find(CString("freq"));
    if (freq && freq->value >= 0 && freq->value < int(values.size()))
    {
        const double f = values[size_t(freq->value)];
        const double k = f > 0.0 && f < sr * 0.5
                             ? roundHalfAway(double(m_pointCount - 1) * std::log(f / m_lowFrequency) /
                                             std::log(m_highFrequency / m_lowFrequency))
                             : -1.0;
        if (k >= 0.0 && k < double(m))
        {
            const double w = 2.0 * std::numbers::pi * f / sr;
            const std::complex<double> hs = complexResponseAt(design, w), hp = complexResponseAt(pass, w);
            // Runs after the loop above and stores the bare band-pass first, so the static
            // response is multiplied in exactly once at this point too.
            c.staticRe[int32_t(k)] = hs.real();
            c.staticIm[int32_t(k)] = hs.imag();
            c.passRe[int32_t(k)] = hp.real();
            c.passIm[int32_t(k)] = hp.imag();
            throughStatic(int32_t(k));
        }
    }
}

// Rebuilds displayDb from the stored responses and the current level. An empty displayDb is a
// valid result and tells the getters to use db.
void CFilterResponse::updateDisplay(CFilterResponseCurve& c)
{
    if (!c.isChanged)
        return;
    c.isChanged = false;
    if (hasDynamicsModel())
    {
        // The branch adds (dyn - 1) x band-pass of the band's output x (1 - gain),
        // the gain being what the dynamics report.
        const int32_t m = c.passRe.count();
        // A range of 2 and a level of 0.5 give k = 0.5; where static and band-pass responses are
        // both 1, the result is 1.5, about 3.5 dB. At level 1, k is 0 and the static curve is used
        // as it is.
        const double k = (c.dynRange - 1.0) * (1.0 - std::clamp(c.level, 0.0, 1.0));
        // The count check keeps complex and power arrays of different lengths from being combined.
        if (m == 0 || m != c.power.count() || std::fabs(k) < 1e-9)
        {
            c.displayDb.clear();
            return;
        }
        c.displayDb.setCountUninitialised(m);
        for (int32_t i = 0; i < m; ++i)
        {
            const double re = c.staticRe[i] + k * c.passRe[i], im = c.staticIm[i] + k * c.passIm[i];
            // The two responses can cancel, so the power is clamped before the logarithm to keep
            // the result finite.
            const double p =
                std::clamp(re * re + im * im, filterresponse::kMinGain, filterresponse::kMaxGain);
            c.displayDb[i] = 10.0 * std::log10(p);
        }
        return;
    }
    if (c.level < 0.99 && c.power.count() > 0)
    {
        c.displayDb.setCountUninitialised(c.power.count());
        // Mixes magnitudes, not decibels: with a power of 16 and a level of 0.5, 0.5 * 4 + 0.5 =
        // 2.5, about 8 dB instead of 12. Level 0 gives 0 dB everywhere.
        for (int32_t k = 0; k < c.power.count(); ++k)
            c.displayDb[k] = std::log(c.level * std::sqrt(c.power[k]) + (1.0 - c.level)) * kDb20PerLn;
    }
    else
    {
        c.displayDb.clear();
    }
}

bool CFilterResponse::isLevelLive(const CFilterResponseCurve& c)
{
    // With a timeout of 2 and a report at 10, the level counts as live up to and including 12.
    // Without window data the time stays 0, so levels do not expire.
    return !(uiTime() - m_inactiveTimeout > c.levelTime);
}

void CFilterResponse::ensureComputed(CFilterResponseCurve& c, int32_t index)
{
    if (!c.isDirty)
        return;
    // Cleared before computing and not restored if the curve ends up empty, so a failed
    // computation is not repeated on every draw but waits for the next change.
    c.isDirty = false;
    c.isChanged = true;
    computeCurve(index);
}

const CArray<double>* CFilterResponse::getCurve(int32_t index)
{
    if (index < 0 || index >= getCurveCount())
        return nullptr;
    CFilterResponseCurve& c = *m_curves[size_t(index)];
    ensureComputed(c, index);
    return c.db.count() > 0 ? &c.db : nullptr;
}

const CArray<double>* CFilterResponse::getDisplayCurve(int32_t index)
{
    if (index < 0 || index >= getCurveCount())
        return nullptr;
    CFilterResponseCurve& c = *m_curves[size_t(index)];
    // Checked before any work, so an idle band costs nothing; a dirty curve stays dirty until
    // something else asks for it.
    if (!isLevelLive(c))
        return nullptr;
    ensureComputed(c, index);
    updateDisplay(c);
    if (c.displayDb.count() > 0)
        return &c.displayDb;
    return c.db.count() > 0 ? &c.db : nullptr;
}

// Adds the curves in dB, which equals multiplying their gains as in a chain: +6 and -2 give +4.
// The cache does not record excludeLast, so another value takes effect only once the sum is dirty,
// for instance after invalidateSum().
const CArray<double>* CFilterResponse::getSummary(bool excludeLast)
{
    const int32_t curves = getCurveCount();
    if (curves == 0)
        return nullptr;
    for (int32_t i = 0; i < curves; ++i)
        ensureComputed(*m_curves[size_t(i)], i);
    if (!m_isSumDirty)
        return &m_sum;
    m_isSumDirty = false;
    const int32_t n = excludeLast ? curves - 1 : curves;
    // With the dynamics model a band whose level is live adds what the
    // dynamics make of it.
    const auto shown = [&](int32_t i) -> const CArray<double>&
    {
        CFilterResponseCurve& c = *m_curves[size_t(i)];
        if (!hasDynamicsModel() || !isLevelLive(c))
            return c.db;
        updateDisplay(c);
        return c.displayDb.count() > 0 ? c.displayDb : c.db;
    };
    // Also fetched when curve 0 is excluded, because its length then sizes the flat sum.
    const CArray<double>& first = shown(0);
    int32_t m = first.count();
    for (int32_t i = 1; i < n; ++i)
    {
        const int32_t count = shown(i).count();
        // The sum is as long as the shortest curve that has data; an empty one after the first
        // neither shortens it nor adds to it.
        if (count >= 1 && count < m)
            m = count;
    }
    m_sum.setCountUninitialised(m);
    if (n < 1)
    {
        // Curve 0 is the excluded one: nothing is left to sum.
        for (int32_t k = 0; k < m; ++k)
            m_sum[k] = 0.0;
        return &m_sum;
    }
    for (int32_t k = 0; k < m; ++k)
        m_sum[k] = first[k];
    for (int32_t i = 1; i < n; ++i)
    {
        const CArray<double>& db = shown(i);
        if (db.count() < 1)
            continue;
        for (int32_t k = 0; k < m; ++k)
            m_sum[k] += db[k];
    }
    return &m_sum;
}

// Takes over the levels a listener reports. Band -1 resets all bands to the full response; other
// values name the band whose report this is.
void CFilterResponse::onBandUpdate(int32_t listenerIndex, int32_t band, double time)
{
    const int32_t splines = m_splineFilters.count();
    const int32_t curves = getCurveCount();
    if (band == -1)
    {
        for (int32_t i = splines; i < curves; ++i)
        {
            m_curves[size_t(i)]->level = 1.0;
            m_curves[size_t(i)]->isChanged = true;
        }
        if (hasDynamicsModel())
            m_isSumDirty = true;
        sendUpdate();
        return;
    }
    const int64_t c = int64_t(splines) + band;
    if (c >= 0 && c < curves)
    {
        CFilterResponseCurve& curve = *m_curves[size_t(c)];
        // Reports older than the last accepted one for this band are dropped; an equal time still
        // passes.
        if (time < curve.lastFrameTime)
            return;
        curve.lastFrameTime = time;
        curve.levelTime = uiTime();
    }
    if (listenerIndex < 0 || listenerIndex >= listeners.count())
        return;
    const CLevelMeterListener* listener = listeners[listenerIndex];
    const int32_t bands = listener->bandCount();
    if (bands == 0)
        return;
    // A band the listener has no data for counts as idle at level 1, as do the bands beyond its
    // count.
    for (int32_t k = 0; k < bands && splines + k < curves; ++k)
        m_curves[size_t(splines + k)]->level =
            listener->bandHasData[size_t(k)] ? listener->bandValue[size_t(k)] : 1.0;
    for (int32_t i = splines + bands; i < curves; ++i)
        m_curves[size_t(i)]->level = 1.0;
    if (c >= 0 && c < curves)
        m_curves[size_t(c)]->isChanged = true;
    // Without the dynamics model the sum uses the plain db curves, which do not depend on levels,
    // so it stays valid.
    if (hasDynamicsModel())
        m_isSumDirty = true;
    sendUpdate();
}

} // namespace zun
