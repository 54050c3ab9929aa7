// "ui:color-picker": the colour editor's control. The user picks one of the
// palette's editable colours from a list and edits its tone (on a
// saturation/value square and a hue strip, or as six hex digits in a read-out),
// its brightness (a slider, or an on/off checkbox for colours that are only
// switched), its contrast and its opacity. Every visible part is a view of the
// document found through a link; the picker draws nothing. Slider and checkbox
// changes are flagged and written to the colour on the next update-timer tick.
// The colour owns the data: edits go into its attributes, from which the
// palette recomputes and stores it. Main thread only.
#pragma once

#include "Core/Objects/CTarget.h"
#include "UI/Views/CView.h"

namespace zun
{

class CButton;
class CColorFill;
class CDynamicColor;
class CDynamicPalette;
class CPicture;
class CReadOut;
class CTextView;
class CUIParam;
class CUpdateTimer;
class CValueList;

class CColorPicker : public CView
{
public:
    // Out of line: the links need the complete classes.
    CColorPicker() noexcept;
    ~CColorPicker() override;

    static void initHandlerTable(CClassDesc& desc);

    // \name Lifecycle
    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    void uninit() override;

    // \name Input: drags on the square and on the strip
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;

    // \name Events
    [[nodiscard]] virtual CError* onBrightnessUpdate();
    [[nodiscard]] virtual CError* onColorReadoutChanged();
    [[nodiscard]] virtual CError* onColorIndexUpdate();
    [[nodiscard]] virtual CError* onContrastUpdate();
    [[nodiscard]] virtual CError* onEnabledUpdate();
    [[nodiscard]] virtual CError* onOpacityUpdate();
    [[nodiscard]] virtual CError* onPaletteUpdatedFromParam();
    [[nodiscard]] virtual CError* onUpdateTimer();

    // \name State, for tests
    double saturation() const noexcept { return m_saturation; }
    double value() const noexcept { return m_value; }
    const double* hueColor() const noexcept { return m_hueColor; }
    CDynamicColor* selectedColor();
    bool isTonePending() const noexcept { return m_pendingTone; }

private:
    [[nodiscard]] CError* selectColor();
    [[nodiscard]] CError* updateReadoutFromPicker();
    void syncFromReadout();
    // Positions in device pixels relative to the picture.
    void setGradientPoint(double x, double y);
    void setSpectrumPoint(double y);
    double scale() const noexcept;
    // The pointer of a mouse event relative to the picture, in device pixels
    // (moves outside it give positions beyond its edges); false outside. The
    // event's own position serves where the window has no native window of its
    // own (embedded in the host), which the pointer query needs.
    bool pointerIn(CView* picture, CAttrMap& args, double position[2]) const;
    // The linked colour, or null after logging "target null".
    CDynamicColor* colorForTick();
    // A drag on the square or the strip is one undo entry of the palette.
    void beginDragEdit();
    void endDragEdit();
    static CError* setFlag(CObject* object, const char* attr, bool on);

    CTarget<CUIParam*> m_brightnessParam;
    CTarget<CColorFill*> m_colorFill;
    CTarget<CValueList*> m_colorList;
    CTarget<CTextView*> m_colorListObject;
    CTarget<CReadOut*> m_colorReadout;
    CTarget<CUIParam*> m_contrastParam;
    CTarget<CView*> m_editGroupBrightness;
    CTarget<CView*> m_editGroupContrast;
    CTarget<CView*> m_editGroupEnabled;
    CTarget<CView*> m_editGroupOpacity;
    CTarget<CView*> m_editGroupTone;
    CTarget<CButton*> m_enabledCheckbox;
    CTarget<CPicture*> m_grad;
    CTarget<CPicture*> m_gradSelector;
    CTarget<CUIParam*> m_opacityParam;
    CTarget<CPicture*> m_spec;
    CTarget<CPicture*> m_specSelector;
    CTarget<CUpdateTimer*> m_updateTimer;
    CTarget<CDynamicColor*> m_color;
    // Carries the subscription to the palette's own reloads.
    CTarget<CDynamicPalette*> m_palette;

    double m_saturation = 0.0;
    double m_value = 0.0;
    bool m_writingTone = false;
    bool m_draggingSquare = false;
    bool m_draggingStrip = false;
    bool m_dragEdit = false;
    bool m_pendingBrightness = false;
    bool m_pendingContrast = false;
    bool m_pendingEnabled = false;
    bool m_pendingOpacity = false;
    bool m_pendingTone = false;
    bool m_loggedNoColor = false;
    double m_hueColor[3] = {0.0, 0.0, 0.0};
};

} // namespace zun
