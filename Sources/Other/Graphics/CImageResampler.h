// Separable Lanczos resampling of 8-bit interleaved channels: a vertical pass
// into single-precision bands, then a horizontal pass. Channels are filtered
// independently (colour is not multiplied by alpha). A resampler borrows one work
// record of the global free chain and keeps its kernels, tap lists and buffers
// in the record's arrays, so that the next user of the record with the same
// sizes pays no set-up. One thread per record.
#pragma once

#include <cstdint>

namespace zun
{

class CLayerResampleWork;

struct CResampleParams
{
    int32_t sourceStride = 0;      // bytes; 0: channels x source width
    int32_t destinationStride = 0; // bytes; 0: channels x destination width
    // Source pixels between two destination pixels. Negative: its magnitude, with
    // the start taken as given; 0: source length / destination length; zero or
    // positive: step / 2 - 1/2 is added to the start (pixel centres aligned).
    double xStep = 0.0;
    double yStep = 0.0;
    double xStart = 0.0; // source position of destination pixel 0's centre
    double yStart = 0.0;
    double a = 3.0; // kernel size (lobes)
};

class CImageResampler
{
public:
    static constexpr int kPhases = 1001; // weight vectors per kernel, 1/1000 pixel apart

    explicit CImageResampler(CLayerResampleWork& work) noexcept
        : m_work(work)
    {
    }

    // Rows written: the destination height, or 0 (nothing written) for null or
    // aliased buffers, a negative size, an empty destination or a < 2. An empty
    // source gives zero bytes.
    int32_t resample(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, uint8_t* destination,
                     int32_t destinationWidth, int32_t destinationHeight, int32_t channels,
                     const CResampleParams* params) noexcept;

    // Taps per output sample: 2 ceil(a / min(1, 1 / step)).
    static int computeTapCount(double a, double step) noexcept;

private:
    CLayerResampleWork& m_work;
};

} // namespace zun
