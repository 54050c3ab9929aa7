// The spectrum of a whole audio file: overlapping windowed frames of every
// channel, their magnitudes averaged (or peak-held) into one stored spectrum.
// The file streams through in blocks, so memory does not grow with its length.
// The reader's format fields are outside input: values that would divide by
// zero or never end fail before the first read.
#include "UI/Controls/Analysis/CSpectrum.h"

#include "Audio/KORVA/CFFTObject.h"
#include "Audio/Processes/CModSpectrumModule.h"
#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Text/CError.h"
#include "FFT/FFT.h"
#include "Other/Wave/CWaveFile.h"
#include "UI/Controls/Analysis/CSpectrumData.h"
#include "UI/Controls/Panels/CProgressBar.h"
#include "UI/Params/CUIParam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zun
{

namespace
{

constexpr uint32_t kBlockFrames = 16384;
// N/2 + 1 bins must fit a spectrum frame.
constexpr int32_t kMaxAnalysisOrder = std::min(kFFTMaxOrder, 20);
// Reads in a row that deliver nothing before the reader ends the analysis.
constexpr int kMaxEmptyReads = 8;

// Adapts the progress bar to the interface that analyzeAudioSpectrum works with, so the analysis
// itself needs no UI control. The bar is not owned and is used without a null check, so the
// adapter may be handed on only when there is a bar.
class CBarProgress final : public CSpectrumProgress
{
public:
    explicit CBarProgress(CProgressBar* bar) noexcept
        : m_bar(bar)
    {
    }
    CError* setProgress(double fraction) override { return m_bar->setProgress(fraction); }
    bool isCancelled() const override { return m_bar->isCancelled(); }

private:
    CProgressBar* m_bar;
};

// The FFT object goes back to its cache in every outcome.
struct CFFTHold
{
    CFFTObject* object = nullptr;
    ~CFFTHold() { releaseFFTObject(object); }
};

// One channel's ring of the last N samples, oldest at pos.
struct CChannelRing
{
    CArray<double> samples;
    // Marks both the oldest sample and the next one to be overwritten; it wraps to 0 at N, so it
    // stays within 0..N-1.
    uint32_t pos = 0;
};

// Resizing leaves the elements undefined, so the fill is needed: the rings must start as silence
// and the accumulator at 0.
void zeroed(CArray<double>& array, uint32_t count) noexcept
{
    array.setCountUninitialised(int(count));
    std::fill(array.begin(), array.end(), 0.0);
}

// The smallest order whose power of two reaches n: 4096 gives 12, 5000 would give 13. The shift is
// defined only below 32, so n must not exceed 2^31; the caller ensures that by testing for a power
// of two first.
int32_t orderOf(uint32_t n) noexcept
{
    int32_t order = 0;
    while ((uint32_t(1) << order) < n)
        ++order;
    return order;
}

} // namespace

CError* CSpectrum::readAudioBlock(CWaveFile& reader, const CArray<double*>& channels, uint32_t frames,
                                  uint32_t& count)
{
    return reader.readSamples(channels.data(), frames, &count);
}

// Runs the analysis into a local buffer and writes the parameter only when it completed, so a
// cancel or an error leaves the old value in place. Cancelling is not an error: it returns null
// with stored still false.
CError* CSpectrum::analyzeAudioFile(CWaveFile& reader, CProgressBar* progress, int32_t analysisType,
                                    uint32_t fftSize, int32_t windowType, CUIParam* param, int32_t index,
                                    const uint8_t* cancel, double overlap)
{
    CBarProgress bar(progress);
    CByteBuffer bytes;
    bool stored = false;
    if (CError* e = analyzeAudioSpectrum(reader, progress ? &bar : nullptr, analysisType, fftSize, windowType,
                                         cancel, overlap, bytes, stored))
        return passError(e, getFullName());
    if (stored && param)
        param->setValueData(index, 0, bytes);
    return nullptr;
}

// Samples go into one ring per channel, and whenever hop new samples have arrived, analyse merges
// the spectrum of each ring into the shared accumulator. bytes and stored are set together at the
// very end, so after an error or a cancel bytes is still as the caller passed it.
CError* CSpectrum::analyzeAudioSpectrum(CWaveFile& reader, CSpectrumProgress* progress, int32_t analysisType,
                                        uint32_t fftSize, int32_t windowType, const uint8_t* cancel,
                                        double overlap, CByteBuffer& bytes, bool& stored)
{
    stored = false;
    // Types 1 and 3 become mode 1, the peak hold; 0, 2 and 4 become mode 2, the average. Other
    // values pass through and are averaged too, since the code below only asks whether the mode is
    // 1.
    const uint32_t mode = analysisType == 1 || analysisType == 3 ? 1u
                          : analysisType == 0 || analysisType == 2 || analysisType == 4
                              ? 2u
                              : uint32_t(analysisType);
    const uint32_t n = fftSize;
    if (n < 2 || (n & (n - 1)) != 0 || orderOf(n) > kMaxAnalysisOrder)
        return passError(raiseError("@zunstr_CSpectrum_analyzeAudioFile_FFTSize The FFT size %1 is not a "
                                    "power of two from 2 to %2.",
                                    {CString(int64_t(n)), CString(int64_t(1) << kMaxAnalysisOrder)}),
                         getFullName());
    // An overlap of 0.75 with 4096 points gives a hop of 1024; an overlap of 0 gives 4096, so
    // frames share no samples.
    const double hopValue = std::round((1.0 - overlap) * double(n));
    // The negated range also rejects NaN, for which both comparisons are false. It must come
    // before the cast, which is undefined outside uint32_t, and a hop of 0 would keep the copy
    // loop below from advancing.
    if (!(hopValue >= 1.0 && hopValue <= double(n)))
        return passError(raiseError("@zunstr_CSpectrum_analyzeAudioFile_Overlap The overlap leaves no step "
                                    "from 1 to %1 samples.",
                                    {CString(int64_t(n))}),
                         getFullName());
    const uint32_t hop = uint32_t(hopValue);
    const int32_t channelCount = reader.channelCount;
    const int64_t length = reader.frameCount;
    const double sampleRate = reader.sampleRate;
    // The length later divides the read position and the sample rate divides the length. isfinite
    // also catches NaN, which the comparison with 0 would let through.
    if (channelCount < 1 || length < 1 || !std::isfinite(sampleRate) || sampleRate <= 0.0)
        return passError(raiseError("@zunstr_CSpectrum_analyzeAudioFile_Format The audio file has no "
                                    "channels, no samples or no valid sample rate."),
                         getFullName());

    CArray<double> window;
    window.setCountUninitialised(int(n));
    CModSpectrumModule::makeAnalysisWindow(windowType, window.data(), n);
    CFFTHold fft;
    fft.object = getFFTObject(orderOf(n));
    if (!fft.object || !fft.object->setup)
        return passError(raiseError("@zunstr_CSpectrum_analyzeAudioFile_NoFFT No FFT of %1 points is "
                                    "available.",
                                    {CString(int64_t(n))}),
                         getFullName());
    const uint32_t binCount = n / 2 + 1;
    CObjArray<CArray<double>> inputs;
    CObjArray<CChannelRing> rings;
    CArray<double*> pointers;
    for (int32_t c = 0; c < channelCount; ++c)
    {
        zeroed(inputs.add(), kBlockFrames);
        zeroed(rings.add().samples, n);
        // The reader writes through these raw pointers, so the input arrays must keep their
        // storage until the read loop ends.
        pointers.add(inputs[c].data());
    }
    CArray<double> frame;
    zeroed(frame, n);
    CArray<double> accumulator;
    zeroed(accumulator, binCount);
    uint64_t frames = 0;

    // All channels share one frame buffer but add their own magnitudes, so channels in opposite
    // phase do not cancel out as they would in a mix of the samples.
    const auto analyse = [&]()
    {
        for (int32_t c = 0; c < channelCount; ++c)
        {
            const CChannelRing& ring = rings[c];
            // Unrolls the ring into time order. With N = 8 and pos = 3, samples 3..7 go to frame
            // 0..4 and samples 0..2 to frame 5..7.
            const uint32_t firstRun = n - ring.pos;
            for (uint32_t i = 0; i < firstRun; ++i)
                frame[int(i)] = window[int(i)] * ring.samples[int(ring.pos + i)];
            for (uint32_t i = firstRun; i < n; ++i)
                frame[int(i)] = window[int(i)] * ring.samples[int(i - firstRun)];
            (void)fftForwardReal(frame.data(), frame.data(),
                                 static_cast<const CRealFFTSetup*>(fft.object->setup),
                                 static_cast<uint8_t*>(fft.object->workBuffer));
            for (uint32_t k = 0; k < binCount; ++k)
            {
                double magnitude = 0.0;
                // The transform packs its result in place: bins 0 and N/2 are purely real and
                // share the first pair, the other bins hold real and imaginary parts at 2k and
                // 2k+1.
                if (k == 0)
                    magnitude = std::fabs(frame[0]);
                else if (k == n / 2)
                    magnitude = std::fabs(frame[1]);
                else
                    magnitude = std::sqrt(frame[int(2 * k)] * frame[int(2 * k)] +
                                          frame[int(2 * k + 1)] * frame[int(2 * k + 1)]);
                double& slot = accumulator[int(k)];
                if (mode == 1)
                    slot = std::max(slot, magnitude);
                else
                    slot += magnitude;
            }
            // Counted per channel, so ten steps of a stereo file give 20, the divisor for an
            // average over both time and channels.
            ++frames;
        }
    };

    uint32_t sinceFrame = 0;
    int64_t position = 0;
    int64_t nextPercent = 1;
    int emptyReads = 0;
    bool ended = false;
    while (!ended)
    {
        if (cancel && *cancel)
            return nullptr;
        uint32_t count = 0;
        if (CError* e = readAudioBlock(reader, pointers, kBlockFrames, count))
            return passError(e, getFullName());
        if (count == CWaveFileBase::kEndOfData)
        {
            // The last frames reach past the end into silence.
            for (int32_t c = 0; c < channelCount; ++c)
                std::fill(inputs[c].begin(), inputs[c].end(), 0.0);
            // A full block of zeros takes the same path as real samples; at a hop of 1024 it
            // yields 16 more steps.
            count = kBlockFrames;
            ended = true;
        }
        else if (count == 0)
        {
            if (++emptyReads >= kMaxEmptyReads)
                return passError(raiseError("@zunstr_CSpectrum_analyzeAudioFile_Stalled The audio file "
                                            "delivers no more samples before its end."),
                                 getFullName());
            continue;
        }
        else
        {
            emptyReads = 0;
            // The input arrays hold kBlockFrames samples, so a larger count must not reach the
            // copy loop.
            count = std::min(count, kBlockFrames);
            position += count;
        }
        for (uint32_t done = 0; done < count;)
        {
            // sinceFrame is below hop here, so take is at least 1. It carries over between blocks:
            // with a hop of 6000, a block of 16384 splits into 6000, 6000 and 4384, and the next
            // block begins with 1616.
            const uint32_t take = std::min(count - done, hop - sinceFrame);
            for (int32_t c = 0; c < channelCount; ++c)
            {
                CChannelRing& ring = rings[c];
                const double* in = inputs[c].data() + done;
                for (uint32_t i = 0; i < take; ++i)
                {
                    ring.samples[int(ring.pos)] = in[i];
                    if (++ring.pos == n)
                        ring.pos = 0;
                }
            }
            done += take;
            sinceFrame += take;
            if (sinceFrame == hop)
            {
                analyse();
                sinceFrame = 0;
            }
        }
        // In doubles: a length from the reader may be near the top of int64.
        if (!ended && nextPercent <= 100 && double(position) * 100.0 >= double(nextPercent) * double(length))
        {
            if (progress && progress->isCancelled())
                return nullptr;
            if (progress)
                if (CError* e = progress->setProgress(double(position) / double(length)))
                    return passError(e, getFullName());
            // Skips the percents already passed. With 1000000 frames the first block reaches 1.6
            // percent, so the next report is due at 2; the second reaches 3.3, so the next is due
            // at 4.
            nextPercent = int64_t(std::floor(double(position) * 100.0 / double(length))) + 1;
        }
    }

    // A short file may complete no step: 100 samples plus the closing silence do not fill a hop of
    // 65536. The bins then stay 0 instead of becoming 0/0.
    if (mode != 1 && frames > 0)
        for (double& bin : accumulator)
            bin /= double(frames);
    CAudioVizDataSpectrum result;
    result.setBinCount(int(binCount));
    std::memcpy(result.bins.data(), accumulator.data(), size_t(binCount) * sizeof(double));
    result.sampleRate = sampleRate;
    result.fftLength = n;
    result.mode = mode;
    result.window = uint32_t(windowType);
    result.span = double(length) / sampleRate;
    CString group;
    CString names;
    if (channelCount == 1)
    {
        group = CString("Mono");
        names = CString("L");
    }
    else
    {
        group = CString(channelCount == 2 ? "Stereo" : "Multi");
        names = CString("L+R");
        // Channels from the third on are named by number, so four channels give "L+R+3+4".
        for (int32_t c = 3; c <= channelCount; ++c)
            names = names + "+" + CString(int64_t(c));
    }
    CSpectrumData data;
    data.setSpectrum(result, group, names, true);
    CByteBuffer out;
    if (CError* e = data.saveToBuffer(out))
        return passError(e, getFullName());
    bytes = out;
    stored = true;
    return nullptr;
}

} // namespace zun
