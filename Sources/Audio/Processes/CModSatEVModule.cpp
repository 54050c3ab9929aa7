#include "Audio/Processes/CModSatEVModule.h"
#include "Core/Tools/Numbers.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Core/Objects/CObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace zun
{
namespace
{

constexpr double kLevelFloor = 1e-5;

} // namespace

CModSatEVModule::~CModSatEVModule()
{
    if (m_window)
        CAudioBufferPool::release(m_window);
    if (m_history)
        CAudioBufferPool::release(m_history);
}

void CModSatEVModule::init()
{
    CObject* def = owner ? owner->definitionObject() : nullptr;
    m_isOutput = def && def->getAttrBool("is-output");
    m_historySeconds = def && !m_isOutput ? std::max(def->getAttrDouble("history-length"), 0.0) : 0.0;
}

// The level follows the stage's recent output: a reset forgets it, as it does
// a filter's memory, so that the same settings sound the same whatever played
// before.
void CModSatEVModule::reset()
{
    restartWindow();
    m_historyCursor = m_historyFilled = m_backlog = 0;
}

void CModSatEVModule::registerParams()
{
    for (uint32_t id = 0; id < 10; ++id)
        bindParam(id, m_params[id]);
}

double CModSatEVModule::curve(double t, double m) const noexcept
{
    if (t <= 0)
        return t;
    const double g = m_d[7] / (1 + m_d[5] * m * m_invDrive);
    const double h = g * m_negInvShift2;
    double u = t - m_d[6];
    if (u > 0 && h < 0)
    {
        // Past its peak the parabola folds back and then falls without bound; with
        // the level fed back through the window, a hot input would run away to
        // infinity. Beyond the peak the curve holds it, as a saturator should. An
        // infinite input stays infinite, so that the window sees it and restarts.
        const double peak = std::fmax(-(1 + h) / (2 * h), 0.0);
        if (u > peak && u < HUGE_VAL)
        {
            u = peak;
            t = m_d[6] + peak;
        }
    }
    const double f = (1 + h) * t + h * u * u + g;
    if (u > 0)
        return f;
    const double r = u * m_invShift;
    return f + r * r * (t - f);
}

void CModSatEVModule::update()
{
    static constexpr double kFallbacks[10] = {1.0, 0.1, 0.01, 1.0, -0.05, 1.0, 100000.0, 1000.0, 0.0, 0.05};
    static constexpr int kField[10] = {0, 1, 2, 3, 4, 5, 7, 6, 8, 9}; // ids 6 and 7 cross
    for (uint32_t id = 0; id < 10; ++id)
        m_d[kField[id]] = paramValue(m_params[id], kFallbacks[id]);
    const double* d = m_d;

    // A window shorter than half a sample has no room: the level then has no
    // memory and stays at its floor.
    // A change of another channel group's values also runs this update: only a
    // change of this module's own values (or rate) restarts the window, else the
    // untouched group would click.
    const bool same = !reinit && m_started && sampleRate == m_lastRate && std::equal(d, d + 10, m_lastValues);
    std::copy(d, d + 10, m_lastValues);
    m_lastRate = sampleRate;
    m_started = true;

    const double wanted = d[9] * sampleRate;
    m_length = wanted > 0 ? roundHalfAway(std::fmin(wanted, 1e8)) : 0;
    if (m_length > m_windowCapacity)
    {
        if (m_window)
            CAudioBufferPool::release(m_window);
        m_window = static_cast<double*>(CAudioBufferPool::acquire(pool, m_length * int32_t(sizeof(double))));
        m_windowCapacity = m_window ? m_length : 0;
    }
    if (!m_window)
        m_length = 0;
    // The input history is made while nothing plays (activation, a set-up): a
    // module made for a crossfade while audio flows takes its predecessor's.
    if (m_historySeconds > 0 && !m_history && !(owner && owner->isOwnerAudioFlowing()))
    {
        const int32_t room = std::clamp(roundHalfAway(m_historySeconds * sampleRate), 1, kMaxHistory);
        m_history = static_cast<double*>(CAudioBufferPool::acquire(pool, room * int32_t(sizeof(double))));
        m_historyCapacity = m_history ? room : 0;
    }

    if (reinit)
    {
        // Samples heard at another rate, or before a new format, are no history.
        m_historyCursor = m_historyFilled = m_backlog = 0;
        if (m_isOutput)
        {
            m_level = owner && inputCount > 0 ? owner->mapPortChannel(inputs[0], 1) : nullptr;
        }
        else if (inputCount > 0)
        {
            outputs[1].channelCode = inputs[0]->channelCode + 16;
            outputs[1].group = inputs[0]->group;
            outputs[1].latency = inputLatency;
            outputCount = 2;
            if (owner)
                owner->outputLayoutChanged();
        }
    }

    const double l0 = kDbPerNeper * std::log(d[0]);
    const double e = std::exp((d[4] * l0 - l0) * kNeperPerDb);
    // The output keeps the input's sign: the curve rises with its input, and a
    // negative scale would turn every saturated signal upside down (a parallel
    // dry path or a second microphone would cancel against it).
    m_scale = d[3] * e;
    // The drive pushes the signal along the curve: the curve's operating point
    // (the constant bias) and its height's dependence on the level stay in the
    // input's own units. Scaled with the drive, they would scale the curve with
    // the signal, and the drive would change almost nothing but the level the
    // makeup then takes back.
    m_bias = d[8];
    m_invDrive = d[0] > 0 ? 1 / d[0] : 1.0;
    m_invShift = 1 / d[6];
    m_negInvShift2 = -1 / (d[6] * d[6]);
    m_invMakeup = 1 / (d[3] * e);

    // The bias follows the level d1 m + (d2 m)^2, and far up the curve passes it
    // on with a slope near one, so the level feeds back on itself with a gain of
    // about d1 + 2 d2^2 m: above one, a hot input runs away to infinity. The
    // level the bias follows stops where that gain would reach one (some room
    // is kept when d1 alone is already near it); ordinary levels lie far below.
    m_maxLevel = d[2] != 0 ? std::fmax(1 - d[1], 0.05) / (2 * d[2] * d[2]) : HUGE_VAL;

    // The quiescent point: a few settings need more than 15 steps to settle, and
    // any error left here would stay in the output as a constant offset.
    double y = 0;
    for (int i = 0; i < 200; ++i)
    {
        const double m = std::fmin(std::sqrt(y * y + kLevelFloor), m_maxLevel);
        const double dm = d[2] * m;
        const double next = curve(d[1] * m + m_bias + dm * dm, m);
        const bool settled = i >= 14 && std::fabs(next - y) <= 1e-15 * (1 + std::fabs(y));
        y = next;
        if (settled)
            break;
    }
    m_negQuiescent = -y;
    const double m0 = std::fmin(std::sqrt(y * y + kLevelFloor), m_maxLevel);
    m_negOutOffset = -curve(d[1] * m0 - y + m_bias, m0);
    if (same)
        return;

    restartWindow();
}

// The window restarts full of the quiescent output: an empty window would move
// the operating point and thump on silence after every parameter change.
void CModSatEVModule::restartWindow() noexcept
{
    const double y = -m_negQuiescent;
    m_cursor = 0;
    m_invLength = m_length > 0 ? 1.0 / m_length : 0.0;
    for (int32_t i = 0; i < m_length; ++i)
        m_window[i] = y * y;
    m_sum = double(m_length) * y * y;
    m_full = m_length > 0;
}

// Adding and later subtracting a huge square leaves a rounding residue in the
// running sum as large as the square's last bits, which would hold the level
// (and the output) off for ever once the window is back to ordinary samples.
// Once per turn of the ring the sum is taken afresh from the squares it holds:
// one more addition per sample, and no residue outlives the window.
void CModSatEVModule::resum() noexcept
{
    double sum = 0;
    for (int32_t i = 0; i < m_length; ++i)
        sum += m_window[i];
    m_sum = sum;
}

void CModSatEVModule::process()
{
    if (m_isOutput)
        processOutput();
    else
        processShaping();
}

void CModSatEVModule::record(const double* in, uint32_t n) noexcept
{
    if (!m_history)
        return;
    const auto room = uint32_t(m_historyCapacity);
    if (n > room)
    {
        in += n - room;
        n = room;
    }
    for (uint32_t done = 0; done < n;)
    {
        const uint32_t k = std::min(n - done, room - uint32_t(m_historyCursor));
        std::memcpy(m_history + m_historyCursor, in + done, k * sizeof(double));
        m_historyCursor = int32_t((uint32_t(m_historyCursor) + k) % room);
        done += k;
    }
    m_historyFilled = int32_t(std::min<uint32_t>(room, uint32_t(m_historyFilled) + n));
}

void CModSatEVModule::continueFrom(CAudioModule& previous) noexcept
{
    // A terminal makes modules of its one type only.
    auto& p = static_cast<CModSatEVModule&>(previous);
    if (m_isOutput || p.m_isOutput)
        return;
    std::swap(m_history, p.m_history);
    std::swap(m_historyCapacity, p.m_historyCapacity);
    m_historyCursor = std::exchange(p.m_historyCursor, 0);
    m_historyFilled = std::exchange(p.m_historyFilled, 0);
    if (p.sampleRate != sampleRate)
        m_historyCursor = m_historyFilled = 0;
    // The new curve runs over the input heard lately, oldest first, from its
    // quiescent window: the window fills with the new curve's own output as it
    // would have. (A window taken from previous would start at the old curve's
    // level, which for the long windows is further from the new one's than the
    // quiescent point is.) Not here at once: the sub-blocks of the warm-up
    // (warmUpSamples) work it off along with their own input (processShaping).
    m_backlog = m_historyFilled;
}

int32_t CModSatEVModule::warmUpSamples() const noexcept
{
    // A sub-block of n samples works off (kCatchUp - 1) n of the backlog and,
    // while still behind, queues its own n: (kCatchUp - 2) n a sub-block.
    return m_backlog > 0 ? (m_backlog + kCatchUp - 3) / (kCatchUp - 2) : 0;
}

void CModSatEVModule::catchUp(uint32_t n) noexcept
{
    const auto k = int32_t(std::min<int64_t>(m_backlog, int64_t(kCatchUp - 1) * n));
    const int32_t start = (m_historyCursor - m_backlog + m_historyCapacity) % m_historyCapacity;
    const int32_t first = std::min(k, m_historyCapacity - start);
    shape<false>(m_history + start, uint32_t(first), nullptr, nullptr);
    shape<false>(m_history, uint32_t(k - first), nullptr, nullptr);
    m_backlog -= k;
}

void CModSatEVModule::processShaping() noexcept
{
    const double* in = inputs[0]->buffer;
    double* out = newOutput(0);
    double* level = newOutput(1);
    if (m_backlog > 0)
        catchUp(blockLength);
    if (m_backlog > 0)
    {
        // Still behind: this input waits its turn after the backlog (the oldest
        // samples it overwrites were worked off first), and the output, unheard
        // while the terminal waits out the warm-up, is the quiescent one.
        record(in, blockLength);
        m_backlog = std::min(m_backlog + int32_t(blockLength), m_historyFilled);
        const double quiet = std::fmin(std::sqrt(m_negQuiescent * m_negQuiescent + kLevelFloor), m_maxLevel);
        for (uint32_t i = 0; i < blockLength; ++i)
        {
            out[i] = 0.0;
            level[i] = quiet;
        }
        return;
    }
    record(in, blockLength);
    shape<true>(in, blockLength, out, level);
}

template <bool kOutputs>
void CModSatEVModule::shape(const double* in, uint32_t n, double* out, double* level) noexcept
{
    const double d0 = m_d[0], d1 = m_d[1], d2 = m_d[2], b = m_bias, k = m_scale, q = m_negQuiescent;
    const double maxLevel = m_maxLevel;
    for (uint32_t i = 0; i < n; ++i)
    {
        double m;
        if (m_length == 0)
            m = std::sqrt(kLevelFloor);
        else if (!m_full)
            m = std::sqrt(std::fmax(m_sum, 0.0) / (m_cursor + 1) + kLevelFloor);
        else
        {
            m = std::sqrt(std::fmax(m_sum, 0.0) * m_invLength + kLevelFloor);
            m_sum -= m_window[m_cursor];
        }
        m = std::fmin(m, maxLevel);
        if constexpr (kOutputs)
            level[i] = m;
        const double dm = d2 * m;
        const double s = curve(d0 * in[i] + d1 * m + b + dm * dm, m);
        if (m_length > 0)
        {
            m_window[m_cursor] = s * s;
            m_sum += s * s;
            if (++m_cursor == m_length)
            {
                m_cursor = 0;
                m_full = true;
                resum();
            }
        }
        if constexpr (kOutputs)
            out[i] = (s + q) * k;
    }
    // A non-finite sample would stay in the running sum for ever, while the level
    // (floored by fmax) hides it from the output: the window starts over.
    if (!std::isfinite(m_sum))
        restartWindow();
}

void CModSatEVModule::processOutput() noexcept
{
    double* out = newOutput(0);
    if (!m_level || !m_level->buffer)
    {
        for (uint32_t i = 0; i < blockLength; ++i)
            out[i] = 0.0;
        return;
    }
    const double* in = inputs[0]->buffer;
    const double* level = m_level->buffer;
    const double d1 = m_d[1], b = m_bias + m_negQuiescent, inv = m_invMakeup, k = m_scale,
                 s0 = m_negOutOffset;
    for (uint32_t i = 0; i < blockLength; ++i)
    {
        const double m = level[i];
        out[i] = (curve(d1 * m + b + in[i] * inv, m) + s0) * k;
    }
}

} // namespace zun
