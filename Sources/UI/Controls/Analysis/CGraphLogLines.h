// "ui:graph-log-lines": the grid behind the response graph and the spectrum,
// one-pixel vertical lines at frequencies and horizontal lines at gains in the
// colour "line-color". Positions are the hairlines of the linked rulers
// ("ruler-freq", "ruler-gain"); without a ruler, decades of the frequency range
// ("min-max-freq") and gains "gain-step" apart ("min-max-gain"). Each line is a
// clip area of the view filled with the colour. Main thread, except draw, which
// the renderer's threads run per sector.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CColor;
class CMinMax;
class CRuler;

class CGraphLogLines : public CView
{
public:
    CGraphLogLines() noexcept = default;
    ~CGraphLogLines() override;

    static void initHandlerTable(CClassDesc& desc);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    bool prepareDraw() override;
    void draw(CSector& sector) override;

    [[nodiscard]] virtual CError* onLinesUpdate();

    // Window pixels, vertical lines first; the fallback grid is shifted by the
    // content origin so that both sources agree.
    void computePositions();
    void buildClips();

    CArray<int32_t> lineClips;
    const CColor* lineColor = nullptr;
    double gainStep = 0.0;
    bool isHideBorderlines = false;
    CArray<int32_t> visibleClips;
    CArray<double> xPositions;
    CArray<double> yPositions;
    CTarget<CMinMax*> minMaxFreq;
    CTarget<CMinMax*> minMaxGain;
    CTarget<CRuler*> rulerFreq;
    CTarget<CRuler*> rulerGain;
    bool clipsDirty = false;
    bool positionsDirty = false;
};

} // namespace zun
