/*
 * Connects a colour described by attributes with the palette that stores the computed data. init
 * reads the attributes, obtains the data from the palette and registers the colour under its plain
 * and hover names. Later attribute changes arrive through hooks and lead to update, which passes
 * the current values to the data and tells the palette if something changed. A colour that copies
 * its parent has no data of its own and registers the parent instead.
 */
#include "UI/Colours/CDynamicColor.h"

#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "UI/Colours/CDynamicColorData.h"
#include "UI/Colours/CDynamicPalette.h"

namespace zun
{

void CDynamicColor::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    // Until init has made the colour's data there is nothing to update.
    constexpr auto adjust = [](CDynamicColor& c)
    {
        return c.m_ready ? c.update() : nullptr;
    };
    // These attributes all feed update, so one shared hook serves them.
    for (const char* name : {"brightness", "contrast", "opacity", "tone", "tone2", "tone3"})
        addHookAttr<adjust>(desc, name);
    addHookAttr<[](CDynamicColor& c)
                {
                    // A new hover brightness matters only to a hoverable colour; for others the
                    // update is skipped.
                    return c.m_ready && c.getAttrBool("is-hoverable") ? c.update() : nullptr;
                }>(desc, "hover-brightness");
}

// "FF8000" is read as "$FF8000" and gives 0xFF8000. The argument of toInt is -1 as an int; if
// toInt hands it back, the cast makes it 0xFFFFFFFF again.
uint32_t CDynamicColor::parseTone(const CString& text)
{
    // The '$' prefix makes toInt read hexadecimal and refuse any other prefix.
    return uint32_t((CString("$") + text).toInt(int(0xFFFFFFFFu)));
}

// Counts the parts between underscores, with a run of underscores as one separator. "Button" has
// one part and becomes "Button_Hover"; "Button_Text" has two and becomes "Button_TextHover".
CString CDynamicColor::hoverNameOf(const CString& name)
{
    int parts = 0;
    bool inPart = false;
    for (int i = 0; i < name.length(); ++i)
    {
        const bool sep = name.charAt(i) == '_';
        if (!sep && !inPart)
            ++parts;
        inPart = !sep;
    }
    return name + (parts <= 1 ? "_Hover" : "Hover");
}

CError* CDynamicColor::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    if (CError* e = findObjectByAttr(m_palette, CString("palette"), true))
        return passError(e, getFullName());
    m_copyDefaultFrom = getAttrString("copy-default-from");
    m_ready = false;
    m_copyParent = getAttrBool("is-copy-parent-color");
    // This check is what makes the static_cast of the parent further down valid.
    if (m_copyParent && !dynamic_cast<CDynamicColor*>(parent()))
        return passError(
            raiseError("@zunstr_CDynamicColor_init_NoParentColor Parent dynamic color not found."),
            getFullName());

    // The values as loaded. update reads the attributes afresh and leaves these alone.
    m_defBrightness = getAttrDouble("brightness");
    m_defContrast = getAttrDouble("contrast");
    m_defOpacity = getAttrDouble("opacity");
    m_defTone = parseTone(getAttrString("tone"));
    m_defTone2 = parseTone(getAttrString("tone2"));
    m_defTone3 = parseTone(getAttrString("tone3"));

    m_editB = m_editC = m_editE = m_editO = m_editT = false;
    m_on = false;
    const CString& features = getAttrString("editable-features");
    // A sign holds for the letters after it until the next sign, starting with plus. "bc-o+t"
    // switches b, c and t on and o off; for a repeated letter the last one wins, and an empty text
    // leaves all off.
    bool sense = true;
    for (int i = 0; i < features.length(); ++i)
    {
        switch (features.charAt(i))
        {
        case '+': sense = true; break;
        case '-': sense = false; break;
        case 'b': m_editB = sense; break;
        case 'c': m_editC = sense; break;
        case 'e': m_editE = sense; break;
        case 'o': m_editO = sense; break;
        case 't': m_editT = sense; break;
        default:
            return passError(
                raiseError("@zunstr_CDynamicColor_init_BadEditableFeatures Invalid characters in "
                           "editable-features attribute."),
                getFullName());
        }
    }
    m_brightnessMin = getAttrDouble("editable-brightness-min");
    m_brightnessMax = getAttrDouble("editable-brightness-max");
    m_name = getName();
    m_hoverName = hoverNameOf(m_name);

    if (!m_copyParent)
    {
        const int size = getAttrInt("gradient-size");
        if (size < 1)
            return passError(
                raiseError("@zunstr_CDynamicColor_init_BadGradientSize Gradient size not defined."),
                getFullName());
        m_data = m_palette->getColorData(m_name, size, getAttrBool("is-hoverable"));
    }
    // Registering the parent under this colour's names makes the palette lead users of those names
    // to the parent's colour.
    CDynamicColor* registered = m_copyParent ? static_cast<CDynamicColor*>(parent()) : this;
    m_palette->registerColor(registered, m_name, m_hoverName);
    return nullptr;
}

CError* CDynamicColor::update()
{
    const double brightness = getAttrDouble("brightness");
    // Set before the early return, so that a copying colour without data also keeps its on state
    // current.
    m_on = brightness > 0.0;
    if (m_copyParent || !m_data)
        return nullptr;
    const bool changed =
        m_data->update(parseTone(getAttrString("tone")), parseTone(getAttrString("tone2")),
                       parseTone(getAttrString("tone3")), brightness, getAttrDouble("contrast"),
                       getAttrDouble("opacity"), getAttrDouble("hover-brightness"));
    // Setting an attribute to an equivalent value stops here and does not disturb the palette.
    if (!changed || !m_palette)
        return nullptr;
    return passError(m_palette->onColorChanged(), getFullName());
}

} // namespace zun
