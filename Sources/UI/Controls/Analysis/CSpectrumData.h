// One stored spectrum (data-set type "aspc"): the analyser settings it was taken
// with, the names of its channel group and channels, and one 12-bit level code per
// bin between two dB limits, two codes in three bytes. Stored spectra come back
// from saved parameter data, so getSpectrum checks the record before reading it.
// Main thread only.
#pragma once

#include "Core/Containers/CBuffer.h"
#include "Core/Files/CDataSet.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CAudioVizDataSpectrum;

class CSpectrumData : public CDataSet
{
public:
    static constexpr uint32_t kTypeId = 0x63707361; // "aspc"
    static constexpr uint32_t kMaxCode = 4095;
    // The limits that setSpectrum packs between.
    static constexpr double kPackMinLevel = -300.0;
    static constexpr double kPackMaxLevel = 20.0;
    // The bottom limit of records stored without their limits.
    static constexpr double kOldMinLevel = -180.0;

    CSpectrumData() noexcept = default;

    uint32_t getTypeId() const override { return kTypeId; }
    // Reads either stream form (stored bytes: presets, sessions, files). Another
    // version, a failure, a bin count above the frame limit or limits that are
    // not finite with the maximum above the minimum are errors and leave the
    // record as it was.
    [[nodiscard]] CError* load(CInputStream& stream) override;
    // Always the extended form; stops at the first failing write. A name longer
    // than the reader accepts (the group name with its one-character prefix)
    // fails before anything is written.
    [[nodiscard]] CError* save(COutputStream& stream) override;
    // The defaults: 44100 Hz, 2048 points, "Stereo", "L+R", 1025 bins at code 0.
    void reset();

    // Bytes that count codes take: three per pair, two for an odd last one.
    static int64_t packedSize(uint32_t count) noexcept
    {
        return 3 * int64_t(count / 2) + 2 * int64_t(count % 2);
    }

    // Packs the frame between -300 and +20 dB with its settings and the two names.
    // The bins are levels in dB, or linear magnitudes when linear is set (zero and
    // below then pack as the bottom code). NaN packs as the bottom code too.
    void setSpectrum(const CAudioVizDataSpectrum& frame, const CString& group, const CString& channels,
                     bool linear = false) noexcept;
    // Fills the frame with the settings and the bins as linear magnitudes, on the
    // record's own scale, and returns the two names. A record whose packed bytes
    // are short of its count, whose count is above the frame limit, whose limits
    // are not finite with the maximum above the minimum, or whose step between codes
    // is not finite, gives a frame without bins.
    void getSpectrum(CAudioVizDataSpectrum& frame, CString& group, CString& channels) const noexcept;

    double sampleRate = 44100.0;
    uint32_t fftSize = 2048;
    uint32_t analysisType = 0; // "RT Avg;Max;Avg;RT Max;RT Sigma"
    uint32_t windowType = 0;   // "Hann;Blackman;Hi-Res;Dome"
    double analysisTime = 0.5; // seconds
    CString groupName;
    CString channelNames;            // joined by "+"
    double minLevel = kPackMinLevel; // dB of code 0
    double maxLevel = kPackMaxLevel; // dB of code 4095
    CByteBuffer packedLevels;
    uint32_t binCount = 0;
    double levelScale = kMaxCode / (kPackMaxLevel - kPackMinLevel); // codes per dB
    double levelStep = (kPackMaxLevel - kPackMinLevel) / kMaxCode;  // dB per code
};

} // namespace zun
