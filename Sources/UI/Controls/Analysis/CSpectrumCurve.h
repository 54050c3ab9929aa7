// The curve record of a spectrum view: the latest analyser frame of each channel
// slot, the display settings and geometry that the view fills in, and the polyline
// that update computes from them (one vertex per pixel column, in window pixels).
// Main thread only; update keeps its work buffers between calls and allocates only
// when a size grows.
#pragma once

#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Containers/CArray.h"
#include "Core/Containers/CBuffer.h"

#include <cstdint>

namespace zun
{

struct CSpectrumPoint
{
    double x;
    double y;
};

// The two cubics of the curve's interpolation over one interval of a source.
struct CSpectrumCubicPiece
{
    double p1;         // the value at the interval's start
    double a1, a2, a3; // the cubic through the neighbours, by powers of the offset
    double m1, m2, m3; // the monotone one
};

class CSpectrumCurve
{
public:
    // Smoothing indices run from 1 to kSmoothingCount; 0 and anything outside is off.
    static constexpr int kSmoothingCount = 15;

    CSpectrumCurve() noexcept = default;
    CSpectrumCurve(const CSpectrumCurve&) = delete;
    CSpectrumCurve& operator=(const CSpectrumCurve&) = delete;
    ~CSpectrumCurve();

    // Combines the flagged frames into combined and magnitudes. Only frames with the
    // first flagged frame's bin count and sample rate take part; analysis types 1
    // and 3 (the maxima) merge by maximum, the others by the mean.
    void combineFrames() noexcept;
    // Recomputes points and pointCount from the fields; never fails. An empty
    // curve results when the frequency frame, the column count or the combined
    // spectrum cannot give one, and no point lies beyond half the sample rate.
    void update() noexcept;

    // \name Inputs, set by the view
    CObjArray<CAudioVizDataSpectrum> frames; // one per channel slot
    CByteBuffer hasFrame;                    // one byte per channel slot: 1 = take part
    double slope = 0.0;                      // dB per octave around 1 kHz
    int32_t smoothing = 0;                   // index of the fractional-octave width
    int32_t offsetMode = 0;                  // 0 none, 1 loudest point on top, 2 mean at mid-height
    uint8_t align0db = 0;                    // 1: base level +3.01 dB; 0: 10·log10(FFT size / 2048)
    double freqLeft = 0.0;                   // Hz at the first column
    double freqRight = 0.0;                  // Hz at the last column
    int32_t columns = 0;
    double levelMin = 0.0; // dB at bottom
    double levelMax = 0.0; // dB at top
    double gainShift = 0.0;
    double originX = 0.0;
    double top = 0.0;
    double bottom = 0.0;

    // \name Results
    int32_t pointCount = 0;
    CBuffer<CSpectrumPoint> points;            // the first pointCount are valid
    double sampleRate = 0.0;                   // of the combined frame
    int32_t binCount = 0;                      // of the combined frame
    CAudioVizDataSpectrum* combined = nullptr; // owned; bins in dB

    // \name Work buffers, kept between calls
    CArray<double> magnitudes; // the combined spectrum, linear
    CArray<double> smoothed;   // dB, one per smoothing centre
    CArray<double> tilt;       // dB per column: tilt plus base level
    double cacheSlope = 0.0;
    double cacheFreqLeft = 0.0;
    double cacheFreqRight = 0.0;
    uint32_t cacheFftSize = 0;
    uint8_t cacheAlign0db = 0;

    // Each smoothing centre's window depends only on the width, the frequencies
    // shown, the bin count and the sample rate: kept until one of them changes.
    struct CSmoothingWindow
    {
        double lo = 0.0;   // bin position where the window starts
        double span = 0.0; // its width in bins
        int first = 0;     // first and last bin it covers; first = -1: past the last bin
        int last = 0;
        int weightsFrom = 0;       // its bins' weights in binWeights, when span > 5
        int curveSamples = 0;      // positions the smoothing by the curve takes, when span < 10
        double binWeightSum = 0.0; // Σ of the bin weights, the part past the last bin included
        double beyondWeight = 0.0; // weight of the positions past the last bin
        bool addsBeyond = false;
        double curveWeightSum = 0.0;
    };
    CArray<CSmoothingWindow> windows;
    CArray<double> binWeights;
    int32_t curvePieceCount = 0;              // the bins' intervals the smoothing by the curve reads
    CArray<CSpectrumCubicPiece> curvePieces;  // of the levels, made each update
    CArray<CSpectrumCubicPiece> columnPieces; // of the smoothed levels, made each update
    int32_t windowsSmoothing = 0;             // 0: none made yet
    double windowsFreqLeft = 0.0;
    double windowsFreqRight = 0.0;
    int32_t windowsBinCount = 0;
    double windowsSampleRate = 0.0;

private:
    void updateTilt(double ratio) noexcept;
    void updateWindows(int index) noexcept;
    void smooth(int index) noexcept;
    void emitPoints(const double* source, const CSpectrumCubicPiece* pieces, int n, double position,
                    double step, double edge, bool geometric, double end) noexcept;
    void applyOffset() noexcept;
};

} // namespace zun
