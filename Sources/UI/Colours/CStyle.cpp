/*
 * Derives the attributes that views bind to from this object's switches and from the on flags of
 * three palette colours. A hooked switch and the palette's update event both end in apply(), which
 * computes the whole set afresh from the current inputs instead of tracking what changed. It can
 * run before init(), when the colour links are still unbound, and then works with defaults. From
 * init on it also repaints the open windows.
 */
#include "UI/Colours/CStyle.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "UI/Colours/CDynamicColor.h"
#include "UI/Colours/CDynamicPalette.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindowSharedData.h"

namespace zun
{

void CStyle::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    // None of the attributes apply() sets is hooked here, so storing its results does not start it
    // again.
    addHookAttr<&CStyle::apply>(desc, "ui-flat-panels");
    addHookAttr<&CStyle::apply>(desc, "ui-shadows");
    addHookAttr<&CStyle::apply>(desc, "ui-spotlight");
    addHookAttr<&CStyle::apply>(desc, "ui-textures");
    desc.addEvent<CStyle, &CStyle::onPaletteUpdated>("palette-updated");
}

CError* CStyle::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_palette.init(this, CString("ui.palette"), CString(), nullptr, CString());
    m_palette.isRequired = true;
    // The palette's event arrives here as "palette-updated", the name that initHandlerTable() ties
    // to onPaletteUpdated().
    m_palette.listen(CString("dynamic-palette-updated"), CString("palette-updated"));
    // The three colour links are not marked as required: apply() has a default for each one that
    // yields no colour.
    m_flatPanels.init(this, CString("ui.palette.FlatPanels"), CString(), nullptr, CString());
    m_largerPanelBorder.init(this, CString("ui.palette.LargerPanelBorder"), CString(), nullptr, CString());
    m_meterInnerBorder.init(this, CString("ui.palette.MeterInnerBorder"), CString(), nullptr, CString());
    m_windowSharedData.init(this, CString("ui.window-shared-data"), CString(), nullptr, CString());
    m_windowSharedData.isRequired = true;
    return nullptr;
}

CError* CStyle::onPaletteUpdated()
{
    return passError(apply(), getFullName());
}

CError* CStyle::apply()
{
    // Before init the links are unbound: the document is still setting the
    // switches, and the defaults apply.
    CDynamicColor* flatColor = state() >= kInitDone ? m_flatPanels.get() : nullptr;
    CDynamicColor* largerColor = state() >= kInitDone ? m_largerPanelBorder.get() : nullptr;
    CDynamicColor* meterColor = state() >= kInitDone ? m_meterInnerBorder.get() : nullptr;
    // Without its colour, panels count as flat and both extra borders as off.
    const bool flat = flatColor ? flatColor->isOn() : true;
    const bool larger = largerColor ? largerColor->isOn() : false;
    const bool meterBorder = meterColor ? meterColor->isOn() : false;
    const bool shadows = getAttrBool("ui-shadows");
    const bool spotlight = getAttrBool("ui-spotlight");
    const bool textures = getAttrBool("ui-textures");

    struct CText
    {
        const char* attr;
        const char* value;
    };
    // With the meter border on, both meter spreads grow by one, 2 to 3 and 4 to 5.
    const CText texts[] = {
        {.attr = "frame-spread", .value = larger ? "0.25" : "1"},
        {.attr = "title-frame-caption-border", .value = larger ? "B4 R0.5" : "B5.5"},
        {.attr = "title-frame-overlay-spread", .value = larger ? "-1.75" : "-1"},
        {.attr = "meter-inner-border", .value = meterBorder ? "1" : "0"},
        {.attr = "meter-inner-border-spread", .value = meterBorder ? "3" : "2"},
        {.attr = "meter-inner-border-spread2", .value = meterBorder ? "5" : "4"},
    };
    // The first failure ends the pass, so attributes set before it keep their new values.
    for (const CText& t : texts)
        if (CError* e = setAttr(CString(t.attr), CString(t.value), true))
            return passError(e, getFullName());
    // The attribute says hidden, so the switch is inverted: spotlight on stores 0.
    if (CError* e = setAttrInt(CString("is-global-light-hidden"), spotlight ? 0 : 1, true))
        return passError(e, getFullName());
    if (CError* e = setAttrInt(CString("is-shadow-hidden"), shadows ? 0 : 1, true))
        return passError(e, getFullName());

    struct CNumber
    {
        const char* attr;
        double value;
    };
    // Flat panels remove the gradient overlay whatever the spotlight says. For example, flat off,
    // spotlight on and textures off give a gradient opacity of 0.66 and a texture opacity of 0.33.
    const CNumber numbers[] = {
        {.attr = "overlay-gradient-opacity", .value = flat ? 0.0 : (spotlight ? 0.66 : 1.0)},
        {.attr = "scroller-shadow-opacity", .value = shadows ? 0.33 : 0.0},
        {.attr = "overlay-texture-opacity", .value = textures ? (flat ? 0.75 : 1.0) : (flat ? 0.0 : 0.33)},
        {.attr = "overlay-texture-opacity-bg", .value = textures ? 1.0 : 0.0},
    };
    for (const CNumber& n : numbers)
        if (CError* e = setAttrDouble(CString(n.attr), n.value, true))
            return passError(e, getFullName());
    // "RealisticPanel" needs both textures and flat off, while the gradient below depends on
    // textures alone. Flat without textures therefore pairs "Panel" with "RealisticPanelGradient".
    const char* panel = textures || flat ? "Panel" : "RealisticPanel";
    if (CError* e = setAttr(CString("panel-color"), CString(panel), true))
        return passError(e, getFullName());
    if (CError* e = setAttr(CString("panel-gradient-color"),
                            CString(textures ? "PanelGradient" : "RealisticPanelGradient"), true))
        return passError(e, getFullName());

    // Windows open only after the document loaded: nothing to redraw before.
    if (state() < kInitDone)
        return nullptr;
    CWindowSharedData* shared = m_windowSharedData.get();
    if (!shared)
        return nullptr;
    // Windows are looked up by name; a name that finds no object, or one whose parent is not a
    // view, is passed over.
    for (int i = 0; i < shared->openWindowCount(); ++i)
        if (CObject* window = findObject(shared->openWindowName(i)))
            if (auto* view = dynamic_cast<CView*>(window->parent()))
                view->invalidate();
    return nullptr;
}

} // namespace zun
