// "ui:graph-sample-rate": marks the Nyquist frequencies of the filters' rate
// (mark 0) and of the host's rate (mark 1) on the frequency axis
// ("min-max-freq") as one-pixel vertical lines in "sample-rate-color". The
// rates come from a "ui:sample-rate-monitor"; an unknown (negative) rate keeps
// its mark where it was, a frequency outside the range hides it. Main thread,
// except draw, which the renderer's threads run per sector.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CColor;
class CMinMax;
class CSampleRateMonitor;

class CGraphSampleRate : public CView
{
public:
    CGraphSampleRate() noexcept = default;
    ~CGraphSampleRate() override;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    bool prepareDraw() override;
    void draw(CSector& sector) override;

    [[nodiscard]] virtual CError* onMinMaxFreqUpdate();
    [[nodiscard]] virtual CError* onSampleRateUpdate();

    // Sets the rectangle of clip markClips[mark] for frequency f (Hz).
    void placeMark(int32_t mark, double f);

    const CColor* lineColor = nullptr;
    CTarget<CMinMax*> minMaxFreq;
    bool positionsDirty = false;
    CArray<int32_t> markClips;
    CTarget<CSampleRateMonitor*> sampleRateMonitor;
};

} // namespace zun
