// The base of every object that owns level-meter listeners (its
// "ui:level-meter-listener" children): the settings the listeners need and the
// operations through which they report. Main thread only.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CCheckedObject.h"

#include <cstdint>

namespace zun
{

class CError;
class CLevelMeterListener;
class CObject;
class CString;

class CLevelMeterListenerOwner : public CCheckedObject
{
public:
    // How values and peaks of several bands or channels are combined.
    enum ComboMode : int32_t
    {
        kComboSum = 0,
        kComboMax = 1,
        kComboMin = 2,
        kComboAvg = 3,
        kComboRms = 4,
    };

    CLevelMeterListenerOwner() noexcept = default;
    ~CLevelMeterListenerOwner() override = default;

    // Run by the owning object's initChilds: reads "combo-mode" and
    // "combo-mode-peak" (required, exactly one of "sum" "max" "min" "avg"
    // "rms"), the channel lists when "use-channel-routing" is set, and attaches
    // the listener children in child order.
    [[nodiscard]] CError* initOwner(CObject* object);

    // \name What listeners report (defaults do nothing)
    [[nodiscard]] virtual CError* updateSummary();
    // band -1: every band was reset.
    virtual void onBandUpdate(int32_t listenerIndex, int32_t band, double time);
    // channel -1: every channel was reset.
    virtual void onChannelUpdate(int32_t listenerIndex, int32_t channel, double time);
    // A raw-mode frame; channel -1 and zeros: a reset.
    virtual void onRawData(int32_t listenerIndex, int32_t channel, double time, double value, double peak);
    virtual bool isInverted() { return false; }
    virtual bool isMultibandDisplay() { return false; }
    // True: listeners keep combined channel values linear; false: in dB.
    virtual bool isRawData() { return false; }
    virtual bool isShowingAllChannels() { return showAllChannels; }
    virtual bool isZerobase() { return false; }
    virtual void onChannelCountChange(int32_t listenerIndex);
    virtual void updateThresholds();

    // The code of a mode name, or -1.
    static int32_t parseComboMode(const CString& text) noexcept;

    int32_t bandIndex = -1; // >= 0: listeners take only this band, stored as band 0
    bool showAllChannels = false;
    CArray<CLevelMeterListener*> listeners; // children of the tree, not owned
    bool layoutChanged = true;
    int32_t comboMode = kComboSum;
    int32_t comboModePeak = kComboMax;
};

} // namespace zun
