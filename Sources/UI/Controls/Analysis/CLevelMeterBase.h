// "ui:level-meter-base": the non-drawing core of every level meter. A view that
// owns level-meter listeners (its children) and, from its first listener,
// publishes a summary peak and value as the texts of its own attributes
// "sum-peak" and "sum-value", fills an optional value list ("out-value-list")
// with one text per channel, keeps one threshold line per shown channel from
// the threshold UI parameter, passes a band or meter count to its listeners,
// and holds them on "freeze". The drawn level meter derives from it.
//
// "out-format" is a printf format for one double: exactly one %f %F %e %E %g
// or %G conversion with flags, width and precision ("%%" allowed), checked at
// init; texts are at most 31 characters. Main thread only.
#pragma once

#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CTarget.h"
#include "Core/Text/CString.h"
#include "UI/Controls/Analysis/CLevelMeterListenerOwner.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CParamGroupSelector;
class CValueList;

class CLevelMeterBase : public CView, public CLevelMeterListenerOwner, public CUIParamUpdateHandler
{
public:
    using CView::operator new;
    using CView::operator delete;

    CLevelMeterBase() noexcept = default;
    ~CLevelMeterBase() override;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    // Collects the listeners (at least one is required) and the channel names.
    [[nodiscard]] CError* initChilds() override;
    void detachFromParent() override;

    // \name UI parameters ("ui-param-corr-freqs", "ui-param-show-all-channels",
    // "ui-param-threshold", "ui-param-threshold-enabled")
    void attachUIParam(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;

    // \name Listener owner
    [[nodiscard]] CError* updateSummary() override;
    bool isInverted() override { return inverted; }
    bool isMultibandDisplay() override { return multibandDisplay; }
    bool isRawData() override { return rawData; }
    bool isZerobase() override { return zerobase; }
    void updateThresholds() override;

    // \name Attributes and events
    // "source" names the sender; "state" false (or absent) holds the listeners.
    [[nodiscard]] virtual CError* onFreeze(CAttrMap& args);
    [[nodiscard]] virtual CError* onGroupChange();

    [[nodiscard]] CError* exportChannelValues();
    // "-inf" below -222.1; a negative value that prints as zero loses its sign.
    CString formatValue(double value) const;
    // Whether text is a format formatValue accepts.
    static bool isValidOutFormat(const CString& text) noexcept;

    bool inverted = false;
    bool multibandDisplay = false;
    bool isThresholdInverse = false;
    bool hasThresholdBridge = false;
    bool zerobase = false;
    uint32_t currentThreshold = 0;
    CTreeMap<int, double> thresholds; // line index over the shown channels -> value
    double sumPeak = -300.0;
    double sumValue = -300.0;
    bool isExportPeaks = false;
    bool rawData = false;
    bool isSurroundCombo = false;
    bool isAlwaysShowAllChannels = false;

private:
    CTarget<CParamGroupSelector*> m_groupSelector;
    CUIParam* m_corrFreqs = nullptr;
    CTarget<CObject*> m_freezeSource;
    CString m_outFormat;
    CTarget<CValueList*> m_outValueList;
    CUIParam* m_showAllChannels = nullptr;
    CUIParam* m_threshold = nullptr;
    CUIParam* m_thresholdEnabled = nullptr;
    CValueList* m_channelNames = nullptr;
};

} // namespace zun
