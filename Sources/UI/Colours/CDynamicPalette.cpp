#include "UI/Colours/CDynamicPalette.h"

#include <cstdio>

namespace zun
{

CDynamicPalette::~CDynamicPalette()
{
    for (auto* n = m_colors.first(); n; n = decltype(m_colors)::next(n))
        delete n->value;
    m_colors.clear();
}

CError* CDynamicPalette::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_cacheDirty = 0;
    m_applying = false;
    m_fallback.setPerceptual(69, 69, 69, 0.5, 1.0, 0.0);
    return nullptr;
}

CColor* CDynamicPalette::getColor(const CString& name, double position)
{
    (void)position;
    if (auto* n = m_colors.find(name))
        return n->value;
    char line[1024];
    std::snprintf(line, sizeof line, "Color not found: '%s'", name.toNarrow().c_str());
    logLineWithContext(line, getFullName());
    return &m_fallback;
}

CColor& CDynamicPalette::namedColor(const CString& name)
{
    if (auto* n = m_colors.find(name))
        return *n->value;
    auto* c = new CColor;
    c->setLinear(0, 0, 0);
    m_colors[name] = c;
    return *c;
}

CError* CDynamicPalette::onColorChanged()
{
    m_cacheDirty = 1;
    if (m_applying || state() < kFinished)
        return nullptr;
    return passError(sendEvent("dynamic-palette-updated", false), getFullName());
}

} // namespace zun
