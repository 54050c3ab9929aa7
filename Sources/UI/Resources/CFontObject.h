// A font family declared in the interface document ("font"): each child with
// "is-font-style" true names one style by its own name and that style's font
// resource by "file". Views find the object by path and take a style's font.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"

namespace zun
{

class CFont;

class CFontObject : public CObject
{
public:
    // Slots of the styles, in the order of their names.
    enum Style : int
    {
        kBold = 0,
        kBoldItalic = 1,
        kItalic = 2,
        kRegular = 3,
        kSuperscript = 4,
        kStyleCount = 5,
    };

    CFontObject() noexcept = default;
    // Destroys the fonts from the last slot to the first.
    ~CFontObject() override;

    // Loads the declared styles, in child order; a style declared twice keeps
    // the later font. An unknown style name ends the pass with an error (the
    // styles before it stay loaded).
    [[nodiscard]] CError* initChilds() override;

    static void initHandlerTable(CClassDesc& desc);

    // Null for a style the family does not declare.
    CFont* font(int style) const noexcept
    {
        return style >= 0 && style < m_fonts.count() ? m_fonts[style] : nullptr;
    }
    int fontCount() const noexcept { return m_fonts.count(); }
    // The slot of a style name, or -1.
    static int styleOf(const CString& name) noexcept;
    // The family a view's "font-name" gives as a path from the view: an error
    // (and null) for an empty name or a path to no font family.
    [[nodiscard]] static CError* findNamed(const CObject& from, const CString& name, CFontObject*& font);

private:
    void resizeFonts(int count) noexcept;

    CArray<CFont*> m_fonts; // 8 inline
};

} // namespace zun
