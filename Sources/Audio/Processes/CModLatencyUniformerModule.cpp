#include "Audio/Processes/CModLatencyUniformerModule.h"

#include "Audio/Params/CAudioWrapperMailbox.h"
#include "Audio/KORVA/CKORVAKernelRecord.h"
#include "Audio/Processes/CLatencyDef.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CError.h"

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
