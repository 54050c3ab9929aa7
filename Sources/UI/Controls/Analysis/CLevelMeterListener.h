// "ui:level-meter-listener": takes the meter frames of one visualisation name
// ("viz-name") from the visualisation exchange, keeps the latest value and peak
// of every channel and band, combines them per channel (over its bands) and per
// band (over the channels) with its owner's combo modes, expires data that stops
// coming ("inactive-timeout", checked by a timer child) and reports each change
// to its owner, the parent object (a CLevelMeterListenerOwner).
//
// Frames beyond the audio side's limits (kMaxChannels channels, kMaxBands
// bands) are dropped. Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Core/Text/CString.h"
#include "UI/Controls/Analysis/CVizListener.h"

#include <cstdint>
#include <vector>

namespace zun
{

class CLevelMeterListenerOwner;
class CParamGroupSelector;
class CValueList;
class CVizExchange;

class CLevelMeterListener : public CObject, public CVizListener
{
public:
    using CObject::operator new;
    using CObject::operator delete;

    static constexpr int32_t kMaxChannels = 32;
    static constexpr int32_t kMaxBands = 256;
    // The level of a channel or band without data: 0 linear, -300 dB.
    static constexpr double kResetLevel = 0.0;
    static constexpr double kResetDb = -300.0;

    CLevelMeterListener() noexcept = default;
    ~CLevelMeterListener() override;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    void detachFromParent() override;

    // \name From the exchange
    void onVizInactive() override;
    void onVizData(const CString& vizName, const CAudioVizData& frame) override;

    // \name Events
    [[nodiscard]] virtual CError* onAudioChannelsListUpdate();
    [[nodiscard]] virtual CError* onGroupPerChannelListUpdate();
    [[nodiscard]] virtual CError* onUpdateTimer();

    // \name Used by owners
    void attachToOwner(int32_t index, CValueList* channels, CValueList* labels);
    // True when the count changed.
    bool setChannelCount(int32_t n);
    // With fix, frames of bands at or above n are dropped until the next reset.
    void setBandCount(int32_t n, bool fix);
    void clearValues();
    bool getChannelPeakAndValue(int32_t channel, double* peak, double* value) const;
    bool getBandPeakAndValue(int32_t band, double* peak, double* value) const;
    // The stored channel peak or value (dB unless the owner is raw); -300 and
    // false outside the channels.
    bool getChannelValue(int32_t channel, bool peak, double* out) const;
    void setHold(bool hold);

    // The combination of xs by a combo mode; false (and the reset level) for none.
    static bool combineValues(const double* xs, int count, int32_t mode, double& out) noexcept;

    int32_t channelCount() const noexcept { return int32_t(channelValue.size()); }
    int32_t bandCount() const noexcept { return int32_t(bandValue.size()); }
    int32_t listenerIndex() const noexcept { return m_listenerIndex; }
    // The names that label the channels: the label list when set, else the channel list.
    CValueList* channelNameList() const noexcept { return m_labelList ? m_labelList : m_channelList; }
    bool isHeld() const noexcept { return m_isHeld; }
    bool isBandCountFixed() const noexcept { return m_isBandCountFixed; }
    CObject* timer() const;

    // \name State owners read (per band, per channel)
    std::vector<uint8_t> bandHasData;
    std::vector<double> bandTime;
    std::vector<double> bandPeak;  // linear
    std::vector<double> bandValue; // linear
    std::vector<uint8_t> channelHasData;
    std::vector<double> channelTime;
    std::vector<std::vector<double>> channelPeakRows;  // per channel, per band
    std::vector<std::vector<double>> channelValueRows; // per channel, per band
    std::vector<double> channelPeak;                   // dB, or linear for a raw owner
    std::vector<double> channelValue;                  // dB, or linear for a raw owner
    CArray<int32_t> channelGroups;

private:
    double now() const;
    // The selected group; -1 when the selector does not resolve.
    bool isSelectedGroup(int32_t group);
    void updateBands(double time);
    void resetAndReport();
    void logSummary();

    CValueList* m_channelList = nullptr;
    CValueList* m_labelList = nullptr;
    CTarget<CValueList*> m_groupValues;
    double m_inactiveTimeout = 0.0;
    int32_t m_initBandCount = 0;
    std::vector<uint8_t> m_bandChanged;
    bool m_isHeld = false;
    bool m_isIgnoreAllChannelMeters = false;
    bool m_isBandCountFixed = false;
    bool m_isRawMode = false;
    int32_t m_listenerIndex = -1;
    CLevelMeterListenerOwner* m_owner = nullptr;
    CTarget<CParamGroupSelector*> m_groupSelector;
    CTarget<CVizExchange*> m_vizExchange;
    CString m_vizName;
    bool m_registered = false;
};

} // namespace zun
