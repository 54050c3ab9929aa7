// Frames and display geometry for the spectrum curve tests.
#pragma once

#include "UI/Controls/Analysis/CSpectrumCurve.h"

#include <cmath>
#include <cstdint>
#include <functional>

namespace zuntest
{

inline double dB(double magnitude)
{
    return 20 * std::log10(magnitude);
}

inline double magnitudeOf(double level)
{
    return std::pow(10.0, level / 20);
}

// Appends a channel slot holding a frame of bins values.
inline zun::CAudioVizDataSpectrum& addFrame(zun::CSpectrumCurve& curve, int bins, double sampleRate,
                                            uint32_t fftLength, const std::function<double(int)>& value,
                                            bool enabled = true, uint32_t mode = 0)
{
    zun::CAudioVizDataSpectrum& frame = curve.frames.add();
    frame.sampleRate = sampleRate;
    frame.fftLength = fftLength;
    frame.mode = mode;
    frame.setBinCount(bins);
    for (int k = 0; k < bins; ++k)
        frame.bins[k] = value(k);
    const int slots = curve.hasFrame.size();
    zun::CByteBuffer flags(slots + 1);
    for (int i = 0; i < slots; ++i)
        flags.data()[i] = curve.hasFrame.data()[i];
    flags.data()[slots] = enabled ? 1 : 0;
    curve.hasFrame = flags;
    return frame;
}

// A frame of an FFT of that length: length / 2 + 1 bins.
inline zun::CAudioVizDataSpectrum& addAnalysis(zun::CSpectrumCurve& curve, uint32_t fftLength,
                                               double sampleRate, const std::function<double(int)>& value)
{
    return addFrame(curve, int(fftLength / 2 + 1), sampleRate, fftLength, value);
}

struct Geometry
{
    double freqLeft = 20;
    double freqRight = 20000;
    int columns = 1000;
    double levelMin = -150;
    double levelMax = 30;
    double originX = 7;
    double top = 11;
    double bottom = 371;
};

inline void place(zun::CSpectrumCurve& curve, const Geometry& g)
{
    curve.freqLeft = g.freqLeft;
    curve.freqRight = g.freqRight;
    curve.columns = g.columns;
    curve.levelMin = g.levelMin;
    curve.levelMax = g.levelMax;
    curve.originX = g.originX;
    curve.top = g.top;
    curve.bottom = g.bottom;
}

// The level in dB that point i's row stands for.
inline double rowLevel(const zun::CSpectrumCurve& curve, int i)
{
    const double y = curve.points.data()[i].y;
    return curve.levelMax - (y - curve.top) * (curve.levelMax - curve.levelMin) / (curve.bottom - curve.top);
}

// The frequency of display column i.
inline double columnFrequency(const zun::CSpectrumCurve& curve, int i)
{
    return curve.freqLeft * std::pow(curve.freqRight / curve.freqLeft, double(i) / (curve.columns - 1));
}

// The base level of 0 dB alignment: 10·log10(FFT / 2048), or 3.01 aligned.
inline double baseLevel(uint32_t fftLength, bool aligned)
{
    return aligned ? 3.01 : 10 * std::log10(fftLength / 2048.0);
}

} // namespace zuntest
