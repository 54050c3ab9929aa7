/*
 * Builds a font family from child elements and hands its fonts out by slot. initChilds makes five
 * null slots, turns each style child's name into a slot through styleOf and loads the font there.
 * The slots own their fonts, so the destructor only has to shrink them to zero.
 */
#include "UI/Resources/CFontObject.h"

#include "Other/Graphics/CFont.h"

namespace zun
{

namespace
{

// styleOf returns a position in this array as the slot, so the order must match
// CFontObject::Style.
const char* const kStyleNames[CFontObject::kStyleCount] = {"bold", "bold-italic", "italic", "regular",
                                                           "superscript"};

} // namespace

CFontObject::~CFontObject()
{
    resizeFonts(0);
}

void CFontObject::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
}

int CFontObject::styleOf(const CString& name) noexcept
{
    for (int i = 0; i < kStyleCount; ++i)
        if (name == CString(kStyleNames[i]))
            return i;
    return -1;
}

void CFontObject::resizeFonts(int count) noexcept
{
    for (int i = m_fonts.count() - 1; i >= count; --i)
        delete m_fonts[i];
    // New slots start with indeterminate values, and both font() and the delete in initChilds read
    // them, so each is set to null here.
    const int old = m_fonts.count();
    m_fonts.setCountUninitialised(count);
    for (int i = old; i < count; ++i)
        m_fonts[i] = nullptr;
}

CError* CFontObject::findNamed(const CObject& from, const CString& name, CFontObject*& font)
{
    font = nullptr;
    if (name.isEmpty())
        return raiseError("@zunstr_CFontObject_findNamed_FontNameEmpty Attribute 'font-name' is empty");
    font = dynamic_cast<CFontObject*>(from.findObject(name));
    if (!font)
        return raiseError("@zunstr_CFontObject_findNamed_NoFont Font '%1' not found.", {name});
    return nullptr;
}

CError* CFontObject::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    resizeFonts(kStyleCount);
    for (int i = 0; i < childCount(); ++i)
    {
        CObject* entry = child(i);
        if (!entry->getAttrBool("is-font-style"))
            continue;
        // The tree numbers a repeated name ("regular#1"); the style is the name
        // as declared, so a style declared twice ends with the later font.
        CString name = entry->getName();
        // For "regular#1" hash is 7 and mid(0, 7) gives "regular", slot 3. A name that starts with
        // '#' stays whole and matches no style.
        const int hash = name.find(CString("#"), 0);
        if (hash > 0)
            name = name.mid(0, hash);
        const int slot = styleOf(name);
        if (slot < 0)
            return passError(
                raiseError("@zunstr_CFontObject_initChilds_UnknownStyle Unknown font style '%1'.", {name}),
                getFullName());
        auto* font = new CFont;
        delete m_fonts[slot];
        m_fonts[slot] = font;
        if (CError* e = font->loadFromResource(entry->getAttrString("file")))
            return passError(e, getFullName());
    }
    return nullptr;
}

} // namespace zun
