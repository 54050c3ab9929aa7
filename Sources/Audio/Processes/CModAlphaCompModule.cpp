#include "Audio/Processes/CModAlphaCompModule.h"

#include <cmath>

namespace zun
{
namespace
{

constexpr double kDbPerNeper = 8.685889638065037;   // 20 / ln 10
constexpr double kNeperPerDb = 0.11512925464970228; // ln 10 / 20

inline double curveDb(const CModAlphaCompModule::CCurve& c, double d) noexcept
{
    if (d <= c.kneeStart)
        return 0.0;
    if (d >= c.kneeEnd)
        return c.slope * d;
    const double x = d - c.kneeStart;
    return std::sqrt(c.radius2 - x * x) + c.centreY;
}

template <bool Inverse, bool Below>
void loop(const CModAlphaCompModule::CCurve& c, const double* in, double* out, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        const double level = kDbPerNeper * std::log(in[i]);
        const double d = Below ? c.threshold - level : level - c.threshold;
        const double y = curveDb(c, d);
        out[i] = std::exp((Inverse ? -y : y) * kNeperPerDb);
    }
}

} // namespace

void CModAlphaCompModule::registerParams()
{
    for (uint32_t id = 0; id < 6; ++id)
        bindParam(id, m_params[id]);
}

void CModAlphaCompModule::update()
{
    CCurve c{};
    c.threshold = paramValue(m_params[0], 0.0) + paramValue(m_params[5], 0.0);
    const double r = paramValue(m_params[1], 1.0);
    c.slope = r > 0.9999 ? 0.9999 - 1 : (r > 0.002 ? r - 1 : -1.0);
    const double k = paramValue(m_params[2], 6.0);
    c.kneeStart = -k / 2;
    const double alpha = M_PI / 2 - std::atan(-c.slope) / 2;
    c.centreY = std::tan(alpha) * c.kneeStart;
    c.radius2 = c.centreY * c.centreY;
    c.kneeEnd = c.kneeStart - std::sin(2 * alpha) * c.centreY;
    m_curve = c;
    m_inverse = paramFlag(m_params[3], false);
    m_below = paramFlag(m_params[4], false);
    static constexpr CLoop kLoops[2][2] = {{&loop<false, false>, &loop<false, true>},
                                           {&loop<true, false>, &loop<true, true>}};
    m_loop = kLoops[m_inverse][m_below];
}

double CModAlphaCompModule::gainFor(double level) const noexcept
{
    double out = 0;
    if (m_loop)
        m_loop(m_curve, &level, &out, 1);
    return out;
}

void CModAlphaCompModule::process()
{
    double* out = newOutput(0);
    if (m_loop)
        m_loop(m_curve, inputs[0]->buffer, out, blockLength);
}

} // namespace zun
