// What the graph's own processes (not module terminals) do with their outputs:
// take on the input format, and hand buffers to every output link by reference.
// Audio thread; no allocation.
#pragma once

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Graph/CAudioProcessBase.h"

namespace zun
{

// The output format becomes port 0's channels (code, group) at rate × rateScale,
// each with `latency`, or with its own arriving latency when latency < 0.
inline void passFormatThrough(CAudioProcessBase& p, double rateScale = 1.0, int32_t latency = -1) noexcept
{
    p.outSampleRate = p.sampleRate * rateScale;
    CAudioProcessPort* port = p.port0();
    const uint32_t n = port ? port->channelCount : 0;
    p.outChannelCount = n;
    for (uint32_t k = 0; k < n; ++k)
        p.outChannels[k] = CAudioChannelRecord{port->slots[k].code, port->slots[k].group,
                                               latency >= 0 ? latency : port->slots[k].latency};
    for (CAudioChannelFormat* f : p.outputFormats())
        if (f)
            f->assign(p.outChannels, p.outChannelCount, p.outSampleRate);
}

// Gives one reference of b (`length` samples) to every output link under `code`;
// consumes the caller's reference (released at once without links).
inline void handOnOwned(CAudioProcessBase& p, int32_t code, double* b, uint32_t length) noexcept
{
    const auto& formats = p.outputFormats();
    // One link, as most stages have: the same as the loop below, without its
    // counting (each channel of each stage, every sub-block).
    if (formats.count() == 1 && formats[0])
    {
        CAudioChannelFormat* f = formats[0];
        CAudioChannelDesc* d = f->descOf(code);
        if (!d)
        {
            CAudioBufferPool::release(b);
            return;
        }
        f->publish(length, p.currentPass());
        if (d->buffer)
            CAudioBufferPool::release(d->buffer);
        d->buffer = b;
        return;
    }
    if (formats.count() == 0)
    {
        CAudioBufferPool::release(b);
        return;
    }
    for (int i = 1; i < formats.count(); ++i)
        CAudioBufferPool::retain(b);
    const uint64_t now = p.currentPass();
    for (CAudioChannelFormat* f : formats)
    {
        CAudioChannelDesc* d = f ? f->descOf(code) : nullptr;
        if (!d)
        {
            CAudioBufferPool::release(b);
            continue;
        }
        f->publish(length, now);
        if (d->buffer)
            CAudioBufferPool::release(d->buffer);
        d->buffer = b;
    }
}

// Passes on a buffer that arrived: the process's own reference stays for
// releaseInputs, each link gets one more.
inline void handOnInput(CAudioProcessBase& p, int32_t code, double* b) noexcept
{
    if (!b)
        return;
    if (p.outputFormats().count() == 0)
        return;
    CAudioBufferPool::retain(b);
    handOnOwned(p, code, b, p.blockLength);
}

} // namespace zun
