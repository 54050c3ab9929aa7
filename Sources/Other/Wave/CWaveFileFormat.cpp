// The format chunks ("fmt ", "ds64", "COMM") and the check of the sample format.
#include "Other/Wave/CWaveFile.h"

#include "Other/Wave/CWaveFile_p.h"

#include <cmath>

namespace zun
{

using namespace wave;

// The first 14 bytes are common to the accepted layouts; the tag then decides what follows. Tags 1
// and 3 take 2 more bytes for the bit count, 0xFFFE takes the extensible block, and any other tag
// is refused. Fields are stored as they are read, so a failed call can leave new values behind;
// formatFound is what tells that checkFormat accepted them.
CError* CWaveFile::readWAVEFormat(int64_t remaining)
{
    if (CError* e = checkDataLeft(remaining, 14))
        return passError(e);
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t align = 0;
    if (CError* e = readU16(*stream, tag))
        return passError(e);
    if (CError* e = readU16(*stream, channels))
        return passError(e);
    channelCount = channels;
    if (channels < 1 || channels > 256)
        return raiseError(
            "@zunstr_CWaveFile_readWAVEFormat_ChannelCountError Unsupported channel count '%1'.",
            {decimal(channels)});
    if (CError* e = readU32(*stream, rate))
        return passError(e);
    sampleRate = double(rate);
    if (CError* e = readU32(*stream, bytesPerSecond))
        return passError(e);
    if (CError* e = readU16(*stream, align))
        return passError(e);
    blockAlign = align;
    // The container width comes from the block size, not from the stored bit count: 6 bytes for 2
    // channels give 6 * 8 / 2 = 24 bits. The channel check above must come first, as it keeps this
    // division away from zero.
    physicalBits = blockAlign * 8 / channelCount;

    uint16_t bits = 0;
    if (tag == 1 || tag == 3)
    {
        if (CError* e = checkDataLeft(remaining, 2))
            return passError(e);
        isFloat = tag == 3;
        // Cleared because a format chunk read earlier into this object may have set a mask.
        channelMask = 0;
        if (CError* e = readU16(*stream, bits))
            return passError(e);
        realBits = bits;
    }
    else if (tag == 0xFFFE)
    {
        if (CError* e = checkDataLeft(remaining, 2))
            return passError(e);
        if (CError* e = readU16(*stream, bits))
            return passError(e);
        realBits = bits;
        if (bits == 0)
            return raiseError(
                "@zunstr_CWaveFile_readWAVEFormat_WaveExtError Unsupported extensible WAVE format.");
        if (CError* e = checkDataLeft(remaining, 2))
            return passError(e);
        uint16_t extension = 0;
        if (CError* e = readU16(*stream, extension))
            return passError(e);
        if (extension < 22)
            return raiseError("@zunstr_CWaveFile_readWAVEFormat_WaveExtErrorSize Unsupported extensible WAVE "
                              "format (block size '%1').",
                              {decimal(extension)});
        // The 22 bytes are the valid bit count (2), the speaker mask (4) and the sub-format GUID
        // (16). A longer extension is accepted and its tail is left unread.
        if (CError* e = checkDataLeft(remaining, 22))
            return passError(e);
        uint16_t valid = 0;
        uint32_t mask = 0;
        if (CError* e = readU16(*stream, valid))
            return passError(e);
        // Replaces the container's bit count with the significant bits. With 2 channels and 8
        // bytes per frame, a valid count of 24 gives physicalBits 32 and realBits 24. A valid
        // count of 0 passes here and is refused by checkFormat.
        realBits = valid;
        if (CError* e = readU32(*stream, mask))
            return passError(e);
        channelMask = mask;
        CGUID subFormat{};
        if (CError* e = readGUID(subFormat))
            return passError(e);
        if (subFormat == kSubtypePCM)
            isFloat = false;
        else if (subFormat == kSubtypeFloat)
            isFloat = true;
        else
            return raiseError(
                "@zunstr_CWaveFile_readWAVEFormat_WaveExtFmtError Unsupported extensible WAVE format.");
    }
    else
    {
        return raiseError("@zunstr_CWaveFile_readWAVEFormat_TagError Unsupported format tag '%1'.",
                          {decimal(tag)});
    }
    return passError(checkFormat());
}

// Takes the two 64-bit sizes at the front of the chunk; anything behind these 16 bytes stays
// unread.
CError* CWaveFile::readWAVEds64(int64_t remaining, uint64_t& riffSize, uint64_t& ds64DataSize)
{
    if (CError* e = checkDataLeft(remaining, 16))
        return passError(e);
    uint64_t riff = 0;
    uint64_t data = 0;
    if (CError* e = readU64(*stream, riff))
        return passError(e);
    if (CError* e = readU64(*stream, data))
        return passError(e);
    // Beyond 2^63 a size is negative as a count and would move the walk backwards.
    if (riff > uint64_t(INT64_MAX) || data > uint64_t(INT64_MAX))
        return raiseError(
            "@zunstr_CWaveFile_readWAVEds64_InvalidSize Invalid 'ds64' sizes (RIFF %1, data %2).",
            {decimalU64(riff), decimalU64(data)});
    // Handed over together after both passed the range check, so on an error the caller's two
    // values are unchanged.
    riffSize = riff;
    ds64DataSize = data;
    return nullptr;
}

// The fixed part is 18 bytes, all big-endian: channels (2), frames (4), bits (2) and the 80-bit
// rate (10). An AIFC form adds a compression code, which may change the byte order or the sample
// type before checkFormat judges the result.
CError* CWaveFile::readAIFFFormat(int64_t remaining, uint32_t formType)
{
    if (CError* e = checkDataLeft(remaining, 18))
        return passError(e);
    uint16_t channels = 0;
    uint32_t frames = 0;
    uint16_t bits = 0;
    if (CError* e = readU16(*stream, channels, true))
        return passError(e);
    channelCount = channels;
    if (channels < 1 || channels > 256)
        return raiseError(
            "@zunstr_CWaveFile_readAIFFFormat_ChannelCountError Unsupported channel count '%1'.",
            {decimal(channels)});
    if (CError* e = readU32(*stream, frames, true))
        return passError(e);
    frameCount = frames;
    if (CError* e = readU16(*stream, bits, true))
        return passError(e);
    realBits = bits;
    if (CError* e = readFloat80BE(*stream, sampleRate))
        return passError(e);
    // 64 is let through here for the sake of 64-bit float AIFC. With integer samples it still
    // fails, since checkFormat stops at 32 physical bits.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        return raiseError(
            "@zunstr_CWaveFile_readAIFFFormat_UnsupportedBitFormat Unsupported AIFF file format, "
            "bits %1.",
            {decimal(bits)});
    physicalBits = bits;
    // For example, 24 bits in 2 channels make 24 * 2 / 8 = 6 bytes per frame.
    blockAlign = bits * channelCount / 8;
    isFloat = false;
    channelMask = 0;
    if (formType == kAIFC)
    {
        if (CError* e = checkDataLeft(remaining, 4))
            return passError(e);
        uint32_t compression = 0;
        // Read without the big-endian flag, unlike the numbers above: four-character codes are
        // compared with their first character in the low byte.
        if (CError* e = readU32(*stream, compression))
            return passError(e);
        if (compression == ksowt)
            isLittleEndian = true; // set, not toggled, so a repeated COMM cannot flip it back
        else if (compression == kfl32 || compression == kFL32 || compression == kfl64)
            isFloat = true;
        else if (compression != kNONE)
            return raiseError(
                "@zunstr_CWaveFile_readAIFFFormat_UnsupportedFormat Unsupported AIFF file format.");
    }
    return passError(checkFormat());
}

// Common last step of the WAVE and AIFF format readers, working on the fields they have filled. It
// tests the combination of sample type, container width and significant bits, and sets formatFound
// when all of it holds; a refusal leaves the flag as it was.
CError* CWaveFile::checkFormat()
{
    if (!isFloat)
    {
        if (physicalBits != 8 && physicalBits != 16 && physicalBits != 24 && physicalBits != 32)
            return raiseError(
                "@zunstr_CWaveFile_checkFormat_BitDepthError Unsupported physical bit depth '%1'.",
                {decimal(physicalBits)});
        // Fewer significant bits than the container holds are fine, such as 20 in 24; 24 in 16 is
        // refused.
        if (realBits < 1 || realBits > 32 || realBits > physicalBits)
            return raiseError(
                "@zunstr_CWaveFile_checkFormat_RealBitDepthError Unsupported real bit depth '%1' "
                "(physical '%2').",
                {decimal(realBits), decimal(physicalBits)});
    }
    else
    {
        if (realBits != 32 && realBits != 64)
            return raiseError(
                "@zunstr_CWaveFile_checkFormat_BitDepthIEEEError Unsupported IEEE floating point bit "
                "depth '%1'.",
                {decimal(realBits)});
        // A float has no padding bits. 32-bit floats in 2 channels with a block of 16 bytes would
        // give 64 physical bits and end here.
        if (realBits != physicalBits)
            return raiseError(
                "@zunstr_CWaveFile_checkFormat_BitDepthMismatch Real bit depth '%1' is not equal to "
                "physical bit depth '%2'.",
                {decimal(realBits), decimal(physicalBits)});
    }
    formatFound = true;
    return nullptr;
}

// The bytes hold a sign bit, a 15-bit exponent biased by 16383 and a 64-bit mantissa with an
// explicit leading 1. Each 32-bit half of the mantissa fits a double exactly and is scaled
// separately. For 44100 the exponent is 16398 and the high half 0xAC440000, so the result is that
// half times 2^(15 - 31), or 0xAC44. An exponent of 0x7FFF gives infinity whatever the mantissa.
CError* CWaveFile::readFloat80BE(CInputStream& in, double& value)
{
    uint8_t b[10];
    if (CError* e = in.read(b, 10))
        return passError(e);
    const bool negative = (b[0] & 0x80) != 0;
    const int exponent = (b[0] & 0x7F) << 8 | b[1];
    const uint32_t high = loadU32(b + 2, true);
    const uint32_t low = loadU32(b + 6, true);
    double v = 0.0;
    if (exponent == 0 && high == 0 && low == 0)
        v = 0.0;
    else if (exponent == 0x7FFF)
        v = INFINITY;
    else
        v = std::ldexp(double(high), exponent - 16383 - 31) + std::ldexp(double(low), exponent - 16383 - 63);
    // Assigned last, so a failed read leaves the caller's value alone.
    value = negative ? -v : v;
    return nullptr;
}

// Written field by field because the three integers have a fixed byte order in the file, while the
// struct's memory follows the machine's. The last 8 bytes have no order to convert.
CError* CWaveFile::writeGUID(const CGUID& guid)
{
    if (CError* e = writeU32(fileWriter, guid.data1))
        return passError(e);
    if (CError* e = writeU16(fileWriter, guid.data2))
        return passError(e);
    if (CError* e = writeU16(fileWriter, guid.data3))
        return passError(e);
    return passError(fileWriter.write(guid.data4, 8));
}

} // namespace zun
