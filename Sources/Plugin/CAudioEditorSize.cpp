/*
 * Converts between the window-size parameter, which holds an unscaled width and height in elements
 * 0 and 1 of group 0, and the pixel size kept in m_width and m_height. update reads the interface
 * scale into m_scale; the other methods reuse that value, so until update runs they work with a
 * scale of 1. setSize changes only the parameter, and takeParamSize brings the parameter's size
 * back into the pixel members. The limits are scaled as well, so clamping compares pixels with
 * pixels.
 */
#include "Plugin/CAudioEditorSize.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Core/App/CUIScale.h"
#include "Core/Objects/CObject.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// Half away from zero, as every editor size is rounded.
int32_t roundSize(double v) noexcept
{
    // NaN and infinities become 0, since converting them to an integer is undefined.
    if (!std::isfinite(v))
        return 0;
    // Mirroring the negative side keeps halves symmetric: 2.5 gives 3 and -2.5 gives -3.
    v = v >= 0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
    // The cap of 1e9 lies inside the int32_t range, so the cast cannot overflow.
    return v > 1e9 ? 1000000000 : v < -1e9 ? -1000000000 : int32_t(v);
}

} // namespace

void CAudioEditorSize::update()
{
    m_scale = readStoredUIScale();
    double width = 400.0, height = 300.0;
    if (m_param)
    {
        CAudioParamLock lock(m_param);
        const CAudioParamStorage& v = m_param->values;
        if (v.groupCount() > 0 && v.elementCount(0) >= 2)
        {
            width = v.getValue(0, 0, 0, width);
            height = v.getValue(0, 1, 0, height);
        }
    }
    // At a scale of 1.25, 400 x 300 becomes 500 x 375 before the limits apply.
    m_width = roundSize(width * m_scale);
    m_height = roundSize(height * m_scale);
    clamp(m_width, m_height);
}

void CAudioEditorSize::clamp(int32_t& width, int32_t& height) const
{
    uint32_t maxWidth = 0, maxHeight = 0;
    if (maxSize(maxWidth, maxHeight))
    {
        width = std::min(width, int32_t(maxWidth));
        height = std::min(height, int32_t(maxHeight));
    }
    // The minimum wins over a maximum declared below it.
    uint32_t minWidth = 0, minHeight = 0;
    if (minSize(minWidth, minHeight))
    {
        width = std::max(width, int32_t(minWidth));
        height = std::max(height, int32_t(minHeight));
    }
}

bool CAudioEditorSize::maxSize(uint32_t& width, uint32_t& height) const
{
    if (!m_project)
        return false;
    const double w = double(m_project->getAttrDouble("max-window-width"));
    const double h = double(m_project->getAttrDouble("max-window-height"));
    // Written as a negated comparison so that NaN is refused too; one unusable side drops the
    // limit for both.
    if (!(w >= 1.0) || !(h >= 1.0))
        return false;
    width = uint32_t(std::max(0, roundSize(w * m_scale)));
    height = uint32_t(std::max(0, roundSize(h * m_scale)));
    return true;
}

bool CAudioEditorSize::minSize(uint32_t& width, uint32_t& height) const
{
    if (!m_project)
        return false;
    const double w = double(m_project->getAttrDouble("min-window-width"));
    const double h = double(m_project->getAttrDouble("min-window-height"));
    if (!(w >= 1.0) || !(h >= 1.0))
        return false;
    width = uint32_t(std::max(0, roundSize(w * m_scale)));
    height = uint32_t(std::max(0, roundSize(h * m_scale)));
    return true;
}

void CAudioEditorSize::setSize(int32_t width, int32_t height, const void* sender)
{
    if (!m_resizable || !m_param)
        return;
    CAudioParamLock lock(m_param);
    const CAudioParamStorage& v = m_param->values;
    // The change built below carries one numeric value per element, so a parameter of another
    // layout is left alone.
    if (v.groupCount() == 0 || v.elementCount(0) < 2 || !v.isFormatted() ||
        v.format().dataType != CAudioParamFormat::kNumeric || v.valuesPerElement() != 1)
        return;
    clamp(width, height);
    // Clamped as pixels, then stored in whole unscaled units, so the size can shift slightly on
    // the way back: at scale 2, 501 pixels are stored as 251 and read back as 502.
    const double values[2] = {double(roundSize(double(width) / m_scale)),
                              double(roundSize(double(height) / m_scale))};
    CAudioParamChange change;
    change.group = 0;
    change.start = 0;
    change.count = 2;
    // Set only when these two elements are the whole group.
    change.endsList = v.elementCount(0) == 2;
    change.sender = sender;
    change.valuesPerElement = 1;
    change.dataType = CAudioParamFormat::kNumeric;
    change.singleGroup = v.format().singleGroup;
    change.singleElement = v.format().singleElement;
    change.values = values;
    CAudioParamChangeContext context;
    m_param->applyChange(change, &lock, context);
}

bool CAudioEditorSize::takeParamSize()
{
    if (!m_resizable || !m_param)
        return false;
    int32_t width = 0, height = 0;
    {
        CAudioParamLock lock(m_param);
        const CAudioParamStorage& v = m_param->values;
        if (v.groupCount() == 0 || v.elementCount(0) < 2)
            return false;
        width = roundSize(v.getValue(0, 0, 0, 400.0) * m_scale);
        height = roundSize(v.getValue(0, 1, 0, 300.0) * m_scale);
    }
    clamp(width, height);
    // Compared after clamping: with a maximum width of 1000, a move from 1200 to 1500 in the
    // parameter is no change.
    if (width == m_width && height == m_height)
        return false;
    m_width = width;
    m_height = height;
    return true;
}

} // namespace zun
