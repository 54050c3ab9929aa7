// A frame sink in place of the visualisation collector: names sources, keeps the
// frames posted to each (bins copied into storage reserved up front, so that
// posting allocates nothing while a probe watches), and plays the environment's
// stream time and editor frame rate.
#pragma once

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Processes/CAudioModule.h"
#include "Audio/Processes/CAudioVizFrameSink.h"

#include <cstring>
#include <string>
#include <vector>

namespace zuntest
{

class VizSinkFake : public zun::CAudioVizFrameSink
{
public:
    struct Spectrum
    {
        zun::CAudioVizSpectrumFrame frame;
        std::vector<double> bins;
    };
    struct Source
    {
        std::string name;
        std::vector<zun::CAudioVizMeterFrame> meters;
        // The first spectrumCount entries are the posted spectra; all are made up
        // front with their bins reserved.
        std::vector<Spectrum> spectra;
        size_t spectrumCount = 0;
        const Spectrum& lastSpectrum() const { return spectra[spectrumCount - 1]; }
    };

    explicit VizSinkFake(size_t reserveFrames = 64, size_t reserveBins = 1025)
        : m_reserve(reserveFrames)
    {
        m_sources.reserve(8);
        m_binsReserve = reserveBins;
    }

    zun::CAudioVizFrameSink::Source vizSource(const zun::CString& name) override
    {
        const std::string n(zun::CUTF8Buffer(name).c_str());
        for (Source& s : m_sources)
            if (s.name == n)
                return &s;
        Source& s = m_sources.emplace_back();
        s.name = n;
        s.meters.reserve(m_reserve);
        s.spectra.resize(m_reserve);
        for (Spectrum& spectrum : s.spectra)
            spectrum.bins.reserve(m_binsReserve);
        return &s;
    }
    void postMeterFrame(zun::CAudioVizFrameSink::Source source,
                        const zun::CAudioVizMeterFrame& frame) noexcept override
    {
        auto* s = static_cast<Source*>(source);
        if (s && s->meters.size() < s->meters.capacity())
            s->meters.push_back(frame);
        else
            ++dropped;
    }
    void postSpectrumFrame(zun::CAudioVizFrameSink::Source source,
                           const zun::CAudioVizSpectrumFrame& frame) noexcept override
    {
        auto* s = static_cast<Source*>(source);
        if (!s || s->spectrumCount == s->spectra.size())
        {
            ++dropped;
            return;
        }
        Spectrum& out = s->spectra[s->spectrumCount++];
        out.frame = frame;
        out.frame.bins = nullptr;
        if (out.bins.capacity() < frame.binCount)
        {
            ++dropped;
            return;
        }
        out.bins.assign(frame.bins, frame.bins + frame.binCount);
    }
    bool vizListened(zun::CAudioVizFrameSink::Source source) const noexcept override
    {
        return source && listened;
    }
    double vizTime() const noexcept override { return time; }
    double vizFrameRate() const noexcept override { return frameRate; }

    Source* find(const std::string& name)
    {
        for (Source& s : m_sources)
            if (s.name == name)
                return &s;
        return nullptr;
    }

    double time = 0.0;
    double frameRate = 30.0;
    bool listened = true; // what vizListened answers for every source
    int dropped = 0;

private:
    size_t m_reserve;
    size_t m_binsReserve;
    std::vector<Source> m_sources;
};

// One sub-block of x on input 0 of a module that passes no audio on.
inline void feed(zun::CAudioModule& m, zun::CAudioInputSlot& slot, zun::CAudioBufferPool* pool,
                 const double* x, size_t n)
{
    auto* b = static_cast<double*>(zun::CAudioBufferPool::acquire(pool, int32_t((n + 1) * sizeof(double))));
    if (n)
        std::memcpy(b, x, n * sizeof(double));
    slot.buffer = b;
    m.blockLength = uint32_t(n);
    m.process();
    zun::CAudioBufferPool::release(b);
    slot.buffer = nullptr;
}

} // namespace zuntest
