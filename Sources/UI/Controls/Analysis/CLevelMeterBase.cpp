/*
 * Holds what a level meter needs around its drawing: listener setup, a combined summary,
 * per-channel thresholds and a freeze hold. init reads the attributes and links; initChilds then
 * insists on at least one listener and feeds it an already attached frequency parameter. After
 * that, parameter changes and events push counts or holds into every listener and rebuild the
 * thresholds. updateSummary works the other way: it pulls levels from the first listener alone,
 * exports one text per channel and publishes the combined peak and value as attributes.
 */
#include "UI/Controls/Analysis/CLevelMeterBase.h"
#include "Core/Tools/Numbers.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "UI/Controls/Analysis/CLevelMeterListener.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"

#include <cmath>
#include <cstdio>

namespace zun
{

namespace
{

// Compares code points directly, because the C library's isdigit is undefined for values outside
// the unsigned char range.
bool isDigit(uint32_t c) noexcept
{
    return c >= '0' && c <= '9';
}

} // namespace

CLevelMeterBase::~CLevelMeterBase()
{
    m_outValueList.release();
    m_freezeSource.release();
    m_groupSelector.release();
}

void CLevelMeterBase::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    // Thresholds are read per band, so a write to this attribute has to rebuild them.
    addFieldAttrHook<&CLevelMeterBase::bandIndex, &CLevelMeterBase::updateThresholds, CAttrHookWhen::kAlways,
                     &attrIntTextOrZero>(desc, "accept-single-band");
    desc.addEventWithArgs<CLevelMeterBase, &CLevelMeterBase::onFreeze>("freeze");
    // The name must match the one m_groupSelector listens with in init, or a new group selection
    // never reaches onGroupChange.
    desc.addEvent<CLevelMeterBase, &CLevelMeterBase::onGroupChange>("group-change");
}

// Accepts literal text, "%%" pairs and exactly one floating-point conversion, since formatValue
// passes a single double. "%.1f" and "%+6.2f" pass; "%d", "%*f", "%lf", two conversions or a lone
// % at the end fail.
bool CLevelMeterBase::isValidOutFormat(const CString& text) noexcept
{
    int conversions = 0;
    const int n = text.length();
    for (int i = 0; i < n; ++i)
    {
        if (text.charAt(i) != '%')
            continue;
        ++i;
        if (i < n && text.charAt(i) == '%')
            continue;
        // Leading zeros count as flags, so "%007.2f" has a one-digit width.
        while (i < n && (text.charAt(i) == '-' || text.charAt(i) == '+' || text.charAt(i) == ' ' ||
                         text.charAt(i) == '#' || text.charAt(i) == '0'))
            ++i;
        // Width and precision of at most two digits each keep every text short.
        int digits = 0;
        // Reading stops at the third digit, which is enough to reject: "%123f" leaves digits at 3.
        while (i < n && isDigit(text.charAt(i)) && digits < 3)
            ++i, ++digits;
        if (digits > 2)
            return false;
        if (i < n && text.charAt(i) == '.')
        {
            ++i;
            digits = 0;
            while (i < n && isDigit(text.charAt(i)) && digits < 3)
                ++i, ++digits;
            if (digits > 2)
                return false;
        }
        if (i >= n)
            return false;
        const uint32_t c = text.charAt(i);
        if (c != 'f' && c != 'F' && c != 'e' && c != 'E' && c != 'g' && c != 'G')
            return false;
        ++conversions;
    }
    return conversions == 1;
}

CError* CLevelMeterBase::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    m_groupSelector.init(this, CString(), CString(), nullptr, CString("group-selector"));
    m_groupSelector.isRequired = true;
    m_groupSelector.listen(CString("group-change"), CString("group-change"));

    bandIndex = getAttrInt("accept-single-band");
    isAlwaysShowAllChannels = getAttrBool("is-always-show-all-channels");
    // This is the starting value; "ui-param-show-all-channels" can change it later only while the
    // fixed flag is off.
    showAllChannels = isAlwaysShowAllChannels;
    isExportPeaks = getAttrBool("is-export-peaks");
    inverted = getAttrBool("is-inverted");
    multibandDisplay = getAttrBool("is-multiband-display");
    rawData = getAttrBool("is-raw-data");
    isSurroundCombo = getAttrBool("is-surround-combo");
    hasThresholdBridge = !getAttrString("threshold-bridge").isEmpty();
    isThresholdInverse = getAttrBool("is-threshold-inverse");
    zerobase = getAttrBool("is-zerobase");
    m_outFormat = getAttrString("out-format").toNarrow();
    // The format reaches printf: anything but one floating conversion could read
    // arguments that are not there.
    if (!m_outFormat.isEmpty() && !isValidOutFormat(m_outFormat))
        return passError(raiseError("@zunstr_CLevelMeterBase_init_InvalidOutFormat Invalid output format "
                                    "'%1'.",
                                    {m_outFormat}),
                         getFullName());
    m_outValueList.init(this, CString(), CString(), nullptr, CString("out-value-list"));
    return nullptr;
}

CError* CLevelMeterBase::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    if (CError* e = initOwner(this))
        return passError(e, getFullName());
    // Without channel routing the names stay null, and updateSummary then treats all channels
    // alike even for a surround combination.
    m_channelNames = nullptr;
    if (getAttrBool("use-channel-routing"))
        if (CError* e = findObjectByAttr(m_channelNames, CString("audio-channels-names"), false))
            return passError(e, getFullName());
    updateThresholds();
    if (listeners.count() == 0)
        return passError(
            raiseError("@zunstr_CLevelMeterBase_init_NoListeners At least one listener object is "
                       "required."),
            getFullName());
    // The parameter may have been attached before the listeners were ready, so its item count is
    // applied now. The call is virtual and reaches a derived meter's override too.
    if (m_corrFreqs)
        if (CError* e = onUIParamChange(m_corrFreqs, 0, 0))
            return passError(e, getFullName());
    return nullptr;
}

void CLevelMeterBase::detachFromParent()
{
    // A frozen meter must not leave its source switched on after it is gone. This function cannot
    // return an error, so a failure is reported here and detaching goes on.
    if (CObject* source = m_freezeSource.get())
        if (CError* e = source->setAttrInt(CString("is-active"), 0, true))
        {
            reportAndDeleteErrors(e);
        }
    CView::detachFromParent();
}

void CLevelMeterBase::attachUIParam(CUIParam* param)
{
    const CString name = param->getName();
    if (name == "ui-param-corr-freqs")
        m_corrFreqs = param;
    else if (name == "ui-param-show-all-channels")
        m_showAllChannels = param;
    else if (name == "ui-param-threshold")
        m_threshold = param;
    else if (name == "ui-param-threshold-enabled")
        m_thresholdEnabled = param;
}

CError* CLevelMeterBase::onUIParamChange(CUIParam* param, int32_t, int32_t)
{
    // Parameters that were not attached are null too, so a null argument would otherwise match the
    // first comparison and be dereferenced.
    if (!param)
        return nullptr;
    if (param == m_corrFreqs)
    {
        const int n = param->getItemCount(-1);
        for (CLevelMeterListener* l : listeners)
        {
            if (isMultibandDisplay())
                l->setBandCount(n, true);
            else
                l->setChannelCount(n);
        }
        // Runs after the counts are set, because the thresholds follow the first listener's
        // channel groups.
        updateThresholds();
    }
    else if (param == m_showAllChannels)
    {
        if (!isAlwaysShowAllChannels)
            showAllChannels = param->getValue(0, -1).v[0] >= 0.5;
    }
    else if (param == m_threshold || param == m_thresholdEnabled)
    {
        updateThresholds();
    }
    return nullptr;
}

// Channels without data are left out of both results. The channel texts are exported first, so a
// failure there leaves the previous summary in place.
CError* CLevelMeterBase::updateSummary()
{
    if (CError* e = exportChannelValues())
        return passError(e, getFullName());
    if (listeners.count() == 0)
        return nullptr;
    const CLevelMeterListener* first = listeners[0];
    const int32_t n = first->channelCount();
    double peak = 0.0, sum = 0.0;
    int counted = 0;
    for (int32_t c = 0; c < n; ++c)
    {
        double weight = 1.0;
        if (isSurroundCombo && m_channelNames)
        {
            const CString name =
                c < m_channelNames->count() ? m_channelNames->values()[c].toLower() : CString();
            // Skipped before counting, so this channel affects neither the peak nor the divisor of
            // the average.
            if (name == "lfe")
                continue;
            // The weight enters only the RMS sum, and the divisor stays the plain channel count.
            // With 0.5 on "l" and on "ls": (0.25 + 0.3525) / 2 = 0.30125, whose root is about
            // 0.549.
            if (name == "ls" || name == "rs")
                weight = 1.41;
        }
        double p = 0.0, v = 0.0;
        if (!first->getChannelPeakAndValue(c, &p, &v))
            continue;
        // The first channel with data seeds the peak; starting from 0.0 would win the minimum over
        // any positive levels.
        if (counted == 0)
            peak = p;
        else if (comboModePeak == kComboMin)
            peak = std::min(peak, p);
        else
            peak = std::max(peak, p);
        if (comboMode == kComboRms)
            sum += v * v * weight;
        else
            sum += v;
        ++counted;
    }
    if (counted > 0)
    {
        sum /= counted;
        if (comboMode == kComboRms)
            sum = std::sqrt(sum);
    }
    if (isRawData())
    {
        sumPeak = peak;
        sumValue = sum;
    }
    else
    {
        // The small offset keeps the logarithm's argument above zero, so silence, or no counted
        // channel, gives a finite low number.
        sumPeak = std::log(std::fabs(peak) + 1e-15) * kDbPerNeper;
        sumValue = std::log(std::fabs(sum) + 1e-15) * kDbPerNeper;
    }
    if (CError* e = setAttr(CString("sum-peak"), formatValue(sumPeak), true))
        return passError(e, getFullName());
    if (CError* e = setAttr(CString("sum-value"), formatValue(sumValue), true))
        return passError(e, getFullName());
    return nullptr;
}

CError* CLevelMeterBase::exportChannelValues()
{
    CValueList* list = m_outValueList.get();
    if (!list || listeners.count() == 0)
        return nullptr;
    const CLevelMeterListener* first = listeners[0];
    const int32_t n = first->channelCount();
    const int32_t groups = first->channelGroups.count();
    CObjArray<CString> texts;
    for (int32_t c = 0; c < n; ++c)
    {
        double value = -300.0;
        bool has = first->getChannelValue(c, isExportPeaks, &value);
        if (!has)
        {
            // With groups 0, 0, 1, 1 and no data on channel 1, the search takes channel 0.
            // Channels beyond the group list get no substitute.
            if (c < groups)
            {
                // A silent channel shows the first channel of its group that has data.
                for (int32_t j = 0; j < n && j < groups && !has; ++j)
                    if (j != c && first->channelGroups[j] == first->channelGroups[c])
                        has = first->getChannelValue(j, isExportPeaks, &value);
            }
        }
        // A channel with no value still adds an empty text, so list positions keep matching
        // channel indices.
        texts.add(has ? formatValue(value) : CString());
    }
    return passError(list->setValues(texts), getFullName());
}

CString CLevelMeterBase::formatValue(double value) const
{
    // Tested before the format, so such a value reads "-inf" even when an empty format gives no
    // text for others.
    if (value < -222.1)
        return CString("-inf");
    if (m_outFormat.isEmpty())
        return CString();
    char text[32];
    std::snprintf(text, sizeof text, m_outFormat.c_str(), value);
    // Drops the sign of a value that rounds to zero: -0.04 with "%.1f" prints "-0.0" and becomes
    // "0.0", while "-0.1" keeps its sign.
    if (text[0] == '-')
    {
        bool zero = true;
        for (const char* p = text + 1; *p && zero; ++p)
            zero = *p == '.' || *p == '0';
        if (zero)
            return CString(text + 1);
    }
    return CString(text);
}

// Rebuilds one threshold per entry of the first listener's channel groups and picks the current
// one. Without a threshold bridge or a listener, everything stays as it was.
void CLevelMeterBase::updateThresholds()
{
    if (!hasThresholdBridge || listeners.count() == 0)
        return;
    // Cleared before the enabled test, so switching thresholds off leaves the table empty and
    // still invalidates the view.
    thresholds.clear();
    invalidate();
    // A negative band index reads band 0.
    const int32_t b = std::max(0, bandIndex);
    if (m_thresholdEnabled && m_thresholdEnabled->getValue(b, -1).v[0] < 0.5)
        return;
    currentThreshold = 0;
    CParamGroupSelector* selector = m_groupSelector.get();
    const int32_t selected = selector ? selector->getGroupIndex() : -1;
    const CLevelMeterListener* first = listeners[0];
    int k = 0;
    for (int32_t g : first->channelGroups)
    {
        double value = 0.0;
        if (m_threshold)
        {
            bool ok = false;
            value = m_threshold->getValueText(b, 0, g, 0).toDouble(&ok);
            if (!ok || !std::isfinite(value))
                value = 0.0;
        }
        if (isThresholdInverse)
            value = -value;
        thresholds[k] = value;
        // Each match overwrites the last: with groups 0, 0, 1, 1 and group 1 selected,
        // currentThreshold ends at 3. An active parameter whose bridge has a single group keeps it
        // at 0.
        if (selector && g == selected)
        {
            CParamBridge* bridge = m_threshold ? m_threshold->bridge() : nullptr;
            if (!bridge || !m_threshold->isActive() || !bridge->isSingleGroup())
                currentThreshold = uint32_t(k);
        }
        ++k;
    }
}

CError* CLevelMeterBase::onFreeze(CAttrMap& args)
{
    // The source is remembered so that a group change or detaching can switch it off later.
    m_freezeSource.init(this, argText(args, "source"), CString(), nullptr, CString());
    bool hold = true;
    if (CAttrValue* state = findAttr(args, "state"))
    {
        bool ok = false;
        const bool on = state->getString().toBool(false, &ok);
        // The hold is the inverse of the state: one that reads as true lifts it, while false,
        // unreadable or absent holds the listeners.
        hold = ok ? !on : true;
    }
    for (CLevelMeterListener* l : listeners)
        l->setHold(hold);
    return nullptr;
}

// Ends a freeze before showing the new group. If the source cannot be switched off, the function
// returns early, with holds and thresholds unchanged.
CError* CLevelMeterBase::onGroupChange()
{
    if (CObject* source = m_freezeSource.get())
        if (CError* e = source->setAttrInt(CString("is-active"), 0, true))
            return passError(e, getFullName());
    for (CLevelMeterListener* l : listeners)
        l->setHold(false);
    updateThresholds();
    return nullptr;
}

} // namespace zun
