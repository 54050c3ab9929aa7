/*
 * Turns the audio side's meter frames into peaks and values per channel and per band for the
 * owning meter. A frame that passes the name, group, channel and band filters is stored in its
 * channel's row, then combined over the bands for the channel and over the channels for the band,
 * and the owner is told of both before the summary is renewed. In raw mode a frame goes straight
 * to the owner instead. Flags and clock stamps say which channels and bands are live, and a timer
 * clears them when frames stop. Stored channel and band updates are reported only once
 * attachToOwner has set an index of 0 or more.
 */
#include "UI/Controls/Analysis/CLevelMeterListener.h"
#include "Core/Objects/CAttrFields.h"
#include "Core/Tools/Numbers.h"
#include "UI/Controls/Analysis/AnalysisNumbers_p.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Objects/CMakeChild.h"
#include "Core/Text/CError.h"
#include "UI/Controls/Analysis/CLevelMeterListenerOwner.h"
#include "UI/Controls/Analysis/CVizExchange.h"
#include "UI/Params/CParamGroupSelector.h"
#include "UI/Params/CValueList.h"
#include "UI/Windows/CPlatformServices.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// The child's name, shared by init, which creates the timer, and timer(), which looks it up.
const char* const kTimerName = "update-timer";

} // namespace

CLevelMeterListener::~CLevelMeterListener()
{
    m_groupValues.release();
    m_groupSelector.release();
    m_vizExchange.release();
}

void CLevelMeterListener::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    addFieldAttr<&CLevelMeterListener::m_isIgnoreAllChannelMeters>(desc, "is-ignore-all-channel-meters");
    addFieldAttr<&CLevelMeterListener::m_isRawMode>(desc, "is-raw-mode");
    desc.addEvent<CLevelMeterListener, &CLevelMeterListener::onAudioChannelsListUpdate>(
        "audio-channels-list-update");
    desc.addEvent<CLevelMeterListener, &CLevelMeterListener::onGroupPerChannelListUpdate>(
        "group-per-channel-list-update");
    desc.addEvent<CLevelMeterListener, &CLevelMeterListener::onUpdateTimer>("update-timer");
}

CError* CLevelMeterListener::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    // The parent must implement the owner interface; the pointer is only borrowed.
    m_owner = dynamic_cast<CLevelMeterListenerOwner*>(parent());
    if (!m_owner)
        return passError(raiseError("@zunstr_CLevelMeterListener_init_NoOwner The parent object does not "
                                    "own level-meter listeners."),
                         getFullName());
    m_groupSelector.init(this, CString(), CString(), nullptr, CString("group-selector"));
    m_groupSelector.isRequired = true;
    m_isBandCountFixed = false;
    // Limited to kMaxBands because getChannelPeakAndValue collects bands in arrays of that size.
    m_initBandCount = std::clamp<int32_t>(getAttrInt("init-band-count"), 0, kMaxBands);
    m_vizName = getAttrString("viz-name");
    if (m_vizName.isEmpty())
        return passError(
            raiseError("@zunstr_CLevelMeterListener_init_NoVizName Visual object name is not defined."),
            getFullName());
    m_vizExchange.init(this, CString("ui.viz-exchange"), CString(), nullptr, CString());
    m_vizExchange.isRequired = true;
    if (CVizExchange* exchange = m_vizExchange.get())
    {
        // The exchange is given this object, so detachFromParent has to take it back; m_registered
        // records that there is something to undo.
        exchange->addListener(this, m_vizName, -1, -1, -1);
        m_registered = true;
    }
    m_inactiveTimeout = getAttrDouble("inactive-timeout");
    // Written as a negation so that NaN also ends here. Without a timer, silence does not expire
    // any values.
    if (!(m_inactiveTimeout > 0.01))
        return nullptr;

    CAttrMap scheme;
    scheme["interval"].setDouble(m_inactiveTimeout);
    CObject* created = nullptr;
    CError* e = makeChild(this, created, getAttrString("interval-timer-tag"), CString(kTimerName), &scheme);
    if (e)
        return passError(e, getFullName());
    // The timer's tick arrives as this object's own "update-timer" event and so runs
    // onUpdateTimer.
    listenObject(created->getFullName(), CString("tick"), CString("update-timer"));
    return nullptr;
}

CError* CLevelMeterListener::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    m_groupValues.init(this, CString(".group-per-channel-values"), CString("group-per-channel-list-update"),
                       nullptr, CString());
    m_groupValues.listen(CString("values-changed"), CString("group-per-channel-list-update"));
    return nullptr;
}

void CLevelMeterListener::detachFromParent()
{
    // Unregisters before the base class detaches. The flag keeps a second call from removing the
    // listener twice.
    if (m_registered)
    {
        if (CVizExchange* exchange = m_vizExchange.get())
            exchange->removeListener(this, m_vizName);
        m_registered = false;
    }
    CObject::detachFromParent();
}

CObject* CLevelMeterListener::timer() const
{
    return findChild(CString(kTimerName));
}

double CLevelMeterListener::now() const
{
    // Seconds on the UI clock. It is used for expiry only; the owner gets the time carried by the
    // frame.
    return double(CPlatformServices::uiClockNanos(this)) * 1e-9;
}

bool CLevelMeterListener::isSelectedGroup(int32_t group)
{
    // Without a selector every group counts as the selected one.
    CParamGroupSelector* selector = m_groupSelector.get();
    return !selector || selector->getGroupIndex() == group;
}

void CLevelMeterListener::attachToOwner(int32_t index, CValueList* channels, CValueList* labels)
{
    // The index is passed back in each report to tell the owner which listener is speaking.
    m_listenerIndex = index;
    if (channels)
    {
        m_channelList = channels;
        // Both lists lead to the same event, whose handler starts over from an empty state.
        listenObject(channels->getFullName(), CString("values-changed"),
                     CString("audio-channels-list-update"));
    }
    if (labels)
    {
        m_labelList = labels;
        listenObject(labels->getFullName(), CString("values-changed"), CString("audio-channels-list-update"));
    }
    // A first reset gives the arrays their sizes and tells the owner, but only if a list or an
    // initial band count provides a size.
    if (channels || labels || m_initBandCount >= 1)
        onVizInactive();
}

void CLevelMeterListener::onVizData(const CString& vizName, const CAudioVizData& frame)
{
    // While held, frames are dropped rather than queued, so the display stays as it was.
    if (m_isHeld || !(vizName == m_vizName))
        return;
    const auto* meter = dynamic_cast<const CAudioVizDataMeter*>(&frame);
    if (!meter || !m_owner)
        return;
    // Indices past the audio side's limits (or -1 as u32) would size arrays
    // without end.
    if (meter->channel >= uint32_t(kMaxChannels) || meter->element >= uint32_t(kMaxBands))
        return;
    const int32_t c = int32_t(meter->channel);
    int32_t b = int32_t(meter->element);
    const double t = meter->time;
    const double v = meter->level;
    const double p = meter->peak;

    // A group number with its top bit set would turn negative and counts as not selected. Frames
    // outside the selected group pass only if the owner shows all channels and this listener does
    // not ignore them.
    if (meter->group >= 0x80000000u || !isSelectedGroup(int32_t(meter->group)))
        if (m_isIgnoreAllChannelMeters || !m_owner->isShowingAllChannels())
            return;
    // An owner tied to one band sees it as its only one: with bandIndex 3, element 3 is stored as
    // band 0 and the others are dropped.
    if (m_owner->bandIndex >= 0)
    {
        if (b != m_owner->bandIndex)
            return;
        b = 0;
    }

    // With a channel list its length fixes the count. Without one the count grows with the highest
    // channel seen: a first frame for channel 1 gives 2.
    setChannelCount(m_channelList ? m_channelList->count() : std::max(c + 1, channelCount()));

    int32_t j = -1;
    if (!m_channelList)
    {
        if (c < channelCount())
            j = c;
    }
    else
    {
        CString wanted;
        // List entries are matched as single characters counted from "1": channel 0 looks for "1"
        // and channel 5 for "6". The position found becomes the row, so the list decides the
        // order; a channel that is not listed is dropped.
        wanted.appendChar(char(0x31 + c));
        for (int32_t i = 0; i < m_channelList->count() && i < channelCount(); ++i)
            if (m_channelList->values()[i] == wanted)
            {
                j = i;
                break;
            }
    }
    if (j < 0)
        return;

    // Nothing is stored in raw mode, so the flags, rows and summary below are not touched.
    if (m_isRawMode)
    {
        m_owner->onRawData(m_listenerIndex, j, t, v, p);
        return;
    }

    // Bands appear as their frames arrive, unless setBandCount has fixed their number. The
    // per-band arrays must have grown before they are indexed below.
    if (b >= bandCount())
    {
        if (m_isBandCountFixed)
            return;
        setBandCount(b + 1, false);
    }
    std::vector<double>& peaks = channelPeakRows[size_t(j)];
    std::vector<double>& values = channelValueRows[size_t(j)];
    // Both rows grow together, as the combining methods read them by the same index; bands skipped
    // on the way are filled with 0.
    if (int32_t(peaks.size()) < b + 1)
        peaks.resize(size_t(b) + 1, 0.0);
    if (int32_t(values.size()) < b + 1)
        values.resize(size_t(b) + 1, 0.0);
    peaks[size_t(b)] = p;
    values[size_t(b)] = v;
    // Marks the band for updateBands, which recombines only marked bands.
    m_bandChanged[size_t(b)] = 1;
    const double clock = now();
    channelHasData[size_t(j)] = 1;
    channelTime[size_t(j)] = clock;
    bandHasData[size_t(b)] = 1;
    bandTime[size_t(b)] = clock;

    double cp = 0.0, cv = 0.0;
    if (getChannelPeakAndValue(j, &cp, &cv))
    {
        const bool raw = m_owner->isRawData();
        // Converted after combining, not before, so sums and averages are taken over the values as
        // delivered.
        channelPeak[size_t(j)] = raw ? cp : toDb(cp);
        channelValue[size_t(j)] = raw ? cv : toDb(cv);
        if (m_listenerIndex >= 0)
            m_owner->onChannelUpdate(m_listenerIndex, j, t);
    }
    if (m_listenerIndex >= 0)
    {
        // Bands and summary come after the channel has been stored, so the owner's summary is
        // asked for when both are up to date.
        updateBands(t);
        logSummary();
    }
}

void CLevelMeterListener::logSummary()
{
    // Callers of this method have no way to return an error, so it is reported and deleted here.
    reportAndDeleteErrors(m_owner ? m_owner->updateSummary() : nullptr);
}

void CLevelMeterListener::updateBands(double time)
{
    for (int32_t k = 0; k < bandCount(); ++k)
    {
        // The mark is removed only after combining has succeeded; a band that still has no data
        // stays marked and is tried again with the next frame.
        if (!m_bandChanged[size_t(k)])
            continue;
        double p = 0.0, v = 0.0;
        if (!getBandPeakAndValue(k, &p, &v))
            continue;
        bandPeak[size_t(k)] = p;
        bandValue[size_t(k)] = v;
        m_bandChanged[size_t(k)] = 0;
        if (m_listenerIndex >= 0 && m_owner)
            m_owner->onBandUpdate(m_listenerIndex, k, time);
    }
}

bool CLevelMeterListener::combineValues(const double* xs, int count, int32_t mode, double& out) noexcept
{
    // The result is set even on failure, which happens only for an empty set. For {0.2, 0.6} the
    // sum is 0.8, the average 0.4, the maximum 0.6, the minimum 0.2 and the RMS about 0.447.
    out = kResetLevel;
    if (count <= 0)
        return false;
    double r = 0.0;
    switch (mode)
    {
    case CLevelMeterListenerOwner::kComboSum:
    case CLevelMeterListenerOwner::kComboAvg:
        for (int i = 0; i < count; ++i)
            r += xs[i];
        if (mode == CLevelMeterListenerOwner::kComboAvg)
            r /= count;
        break;
    case CLevelMeterListenerOwner::kComboMax:
        r = -1e15;
        for (int i = 0; i < count; ++i)
            if (xs[i] > r)
                r = xs[i];
        break;
    case CLevelMeterListenerOwner::kComboMin:
        r = 1e15;
        for (int i = 0; i < count; ++i)
            if (xs[i] < r)
                r = xs[i];
        break;
    case CLevelMeterListenerOwner::kComboRms:
        for (int i = 0; i < count; ++i)
            r += xs[i] * xs[i];
        r = std::sqrt(r / count);
        break;
    // An unknown mode gives 0 and still counts as a result.
    default: r = 0.0; break;
    }
    out = r;
    return true;
}

bool CLevelMeterListener::getChannelPeakAndValue(int32_t channel, double* peak, double* value) const
{
    *peak = kResetLevel;
    *value = kResetLevel;
    if (channel < 0 || channel >= channelCount() || !channelHasData[size_t(channel)] || !m_owner)
        return false;
    const std::vector<double>& peaks = channelPeakRows[size_t(channel)];
    const std::vector<double>& values = channelValueRows[size_t(channel)];
    // Fixed arrays avoid an allocation per frame. They suffice because setBandCount never lets the
    // count exceed kMaxBands.
    double ps[kMaxBands];
    double vs[kMaxBands];
    int n = 0;
    // A row can be shorter than the band count, if this channel has not had the higher bands yet,
    // or longer after the count was reduced.
    const int32_t length = std::min<int32_t>(int32_t(peaks.size()), bandCount());
    for (int32_t k = 0; k < length; ++k)
        if (bandHasData[size_t(k)])
        {
            ps[n] = peaks[size_t(k)];
            vs[n] = values[size_t(k)];
            ++n;
        }
    // Peaks and values may be combined in different modes. With no live band the call fails and
    // both outputs keep the reset level.
    if (!combineValues(ps, n, m_owner->comboModePeak, *peak))
        return false;
    return combineValues(vs, n, m_owner->comboMode, *value);
}

bool CLevelMeterListener::getBandPeakAndValue(int32_t band, double* peak, double* value) const
{
    *peak = kResetLevel;
    *value = kResetLevel;
    if (band < 0 || band >= bandCount() || !bandHasData[size_t(band)] || !m_owner)
        return false;
    double ps[kMaxChannels];
    double vs[kMaxChannels];
    int n = 0;
    // A channel whose row does not reach the band has nothing to add and is left out instead of
    // counting as 0.
    for (int32_t j = 0; j < channelCount() && n < kMaxChannels; ++j)
        if (int32_t(channelPeakRows[size_t(j)].size()) > band && channelHasData[size_t(j)])
        {
            ps[n] = channelPeakRows[size_t(j)][size_t(band)];
            vs[n] = channelValueRows[size_t(j)][size_t(band)];
            ++n;
        }
    if (!combineValues(ps, n, m_owner->comboModePeak, *peak))
        return false;
    return combineValues(vs, n, m_owner->comboMode, *value);
}

bool CLevelMeterListener::setChannelCount(int32_t n)
{
    // The limit protects the arrays of kMaxChannels entries in getBandPeakAndValue.
    n = std::clamp<int32_t>(n, 0, kMaxChannels);
    if (n == channelCount())
        return false;
    const size_t size = size_t(n);
    // The per-channel arrays must keep one length, since they are indexed together. New channels
    // start without data; shrinking discards the last ones.
    channelHasData.resize(size, 0);
    channelTime.resize(size, 0.0);
    channelPeakRows.resize(size);
    channelValueRows.resize(size);
    channelPeak.resize(size, kResetDb);
    channelValue.resize(size, kResetDb);
    if (m_owner)
    {
        // The flag is set before the notification, so an owner that reacts at once already sees
        // that its layout is out of date.
        m_owner->layoutChanged = true;
        m_owner->onChannelCountChange(m_listenerIndex);
    }
    return true;
}

void CLevelMeterListener::setBandCount(int32_t n, bool fix)
{
    n = std::clamp<int32_t>(n, 0, kMaxBands);
    const size_t size = size_t(n);
    bandHasData.resize(size, 0);
    bandTime.resize(size, 0.0);
    bandPeak.resize(size, kResetLevel);
    bandValue.resize(size, kResetLevel);
    // New bands start out marked, so their first data is passed on by updateBands.
    m_bandChanged.resize(size, 1);
    if (fix)
    {
        // A fixed count also becomes the one later resets return to, and onVizData then drops
        // bands beyond it.
        m_initBandCount = n;
        m_isBandCountFixed = true;
    }
    if (m_owner)
        m_owner->layoutChanged = true;
}

void CLevelMeterListener::clearValues()
{
    for (int32_t k = 0; k < bandCount(); ++k)
    {
        bandPeak[size_t(k)] = kResetLevel;
        bandValue[size_t(k)] = kResetLevel;
        m_bandChanged[size_t(k)] = 0;
        bandHasData[size_t(k)] = 0;
    }
    // Rows are emptied rather than zeroed, so a band has no entry until its next frame and cannot
    // enter a combination as 0.
    for (auto& row : channelPeakRows)
        row.clear();
    for (auto& row : channelValueRows)
        row.clear();
}

bool CLevelMeterListener::getChannelValue(int32_t channel, bool peak, double* out) const
{
    *out = kResetDb;
    if (channel < 0 || channel >= channelCount())
        return false;
    *out = peak ? channelPeak[size_t(channel)] : channelValue[size_t(channel)];
    // The stored level is handed out even when the channel has no data; callers must look at the
    // result to know whether it counts.
    return channelHasData[size_t(channel)] != 0;
}

void CLevelMeterListener::onVizInactive()
{
    if (m_isHeld)
        return;
    // A fixed band count is released here, so bands can appear freely again.
    m_isBandCountFixed = false;
    std::fill(bandHasData.begin(), bandHasData.end(), uint8_t(0));
    std::fill(channelHasData.begin(), channelHasData.end(), uint8_t(0));
    if (m_channelList)
        setChannelCount(m_channelList->count());
    setBandCount(m_initBandCount, false);
    // Clearing comes before reporting, because the owner may read the flags and values while it
    // handles the report.
    clearValues();
    resetAndReport();
}

void CLevelMeterListener::resetAndReport()
{
    if (m_listenerIndex < 0 || !m_owner)
        return;
    if (m_isRawMode)
    {
        // The index -1 stands for a reset instead of a channel. Raw listeners send just this one
        // report, the others a channel reset, a band reset and a summary.
        m_owner->onRawData(m_listenerIndex, -1, 0.0, 0.0, 0.0);
        return;
    }
    m_owner->onChannelUpdate(m_listenerIndex, -1, 0.0);
    m_owner->onBandUpdate(m_listenerIndex, -1, -1.0);
    logSummary();
}

CError* CLevelMeterListener::onUpdateTimer()
{
    if (m_inactiveTimeout < 0.01)
        return nullptr;
    // While the exchange is not started nothing expires, so the last values stay.
    CVizExchange* exchange = m_vizExchange.get();
    if (!exchange || !exchange->isStarted())
        return nullptr;
    const double clock = now();

    bool live = false, expired = false;
    for (int32_t k = 0; k < bandCount(); ++k)
    {
        if (!bandHasData[size_t(k)])
            continue;
        // With a timeout of 2, a band stamped at 10.0 expires at a check made at 12.0 or later.
        if (clock - bandTime[size_t(k)] >= m_inactiveTimeout)
        {
            bandHasData[size_t(k)] = 0;
            expired = true;
        }
        else
        {
            live = true;
        }
    }
    // The owner hears of it only when the last live band has gone; while others live, the expired
    // one merely stops counting in later combinations.
    if (!live && expired && m_listenerIndex >= 0 && m_owner)
    {
        m_owner->onBandUpdate(m_listenerIndex, -1, -1.0);
        if (CError* e = m_owner->updateSummary())
            return passError(e, getFullName());
    }

    // Channels are checked on their own stamps. Once the last live one expires, the full reset
    // runs, which also restores the initial band count.
    live = expired = false;
    for (int32_t j = 0; j < channelCount(); ++j)
    {
        if (!channelHasData[size_t(j)])
            continue;
        if (clock - channelTime[size_t(j)] >= m_inactiveTimeout)
        {
            channelHasData[size_t(j)] = 0;
            expired = true;
        }
        else
        {
            live = true;
        }
    }
    if (!live && expired)
        onVizInactive();
    return nullptr;
}

CError* CLevelMeterListener::onGroupPerChannelListUpdate()
{
    CValueList* list = m_groupValues.get();
    if (!list)
        return nullptr;
    channelGroups.clear();
    for (int i = 0; i < list->count(); ++i)
    {
        const int32_t g = list->itemValue(i);
        if (g >= 0)
            channelGroups.add(g);
    }
    // The groups must be complete before this call, since the owner may read them for its
    // threshold lines.
    if (m_owner)
        m_owner->updateThresholds();
    // Where only the selected group is shown, channels of other groups lose their data at once
    // instead of waiting for the timeout.
    if (m_isIgnoreAllChannelMeters || !m_owner || !m_owner->isShowingAllChannels())
    {
        bool differed = false;
        for (int i = 0; i < channelGroups.count(); ++i)
            if (!isSelectedGroup(channelGroups[i]))
            {
                differed = true;
                if (i < channelCount())
                    channelHasData[size_t(i)] = 0;
            }
        // One reset report is enough, however many channels were outside the selected group.
        if (differed && m_listenerIndex >= 0 && m_owner)
            m_owner->onBandUpdate(m_listenerIndex, -1, 0.0);
    }
    return nullptr;
}

CError* CLevelMeterListener::onAudioChannelsListUpdate()
{
    // Rows are indexed by position in the list, so values stored under the old list cannot be
    // kept.
    onVizInactive();
    return nullptr;
}

void CLevelMeterListener::setHold(bool hold)
{
    if (hold == m_isHeld)
        return;
    m_isHeld = hold;
    // The flag is already down at this point, otherwise onVizInactive would return at once. The
    // reset makes the display start afresh after a hold instead of going on from old values.
    if (!hold)
        onVizInactive();
}

} // namespace zun
