// Writing RIFF WAVE files: copies of another file's format and metadata, the
// header, dithered sample conversion and the finishing chunks and sizes.
#include "Other/Wave/CWaveFile.h"

#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Threads/CRandom.h"
#include "Other/Wave/CWaveFile_p.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace zun
{

using namespace wave;

namespace
{

// The bytes a text is stored with: 8-bit text as it is; 32-bit text, which has no
// 8-bit form, as UTF-8. The buffer may end in a 0 byte that is not counted.
struct CTextBytes
{
    // data points either into utf8 or into the caller's text, so an 8-bit text has to outlive this
    // object. The size of the UTF-8 buffer counts its final 0 byte, which is why 1 is subtracted.
    explicit CTextBytes(const CString& text)
        : utf8(text.is32() ? text : CString())
    {
        if (text.is32())
        {
            data = utf8.data();
            size = utf8.size() - 1;
        }
        else
        {
            data = reinterpret_cast<const uint8_t*>(text.c_str());
            size = text.length();
        }
    }

    CUTF8Buffer utf8;
    const uint8_t* data = nullptr;
    int size = 0;
};

// Rescales a frame position to another sample rate: with a ratio of 2, from 44100 to 88200, frame
// 1000 becomes 2000. Going through double is exact only up to 2^53.
int64_t convertPosition(int64_t v, double ratio) noexcept
{
    return roundToI64(double(v) * ratio);
}

uint64_t convertPosition(uint64_t v, double ratio) noexcept
{
    const int64_t r = roundToI64(double(v) * ratio);
    // A negative result becomes 0, since the cast would turn it into a huge position.
    return r < 0 ? 0 : uint64_t(r);
}

// A position limited to the frames written, as the cue and loop fields store it.
uint32_t limitPosition(int64_t position, int64_t framePos) noexcept
{
    if (position < 0)
        return 0;
    // With 1000 frames written, position 1500 becomes 999, the last frame. framePos therefore has
    // to be final, which finalizeFile ensures by flushing the buffer before the chunks are
    // written.
    return uint32_t(std::min(position, framePos - 1));
}

} // namespace

// \name Copies

void CWaveFile::copyFormat(const CWaveFile& source) noexcept
{
    // Takes over just the fields that describe a frame and its rate; positions and the buffer stay
    // untouched. It belongs before copyMarkers, which scales to the sampleRate set here, and
    // before createFile, which checks these fields.
    isFloat = source.isFloat;
    sampleRate = source.sampleRate;
    channelCount = source.channelCount;
    realBits = source.realBits;
    blockAlign = source.blockAlign;
    physicalBits = source.physicalBits;
    channelMask = source.channelMask;
}

// Copies markers, loops and the time reference, scaled from the source's sample rate to this
// file's. Where the source has no samplerInfo or bwfInfo, the record already held here is kept.
void CWaveFile::copyMarkers(const CWaveFile& source)
{
    const double ratio = sampleRate * (1.0 / source.sampleRate);
    if (&source != this)
        markers = source.markers;
    for (int i = 0; i < markers.count(); ++i)
    {
        CMarker& m = markers[i];
        m.position = convertPosition(m.position, ratio);
        m.blockStart = convertPosition(m.blockStart, ratio);
        m.sampleOffset = convertPosition(m.sampleOffset, ratio);
        m.length = convertPosition(m.length, ratio);
    }
    if (source.samplerInfo)
    {
        // The copy is complete before the old record is deleted, so a source that is this same
        // object is not read after its deletion. The record below is replaced in the same order.
        auto* copy = new CSamplerInfo(*source.samplerInfo);
        for (CSampleLoop& loop : copy->loops)
        {
            loop.start = convertPosition(loop.start, ratio);
            loop.end = convertPosition(loop.end, ratio);
        }
        delete samplerInfo;
        samplerInfo = copy;
    }
    if (source.bwfInfo)
    {
        auto* copy = new CBWFInfo(*source.bwfInfo);
        // The time reference counts samples, so it scales with the rate too: one hour at 48000 is
        // 172800000, and at 96000 it becomes 345600000.
        const int64_t t = roundToI64(double(copy->timeReference) * sampleRate / source.sampleRate);
        copy->timeReference = t < 0 ? 0 : uint64_t(t);
        delete bwfInfo;
        bwfInfo = copy;
    }
}

// Replaces the texts and tags instead of merging them, so tags set here earlier are lost.
void CWaveFile::copyTexts(const CWaveFile& source)
{
    name = source.name;
    author = source.author;
    copyright = source.copyright;
    comment = source.comment;
    software = source.software;
    if (&source != this)
        infoTags = source.infoTags;
}

// \name Encodings

CError* CWaveFile::writeZeros(COutputStream& out, int64_t n)
{
    // One block of zeros serves any length: 5000 bytes go out as 4096 and 904. Zero or a negative
    // n writes nothing, which writeFixedString relies on when a text fills its field.
    static const uint8_t kZeros[4096] = {};
    while (n > 0)
    {
        const uint32_t piece = uint32_t(std::min<int64_t>(n, sizeof(kZeros)));
        if (CError* e = out.write(kZeros, piece))
            return passError(e);
        n -= piece;
    }
    return nullptr;
}

// Writes exactly width bytes: a 4-byte text in a field of 10 is followed by 6 zeros. A longer text
// is cut at the byte limit, and one that fills the field has no terminator.
CError* CWaveFile::writeFixedString(COutputStream& out, const CString& text, int32_t width)
{
    const CTextBytes bytes(text);
    const int n = std::min(bytes.size, width);
    if (n > 0)
    {
        if (CError* e = out.write(bytes.data, uint32_t(n)))
            return passError(e);
    }
    return passError(writeZeros(out, width - n));
}

CError* CWaveFile::writeInfoText(COutputStream& out, const CString& tag, const CString& text)
{
    // Empty and 32-bit texts produce no item and no error; unlike labels and fixed strings, they
    // are not converted to UTF-8 here.
    if (text.isEmpty() || text.is32())
        return nullptr;
    uint8_t header[8];
    // A tag shorter than four characters is filled up with spaces, and a longer one is cut to
    // four.
    for (int i = 0; i < 4; ++i)
        header[i] = i < tag.length() ? uint8_t(tag.charAt(i)) : uint8_t(' ');
    // The size counts the terminator but not the pad byte: "abc" gives 4 and no pad, "abcd" gives
    // 5 and one pad byte after it.
    const uint32_t size = uint32_t(text.length()) + 1;
    storeU32(header + 4, size);
    if (CError* e = out.write(header, 8))
        return passError(e);
    // The text with its terminating 0 byte.
    if (CError* e = out.write(text.c_str(), size))
        return passError(e);
    if (size & 1)
        return passError(writeZeros(out, 1));
    return nullptr;
}

CError* CWaveFile::writeWAVEFormat(bool forceExtensible)
{
    // Bits per sample holds the container width; valid bits below it exist only in
    // the extensible form, which is therefore used for them.
    const bool extensible = channelMask != 0 || forceExtensible || realBits != physicalBits;
    const uint32_t rate = roundToU32(sampleRate);
    // Computed in 64 bits because many channels at a high rate can exceed the 32-bit field, which
    // is then capped at its maximum instead of wrapping.
    const uint64_t bytesPerSecond = uint64_t(blockAlign) * rate;
    uint8_t b[48];
    storeU32(b, kFmt);
    storeU32(b + 4, extensible ? 40 : 16);
    // The tag is 0xFFFE for the extensible form, whose subtype GUID then tells float from integer.
    // The plain form says it directly with 3 or 1.
    storeU16(b + 8, extensible ? 0xFFFE : isFloat ? 3 : 1);
    storeU16(b + 10, uint16_t(channelCount));
    storeU32(b + 12, rate);
    storeU32(b + 16, uint32_t(std::min<uint64_t>(bytesPerSecond, UINT32_MAX)));
    storeU16(b + 20, uint16_t(blockAlign));
    storeU16(b + 22, uint16_t(physicalBits));
    if (!extensible)
        return passError(fileWriter.write(b, 24));
    // The extension has 22 bytes: 2 for valid bits, 4 for the channel mask and 16 for the GUID.
    // With the 16 basic bytes and this 2-byte length, that makes the 40 declared above.
    storeU16(b + 24, 22);
    storeU16(b + 26, uint16_t(realBits));
    storeU32(b + 28, uint32_t(channelMask));
    if (CError* e = fileWriter.write(b, 32))
        return passError(e);
    return passError(writeGUID(isFloat ? kSubtypeFloat : kSubtypePCM));
}

// Adds one line and keeps earlier ones, for example "A=PCM,F=48000,W=24,M=stereo" with a closing
// CR LF. W is the container width, not realBits. createFile passes the file's own record, so each
// call that gets that far lengthens it.
void CWaveFile::appendCodingHistory(CBWFInfo& record) const
{
    CString& h = record.codingHistory;
    h.append("A=PCM,F=");
    h.append(CString(int64_t(roundToU32(sampleRate))));
    h.append(",W=");
    h.append(CString(physicalBits));
    h.append(",M=");
    h.append(channelCount == 2 ? "stereo" : channelCount == 1 ? "mono" : "multi");
    if (!software.isEmpty())
    {
        h.append(",T=");
        h.append(software);
    }
    h.append("\r\n");
}

// The fields have fixed widths and order and add up to 602 bytes, so a change to one shifts all
// that follow. The coding history comes last because it alone varies in length, and it is written
// without a terminator.
CError* CWaveFile::writeBWF(COutputStream& out, const CBWFInfo& record)
{
    if (CError* e = writeFixedString(out, record.description, 256))
        return passError(e);
    if (CError* e = writeFixedString(out, record.originator, 32))
        return passError(e);
    if (CError* e = writeFixedString(out, record.originatorReference, 32))
        return passError(e);
    if (CError* e = writeFixedString(out, record.originationDate, 10))
        return passError(e);
    if (CError* e = writeFixedString(out, record.originationTime, 8))
        return passError(e);
    if (CError* e = writeU64(out, record.timeReference))
        return passError(e);
    if (CError* e = writeU16(out, 1))
        return passError(e);
    if (CError* e = out.write(record.umid, 64))
        return passError(e);
    if (CError* e = writeZeros(out, 190))
        return passError(e);
    const CTextBytes history(record.codingHistory);
    if (history.size > 0)
        return passError(out.write(history.data, uint32_t(history.size)));
    return nullptr;
}

// \name Dither

void CWaveFile::CDitherState::seed(uint64_t k) noexcept
{
    // Only s0 carries the seed, so five outputs are discarded to spread it into the other two
    // words before the noise is used.
    s0 = k;
    s1 = 0;
    s2 = 0;
    for (int i = 0; i < 5; ++i)
        next();
}

// Unsigned arithmetic wraps modulo 2^64 by design. The order of the updates matters: t uses the
// old s0 and s1, s0 takes the new s2, and the result uses the new s1.
uint64_t CWaveFile::CDitherState::next() noexcept
{
    const uint64_t t = (s1 * 2 + 1) * s0;
    const uint64_t r = t << 32 | t >> 32;
    s2 = s2 + 0xAAAAAAAAAAAAAAAAull + r;
    s0 = t ^ s2;
    s1 = s1 + 0x5555555555555555ull + t;
    return r ^ s1;
}

// Derives the integer scaling from the format. With 20 valid bits in a 24-bit container,
// ditherScale is 2^19 and packShift is 4, which moves the value to the top of the container. Float
// output uses neither scaling nor dither.
void CWaveFile::initDither()
{
    if (isFloat)
        return;
    ditherScale = std::ldexp(1.0, realBits - 1);
    packShift = physicalBits - realBits;
    if (ditherStateCount < channelCount)
    {
        int capacity = ditherStates.capacity();
        // The array only grows. Old states need not be kept, since every channel in use is seeded
        // again below.
        while (capacity < channelCount)
            capacity = growCapacity(capacity);
        ditherStates.setCapacity(capacity);
    }
    ditherStateCount = channelCount;
    // Each channel has its own generator and draws its own seed, so the channels do not share one
    // noise sequence.
    for (int c = 0; c < channelCount; ++c)
        ditherStates.data()[c].seed(nextRandomSeed() + 1);
}

// \name Writing

CError* CWaveFile::createFile(const CString& path)
{
    // The samples are packed by these fields: a format that does not add up would
    // write outside the buffer, so it is refused before the file is touched.
    const bool integerBits =
        !isFloat && (physicalBits == 8 || physicalBits == 16 || physicalBits == 24 || physicalBits == 32) &&
        realBits >= 1 && realBits <= physicalBits;
    // Valid bits narrower than the container are accepted for integers only; a float sample has to
    // fill its 32 or 64 bits.
    const bool floatBits = isFloat && (physicalBits == 32 || physicalBits == 64) && realBits == physicalBits;
    // The header stores the channel count in 16 bits, hence the limit of 65535. It is tested
    // first, so the multiplication below works on a bounded count. Two channels of 24 bits require
    // a blockAlign of 6.
    if (channelCount < 1 || channelCount > 65535 || (!integerBits && !floatBits) ||
        blockAlign != channelCount * physicalBits / 8)
        return raiseError(
            "@zunstr_CWaveFile_createFile_FormatError Inconsistent output format (%1 channels, block "
            "align %2, %3 of %4 bits, %5).",
            {decimal(channelCount), decimal(blockAlign), decimal(realBits), decimal(physicalBits),
             CString(isFloat ? "float" : "integer")});
    if (CError* e = fileWriter.open(path, false))
        return passError(e);
    // These fields steer convertChannel as well as the header, so they have to match the RIFF form
    // written here: little-endian, with 8-bit samples unsigned.
    isWave64 = false;
    isLittleEndian = true;
    isUnsigned8 = true;

    uint8_t header[20];
    storeU32(header, kRIFF);
    // The RIFF size is unknown until the end; writeSizes fills it in, as it does the size of the
    // data chunk.
    storeU32(header + 4, 0);
    storeU32(header + 8, kWAVE);
    // Room for the ds64 chunk that an RF64 file needs (see writeSizes).
    storeU32(header + 12, kJunk);
    // 28 is the payload of a ds64 chunk without table entries: three 64-bit sizes and a 32-bit
    // count. With its 8-byte header the placeholder covers offsets 12 to 47.
    storeU32(header + 16, 28);
    if (CError* e = fileWriter.write(header, 20))
        return passError(e);
    if (CError* e = writeZeros(fileWriter, 28))
        return passError(e);

    if (bwfInfo)
    {
        // Comes before the payload is built, so that the new history line is part of the chunk.
        appendCodingHistory(*bwfInfo);
        // The payload is collected in memory because its size has to be written ahead of it. The
        // pad byte for an odd size is not counted in that size.
        CWriteSeqBuffer payload;
        if (CError* e = writeBWF(payload, *bwfInfo))
            return passError(e);
        const uint32_t size = uint32_t(payload.getSize());
        if (CError* e = writeId(fileWriter, kBext))
            return passError(e);
        if (CError* e = writeU32(fileWriter, size))
            return passError(e);
        if (CError* e = payload.writeTo(fileWriter))
            return passError(e);
        if (size & 1)
        {
            if (CError* e = writeZeros(fileWriter, 1))
                return passError(e);
        }
    }

    if (CError* e = writeWAVEFormat(false))
        return passError(e);
    // Here dataPos is the offset of the data chunk's header, and writeSizes finds the size field 4
    // bytes after it. In setSamplePos the same field is the offset of the first sample.
    if (CError* e = fileWriter.getPosition(dataPos))
        return passError(e);
    // While writing, framePos counts the frames already in the file, and bufferPos those still
    // waiting in the buffer.
    framePos = 0;
    uint8_t data[8];
    storeU32(data, kData);
    storeU32(data + 4, 0);
    if (CError* e = fileWriter.write(data, 8))
        return passError(e);
    // writeSamples depends on this size and on the dither states prepared below.
    sizeBuffer();
    bufferPos = 0;
    initDither();
    return nullptr;
}

// Writes one channel into interleaved frames, stepping by blockAlign and touching only that
// channel's bytes. Null samples stand for silence, which in integer formats still carries dither.
void CWaveFile::convertChannel(int32_t channel, const double* samples, uint8_t* frameBase,
                               int32_t count) noexcept
{
    const size_t step = size_t(blockAlign);
    const int width = physicalBits / 8;
    // The byte offset inside a frame: channel 1 of 24-bit samples starts at byte 3.
    uint8_t* p = frameBase + physicalBits * channel / 8;
    if (isFloat)
    {
        for (int32_t i = 0; i < count; ++i, p += step)
        {
            uint8_t b[8];
            const double x = samples ? samples[i] : 0.0;
            if (width == 4)
            {
                const float v = float(x);
                std::memcpy(b, &v, 4);
            }
            else
                std::memcpy(b, &x, 8);
            if (!isLittleEndian)
                std::reverse(b, b + width);
            std::memcpy(p, b, size_t(width));
        }
        return;
    }

    CDitherState& noise = ditherStates.data()[channel];
    // The limits belong to the container, not to realBits: for 24 bits they are 8388607 and
    // -8388608.
    const int64_t top = (int64_t(1) << (physicalBits - 1)) - 1;
    const int64_t bottom = -top - 1;
    for (int32_t i = 0; i < count; ++i, p += step)
    {
        const uint64_t o = noise.next();
        // The difference of the two 32-bit halves of one random number gives triangular noise
        // between -1 and 1, in steps of the last valid bit because it is added after scaling.
        const double d = double(int64_t(o & 0xFFFFFFFFu) - int64_t(o >> 32)) * 0x1p-32;
        const double x = samples ? samples[i] : 0.0;
        // NaN is written as silence; far overloads are limited before rounding so
        // that the shift below cannot overflow.
        double v = x == x ? x * ditherScale + d : d;
        v = std::clamp(v, -0x1p32, 0x1p32);
        // Rounding happens at realBits, then the value moves up into the container. With 20 bits
        // in 24, 0.5 without noise gives 262144 and then 4194304; 1.0 gives 8388608, which is
        // limited to 8388607.
        const int64_t value = std::clamp(roundToI64(v) * (int64_t(1) << packShift), bottom, top);
        switch (width)
        {
        // The unsigned form adds 128, so -128 is stored as 0, silence as 128 and 127 as 255.
        case 1: *p = isUnsigned8 ? uint8_t(value + 128) : uint8_t(int8_t(value)); break;
        case 2:
            if (isLittleEndian)
                storeU16(p, uint16_t(value));
            else
            {
                p[0] = uint8_t(value >> 8);
                p[1] = uint8_t(value);
            }
            break;
        case 3:
            for (int k = 0; k < 3; ++k)
                p[isLittleEndian ? k : 2 - k] = uint8_t(value >> (8 * k));
            break;
        default:
            for (int k = 0; k < 4; ++k)
                p[isLittleEndian ? k : 3 - k] = uint8_t(value >> (8 * k));
            break;
        }
    }
}

// Collects frames in the buffer and writes only full blocks, so the last frames reach the file in
// finalizeFile. channels itself must not be null, but an entry may be, and that channel is then
// written as silence.
CError* CWaveFile::writeSamples(const double* const* channels, int32_t frames)
{
    if (frames < 1)
        return nullptr;
    assert(fileWriter.isOpen() && buffer.size() >= blockAlign * kBufferFrames); // createFile succeeded
    int32_t done = 0;
    while (done < frames)
    {
        // Limited by the room left in the block: with space for 100 frames, a request for 300
        // converts 100, writes the block and goes on with the other 200 from index 100.
        const int32_t count = std::min(frames - done, kBufferFrames - int32_t(bufferPos));
        uint8_t* base = buffer.data() + size_t(bufferPos) * size_t(blockAlign);
        for (int c = 0; c < channelCount; ++c)
            convertChannel(c, channels[c] ? channels[c] + done : nullptr, base, count);
        bufferPos += uint32_t(count);
        done += count;
        if (bufferPos == uint32_t(kBufferFrames))
        {
            if (CError* e = fileWriter.write(buffer.data(), uint32_t(blockAlign) * uint32_t(kBufferFrames)))
                return passError(e);
            // Counted only after the write succeeded. After a failure the buffer remains marked as
            // full, so the next call converts 0 frames and tries this block again first.
            framePos += kBufferFrames;
            bufferPos = 0;
        }
    }
    return nullptr;
}

// \name Finishing

CError* CWaveFile::writeMarkerChunks()
{
    // Writes a cue chunk with the positions, then a LIST chunk with region lengths and labels. The
    // entries of the two are tied together by the marker id.
    if (markers.count() == 0)
        return nullptr;
    CWriteSeqBuffer entries;
    bool anyRegion = false;
    for (int i = 0; i < markers.count(); ++i)
    {
        const CMarker& m = markers[i];
        uint8_t b[24];
        storeU32(b, uint32_t(m.id));
        storeU32(b + 4, limitPosition(m.position, framePos));
        storeU32(b + 8, m.chunkId);
        storeU32(b + 12, 0);
        // Marker offsets are held in frames but stored in bytes: frame 1000 with a blockAlign of 4
        // becomes 4000. Only the low 32 bits are kept.
        storeU32(b + 16, uint32_t(int64_t(blockAlign) * m.blockStart));
        storeU32(b + 20, uint32_t(int64_t(blockAlign) * m.sampleOffset));
        if (CError* e = entries.write(b, 24))
            return passError(e);
        anyRegion = anyRegion || m.length > 0;
    }
    uint8_t header[12];
    storeU32(header, kCue);
    // The extra 4 bytes are the count field that follows the size: two markers give 2 * 24 + 4 =
    // 52.
    storeU32(header + 4, uint32_t(entries.getSize()) + 4);
    storeU32(header + 8, uint32_t(markers.count()));
    if (CError* e = fileWriter.write(header, 12))
        return passError(e);
    if (CError* e = entries.writeTo(fileWriter))
        return passError(e);
    // The same buffer now gathers the LIST entries, so the cue points have to be in the file
    // before it is emptied.
    entries.clear();

    if (anyRegion)
    {
        for (int i = 0; i < markers.count(); ++i)
        {
            const CMarker& m = markers[i];
            if (m.length == 0)
                continue;
            uint8_t b[28] = {};
            storeU32(b, kLtxt);
            // The payload of the 28-byte entry without its 8-byte header. The last 8 bytes are not
            // set and stay 0 from the initializer.
            storeU32(b + 4, 20);
            storeU32(b + 8, uint32_t(m.id));
            storeU32(b + 12, uint32_t(m.length));
            storeU32(b + 16, kRgn);
            if (CError* e = entries.write(b, 28))
                return passError(e);
        }
    }
    // Each marker gets a label entry, even when its text is empty.
    for (int i = 0; i < markers.count(); ++i)
    {
        const CMarker& m = markers[i];
        const CTextBytes label(m.label);
        uint8_t b[12];
        storeU32(b, kLabl);
        // The 5 bytes are the marker id and the terminator. A 3-byte label has size 8 and needs
        // only the terminator; a 4-byte label has size 9, and the pad byte after it is not
        // counted.
        storeU32(b + 4, uint32_t(label.size) + 5);
        storeU32(b + 8, uint32_t(m.id));
        if (CError* e = entries.write(b, 12))
            return passError(e);
        if (label.size > 0)
        {
            if (CError* e = entries.write(label.data, uint32_t(label.size)))
                return passError(e);
        }
        // The terminator, and a pad byte that keeps the entry at an even size.
        if (CError* e = writeZeros(entries, label.size % 2 == 0 ? 2 : 1))
            return passError(e);
    }
    storeU32(header, kLIST);
    storeU32(header + 4, uint32_t(entries.getSize()) + 4);
    storeU32(header + 8, kAdtl);
    if (CError* e = fileWriter.write(header, 12))
        return passError(e);
    return passError(entries.writeTo(fileWriter));
}

CError* CWaveFile::writeTextChunk()
{
    // Items are gathered first, since their total size precedes them and the chunk is left out
    // when no item was produced.
    CWriteSeqBuffer items;
    const struct
    {
        const char* tag;
        const CString& text;
    } fixed[] = {
        {"INAM", name}, {"IENG", author}, {"ICOP", copyright}, {"ICMT", comment}, {"ISFT", software}};
    for (const auto& item : fixed)
    {
        if (CError* e = writeInfoText(items, CString(item.tag), item.text))
            return passError(e);
    }
    // These follow the five fixed items, and a key that repeats one of them or another entry is
    // written as a further item.
    for (const auto& entry : infoTags)
    {
        if (CError* e = writeInfoText(items, entry.key, entry.value))
            return passError(e);
    }
    if (items.getSize() == 0)
        return nullptr;
    uint8_t header[12];
    storeU32(header, kLIST);
    storeU32(header + 4, uint32_t(items.getSize()) + 4);
    storeU32(header + 8, kINFO);
    if (CError* e = fileWriter.write(header, 12))
        return passError(e);
    return passError(items.writeTo(fileWriter));
}

CError* CWaveFile::writeSamplerChunk()
{
    if (!samplerInfo)
        return nullptr;
    const CSamplerInfo& info = *samplerInfo;
    const uint32_t loops = uint32_t(info.loops.count());
    const uint32_t dataBytes = uint32_t(info.samplerData.size());
    CWriteSeqBuffer chunk;
    uint8_t b[44];
    storeU32(b, kSmpl);
    // 36 covers the nine 32-bit fields after the chunk header, and each loop adds 24. One loop
    // without extra data gives 60.
    storeU32(b + 4, dataBytes + 24 * loops + 36);
    // Gathered in a common 64-bit type so that one loop can store them in file order; the low 32
    // bits of each are written.
    const uint64_t values[] = {info.manufacturer,  info.product,           info.samplePeriod,
                               info.midiUnityNote, info.midiPitchFraction, info.smpteFormat,
                               info.smpteOffset};
    for (int i = 0; i < 7; ++i)
        storeU32(b + 8 + 4 * i, uint32_t(values[i]));
    storeU32(b + 36, loops);
    storeU32(b + 40, dataBytes);
    if (CError* e = chunk.write(b, 44))
        return passError(e);
    for (const CSampleLoop& loop : info.loops)
    {
        uint8_t l[24];
        storeU32(l, uint32_t(loop.cuePointId));
        storeU32(l + 4, uint32_t(loop.type));
        // Loop ends are limited to the frames written, as cue positions are, so this too relies on
        // the final framePos.
        storeU32(l + 8, limitPosition(int64_t(loop.start), framePos));
        storeU32(l + 12, limitPosition(int64_t(loop.end), framePos));
        storeU32(l + 16, uint32_t(loop.fraction));
        storeU32(l + 20, uint32_t(loop.playCount));
        if (CError* e = chunk.write(l, 24))
            return passError(e);
    }
    if (dataBytes > 0)
    {
        if (CError* e = chunk.write(info.samplerData.data(), dataBytes))
            return passError(e);
        // The pad byte follows an odd amount of data and is not part of the chunk size stored
        // above.
        if (dataBytes & 1)
        {
            if (CError* e = writeZeros(chunk, 1))
                return passError(e);
        }
    }
    return passError(chunk.writeTo(fileWriter));
}

// Fills in the sizes that createFile left at 0. The RIFF size is taken from the file's length, so
// this has to come after the last chunk has been written.
CError* CWaveFile::writeSizes()
{
    int64_t fileSize = 0;
    if (CError* e = fileWriter.getSize(fileSize))
        return passError(e);
    // The RIFF size leaves out its own 8-byte header of id and size.
    const int64_t riffSize = fileSize - 8;
    const int64_t sampleBytes = int64_t(blockAlign) * framePos;
    if (CError* e = fileWriter.setPosition(4))
        return passError(e);
    // 0xFFFFFFFF is excluded because it marks a size that is kept in the ds64 chunk. The samples
    // are part of the RIFF size, so their byte count fits whenever that does.
    if (riffSize <= 0xFFFFFFFEll)
    {
        if (CError* e = writeU32(fileWriter, uint32_t(riffSize)))
            return passError(e);
        if (CError* e = fileWriter.setPosition(dataPos + 4))
            return passError(e);
        return passError(writeU32(fileWriter, uint32_t(sampleBytes)));
    }
    // Both 32-bit sizes are set to all ones, which sends a reader of the RF64 form to the 64-bit
    // values in ds64.
    if (CError* e = writeU32(fileWriter, 0xFFFFFFFFu))
        return passError(e);
    if (CError* e = fileWriter.setPosition(dataPos + 4))
        return passError(e);
    if (CError* e = writeU32(fileWriter, 0xFFFFFFFFu))
        return passError(e);
    if (CError* e = fileWriter.setPosition(0))
        return passError(e);
    if (CError* e = writeId(fileWriter, kRF64))
        return passError(e);
    // The ds64 chunk has to come first after the WAVE id. Its 36 bytes replace the placeholder
    // from createFile exactly, so no later chunk moves.
    if (CError* e = fileWriter.setPosition(12))
        return passError(e);
    uint8_t ds64[36];
    storeU32(ds64, kDs64);
    storeU32(ds64 + 4, 28);
    // Each value is stored as its low and then its high half: 5000000000 becomes 0x2A05F200 and 1.
    const uint64_t sizes[] = {uint64_t(riffSize), uint64_t(sampleBytes), uint64_t(framePos)};
    for (int i = 0; i < 3; ++i)
    {
        storeU32(ds64 + 8 + 8 * i, uint32_t(sizes[i]));
        storeU32(ds64 + 12 + 8 * i, uint32_t(sizes[i] >> 32));
    }
    storeU32(ds64 + 32, 0); // no table entries
    return passError(fileWriter.write(ds64, 36));
}

// Completes the file in a fixed order: remaining frames, padding, metadata, sizes, close. A failed
// step returns at once, before the file is closed here.
CError* CWaveFile::finalizeFile()
{
    if (bufferPos > 0)
    {
        // Only the filled part of the block is written. framePos then holds the total that the
        // marker, loop and size fields are computed from.
        if (CError* e = fileWriter.write(buffer.data(), bufferPos * uint32_t(blockAlign)))
            return passError(e);
        framePos += bufferPos;
        // So that a retry after a later failure cannot write these frames twice.
        bufferPos = 0;
    }
    // Chunks start at even offsets, so 3 mono frames of 24 bits, 9 bytes, get one pad byte. It
    // counts towards the RIFF size but not the size of the data chunk.
    if ((int64_t(blockAlign) * framePos) & 1)
    {
        if (CError* e = writeZeros(fileWriter, 1))
            return passError(e);
    }
    if (CError* e = writeMarkerChunks())
        return passError(e);
    if (CError* e = writeTextChunk())
        return passError(e);
    if (CError* e = writeSamplerChunk())
        return passError(e);
    // Moves the write position back into the header, so no chunk may be written after this.
    if (CError* e = writeSizes())
        return passError(e);
    return passError(fileWriter.close());
}

} // namespace zun
