#include "Audio/Processes/CModCaldrixModule.h"

#include <algorithm>
#include <cmath>

namespace zun
{

CModCaldrixModule::CCurve CModCaldrixModule::makeCurve(double ratio, double knee) noexcept
{
    CCurve c{};
    c.slope = ratio > 0.9999 ? 0.9999 - 1 : (ratio > 0.002 ? ratio - 1 : -1.0);
    c.lineSlope = c.slope + 1;
    c.kneeStart = -knee / 2;
    const double alpha = M_PI / 2 - std::atan(-c.slope) / 2;
    c.centreY = std::tan(alpha) * c.kneeStart;
    c.radius2 = c.centreY * c.centreY;
    c.kneeEnd = c.kneeStart - std::sin(2 * alpha) * c.centreY;
    return c;
}

double CModCaldrixModule::curveValue(const CCurve& c, double x) noexcept
{
    if (x <= c.kneeStart)
        return x;
    if (x >= c.kneeEnd)
        return c.lineSlope * x;
    const double d = x - c.kneeStart;
    // Rounding can push the radicand a hair below zero at the knee's ends.
    return c.centreY + x + std::sqrt(std::fmax(c.radius2 - d * d, 0.0));
}

void CModCaldrixModule::registerParams()
{
    for (uint32_t id = 0; id < 13; ++id)
        bindParam(id, m_params[id]);
}

void CModCaldrixModule::update()
{
    if (reinit)
        m_control = owner && inputCount > 0 ? owner->mapPortChannel(inputs[0], 1) : nullptr;
    m_ratioA = paramValue(m_params[0], 1.0);
    m_ratioB = paramValue(m_params[1], 1.0);
    m_kneeA = paramValue(m_params[2], 1.0);
    m_kneeB = paramValue(m_params[3], 1.0);
    m_inputOffset = paramValue(m_params[4], 0.0);
    m_weightOffset = paramValue(m_params[5], 0.0);
    m_inputGain = paramValue(m_params[6], 1.0);
    m_weightGain = paramValue(m_params[7], 1.0);
    m_autoGainPoint = paramValue(m_params[8], 1.0);
    m_feedbackFreq = paramValue(m_params[9], 1000.0);
    m_feedbackInverted = paramValue(m_params[10], 0.0) > 0.5;
    m_mode = paramInt(m_params[11], 0);
    m_makeupGain = paramValue(m_params[12], 1.0);
    m_a = makeCurve(m_ratioA, m_kneeA);
    m_b = makeCurve(m_ratioB, m_kneeB);

    const double x0 = m_inputOffset;
    const double a0 = curveValue(m_a, x0);
    m_quiescent = a0 + (curveValue(m_b, x0) - a0) * m_weightOffset;

    const double x1 = m_inputGain * m_autoGainPoint + m_inputOffset;
    const double a1 = curveValue(m_a, x1), b1 = curveValue(m_b, x1);
    m_normaliser = 1 / (a1 - m_quiescent + (m_weightOffset - m_weightGain * m_autoGainPoint) * (b1 - a1));
    // An auto-gain point where the curve gives the quiescent output (0 by default
    // offsets) has no level to normalise to: leave the level alone instead of
    // sending infinities downstream.
    if (!std::isfinite(m_normaliser))
        m_normaliser = 1;
    // The auto-gain loop feeds its output back into the blend weight, and the two
    // curves part with the input's level: far above full scale the loop gain
    // passes one and the output runs away to infinity. The fed-back value stops
    // at 8 times (+18 dB) the larger of the auto-gain point and the output there,
    // so the stage plays on, bounded by its input, and ordinary levels are untouched.
    m_feedbackLimit = 8 * std::fmax(std::fabs(m_autoGainPoint), std::fabs(1 / m_normaliser));
    if (!(m_feedbackLimit > 0))
        m_feedbackLimit = HUGE_VAL;

    const double theta = 2 * M_PI * m_feedbackFreq / sampleRate;
    const double c = std::cos(theta);
    m_feedback = c - 1 + std::sqrt((2 - c) * (2 - c) - 1);
    if (m_feedbackInverted)
        m_feedback = -m_feedback;

    m_loop = m_mode == 1 ? &makeupLoop : &autoGainLoop;

    // A change of another channel group's values also runs this update: only a
    // change of this module's own values (or rate) restarts the filter, else the
    // untouched group would click.
    double values[14];
    for (uint32_t id = 0; id < 13; ++id)
        values[id] = paramValue(m_params[id], 0.0);
    values[13] = sampleRate;
    if (reinit || !m_started || !std::equal(values, values + 14, m_lastValues))
        m_z = 0;
    std::copy(values, values + 14, m_lastValues);
    m_started = true;
}

void CModCaldrixModule::makeupLoop(CModCaldrixModule& m, const double* in, const double* control, double* out,
                                   uint32_t n)
{
    const double gi = m.m_inputGain, oi = m.m_inputOffset, gw = m.m_weightGain, ow = m.m_weightOffset;
    const double cf = m.m_feedback, q = m.m_quiescent, makeup = m.m_makeupGain;
    double z = m.m_z;
    for (uint32_t i = 0; i < n; ++i)
    {
        const double x = gi * in[i] + oi;
        const double a = curveValue(m.m_a, x), b = curveValue(m.m_b, x);
        const double u = control[i];
        z += cf * (u - z);
        const double w = ow + gw * (z - u);
        out[i] = (a - q + w * (b - a)) * makeup;
    }
    m.m_z = z;
}

void CModCaldrixModule::autoGainLoop(CModCaldrixModule& m, const double* in, const double* control,
                                     double* out, uint32_t n)
{
    const double gi = m.m_inputGain, oi = m.m_inputOffset, gw = m.m_weightGain, ow = m.m_weightOffset;
    // The makeup gain sets the level of the normalised output: the stage's output
    // level, as its name says, in this mode too.
    const double cf = m.m_feedback, q = m.m_quiescent, limit = m.m_feedbackLimit;
    const double norm = m.m_normaliser * m.m_makeupGain;
    double z = m.m_z;
    for (uint32_t i = 0; i < n; ++i)
    {
        const double x = gi * in[i] + oi;
        const double a = curveValue(m.m_a, x), b = curveValue(m.m_b, x);
        // The output feeds back on itself with the slope -gw (1 - cf) (b - a).
        // Where the settings and the level make that reach one, the loop rings at
        // half the rate or latches; there the fed-back share is scaled to the
        // nearest contracting slope, and below it the loop is untouched.
        const double slope = std::fabs(gw * (1 - cf) * (b - a));
        const double fed = slope > kMaxLoopSlope ? cf * control[i] + (1 - cf) * z * (kMaxLoopSlope / slope)
                                                 : z + cf * (control[i] - z);
        const double p = std::clamp(fed, -limit, limit);
        const double w = ow - gw * p;
        const double y = a - q + w * (b - a);
        z = y;
        out[i] = y * norm;
    }
    m.m_z = z;
}

void CModCaldrixModule::process()
{
    double* out = newOutput(0);
    const double* in = inputs[0]->buffer;
    const double* control = m_control && m_control->buffer ? m_control->buffer : in;
    if (m_loop)
        m_loop(*this, in, control, out, blockLength);
}

} // namespace zun
