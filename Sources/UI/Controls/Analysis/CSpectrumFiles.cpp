// The spectrum's file side: CSV tables and spectrum data files in, spectrum
// data files out. Files are outside input: every import checks what it read
// before it touches the item.
#include "UI/Controls/Analysis/CSpectrum.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Files/CFileReader.h"
#include "Core/Files/CFileWriter.h"
#include "Core/Text/CError.h"
#include "Other/CCSVTable.h"
#include "UI/Controls/Analysis/CSpectrumData.h"
#include "UI/Params/CUIParam.h"

#include <cmath>

namespace zun
{

namespace
{

constexpr uint32_t kMinCSVBins = 16;
constexpr uint32_t kDefaultFftSize = 2048;
constexpr double kDefaultSampleRate = 48000.0;
// ln(10) / 20: dB to the natural log of a magnitude.
constexpr double kDbToLn = 0.11512925464970228;

// A finite number, or false: "nan" and "1e999" are no numbers here.
bool readNumber(const CString& text, double& out)
{
    // On each false return out keeps its old value, so callers choose their own fallback.
    if (text.isEmpty())
        return false;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    out = v;
    return true;
}

// A whole number of 0 or more; anything else counts as 0.
uint32_t readCount(const CString& text)
{
    bool ok = false;
    const int v = text.toInt(0, &ok);
    return ok && v > 0 ? uint32_t(v) : 0;
}

} // namespace

// Reads the whole table before the parameter is touched, so a failed import leaves the stored
// value alone. With a null param it only checks the file.
CError* CSpectrum::readFromCSVFile(const CString& path, CUIParam* param, int32_t index)
{
    CByteBuffer bytes;
    if (CError* e = readCSVSpectrum(path, bytes))
        return passError(e, getFullName());
    if (param)
        param->setValueData(index, 0, bytes);
    return nullptr;
}

// Turns a CSV table into the stored bytes of a spectrum record. Rows with text in the third or
// fourth column carry settings, other rows one level each, in bin order. The result passes through
// CSpectrumData, so it has the same form as a saved spectrum, and bytes is assigned only on
// success.
CError* CSpectrum::readCSVSpectrum(const CString& path, CByteBuffer& bytes)
{
    CCSVTable table;
    if (CError* e = table.load(path))
        return passError(e, getFullName());
    double sampleRate = 0.0;
    uint32_t fftSize = 0;
    uint32_t analysisType = 0;
    double analysisTime = 0.0;
    uint32_t windowType = 0;
    CString channels;
    double maxFrequency = 0.0;
    bool hasFrequency = false;
    CAudioVizDataSpectrum frame;
    for (int r = 0; r < table.count(); ++r)
    {
        const CObjArray<CString>& row = table[r];
        const int n = row.count();
        const bool isParamRow = (n > 2 && !row[2].isEmpty()) || (n > 3 && !row[3].isEmpty());
        if (isParamRow)
        {
            if (n < 5)
                continue;
            // With seven or more columns the settings start at the third: rate, FFT size, analysis
            // type, time and window type in columns 2 to 6 counted from 0, channel names in 7.
            // Rows of five or six columns have them from column 0, with the names in 5.
            const int s = n >= 7 ? 2 : 0;
            double rate = 0.0;
            // Text that is no number gives 0 here, so a row of column titles does no harm: the
            // fallbacks after the loop replace a zero rate and a zero FFT size.
            sampleRate = readNumber(row[s], rate) && rate > 0.0 ? rate : 0.0;
            fftSize = readCount(row[s + 1]);
            analysisType = readCount(row[s + 2]);
            double time = 0.0;
            analysisTime = readNumber(row[s + 3], time) ? time : 0.0;
            windowType = readCount(row[s + 4]);
            if (n > s + 5)
                channels = row[s + 5];
            continue;
        }
        if (n == 0)
            continue;
        // Two filled columns mean frequency and level; a single one is the level alone.
        const bool withFrequency = n > 1 && !row[1].isEmpty();
        double level = 0.0;
        // Skips rows whose level is no number, such as a title line, without adding a bin.
        if (!readNumber(row[withFrequency ? 1 : 0], level))
            continue;
        double frequency = 0.0;
        // Frequencies only serve to find the highest one; they do not place or sort the bins. As
        // the maximum starts at 0, hasFrequency implies a frequency above zero.
        if (withFrequency && readNumber(row[0], frequency) && frequency > maxFrequency)
        {
            maxFrequency = frequency;
            hasFrequency = true;
        }
        // Tested before the add, so the frame never grows past the limit that load would refuse.
        if (uint32_t(frame.bins.count()) >= CAudioVizDataSpectrum::kMaxBins)
            return passError(
                raiseError("@zunstr_CSpectrum_readFromCSVFile_TooLong The CSV file has more than %1 "
                           "levels.",
                           {CString(int64_t(CAudioVizDataSpectrum::kMaxBins))}),
                getFullName());
        // The frame holds linear magnitudes: -20 dB becomes 0.1. setSpectrum is told so by its
        // last argument and turns them back into dB.
        frame.bins.add(std::exp(level * kDbToLn));
    }
    if (uint32_t(frame.bins.count()) < kMinCSVBins)
        return passError(raiseError("@zunstr_CSpectrum_readFromCSVFile_ShortFile The CSV file is too short."),
                         getFullName());
    if (sampleRate <= 0.0)
        // The bins span 0 Hz to half the rate: the last frequency is the last bin's.
        sampleRate = hasFrequency ? 2.0 * maxFrequency : kDefaultSampleRate;
    frame.sampleRate = sampleRate;
    frame.fftLength = fftSize ? fftSize : kDefaultFftSize;
    frame.mode = analysisType;
    frame.span = analysisTime;
    frame.window = windowType;
    CSpectrumData data;
    data.setSpectrum(frame, CString(), channels, true);
    CByteBuffer out;
    if (CError* e = data.saveToBuffer(out))
        return passError(e, getFullName());
    bytes = out;
    return nullptr;
}

CError* CSpectrum::readFromFile(const CString& path, CUIParam* param, int32_t index)
{
    CByteBuffer bytes;
    if (CError* e = readSpectrumFile(path, bytes))
        return passError(e, getFullName());
    if (param)
        param->setValueData(index, 0, bytes);
    return nullptr;
}

// Hands on the bytes as they were in the file, not a record saved anew, so a file of the older
// form stays in that form.
CError* CSpectrum::readSpectrumFile(const CString& path, CByteBuffer& result)
{
    CByteBuffer bytes;
    CFileReader reader;
    if (CError* e = reader.open(path))
        return passError(e, getFullName());
    // The type id given here is the one saveToFile writes with.
    if (CError* e = reader.readCompressedData(bytes, CSpectrumData::kTypeId))
        return passError(e, getFullName());
    // A well-formed block may still hold anything: only a spectrum that loads passes.
    CSpectrumData check;
    if (CError* e = check.loadFromBuffer(bytes))
        return passError(e, getFullName());
    result = bytes;
    return nullptr;
}

CError* CSpectrum::saveToFile(const CString& path)
{
    CSpectrumData data;
    // Without a frame the record keeps its initial state and is written with no bins. The frames
    // hold linear magnitudes, hence the true.
    if (m_curves.count() > 0 && m_curves[0].frames.count() > 0)
        data.setSpectrum(m_curves[0].frames[0], m_groupName, m_channelNames, true);
    CByteBuffer bytes;
    // The record is encoded in memory first, so an encoding error returns before the file is
    // touched.
    if (CError* e = data.saveToBuffer(bytes))
        return passError(e, getFullName());
    // A failed write must not leave the user's file half written.
    if (CError* e =
            CFileWriter::replaceFile(path, [&bytes](CFileWriter& writer)
                                     { return writer.writeCompressedData(bytes, CSpectrumData::kTypeId); }))
        return passError(e, getFullName());
    return nullptr;
}

} // namespace zun
