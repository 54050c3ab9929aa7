/*
 * This core mixes a delayed, gained main input with a sidechain and remembers what its caller told
 * it. Parameters live in m_values, written by init, by setParamNormalized, by queued host events
 * and by loadState, and read back while rendering. For a block, setStreamFormat must describe the
 * buffers first, addHostEvent queues changes, and process then sorts, applies and clears the
 * queue. saveState writes the parameters followed by the recorded facts, and loadState reads back
 * only the leading part. init has to succeed before loadState, which calls the host through the
 * pointer init stores.
 */
#include "TestBundle/CTestAudioCore.h"

#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Nothing here keeps the pointer, so the caller holds the only one. Until init runs, the parameter
// values are zero rather than their defaults.
zun::CAudioPluginCore* zun::createAudioPluginCore()
{
    return new CTestAudioCore;
}

namespace
{

// Looks a key up in the semicolon-separated variable and returns def when the variable or the key
// is missing. The first matching entry wins.
int configValue(const char* key, int def)
{
    const char* text = std::getenv("QUORVEL_TEST_CORE");
    if (!text)
        return def;
    const size_t keyLength = std::strlen(key);
    // The key is compared only at the start of an entry. For "sidechain" in
    // "channels=2;sidechain=1", the first entry differs, p jumps past the semicolon, and the
    // second one matches and gives 1.
    for (const char* p = text; *p;)
    {
        // Requiring '=' right after the key keeps a key from matching a longer one that begins
        // with it. atoi stops at the next semicolon, and a value without digits reads as 0.
        if (std::strncmp(p, key, keyLength) == 0 && p[keyLength] == '=')
            return std::atoi(p + keyLength + 1);
        const char* next = std::strchr(p, ';');
        if (!next)
            break;
        p = next + 1;
    }
    return def;
}

// In parameter order. Gain at 0.5 is a factor of 2 x 0.5 = 1, so a fresh instance passes its main
// input at unity.
constexpr double kDefaults[3] = {0.5, 0.0, 0.25};

} // namespace

zun::CError* CTestAudioCore::init(zun::CAudioPluginHost& host)
{
    // Checked before anything is stored, so a refused init leaves m_host null and the members at
    // their initial values.
    if (configValue("fail", 0))
        return zun::raiseError("@zunstr_CTestAudioCore_init_Refused The test core was told to fail.");
    m_host = &host;
    // The upper bound matches the number of delay lines: channels=40 becomes 16, and channels=0
    // becomes 1.
    m_channels = std::clamp(configValue("channels", 2), 1, kMaxChannels);
    m_sidechain = configValue("sidechain", 1) != 0;
    m_symmetric = configValue("symmetric", 0) != 0;
    m_programs = std::max(0, configValue("programs", 3));
    for (int i = 0; i < 3; ++i)
        m_values[size_t(i)] = kDefaults[i];
    return nullptr;
}

zun::CString CTestAudioCore::paramName(int32_t index) const
{
    static constexpr const char* kNames[] = {"Gain", "Bypass", "bypass"};
    return index >= 0 && index < 3 ? zun::CString(kNames[index]) : zun::CString();
}

zun::CString CTestAudioCore::paramUnitLabel(int32_t index) const
{
    return index == 0 ? zun::CString("x") : index == 2 ? zun::CString("%") : zun::CString();
}

double CTestAudioCore::paramDefaultNormalized(int32_t index) const
{
    return index >= 0 && index < 3 ? kDefaults[index] : 0.0;
}

double CTestAudioCore::paramNormalized(int32_t index) const
{
    return index >= 0 && index < 3 ? m_values[size_t(index)].load() : 0.0;
}

// An unknown index is ignored and the value is clamped to 0..1. Host events arrive here too,
// through apply.
void CTestAudioCore::setParamNormalized(int32_t index, double normalized)
{
    if (index >= 0 && index < 3)
        m_values[size_t(index)] = std::clamp(normalized, 0.0, 1.0);
}

// Gain shows its factor (2 x normalised), the others their percentage.
zun::CString CTestAudioCore::paramToText(int32_t index, double normalized) const
{
    char text[64];
    if (index == 0)
        std::snprintf(text, sizeof(text), "%.3f", 2.0 * normalized);
    else if (index == 1)
        std::snprintf(text, sizeof(text), "%s", normalized >= 0.5 ? "On" : "Off");
    else
        std::snprintf(text, sizeof(text), "%.1f", 100.0 * normalized);
    return zun::CString(text);
}

// The inverse of paramToText for numeric text: "1.5" for the gain gives 1.5 / 2 = 0.75. Text out
// of range is refused, not clamped, and normalized is left untouched on failure.
bool CTestAudioCore::paramFromText(int32_t index, const zun::CString& text, double& normalized) const
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return false;
    const double scale = index == 0 ? 2.0 : index == 1 ? 1.0 : 100.0;
    if (value < 0.0 || value > scale)
        return false;
    normalized = value / scale;
    return true;
}

// An index out of range leaves the current program as it is; with no programs it stays 0. Unlike
// loadState, this does not call the host.
void CTestAudioCore::setCurrentProgram(int32_t index)
{
    if (index >= 0 && index < m_programs)
        m_program = index;
}

// "Bank:Program n", but program 1 has no colon and program 2 two of them.
zun::CString CTestAudioCore::programName(int32_t index) const
{
    if (index == 1)
        return zun::CString("NoColon");
    if (index == 2)
        return zun::CString("A:B:C");
    return zun::CString("Bank:Program ") + zun::CString(index);
}

void CTestAudioCore::setChannelLabels(const zun::CObjArray<zun::CString>& inputLabels,
                                      const zun::CObjArray<zun::CString>& sidechainLabels)
{
    // Flattens a list into one string, so that the state holds a single string per bus: "L" and
    // "R" become "L R", and an empty list an empty string.
    auto join = [](const zun::CObjArray<zun::CString>& list)
    {
        zun::CString out;
        for (int i = 0; i < list.count(); ++i)
        {
            if (i)
                out.appendChar(' ');
            out.append(list[i]);
        }
        return out;
    };
    m_inputLabels = join(inputLabels);
    m_sidechainLabels = join(sidechainLabels);
}

bool CTestAudioCore::addHostEvent(const zun::CAudioHostEvent& event)
{
    // A full queue refuses the event and keeps those already in it; process makes room again by
    // resetting the count.
    if (m_eventCount >= kMaxEvents)
        return false;
    m_events[size_t(m_eventCount++)] = event;
    return true;
}

void CTestAudioCore::apply(const zun::CAudioHostEvent& event)
{
    // The finite check matters because std::clamp would let a NaN through, and it would then reach
    // the output as the factor.
    if (event.kind == zun::CAudioHostEvent::kHostParam && std::isfinite(event.value))
        setParamNormalized(event.index, event.value);
}

void CTestAudioCore::setStreamFormat(const zun::CAudioStreamFormat& format)
{
    // Only channel counts are compared, so a new sample size or new sidechain buffers do not raise
    // the counter that saveState writes.
    if (format.mainInputs != m_format.mainInputs || format.sidechainInputs != m_format.sidechainInputs ||
        format.outputs != m_format.outputs)
        ++m_formatChanges;
    m_format = format;
}

void CTestAudioCore::process(void* const* inputs, void* const* outputs, int32_t sampleCount)
{
    // Events in offset order (stable), offsets clamped to the block.
    std::stable_sort(m_events.begin(), m_events.begin() + m_eventCount,
                     [](const zun::CAudioHostEvent& a, const zun::CAudioHostEvent& b)
                     { return a.sampleOffset < b.sampleOffset; });
    // The buffers come untyped, so is64 from the last setStreamFormat must match what they really
    // hold.
    if (m_format.is64)
        processTyped(reinterpret_cast<double* const*>(inputs), reinterpret_cast<double* const*>(outputs),
                     sampleCount);
    else
        processTyped(reinterpret_cast<float* const*>(inputs), reinterpret_cast<float* const*>(outputs),
                     sampleCount);
    m_eventCount = 0;
}

// out[c][i] = in[c][i - latency] x (bypass ? 1 : 2 x gain) + sidechain[c][i].
template <typename T>
void CTestAudioCore::processTyped(T* const* inputs, T* const* outputs, int32_t sampleCount)
{
    const int32_t ins = std::min<int32_t>(m_format.mainInputs, kMaxChannels);
    const int32_t outs = std::min<int32_t>(m_format.outputs, kMaxChannels);
    auto* const* sidechain = reinterpret_cast<T* const*>(m_format.sidechainBuffers);
    int32_t next = 0;
    for (int32_t i = 0; i < sampleCount; ++i)
    {
        // An event acts before the sample at its offset is computed: with offset 3, samples 0 to 2
        // keep the old factor. A negative offset acts at sample 0. The queue must be sorted, since
        // the scan stops at the first later event.
        while (next < m_eventCount && int64_t(m_events[size_t(next)].sampleOffset) <= i)
            apply(m_events[size_t(next++)]);
        const double factor = m_values[1].load() >= 0.5 ? 1.0 : 2.0 * m_values[0].load();
        for (int32_t c = 0; c < outs; ++c)
        {
            auto& line = m_delay[size_t(c)];
            // Reading the slot before overwriting it makes the delay exactly kLatency samples; the
            // other order would give none.
            const double delayed = line[size_t(m_delayPos)];
            // Outputs beyond the main inputs repeat the last input, so a mono input feeds both
            // sides of a stereo output. Without inputs, silence enters the line.
            line[size_t(m_delayPos)] = ins > 0 ? double(inputs[std::min(c, ins - 1)][i]) : 0.0;
            double out = delayed * factor;
            // The sidechain is added after delay and gain, so neither affects it. The modulo
            // spreads a mono sidechain over the outputs.
            if (sidechain && m_format.sidechainInputs > 0)
                out += double(sidechain[c % m_format.sidechainInputs][i]);
            outputs[c][i] = T(out);
        }
        // Moves once per sample, after the channel loop, because all delay lines share this
        // position.
        m_delayPos = (m_delayPos + 1) % kLatency;
    }
    // Events at or past the end of the block take effect at its last sample.
    while (next < m_eventCount)
        apply(m_events[size_t(next++)]);
}

namespace
{

// Writes the value's raw bytes, so the type passed in fixes the field's size and get must use the
// same type.
template <typename T>
zun::CError* put(zun::COutputStream& s, T value)
{
    return s.write(&value, sizeof(value));
}

template <typename T>
zun::CError* get(zun::CInputStream& s, T& value)
{
    return s.read(&value, sizeof(value));
}

} // namespace

// Tag, program, the three values, then what the binding told the core (sample
// rate, offline, track name, channel labels, format changes), which a load skips.
zun::CError* CTestAudioCore::saveState(zun::COutputStream& stream)
{
    // The first error skips the remaining writes and is returned.
    zun::CError* e = put(stream, kStateTag);
    if (!e)
        e = put(stream, m_program);
    for (int i = 0; i < 3 && !e; ++i)
        e = put(stream, m_values[size_t(i)].load());
    if (!e)
        e = put(stream, m_sampleRate);
    // Widened from bool to give the field a fixed four bytes.
    if (!e)
        e = put(stream, int32_t(m_offline));
    if (!e)
        e = m_trackName.is32() ? stream.writeUTF8(m_trackName.data32(), true)
                               : stream.writeUTF8(m_trackName.c_str(), true);
    if (!e)
        e = stream.writeUTF8(m_inputLabels.c_str(), true);
    if (!e)
        e = stream.writeUTF8(m_sidechainLabels.c_str(), true);
    if (!e)
        e = put(stream, m_formatChanges);
    return zun::passError(e);
}

zun::CError* CTestAudioCore::loadState(zun::CInputStream& stream)
{
    // Everything is read into locals first, so a failed load leaves the core unchanged. The part
    // read is 4 + 4 + 3 x 8 = 32 bytes.
    uint32_t tag = 0;
    int32_t program = 0;
    double values[3] = {};
    zun::CError* e = get(stream, tag);
    if (!e && tag != kStateTag)
        e = zun::raiseError("@zunstr_CTestAudioCore_loadState_BadTag Not a test core state.");
    if (!e)
        e = get(stream, program);
    for (int i = 0; i < 3 && !e; ++i)
        e = get(stream, values[i]);
    // The max lets program 0 load when the core has no programs, as saveState writes 0 then.
    if (!e && (program < 0 || program >= std::max(m_programs, 1)))
        e = zun::raiseError("@zunstr_CTestAudioCore_loadState_BadProgram Program out of range.");
    if (e)
        return zun::passError(e);
    // Complete: only now does anything change. A restore is no edit: what it
    // moved reaches the host once, as the product core reports it.
    bool moved = false;
    for (int i = 0; i < 3; ++i)
    {
        const double value = std::clamp(values[i], 0.0, 1.0);
        moved = moved || value != m_values[size_t(i)].load();
        m_values[size_t(i)] = value;
    }
    // The values and the program are stored before the host is called, so a callback that reads
    // them back sees the restored ones.
    if (program != m_program)
    {
        m_program = program;
        moved = true;
        m_host->onHostProgramChange();
    }
    // Reloading the state already in place makes no host call.
    if (moved)
        m_host->onHostParamValuesChanged();
    return nullptr;
}

bool CTestAudioCore::getMinWindowSize(uint32_t& width, uint32_t& height) const
{
    width = 200;
    height = 100;
    return true;
}

// Stored as given, without applying the minimum from getMinWindowSize.
void CTestAudioCore::setWindowSize(int32_t width, int32_t height)
{
    m_width = width;
    m_height = height;
}
