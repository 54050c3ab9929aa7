/*
 * Edits one palette colour at a time through a saturation and value square, a hue strip, a hex
 * read-out, sliders and a checkbox. selectColor loads the controls from the colour picked in the
 * list. The other way, pointer and control events only note what changed in the m_pending flags,
 * and onUpdateTimer writes it to the colour on the next tick; a tone typed into the read-out is
 * the exception and is written at once. A drag keeps the palette's edit bracket open from the
 * press until its last point is written, which can be after the release.
 */
#include "UI/Controls/ColourPicker/CColorPicker.h"

#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "Core/Tools/Numbers.h"
#include "Other/Graphics/CColor.h"
#include "UI/Colours/CDynamicColor.h"
#include "UI/Colours/CDynamicPalette.h"
#include "UI/Colours/CToneColor.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/Panels/CColorFill.h"
#include "UI/Controls/Panels/CPicture.h"
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CValueList.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Windows/CUpdateTimer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zun
{

namespace
{

// The square is 256 x 256 logical pixels and the strip 256 high.
constexpr double kSide = 256.0;
// Half the indicators' size: they are centred on the point.
constexpr double kIndicatorHalf = 15.0;

} // namespace

CColorPicker::CColorPicker() noexcept = default;

CDynamicColor* CColorPicker::selectedColor()
{
    return m_color.get();
}

CColorPicker::~CColorPicker()
{
    m_palette.release();
    m_color.release();
    m_updateTimer.release();
    m_specSelector.release();
    m_spec.release();
    m_opacityParam.release();
    m_gradSelector.release();
    m_grad.release();
    m_enabledCheckbox.release();
    m_editGroupTone.release();
    m_editGroupOpacity.release();
    m_editGroupEnabled.release();
    m_editGroupContrast.release();
    m_editGroupBrightness.release();
    m_contrastParam.release();
    m_colorReadout.release();
    m_colorListObject.release();
    m_colorList.release();
    m_colorFill.release();
    m_brightnessParam.release();
}

void CColorPicker::initHandlerTable(CClassDesc& desc)
{
    CView::initHandlerTable(desc);
    desc.addEvent<CColorPicker, &CColorPicker::onBrightnessUpdate>("brightness-update");
    desc.addEvent<CColorPicker, &CColorPicker::onColorReadoutChanged>("color-readout-changed");
    desc.addEvent<CColorPicker, &CColorPicker::onColorIndexUpdate>("color-index-update");
    desc.addEvent<CColorPicker, &CColorPicker::onContrastUpdate>("contrast-update");
    desc.addEvent<CColorPicker, &CColorPicker::onEnabledUpdate>("enabled-update");
    desc.addEvent<CColorPicker, &CColorPicker::onOpacityUpdate>("opacity-update");
    desc.addEvent<CColorPicker, &CColorPicker::onPaletteUpdatedFromParam>("palette-updated-from-param");
    desc.addEvent<CColorPicker, &CColorPicker::onUpdateTimer>("update-timer");
}

CError* CColorPicker::init()
{
    if (CError* e = CView::init())
        return passError(e, getFullName());
    m_writingTone = false;
    m_draggingSquare = false;
    m_draggingStrip = false;
    // Everything is written once on the first tick.
    m_pendingBrightness = m_pendingContrast = m_pendingEnabled = m_pendingOpacity = m_pendingTone = true;
    return nullptr;
}

CError* CColorPicker::initChilds()
{
    if (CError* e = CView::initChilds())
        return passError(e, getFullName());
    auto bind = [this](auto& link, const char* attr)
    {
        link.init(this, CString(), CString(), nullptr, CString(attr));
        link.isRequired = true;
    };
    bind(m_colorFill, "color-fill");
    bind(m_colorList, "color-list");
    bind(m_colorListObject, "color-list-object");
    bind(m_colorReadout, "color-readout");
    bind(m_grad, "grad");
    bind(m_gradSelector, "grad-selector");
    bind(m_spec, "spec");
    bind(m_specSelector, "spec-selector");
    bind(m_updateTimer, "update-timer");
    bind(m_brightnessParam, "brightness-param");
    bind(m_contrastParam, "contrast-param");
    bind(m_enabledCheckbox, "enabled-checkbox");
    bind(m_opacityParam, "opacity-param");
    bind(m_editGroupBrightness, "edit-group-brightness");
    bind(m_editGroupContrast, "edit-group-contrast");
    bind(m_editGroupEnabled, "edit-group-enabled");
    bind(m_editGroupOpacity, "edit-group-opacity");
    bind(m_editGroupTone, "edit-group-tone");

    setGradientPoint(0.0, 0.0);
    setSpectrumPoint(0.0);

    m_brightnessParam.listen(CString("value-changed"), CString("brightness-update"));
    m_colorReadout.listen(CString("text-changed"), CString("color-readout-changed"));
    m_colorListObject.listen(CString("selected-paragraph-changed"), CString("color-index-update"));
    m_contrastParam.listen(CString("value-changed"), CString("contrast-update"));
    m_enabledCheckbox.listen(CString("state-changed"), CString("enabled-update"));
    m_opacityParam.listen(CString("value-changed"), CString("opacity-update"));
    m_updateTimer.listen(CString("tick"), CString("update-timer"));

    if (CError* e = onColorIndexUpdate())
        return passError(e, getFullName());
    m_palette.init(this, CString("ui.palette"), CString(), nullptr, CString());
    m_palette.listen(CString("palette-updated-from-param"), CString("palette-updated-from-param"));
    return nullptr;
}

// Device pixels per logical pixel. Callers divide by it, so a missing area or a scale of zero or
// less counts as 1.
double CColorPicker::scale() const noexcept
{
    const CViewArea* area = viewArea();
    const double s = area ? area->pixelScale() : 1.0;
    return s > 0.0 ? s : 1.0;
}

// Takes a point in device pixels from the square's top left corner and keeps it as saturation
// (rightwards) and value (upwards). At scale 2 the point 256, 128 gives saturation 0.5 and value
// 0.75, and the marker goes to left (128 - 15) * 2 = 226 and top (64 - 15) * 2 = 98. Clamping
// holds a drag outside the square at its edge.
void CColorPicker::setGradientPoint(double x, double y)
{
    const double s = scale();
    m_saturation = clamp01(x / s / kSide);
    m_value = 1.0 - clamp01(y / s / kSide);
    if (CPicture* selector = m_gradSelector.get(); selector && selector->viewArea())
    {
        selector->viewArea()->setOuterBorderLeft((kSide * m_saturation - kIndicatorHalf) * s);
        selector->viewArea()->setOuterBorderTop((kSide * (1.0 - m_value) - kIndicatorHalf) * s);
    }
}

// Takes a height in device pixels from the strip's top, where the hue is 1; it falls to 0 at the
// bottom. At scale 1 a y of 64 gives hue 0.75 and a marker border of -192, so the border runs from
// -256 at the top to 0 at the bottom.
void CColorPicker::setSpectrumPoint(double y)
{
    const double s = scale();
    const double hue = 1.0 - clamp01(y / s / kSide);
    hueToRgb(hue, m_hueColor);
    if (CColorFill* fill = m_colorFill.get())
    {
        fill->color().setPerceptual(int(std::lround(m_hueColor[0] * 255.0)),
                                    int(std::lround(m_hueColor[1] * 255.0)),
                                    int(std::lround(m_hueColor[2] * 255.0)), 0.5, 1.0, 0.0);
        fill->invalidate();
    }
    if (CPicture* selector = m_specSelector.get(); selector && selector->viewArea())
        selector->viewArea()->setOuterBorderTop(-kSide * hue * s);
}

// Turns hue, saturation and value into the read-out's six hex digits, from which the tick then
// takes the tone. Without a colour whose tone may be edited it changes nothing.
CError* CColorPicker::updateReadoutFromPicker()
{
    CDynamicColor* color = m_color.get();
    if (!color || !color->editTone())
        return nullptr;
    int bytes[3];
    for (int c = 0; c < 3; ++c)
    {
        const double hue = m_hueColor[c];
        // Saturation fades the channel from white to the hue: 0 gives 1, and 1 gives the hue
        // itself. For the hue 1, 0, 0 with saturation 0.5 and value 0.8 the bytes are 204, 102 and
        // 102, the text "cc6666".
        const double m = clamp01((1.0 - hue) * (1.0 - m_saturation) + hue);
        bytes[c] = int(std::lround(m * m_value * 255.0));
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02x%02x%02x", bytes[0], bytes[1], bytes[2]);
    if (CReadOut* readout = m_colorReadout.get())
        if (CError* e = readout->setAttr(CString("title"), CString(text), true))
            return passError(e, getFullName());
    // Cleared only after the write, so a failed one is tried again on the next tick.
    m_pendingTone = false;
    return nullptr;
}

// Moves both markers to the tone in the read-out, the reverse of updateReadoutFromPicker. While
// the tick writes a tone it does nothing: "000000" or a grey holds no hue, so reading back the
// picker's own tone would throw the markers away from the pointer.
void CColorPicker::syncFromReadout()
{
    if (m_writingTone)
        return;
    CReadOut* readout = m_colorReadout.get();
    if (!readout)
        return;
    const uint32_t tone = CDynamicColor::parseTone(readout->getAttrString("title"));
    if (tone == 0xFFFFFFFFu)
        return;
    const double rgb[3] = {double((tone >> 16) & 0xFF) / 255.0, double((tone >> 8) & 0xFF) / 255.0,
                           double(tone & 0xFF) / 255.0};
    double hsv[3];
    rgbToHsv(rgb, hsv);
    const double s = scale();
    // Scaled up because both setters divide by the scale again. For "cc6666" at scale 1 the hue 0
    // gives y 256 on the strip, and saturation 0.5 with value 0.8 gives 128, 51.2 in the square.
    setSpectrumPoint((1.0 - hsv[0]) * kSide * s);
    setGradientPoint(hsv[1] * kSide * s, (1.0 - hsv[2]) * kSide * s);
}

CError* CColorPicker::setFlag(CObject* object, const char* attr, bool on)
{
    if (!object)
        return nullptr;
    return object->setAttrInt(CString(attr), on ? 1 : 0, true);
}

// Links the colour named by the selected list entry and loads the controls from it. Runs at the
// start, on a new selection and when the palette reports an update from its parameter.
CError* CColorPicker::selectColor()
{
    CValueList* list = m_colorList.get();
    CTextView* listView = m_colorListObject.get();
    CString item;
    if (list && listView && listView->wrapper())
    {
        const int32_t index = listView->wrapper()->selectedParagraph;
        if (index >= 0 && index < list->count())
            item = list->values()[index];
    }
    // An entry has two parts: for "Text;accent" the colour is "ui.palette.accent", and the first
    // part is not used here. Another number of parts, or an index outside the list, ends here
    // without an error and keeps the earlier link.
    CObjArray<CString> parts;
    item.split(parts, ';');
    if (parts.count() != 2)
        return nullptr;
    m_color.init(this, CString("ui.palette.") + parts[1], CString(), nullptr, CString());
    CDynamicColor* color = m_color.get();
    if (!color)
        return nullptr;

    if (CReadOut* readout = m_colorReadout.get())
        if (CError* e = readout->setAttr(CString("title"), color->getAttrString("tone"), true))
            return passError(e, getFullName());
    // An empty range (both ends equal, or both absent) has no position: the
    // slider shows its bottom rather than a division by zero.
    const double min = color->brightnessMin(), max = color->brightnessMax();
    // Ends of -20 and 60 with a brightness of 20 put the slider at 40 / 80 = 0.5; the clamp holds
    // a brightness outside the ends at the slider's limit.
    const double range = max - min;
    const double brightness =
        range != 0.0 ? clamp01((color->getAttrDouble("brightness") - min) / range) : 0.0;
    if (CUIParam* p = m_brightnessParam.get())
        if (CError* e = p->setAttrDouble(CString("shared-attribute-value"), brightness, true))
            return passError(e, getFullName());
    if (CButton* checkbox = m_enabledCheckbox.get())
    {
        if (CError* e = setFlag(checkbox, "is-active", color->isOn()))
            return passError(e, getFullName());
        if (CError* e = setFlag(checkbox->parent(), "checked", color->isOn()))
            return passError(e, getFullName());
    }
    // The contrast slider runs backwards: contrast 0.7 shows as 0.3, and onUpdateTimer subtracts
    // from 1 again.
    if (CUIParam* p = m_contrastParam.get())
        if (CError* e = p->setAttrDouble(CString("shared-attribute-value"),
                                         1.0 - color->getAttrDouble("contrast"), true))
            return passError(e, getFullName());
    if (CUIParam* p = m_opacityParam.get())
        if (CError* e =
                p->setAttrDouble(CString("shared-attribute-value"), color->getAttrDouble("opacity"), true))
            return passError(e, getFullName());

    // These permissions decide what is shown, as an opacity of 1 or 0 or as a hidden flag. The
    // brightness slider and the enabled checkbox share one permission, and editE chooses between
    // them, so one of the two groups is hidden and the other is not.
    const bool t = color->editTone(), b = color->editBrightness(), e = color->editE();
    const struct
    {
        CObject* object;
        const char* attr;
        bool on;
    } flags[] = {
        {m_grad.get(), "opacity", t},
        {m_spec.get(), "opacity", t},
        {m_gradSelector.get(), "is-hidden", !t},
        {m_specSelector.get(), "is-hidden", !t},
        {m_editGroupBrightness.get(), "opacity", b},
        {m_editGroupContrast.get(), "opacity", color->editContrast()},
        {m_editGroupEnabled.get(), "opacity", b},
        {m_editGroupOpacity.get(), "opacity", color->editOpacity()},
        {m_editGroupTone.get(), "opacity", t},
        {m_editGroupBrightness.get(), "is-hidden", e},
        {m_editGroupEnabled.get(), "is-hidden", !e},
    };
    for (const auto& flag : flags)
        if (CError* err = setFlag(flag.object, flag.attr, flag.on))
            return passError(err, getFullName());

    syncFromReadout();
    // The controls now match the colour, so the tone, contrast and opacity flags are dropped,
    // including any raised by the writes above; otherwise the next tick would write the same
    // values back. Brightness and enabled stay as they stand.
    m_pendingContrast = m_pendingOpacity = m_pendingTone = false;
    return nullptr;
}

CDynamicColor* CColorPicker::colorForTick()
{
    if (CDynamicColor* color = m_color.get())
    {
        m_loggedNoColor = false;
        return color;
    }
    // Ticks come 30 times a second while nothing is picked: say it once.
    if (m_loggedNoColor)
        return nullptr;
    m_loggedNoColor = true;
    const CString& name = getFullName();
    if (name.isEmpty())
        logLine("target null", true);
    else
        logLine((CString("target null // ") + name).toNarrow().c_str(), true);
    return nullptr;
}

// m_dragEdit is set only when the palette really got beginEdit, which keeps the calls paired. A
// new press before the previous drag's last point is written finds the bracket open and joins it.
void CColorPicker::beginDragEdit()
{
    if (m_dragEdit)
        return;
    if (CDynamicPalette* palette = m_palette.get())
    {
        palette->beginEdit();
        m_dragEdit = true;
    }
}

void CColorPicker::endDragEdit()
{
    if (!m_dragEdit)
        return;
    // Cleared before endEdit, so a call arriving from inside it cannot close the bracket twice.
    m_dragEdit = false;
    if (CDynamicPalette* palette = m_palette.get())
        palette->endEdit();
}

void CColorPicker::uninit()
{
    // A window closed during a drag must not leave the palette's bracket open.
    endDragEdit();
    CView::uninit();
}

// Writes what is pending: the tone first, then, once a finished drag is closed, the other
// controls. An error ends the tick, and flags not reached yet wait for the next one. Events
// between two ticks merge into one write with the latest values.
CError* CColorPicker::onUpdateTimer()
{
    auto slider = [](CTarget<CUIParam*>& link)
    {
        CUIParam* p = link.get();
        return p ? p->getAttrDouble("shared-attribute-value") : 0.0;
    };
    if (m_pendingTone)
    {
        CDynamicColor* color = colorForTick();
        if (!color)
            return nullptr;
        if (CError* e = updateReadoutFromPicker())
            return passError(e, getFullName());
        if (color->editTone())
        {
            CReadOut* readout = m_colorReadout.get();
            m_writingTone = true;
            CError* e =
                readout ? color->setAttr(CString("tone"), readout->getAttrString("title"), true) : nullptr;
            // Reset before the error is looked at, so a failed write does not leave
            // syncFromReadout locked.
            m_writingTone = false;
            if (e)
                return passError(e, getFullName());
        }
    }
    // After a release the drag's last point (or another colour picked since)
    // closes the drag's undo entry.
    if (!m_pendingTone && !m_draggingSquare && !m_draggingStrip)
        endDragEdit();
    if (m_pendingBrightness)
    {
        // Cleared before the colour is looked for: unlike a tone, a brightness without a colour is
        // dropped. The contrast, enabled and opacity flags follow the same order.
        m_pendingBrightness = false;
        CDynamicColor* color = colorForTick();
        if (!color)
            return nullptr;
        if (color->editBrightness() && !color->editE())
        {
            const double min = color->brightnessMin(), max = color->brightnessMax();
            const double wanted = min + slider(m_brightnessParam) * (max - min);
            const double current = color->getAttrDouble("brightness");
            // With ends 0 and 4 and a brightness of 2, a slider at 0.55 wants 2.2, which rounds to
            // 2; the step below makes it 3.
            int32_t brightness = int32_t(std::lround(wanted));
            // A move that rounds back to the brightness there is would be undone
            // when the slider follows the colour again: over a short range no
            // wheel notch could ever change it. It takes the next whole step.
            if (brightness == int32_t(std::lround(current)) && std::abs(wanted - current) > 1e-9)
                brightness = std::clamp(brightness + (wanted > current ? 1 : -1), int32_t(std::ceil(min)),
                                        int32_t(std::floor(max)));
            if (CError* e = color->setAttrInt(CString("brightness"), brightness, true))
                return passError(e, getFullName());
        }
    }
    if (m_pendingContrast)
    {
        m_pendingContrast = false;
        CDynamicColor* color = colorForTick();
        if (!color)
            return nullptr;
        if (color->editContrast())
            if (CError* e = color->setAttrDouble(CString("contrast"), 1.0 - slider(m_contrastParam), true))
                return passError(e, getFullName());
    }
    if (m_pendingEnabled)
    {
        m_pendingEnabled = false;
        CDynamicColor* color = colorForTick();
        if (!color)
            return nullptr;
        if (color->editBrightness() && color->editE())
        {
            CButton* checkbox = m_enabledCheckbox.get();
            // On and off are stored as a brightness, the upper or the lower editable end; a
            // missing checkbox counts as off.
            const bool on = checkbox && checkbox->isActive();
            const double brightness =
                color->getAttrDouble(on ? "editable-brightness-max" : "editable-brightness-min");
            if (CError* e = color->setAttrDouble(CString("brightness"), brightness, true))
                return passError(e, getFullName());
        }
    }
    if (m_pendingOpacity)
    {
        m_pendingOpacity = false;
        CDynamicColor* color = colorForTick();
        if (!color)
            return nullptr;
        if (color->editOpacity())
            if (CError* e = color->setAttrDouble(CString("opacity"), slider(m_opacityParam), true))
                return passError(e, getFullName());
    }
    return nullptr;
}

// Only raises a flag, like the three handlers after it: the value is read from the control on the
// tick, so a fast slider costs one write per tick.
CError* CColorPicker::onBrightnessUpdate()
{
    m_pendingBrightness = true;
    return nullptr;
}

CError* CColorPicker::onContrastUpdate()
{
    m_pendingContrast = true;
    return nullptr;
}

CError* CColorPicker::onEnabledUpdate()
{
    m_pendingEnabled = true;
    return nullptr;
}

CError* CColorPicker::onOpacityUpdate()
{
    m_pendingOpacity = true;
    return nullptr;
}

namespace
{

// Exactly six digits in either case: "FF8000" passes, "#ff8000" has seven characters and fails.
bool isHexTone(const CString& text)
{
    if (text.length() != 6)
        return false;
    for (int i = 0; i < 6; ++i)
    {
        const uint32_t c = text.charAt(i);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

// Takes a tone typed into the read-out. It is written at once and not through m_pendingTone, which
// would rebuild the text from the markers.
CError* CColorPicker::onColorReadoutChanged()
{
    CDynamicColor* color = m_color.get();
    CReadOut* readout = m_colorReadout.get();
    if (!color || !readout || !color->editTone())
        return nullptr;
    const CString& typed = readout->getAttrString("title");
    // Anything but six hex digits would be stored as the tone and drawn as white:
    // the read-out shows the colour's tone again instead.
    if (!isHexTone(typed))
        return passError(readout->setAttr(CString("title"), color->getAttrString("tone"), true),
                         getFullName());
    return passError(color->setAttr(CString("tone"), typed.toLower(), true), getFullName());
}

CError* CColorPicker::onColorIndexUpdate()
{
    return passError(selectColor(), getFullName());
}

CError* CColorPicker::onPaletteUpdatedFromParam()
{
    return passError(selectColor(), getFullName());
}

// Converts the pointer from this view's coordinates to the picture's and tells whether it lies
// inside. With this view at x 100 and the picture at 140, an x of 50 becomes 10. A point outside
// the picture is converted too, which onMouseMove needs. The 0.01 lets points on the very edge
// count as inside.
bool CColorPicker::pointerIn(CView* picture, CAttrMap& args, double position[2]) const
{
    const CViewArea* own = viewArea();
    const CViewArea* area = picture ? picture->viewArea() : nullptr;
    if (!own || !area)
        return false;
    CAttrValue* x = findAttr(args, "x");
    CAttrValue* y = findAttr(args, "y");
    if (!x || !y)
        return false;
    const CAreaRect& r = area->totalArea();
    position[0] = x->getDouble() + own->totalArea().x - r.x;
    position[1] = y->getDouble() + own->totalArea().y - r.y;
    return position[0] > -0.01 && position[0] < r.width + 0.01 && position[1] > -0.01 &&
           position[1] < r.height + 0.01;
}

// A press on the square or the strip stops here even when the tone cannot be edited; CView gets
// only presses elsewhere. The marker moves at once, but the colour is written on the next tick.
CError* CColorPicker::onMousePress(CAttrMap& args)
{
    double position[2];
    CPicture* grad = m_grad.get();
    if (grad && pointerIn(grad, args, position))
    {
        CDynamicColor* color = m_color.get();
        if (color && color->editTone())
        {
            m_draggingSquare = true;
            // Opened before the tone is marked pending, so the first write already falls into the
            // drag's entry.
            beginDragEdit();
            setGradientPoint(position[0], position[1]);
            m_pendingTone = true;
        }
        return nullptr;
    }
    CPicture* spec = m_spec.get();
    if (spec && pointerIn(spec, args, position))
    {
        CDynamicColor* color = m_color.get();
        if (color && color->editTone())
        {
            m_draggingStrip = true;
            beginDragEdit();
            setSpectrumPoint(position[1]);
            m_pendingTone = true;
        }
        return nullptr;
    }
    return passError(CView::onMousePress(args), getFullName());
}

// The drag flags decide, not the place of the pointer, so a drag goes on outside the picture. At
// scale 1 an x of 300 in the square is held at saturation 1.
CError* CColorPicker::onMouseMove(CAttrMap& args)
{
    double position[2];
    if (m_draggingSquare)
    {
        if (CPicture* grad = m_grad.get(); grad && m_color.get())
        {
            (void)pointerIn(grad, args, position);
            setGradientPoint(position[0], position[1]);
            m_pendingTone = true;
        }
        return nullptr;
    }
    if (m_draggingStrip)
    {
        CDynamicColor* color = m_color.get();
        if (CPicture* spec = m_spec.get(); spec && color && color->editTone())
        {
            (void)pointerIn(spec, args, position);
            setSpectrumPoint(position[1]);
            m_pendingTone = true;
        }
        return nullptr;
    }
    return passError(CView::onMouseMove(args), getFullName());
}

CError* CColorPicker::onMouseRelease(CAttrMap& args)
{
    // With both flags down, the tick that writes the last point can also close the bracket.
    m_draggingSquare = false;
    m_draggingStrip = false;
    // The drag's last point is written on the next tick and belongs to the
    // drag's entry: the bracket stays open until then.
    if (!m_pendingTone)
        endDragEdit();
    return passError(CView::onMouseRelease(args), getFullName());
}

} // namespace zun
