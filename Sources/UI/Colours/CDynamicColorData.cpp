#include "UI/Colours/CDynamicColorData.h"
#include "Core/Tools/Numbers.h"

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Text/CError.h"
#include "UI/Colours/ColourStream_p.h"

#include <cmath>

namespace zun
{

namespace
{

void setPlaceholder(CColor& color) noexcept
{
    color.setUniform(0x40, 0x40, 0x40);
}

void splitTone(uint32_t tone, int rgb[3]) noexcept
{
    rgb[0] = int(tone >> 16 & 0xFF);
    rgb[1] = int(tone >> 8 & 0xFF);
    rgb[2] = int(tone & 0xFF);
}

CError* damaged(const char* what)
{
    return raiseError("@zunstr_CDynamicColorData_read_Damaged Damaged colour record: %1.", {CString(what)});
}

} // namespace

CDynamicColorData::CDynamicColorData(int gradientSize, bool hasHover)
{
    setColorCount(gradientSize);
    if (hasHover)
    {
        m_hover = std::make_unique<CColor>();
        setPlaceholder(*m_hover);
    }
}

CDynamicColorData::~CDynamicColorData() = default;

void CDynamicColorData::setColorCount(int n)
{
    const int old = m_gradient.count();
    m_gradient.setCount(n < 0 ? 0 : n);
    for (int i = old; i < m_gradient.count(); ++i)
        setPlaceholder(m_gradient[i]);
}

bool CDynamicColorData::update(uint32_t newTone, uint32_t newTone2, uint32_t newTone3, double newBrightness,
                               double newContrast, double newOpacity, double newHoverBrightness)
{
    if (nearlyEqual(newBrightness, brightness) && nearlyEqual(newContrast, contrast) &&
        nearlyEqual(newHoverBrightness, hoverBrightness) && nearlyEqual(newOpacity, opacity) &&
        newTone == tone && newTone2 == tone2 && newTone3 == tone3)
        return false;
    brightness = newBrightness;
    contrast = newContrast;
    hoverBrightness = newHoverBrightness;
    opacity = newOpacity;
    tone = newTone;
    tone2 = newTone2;
    tone3 = newTone3;

    int t1[3], t2[3], t3[3];
    splitTone(tone, t1);
    splitTone(tone2, t2);
    splitTone(tone3, t3);
    const int n = m_gradient.count();
    if (n == 1)
        m_gradient[0].setPerceptual(t1[0], t1[1], t1[2], contrast, opacity, brightness);
    else if (n >= 2)
    {
        const double step = 1.0 / (n - 1);
        for (int i = 0; i < n; ++i)
        {
            const double t = i * step;
            int rgb[3];
            for (int c = 0; c < 3; ++c)
            {
                double v;
                if (tone3 == kNoTone)
                    v = t1[c] + (t2[c] - t1[c]) * t;
                else if (t < 0.5)
                    v = t1[c] + (t2[c] - t1[c]) * (2.0 * t);
                else
                    v = t2[c] + (t3[c] - t2[c]) * (2.0 * (t - 0.5));
                rgb[c] = roundHalfAwayTo<int>(v);
            }
            m_gradient[i].setPerceptual(rgb[0], rgb[1], rgb[2], contrast, opacity, brightness);
        }
    }
    if (m_hover)
        m_hover->setPerceptual(t1[0], t1[1], t1[2], contrast, opacity, brightness + hoverBrightness);
    m_computed = true;
    return true;
}

CError* CDynamicColorData::write(COutputStream& out) const
{
    using namespace colours;
    CError* e = nullptr;
    for (double v : {brightness, contrast, hoverBrightness, opacity})
        if (!e)
            e = writeF64(out, v);
    for (uint32_t v : {tone, tone2, tone3, uint32_t(m_gradient.count())})
        if (!e)
            e = writeU32(out, v);
    for (int i = 0; !e && i < m_gradient.count(); ++i)
        e = m_gradient[i].write(out);
    if (!e)
    {
        const uint8_t hasHover = m_hover ? 1 : 0;
        e = out.write(&hasHover, 1);
    }
    if (!e && m_hover)
        e = m_hover->write(out);
    return e ? passError(e) : nullptr;
}

CError* CDynamicColorData::read(CInputStream& in)
{
    using namespace colours;
    m_computed = false;
    double* numbers[] = {&brightness, &contrast, &hoverBrightness, &opacity};
    for (double* v : numbers)
    {
        if (CError* e = readF64(in, *v))
            return passError(e);
        if (!std::isfinite(*v))
            return passError(damaged("number not finite"));
    }
    for (uint32_t* v : {&tone, &tone2, &tone3})
        if (CError* e = readU32(in, *v))
            return passError(e);
    uint32_t count = 0;
    if (CError* e = readU32(in, count))
        return passError(e);
    // A damaged count must not size the gradient: each colour needs its bytes.
    uint64_t remaining = 0;
    const uint64_t limit = in.getRemaining(remaining) ? remaining / kColorStreamBytes : 4096;
    if (count > limit)
        return passError(damaged("colour count beyond the data"));
    setColorCount(int(count));
    for (int i = 0; i < m_gradient.count(); ++i)
    {
        if (CError* e = m_gradient[i].read(in))
            return passError(e);
        if (!std::isfinite(m_gradient[i].opacity))
            return passError(damaged("opacity not finite"));
    }
    uint8_t hasHover = 0;
    if (CError* e = in.read(&hasHover, 1))
        return passError(e);
    if (!hasHover)
        m_hover.reset();
    else
    {
        auto hover = std::make_unique<CColor>();
        if (CError* e = hover->read(in))
            return passError(e);
        if (!std::isfinite(hover->opacity))
            return passError(damaged("opacity not finite"));
        m_hover = std::move(hover);
    }
    m_computed = true;
    return nullptr;
}

} // namespace zun
