// The spectrum of an audio file, against windowed magnitude spectra that FFTW
// computes here from the same samples; the progress reports, cancelling, and
// the formats and arguments that must fail before the first read.
#include "SpectrumViewFixture.h"

#include "Audio/Processes/CModSpectrumModule.h"
#include "Audio/Runtime/CAudioVizData.h"
#include "Other/Wave/CWaveFile.h"
#include "UI/Controls/Analysis/CSpectrumData.h"

#include <fftw3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace
{

using namespace spectest;

namespace fs = std::filesystem;

using Channels = std::vector<std::vector<double>>;

// Records what the analysis reports; cancels after a number of reports.
class RecordingProgress : public CSpectrumProgress
{
public:
    // Returning null means no error, so a report by itself never stops the analysis; only
    // isCancelled does.
    CError* setProgress(double fraction) override
    {
        reports.push_back(fraction);
        return nullptr;
    }
    // With -1 this never cancels. With 0 it is true before any report, and with 1 it turns true
    // once the first report has been recorded.
    bool isCancelled() const override { return cancelAfter >= 0 && int(reports.size()) >= cancelAfter; }

    std::vector<double> reports;
    int cancelAfter = -1;
};

// Gives each test its own folder, named after the process and the test, so that test processes
// running at the same time do not overwrite each other's wave file.
class AudioFileTest : public SpectrumViewTest
{
protected:
    void SetUp() override
    {
        SpectrumViewTest::SetUp();
        folder = fs::temp_directory_path() / ("spectrum-audio-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        // The name of a parameterized test contains a slash, so the path can be two levels deep
        // and needs the call that creates parents as well.
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        fs::remove_all(folder);
        SpectrumViewTest::TearDown();
    }

    // Loads a view holding a single spectrum and returns it. A failed load is only recorded here,
    // because ASSERT cannot be used in a function that returns a value; callers check for null
    // before going on.
    CSpectrum* spectrum()
    {
        EXPECT_EQ(load({node("ui:spectrum", "s", liveAttrs(), spectrumLists())}), "");
        return find("s");
    }

    // A wave file of the channels (64-bit floats keep every sample exactly).
    std::string writeWave(const Channels& channels, double rate, int bits = 64)
    {
        // The name is fixed, so a test has one wave file at a time.
        const std::string path = (folder / "in.wav").string();
        CWaveFile wave;
        wave.channelCount = int32_t(channels.size());
        wave.sampleRate = rate;
        // Only 64 bits selects floats; other sizes, such as the 16 bits of the long file, are
        // written as integers and lose precision.
        wave.isFloat = bits == 64;
        wave.physicalBits = bits;
        wave.realBits = bits;
        // Bytes per frame over all channels: two channels of 64 bits give 2 * 64 / 8 = 16.
        wave.blockAlign = wave.channelCount * bits / 8;
        EXPECT_EQ(errorText(wave.createFile(CString(path.c_str()))), "");
        // One pointer per channel, borrowed from the caller's vectors. The frame count comes from
        // the first channel, so there must be at least one and none may be shorter than it.
        std::vector<const double*> pointers;
        for (const auto& c : channels)
            pointers.push_back(c.data());
        EXPECT_EQ(errorText(wave.writeSamples(pointers.data(), int32_t(channels[0].size()))), "");
        // The file has to be finalized before the path is handed out, since the tests open it for
        // reading straight away.
        EXPECT_EQ(errorText(wave.finalizeFile()), "");
        return path;
    }

    fs::path folder;
};

std::vector<double> sine(size_t n, double frequency, double rate, double amplitude)
{
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate);
    return out;
}

// The seed is fixed by the caller, so every run analyses the same samples and a failure can be
// repeated.
std::vector<double> noise(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-0.5, 0.5);
    std::vector<double> out(n);
    for (double& v : out)
        v = d(gen);
    return out;
}

// Frames every hop samples over the file followed by one block of silence
// (the reader's end), each the last n samples with zeros before the start;
// magnitudes averaged over all channels and frames, or their maxima.
std::vector<double> reference(const Channels& channels, uint32_t n, uint32_t hop, int32_t window, bool maxima)
{
    std::vector<double> w(n);
    // The window comes from the library and is not computed independently, so a comparison with
    // this reference checks framing, transform and averaging, but not the shape of the window.
    zun::CModSpectrumModule::makeAnalysisWindow(window, w.data(), n);
    // The extra 16384 samples are the silent block. For 50386 samples and a hop of 2048 the total
    // is 66770, which gives 32 frames per channel; a rest shorter than a hop makes no frame.
    const size_t total = channels[0].size() + 16384;
    double* in = fftw_alloc_real(n);
    fftw_complex* out = fftw_alloc_complex(n / 2 + 1);
    // The plan is tied to these two arrays, so each frame is written into the same input.
    // FFTW_ESTIMATE plans without running trial transforms.
    fftw_plan plan = fftw_plan_dft_r2c_1d(int(n), in, out, FFTW_ESTIMATE);
    std::vector<double> acc(n / 2 + 1, 0.0);
    size_t frames = 0;
    for (const auto& x : channels)
        for (size_t end = hop; end <= total; end += hop)
        {
            for (uint32_t i = 0; i < n; ++i)
            {
                // Signed, because early frames reach back before the start: with 4096 points and a
                // hop of 2048 the first frame begins at -2048, and its first half is zeros.
                // Positions past the end read as zero too.
                const std::ptrdiff_t at = std::ptrdiff_t(end) - std::ptrdiff_t(n) + std::ptrdiff_t(i);
                in[i] = (at >= 0 && size_t(at) < x.size() ? x[size_t(at)] : 0.0) * w[i];
            }
            fftw_execute(plan);
            for (uint32_t k = 0; k <= n / 2; ++k)
            {
                // A real transform of n points yields n / 2 + 1 bins. The magnitude is left
                // unscaled, as FFTW returns it.
                const double m = std::hypot(out[k][0], out[k][1]);
                acc[k] = maxima ? std::max(acc[k], m) : acc[k] + m;
            }
            // Counts over all channels, so the mean below weighs each channel equally: two
            // channels of 32 frames are divided by 64. Maxima are not divided.
            ++frames;
        }
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    if (!maxima)
        for (double& v : acc)
            v /= double(frames);
    return acc;
}

// Levels below this are rounding noise of either transform.
constexpr double kFloorDb = -200.0;

double levelDb(double magnitude)
{
    // The logarithm of a zero magnitude is minus infinity; the floor turns it into -200 so that
    // two silent bins compare as equal.
    return std::max(20.0 * std::log10(magnitude), kFloorDb);
}

// One analysis to run and the header it must leave. The stored type is listed apart from the
// requested one because the two can differ: 3 is stored as 1, and 4 as 2.
struct AnalysisCase
{
    const char* name;
    int channels;
    int32_t type;
    int32_t window;
    uint32_t storedType;
    const char* group;
    const char* names;
};

class AnalysisTest : public AudioFileTest, public testing::WithParamInterface<AnalysisCase>
{
};

TEST_P(AnalysisTest, StoresTheSpectrumOfTheWholeFile)
{
    const AnalysisCase& k = GetParam();
    CSpectrum* s = spectrum();
    ASSERT_NE(s, nullptr);
    constexpr double kRate = 48000.0;
    constexpr size_t kFrames = 3 * 16384 + 1234;
    // A sine, noise, and a sine with noise: levels far apart across the bins.
    Channels channels;
    for (int c = 0; c < k.channels; ++c)
    {
        // Even channels are sines at 1003.7 Hz, 3003.7 Hz and so on, odd ones noise. At 48000 /
        // 4096, about 11.7 Hz per bin, these sines fall between bins, so their energy spreads and
        // the window's effect shows in many bins.
        if (c % 2 == 0)
            channels.push_back(sine(kFrames, 1000.0 * (c + 1) + 3.7, kRate, 0.5));
        else
            channels.push_back(noise(kFrames, unsigned(c)));
    }
    const std::string path = writeWave(channels, kRate);
    CWaveFile reader;
    ASSERT_EQ(errorText(reader.openFile(CString(path.c_str()))), "");
    RecordingProgress progress;
    CByteBuffer bytes;
    bool stored = false;
    ASSERT_EQ(errorText(s->analyzeAudioSpectrum(reader, &progress, k.type, 4096, k.window, nullptr, 0.5,
                                                bytes, stored)),
              "");
    ASSERT_TRUE(stored);
    // The bytes are decoded again through CSpectrumData, so the checks below cover the stored form
    // and not just values in memory.
    CSpectrumData data;
    ASSERT_EQ(errorText(data.loadFromBuffer(bytes)), "");
    EXPECT_EQ(data.sampleRate, kRate);
    EXPECT_EQ(data.fftSize, 4096u);
    EXPECT_EQ(data.analysisType, k.storedType);
    EXPECT_EQ(data.windowType, uint32_t(k.window));
    // The time is the length of the file itself, 50386 / 48000 or about 1.05 s, without the
    // silence added at the end.
    EXPECT_DOUBLE_EQ(data.analysisTime, double(kFrames) / kRate);
    EXPECT_EQ(str(data.groupName), k.group);
    EXPECT_EQ(str(data.channelNames), k.names);

    CAudioVizDataSpectrum frame;
    CString group, names;
    data.getSpectrum(frame, group, names);
    ASSERT_EQ(frame.bins.count(), 2049);
    // A 50 % overlap of 4096 points is a hop of 2048 samples.
    const std::vector<double> want = reference(channels, 4096, 2048, k.window, k.storedType == 1);
    // Levels are stored in steps, so rounding alone may move one by half a step; the 1e-6 allows
    // for floating-point error. Each bin outside that is counted, but only the first five are
    // printed, which keeps a general failure readable.
    int worse = 0;
    for (int i = 0; i < 2049; ++i)
        if (std::fabs(levelDb(frame.bins[i]) - levelDb(want[size_t(i)])) > data.levelStep / 2 + 1e-6 &&
            ++worse <= 5)
            ADD_FAILURE() << "bin " << i << ": " << levelDb(frame.bins[i]) << " dB, want "
                          << levelDb(want[size_t(i)]);
    EXPECT_EQ(worse, 0);

    // Every percent at most once, rising, up to the whole file.
    ASSERT_FALSE(progress.reports.empty());
    EXPECT_LE(progress.reports.size(), 100u);
    EXPECT_TRUE(std::is_sorted(progress.reports.begin(), progress.reports.end()));
    EXPECT_DOUBLE_EQ(progress.reports.back(), 1.0);
}

// Types 1 and 3 keep maxima; 0, 2 and 4 average. The unknown type 9 averages as well but is stored
// unchanged as 9. Channels after the second are named by number, and more than two form the group
// Multi.
INSTANTIATE_TEST_SUITE_P(Cases, AnalysisTest,
                         testing::Values(AnalysisCase{"MonoAverage", 1, 0, 0, 2, "Mono", "L"},
                                         AnalysisCase{"StereoAverage", 2, 2, 1, 2, "Stereo", "L+R"},
                                         AnalysisCase{"MonoMaxima", 1, 1, 2, 1, "Mono", "L"},
                                         AnalysisCase{"StereoRunningMaxima", 2, 3, 3, 1, "Stereo", "L+R"},
                                         AnalysisCase{"SigmaIsStoredAsAverage", 4, 4, 0, 2, "Multi",
                                                      "L+R+3+4"},
                                         AnalysisCase{"UnknownTypeAverages", 3, 9, 1, 9, "Multi", "L+R+3"}),
                         [](const testing::TestParamInfo<AnalysisCase>& info)
                         { return std::string(info.param.name); });

TEST_F(AudioFileTest, LongFileReportsAtMostAHundredTimes)
{
    CSpectrum* s = spectrum();
    ASSERT_NE(s, nullptr);
    // 250 blocks: a percent every two and a half blocks.
    const std::string path = writeWave({noise(250 * 16384 + 7, 5)}, 44100.0, 16);
    CWaveFile reader;
    ASSERT_EQ(errorText(reader.openFile(CString(path.c_str()))), "");
    RecordingProgress progress;
    CByteBuffer bytes;
    bool stored = false;
    // An overlap of 0 makes the hop equal to the 64 points, which keeps the transforms over four
    // million samples short.
    ASSERT_EQ(errorText(s->analyzeAudioSpectrum(reader, &progress, 0, 64, 0, nullptr, 0.0, bytes, stored)),
              "");
    EXPECT_TRUE(stored);
    EXPECT_LE(progress.reports.size(), 100u);
    // The lower bound matters as much as the upper one: an analysis that reported only at the end
    // would pass the other checks.
    EXPECT_GE(progress.reports.size(), 90u);
    EXPECT_TRUE(std::is_sorted(progress.reports.begin(), progress.reports.end()));
    EXPECT_DOUBLE_EQ(progress.reports.back(), 1.0);
}

TEST_F(AudioFileTest, CancelStoresNothing)
{
    CSpectrum* s = spectrum();
    ASSERT_NE(s, nullptr);
    const std::string path = writeWave({noise(4 * 16384, 1)}, 48000.0);
    // Each row sets one way to cancel and the reports expected before it takes effect. The
    // caller's flag is already set when the call starts, so nothing is reported; a bar that
    // cancels after one report gets exactly that one.
    struct Case
    {
        const char* why;
        uint8_t callerFlag;
        int cancelAfter;
        size_t reports;
    };
    for (const Case& c : {Case{"the caller's flag", 1, -1, 0}, Case{"the bar's flag", 0, 1, 1},
                          Case{"the bar at once", 0, 0, 0}})
    {
        CWaveFile reader;
        ASSERT_EQ(errorText(reader.openFile(CString(path.c_str()))), "");
        RecordingProgress progress;
        progress.cancelAfter = c.cancelAfter;
        // The buffer starts with three known bytes and the result flag as true, so the test
        // notices both a buffer that was cleared or written and a flag that was never set.
        CByteBuffer bytes(3);
        std::memset(bytes.data(), 0x5A, 3);
        bool stored = true;
        // Cancelling is not an error: the call returns none, and only the flag tells the caller
        // that there is no result.
        EXPECT_EQ(errorText(s->analyzeAudioSpectrum(reader, &progress, 0, 1024, 0, &c.callerFlag, 0.5, bytes,
                                                    stored)),
                  "")
            << c.why;
        EXPECT_FALSE(stored) << c.why;
        ASSERT_EQ(bytes.size(), 3) << c.why;
        EXPECT_EQ(bytes.data()[0], 0x5A) << c.why;
        EXPECT_EQ(progress.reports.size(), c.reports) << c.why;
    }
    // Through the item operation too: nothing reaches a (missing) item.
    CWaveFile reader;
    ASSERT_EQ(errorText(reader.openFile(CString(path.c_str()))), "");
    const uint8_t flag = 1;
    EXPECT_EQ(errorText(s->analyzeAudioFile(reader, nullptr, 0, 1024, 0, nullptr, 0, &flag, 0.5)), "");
}

// A reader whose format fields and deliveries the test sets.
class ScriptedReader : public CWaveFile
{
public:
    // Counts every call, failing ones included, since the tests use the count to prove that
    // nothing was read. Delivers a constant 0.25 until the total is used up: asked for 16384
    // frames at a time with a total of 20000, it gives 16384, then 3616, then the end.
    CError* readSamples(double* const* channels, uint32_t frames, uint32_t* framesRead) override
    {
        ++reads;
        if (fail)
            return raiseError("@zunstr_Test_read Broken medium.");
        if (delivered >= total)
        {
            *framesRead = stall ? 0 : kEndOfData;
            return nullptr;
        }
        const uint32_t n = uint32_t(std::min<int64_t>(frames, total - delivered));
        for (int32_t c = 0; c < channelCount; ++c)
            std::fill(channels[c], channels[c] + n, 0.25);
        delivered += n;
        *framesRead = n;
        return nullptr;
    }

    int reads = 0;
    // What the reader really delivers, independent of the frameCount it states; the tests set the
    // two apart on purpose.
    int64_t total = 0;
    int64_t delivered = 0;
    bool stall = false;
    bool fail = false;
};

// One input that must be refused. The format fields are set directly on the reader, so values that
// no real file would hold, such as a NaN rate, can be tried.
struct BadCase
{
    const char* name;
    uint32_t fftSize;
    double overlap;
    int32_t channels;
    int64_t frames;
    double rate;
    bool stall;
    bool fail;
    const char* error;
    bool readsBefore; // the error comes only from reading
};

class BadAnalysisTest : public AudioFileTest, public testing::WithParamInterface<BadCase>
{
};

TEST_P(BadAnalysisTest, FailsAndStoresNothing)
{
    const BadCase& k = GetParam();
    CSpectrum* s = spectrum();
    ASSERT_NE(s, nullptr);
    ScriptedReader reader;
    reader.channelCount = k.channels;
    reader.frameCount = k.frames;
    reader.sampleRate = k.rate;
    // Always 20000, whatever the row states. The stalling row states 40000, so the analysis still
    // expects samples when the reader dries up.
    reader.total = 20000;
    reader.stall = k.stall;
    reader.fail = k.fail;
    RecordingProgress progress;
    CByteBuffer bytes;
    // Starts as true so that the check for false proves the call resets it on failure.
    bool stored = true;
    const std::string e = errorText(
        s->analyzeAudioSpectrum(reader, &progress, 0, k.fftSize, 0, nullptr, k.overlap, bytes, stored));
    EXPECT_NE(e.find(k.error), std::string::npos) << e;
    EXPECT_FALSE(stored);
    EXPECT_EQ(bytes.size(), 0);
    // Bad arguments and formats must be found before the first read, which leaves the reader's
    // position untouched; only the stall and the read error can appear later.
    if (k.readsBefore)
        EXPECT_GT(reader.reads, 0);
    else
        EXPECT_EQ(reader.reads, 0);
    // A stalled reader ends after a few reads, not never.
    EXPECT_LT(reader.reads, 20);
    // The item operation returns the same error.
    ScriptedReader again;
    // A new reader is needed, as the first one may already have delivered its samples.
    again.channelCount = k.channels;
    again.frameCount = k.frames;
    again.sampleRate = k.rate;
    again.total = 20000;
    again.stall = k.stall;
    again.fail = k.fail;
    EXPECT_NE(errorText(s->analyzeAudioFile(again, nullptr, 0, k.fftSize, 0, nullptr, 0, nullptr, k.overlap))
                  .find(k.error),
              std::string::npos);
}

// Parts of the messages, searched for within the whole text, so wording around them may change.
constexpr const char* kSizeError = "is not a power of two";
constexpr const char* kHopError = "The overlap leaves no step";
constexpr const char* kFormatError = "The audio file has no channels";

// 1 << 21 is a power of two but lies above the largest size accepted, and 1 << 31 would turn
// negative as a signed 32-bit number. A full overlap makes the hop 0, and -0.5 makes it 1536, more
// than the 1024 points. NaN fails every ordered comparison, so a plain range test written the
// wrong way round would let it through.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadAnalysisTest,
    testing::Values(
        BadCase{"SizeZero", 0, 0.5, 1, 20000, 48000.0, false, false, kSizeError, false},
        BadCase{"SizeOne", 1, 0.5, 1, 20000, 48000.0, false, false, kSizeError, false},
        BadCase{"SizeNotPowerOfTwo", 3000, 0.5, 1, 20000, 48000.0, false, false, kSizeError, false},
        BadCase{"SizeBeyondAFrame", 1u << 21, 0.5, 1, 20000, 48000.0, false, false, kSizeError, false},
        BadCase{"SizeTopBit", 1u << 31, 0.5, 1, 20000, 48000.0, false, false, kSizeError, false},
        BadCase{"FullOverlap", 1024, 1.0, 1, 20000, 48000.0, false, false, kHopError, false},
        BadCase{"HopBeyondSize", 1024, -0.5, 1, 20000, 48000.0, false, false, kHopError, false},
        BadCase{"OverlapNaN", 1024, std::nan(""), 1, 20000, 48000.0, false, false, kHopError, false},
        BadCase{"NoChannels", 1024, 0.5, 0, 20000, 48000.0, false, false, kFormatError, false},
        BadCase{"NoFrames", 1024, 0.5, 1, 0, 48000.0, false, false, kFormatError, false},
        BadCase{"RateZero", 1024, 0.5, 1, 20000, 0.0, false, false, kFormatError, false},
        BadCase{"RateNegative", 1024, 0.5, 1, 20000, -48000.0, false, false, kFormatError, false},
        BadCase{"RateInfinite", 1024, 0.5, 1, 20000, INFINITY, false, false, kFormatError, false},
        BadCase{"RateNaN", 1024, 0.5, 1, 20000, std::nan(""), false, false, kFormatError, false},
        BadCase{"ReaderStalls", 1024, 0.5, 2, 40000, 48000.0, true, false, "delivers no more samples", true},
        BadCase{"ReadError", 1024, 0.5, 2, 20000, 48000.0, false, true, "Broken medium.", true}),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST_F(AudioFileTest, ScriptedReaderEndsAtItsMarker)
{
    // A reader that ends with its marker right after a full block: the silence
    // after the end still enters the frames, and the time is the format's length.
    CSpectrum* s = spectrum();
    ASSERT_NE(s, nullptr);
    ScriptedReader reader;
    reader.channelCount = 1;
    reader.frameCount = 20000;
    reader.sampleRate = 8000.0;
    reader.total = 20000;
    CByteBuffer bytes;
    bool stored = false;
    // An overlap of 0.75 on 256 points gives the hop of 64 used for the reference. The null
    // progress shows that reporting is optional.
    ASSERT_EQ(errorText(s->analyzeAudioSpectrum(reader, nullptr, 2, 256, 1, nullptr, 0.75, bytes, stored)),
              "");
    ASSERT_TRUE(stored);
    CSpectrumData data;
    ASSERT_EQ(errorText(data.loadFromBuffer(bytes)), "");
    CAudioVizDataSpectrum frame;
    CString group, names;
    data.getSpectrum(frame, group, names);
    ASSERT_EQ(frame.bins.count(), 129);
    const std::vector<double> want = reference({std::vector<double>(20000, 0.25)}, 256, 64, 1, false);
    // A constant signal has its energy in bin 0; bin 3 gets mostly what the edges of the signal
    // spread, so it reacts to a missing or extra frame at either end.
    EXPECT_NEAR(levelDb(frame.bins[0]), levelDb(want[0]), data.levelStep / 2 + 1e-6);
    EXPECT_NEAR(levelDb(frame.bins[3]), levelDb(want[3]), data.levelStep / 2 + 1e-6);
    // The stated 20000 frames at 8000 Hz.
    EXPECT_DOUBLE_EQ(data.analysisTime, 2.5);
}

TEST_F(AudioFileTest, HugeStatedLengthReportsNoProgress)
{
    // The reader states far more frames than it has: no percent is reached,
    // and the step arithmetic stays in range.
    CSpectrum* s = spectrum();
    ASSERT_NE(s, nullptr);
    ScriptedReader reader;
    reader.channelCount = 1;
    // The 40000 real frames are far below one percent of this length, so no report is due. Adding
    // to it, or multiplying it by 100, would overflow a signed 64-bit number.
    reader.frameCount = std::numeric_limits<int64_t>::max();
    reader.sampleRate = 8000.0;
    reader.total = 40000;
    RecordingProgress progress;
    CByteBuffer bytes;
    bool stored = false;
    ASSERT_EQ(errorText(s->analyzeAudioSpectrum(reader, &progress, 0, 256, 0, nullptr, 0.5, bytes, stored)),
              "");
    // A reader that ends early with its marker is no error; the spectrum of what it delivered is
    // stored.
    EXPECT_TRUE(stored);
    EXPECT_TRUE(progress.reports.empty());
}

} // namespace
