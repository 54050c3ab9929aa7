#include "Audio/Processes/CModLatencyUniformerModule.h"

#include "Audio/Params/CAudioWrapperMailbox.h"
#include "Audio/KORVA/CKORVAKernelRecord.h"
#include "Audio/Processes/CLatencyDef.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CError.h"

#include <algorithm>
#include <cstdio>

namespace zun
{

void CModLatencyUniformerModule::init()
{
    CObject* def = owner ? owner->definitionObject() : nullptr;
    m_table = dynamic_cast<const CLatencyDef*>(def);
}

void CModLatencyUniformerModule::reset()
{
    m_delay.reset();
}

void CModLatencyUniformerModule::report(const char* message) const
{
    // From the audio thread the line waits in the instance's mailbox: the log
    // locks and writes a file.
    CAudioWrapperMailbox::log(context, message, owner ? owner->processName() : g_emptyString);
}

void CModLatencyUniformerModule::update()
{
    if (!reinit)
        return;
    char message[1024];
    const int32_t latency = m_table ? m_table->latencyAt(sampleRate) : -1;
    // A new latency arriving at the same rate while audio runs (an
    // oversampling change) moves the tap over the history the line keeps,
    // ramped: a fresh line would play its length of silence. Before audio
    // flows there is nothing to keep.
    const bool flowing = owner && owner->isOwnerAudioFlowing();
    if (!flowing || m_delay.isFresh() || m_setUpFor != sampleRate)
        m_delay.setup(pool, 512, uint32_t(korvaRampLength(0.015, sampleRate)), false,
                      latency > 0 ? uint32_t(latency) : 0u);
    m_setUpFor = sampleRate;
    if (latency < 0)
    {
        std::snprintf(message, sizeof message, "Unsupported sample rate %f in LatencyUniformer", sampleRate);
        report(message);
        m_delay.tap.setDelay(0, 0.5);
        return;
    }
    const uint32_t target = uint32_t(latency);
    if (target >= inputLatency)
    {
        // On a fresh line the delay applies at once, else ramped.
        m_delay.tap.setDelay(target - inputLatency, 0.5);
    }
    else
    {
        std::snprintf(message, sizeof message, "Too high latency %i at sample rate %f in LatencyUniformer",
                      int(inputLatency), sampleRate);
        report(message);
        m_delay.tap.setDelay(0, 0.5);
    }
    outputs[0].latency = target;
}

bool CModLatencyUniformerModule::canRetarget(const CLatencyDef* table) const noexcept
{
    if (!table || !m_table || m_delay.isFresh() || m_setUpFor != sampleRate)
        return false;
    const int32_t latency = table->latencyAt(sampleRate);
    if (latency < 0)
        return false;
    // Within the history the ring keeps: growing it here would allocate and
    // read what was never written.
    const uint64_t delay = uint64_t(uint32_t(latency) - std::min(uint32_t(latency), inputLatency));
    // (The ring's own sizing rule: CDSPModDelay::resize.)
    return (delay + m_delay.blockSize() + 255) / m_delay.blockSize() <= m_delay.ringBlocks();
}

bool CModLatencyUniformerModule::retarget(const CLatencyDef* table) noexcept
{
    if (!canRetarget(table))
        return false;
    m_table = table;
    const uint32_t target = uint32_t(table->latencyAt(sampleRate));
    // A phase change reaches this line before the resamplers ahead of it swap
    // their filters: until their latency follows, a shorter table pads nothing.
    m_delay.tap.setDelay(target - std::min(target, inputLatency), 0.5);
    if (outputs[0].latency != target)
    {
        outputs[0].latency = target;
        if (owner)
            owner->outputLayoutChanged();
    }
    return true;
}

void CModLatencyUniformerModule::process()
{
    double* out = newOutput(0);
    if (inputCount > 0 && inputs[0] && inputs[0]->buffer)
        m_delay.process(inputs[0]->buffer, out, int(blockLength));
    else
        for (uint32_t i = 0; i < blockLength; ++i)
            out[i] = 0.0;
}

} // namespace zun
