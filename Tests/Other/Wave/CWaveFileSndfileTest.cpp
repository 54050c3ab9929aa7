// The wave file against libsndfile, the independent reference: files that
// libsndfile writes in every container, bit depth and sample type are read here
// with the same samples, files written here are read by libsndfile with the same
// samples, and metadata crosses both ways.
#include "Other/Wave/CWaveFile.h"

#include "WaveTestUtil.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

using namespace wavetest;
using namespace zuntest;
using zun::CString;
using zun::CWaveFile;

using Channels = std::vector<std::vector<double>>;

// Turns one vector per channel into the frame order libsndfile takes: {{1, 2}, {3, 4}} becomes 1,
// 3, 2, 4. The frame count comes from the first channel, so the others must be at least as long.
// No channels give an empty result.
std::vector<double> interleave(const Channels& data)
{
    std::vector<double> out;
    const size_t frames = data.empty() ? 0 : data[0].size();
    for (size_t i = 0; i < frames; ++i)
        for (const auto& channel : data)
            out.push_back(channel[i]);
    return out;
}

// Everything libsndfile reads from a file, normalised to ±1 as the project reads.
struct SndfileRead
{
    // Zeroed because libsndfile expects the format field to be 0 when it opens a file for reading,
    // except for raw data.
    SF_INFO info{};
    Channels data;
    // Stays false when the file could not be opened; callers assert it before they use info and
    // data.
    bool ok = false;
};

// Reads a whole file through libsndfile and splits it into channels. A gtest ASSERT cannot be used
// in a function that returns a value, so a failed open is recorded with ADD_FAILURE and reported
// to the caller through ok.
SndfileRead readWithSndfile(const std::string& path)
{
    SndfileRead r;
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &r.info);
    if (!f)
    {
        ADD_FAILURE() << "libsndfile cannot open " << path << ": " << sf_strerror(nullptr);
        return r;
    }
    // One double per channel and frame. libsndfile scales integer samples to ±1 by default when it
    // reads them as doubles, which makes them comparable with the project's values.
    std::vector<double> frames(size_t(r.info.frames) * size_t(r.info.channels));
    const sf_count_t got = sf_readf_double(f, frames.data(), r.info.frames);
    EXPECT_EQ(got, r.info.frames);
    r.data.assign(size_t(r.info.channels), std::vector<double>(size_t(r.info.frames)));
    // Sample c of frame i lies at i * channels + c; in a stereo file the right sample of frame 3
    // is at index 7.
    for (sf_count_t i = 0; i < r.info.frames; ++i)
        for (int c = 0; c < r.info.channels; ++c)
            r.data[size_t(c)][size_t(i)] = frames[size_t(i) * size_t(r.info.channels) + size_t(c)];
    sf_close(f);
    r.ok = true;
    return r;
}

// Writes data, which must hold at least one channel, as a file of the given libsndfile format. The
// ASSERTs end just this helper and not the calling test, so callers find a file that was not
// written when they read it back.
void writeWithSndfile(const std::string& path, int format, int channels, int rate, const Channels& data)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    // Catches a combination of container, sample type, channels and rate that libsndfile cannot
    // write, and prints the format in hexadecimal, the base in which its constants are defined.
    ASSERT_TRUE(sf_format_check(&info)) << std::hex << format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const std::vector<double> frames = interleave(data);
    EXPECT_EQ(sf_writef_double(f, frames.data(), sf_count_t(data[0].size())), sf_count_t(data[0].size()));
    sf_close(f);
}

// \name libsndfile writes, the project reads

struct ForeignCase
{
    // Used as the test name suffix, so it must be unique and hold just letters, digits and
    // underscores.
    const char* name;
    int format;
    int channels;
    int rate;
    const char* magic; // the first four bytes of the file
    // Width of one stored sample, which the project's reader must report; for floating point files
    // it is 32 or 64.
    int physicalBits;
    bool isFloat;
    // The open's message for the compression types that the reader does not take.
    const char* error = "";
};

// Each row is a format for libsndfile to write and what the project's reader must then report.
// Rows that leave out the last field expect the open to succeed. The magic tells the containers
// apart, with two catches: WAV and WAVEX both begin with "RIFF", and W64 begins with the same
// letters in lower case.
const ForeignCase kForeignCases[] = {
    {"WavU8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, "RIFF", 8, false},
    {"Wav16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, "RIFF", 16, false},
    {"Wav24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, "RIFF", 24, false},
    {"Wav32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 96000, "RIFF", 32, false},
    {"WavFloat", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, "RIFF", 32, true},
    {"WavDouble", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 3, 22050, "RIFF", 64, true},
    {"WavexU8", SF_FORMAT_WAVEX | SF_FORMAT_PCM_U8, 2, 11025, "RIFF", 8, false},
    {"Wavex16", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 4, 44100, "RIFF", 16, false},
    {"Wavex24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 6, 48000, "RIFF", 24, false},
    {"Wavex32", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32, 2, 192000, "RIFF", 32, false},
    {"WavexFloat", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 2, 88200, "RIFF", 32, true},
    {"WavexDouble", SF_FORMAT_WAVEX | SF_FORMAT_DOUBLE, 1, 44100, "RIFF", 64, true},
    {"Rf64U8", SF_FORMAT_RF64 | SF_FORMAT_PCM_U8, 1, 8000, "RF64", 8, false},
    {"Rf64_16", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 44100, "RF64", 16, false},
    {"Rf64_24", SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 2, 48000, "RF64", 24, false},
    {"Rf64_32", SF_FORMAT_RF64 | SF_FORMAT_PCM_32, 1, 48000, "RF64", 32, false},
    {"Rf64Float", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 2, 96000, "RF64", 32, true},
    {"Rf64Double", SF_FORMAT_RF64 | SF_FORMAT_DOUBLE, 2, 44100, "RF64", 64, true},
    {"W64U8", SF_FORMAT_W64 | SF_FORMAT_PCM_U8, 1, 8000, "riff", 8, false},
    {"W64_16", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2, 44100, "riff", 16, false},
    {"W64_24", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 3, 48000, "riff", 24, false},
    {"W64_32", SF_FORMAT_W64 | SF_FORMAT_PCM_32, 2, 44100, "riff", 32, false},
    {"W64Float", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 2, 48000, "riff", 32, true},
    {"W64Double", SF_FORMAT_W64 | SF_FORMAT_DOUBLE, 1, 44100, "riff", 64, true},
    {"AiffS8", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1, 22050, "FORM", 8, false},
    {"Aiff16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 44100, "FORM", 16, false},
    {"Aiff24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2, 48000, "FORM", 24, false},
    {"Aiff32", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 3, 44100, "FORM", 32, false},
    {"AifcFloat", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, 44100, "FORM", 32, true},
    // libsndfile names doubles "FL64", which the reader refuses (it takes "fl64").
    {"AifcDouble", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, 1, 96000, "FORM", 64, true,
     "Unsupported AIFF file format."},
    {"AifcSowt16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 2, 44100, "FORM", 16, false},
    // Little-endian 24 and 32 bits are "42n1" and "23ni" in libsndfile, not "sowt".
    {"AifcLittle24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE, 1, 48000, "FORM", 24, false,
     "Unsupported AIFF file format."},
    {"AifcLittle32", SF_FORMAT_AIFF | SF_FORMAT_PCM_32 | SF_ENDIAN_LITTLE, 2, 44100, "FORM", 32, false,
     "Unsupported AIFF file format."},
};

class ForeignFileTest : public ::testing::TestWithParam<ForeignCase>
{
};

// Compares with what libsndfile reads back and not with the generated signal, because integer
// formats round the samples on writing. Both readers then decode the same bytes, so the samples
// must be equal to the last bit.
TEST_P(ForeignFileTest, ReadsTheSamplesLibsndfileReads)
{
    const ForeignCase& c = GetParam();
    CTempFolder folder;
    // The neutral extension says nothing about the container, so the format has to come from the
    // contents.
    const std::string path = folder.file("in.snd");
    // Longer than one buffer of the reader, and not a multiple of it.
    const Channels signal = testSignal(c.channels, CWaveFile::kBufferFrames + 4321, 0.95);
    writeWithSndfile(path, c.format, c.channels, c.rate, signal);
    const SndfileRead reference = readWithSndfile(path);
    ASSERT_TRUE(reference.ok);
    // Confirms that libsndfile wrote the container this row is meant to cover before the project's
    // reader is tried on it.
    EXPECT_EQ(idAt(readWholeFile(path), 0), c.magic);

    CWaveFile wave;
    // An empty message means success, so one comparison serves both the readable formats and the
    // refused ones.
    ASSERT_EQ(takeError(wave.openFile(cs(path))).message, c.error);
    // For a refused format the message is the whole result; there are no samples to compare.
    if (*c.error)
        return;
    EXPECT_EQ(wave.sampleRate, double(c.rate));
    EXPECT_EQ(wave.channelCount, c.channels);
    EXPECT_EQ(wave.frameCount, reference.info.frames);
    EXPECT_EQ(wave.physicalBits, c.physicalBits);
    EXPECT_EQ(wave.isFloat, c.isFloat);
    const Channels data = readAll(wave, 5000);
    // The sizes are asserted, not just expected, because the loops below index both arrays with
    // the counts of the first.
    ASSERT_EQ(data.size(), reference.data.size());
    for (size_t ch = 0; ch < data.size(); ++ch)
    {
        ASSERT_EQ(data[ch].size(), reference.data[ch].size());
        // ASSERT stops at the first difference; a wrong decoder would otherwise print one failure
        // for nearly every sample.
        for (size_t i = 0; i < data[ch].size(); ++i)
            ASSERT_EQ(data[ch][i], reference.data[ch][i]) << "channel " << ch << " frame " << i;
    }
    EXPECT_FALSE(takeError(wave.close()).failed);
}

INSTANTIATE_TEST_SUITE_P(Formats, ForeignFileTest, ::testing::ValuesIn(kForeignCases),
                         [](const auto& info) { return std::string(info.param.name); });

// \name The project writes, libsndfile reads

struct OwnCase
{
    const char* name;
    int channels;
    double rate;
    // Width of the stored sample, the container in which the significant bits sit.
    int physicalBits;
    // Significant bits, at most physicalBits: 20 in a 24-bit container for "Int20In24". The size
    // of a quantisation step in the test follows from this value.
    int realBits;
    bool isFloat;
    // Speaker mask of the extensible WAV header, one bit per channel position; 0x3 is front left
    // and right, 0x3F the six channels of 5.1. 0 means that no mask is given.
    uint64_t mask;
    // The container and sample type that libsndfile must recognise in the written file.
    int sndfileMajor;
    int sndfileSubtype;
};

// The rows show when the extensible header is expected: if the significant bits are fewer than the
// stored ones, or if a speaker mask is set. Otherwise a plain WAV header is expected, even for the
// three channels of "Float64". libsndfile reports the stored width, so "Int20In24" is PCM_24 to
// it.
const OwnCase kOwnCases[] = {
    {"U8Mono", 1, 8000, 8, 8, false, 0, SF_FORMAT_WAV, SF_FORMAT_PCM_U8},
    {"Int16Stereo", 2, 44100, 16, 16, false, 0, SF_FORMAT_WAV, SF_FORMAT_PCM_16},
    {"Int24Stereo", 2, 48000, 24, 24, false, 0, SF_FORMAT_WAV, SF_FORMAT_PCM_24},
    {"Int32Mono", 1, 96000, 32, 32, false, 0, SF_FORMAT_WAV, SF_FORMAT_PCM_32},
    {"Int20In24", 2, 48000, 24, 20, false, 0, SF_FORMAT_WAVEX, SF_FORMAT_PCM_24},
    {"Int24In32", 1, 44100, 32, 24, false, 0, SF_FORMAT_WAVEX, SF_FORMAT_PCM_32},
    {"Int12In16", 1, 44100, 16, 12, false, 0, SF_FORMAT_WAVEX, SF_FORMAT_PCM_16},
    {"Float32", 2, 44100, 32, 32, true, 0, SF_FORMAT_WAV, SF_FORMAT_FLOAT},
    {"Float64", 3, 48000, 64, 64, true, 0, SF_FORMAT_WAV, SF_FORMAT_DOUBLE},
    {"Int16WithMask", 2, 44100, 16, 16, false, 0x3, SF_FORMAT_WAVEX, SF_FORMAT_PCM_16},
    {"Int24Surround", 6, 48000, 24, 24, false, 0x3F, SF_FORMAT_WAVEX, SF_FORMAT_PCM_24},
    {"Float32WithMask", 2, 96000, 32, 32, true, 0x3, SF_FORMAT_WAVEX, SF_FORMAT_FLOAT},
};

class OwnFileTest : public ::testing::TestWithParam<OwnCase>
{
};

// Checks a written file in two ways: libsndfile and the project's reader must agree exactly on the
// samples, and those samples must lie near the signal that went in. The first finds reading
// errors, the second writing errors.
TEST_P(OwnFileTest, LibsndfileReadsTheSamplesWritten)
{
    const OwnCase& c = GetParam();
    CTempFolder folder;
    const std::string path = folder.file("out.wav");
    // Overloads on purpose at the ends, to see the clipping.
    Channels signal = testSignal(c.channels, 2 * CWaveFile::kBufferFrames + 99, 0.99);
    // Frames 10 and 11 of the first channel go beyond full scale in both directions. Integer files
    // must clip them, floating point files must keep them.
    signal[0][10] = 1.5;
    signal[0][11] = -1.5;
    CWaveFile writer;
    setFormat(writer, c.channels, c.rate, c.physicalBits, c.realBits, c.isFloat, c.mask);
    writeFile(writer, path, signal, 5003);

    const SndfileRead reference = readWithSndfile(path);
    ASSERT_TRUE(reference.ok);
    // libsndfile packs container, sample type and byte order into one number; the masks take out
    // the parts to compare.
    EXPECT_EQ(reference.info.format & SF_FORMAT_TYPEMASK, c.sndfileMajor);
    EXPECT_EQ(reference.info.format & SF_FORMAT_SUBMASK, c.sndfileSubtype);
    EXPECT_EQ(reference.info.samplerate, int(c.rate));
    EXPECT_EQ(reference.info.channels, c.channels);
    // Asserted because the loops below index the libsndfile data with the length of the signal.
    ASSERT_EQ(reference.info.frames, sf_count_t(signal[0].size()));

    CWaveFile reader;
    ASSERT_EQ(takeError(reader.openFile(cs(path))).message, "");
    // The significant bits and the mask are checked with the project's reader, since SF_INFO has
    // no field for either.
    EXPECT_EQ(reader.realBits, c.realBits);
    EXPECT_EQ(reader.physicalBits, c.physicalBits);
    EXPECT_EQ(reader.channelMask, c.mask);
    const Channels back = readAll(reader);

    // One step of the significant bits: dither within one, rounding within a half.
    const double step = c.isFloat ? 0.0 : std::ldexp(1.0, 1 - c.realBits);
    for (int ch = 0; ch < c.channels; ++ch)
    {
        for (size_t i = 0; i < signal[size_t(ch)].size(); ++i)
        {
            const double got = reference.data[size_t(ch)][i];
            // Exact even for integer files: dither and rounding happened at writing, and both
            // readers see the same stored values.
            ASSERT_EQ(back[size_t(ch)][i], got) << "channel " << ch << " frame " << i;
            // Integer files clip at -1 and one stored step below 1, so at 16 bits 1.5 becomes 1 -
            // 1/32768. A 32-bit float file rounds each value to float, and a 64-bit one keeps it
            // as it is.
            double expected = signal[size_t(ch)][i];
            if (!c.isFloat)
                expected = std::clamp(expected, -1.0, 1.0 - std::ldexp(1.0, 1 - c.physicalBits));
            else if (c.physicalBits == 32)
                expected = double(float(expected));
            // At 16 bits a step is 1/32768, which allows an error of 1.5/32768. The 12-bit row has
            // a step of 1/2048; its largest value, 1 - 1/2048, is still within the tolerance of
            // the expected 1 - 1/32768. Floating point files have a step of 0 and must match
            // exactly.
            ASSERT_NEAR(got, expected, 1.5 * step) << "channel " << ch << " frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, OwnFileTest, ::testing::ValuesIn(kOwnCases),
                         [](const auto& info) { return std::string(info.param.name); });

// \name Metadata

void fillMetadata(CWaveFile& wave)
{
    // Two tests share these values and repeat many of them as literals in their expectations, so a
    // change here has to be made there as well.
    wave.name = "Take 5";
    wave.author = "Engineer";
    wave.copyright = "(C) Nobody";
    wave.comment = "A comment of some length.";
    wave.software = "Quorvel test";
    // Tags without a member of their own go into the map under their four-letter RIFF INFO names:
    // IART is the artist, ICRD the creation date.
    wave.infoTags[CString("IART")] = CString("Artist");
    wave.infoTags[CString("ICRD")] = CString("2026-12-13");
    // Three different shapes of marker: a point with a label, a region of 480 frames, and a point
    // with an empty label. The id jumps from 2 to 7, so a writer or reader that renumbered them
    // would be noticed.
    const struct
    {
        uint64_t id;
        int64_t position;
        int64_t length;
        const char* label;
    } marks[] = {{1, 100, 0, "start"}, {2, 2500, 480, "verse"}, {7, 9000, 0, ""}};
    for (const auto& m : marks)
    {
        CWaveFile::CMarker& marker = wave.markers.add();
        marker.id = m.id;
        marker.position = m.position;
        marker.chunkId = zun::blockTag("data");
        marker.sampleOffset = m.position;
        marker.length = m.length;
        marker.label = m.label;
    }
    // The sampler and broadcast blocks are held by pointer, which is why the tests assert that
    // they are not null before looking inside.
    wave.samplerInfo = new CWaveFile::CSamplerInfo;
    wave.samplerInfo->midiUnityNote = 60;
    // Nanoseconds per sample: 1000000000 / 48000 is 20833 when rounded down.
    wave.samplerInfo->samplePeriod = 20833;
    CWaveFile::CSampleLoop& loop = wave.samplerInfo->loops.add();
    // Covers the same frames as marker 2. The end is the last frame of the loop, not the one after
    // it: 2500 + 480 - 1 = 2979.
    loop = {.cuePointId = 2, .type = 0, .start = 2500, .end = 2979, .fraction = 0, .playCount = 0};
    wave.samplerInfo->samplerData.setSize(3);
    std::memcpy(wave.samplerInfo->samplerData.data(), "abc", 3);
    wave.bwfInfo = new CWaveFile::CBWFInfo;
    wave.bwfInfo->description = "Broadcast description";
    wave.bwfInfo->originator = "Originator";
    wave.bwfInfo->originatorReference = "REF0001";
    wave.bwfInfo->originationDate = "2026-12-13";
    wave.bwfInfo->originationTime = "17:45:00";
    // 2 in the high 32 bits and 1 in the low ones, so a half that is lost or exchanged changes the
    // result.
    wave.bwfInfo->timeReference = (uint64_t(2) << 32) + 1;
    wave.bwfInfo->umid[0] = 0x42;
}

// Reads the written file first with the project's reader and then with libsndfile. The first pass
// shows that nothing is lost, the second that the data lies where another program looks for it.
TEST(WaveMetadataTest, WrittenMetadataReadsBackHereAndInLibsndfile)
{
    CTempFolder folder;
    const std::string path = folder.file("meta.wav");
    CWaveFile writer;
    setFormat(writer, 2, 48000, 24, 24, false);
    fillMetadata(writer);
    writeFile(writer, path, testSignal(2, 10000));

    CWaveFile reader;
    ASSERT_EQ(takeError(reader.openFile(cs(path))).message, "");
    EXPECT_EQ(utf8Of(reader.name), "Take 5");
    EXPECT_EQ(utf8Of(reader.author), "Engineer");
    EXPECT_EQ(utf8Of(reader.copyright), "(C) Nobody");
    EXPECT_EQ(utf8Of(reader.comment), "A comment of some length.");
    EXPECT_EQ(utf8Of(reader.software), "Quorvel test");
    ASSERT_EQ(reader.infoTags.count(), 2);
    EXPECT_EQ(utf8Of(reader.infoTags[CString("IART")]), "Artist");
    EXPECT_EQ(utf8Of(reader.infoTags[CString("ICRD")]), "2026-12-13");
    ASSERT_EQ(reader.markers.count(), 3);
    // Compares with the writer's markers by index, so their order has to survive as well.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(reader.markers[i].id, writer.markers[i].id);
        EXPECT_EQ(reader.markers[i].position, writer.markers[i].position);
        EXPECT_EQ(reader.markers[i].sampleOffset, writer.markers[i].sampleOffset);
        EXPECT_EQ(reader.markers[i].length, writer.markers[i].length);
        EXPECT_EQ(utf8Of(reader.markers[i].label), utf8Of(writer.markers[i].label));
    }
    ASSERT_NE(reader.samplerInfo, nullptr);
    EXPECT_EQ(reader.samplerInfo->midiUnityNote, 60u);
    EXPECT_EQ(reader.samplerInfo->samplePeriod, 20833u);
    ASSERT_EQ(reader.samplerInfo->loops.count(), 1);
    EXPECT_EQ(reader.samplerInfo->loops[0].start, 2500u);
    EXPECT_EQ(reader.samplerInfo->loops[0].end, 2979u);
    ASSERT_EQ(reader.samplerInfo->samplerData.size(), 3);
    EXPECT_EQ(std::memcmp(reader.samplerInfo->samplerData.data(), "abc", 3), 0);
    ASSERT_NE(reader.bwfInfo, nullptr);
    EXPECT_EQ(utf8Of(reader.bwfInfo->description), "Broadcast description");
    EXPECT_EQ(utf8Of(reader.bwfInfo->originator), "Originator");
    EXPECT_EQ(utf8Of(reader.bwfInfo->originatorReference), "REF0001");
    EXPECT_EQ(utf8Of(reader.bwfInfo->originationDate), "2026-12-13");
    EXPECT_EQ(utf8Of(reader.bwfInfo->originationTime), "17:45:00");
    EXPECT_EQ(reader.bwfInfo->timeReference, (uint64_t(2) << 32) + 1);
    EXPECT_EQ(reader.bwfInfo->version, 1);
    EXPECT_EQ(reader.bwfInfo->umid[0], 0x42);
    // fillMetadata sets no coding history. The line is made from the format (48000 Hz, 24 bits,
    // stereo) and the software name, and ends with a carriage return and a line feed.
    EXPECT_EQ(utf8Of(reader.bwfInfo->codingHistory), "A=PCM,F=48000,W=24,M=stereo,T=Quorvel test\r\n");

    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    // libsndfile's title is the name member here, and its artist is the IART tag. The author
    // member is a separate text and does not replace the artist.
    EXPECT_STREQ(sf_get_string(f, SF_STR_TITLE), "Take 5");
    EXPECT_STREQ(sf_get_string(f, SF_STR_COPYRIGHT), "(C) Nobody");
    EXPECT_STREQ(sf_get_string(f, SF_STR_COMMENT), "A comment of some length.");
    EXPECT_STREQ(sf_get_string(f, SF_STR_SOFTWARE), "Quorvel test");
    EXPECT_STREQ(sf_get_string(f, SF_STR_ARTIST), "Artist");
    EXPECT_STREQ(sf_get_string(f, SF_STR_DATE), "2026-12-13");
    SF_CUES cues{};
    ASSERT_EQ(sf_command(f, SFC_GET_CUE, &cues, sizeof(cues)), SF_TRUE);
    ASSERT_EQ(cues.cue_count, 3u);
    // Cue points keep the marker id in indx, so the second one has 2, which is the id and not its
    // place in the list.
    EXPECT_EQ(cues.cue_points[1].indx, 2);
    EXPECT_EQ(cues.cue_points[1].position, 2500u);
    EXPECT_EQ(cues.cue_points[2].position, 9000u);
    SF_BROADCAST_INFO bext{};
    ASSERT_EQ(sf_command(f, SFC_GET_BROADCAST_INFO, &bext, sizeof(bext)), SF_TRUE);
    EXPECT_STREQ(bext.description, "Broadcast description");
    EXPECT_STREQ(bext.originator, "Originator");
    // libsndfile hands out the 64-bit time reference as two 32-bit halves, here 1 and 2.
    EXPECT_EQ(bext.time_reference_low, 1u);
    EXPECT_EQ(bext.time_reference_high, 2u);
    // Built with the explicit size, so the comparison covers exactly the bytes that libsndfile
    // reports as history.
    EXPECT_EQ(std::string(bext.coding_history, bext.coding_history_size),
              "A=PCM,F=48000,W=24,M=stereo,T=Quorvel test\r\n");
    sf_close(f);
}

// The opposite direction: libsndfile writes texts, cue points, an instrument and broadcast data,
// and the project's reader has to place them in its own members.
TEST(WaveMetadataTest, LibsndfileMetadataIsRead)
{
    CTempFolder folder;
    const std::string path = folder.file("foreign.wav");
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // All metadata is set before the first samples are written. libsndfile requires this for the
    // broadcast data, and strings set later would not go into the header.
    sf_set_string(f, SF_STR_TITLE, "Foreign title");
    sf_set_string(f, SF_STR_ARTIST, "Foreign artist");
    sf_set_string(f, SF_STR_COMMENT, "Foreign comment");
    SF_CUES cues{};
    cues.cue_count = 2;
    for (int i = 0; i < 2; ++i)
    {
        // Gives ids 10 and 11 at frames 300 and 600. Ids that do not start at 0 or 1 show that the
        // reader keeps the stored numbers.
        cues.cue_points[i].indx = 10 + i;
        cues.cue_points[i].position = uint32_t(300 * (i + 1));
        cues.cue_points[i].fcc_chunk = int32_t(zun::blockTag("data"));
    }
    ASSERT_EQ(sf_command(f, SFC_SET_CUE, &cues, sizeof(cues)), SF_TRUE);
    // libsndfile stores an instrument in the sampler chunk of a WAV file, so the base note comes
    // back as the unity note and the loop count as playCount.
    SF_INSTRUMENT instrument{};
    instrument.basenote = 64;
    instrument.loop_count = 1;
    instrument.loops[0].mode = SF_LOOP_FORWARD;
    instrument.loops[0].start = 100;
    instrument.loops[0].end = 800;
    instrument.loops[0].count = 4;
    ASSERT_EQ(sf_command(f, SFC_SET_INSTRUMENT, &instrument, sizeof(instrument)), SF_TRUE);
    SF_BROADCAST_INFO bext{};
    std::strcpy(bext.description, "Foreign description");
    std::strcpy(bext.originator, "Foreign originator");
    // The high half stays 0 from the initialisation, so the whole 64-bit reference is 44100.
    bext.time_reference_low = 44100;
    ASSERT_EQ(sf_command(f, SFC_SET_BROADCAST_INFO, &bext, sizeof(bext)), SF_TRUE);
    const std::vector<double> frames = interleave(testSignal(2, 1000));
    sf_writef_double(f, frames.data(), 1000);
    // Closing completes the file, so it has to come before the project's reader opens it.
    sf_close(f);

    CWaveFile wave;
    ASSERT_EQ(takeError(wave.openFile(cs(path))).message, "");
    EXPECT_EQ(wave.frameCount, 1000);
    EXPECT_EQ(utf8Of(wave.name), "Foreign title");
    EXPECT_EQ(utf8Of(wave.comment), "Foreign comment");
    EXPECT_EQ(utf8Of(wave.infoTags[CString("IART")]), "Foreign artist");
    ASSERT_EQ(wave.markers.count(), 2);
    EXPECT_EQ(wave.markers[0].id, 10u);
    EXPECT_EQ(wave.markers[0].position, 300);
    EXPECT_EQ(wave.markers[1].position, 600);
    ASSERT_NE(wave.samplerInfo, nullptr);
    EXPECT_EQ(wave.samplerInfo->midiUnityNote, 64u);
    ASSERT_EQ(wave.samplerInfo->loops.count(), 1);
    EXPECT_EQ(wave.samplerInfo->loops[0].start, 100u);
    // libsndfile stores the last frame of the loop.
    EXPECT_EQ(wave.samplerInfo->loops[0].end, 799u);
    EXPECT_EQ(wave.samplerInfo->loops[0].playCount, 4u);
    ASSERT_NE(wave.bwfInfo, nullptr);
    EXPECT_EQ(utf8Of(wave.bwfInfo->description), "Foreign description");
    EXPECT_EQ(utf8Of(wave.bwfInfo->originator), "Foreign originator");
    EXPECT_EQ(wave.bwfInfo->timeReference, 44100u);
}

// Copies format, texts and markers from a 48000 Hz file to one at 96000 Hz. Values counted in
// frames must double so that they keep their place in time, while texts stay the same.
TEST(WaveMetadataTest, CopiedMetadataFollowsTheNewRate)
{
    CTempFolder folder;
    const std::string source = folder.file("source.wav");
    const std::string target = folder.file("target.wav");
    CWaveFile writer;
    setFormat(writer, 2, 48000, 16, 16, false);
    fillMetadata(writer);
    writeFile(writer, source, testSignal(2, 12000));

    CWaveFile in;
    ASSERT_EQ(takeError(in.openFile(cs(source))).message, "");
    CWaveFile out;
    // The copied format brings the source's settings; the rate is then replaced before the markers
    // are copied, so that source and target rates already differ by the factor 2 at that point.
    out.copyFormat(in);
    out.sampleRate = 96000;
    out.copyTexts(in);
    out.copyMarkers(in);
    writeFile(out, target, testSignal(2, 24000));

    CWaveFile back;
    ASSERT_EQ(takeError(back.openFile(cs(target))).message, "");
    EXPECT_EQ(back.sampleRate, 96000.0);
    EXPECT_EQ(utf8Of(back.name), "Take 5");
    EXPECT_EQ(utf8Of(back.infoTags[CString("ICRD")]), "2026-12-13");
    ASSERT_EQ(back.markers.count(), 3);
    // 2500 * 2 = 5000 for the position, and 480 * 2 = 960 for the length.
    EXPECT_EQ(back.markers[1].position, 5000);
    EXPECT_EQ(back.markers[1].length, 960);
    EXPECT_EQ(utf8Of(back.markers[1].label), "verse");
    ASSERT_NE(back.samplerInfo, nullptr);
    EXPECT_EQ(back.samplerInfo->loops[0].start, 5000u);
    // The inclusive loop end is scaled by itself, 2979 * 2 = 5958. Scaling start and length and
    // then subtracting one would give 5959.
    EXPECT_EQ(back.samplerInfo->loops[0].end, 5958u);
    ASSERT_NE(back.bwfInfo, nullptr);
    // The time reference counts samples too, so it doubles, and the doubling has to be done in 64
    // bits.
    EXPECT_EQ(back.bwfInfo->timeReference, ((uint64_t(2) << 32) + 1) * 2);
    // The source's history line, then the one of this file.
    EXPECT_EQ(utf8Of(back.bwfInfo->codingHistory), "A=PCM,F=48000,W=16,M=stereo,T=Quorvel test\r\n"
                                                   "A=PCM,F=96000,W=16,M=stereo,T=Quorvel test\r\n");
}

// \name RF64 beyond 4 GiB, in a sparse file

TEST(WaveRF64Test, FileBeyond4GiBBecomesRF64AndReadsBack)
{
    CTempFolder folder;
    const std::string path = folder.file("big.wav");
    CWaveFile writer;
    // Two channels of 16 bits make 4 bytes per frame, the factor used below to turn frames into
    // bytes.
    setFormat(writer, 2, 48000, 16, 16, false);
    zun::CWaveFile::CMarker& marker = writer.markers.add();
    marker.id = 1;
    marker.position = 5;
    marker.chunkId = zun::blockTag("data");
    marker.label = "near the start";
    ASSERT_EQ(takeError(writer.createFile(cs(path))).message, "");
    const Channels head = testSignal(2, CWaveFile::kBufferFrames, 0.5, 1);
    const double* pointers[2] = {head[0].data(), head[1].data()};
    ASSERT_EQ(takeError(writer.writeSamples(pointers, CWaveFile::kBufferFrames)).message, "");
    // Exactly one buffer of frames was written, so nothing may be left waiting in memory.
    // Remaining samples would otherwise land behind the hole instead of before it.
    ASSERT_EQ(writer.bufferPos, 0u);
    // Leave a hole of just over 4 GiB of frames: the file system keeps it sparse.
    const int64_t holeFrames = (int64_t(1) << 30) + 12345;
    // The hole is 2^30 + 12345 frames of 4 bytes, which is 4 GiB and 49380 bytes; this alone is
    // more than a 32-bit size can express.
    int64_t position = 0;
    ASSERT_FALSE(takeError(writer.fileWriter.getPosition(position)).failed);
    // Moves the underlying writer directly, without the wave file knowing. The skipped bytes take
    // no part in writeSamples and read as zeros.
    ASSERT_FALSE(takeError(writer.fileWriter.setPosition(position + holeFrames * 4)).failed);
    // Counts the skipped frames by hand, since the seek went past the wave file's own counting and
    // the final sizes must include them.
    writer.framePos += holeFrames;
    const Channels tail = testSignal(2, 1000, 0.5, 2);
    const double* tailPointers[2] = {tail[0].data(), tail[1].data()};
    ASSERT_EQ(takeError(writer.writeSamples(tailPointers, 1000)).message, "");
    // Has to come before the header is examined: the final length is known just at this point, and
    // the file must by then have turned from RIFF into RF64.
    ASSERT_EQ(takeError(writer.finalizeFile()).message, "");

    const int64_t frames = CWaveFile::kBufferFrames + holeFrames + 1000;
    std::ifstream in(path, std::ios::binary);
    Bytes header(64);
    in.read(reinterpret_cast<char*>(header.data()), 64);
    EXPECT_EQ(idAt(header, 0), "RF64");
    // In RF64 the 32-bit size field holds all ones as a sign that the real size is in the ds64
    // chunk.
    EXPECT_EQ(get32(header, 4), 0xFFFFFFFFu);
    EXPECT_EQ(idAt(header, 12), "ds64");
    // Three 64-bit numbers and a 32-bit table length make 3 * 8 + 4 = 28 bytes, so the table has
    // no entries.
    EXPECT_EQ(get32(header, 16), 28u);
    const uint64_t dataBytes = uint64_t(frames) * 4;
    // The contents of ds64 begin at byte 20 with the RIFF size; the data size follows at 28 and
    // the frame count at 36. Each is little-endian, low half first. The shift binds tighter than
    // the bitwise or, so the high half is moved before the two are joined.
    EXPECT_EQ(get32(header, 28) | uint64_t(get32(header, 32)) << 32, dataBytes);
    EXPECT_EQ(get32(header, 36) | uint64_t(get32(header, 40)) << 32, uint64_t(frames));

    CWaveFile reader;
    ASSERT_EQ(takeError(reader.openFile(cs(path))).message, "");
    EXPECT_TRUE(reader.isRF64);
    EXPECT_TRUE(reader.sizesInDs64);
    EXPECT_EQ(reader.frameCount, frames);
    EXPECT_EQ(reader.dataSize, int64_t(dataBytes));
    ASSERT_EQ(reader.markers.count(), 1);
    EXPECT_EQ(utf8Of(reader.markers[0].label), "near the start");
    // Goes straight to the last 1000 frames, which avoids reading through the hole and tests a
    // seek beyond 4 GiB.
    ASSERT_EQ(takeError(reader.setSamplePos(frames - 1000)).message, "");
    const Channels back = readAll(reader);
    ASSERT_EQ(back[0].size(), 1000u);
    // One and a half steps of 16 bits, the same allowance for dither and rounding as in the tests
    // of written files.
    EXPECT_NEAR(back[0][999], tail[0][999], 1.5 / 32768);
    EXPECT_NEAR(back[1][0], tail[1][0], 1.5 / 32768);

    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_RF64);
    EXPECT_EQ(info.frames, frames);
    ASSERT_EQ(sf_seek(f, frames - 1000, SEEK_SET), frames - 1000);
    std::vector<double> last(2000);
    ASSERT_EQ(sf_readf_double(f, last.data(), 1000), 1000);
    // The 2000 values are interleaved, so index 0 is the left sample of the first tail frame and
    // index 1999 the right sample of the last one. Both readers decode the same bytes and must
    // agree exactly.
    EXPECT_EQ(last[0], back[0][0]);
    EXPECT_EQ(last[1999], back[1][999]);
    sf_close(f);
}

// \name The fuzz target's seeds

TEST(WaveCorpusTest, EverySeedOpensAndReads)
{
    int files = 0;
    // The folder is set by the build and is not searched recursively. Each entry in it is opened
    // as a wave file, so anything else placed there makes the test fail.
    for (const auto& entry : std::filesystem::directory_iterator(ZUN_WAVE_CORPUS))
    {
        // Adds the path to failure messages, which would otherwise not tell which seed was at
        // fault.
        SCOPED_TRACE(entry.path().string());
        CWaveFile wave;
        ASSERT_EQ(takeError(wave.openFile(cs(entry.path().string()))).message, "");
        const Channels data = readAll(wave);
        // The number of frames actually read must match the header's count, and a seed without
        // frames is rejected.
        EXPECT_EQ(int64_t(data[0].size()), wave.frameCount);
        EXPECT_GT(wave.frameCount, 0);
        ++files;
    }
    // Without a lower limit an empty folder would pass, as the loop body would not run at all.
    EXPECT_GE(files, 10);
}

} // namespace
