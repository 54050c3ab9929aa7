/*
 * Packs one spectrum frame into a compact record of 12-bit level codes, unpacks it again, and
 * reads and writes that record as a stream. setSpectrum rounds the level of each bin to a code
 * between two dB limits and puts pairs of codes into three bytes; getSpectrum unpacks them between
 * the record's limits into linear magnitudes. save and load have to agree field by field on the
 * stream order, and load also takes the older form, which ends after the levels. The scale and the
 * step between codes are not stored: load derives them from the limits.
 */
#include "UI/Controls/Analysis/CSpectrumData.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace zun
{

namespace
{

// Halves round away from zero; NaN and everything below the scale give code 0.
uint32_t levelCode(double level, double minLevel, double scale) noexcept
{
    // With the limits -300 and 20 the scale is 4095 / 320, about 12.797 codes per dB, so 0 dB
    // gives 300 * 12.797 = 3839.06 and is stored as 3839.
    const double code = std::round((level - minLevel) * scale);
    // The negated test also catches NaN, which fails every comparison and must not reach the
    // integer conversion.
    if (!(code > 0))
        return 0;
    // The cap keeps a code within the 12 bits that the packing relies on, and stops plus infinity
    // before the conversion.
    if (code >= CSpectrumData::kMaxCode)
        return CSpectrumData::kMaxCode;
    return uint32_t(code);
}

} // namespace

namespace
{

// Stored group names begin with this mark when the window type and the level
// limits follow the levels; records without it are of the older form.
constexpr char kExtensionMark = '`';
constexpr uint32_t kVersion = 1;

template <typename T>
CError* get(CInputStream& in, T& value)
{
    return in.read(&value, uint32_t(sizeof value));
}

template <typename T>
CError* put(COutputStream& out, const T& value)
{
    return out.write(&value, uint32_t(sizeof value));
}

// A string the reader takes back: longer ones would make bytes that no load
// accepts, so they fail here instead.
CError* putString(COutputStream& out, const CString& text)
{
    // Encoding into a scratch buffer first gives the length in bytes, and a refused name puts
    // nothing of itself into out.
    CWriteSeqBuffer encoded;
    if (CError* e = encoded.writeString(text))
        return e;
    // The encoded string carries a 4-byte length that does not count towards the limit.
    const int64_t bytes = int64_t(encoded.getSize()) - int64_t(sizeof(uint32_t));
    if (bytes > int64_t(CInputStream::kMaxStringBytes))
        return raiseError("@zunstr_CSpectrumData_save_LongName A name of %1 bytes is too long to be stored.",
                          {CString(bytes)});
    return encoded.writeTo(out);
}

} // namespace

void CSpectrumData::reset()
{
    sampleRate = 44100.0;
    fftSize = 2048;
    analysisType = 0;
    windowType = 0;
    analysisTime = 0.5;
    groupName = "Stereo";
    channelNames = "L+R";
    minLevel = kPackMinLevel;
    maxLevel = kPackMaxLevel;
    binCount = fftSize / 2 + 1;
    // 1025 bins are 512 pairs and one odd bin, so this is 3 * 512 + 2 = 1538 bytes.
    packedLevels.setSize(int(packedSize(binCount)));
    if (binCount > 0)
        std::memset(packedLevels.data(), 0, size_t(packedLevels.size()));
}

CError* CSpectrumData::load(CInputStream& stream)
{
    // Read into a fresh record, so that a failure leaves this one as it was.
    CSpectrumData next;
    uint32_t version = 0;
    if (CError* e = get(stream, version))
        return passError(e);
    // A record of another version is not this one's to read: taking it as the
    // defaults would show an empty spectrum and store that over the user's.
    if (version != kVersion)
        return passError(
            raiseError("@zunstr_CSpectrumData_load_Version The stored spectrum is of version %1, "
                       "not %2.",
                       {CString(int64_t(version)), CString(int64_t(kVersion))}));
    bool extended = false;
    CError* e = get(stream, next.sampleRate);
    if (!e)
        e = get(stream, next.fftSize);
    if (!e)
        e = get(stream, next.analysisType);
    if (!e)
        e = get(stream, next.analysisTime);
    if (!e)
        e = stream.readString(next.groupName);
    // The mark is taken off the name here, so that save can put it in front again without doubling
    // it.
    if (!e && !next.groupName.isEmpty() && next.groupName.charAt(0) == uint32_t(kExtensionMark))
    {
        extended = true;
        next.groupName = next.groupName.mid(1);
    }
    if (!e)
        e = stream.readString(next.channelNames);
    if (!e)
        e = get(stream, next.binCount);
    if (e)
        return passError(e);
    // Counts past the frame limit would only make frames the view cannot take;
    // refusing them first also keeps the allocation below bounded.
    const int64_t bytes = packedSize(next.binCount);
    // When the stream cannot tell how much is left, only the bin limit bounds the allocation.
    uint64_t remaining = 0;
    if (next.binCount > CAudioVizDataSpectrum::kMaxBins ||
        (stream.getRemaining(remaining) && uint64_t(bytes) > remaining))
        return passError(raiseError("@zunstr_CSpectrumData_load_BinCount Invalid spectrum bin count %1.",
                                    {CString(int64_t(next.binCount))}));
    next.packedLevels.setSize(int(bytes));
    if (bytes > 0 && (e = stream.read(next.packedLevels.data(), uint32_t(bytes))))
        return passError(e);
    if (extended)
    {
        // These three come after the levels, so the fields before them have the same order in both
        // forms.
        e = get(stream, next.windowType);
        if (!e)
            e = get(stream, next.minLevel);
        if (!e)
            e = get(stream, next.maxLevel);
        if (e)
            return passError(e);
    }
    else
    {
        // Codes of the older form span -180 to 20 dB, so one step is 200 / 4095, about 0.049 dB,
        // against 0.078 dB between -300 and 20.
        next.windowType = 0;
        next.minLevel = kOldMinLevel;
        next.maxLevel = kPackMaxLevel;
    }
    // Codes stand for levels between the limits: without a finite range above
    // zero width they have no meaning.
    if (!std::isfinite(next.minLevel) || !std::isfinite(next.maxLevel) || !(next.maxLevel > next.minLevel))
        return passError(raiseError("@zunstr_CSpectrumData_load_Limits Invalid spectrum level limits."));
    next.levelScale = kMaxCode / (next.maxLevel - next.minLevel);
    next.levelStep = (next.maxLevel - next.minLevel) / kMaxCode;

    // No error can be returned from here on, so the record is replaced as a whole or not at all.
    sampleRate = next.sampleRate;
    fftSize = next.fftSize;
    analysisType = next.analysisType;
    windowType = next.windowType;
    analysisTime = next.analysisTime;
    groupName = next.groupName;
    channelNames = next.channelNames;
    minLevel = next.minLevel;
    maxLevel = next.maxLevel;
    packedLevels = next.packedLevels;
    binCount = next.binCount;
    levelScale = next.levelScale;
    levelStep = next.levelStep;
    return nullptr;
}

// Writes the fields in the order in which load reads them, so the two must change together. Each
// step runs only while e is null, which makes the first error the one returned.
CError* CSpectrumData::save(COutputStream& stream)
{
    CString group;
    // Even an empty group name gets the mark, since load decides by it whether the window type and
    // the limits follow the levels.
    group.appendChar(kExtensionMark);
    group.append(groupName);
    CError* e = put(stream, kVersion);
    if (!e)
        e = put(stream, sampleRate);
    if (!e)
        e = put(stream, fftSize);
    if (!e)
        e = put(stream, analysisType);
    if (!e)
        e = put(stream, analysisTime);
    if (!e)
        e = putString(stream, group);
    if (!e)
        e = putString(stream, channelNames);
    if (!e)
        e = put(stream, binCount);
    if (!e && packedLevels.size() > 0)
        e = stream.write(packedLevels.data(), uint32_t(packedLevels.size()));
    if (!e)
        e = put(stream, windowType);
    if (!e)
        e = put(stream, minLevel);
    if (!e)
        e = put(stream, maxLevel);
    return passError(e);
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
    // A record loaded earlier may have had other limits; the code lambda below reads minLevel and
    // levelScale, so all four values are set before any bin is packed.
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
    // Comparing k + 1 keeps an empty frame out of the loop, where binCount - 1 would wrap round to
    // a huge unsigned number.
    for (; k + 1 < binCount; k += 2)
    {
        // Codes 0xABC and 0xDEF become the bytes 0xBC, 0xFA, 0xDE: the middle byte holds the top
        // four bits of the first code below the bottom four of the second.
        const uint32_t a = code(k);
        const uint32_t b = code(k + 1);
        *out++ = uint8_t(a);
        *out++ = uint8_t((a >> 8) | ((b & 0xF) << 4));
        *out++ = uint8_t(b >> 4);
    }
    if (k < binCount)
    {
        // An odd last code takes two bytes, with the upper half of the second left at zero.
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

    // Finite limits alone are not enough: -1e308 and 1e308 differ by more than a double can hold,
    // which makes levelStep infinite.
    const bool usable = binCount <= CAudioVizDataSpectrum::kMaxBins &&
                        packedLevels.size() >= packedSize(binCount) && std::isfinite(minLevel) &&
                        std::isfinite(maxLevel) && maxLevel > minLevel && std::isfinite(levelStep);
    if (!usable)
    {
        // The settings and names are already filled in at this point; only the bins are left out.
        frame.setBinCount(0);
        return;
    }
    frame.setBinCount(int(binCount));
    double* bins = frame.bins.data();
    const uint8_t* in = packedLevels.data();
    const double toNeper = std::numbers::ln10 / 20;
    const auto magnitude = [&](uint32_t c)
    {
        // Between -300 and 20 dB, code 0 gives 10^(-300 / 20) = 1e-15, so a bin packed from zero
        // comes back tiny but not zero. Code 4095 gives a magnitude of 10.
        return std::exp((c * levelStep + minLevel) * toNeper);
    };
    uint32_t k = 0;
    for (; k + 1 < binCount; k += 2, in += 3)
    {
        // Undoes the packing: 0xBC, 0xFA, 0xDE give 0xBC | 0xA00 = 0xABC and 0xF | 0xDE0 = 0xDEF.
        bins[k] = magnitude(in[0] | uint32_t(in[1] & 0xF) << 8);
        bins[k + 1] = magnitude(uint32_t(in[1]) >> 4 | uint32_t(in[2]) << 4);
    }
    if (k < binCount)
        bins[k] = magnitude(in[0] | uint32_t(in[1] & 0xF) << 8);
}

} // namespace zun
