#include "UI/Controls/Analysis/CSpectrumData.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Text/CError.h"

#include <cmath>
#include <numbers>

namespace zun
{

namespace
{

// Halves round away from zero; NaN and everything below the scale give code 0.
uint32_t levelCode(double level, double minLevel, double scale) noexcept
{
    const double code = std::round((level - minLevel) * scale);
    if (!(code > 0))
        return 0;
    if (code >= CSpectrumData::kMaxCode)
        return CSpectrumData::kMaxCode;
    return uint32_t(code);
}

} // namespace

CError* CSpectrumData::load(CInputStream&)
{
    return raiseError("Spectrum data cannot be read from a stream yet.");
}

CError* CSpectrumData::save(COutputStream&)
{
    return raiseError("Spectrum data cannot be written to a stream yet.");
}

void CSpectrumData::setSpectrum(const CAudioVizDataSpectrum& frame, const CString& group,
                                const CString& channels, bool linear) noexcept
{
    sampleRate = frame.sampleRate;
    fftSize = frame.fftLength;
    analysisType = frame.mode;
    windowType = frame.window;
    analysisTime = frame.span;
    groupName = group;
    channelNames = channels;
    minLevel = kPackMinLevel;
    maxLevel = kPackMaxLevel;
    levelScale = kMaxCode / (kPackMaxLevel - kPackMinLevel);
    levelStep = (kPackMaxLevel - kPackMinLevel) / kMaxCode;
    binCount = uint32_t(frame.bins.count());

    packedLevels.setSize(int(packedSize(binCount)));
    uint8_t* out = packedLevels.data();
    const double* bins = frame.bins.data();
    const auto code = [&](uint32_t k)
    {
        // log10 of zero and below is -inf or NaN: both give code 0.
        const double level = linear ? 20 * std::log10(bins[k]) : bins[k];
        return levelCode(level, minLevel, levelScale);
    };
    uint32_t k = 0;
    for (; k + 1 < binCount; k += 2)
    {
        const uint32_t a = code(k);
        const uint32_t b = code(k + 1);
        *out++ = uint8_t(a);
        *out++ = uint8_t((a >> 8) | ((b & 0xF) << 4));
        *out++ = uint8_t(b >> 4);
    }
    if (k < binCount)
    {
        const uint32_t a = code(k);
        *out++ = uint8_t(a);
        *out++ = uint8_t(a >> 8);
    }
}

void CSpectrumData::getSpectrum(CAudioVizDataSpectrum& frame, CString& group,
                                CString& channels) const noexcept
{
    frame.channel = 0;
    frame.group = 0;
    frame.element = 0;
    frame.time = 0.0;
    frame.slot = CAudioVizData::kOwnSlot;
    frame.sampleRate = sampleRate;
    frame.fftLength = fftSize;
    frame.mode = analysisType;
    frame.window = windowType;
    frame.span = analysisTime;
    group = groupName;
    channels = channelNames;

    const bool usable = binCount <= CAudioVizDataSpectrum::kMaxBins &&
                        packedLevels.size() >= packedSize(binCount) && std::isfinite(minLevel) &&
                        std::isfinite(maxLevel) && maxLevel > minLevel && std::isfinite(levelStep);
    if (!usable)
    {
        frame.setBinCount(0);
        return;
    }
    frame.setBinCount(int(binCount));
    double* bins = frame.bins.data();
    const uint8_t* in = packedLevels.data();
    const double toNeper = std::numbers::ln10 / 20;
    const auto magnitude = [&](uint32_t c)
    {
        return std::exp((c * levelStep + minLevel) * toNeper);
    };
    uint32_t k = 0;
    for (; k + 1 < binCount; k += 2, in += 3)
    {
        bins[k] = magnitude(in[0] | uint32_t(in[1] & 0xF) << 8);
        bins[k + 1] = magnitude(uint32_t(in[1]) >> 4 | uint32_t(in[2]) << 4);
    }
    if (k < binCount)
        bins[k] = magnitude(in[0] | uint32_t(in[1] & 0xF) << 8);
}

} // namespace zun
