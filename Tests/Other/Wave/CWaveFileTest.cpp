// The wave file on byte images built here: damaged headers, every sample
// conversion, positioning, the metadata chunks, and the exact bytes the writer
// puts into a file.
#include "Other/Wave/CWaveFile.h"

#include "Core/Streams/CWriteSeqBuffer.h"
#include "WaveTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace wavetest;
using namespace zuntest;
using zun::CString;
using zun::CWaveFile;

// Gives a four-character id as the decimal number that the error texts print. The cast views the
// pointer as the five-char array `blockTag` accepts, so the id must be a literal of four
// characters and its terminator. The first character is the lowest byte: "AVI " becomes
// 0x20495641, which prints as 541677121.
std::string u32Text(const char* id)
{
    return std::to_string(zun::blockTag(*reinterpret_cast<const char(*)[5]>(id)));
}

// Joins two byte blocks so that chunks can be chained in one expression. The left side is taken by
// value and extended, which leaves the caller's block unchanged.
Bytes operator+(Bytes a, const Bytes& b)
{
    append(a, b);
    return a;
}

// Chunk id under which the Wave64 reader expects the text records built by `summaryList`.
Bytes guidSummary()
{
    return guid(0x925F94BC, 0x525A, 0x11D2, {0x86, 0xDC, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
}

// Chunk id under which the Wave64 reader expects marker records; `Wave64WithItsMetadata` builds
// their layout.
Bytes guidMarkers()
{
    return guid(0xABF76256, 0x392D, 0x11D2, {0x86, 0xC7, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
}

// Interleaved samples that rise by 100 each, so frame f holds 200f on the left and 200f + 100 on
// the right. Frame 1 is 200 and 300, which lets a test tell the channels and the frames apart. A
// frame takes 4 bytes.
Bytes pcm16Stereo(int frames)
{
    Bytes b;
    for (int i = 0; i < frames * 2; ++i)
        put16(b, uint16_t(i * 100));
    return b;
}

// Builds a 44100 Hz stereo file with `extra` between the format and the data, so the walk has to
// get through `extra` before it finds any samples. Without `extra` the format chunk starts at 12,
// the data chunk at 36 and the samples at 44; four frames make a file of 60 bytes. Tests that
// patch single bytes rely on these offsets.
Bytes minimalWave(const Bytes& extra = {}, int frames = 4)
{
    Bytes chunks = fmtPCM(1, 2, 44100, 4, 16);
    append(chunks, extra);
    append(chunks, chunk("data", pcm16Stereo(frames)));
    return riff(chunks);
}

// Puts a sound data chunk behind the given format chunk, so that an error can only come from the
// format.
Bytes minimalWaveWith(const Bytes& format)
{
    return riff(format + chunk("data", pcm16Stereo(4)));
}

// The 32-bit size field is set to 0xFFFFFFFF, the RF64 sign that the real size is in the ds64
// chunk. The caller has to put that chunk in front itself.
Bytes rf64(const Bytes& chunks)
{
    return riff(chunks, 0xFFFFFFFF, "RF64");
}

// The payload is 28 bytes: three 64-bit values and a zero count of table entries. As the first
// chunk of a file it puts the RIFF size at offset 20 and the data size at 28.
Bytes ds64(uint64_t riffSize, uint64_t dataSize, uint64_t frames = 0)
{
    Bytes p;
    put64(p, riffSize);
    put64(p, dataSize);
    put64(p, frames);
    put32(p, 0);
    return chunk("ds64", p);
}

// The payload is the cue id, the text and one terminator, so "first" gives 4 + 5 + 1 = 10 bytes.
// The id links the label to a cue point.
Bytes labl(uint32_t id, const std::string& text)
{
    Bytes p;
    put32(p, id);
    p.insert(p.end(), text.begin(), text.end());
    p.push_back(0);
    return chunk("labl", p);
}

// Gives the cue point `id` a length in frames. The reader takes the length only when the purpose
// is "rgn "; the 8 zero bytes fill the item up to its fixed 20 bytes.
Bytes ltxt(uint32_t id, uint32_t length, const char* purpose = "rgn ")
{
    Bytes p;
    put32(p, id);
    put32(p, length);
    putId(p, purpose);
    for (int i = 0; i < 8; ++i)
        p.push_back(0);
    return chunk("ltxt", p);
}

// The list type counts as part of the payload, so an empty list still has a size of 4.
Bytes list(const char* type, const Bytes& items)
{
    Bytes p;
    putId(p, type);
    append(p, items);
    return chunk("LIST", p);
}

// Writes a count and 24 bytes per point. The last field is a byte offset for 4-byte frames, four
// times the position, which the reader turns back into frames. The id 99 is special here: its
// point refers to a "slnt" chunk and not to `chunkId`, so one list can mix both kinds.
Bytes cue(std::initializer_list<std::pair<uint32_t, uint32_t>> points, const char* chunkId = "data")
{
    Bytes p;
    put32(p, uint32_t(points.size()));
    for (const auto& [id, position] : points)
    {
        put32(p, id);
        put32(p, position);
        putId(p, id == 99 ? "slnt" : chunkId);
        put32(p, 0);
        put32(p, 0);
        put32(p, position * 4);
    }
    return chunk("cue ", p);
}

// The declared counts and the amounts really present are separate arguments, so a case can claim
// more than it holds. The seven leading fields hold 1 to 7, and field k of loop i holds 10i + k,
// so each value shows which field it was read from. The fixed part takes 36 bytes and each loop
// 24.
Bytes smpl(uint32_t loops, uint32_t dataBytes, size_t actualLoops, size_t actualData)
{
    Bytes p;
    for (int i = 0; i < 7; ++i)
        put32(p, uint32_t(i + 1));
    put32(p, loops);
    put32(p, dataBytes);
    for (size_t i = 0; i < actualLoops; ++i)
        for (int k = 0; k < 6; ++k)
            put32(p, uint32_t(i * 10 + size_t(k)));
    p.insert(p.end(), actualData, 0x5A);
    return chunk("smpl", p);
}

// The fixed part is 602 bytes, and the coding history follows it without a terminator. A
// description longer than its 256-byte field is cut; a shorter one is followed by zeros.
Bytes bext(const std::string& history, const std::string& description = "desc")
{
    Bytes p(602, 0);
    std::memcpy(p.data(), description.data(), std::min<size_t>(description.size(), 256));
    // Time reference: low 1, high 2.
    p[256 + 32 + 32 + 10 + 8] = 1;
    // The time reference starts at 256 + 32 + 32 + 10 + 8 = 338, low half first, so its high half
    // is at 342. Together the two bytes give 2 * 2^32 + 1.
    p[256 + 32 + 32 + 10 + 8 + 4] = 2;
    p.insert(p.end(), history.begin(), history.end());
    return chunk("bext", p);
}

// Each text gets a terminator that counts towards its item's size. A text of n characters
// therefore makes an item of n + 1 bytes, which matters for the cases at the length limit.
Bytes info(std::initializer_list<std::pair<const char*, std::string>> items)
{
    Bytes b;
    for (const auto& [tag, text] : items)
    {
        Bytes p(text.begin(), text.end());
        p.push_back(0);
        append(b, chunk(tag, p));
    }
    return list("INFO", b);
}

// Takes code units, not characters: a character beyond 0xFFFF has to be given as its two
// surrogates. No terminator is added.
Bytes utf16(std::initializer_list<uint16_t> units)
{
    Bytes b;
    for (uint16_t u : units)
        put16(b, u);
    return b;
}

// One record: a count of 1, the tag, the length of the text in bytes (not in units) and the text
// itself.
Bytes summaryList(const char* tag, const Bytes& text)
{
    Bytes p;
    put32(p, 1);
    putId(p, tag);
    put32(p, uint32_t(text.size()));
    append(p, text);
    return p;
}

// The header takes 40 bytes and the format chunk 24 + 16, so `extra` starts at offset 80. The
// error texts of the Wave64 cases name that offset.
Bytes wave64Minimal(const Bytes& extra = {}, int frames = 4)
{
    Bytes chunks = chunk64(guidW64(0x20746D66), fmtPayload(1, 2, 48000, 4, 16));
    append(chunks, extra);
    append(chunks, chunk64(guidW64(0x61746164), pcm16Stereo(frames)));
    return wave64(chunks);
}

// Two mono frames, 0x4000 and 0xC000, with `extra` between the COMM and the SSND chunk. A
// compression id belongs to the form "AIFC", and the caller has to pass the two together.
Bytes aiffMinimal(const Bytes& extra = {}, const char* form = "AIFF", const char* compression = nullptr)
{
    Bytes chunks = comm(1, 2, 16, 44100, compression);
    append(chunks, extra);
    Bytes samples;
    put16BE(samples, 0x4000);
    put16BE(samples, 0xC000);
    append(chunks, ssnd(samples));
    return aiff(chunks, form);
}

// \name Damaged and refused headers

struct HeaderCase
{
    // Becomes the last part of the test's name, so it has to be unique in the table and may hold
    // only letters, digits and underscores.
    const char* name;
    // A function and not a finished image, so the bytes, over 128 KiB in some cases, are built
    // only when the case runs.
    Bytes (*make)();
    // The whole text, compared for equality; the numbers in it show at which step the reader gave
    // up.
    std::string message;
};

// Each entry breaks one thing in an image that would otherwise get further, so the message tells
// which check fired. The physical bit depth in the messages comes from the block align, not from
// the bits field: 8 bytes for one channel gives 64 in `FloatContainerMismatch`, and 3 bytes for
// two channels gives 12. The text length 131073 is one more than `kMaxTextBytes`, which is 131072.
const HeaderCase kHeaderCases[] = {
    {"OggStream", [] { return Bytes{'O', 'g', 'g', 'S', 0, 0, 0, 0}; },
     "Unrecognized file type '1399285583'."},
    {"BigEndianRiff", [] { return riff(fmtPCM(1, 1, 8000, 1, 8), -1, "RIFX"); },
     "Unrecognized file type '" + u32Text("RIFX") + "'."},
    {"VideoForm", [] { return riff({}, -1, "RIFF", "AVI "); }, "Invalid WAVE header ('541677121')."},
    {"Wave64DamagedRiffGuid",
     []
     {
         // Byte 10 is inside the first GUID, behind its first four bytes. Those still match, so
         // only a comparison of the whole GUID notices the change.
         Bytes b = wave64Minimal();
         b[10] ^= 1;
         return b;
     },
     "File lacks recognized PCM sound data."},
    {"Wave64DamagedWaveGuid",
     []
     {
         // The second GUID covers bytes 24 to 39, behind the first GUID and the 64-bit size. The
         // file is already taken for Wave64 here, hence the more specific message.
         Bytes b = wave64Minimal();
         b[30] ^= 1;
         return b;
     },
     "Invalid WAVE64 header."},
    {"FormatWithoutData", [] { return riff(fmtPCM(1, 2, 44100, 4, 16)); },
     "File lacks recognized PCM sound data."},
    {"DataWithoutFormat", [] { return riff(chunk("data", pcm16Stereo(2))); },
     "File lacks recognized PCM sound data."},
    {"FormatOf14Bytes",
     []
     {
         Bytes f = fmtPCM(1, 2, 44100, 4, 16);
         // Cuts the 2-byte bits field off the end, and the size in byte 4 has to follow. The
         // reader takes the first 14 bytes and then finds 0 left where it needs 2.
         f.resize(8 + 14);
         f[4] = 14;
         return riff(f);
     },
     "Data composition error (left 0, required 2)."},
    {"ChunkPastRiffSize",
     []
     {
         Bytes b = minimalWave();
         // The RIFF size drops from 52 to 48, so the container ends at offset 56. The samples
         // start at 44, which leaves 12 bytes for a chunk of 16.
         b[4] = uint8_t(b[4] - 4);
         return b;
     },
     "Data composition error (left 12, required 16)."},
    {"ChannelCount0", [] { return minimalWaveWith(fmtPCM(1, 0, 44100, 4, 16)); },
     "Unsupported channel count '0'."},
    {"ChannelCount257", [] { return minimalWaveWith(fmtPCM(1, 257, 44100, 514, 16)); },
     "Unsupported channel count '257'."},
    {"FormatTag2", [] { return minimalWaveWith(fmtPCM(2, 2, 44100, 4, 16)); }, "Unsupported format tag '2'."},
    {"ExtensibleBits0", [] { return minimalWaveWith(fmtExtensible(2, 44100, 4, 0, 22, 16, 3, kSubPCM)); },
     "Unsupported extensible WAVE format."},
    {"ExtensionSize20", [] { return minimalWaveWith(fmtExtensible(2, 44100, 4, 16, 20, 16, 3, kSubPCM)); },
     "Unsupported extensible WAVE format (block size '20')."},
    {"ExtensibleUnknownSubFormat",
     []
     {
         const uint8_t other[16] = {2, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
         return minimalWaveWith(fmtExtensible(2, 44100, 4, 16, 22, 16, 3, other));
     },
     "Unsupported extensible WAVE format."},
    {"ExtensibleValidBits0",
     [] { return minimalWaveWith(fmtExtensible(2, 44100, 8, 32, 22, 0, 3, kSubPCM)); },
     "Unsupported real bit depth '0' (physical '32')."},
    {"ValidBitsAboveContainer",
     [] { return minimalWaveWith(fmtExtensible(2, 44100, 4, 16, 22, 17, 3, kSubPCM)); },
     "Unsupported real bit depth '17' (physical '16')."},
    {"Physical12Bits", [] { return minimalWaveWith(fmtPCM(1, 2, 44100, 3, 12)); },
     "Unsupported physical bit depth '12'."},
    {"FloatContainerMismatch", [] { return minimalWaveWith(fmtPCM(3, 1, 44100, 8, 32)); },
     "Real bit depth '32' is not equal to physical bit depth '64'."},
    {"Float16", [] { return minimalWaveWith(fmtPCM(3, 1, 44100, 2, 16)); },
     "Unsupported IEEE floating point bit depth '16'."},
    {"Rf64WithoutDs64",
     []
     {
         const Bytes b = minimalWave();
         // Takes off the 12 bytes of the RIFF header and keeps the chunks, which then go under an
         // RF64 header without a ds64 chunk in front.
         return rf64(Bytes(b.begin() + 12, b.end()));
     },
     "The required 'ds64' chunk not found when loading sample data."},
    {"Rf64WithoutDs64AndData", [] { return rf64(fmtPCM(1, 2, 44100, 4, 16)); },
     "File lacks recognized PCM sound data."},
    {"AiffUnknownForm", [] { return aiffMinimal({}, "AIFX"); },
     "Invalid AIFF header ('" + u32Text("AIFX") + "')."},
    {"Aiff12Bits", [] { return aiff(comm(1, 2, 12, 44100)); }, "Unsupported AIFF file format, bits 12."},
    {"Aiff64BitIntegers", [] { return aiff(comm(1, 2, 64, 44100)); }, "Unsupported physical bit depth '64'."},
    {"AiffChannelCount0", [] { return aiff(comm(0, 2, 16, 44100)); }, "Unsupported channel count '0'."},
    {"AifcMuLaw", [] { return aiffMinimal({}, "AIFC", "ulaw"); }, "Unsupported AIFF file format."},
    {"AifcCapitalFL64", [] { return aiff(comm(1, 2, 64, 44100, "FL64"), "AIFC"); },
     "Unsupported AIFF file format."},
    {"SsndBelow8Bytes",
     []
     {
         Bytes chunks = comm(1, 2, 16, 44100);
         // The SSND payload has to start with 8 bytes, an offset and a block size. Only 4 are
         // there.
         append(chunks, chunkBE("SSND", Bytes{0, 0, 0, 0}));
         return aiff(chunks);
     },
     "Data composition error (left 4, required 8)."},
    {"SsndOffsetBeyondChunk",
     []
     {
         Bytes chunks = comm(1, 2, 16, 44100);
         Bytes p;
         // An offset of 100 in a payload of 12 bytes, 8 of them fields, leaves 12 - 8 - 100 = -96
         // bytes of sound. At 2 bytes per frame that is the -48 in the message.
         put32BE(p, 100);
         put32BE(p, 0);
         put32BE(p, 0);
         append(chunks, chunkBE("SSND", p));
         return aiff(chunks);
     },
     "Changing read position (0) beyond available sample data (-48) is not allowed."},
    {"Wave64ShortTail",
     []
     {
         Bytes b = wave64Minimal();
         b.insert(b.end(), 16, 0);
         // The size at offset 16 has to grow along with the file. Otherwise the walk would end
         // before the 16 extra bytes and never try to read a 24-byte chunk header from them.
         b[16] = uint8_t(b[16] + 16);
         return b;
     },
     "Data composition error (left 16, required 24)."},
    {"Wave64ChunkBelowHeaderSize", [] { return wave64Minimal(chunk64(guidW64(0x12345678), {}, 10)); },
     "Invalid chunk size 10 at offset 80."},
    {"Wave64ChunkBeyond2To63",
     [] { return wave64Minimal(chunk64(guidW64(0x12345678), {}, 0x8000000000000010ull)); },
     "Invalid chunk size 9223372036854775824 at offset 80."},
    {"Ds64DataSizeBeyond2To63",
     []
     {
         const Bytes b = minimalWave();
         // A data size of 2^63 does not fit a signed 64-bit value, so it has to be refused before
         // it can turn into a negative size.
         Bytes chunks = ds64(100, 0x8000000000000000ull);
         append(chunks, Bytes(b.begin() + 12, b.end()));
         return rf64(chunks);
     },
     "Invalid 'ds64' sizes (RIFF 100, data 9223372036854775808)."},
    {"ChunkPastTheFile",
     []
     {
         // The image is 76 bytes long with the junk chunk. The list's header follows there, and
         // its payload begins at 84, the offset in the message.
         Bytes b = minimalWave(chunk("junk", Bytes(8, 0)));
         // A text list that claims 1000 bytes in a RIFF size that allows them.
         Bytes l = list("INFO", {});
         l[4] = 0xE8;
         l[5] = 0x03;
         append(b, l);
         // The RIFF size becomes 1000 + 88, more than the list claims. The check against the
         // container passes, and the one against the real length of 88 bytes has to catch the
         // chunk.
         const uint32_t size = 1000 + uint32_t(b.size());
         std::memcpy(b.data() + 4, &size, 4);
         return b;
     },
     "Chunk of 1000 bytes at offset 84 runs past the end of the file (88 bytes)."},
    {"AiffTextBeyondLimit",
     [] { return aiffMinimal(chunkBE("NAME", Bytes(CWaveFile::kMaxTextBytes + 1, 'n'))); },
     "Invalid or unsupported textual string detected (l=131073)."},
    {"InfoItemBeyondLimit",
     [] {
         // The helper's terminator takes the item one byte over the limit.
         return minimalWave(info({{"INAM", std::string(CWaveFile::kMaxTextBytes, 'x')}}));
     },
     "Invalid or unsupported textual string detected (l=131073)."},
    {"LabelBeyondLimit",
     [] {
         // The cue point comes first so that the label has a marker to belong to. The length in
         // the message counts the text and its terminator but not the 4-byte id.
         return minimalWave(cue({{1, 0}}) +
                            list("adtl", labl(1, std::string(CWaveFile::kMaxTextBytes, 'l'))));
     },
     "Invalid or unsupported textual string detected (l=131073)."},
    {"TooManyLoops", [] { return minimalWave(smpl(8193, 0, 0, 0)); },
     "Invalid or unsupported number of sample loops detected (c=8193)."},
    {"SamplerDataTooLong", [] { return minimalWave(smpl(0, 1048577, 0, 0)); },
     "Invalid or unsupported sampler data detected (l=1048577)."},
    {"LoopsPastTheChunk", [] { return minimalWave(smpl(2, 0, 1, 0)); },
     "Data composition error (left 24, required 48)."},
    {"CodingHistoryBeyondLimit",
     [] { return minimalWave(bext(std::string(CWaveFile::kMaxTextBytes + 1, 'h'))); },
     "Invalid or unsupported textual string detected (l=131073)."},
    {"SummaryTextBeyondLimit",
     []
     {
         // Two bytes over the limit and not one, so that the text still consists of whole 16-bit
         // units.
         return wave64Minimal(
             chunk64(guidSummary(), summaryList("INAM", Bytes(CWaveFile::kMaxTextBytes + 2, 'a'))));
     },
     "Invalid or unsupported textual string detected (l=131074)."},
    {"CueCountPastTheChunk",
     []
     {
         Bytes c = cue({{1, 0}});
         // Byte 8 is the low byte of the count, right behind the chunk header. It now claims two
         // points where one is stored, so the second finds 0 of its 24 bytes.
         c[8] = 2;
         return minimalWave(c);
     },
     "Data composition error (left 0, required 24)."},
    {"Empty", [] { return Bytes{}; },
     "Premature end of memory resource while reading (pos 0, count 4, size 0)."},
    {"CutInTheFormatChunk",
     []
     {
         Bytes b = minimalWave();
         // Cuts into the format payload, which covers bytes 20 to 35. The chunk is refused for its
         // length before its fields are used.
         b.resize(30);
         return b;
     },
     "Chunk of 16 bytes at offset 20 runs past the end of the file (30 bytes)."},
    {"CutInAChunkHeader",
     []
     {
         Bytes b = minimalWave();
         // Leaves two bytes of the first chunk's id, so the read of 4 bytes at offset 12 fails in
         // the stream itself.
         b.resize(14);
         return b;
     },
     "Premature end of memory resource while reading (pos 12, count 4, size 14)."},
};

class DamagedHeaderTest : public ::testing::TestWithParam<HeaderCase>
{
};

// Opens each damaged image once and compares the complete message, so a changed wording or a check
// that fires earlier shows up here.
TEST_P(DamagedHeaderTest, GivesItsError)
{
    CMemoryWave file(GetParam().make());
    const ErrorInfo e = file.open();
    EXPECT_TRUE(e.failed);
    EXPECT_EQ(e.message, GetParam().message);
    // A chain carries the location of every step it passed.
    EXPECT_GE(e.lines, 2);
}

INSTANTIATE_TEST_SUITE_P(Headers, DamagedHeaderTest, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// \name Sample conversion

struct ConversionCase
{
    const char* name;
    Bytes (*make)();
    // Compared with the delivered values for exact equality, and its size is also the expected
    // number of frames.
    std::vector<double> expected; // mono
};

// One channel, so `align` is simply the number of bytes per sample and has to match `bits`.
Bytes waveMono(uint16_t tag, uint16_t align, uint16_t bits, const Bytes& samples)
{
    return riff(fmtPCM(tag, 1, 44100, align, bits) + chunk("data", samples));
}

// COMM stores the number of frames, so it is worked out from the bytes: 6 bytes of 16 bits are 3
// frames. Passing a compression id also switches the form to "AIFC".
Bytes aiffMono(uint16_t bits, const Bytes& samples, const char* compression = nullptr)
{
    const uint32_t frames = uint32_t(samples.size() / (bits / 8));
    return aiff(comm(1, frames, bits, 44100, compression) + ssnd(samples, 3), compression ? "AIFC" : "AIFF");
}

// Copies the value as it lies in memory and reverses it for big-endian files, which assumes a
// little-endian host.
Bytes floatBytes(float v, bool bigEndian)
{
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    if (bigEndian)
        std::reverse(b.begin(), b.end());
    return b;
}

Bytes doubleBytes(double v, bool bigEndian)
{
    Bytes b(8);
    std::memcpy(b.data(), &v, 8);
    if (bigEndian)
        std::reverse(b.begin(), b.end());
    return b;
}

// Integers are divided by 2^(bits - 1), so the lowest value is exactly -1.0 and the highest stays
// one step below 1.0. Floating point samples pass unscaled and unclipped, as -3.0 and -1e300 show.
// The "sowt" entries hold the same integers as the big-endian ones with their bytes turned round.
const ConversionCase kConversionCases[] = {
    {"WaveUnsigned8",
     [] {
         // WAVE stores 8 bits unsigned with 128 as zero: 0x40 gives (64 - 128) / 128 = -0.5. The
         // AIFF entry below reaches the same values from signed bytes, where 0xC0 is -64.
         return waveMono(1, 1, 8, {0x00, 0x80, 0xFF, 0x40});
     },
     {-1.0, 0.0, 127.0 / 128, -0.5}},
    {"AiffSigned8",
     [] {
         return aiffMono(8, {0x80, 0x00, 0x7F, 0xC0});
     },
     {-1.0, 0.0, 127.0 / 128, -0.5}},
    {"Wave16",
     [] {
         return waveMono(1, 2, 16, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00});
     },
     {-1.0, 32767.0 / 32768, 1.0 / 32768}},
    {"Aiff16",
     [] {
         return aiffMono(16, {0x80, 0x00, 0x7F, 0xFF, 0x00, 0x01});
     },
     {-1.0, 32767.0 / 32768, 1.0 / 32768}},
    {"AifcSowt16",
     [] {
         return aiffMono(16, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00}, "sowt");
     },
     {-1.0, 32767.0 / 32768, 1.0 / 32768}},
    {"AifcNone16",
     [] {
         return aiffMono(16, {0x80, 0x00, 0x7F, 0xFF}, "NONE");
     },
     {-1.0, 32767.0 / 32768}},
    {"Wave24",
     [] {
         return waveMono(1, 3, 24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00});
     },
     {-1.0, 8388607.0 / 8388608, 1.0 / 8388608}},
    {"Aiff24",
     [] {
         return aiffMono(24, {0x80, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0x00, 0x00, 0x01});
     },
     {-1.0, 8388607.0 / 8388608, 1.0 / 8388608}},
    {"AifcSowt24",
     [] {
         return aiffMono(24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F}, "sowt");
     },
     {-1.0, 8388607.0 / 8388608}},
    {"Wave20In24ScaledByTheContainer",
     [] {
         // The bytes are 0x000010, which is 16. Only 20 of the 24 bits are declared valid, but the
         // divisor stays 2^23 and not 2^19.
         return riff(fmtExtensible(1, 44100, 3, 24, 22, 20, 4, kSubPCM) + chunk("data", {0x10, 0x00, 0x00}));
     },
     {16.0 / 8388608}},
    {"Wave32",
     [] {
         return waveMono(1, 4, 32, {0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0x7F});
     },
     {-1.0, 2147483647.0 / 2147483648.0}},
    {"Aiff32",
     [] {
         return aiffMono(32, {0x80, 0, 0, 0, 0, 0, 0, 0x02});
     },
     {-1.0, 2.0 / 2147483648.0}},
    {"AifcSowt32",
     [] {
         return aiffMono(32, {0, 0, 0, 0x80}, "sowt");
     },
     {-1.0}},
    {"WaveFloat",
     [] { return waveMono(3, 4, 32, floatBytes(0.5f, false) + floatBytes(-3.0f, false)); },
     {0.5, -3.0}},
    {"AifcFloat",
     [] { return aiffMono(32, floatBytes(-0.25f, true) + floatBytes(2.5f, true), "fl32"); },
     {-0.25, 2.5}},
    {"AifcCapitalFloat", [] { return aiffMono(32, floatBytes(0.125f, true), "FL32"); }, {0.125}},
    {"WaveDouble",
     [] { return waveMono(3, 8, 64, doubleBytes(0.1, false) + doubleBytes(-1e300, false)); },
     {0.1, -1e300}},
    {"AifcDouble", [] { return aiffMono(64, doubleBytes(-0.3, true), "fl64"); }, {-0.3}},
    {"ExtensibleFloat",
     []
     {
         return riff(fmtExtensible(1, 44100, 4, 32, 22, 32, 4, kSubFloat) +
                     chunk("data", floatBytes(0.75f, false)));
     },
     {0.75}},
};

class ConversionTest : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(ConversionTest, DeliversTheValues)
{
    CMemoryWave file(GetParam().make());
    ASSERT_EQ(file.open().message, "");
    ASSERT_EQ(file.wave.frameCount, int64_t(GetParam().expected.size()));
    const auto data = readAll(file.wave, 2);
    ASSERT_EQ(data.size(), 1u);
    // Exact comparison is possible because the integer scales are powers of two, so the division
    // loses nothing in a double.
    EXPECT_EQ(data[0], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, ConversionTest, ::testing::ValuesIn(kConversionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// \name Opening

TEST(WaveOpenTest, FieldsOfAPlainFile)
{
    CMemoryWave file(minimalWave({}, 5));
    ASSERT_EQ(file.open().message, "");
    EXPECT_EQ(file.wave.sampleRate, 44100.0);
    EXPECT_EQ(file.wave.channelCount, 2);
    EXPECT_EQ(file.wave.blockAlign, 4);
    EXPECT_EQ(file.wave.physicalBits, 16);
    EXPECT_EQ(file.wave.realBits, 16);
    EXPECT_FALSE(file.wave.isFloat);
    EXPECT_EQ(file.wave.channelMask, 0u);
    EXPECT_EQ(file.wave.frameCount, 5);
    // The RIFF header, the format chunk with its own header, and the header of the data chunk: the
    // samples start at 44.
    EXPECT_EQ(file.wave.dataPos, 12 + 24 + 8);
    EXPECT_TRUE(file.wave.formatFound);
    EXPECT_TRUE(file.wave.dataFound);
}

TEST(WaveOpenTest, TrailingBytesOfAPartialFrameAreNeverRead)
{
    Bytes data = pcm16Stereo(3);
    // Half a frame after three whole ones: 14 bytes at 4 per frame still count as 3 frames.
    data.push_back(1);
    data.push_back(2);
    CMemoryWave file(riff(fmtPCM(1, 2, 44100, 4, 16) + chunk("data", data)));
    ASSERT_EQ(file.open().message, "");
    EXPECT_EQ(file.wave.frameCount, 3);
    EXPECT_EQ(readAll(file.wave)[1].size(), 3u);
}

TEST(WaveOpenTest, EmptyDataOpensWithNoFrames)
{
    // An empty chunk at the very end of the container is never visited, so
    // another one follows.
    CMemoryWave file(riff(fmtPCM(1, 2, 44100, 4, 16) + chunk("data", {}) + chunk("junk", {0})));
    ASSERT_EQ(file.open().message, "");
    EXPECT_EQ(file.wave.frameCount, 0);
    double left[4];
    double right[4];
    double* channels[2] = {left, right};
    uint32_t got = 0;
    // The end of the data is not an error. It is reported through the count, as the special value
    // `kEndOfData`.
    ASSERT_FALSE(takeError(file.wave.readSamples(channels, 4, &got)).failed);
    EXPECT_EQ(got, CWaveFile::kEndOfData);
}

TEST(WaveOpenTest, AnEmptyDataChunkThatEndsTheContainerOpensWithNoFrames)
{
    // How libsndfile writes a file of no frames.
    CMemoryWave file(riff(fmtPCM(1, 2, 44100, 4, 16) + chunk("data", {})));
    ASSERT_EQ(file.open().message, "");
    EXPECT_EQ(file.wave.frameCount, 0);
    // The counterpart: an empty chunk of another kind at the same place must not pass for sound
    // data.
    CMemoryWave noData(riff(fmtPCM(1, 2, 44100, 4, 16) + chunk("junk", {})));
    EXPECT_NE(noData.open().message, "");
}

TEST(WaveOpenTest, ExtensibleFormatFields)
{
    // Two channels in 32-bit containers need 8 bytes per frame, so the 16 bytes are 2 frames. The
    // 24 valid bits must not enter that calculation.
    CMemoryWave file(riff(fmtExtensible(2, 48000, 8, 32, 22, 24, 3, kSubPCM) + chunk("data", Bytes(16, 0))));
    ASSERT_EQ(file.open().message, "");
    EXPECT_EQ(file.wave.physicalBits, 32);
    EXPECT_EQ(file.wave.realBits, 24);
    EXPECT_EQ(file.wave.channelMask, 3u);
    EXPECT_EQ(file.wave.frameCount, 2);
}

TEST(WaveOpenTest, ChannelCountsAtTheLimits)
{
    CMemoryWave one(riff(fmtPCM(1, 1, 8000, 2, 16) + chunk("data", Bytes(2, 0))));
    EXPECT_EQ(one.open().message, "");
    // 256 channels is the highest count accepted; the header cases refuse 257. One frame takes 512
    // bytes.
    CMemoryWave many(riff(fmtPCM(1, 256, 8000, 512, 16) + chunk("data", Bytes(512, 0))));
    EXPECT_EQ(many.open().message, "");
    EXPECT_EQ(many.wave.channelCount, 256);
}

TEST(WaveOpenTest, AnEmptyChunkThatEndsTheContainerIsNotVisited)
{
    // The last 8 bytes of the container would be a chunk header of an unknown
    // format tag; the walk stops before it.
    Bytes chunks = fmtPCM(1, 2, 44100, 4, 16) + chunk("data", pcm16Stereo(2));
    append(chunks, chunk("fmt ", {}));
    CMemoryWave file(riff(chunks));
    EXPECT_EQ(file.open().message, "");
}

TEST(WaveOpenTest, AMissingLastPadByteStillOpens)
{
    // The last argument keeps the pad byte off, so the file ends right after the third sample, at
    // an odd length.
    Bytes chunks = fmtPCM(1, 1, 8000, 1, 8) + chunk("data", {1, 2, 3}, false);
    CMemoryWave file(riff(chunks));
    ASSERT_EQ(file.open().message, "");
    EXPECT_EQ(file.wave.frameCount, 3);
}

TEST(WaveOpenTest, RiffIdsOneAndTwoReachTheWave64Readers)
{
    Bytes summary;
    put32(summary, 1);
    putId(summary, "INAM");
    put32(summary, 4);
    append(summary, utf16({'H', 'i'}));
    Bytes marks;
    // One marker record behind the count: id, a zero, 64-bit position, 64-bit length, the label's
    // size in bytes, and another zero.
    put32(marks, 1);
    put32(marks, 5);
    put32(marks, 0);
    put64(marks, 2);
    put64(marks, 0);
    put32(marks, 0);
    put32(marks, 0);
    Bytes c1 = chunk("INAM", summary);
    Bytes c2 = chunk("INAM", marks);
    c1[0] = 1, c1[1] = c1[2] = c1[3] = 0;
    c2[0] = 2, c2[1] = c2[2] = c2[3] = 0;
    CMemoryWave file(minimalWave(c1 + c2));
    ASSERT_EQ(file.open().message, "");
    EXPECT_EQ(utf8Of(file.wave.name), "Hi");
    ASSERT_EQ(file.wave.markers.count(), 1);
    EXPECT_EQ(file.wave.markers[0].position, 2);
}

TEST(WaveOpenTest, AnAiffChunkPastTheFormEndsTheWalkQuietly)
{
    Bytes after = aiffMinimal();
    Bytes tail = chunkBE("ANNO", Bytes(40, 'a'));
    append(after, tail);
    CMemoryWave file(after); // the FORM size does not cover the ANNO chunk... nor reach it
    ASSERT_EQ(file.open().message, "");

    Bytes chunks = comm(1, 2, 16, 44100);
    Bytes broken = chunkBE("ANNO", Bytes(4, 'a'));
    // Sizes are big-endian here, so byte 7 is the lowest one and the chunk now claims 200 bytes
    // instead of 4.
    broken[7] = 200; // runs past the FORM size
    append(chunks, broken);
    Bytes samples;
    put16BE(samples, 1);
    append(chunks, ssnd(samples));
    CMemoryWave before(aiff(chunks));
    // The walk stops at the broken chunk without an error of its own. The SSND chunk behind it is
    // never reached, and the open fails only because no sound was found.
    EXPECT_EQ(before.open().message, "File lacks recognized PCM sound data.");
}

TEST(WaveOpenTest, Wave64WithItsMetadata)
{
    Bytes marks;
    put32(marks, 2);
    for (int i = 0; i < 2; ++i)
    {
        // Marker i has the id i + 1 and the position 10(i + 1). Its label is 6 bytes, three 16-bit
        // units, and the last of them does not fit 8 bits, so the label has to become wide.
        put32(marks, uint32_t(i + 1));
        put32(marks, 0);
        put64(marks, uint64_t(10 * (i + 1)));
        put64(marks, i == 0 ? uint64_t(-1) : 7);
        put32(marks, 6);
        put32(marks, 0);
        append(marks, utf16({'m', uint16_t('0' + i), 0x20AC}));
    }
    // The 5-byte chunk of an unknown kind comes last, directly in front of the data. Wave64 chunks
    // start at multiples of 8, so the walk finds the samples only if it rounds the size up.
    Bytes extra = chunk64(guidSummary(), summaryList("ICOP", utf16({'C', 0}))) +
                  chunk64(guidMarkers(), marks) + chunk64(guidW64(0x12345678), Bytes(5, 'x'));
    CMemoryWave file(wave64Minimal(extra, 3));
    ASSERT_EQ(file.open().message, "");
    EXPECT_TRUE(file.wave.isWave64);
    EXPECT_EQ(file.wave.sampleRate, 48000.0);
    EXPECT_EQ(file.wave.frameCount, 3);
    EXPECT_EQ(utf8Of(file.wave.copyright), "C");
    ASSERT_EQ(file.wave.markers.count(), 2);
    EXPECT_EQ(file.wave.markers[0].length, 0); // -1 becomes 0
    EXPECT_EQ(file.wave.markers[1].length, 7);
    EXPECT_EQ(file.wave.markers[1].position, 20);
    EXPECT_TRUE(file.wave.markers[1].label.is32());
    EXPECT_EQ(file.wave.markers[1].label.charAt(2), 0x20ACu);
    EXPECT_EQ(readAll(file.wave)[0].size(), 3u);
}

TEST(WaveOpenTest, Rf64SizesComeFromDs64)
{
    // A data chunk whose 32-bit size says 0xFFFFFFFF: the ds64 size holds.
    Bytes chunks = ds64(0, 8) + fmtPCM(1, 2, 44100, 4, 16);
    Bytes data = chunk("data", pcm16Stereo(2));
    data[4] = data[5] = data[6] = data[7] = 0xFF;
    append(chunks, data);
    Bytes file = rf64(chunks);
    const uint64_t riffSize = file.size() - 8;
    // Offset 20 is the first field of the ds64 payload, behind 12 bytes of RIFF header and 8 bytes
    // of chunk header. The size does not count the first 8 bytes of the file.
    std::memcpy(file.data() + 20, &riffSize, 8);
    CMemoryWave wave(file);
    ASSERT_EQ(wave.open().message, "");
    EXPECT_TRUE(wave.wave.isRF64);
    EXPECT_TRUE(wave.wave.sizesInDs64);
    EXPECT_TRUE(wave.wave.ds64Found);
    EXPECT_EQ(wave.wave.frameCount, 2);
}

TEST(WaveOpenTest, Ds64Halves)
{
    // 2^32 has a low half of zero. A reader that ignored the high half would see a container of no
    // bytes and find nothing in it.
    Bytes chunks = ds64((uint64_t(1) << 32), 32) + fmtPCM(1, 2, 44100, 4, 16) + chunk("data", pcm16Stereo(8));
    Bytes file = rf64(chunks);
    CMemoryWave wave(file);
    // The RIFF size of 2^32 claims more than the file: the walk ends at its end.
    ASSERT_EQ(wave.open().message, "");
    EXPECT_EQ(wave.wave.dataSize, 32);
}

TEST(WaveOpenTest, ASecondOpenKeepsTheFirstMarkersInFront)
{
    // The cue record stores the byte offset 12, which becomes 3 after division by the block align
    // of 4.
    CMemoryWave first(minimalWave(cue({{1, 3}})));
    ASSERT_EQ(first.open().message, "");
    ASSERT_EQ(first.wave.markers.count(), 1);
    EXPECT_EQ(first.wave.markers[0].sampleOffset, 3);
    Bytes second = minimalWave(cue({{2, 1}}));
    zun::CMemoryReader reader(second.data(), int32_t(second.size()));
    // Opens a second file on the same object without closing the first, so the new marker is added
    // behind the old one.
    ASSERT_EQ(takeError(first.wave.openFile(reader)).message, "");
    ASSERT_EQ(first.wave.markers.count(), 2);
    EXPECT_EQ(first.wave.markers[0].id, 1u);
    // The first file's offsets are frames already and stay so.
    EXPECT_EQ(first.wave.markers[0].sampleOffset, 3);
    // Stored as 4 bytes and divided once. Had the conversion run over all markers again, the first
    // one would have become 3 / 4 = 0.
    EXPECT_EQ(first.wave.markers[1].sampleOffset, 1);
}

TEST(WaveOpenTest, CloseDropsTheMetadataAndLeavesACallersStreamOpen)
{
    CMemoryWave file(
        minimalWave(info({{"INAM", "Name"}, {"IART", "Art"}}) + cue({{1, 0}}) + smpl(0, 0, 0, 0) + bext("")));
    ASSERT_EQ(file.open().message, "");
    EXPECT_EQ(utf8Of(file.wave.name), "Name");
    ASSERT_FALSE(takeError(file.wave.close()).failed);
    EXPECT_TRUE(file.wave.name.isEmpty());
    EXPECT_EQ(file.wave.infoTags.count(), 0);
    EXPECT_EQ(file.wave.markers.count(), 0);
    EXPECT_EQ(file.wave.samplerInfo, nullptr);
    EXPECT_EQ(file.wave.bwfInfo, nullptr);
    // The caller's stream still reads.
    ASSERT_FALSE(takeError(file.reader.setPosition(0)).failed);
    uint8_t id[4];
    ASSERT_FALSE(takeError(file.reader.read(id, 4)).failed);
    EXPECT_EQ(std::memcmp(id, "RIFF", 4), 0);
}

TEST(WaveOpenTest, OpeningAMissingFileNamesIt)
{
    CWaveFile wave;
    const ErrorInfo e = takeError(wave.openFile(CString("/nonexistent/x.wav")));
    // The error number is the system's own; 2 means that there is no such file.
    EXPECT_EQ(e.message, "Unable to open file '/nonexistent/x.wav' for reading (error 2).");
}

// \name Texts and markers

TEST(WaveTextTest, InfoListItems)
{
    // A text ends at its first zero: "x", zero, "y" is read as "x", and the extra zeros after "sw"
    // do not become part of it.
    Bytes items = chunk("INAM", {'a', 'b', 'c', 'd', 0}) + chunk("IART", {'x', 0, 'y'}) +
                  chunk("ISFT", {'s', 'w', 0, 0});
    // The second list holds an INAM item under another list type. Were it read as well, the name
    // would end up as "n".
    CMemoryWave file(minimalWave(list("INFO", items) + list("xyzw", chunk("INAM", {'n', 0}))));
    ASSERT_EQ(file.open().message, "");
    EXPECT_EQ(utf8Of(file.wave.name), "abcd");
    EXPECT_EQ(utf8Of(file.wave.software), "sw");
    // INAM and ISFT have fields of their own, so only IART is left for the table of other tags.
    ASSERT_EQ(file.wave.infoTags.count(), 1);
    EXPECT_EQ(utf8Of(file.wave.infoTags[CString("IART")]), "x");
}

TEST(WaveTextTest, InfoItemAtTheLimitIsRead)
{
    // With its terminator this text has exactly `kMaxTextBytes` bytes, the longest item still
    // accepted; one character more is refused in the header cases.
    CMemoryWave file(minimalWave(info({{"ICMT", std::string(CWaveFile::kMaxTextBytes - 1, 'c')}})));
    ASSERT_EQ(file.open().message, "");
    EXPECT_EQ(file.wave.comment.length(), int(CWaveFile::kMaxTextBytes - 1));
}

TEST(WaveTextTest, InfoListEndingWithFewBytesStopsQuietly)
{
    Bytes items = chunk("INAM", {'a', 0});
    // Six bytes cannot hold the 8-byte header of another item, so the list ends here and the item
    // before it stays valid.
    items.insert(items.end(), {1, 2, 3, 4, 5, 6});
    CMemoryWave file(minimalWave(list("INFO", items)));
    ASSERT_EQ(file.open().message, "");
    EXPECT_EQ(utf8Of(file.wave.name), "a");
}

TEST(WaveTextTest, SummaryListWidensOnlyForWideUnits)
{
    const struct
    {
        Bytes text;
        bool wide;
        std::vector<uint32_t> chars;
    } cases[] = {
        {utf16({0x48, 0x69}), false, {0x48, 0x69}},
        {utf16({0x48, 0x69, 0x20AC}), true, {0x48, 0x69, 0x20AC}},
        {utf16({0x48, 0, 0x69}), false, {0x48}},
        {utf16({0xC4E9}), true, {0xC4E9}},
        {utf16({0xE9}), false, {0xE9}},
    };
    for (const auto& c : cases)
    {
        CMemoryWave file(wave64Minimal(chunk64(guidSummary(), summaryList("INAM", c.text))));
        ASSERT_EQ(file.open().message, "");
        EXPECT_EQ(file.wave.name.is32(), c.wide);
        ASSERT_EQ(file.wave.name.length(), int(c.chars.size()));
        for (size_t i = 0; i < c.chars.size(); ++i)
            EXPECT_EQ(file.wave.name.charAt(int(i)), c.chars[i]);
    }
}

TEST(WaveTextTest, AiffTextChunks)
{
    // AIFF texts carry no terminator, so the chunk size ends them. A zero inside still cuts the
    // text: 'C', zero, 'x' is read as "C".
    CMemoryWave file(aiffMinimal(chunkBE("NAME", {'N', 'm'}) + chunkBE("AUTH", {'A'}) +
                                 chunkBE("(c) ", {'C', 0, 'x'}) + chunkBE("ANNO", {'n', 'o', 't', 'e'})));
    ASSERT_EQ(file.open().message, "");
    EXPECT_EQ(utf8Of(file.wave.name), "Nm");
    EXPECT_EQ(utf8Of(file.wave.author), "A");
    EXPECT_EQ(utf8Of(file.wave.copyright), "C");
    EXPECT_EQ(utf8Of(file.wave.comment), "note");
}

TEST(WaveMarkerTest, CuePointsOfOtherChunksAreDropped)
{
    // The helper gives id 99 another chunk, so the middle point is dropped and the last one moves
    // up to index 1.
    CMemoryWave file(minimalWave(cue({{1, 2}, {99, 3}, {3, 1}})));
    ASSERT_EQ(file.open().message, "");
    ASSERT_EQ(file.wave.markers.count(), 2);
    EXPECT_EQ(file.wave.markers[0].id, 1u);
    EXPECT_EQ(file.wave.markers[0].position, 2);
    EXPECT_EQ(file.wave.markers[0].sampleOffset, 2); // bytes divided by the block align
    EXPECT_EQ(file.wave.markers[1].id, 3u);
}

TEST(WaveMarkerTest, LabelsAndRegionsFindTheFirstMarkerOfTheirId)
{
    // Four bytes of id and a single byte of text. It names marker 1, which exists, so the empty
    // label checked at the end shows that the item was skipped for its size.
    Bytes shortLabel = chunk("labl", {1, 0, 0, 0, 'z'});
    // The items also include a label for an id that no marker has and a region with another
    // purpose. Neither may disturb the items after them, which is why the label for id 6 comes
    // last.
    Bytes items = labl(5, "first") + labl(77, "nobody") + ltxt(5, 4800) + ltxt(6, 100, "note") + shortLabel +
                  labl(6, "second");
    // The id 5 is used twice. Only the first of the two markers gets the label and the length.
    CMemoryWave file(minimalWave(cue({{5, 0}, {5, 1}, {6, 2}, {1, 3}}) + list("adtl", items)));
    ASSERT_EQ(file.open().message, "");
    ASSERT_EQ(file.wave.markers.count(), 4);
    EXPECT_EQ(utf8Of(file.wave.markers[0].label), "first");
    EXPECT_EQ(file.wave.markers[0].length, 4800);
    EXPECT_TRUE(file.wave.markers[1].label.isEmpty());
    EXPECT_EQ(file.wave.markers[1].length, 0);
    EXPECT_EQ(utf8Of(file.wave.markers[2].label), "second");
    EXPECT_EQ(file.wave.markers[2].length, 0);         // "note" is not a region
    EXPECT_TRUE(file.wave.markers[3].label.isEmpty()); // a 5-byte item is ignored
}

TEST(WaveMarkerTest, SamplerChunkAtItsLimits)
{
    CMemoryWave many(minimalWave(smpl(8192, 0, 8192, 0)));
    ASSERT_EQ(many.open().message, "");
    ASSERT_NE(many.wave.samplerInfo, nullptr);
    EXPECT_EQ(many.wave.samplerInfo->loops.count(), 8192);
    // The start is the third field of a loop: 8191 * 10 + 2 = 81912. Reading the last loop
    // correctly shows that none before it was lost or shifted.
    EXPECT_EQ(many.wave.samplerInfo->loops[8191].start, 81912u);
    EXPECT_EQ(many.wave.samplerInfo->manufacturer, 1u);
    EXPECT_EQ(many.wave.samplerInfo->smpteOffset, 7u);

    CMemoryWave none(minimalWave(smpl(0, 0, 0, 0)));
    ASSERT_EQ(none.open().message, "");
    EXPECT_EQ(none.wave.samplerInfo->loops.count(), 0);
    EXPECT_EQ(none.wave.samplerInfo->samplerData.size(), 0);

    // The three data bytes come right after the loop, so reading them correctly depends on having
    // used up all 24 bytes of it.
    CMemoryWave data(minimalWave(smpl(1, 3, 1, 3)));
    ASSERT_EQ(data.open().message, "");
    ASSERT_EQ(data.wave.samplerInfo->samplerData.size(), 3);
    EXPECT_EQ(data.wave.samplerInfo->samplerData.data()[2], 0x5A);
}

TEST(WaveMarkerTest, BroadcastChunk)
{
    CMemoryWave plain(minimalWave(bext("")));
    ASSERT_EQ(plain.open().message, "");
    ASSERT_NE(plain.wave.bwfInfo, nullptr);
    EXPECT_TRUE(plain.wave.bwfInfo->codingHistory.isEmpty());
    // The helper stores 1 in the low half and 2 in the high half.
    EXPECT_EQ(plain.wave.bwfInfo->timeReference, 2 * (uint64_t(1) << 32) + 1);

    // A description of 256 characters fills its field and leaves no room for a terminator. Its
    // length has to end at the field and not run on into the next one.
    CMemoryWave full(minimalWave(bext("hist\r\n", std::string(256, 'D'))));
    ASSERT_EQ(full.open().message, "");
    EXPECT_EQ(full.wave.bwfInfo->description.length(), 256);
    EXPECT_EQ(utf8Of(full.wave.bwfInfo->codingHistory), "hist\r\n");

    // The description uses 256 of the 300 bytes and the next field 32, which leaves 12 for another
    // field of 32.
    CMemoryWave cut(minimalWave(chunk("bext", Bytes(300, 'a'))));
    EXPECT_EQ(cut.open().message, "Data composition error (left 12, required 32).");
}

// \name Positioning and reading

struct CFailingReader : public zun::CMemoryReader
{
    using CMemoryReader::CMemoryReader;

    zun::CError* read(void* data, uint32_t count) override
    {
        // The limit of 64 bytes lets small reads through even when the failure is armed, so it
        // hits the read of a sample block.
        if (failNextBig && count > 64)
        {
            // Switched off before the error is raised, so the retry goes through.
            failNextBig = false;
            // Consume a part, as a short read of a file does.
            m_position += 10;
            return zun::raiseError("@zunstr_Test_read Injected read failure.");
        }
        return CMemoryReader::read(data, count);
    }

    // Set by a test once the file is open; the next read of more than 64 bytes clears it.
    bool failNextBig = false;
};

// Frame i holds the value i, so a delivered sample tells its own position: frame 7 reads as 7 /
// 32768. From frame 32768 on the 16-bit value turns negative, and the tests compare only frames
// below that.
Bytes rampWave(int frames)
{
    Bytes samples;
    for (int i = 0; i < frames; ++i)
        put16(samples, uint16_t(i));
    return riff(fmtPCM(1, 1, 8000, 2, 16) + chunk("data", samples));
}

TEST(WaveReadTest, PositioningAndTheEnd)
{
    // A block is 16384 frames, so the file has 16884 and its last 500 lie in a second block.
    const int frames = CWaveFile::kBufferFrames + 500;
    CMemoryWave file(rampWave(frames));
    ASSERT_EQ(file.open().message, "");
    std::vector<double> out(frames);
    double* channels[1] = {out.data()};
    uint32_t got = 0;

    EXPECT_EQ(takeError(file.wave.setSamplePos(-1)).message,
              "Changing read position (-1) beyond available sample data (16884) is not allowed.");
    EXPECT_EQ(takeError(file.wave.setSamplePos(frames + 1)).message,
              "Changing read position (16885) beyond available sample data (16884) is not allowed.");

    // The position right behind the last frame is allowed. Reading there gives the end mark, while
    // one frame further is refused above.
    ASSERT_FALSE(takeError(file.wave.setSamplePos(frames)).failed);
    ASSERT_FALSE(takeError(file.wave.readSamples(channels, 10, &got)).failed);
    EXPECT_EQ(got, CWaveFile::kEndOfData);

    ASSERT_FALSE(takeError(file.wave.setSamplePos(16380)).failed);
    ASSERT_FALSE(takeError(file.wave.readSamples(channels, 1000, &got)).failed);
    EXPECT_EQ(got, 504u); // the rest, across the block boundary
    EXPECT_EQ(out[0], 16380.0 / 32768);
    EXPECT_EQ(out[503], 16883.0 / 32768);
    ASSERT_FALSE(takeError(file.wave.readSamples(channels, 1000, &got)).failed);
    EXPECT_EQ(got, CWaveFile::kEndOfData);

    ASSERT_FALSE(takeError(file.wave.setSamplePos(7)).failed);
    // Asking for nothing returns a count of 0 and not the end mark, and the position stays at
    // frame 7, as the next read shows.
    ASSERT_FALSE(takeError(file.wave.readSamples(channels, 0, &got)).failed);
    EXPECT_EQ(got, 0u);
    ASSERT_FALSE(takeError(file.wave.readSamples(channels, 1, &got)).failed);
    EXPECT_EQ(out[0], 7.0 / 32768);
}

TEST(WaveReadTest, Skipping)
{
    // 32771 frames, so the long skips below pass more than one block. `value` has room for one
    // sample, so every read asks for exactly one frame.
    const int frames = 2 * CWaveFile::kBufferFrames + 3;
    CMemoryWave file(rampWave(frames));
    ASSERT_EQ(file.open().message, "");
    double value = 0;
    double* channels[1] = {&value};
    uint32_t got = 0;
    ASSERT_FALSE(takeError(file.wave.readSamples(channels, 1, &got)).failed);
    ASSERT_FALSE(takeError(file.wave.skipSamples(9, &got)).failed);
    EXPECT_EQ(got, 9u); // within the buffer
    ASSERT_FALSE(takeError(file.wave.readSamples(channels, 1, &got)).failed);
    EXPECT_EQ(value, 10.0 / 32768);
    // The position is 11 here: one frame read, nine skipped, one read. The skip leads to frame
    // 20011, and the read that follows checks it.
    ASSERT_FALSE(takeError(file.wave.skipSamples(20000, &got)).failed);
    EXPECT_EQ(got, 20000u); // the buffer's rest, then the stream
    ASSERT_FALSE(takeError(file.wave.readSamples(channels, 1, &got)).failed);
    EXPECT_EQ(value, 20011.0 / 32768);
    ASSERT_FALSE(takeError(file.wave.skipSamples(100000, &got)).failed);
    // A skip past the end is cut to what is left, 32771 - 20012 = 12759 frames, and is no error.
    // Only the next one reports the end.
    EXPECT_EQ(got, uint32_t(frames - 20012));
    ASSERT_FALSE(takeError(file.wave.skipSamples(5, &got)).failed);
    EXPECT_EQ(got, CWaveFile::kEndOfData);
}

TEST(WaveReadTest, AShortDataChunkFailsWhereItEnds)
{
    Bytes b = rampWave(CWaveFile::kBufferFrames + 10);
    // Takes two frames off the file while the data chunk still claims them. Opening succeeds
    // regardless, so the problem can show only when reading.
    b.resize(b.size() - 4);
    CMemoryWave file(b);
    ASSERT_EQ(file.open().message, "");
    std::vector<double> out(CWaveFile::kBufferFrames);
    double* channels[1] = {out.data()};
    uint32_t got = 0;
    ASSERT_FALSE(takeError(file.wave.readSamples(channels, CWaveFile::kBufferFrames, &got)).failed);
    EXPECT_EQ(got, uint32_t(CWaveFile::kBufferFrames));
    // The second block should hold 10 frames, but the file has 8 left. The first block, complete
    // in the file, was delivered without an error.
    EXPECT_TRUE(takeError(file.wave.readSamples(channels, 10, &got)).failed);
}

TEST(WaveReadTest, AReadErrorLeavesNoStaleFrames)
{
    const Bytes image = rampWave(3000);
    CWaveFile wave;
    CFailingReader reader(image.data(), int32_t(image.size()));
    ASSERT_EQ(takeError(wave.openFile(reader)).message, "");
    std::vector<double> out(100);
    double* channels[1] = {out.data()};
    uint32_t got = 0;
    // Armed only after the file is open, so the failure hits the first block of samples.
    reader.failNextBig = true;
    EXPECT_EQ(takeError(wave.readSamples(channels, 100, &got)).message, "Injected read failure.");
    // The retry delivers the same frames from the start, not old buffer bytes.
    ASSERT_FALSE(takeError(wave.readSamples(channels, 100, &got)).failed);
    ASSERT_EQ(got, 100u);
    // The failed read moved the stream by 10 bytes, which is 5 frames. Without going back to the
    // right place the retry would start with the value 5 instead of 0.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(out[size_t(i)], i / 32768.0);
}

TEST(WaveReadTest, NullChannelsAreSkipped)
{
    CMemoryWave file(minimalWave({}, 5));
    ASSERT_EQ(file.open().message, "");
    double right[5] = {};
    // A null pointer means the caller does not want that channel. The right one still has to get
    // its own samples: 300 in frame 1, not the 200 of the left.
    double* channels[2] = {nullptr, right};
    uint32_t got = 0;
    ASSERT_FALSE(takeError(file.wave.readSamples(channels, 5, &got)).failed);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(right[1], 300.0 / 32768);
}

// \name Format chunk fields

TEST(WaveFormatTest, Float80)
{
    const struct
    {
        Bytes bytes;
        double value;
    } cases[] = {
        {{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, 44100.0},
        {{0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}, -44100.0},
        {{0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, 1.0},
        {{0x3F, 0xFE, 0xC0, 0, 0, 0, 0, 0, 0, 0}, 0.75},
        {{0x3F, 0xBF, 0, 0, 0, 0, 0x80, 0, 0, 0}, std::ldexp(1.0, -96)},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
        {{0x7F, 0xFF, 0x12, 0, 0, 0, 0, 0, 0, 0}, INFINITY},
        {{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, -INFINITY},
    };
    for (const auto& c : cases)
    {
        zun::CMemoryReader reader(c.bytes.data(), 10);
        // Starts at a value that no case expects, so the case for 0.0 shows that the function
        // really stored something.
        double v = -1;
        ASSERT_FALSE(takeError(CWaveFile::readFloat80BE(reader, v)).failed);
        EXPECT_EQ(v, c.value);
    }
}

// \name Writing

class WaveWriteTest : public ::testing::Test
{
protected:
    // Writes one block of mono or stereo samples and returns the file's bytes.
    Bytes write(CWaveFile& wave, const std::vector<std::vector<double>>& data)
    {
        const std::string path = folder.file("w.wav");
        writeFile(wave, path, data);
        return readWholeFile(path);
    }

    CTempFolder folder;
};

TEST_F(WaveWriteTest, PlainFormatChunk)
{
    CWaveFile wave;
    setFormat(wave, 2, 44100, 16, 16, false);
    const Bytes b = write(wave, {{0.0}, {0.0}});
    EXPECT_EQ(idAt(b, 0), "RIFF");
    EXPECT_EQ(get32(b, 4), uint32_t(b.size() - 8));
    EXPECT_EQ(idAt(b, 8), "WAVE");
    // The 28 bytes of junk are exactly the payload of a ds64 chunk. They hold its place, so that a
    // file that grows too large can become RF64 without moving its samples.
    EXPECT_EQ(idAt(b, 12), "junk");
    EXPECT_EQ(get32(b, 16), 28u);
    EXPECT_EQ(idAt(b, 48), "fmt ");
    EXPECT_EQ(get32(b, 52), 16u);
    EXPECT_EQ(get16(b, 56), 1);
    EXPECT_EQ(get16(b, 58), 2);
    EXPECT_EQ(get32(b, 60), 44100u);
    EXPECT_EQ(get32(b, 64), 176400u);
    EXPECT_EQ(get16(b, 68), 4);
    EXPECT_EQ(get16(b, 70), 16);
    // The plain layout is 12 bytes of RIFF header, 36 of junk, 24 of format and 8 of data header,
    // so the samples start at 80. Many tests below use that number.
    EXPECT_EQ(idAt(b, 72), "data");
    EXPECT_EQ(get32(b, 76), 4u);
    // Nothing after the samples.
    EXPECT_EQ(b.size(), 84u);
}

TEST_F(WaveWriteTest, ExtensibleFormatChunks)
{
    // The mask is written as it was set, even the six speakers of 0x3F for two channels. A rate
    // with a fraction is rounded: 44099.5 becomes 44100.
    const struct
    {
        int physical, real;
        bool isFloat;
        uint64_t mask;
        double rate;
        uint32_t writtenRate;
    } cases[] = {
        {24, 24, false, 3, 48000, 48000},
        // The container width in bits per sample, the valid bits beside it.
        {24, 20, false, 0, 44099.5, 44100},
        {32, 32, true, 0x3F, 96000, 96000},
    };
    for (const auto& c : cases)
    {
        CWaveFile wave;
        setFormat(wave, 2, c.rate, c.physical, c.real, c.isFloat, c.mask);
        const Bytes b = write(wave, {{0.0}, {0.0}});
        EXPECT_EQ(get32(b, 52), 40u);
        EXPECT_EQ(get16(b, 56), 0xFFFE);
        EXPECT_EQ(get32(b, 60), c.writtenRate);
        // Two channels of `physical` / 8 bytes each make `physical` / 4 bytes per frame: 6 for 24
        // bits.
        EXPECT_EQ(get16(b, 68), c.physical / 4);
        EXPECT_EQ(get16(b, 70), c.physical);
        EXPECT_EQ(get16(b, 72), 22);
        EXPECT_EQ(get16(b, 74), c.real);
        EXPECT_EQ(get32(b, 76), uint32_t(c.mask));
        EXPECT_EQ(std::memcmp(b.data() + 80, c.isFloat ? kSubFloat : kSubPCM, 16), 0);
        EXPECT_EQ(idAt(b, 96), "data");
    }
}

TEST_F(WaveWriteTest, CodingHistoryLine)
{
    CWaveFile wave;
    setFormat(wave, 2, 48000, 24, 24, false);
    wave.software = "ABC";
    wave.bwfInfo = new CWaveFile::CBWFInfo;
    wave.bwfInfo->version = 7;
    const Bytes b = write(wave, {{0.0}, {0.0}});
    EXPECT_EQ(idAt(b, 48), "bext");
    const uint32_t size = get32(b, 52);
    // The chunk begins at 48, its payload at 56, and the history follows the 602 fixed bytes. The
    // size leaves out the pad byte, so the string ends exactly with the line break.
    const std::string history(reinterpret_cast<const char*>(b.data()) + 56 + 602, size - 602);
    EXPECT_EQ(history, "A=PCM,F=48000,W=24,M=stereo,T=ABC\r\n");
    EXPECT_EQ(get16(b, 56 + 346), 1); // the version written is 1
    // The line has 35 characters, which makes the size 637. That is odd, so one pad byte precedes
    // the next chunk.
    EXPECT_EQ(idAt(b, 56 + size + (size & 1)), "fmt ");
}

// Works only for mono 16-bit files with the plain format chunk and nothing else in front of the
// data; in those the samples start at 80.
int16_t sample16(const Bytes& b, size_t frame)
{
    return int16_t(get16(b, 80 + 2 * frame));
}

TEST_F(WaveWriteTest, DitherStaysWithinOneStep)
{
    CWaveFile wave;
    setFormat(wave, 1, 44100, 16, 16, false);
    const Bytes b = write(wave, {std::vector<double>(20000, 0.0)});
    std::set<int> seen;
    for (size_t i = 0; i < 20000; ++i)
        seen.insert(sample16(b, i));
    // The exact set checks both sides: the noise never moves silence by more than one step, and it
    // does reach both neighbours.
    EXPECT_EQ(seen, (std::set<int>{-1, 0, 1}));
}

TEST_F(WaveWriteTest, DitherNoiseIsTriangular)
{
    CWaveFile::CDitherState noise;
    // The fixed seed makes the run repeatable, so the limits on the statistics below cannot fail
    // by chance.
    noise.seed(12345);
    double sum = 0;
    double squares = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i)
    {
        const uint64_t o = noise.next();
        // One 64-bit output holds two 32-bit numbers. The difference of two uniform numbers has a
        // triangular distribution, and the scale of 2^-32 keeps it strictly between -1 and 1.
        const double d = double(int64_t(o & 0xFFFFFFFFu) - int64_t(o >> 32)) * 0x1p-32;
        ASSERT_GT(d, -1.0);
        ASSERT_LT(d, 1.0);
        sum += d;
        squares += d * d;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.01);
    EXPECT_NEAR(squares / n, 1.0 / 6, 0.005); // the variance of a triangle on (-1, 1)
}

TEST_F(WaveWriteTest, ClippingAndSilence)
{
    CWaveFile wave;
    setFormat(wave, 1, 44100, 16, 16, false);
    const double nan = std::nan("");
    // 1e300 and infinity fit no integer, so the limits have to apply before the conversion. NaN
    // compares false with any limit and has to be handled apart: it becomes silence, with the
    // dither on top.
    const Bytes b = write(wave, {{2.0, -2.0, 1e300, -INFINITY, nan}});
    EXPECT_EQ(sample16(b, 0), 32767);
    EXPECT_EQ(sample16(b, 1), -32768);
    EXPECT_EQ(sample16(b, 2), 32767);
    EXPECT_EQ(sample16(b, 3), -32768);
    EXPECT_LE(std::abs(sample16(b, 4)), 1);

    CWaveFile shifted;
    setFormat(shifted, 1, 44100, 24, 20, false);
    const Bytes s = write(shifted, {{2.0, -2.0}});
    const size_t at = 104; // after the 40-byte format chunk
    // The limits are those of the 24-bit container even though only 20 bits are valid: the highest
    // value is 0x7FFFFF, with its lowest four bits still set.
    EXPECT_EQ(get32(s, at) & 0xFFFFFF, 0x7FFFFFu);
    EXPECT_EQ(get32(s, at + 3) & 0xFFFFFF, 0x800000u);
}

TEST_F(WaveWriteTest, UnsignedEightBitSilence)
{
    CWaveFile wave;
    setFormat(wave, 1, 8000, 8, 8, false);
    // Zero is stored as 128 in unsigned 8-bit data, and the dither moves it by one step at most,
    // to 127 or 129.
    const Bytes b = write(wave, {std::vector<double>(1000, 0.0)});
    for (size_t i = 0; i < 1000; ++i)
    {
        ASSERT_GE(b[80 + i], 127);
        ASSERT_LE(b[80 + i], 129);
    }
}

TEST_F(WaveWriteTest, EveryFileDithersWithNewNoise)
{
    CWaveFile a;
    CWaveFile b;
    setFormat(a, 1, 8000, 16, 16, false);
    setFormat(b, 1, 8000, 16, 16, false);
    const Bytes first = write(a, {std::vector<double>(500, 0.25)});
    const Bytes second = write(b, {std::vector<double>(500, 0.25)});
    // The format and the samples are the same, so only the noise can make the files differ. With a
    // fixed starting state they would be equal byte for byte.
    EXPECT_NE(first, second);
}

TEST_F(WaveWriteTest, NullChannelIsSilence)
{
    CWaveFile wave;
    setFormat(wave, 2, 8000, 32, 32, true);
    const std::string path = folder.file("n.wav");
    ASSERT_FALSE(takeError(wave.createFile(cs(path))).failed);
    const double left[2] = {0.5, -0.5};
    const double* channels[2] = {left, nullptr};
    ASSERT_FALSE(takeError(wave.writeSamples(channels, 2)).failed);
    // A count of zero or below writes nothing and is no error; the two frames read back below
    // confirm it.
    ASSERT_FALSE(takeError(wave.writeSamples(channels, 0)).failed);
    ASSERT_FALSE(takeError(wave.writeSamples(channels, -5)).failed);
    // The header gets its final sizes here, so the file has to be finalized before it can be read
    // back.
    ASSERT_FALSE(takeError(wave.finalizeFile()).failed);
    CWaveFile back;
    ASSERT_FALSE(takeError(back.openFile(cs(path))).failed);
    const auto data = readAll(back);
    // The comparison is exact because both values fit a 32-bit float without rounding and no noise
    // is added to them.
    EXPECT_EQ(data[0], (std::vector<double>{0.5, -0.5}));
    EXPECT_EQ(data[1], (std::vector<double>{0.0, 0.0}));
}

TEST_F(WaveWriteTest, OddDataGetsAPadByte)
{
    CWaveFile wave;
    setFormat(wave, 1, 8000, 8, 8, false);
    const Bytes b = write(wave, {{0.0, 0.5, -0.5}});
    // The chunk size stays 3 and does not count the pad byte at 83, which only brings the file to
    // an even length.
    EXPECT_EQ(get32(b, 76), 3u);
    EXPECT_EQ(b.size(), 84u);
    EXPECT_EQ(b[83], 0);
}

TEST_F(WaveWriteTest, MarkerChunks)
{
    CWaveFile wave;
    setFormat(wave, 1, 8000, 16, 16, false);
    const struct
    {
        uint64_t id;
        int64_t position;
        const char* label;
    } marks[] = {{1, 1000, "abc"}, {2, -4, ""}, {3, 10, "ab"}};
    // The positions test both limits of a file of 500 frames, one beyond the end and one below
    // zero. The labels give an even, an odd and again an odd item size.
    for (const auto& m : marks)
    {
        CWaveFile::CMarker& marker = wave.markers.add();
        marker.id = m.id;
        marker.position = m.position;
        marker.chunkId = zun::blockTag("data");
        marker.label = m.label;
    }
    const Bytes b = write(wave, {std::vector<double>(500, 0.0)});
    // 500 frames of 2 bytes follow the 80 bytes in front of the samples. The points start 12 bytes
    // into the cue chunk and take 24 bytes each, with the position 4 bytes into a point: 16, 40
    // and 64.
    size_t at = 80 + 1000;
    EXPECT_EQ(idAt(b, at), "cue ");
    EXPECT_EQ(get32(b, at + 4), 4u + 3 * 24);
    EXPECT_EQ(get32(b, at + 8), 3u);
    EXPECT_EQ(get32(b, at + 12 + 4), 499u); // limited to the last frame
    EXPECT_EQ(get32(b, at + 36 + 4), 0u);   // negative
    EXPECT_EQ(get32(b, at + 60 + 4), 10u);
    at += 8 + 4 + 3 * 24;
    EXPECT_EQ(idAt(b, at), "LIST");
    EXPECT_EQ(idAt(b, at + 8), "adtl");
    at += 12; // no region, so no ltxt items
    EXPECT_EQ(idAt(b, at), "labl");
    EXPECT_EQ(get32(b, at + 4), 8u); // 3 characters: no pad byte
    // An item takes 8 bytes of header, 4 of id, the text with its terminator, and a pad byte if
    // that is odd: 16 for "abc", 14 for the empty label and 16 for "ab". The last step has to land
    // exactly on the end of the file.
    at += 16;
    EXPECT_EQ(idAt(b, at), "labl");
    EXPECT_EQ(get32(b, at + 4), 5u); // empty: the terminator and a pad byte
    at += 14;
    EXPECT_EQ(idAt(b, at), "labl");
    EXPECT_EQ(get32(b, at + 4), 7u);
    at += 16;
    EXPECT_EQ(at, b.size());

    CWaveFile empty;
    setFormat(empty, 1, 8000, 16, 16, false);
    empty.markers.add().position = 3;
    const Bytes e = write(empty, {{}});
    EXPECT_EQ(get32(e, 80 + 12 + 4), 0xFFFFFFFFu); // no frames at all
}

TEST_F(WaveWriteTest, InfoListLeavesOutEmptyTexts)
{
    CWaveFile wave;
    setFormat(wave, 1, 8000, 16, 16, false);
    // A tag that is present but has no text must not produce an item. As it is the only one, the
    // whole list is left out, and the file ends after its single sample, at 82.
    wave.infoTags[CString("IART")] = CString();
    const Bytes none = write(wave, {{0.0}});
    EXPECT_EQ(none.size(), 82u);
    wave.comment = "abcde";
    wave.infoTags[CString("IKEY")] = CString("k");
    // Writes the same object again to the same path, so the second file replaces the first.
    const Bytes some = write(wave, {{0.0}});
    EXPECT_EQ(idAt(some, 82), "LIST");
    EXPECT_EQ(idAt(some, 90), "INFO");
    EXPECT_EQ(idAt(some, 94), "ICMT");
    // The comment has 5 characters and a terminator, so its item takes 8 + 6 bytes and the next
    // one starts at 94 + 14 = 108.
    EXPECT_EQ(idAt(some, 108), "IKEY");
    EXPECT_EQ(some.size(), 108u + 8 + 2);
}

TEST(WaveEncodingTest, InfoItems)
{
    const struct
    {
        const char* text;
        Bytes bytes;
    } cases[] = {
        {"abcde", {'I', 'S', 'F', 'T', 6, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0}},
        {"abcd", {'I', 'S', 'F', 'T', 5, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0}},
        {"", {}},
    };
    for (const auto& c : cases)
    {
        CRecordingStream out;
        ASSERT_FALSE(takeError(CWaveFile::writeInfoText(out, CString("ISFT"), CString(c.text))).failed);
        EXPECT_EQ(out.bytes, c.bytes);
    }
    CString wide("x");
    // The character would fit 8 bits, but the string is in wide form. Such a text is left out
    // completely, header included, and still no error is reported.
    wide.makeWide(1);
    CRecordingStream out;
    ASSERT_FALSE(takeError(CWaveFile::writeInfoText(out, CString("ISFT"), wide)).failed);
    EXPECT_TRUE(out.bytes.empty());
}

TEST(WaveEncodingTest, FixedStrings)
{
    CRecordingStream out;
    ASSERT_FALSE(
        takeError(CWaveFile::writeFixedString(out, CString(std::string(40, 'q').c_str()), 32)).failed);
    // A text that is too long is cut to the field and gets no terminator. A shorter one, as below,
    // is filled up with zeros.
    EXPECT_EQ(out.bytes, Bytes(32, 'q'));
    CRecordingStream shortText;
    ASSERT_FALSE(takeError(CWaveFile::writeFixedString(shortText, CString("abcde"), 10)).failed);
    EXPECT_EQ(shortText.bytes, (Bytes{'a', 'b', 'c', 'd', 'e', 0, 0, 0, 0, 0}));
}

struct SizeCase
{
    const char* name;
    int64_t frames; // 16-bit mono: the file is 80 bytes and two per frame
    bool rf64;
};

// The RIFF size is the file size minus 8, so the first count brings it to 0xFFFFFFFE. One more
// frame of 2 bytes would need 0x100000000, which no longer fits 32 bits.
const SizeCase kSizeCases[] = {
    {"LargestRiff", (0xFFFFFFFEll + 8 - 80) / 2, false},
    {"SmallestRf64", (0xFFFFFFFEll + 8 - 80) / 2 + 1, true},
};

class WaveSizeTest : public ::testing::TestWithParam<SizeCase>
{
};

// Writes a file of about 4 GiB without its samples: the stream jumps to the last frame and only
// that one is written.
TEST_P(WaveSizeTest, RiffOrRf64AtTheBoundary)
{
    CTempFolder folder;
    const std::string path = folder.file("edge.wav");
    CWaveFile wave;
    setFormat(wave, 1, 8000, 16, 16, false);
    ASSERT_FALSE(takeError(wave.createFile(cs(path))).failed);
    // The samples are a hole in a sparse file.
    int64_t position = 0;
    ASSERT_FALSE(takeError(wave.fileWriter.getPosition(position)).failed);
    // Stops 2 bytes short of the end of the data, which is the room for the one 16-bit sample
    // written below.
    ASSERT_FALSE(takeError(wave.fileWriter.setPosition(position + 2 * GetParam().frames - 2)).failed);
    const double one[1] = {0.5};
    const double* channels[1] = {one};
    // The writer counts frames in `framePos`, and moving the stream does not change it. It has to
    // be set by hand, or the final sizes would describe a single frame.
    wave.framePos = GetParam().frames - 1;
    ASSERT_FALSE(takeError(wave.writeSamples(channels, 1)).failed);
    ASSERT_FALSE(takeError(wave.finalizeFile()).failed);

    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(int64_t(in.tellg()), 80 + 2 * GetParam().frames);
    in.seekg(0);
    Bytes header(80);
    in.read(reinterpret_cast<char*>(header.data()), 80);
    EXPECT_EQ(idAt(header, 0), GetParam().rf64 ? "RF64" : "RIFF");
    // The same 36 bytes serve both forms: they stay junk in a small file and become the ds64 chunk
    // in a large one.
    EXPECT_EQ(idAt(header, 12), GetParam().rf64 ? "ds64" : "junk");
    EXPECT_EQ(get32(header, 4), GetParam().rf64 ? 0xFFFFFFFFu : 0xFFFFFFFEu);
    EXPECT_EQ(get32(header, 76), GetParam().rf64 ? 0xFFFFFFFFu : uint32_t(2 * GetParam().frames));

    CWaveFile back;
    ASSERT_EQ(takeError(back.openFile(cs(path))).message, "");
    EXPECT_EQ(back.frameCount, GetParam().frames);
    ASSERT_FALSE(takeError(back.setSamplePos(GetParam().frames - 1)).failed);
    // The dither can move the stored sample by one step, so the tolerance is one and a half steps
    // of 1 / 32768.
    EXPECT_NEAR(readAll(back)[0][0], 0.5, 1.5 / 32768);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WaveSizeTest, ::testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WaveWriteErrorTest, AnInconsistentFormatIsRefusedBeforeTheFileIsTouched)
{
    CTempFolder folder;
    const std::string path = folder.file("keep.wav");
    // Three known bytes in the target file. A refused format must leave them alone, so the check
    // has to come before the file is opened for rewriting, which would empty it.
    writeWholeFile(path, {1, 2, 3});
    const struct
    {
        int channels, physical, real;
        bool isFloat;
        // Replaces the value `setFormat` worked out; 0 keeps that value. The first case needs it:
        // two 16-bit channels take 4 bytes, not 2.
        int blockAlign;
    } cases[] = {{2, 16, 16, false, 2}, {0, 16, 16, false, 0}, {1, 12, 12, false, 0}, {1, 16, 17, false, 2},
                 {1, 32, 24, true, 4},  {1, 16, 16, true, 2},  {1, 8, 0, false, 1}};
    for (const auto& c : cases)
    {
        CWaveFile wave;
        setFormat(wave, c.channels, 44100, c.physical, c.real, c.isFloat);
        if (c.blockAlign)
            wave.blockAlign = c.blockAlign;
        const ErrorInfo e = takeError(wave.createFile(cs(path)));
        EXPECT_TRUE(e.failed);
        // A search from the back that may only match at position 0 is a test for the beginning of
        // the text. The numbers behind the bracket differ from case to case.
        EXPECT_EQ(e.message.rfind("Inconsistent output format (", 0), 0u) << e.message;
    }
    // Checked once after the loop, since all the cases aim at the same file and one that rewrote
    // it would leave a trace.
    EXPECT_EQ(readWholeFile(path), (Bytes{1, 2, 3}));
}

TEST(WaveWriteErrorTest, CreatingInAMissingFolderFails)
{
    CWaveFile wave;
    setFormat(wave, 1, 8000, 16, 16, false);
    EXPECT_EQ(takeError(wave.createFile(CString("/nonexistent/folder/x.wav"))).message,
              "Unable to open file '/nonexistent/folder/x.wav' for rewriting (error 2).");
}

} // namespace
