// quorvel-render against the test bundle, whose stand-in core outputs
// in[c][i - 16] x (bypass ? 1 : 2 x gain) with gain 0.5 by default and a tail of
// 0.4 s. Inputs are written and outputs read with libsndfile.
#include "CRenderer.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// POSIX leaves it to the program to declare this variable; spawn() hands it to posix_spawn so that
// the child gets the environment of the test.
extern char** environ;

namespace
{

constexpr int kLatency = 16;
constexpr int kRate = 44100;
// 0.4 x 44100 = 17640 frames. The value holds only for files at kRate; the demonstration runs at
// 48000 and works out its own tail.
constexpr int kTail = int(0.4 * kRate);

// Audio in memory, in both directions: writeSound() stores it and readSound() returns it. The zero
// defaults double as the result of a failed read.
struct Sound
{
    int channels = 0;
    int rate = 0;
    int format = 0;
    std::vector<float> frames; // interleaved
    // Frames, not samples: 20000 floats in 2 channels are 10000 frames. Zero channels give 0
    // instead of a division by zero.
    size_t count() const { return channels ? frames.size() / size_t(channels) : 0; }
};

// A file that can't be opened comes back as a Sound with no channels and no frames, so a missing
// output shows up as a failed comparison in the calling test.
Sound readSound(const std::string& path)
{
    Sound s;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        return s;
    s.channels = info.channels;
    s.rate = info.samplerate;
    s.format = info.format;
    // The buffer holds frames x channels floats, while sf_readf_float counts in frames; mixing up
    // the two units would overrun it or leave part of it unread.
    s.frames.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, s.frames.data(), info.frames);
    sf_close(f);
    return s;
}

// Returns void because the fatal gtest assertions need it. Such a failure leaves only this helper,
// not the test that called it. The format field of s is not used.
void writeSound(const std::string& path, const Sound& s)
{
    SF_INFO info{};
    info.channels = s.channels;
    info.samplerate = s.rate;
    // Float samples are stored without rounding, which the exact comparisons in the pass-through
    // tests depend on.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, s.frames.data(), sf_count_t(s.count()));
    sf_close(f);
}

// The fixed seed repeats the same signal on every run, so a failing frame number can be
// reproduced. Samples stay within 0.9 of zero, below full scale.
Sound noise(int channels, int frames, unsigned seed)
{
    Sound s;
    s.channels = channels;
    s.rate = kRate;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.9f, 0.9f);
    for (int i = 0; i < channels * frames; ++i)
        s.frames.push_back(dist(rng));
    return s;
}

// Reads the bytes unchanged; a file that can't be opened gives an empty string.
std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Gives each test a new folder with the paths of an input and an output in it, neither of which
// exists yet. A test writes the input, calls run(), then checks the status, the texts in out and
// err, and what lies in the folder.
class RendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/render-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        input = dir + "/in.wav";
        output = dir + "/out.wav";
    }
    void TearDown() override
    {
        std::error_code error;
        // The overload with an error code doesn't throw, so a folder that can't be removed is
        // reported as a test failure.
        std::filesystem::remove_all(dir, error);
        EXPECT_FALSE(error) << error.message();
    }

    // Runs the renderer in-process; out and err are kept as texts.
    int run(std::vector<std::string> args)
    {
        // The program name takes the place of argv[0]. It has to go in before the pointers are
        // collected below, since inserting moves the strings they point to.
        args.insert(args.begin(), "quorvel-render");
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        // Temporary files stand in for the standard streams; they vanish when readAll() closes
        // them.
        std::FILE* o = std::tmpfile();
        std::FILE* e = std::tmpfile();
        const int status = zun::runRenderer(int(argv.size()), argv.data(), ZUN_TEST_BUNDLE, o, e);
        out = readAll(o);
        err = readAll(e);
        return status;
    }

    // Takes over the stream: it is closed here and must not be used afterwards. The rewind is
    // needed to get from the renderer's writing at the end to reading from the start.
    static std::string readAll(std::FILE* f)
    {
        std::string text;
        std::rewind(f);
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
            text.append(buf, n);
        std::fclose(f);
        return text;
    }

    // Files the renderer left in the folder besides the given ones.
    std::vector<std::string> leftovers(const std::vector<std::string>& expected)
    {
        // Only surplus names are collected. An expected file that is absent goes unnoticed here,
        // so tests that need it must check it themselves.
        std::vector<std::string> found;
        DIR* d = ::opendir(dir.c_str());
        while (dirent* entry = ::readdir(d))
        {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." ||
                std::find(expected.begin(), expected.end(), name) != expected.end())
                continue;
            found.push_back(name);
        }
        ::closedir(d);
        return found;
    }

    // out and err hold the texts of the latest run() only; a second run in the same test replaces
    // them.
    std::string dir, input, output, out, err;
};

// \name Rendering with defaults: the stand-in core passes the input through.

struct PassCase
{
    // Becomes part of the test's name, so gtest needs it to be unique and made of letters and
    // digits.
    const char* name;
    int channels;
    int frames;
    int blockSize;
    bool tail;
};

class RendererPassTest : public RendererTest, public ::testing::WithParamInterface<PassCase>
{
};

// The default gain of 0.5 makes the factor 2 x 0.5 = 1, so each output sample must equal its input
// exactly. Noise has no repeats to hide a shift: output even one frame early or late fails at
// once.
TEST_P(RendererPassTest, OutputIsTheInputAlignedAndComplete)
{
    const PassCase& c = GetParam();
    const Sound in = noise(c.channels, c.frames, 7);
    writeSound(input, in);
    ASSERT_EQ(run({input, output, "--block-size=" + std::to_string(c.blockSize),
                   std::string("--tail=") + (c.tail ? "true" : "false")}),
              zun::kRenderOk)
        << err;
    EXPECT_NE(out.find("Latency:  " + std::to_string(kLatency) + " samples"), std::string::npos) << out;
    const Sound got = readSound(output);
    ASSERT_EQ(got.channels, c.channels); // the stand-in core keeps a mono or stereo layout
    EXPECT_EQ(got.rate, kRate);
    EXPECT_EQ(got.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // The latency must add nothing to the length: 10000 frames give 10000 without the tail and
    // 10000 + 17640 = 27640 with it.
    ASSERT_EQ(got.count(), size_t(c.frames + (c.tail ? kTail : 0)));
    for (size_t i = 0; i < got.count(); ++i)
        for (int ch = 0; ch < c.channels; ++ch)
        {
            // Index into interleaved samples: frame 3, channel 1 of a stereo file is 3 x 2 + 1 =
            // 7. Frames past the end of the input belong to the tail and must be exactly zero.
            const size_t at = i * size_t(c.channels) + size_t(ch);
            ASSERT_EQ(got.frames[at], i < size_t(c.frames) ? in.frames[at] : 0.0f)
                << "frame " << i << " channel " << ch;
        }
    EXPECT_TRUE(leftovers({"in.wav", "out.wav"}).empty());
}

// The block sizes lie on both sides of the latency and the file length. With blocks of 7 the first
// delayed sample, at index 16, falls into the third block; a block of 4096 is longer than the
// whole input of 100 frames.
const PassCase kPassCases[] = {
    {"StereoBlock512", 2, 10000, 512, true}, {"StereoNoTail", 2, 10000, 512, false},
    {"MonoStaysMono", 1, 3000, 512, true},   {"BlockSmallerThanLatency", 2, 1000, 7, false},
    {"OneFrameBlocks", 2, 200, 1, false},    {"BlockLongerThanFile", 2, 100, 4096, true},
};
INSTANTIATE_TEST_SUITE_P(Cases, RendererPassTest, ::testing::ValuesIn(kPassCases),
                         [](const auto& info) { return std::string(info.param.name); });

// \name Settings reach the plug-in

struct SettingCase
{
    const char* name;
    std::vector<std::string> settings;
    // Expected ratio of output to input.
    double factor;
};

class RendererSettingTest : public RendererTest, public ::testing::WithParamInterface<SettingCase>
{
};

// Compares with a tolerance, unlike the pass-through test, because the gain is read from text and
// multiplied in, which may round the last digits.
TEST_P(RendererSettingTest, OutputScaledAsTheSettingsSay)
{
    const SettingCase& c = GetParam();
    const Sound in = noise(2, 2000, 11);
    writeSound(input, in);
    std::vector<std::string> args = {input, output, "--tail=false"};
    // Appended in the order of the case, which LaterSettingWins relies on.
    args.insert(args.end(), c.settings.begin(), c.settings.end());
    ASSERT_EQ(run(args), zun::kRenderOk) << err;
    const Sound got = readSound(output);
    ASSERT_EQ(got.count(), in.count());
    for (size_t i = 0; i < got.frames.size(); ++i)
        ASSERT_NEAR(got.frames[i], c.factor * in.frames[i], 1e-6) << "sample " << i;
}

// A setting is given as the parameter's displayed text, which is the factor itself: "1.5" stands
// for a stored gain of 0.75, and 2 x 0.75 = 1.5. With Bypass on the factor is 1 whatever the gain.
const SettingCase kSettingCases[] = {
    {"GainAsItsText", {"Gain=1.5"}, 1.5},
    {"GainSilence", {"Gain=0"}, 0.0},
    {"BypassOverridesGain", {"Gain=2", "Bypass=1"}, 1.0},
    {"LaterSettingWins", {"Gain=2", "Gain=0.25"}, 0.25},
    {"NameIgnoringCaseWhenUnique", {"gain=0.5"}, 0.5},
    {"PresetThenSetting", {"--preset=NoColon", "Gain=1.25"}, 1.25},
};
INSTANTIATE_TEST_SUITE_P(Cases, RendererSettingTest, ::testing::ValuesIn(kSettingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// \name Errors: a message, an exit status, the existing output untouched, no temporary file

struct ErrorCase
{
    const char* name;
    std::vector<std::string> args; // "IN", "OUT" and "DIR" are replaced
    int status;
    // Only has to occur somewhere in the error text, so the wording around it may change freely.
    const char* message;
};

class RendererErrorTest : public RendererTest, public ::testing::WithParamInterface<ErrorCase>
{
};

// The output exists before the run with known contents, so a renderer that opened or truncated it
// before finding the error would be caught by the comparison at the end.
TEST_P(RendererErrorTest, ClearMessageAndNothingLost)
{
    const ErrorCase& c = GetParam();
    writeSound(input, noise(2, 500, 3));
    const std::string before = "an existing file the render must not destroy";
    // The unnamed stream is destroyed at the end of this statement, so the text is on disk before
    // the renderer starts.
    std::ofstream(output, std::ios::binary) << before;
    std::vector<std::string> args;
    for (std::string a : c.args)
    {
        // Replaces the first occurrence of each key, also inside an argument:
        // "--plugin=DIR/Nothing.vst3" gets the path of the test folder in place of DIR. Other
        // arguments pass unchanged.
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"IN", input}, {"OUT", output}, {"DIR", dir}})
            if (const size_t at = a.find(key); at != std::string::npos)
                a.replace(at, key.size(), value);
        args.push_back(a);
    }
    EXPECT_EQ(run(args), c.status) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_EQ(slurp(output), before);
    EXPECT_TRUE(leftovers({"in.wav", "out.wav"}).empty());
}

// Problems with files or the bundle give kRenderFailed, problems with the arguments
// kRenderBadArguments. InputNotASoundFile passes the output as input because that file holds plain
// text. BYPASS fits several parameters once case is ignored, whereas the exact spelling "Bypass"
// is accepted in the setting tests.
const ErrorCase kErrorCases[] = {
    {"MissingBundle", {"IN", "OUT", "--plugin=DIR/Nothing.vst3"}, zun::kRenderFailed, "does not exist"},
    {"UnreadableInput", {"DIR/missing.wav", "OUT"}, zun::kRenderFailed, "Unable to read the input file"},
    {"InputNotASoundFile", {"OUT", "OUT"}, zun::kRenderFailed, "Unable to read the input file"},
    {"UnknownParameter", {"IN", "OUT", "Loudness=3"}, zun::kRenderBadArguments, "no parameter 'Loudness'"},
    {"AmbiguousParameter", {"IN", "OUT", "BYPASS=On"}, zun::kRenderBadArguments, "several parameters"},
    {"BadValueText", {"IN", "OUT", "Gain=loud"}, zun::kRenderBadArguments, "does not accept 'loud'"},
    {"ValueOutOfRange", {"IN", "OUT", "Gain=3"}, zun::kRenderBadArguments, "does not accept '3'"},
    {"UnknownPreset", {"IN", "OUT", "--preset=Nope"}, zun::kRenderBadArguments, "no factory preset 'Nope'"},
    {"NoOversamplingParameter",
     {"IN", "OUT", "--oversampling=4x"},
     zun::kRenderBadArguments,
     "no oversampling parameter"},
    {"NotASetting", {"IN", "OUT", "loud"}, zun::kRenderBadArguments, "not a parameter setting"},
    {"OnlyOneFile", {"IN"}, zun::kRenderBadArguments, "Not enough required arguments"},
    {"UnknownOption", {"IN", "OUT", "--loud"}, zun::kRenderBadArguments, "Invalid argument name"},
    {"BadBlockSize", {"IN", "OUT", "--block-size=0"}, zun::kRenderBadArguments, "block size 0"},
    {"BadBlockSizeText", {"IN", "OUT", "--block-size=big"}, zun::kRenderBadArguments, "block-size"},
};
INSTANTIATE_TEST_SUITE_P(Cases, RendererErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RendererTest, UnwritableFolderGivesAnErrorAndWritesNothing)
{
    writeSound(input, noise(2, 500, 3));
    // None of the parent folders exists. The renderer must not create them either: a new folder
    // "no" would count as a leftover.
    EXPECT_EQ(run({input, dir + "/no/such/folder/out.wav"}), zun::kRenderFailed);
    EXPECT_NE(err.find("Unable to write into the folder of"), std::string::npos) << err;
    EXPECT_TRUE(leftovers({"in.wav"}).empty());
}

// The render completes and only the final rename fails: the temporary file goes too.
TEST_F(RendererTest, FailedReplaceRemovesTheTemporaryFile)
{
    writeSound(input, noise(2, 500, 3));
    // A directory in the place of the output makes the rename fail, since a file can't replace a
    // directory. The entry inside it shows afterwards that its contents weren't removed to make
    // room.
    ASSERT_EQ(::mkdir(output.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((output + "/inside").c_str(), 0755), 0);
    EXPECT_EQ(run({input, output}), zun::kRenderFailed);
    EXPECT_NE(err.find("Unable to replace"), std::string::npos) << err;
    struct stat st
    {
    };
    EXPECT_EQ(::stat((output + "/inside").c_str(), &st), 0);
    EXPECT_TRUE(leftovers({"in.wav", "out.wav"}).empty());
}

TEST_F(RendererTest, ReplacesAnExistingOutputAndKeepsItsPermissions)
{
    writeSound(input, noise(2, 500, 3));
    std::ofstream(output) << "old";
    // An unusual mode, so that a match can't come from the common defaults of 0644 or 0600 for new
    // files.
    ASSERT_EQ(::chmod(output.c_str(), 0640), 0);
    ASSERT_EQ(run({input, output, "--tail=false"}), zun::kRenderOk) << err;
    EXPECT_EQ(readSound(output).count(), 500u);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(output.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(RendererTest, IntegerInputKeepsItsFormatUnlessFloatIsAsked)
{
    Sound in = noise(2, 500, 5);
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = kRate;
    // Written by hand because writeSound() stores nothing but float. Samples are rounded to 24
    // bits here, so the test compares formats and not values.
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(input.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, in.frames.data(), 500);
    sf_close(f);
    ASSERT_EQ(run({input, output}), zun::kRenderOk) << err;
    EXPECT_EQ(readSound(output).format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    // Renders again over the output of the first run, from the same input.
    ASSERT_EQ(run({input, output, "--float"}), zun::kRenderOk) << err;
    EXPECT_EQ(readSound(output).format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

TEST_F(RendererTest, ReportsLevelsOfInputAndOutput)
{
    Sound in;
    in.channels = 1;
    in.rate = kRate;
    for (int i = 0; i < 4410; ++i)
        in.frames.push_back(i % 2 ? 0.5f : -0.5f); // peak and RMS -6.02 dBFS
    writeSound(input, in);
    // Gain 0.5 halves the amplitude to 0.25, which is -12.04 dBFS. The tail has to be off: 17640
    // silent frames after 4410 loud ones would leave a fifth of the mean square and lower the RMS
    // by about 7 dB.
    ASSERT_EQ(run({input, output, "--tail=false", "Gain=0.5"}), zun::kRenderOk) << err;
    EXPECT_NE(out.find("Input:    " + input + ", 4410 frames, peak -6.02 dBFS, RMS -6.02 dBFS"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("peak -12.04 dBFS, RMS -12.04 dBFS"), std::string::npos) << out;
    EXPECT_NE(out.find("x real time"), std::string::npos) << out;
}

// Listing needs no input or output file. The gain appears as its displayed text, 2 x 0.5 = 1.000,
// not as the stored 0.5.
TEST_F(RendererTest, ListsParametersAndPresetsWithTheirTexts)
{
    ASSERT_EQ(run({"--list-params", "--list-presets"}), zun::kRenderOk) << err;
    EXPECT_NE(out.find("Gain = 1.000 x  (default 1.000; continuous)"), std::string::npos) << out;
    EXPECT_NE(out.find("Bypass = Off"), std::string::npos) << out;
    EXPECT_NE(out.find("NoColon"), std::string::npos) << out;
    EXPECT_NE(out.find("B:C"), std::string::npos) << out;
    EXPECT_NE(out.find("Program = Program 0"), std::string::npos) << out;
}

TEST_F(RendererTest, HelpPrintsTheUsageWithTheLatencyRule)
{
    ASSERT_EQ(run({"--help"}), zun::kRenderOk);
    EXPECT_NE(out.find("latency"), std::string::npos) << out;
    // Every option is shown by its name at the start of its paragraph.
    for (const char* option : {"--plugin=", "--preset=", "--oversampling=", "--block-size=", "--tail=",
                               "--float:", "--list-presets:", "--list-params:"})
        EXPECT_NE(out.find(std::string("\n") + option), std::string::npos) << option << "\n" << out;
}

// Without files: a generated input in the working folder through a factory preset.
TEST_F(RendererTest, DemonstrationRendersIntoTheWorkingFolder)
{
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    const int status = run({});
    // The working folder belongs to the whole process, so it is restored before anything about the
    // run is asserted. A fatal failure earlier would leave the following tests in a folder that
    // TearDown() deletes.
    ASSERT_EQ(::chdir(cwd), 0);
    ASSERT_EQ(status, zun::kRenderOk) << err;
    EXPECT_NE(out.find("Preset:   Program 0"), std::string::npos) << out;
    const Sound in = readSound(dir + "/quorvel-demo-input.wav");
    const Sound got = readSound(dir + "/quorvel-demo.wav");
    // Six seconds at 48000 are 288000 frames; the tail adds 19200, which makes 307200 in the
    // output.
    ASSERT_EQ(in.count(), 6u * 48000u);
    ASSERT_EQ(got.count(), in.count() + size_t(0.4 * 48000));
    // Covers the input's length only; the tail is checked by its length above.
    for (size_t i = 0; i < in.frames.size(); ++i)
        ASSERT_EQ(got.frames[i], in.frames[i]) << i;
    EXPECT_TRUE(leftovers({"quorvel-demo-input.wav", "quorvel-demo.wav"}).empty());
}

// The plug-in must be found before anything is generated: not even the demonstration's input may
// be left in the folder.
TEST_F(RendererTest, DemonstrationWritesNothingWithoutAPlugin)
{
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    const int status = run({"--plugin=" + dir + "/Nothing.vst3"});
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(status, zun::kRenderFailed);
    EXPECT_NE(err.find("does not exist"), std::string::npos) << err;
    EXPECT_TRUE(leftovers({}).empty());
}

// The built program: exit statuses as a shell sees them.
int spawn(const std::vector<std::string>& args)
{
    // posix_spawn wants pointers to non-const characters and a null pointer at the end. The
    // strings belong to args, which outlives the call.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's standard output and error to /dev/null, which keeps its messages out of
    // the test log; only the exit status matters here.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit gives 0 to 255. The negative results, -1 for a failed start and -2 for an end
    // by a signal, therefore can't be mistaken for a status of the program.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST_F(RendererTest, ProgramExitStatuses)
{
    writeSound(input, noise(2, 300, 9));
    EXPECT_EQ(spawn({ZUN_RENDER_PROGRAM, "--nope"}), zun::kRenderBadArguments);
    EXPECT_EQ(spawn({ZUN_RENDER_PROGRAM, dir + "/missing.wav", output, "--plugin=" ZUN_TEST_BUNDLE}),
              zun::kRenderFailed);
    EXPECT_EQ(spawn({ZUN_RENDER_PROGRAM, input, output, "--plugin=" ZUN_TEST_BUNDLE}), zun::kRenderOk);
    // No --tail was given, so this also shows that the tail is on by default: 300 + 17640 = 17940
    // frames.
    EXPECT_EQ(readSound(output).count(), 300u + size_t(kTail));
}

} // namespace
