// "ui:ruler": the axis ruler beside a ruled view (a graph, a spectrum, a meter).
// Its range comes from a "ui:min-max", its geometry from the ruled view, and its
// marks and hairlines from the CRulerScale it owns. Labels are caption texts in
// a "ui:ruler-area" or read-out child views made from a run-time template; two
// optional read-outs sit at the ends of the scale and show while the ruler is
// hovered or one of their edit boxes is open.
//
// Every redraw request queues the ruler's area; the layout pass (rebuildRuler)
// runs in its area update, places everything, and sends "hairlines-update" for
// views that draw the same lines (getHairlinePositions). Main thread, but for
// draw, which the renderer's threads run per sector on what the pass left.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CTarget.h"
#include "UI/Controls/Analysis/CRulerScale.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Text/CCaptionText.h"
#include "UI/Views/CView.h"

#include <cstdint>

namespace zun
{

class CColor;
class CFontObject;
class CMinMax;
class CRulerArea;
class CUpdateTimer;
class CValueList;

class CRuler : public CView, public CUIParamUpdateHandler
{
public:
    struct CPointI
    {
        int32_t x = 0;
        int32_t y = 0;
    };

    CRuler() noexcept;
    ~CRuler() override;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    // \name View operations
    // Hover on and off for rulers that are not maxed; no view commands run.
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip) override;
    void draw(CSector& sector) override;
    bool prepareDraw() override;

    // \name Attributes and events
    [[nodiscard]] virtual CError* attrFontName(CAttrValue& value);
    [[nodiscard]] virtual CError* attrLabelFormat(CAttrValue& value);
    [[nodiscard]] virtual CError* attrRulerStepping(CAttrValue& value);
    [[nodiscard]] virtual CError* onHoverUpdateTimer();
    [[nodiscard]] virtual CError* onReadoutEditboxShown();
    [[nodiscard]] virtual CError* onReadoutEditboxHidden();
    [[nodiscard]] virtual CError* onTitlesUpdate();
    [[nodiscard]] virtual CError* onUpdateHint();
    [[nodiscard]] virtual CError* onUpdateRuler();
    [[nodiscard]] CError* onUIParamChangeById(const CUIParamChange& change) override;

    // \name Layout
    [[nodiscard]] CError* rebuildRuler();
    // The unrounded window positions along the axis of the hairlines that are
    // not fine, levels ascending.
    void getHairlinePositions(CArray<double>& out) const;

    // \name Text formats
    // "fine/minor/major" or "minor/major" entries separated by blanks; a step
    // ending in '%' is a percentage of the range. False empties the list.
    static bool parseRulerStepping(const CString& text, CArray<CRulerStepping>& out);
    // Exactly four numbers, each rounded half away from zero.
    static bool parseHairlineLengths(const CString& text, int32_t out[4]);

    // \name State
    CRulerScale& scale() noexcept { return m_scale; }
    // Set by a control that positions the scale itself (startPos, endPos).
    bool isScaleRangeFixed = false;
    const CTreeMap<int32_t, CArray<CPointI>>& hairlinePoints() const noexcept { return m_hairlinePoints; }
    const int32_t* hairlineLengths() const noexcept { return m_hairlineLengths; }
    CFontObject* font() const noexcept { return m_font; }
    bool isVertical() const noexcept { return m_isVertical; }
    bool isHovered() const noexcept { return m_isHovered; }
    bool isEditboxShown() const noexcept { return m_isEditboxShown; }
    double labelShift() const noexcept { return m_labelShift; }
    double rulerSize() const noexcept { return m_rulerSize; }
    int32_t labelTextAlign() const noexcept { return m_labelTextAlign; }
    const CString& labelReadoutTag() const noexcept { return m_labelReadoutTag; }
    const CString& hintTemplate() const noexcept { return m_hintTemplate; }
    const CArray<CView*>& labelReadouts() const noexcept { return m_labelReadouts; }
    int32_t rulerScaleSlot() const noexcept { return m_rulerScaleSlot; }
    int32_t rulerSteppingSlot() const noexcept { return m_rulerSteppingSlot; }
    CColor* hairlineColor() const noexcept { return m_hairlineColor; }
    // hover threshold, offset inside, offset max, offset min, width increment
    const double* maxedReadout() const noexcept { return m_maxedReadout; }
    // export-channels-to-hint, hairline-inward, label-readout, maxed,
    // show-hairlines, show-labels, use-in-channel-labels
    bool flag(int index) const noexcept;

private:
    // Queues the area update that runs the layout pass.
    void redraw();
    CError* placeLabels(const CAreaRect& full, const CAreaRect& visible, double s);
    CError* setReadoutOpacity(CTarget<CView*>& link, bool shown);

    CTarget<CValueList*> m_routingLabels;
    CColor* m_hairlineColor = nullptr;
    CTreeMap<int32_t, CArray<CPointI>> m_hairlinePoints;
    CTreeMap<int32_t, CArray<double>> m_hairlinePositions;
    int32_t m_hairlineLengths[4] = {0, 0, 0, 0};
    CString m_hintTemplate;
    CTarget<CUpdateTimer*> m_hoverUpdateTimer;
    bool m_isExportChannelsToHint = false;
    bool m_isHairlineInward = false;
    bool m_isLabelReadout = false;
    bool m_isMaxed = false;
    bool m_isShowHairlines = false;
    bool m_isEditboxShown = false;
    bool m_isHovered = false;
    bool m_isShowLabels = false;
    bool m_isUseInChannelLabels = false;
    bool m_isVertical = false;
    CTarget<CRulerArea*> m_labelArea;
    CFontObject* m_font = nullptr;
    CString m_labelReadoutTag;
    double m_labelShift = 0.0;
    int32_t m_labelTextAlign = 0;
    CObjArray<CString> m_readoutTexts;
    double m_maxedReadout[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    CTarget<CMinMax*> m_minMax;
    CTarget<CView*> m_readoutMax;
    CTarget<CView*> m_readoutMaxTitle;
    CTarget<CView*> m_readoutMin;
    CTarget<CView*> m_readoutMinTitle;
    CArray<CView*> m_labelReadouts;
    CTarget<CView*> m_ruledView;
    CRulerScale m_scale;
    double m_rulerSize = 0.0;
    int32_t m_rulerScaleSlot = 0;
    int32_t m_rulerSteppingSlot = 0;
    double m_thickness = -1.0; // the last width or height the pass gave the ruler
};

// "ui:ruler-area": paints the caption labels of the rulers that name it by
// "label-area-path". The rulers fill its captions and set its box on every
// layout pass; it keeps the text colour ("text-color", colour entry 0).
class CRulerArea : public CView
{
public:
    CRulerArea() noexcept = default;
    ~CRulerArea() override;

    static void initHandlerTable(CClassDesc& desc) { CView::initHandlerTable(desc); }

    [[nodiscard]] CError* init() override;
    // Prepares every caption; false (the area stays out of the frame) at the
    // first caption without a font.
    bool prepareDraw() override;
    void draw(CSector& sector) override;

    CObjArray<CCaptionText>& captions() noexcept { return m_captions; }

private:
    CObjArray<CCaptionText> m_captions;
};

} // namespace zun
