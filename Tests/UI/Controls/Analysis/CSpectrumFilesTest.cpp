// The spectrum's file side: CSV tables and spectrum data files read into the
// bytes a UI parameter item stores, and spectrum data files written whole.
#include "SpectrumViewFixture.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Files/CFileWriter.h"
#include "UI/Controls/Analysis/CSpectrumData.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace
{

using namespace spectest;

namespace fs = std::filesystem;

// Tests how a spectrum view turns files into the packed bytes a parameter item stores, and how it
// writes the spectrum it holds to a file. Each test works in a temporary folder made for it, takes
// a view from live() and makes its input with write() or block(). Results come back as error
// texts, where an empty text means success. Bytes that were read go through decode() into
// CSpectrumData and, to check levels, on into a frame. CsvTest runs this path once for each entry
// of its case table.
class FilesTest : public SpectrumViewTest
{
protected:
    void SetUp() override
    {
        SpectrumViewTest::SetUp();
        // The process id keeps test processes that run side by side apart. The name of a
        // parameterized test holds a slash, as in ReadsTheTable/FifteenRows, so the path can be
        // nested and needs create_directories.
        folder = fs::temp_directory_path() / ("spectrum-files-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by an aborted run is emptied first;
        // SpectrumFileRoundTrip counts the entries and would trip over leftovers.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // FailedSaveLeavesTheFileAsItWas takes the write permission away. Without it back,
        // remove_all could not delete the entries inside.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
        SpectrumViewTest::TearDown();
    }

    // The channel list "1" gives the view one slot, which frames of channel index 0 fill. The
    // checks here do not end the test, so callers must assert that the result is not null.
    CSpectrum* live()
    {
        EXPECT_EQ(load({node("ui:spectrum", "s", liveAttrs(), spectrumLists())}), "");
        CSpectrum* s = find("s");
        if (s)
            setList(s, "audio-channel-list", {"1"});
        return s;
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const fs::path p = folder / name;
        // Binary mode keeps the bytes as given. The stream is a temporary, so the file is flushed
        // and closed at the end of this statement, before the path is handed out.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    static std::string readAll(const std::string& path)
    {
        // A file that cannot be opened reads as an empty text, the same as an empty file.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A file of one compressed block with that tag.
    std::string block(const std::string& name, const CByteBuffer& bytes, uint32_t tag)
    {
        const std::string path = (folder / name).string();
        CFileWriter w;
        EXPECT_EQ(errorText(w.open(CString(path.c_str()))), "");
        EXPECT_EQ(errorText(w.writeCompressedData(bytes, tag)), "");
        EXPECT_EQ(errorText(w.close()), "");
        return path;
    }
    static bool decode(const CByteBuffer& bytes, CSpectrumData& data)
    {
        return errorText(data.loadFromBuffer(bytes)).empty();
    }

    fs::path folder;
};

// The cases fill this by position, so a new field belongs at the end, with a default; one put in
// between would shift the values of the existing cases.
struct CsvCase
{
    const char* name;
    std::string text;
    // For a failing case this needs to be only a part of the error text.
    const char* error; // "" for success
    // What a successful read gives; failing cases leave these out.
    int bins = 0;
    double sampleRate = 0.0;
    uint32_t fftSize = 0;
    uint32_t type = 0;
    double time = 0.0;
    uint32_t window = 0;
    const char* channels = "";
    double firstLevel = 0.0; // dB
};

std::string rows(int n, const std::string& row)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += row + "\n";
    return out;
}

// Rows of frequency and level, 100 Hz apart. For n = 16 the last is 1600 Hz, from which the
// Frequencies case expects a rate of 3200.
std::string frequencyRows(int n)
{
    std::string out;
    for (int i = 1; i <= n; ++i)
        out += std::to_string(100 * i) + ",-20\n";
    return out;
}

class CsvTest : public FilesTest, public testing::WithParamInterface<CsvCase>
{
};

TEST_P(CsvTest, ReadsTheTable)
{
    const CsvCase& k = GetParam();
    CSpectrum* s = live();
    ASSERT_NE(s, nullptr);
    CByteBuffer bytes;
    const std::string e = errorText(s->readCSVSpectrum(CString(write("in.csv", k.text).c_str()), bytes));
    if (*k.error)
    {
        EXPECT_NE(e.find(k.error), std::string::npos) << e;
        return;
    }
    ASSERT_EQ(e, "");
    CSpectrumData data;
    ASSERT_TRUE(decode(bytes, data));
    EXPECT_EQ(data.binCount, uint32_t(k.bins));
    EXPECT_DOUBLE_EQ(data.sampleRate, k.sampleRate);
    EXPECT_EQ(data.fftSize, k.fftSize);
    EXPECT_EQ(data.analysisType, k.type);
    EXPECT_DOUBLE_EQ(data.analysisTime, k.time);
    EXPECT_EQ(data.windowType, k.window);
    EXPECT_EQ(str(data.channelNames), k.channels);
    EXPECT_EQ(str(data.groupName), "");
    CAudioVizDataSpectrum frame;
    CString group, channels;
    data.getSpectrum(frame, group, channels);
    ASSERT_EQ(frame.bins.count(), k.bins);
    // Bins are linear magnitudes, so they are turned into dB first. Packing rounds a level to a
    // multiple of levelStep, which moves it by half a step at most.
    EXPECT_NEAR(20.0 * std::log10(frame.bins[0]), k.firstLevel, data.levelStep / 2 + 1e-9);
}

// The number of fields decides what a row means: one is a level, two are frequency and level, five
// are rate, FFT size, type, time and window, with channel names as an optional sixth. The case
// with a and b in front shows two leading texts being passed over. Three fields change nothing, so
// 48000 and 2048 remain. 1e999 overflows to infinity: three such rows plus 15 good ones still
// count as 15 levels and fail. The names become test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvTest,
    testing::Values(CsvCase{"FifteenRows", rows(15, "-20"), "The CSV file is too short."},
                    CsvCase{"SixteenLevels", rows(16, "-20"), "", 16, 48000.0, 2048, 0, 0.0, 0, "", -20.0},
                    // The last row's frequency is the last bin's: half the rate.
                    CsvCase{"Frequencies", frequencyRows(16), "", 16, 3200.0, 2048, 0, 0.0, 0, "", -20.0},
                    CsvCase{"SevenFields", "a,b,44100,4096,1,0.5,2,Mono\n" + rows(16, "-6"), "", 16, 44100.0,
                            4096, 1, 0.5, 2, "Mono", -6.0},
                    CsvCase{"FiveFields", "96000,1024,3,2.5,1\n" + rows(16, "-6"), "", 16, 96000.0, 1024, 3,
                            2.5, 1, "", -6.0},
                    CsvCase{"LaterParameterRowWins",
                            "96000,1024,3,2.5,1,A\n" + rows(16, "-6") + "22050,512,4,1,3,B\n", "", 16,
                            22050.0, 512, 4, 1.0, 3, "B", -6.0},
                    CsvCase{"ShortParameterRowIsIgnored", "96000,1024,3\n" + rows(16, "-6"), "", 16, 48000.0,
                            2048, 0, 0.0, 0, "", -6.0},
                    CsvCase{"NotFiniteLevelsAreSkipped", "nan\n1e999\n-1e999\n" + rows(15, "-20"),
                            "The CSV file is too short."},
                    CsvCase{"NotFiniteLevelsAreOnlySkipped", "nan\n1e999\n" + rows(16, "-20"), "", 16,
                            48000.0, 2048, 0, 0.0, 0, "", -20.0},
                    CsvCase{"NotFiniteRateIsNotGiven", "1e999,1024,0,0,0\n" + frequencyRows(16), "", 16,
                            3200.0, 1024, 0, 0.0, 0, "", -20.0},
                    CsvCase{"NegativeRateIsNotGiven", "-44100,1024,0,0,0\n" + rows(16, "0"), "", 16, 48000.0,
                            1024, 0, 0.0, 0, "", 0.0},
                    // More levels than a spectrum frame holds fail; exactly that many load.
                    CsvCase{"MoreLevelsThanAFrame", rows(int(CAudioVizDataSpectrum::kMaxBins) + 1, "-20"),
                            "The CSV file has more than 1048576 levels."},
                    CsvCase{"AsManyLevelsAsAFrame", rows(int(CAudioVizDataSpectrum::kMaxBins), "-20"), "",
                            int(CAudioVizDataSpectrum::kMaxBins), 48000.0, 2048, 0, 0.0, 0, "", -20.0},
                    CsvCase{"CommentsAndText", "# levels\nlevel\n" + rows(16, "-40 # quiet"), "", 16, 48000.0,
                            2048, 0, 0.0, 0, "", -40.0}),
    [](const testing::TestParamInfo<CsvCase>& info) { return std::string(info.param.name); });

TEST_F(FilesTest, CsvImportStoresNothingOnError)
{
    CSpectrum* s = live();
    ASSERT_NE(s, nullptr);
    // Without a parameter the import still reads and checks the file.
    EXPECT_EQ(errorText(s->readFromCSVFile(CString(write("ok.csv", rows(16, "-20")).c_str()), nullptr, 0)),
              "");
    // With no parameter to store into, the error text is the only result, and a missing file must
    // still give one.
    const std::string e =
        errorText(s->readFromCSVFile(CString((folder / "missing.csv").string().c_str()), nullptr, 0));
    EXPECT_NE(e, "");
}

TEST_F(FilesTest, SpectrumFileRoundTrip)
{
    CSpectrum* s = live();
    ASSERT_NE(s, nullptr);
    FrameSpec f;
    // 1025 bins belong to an FFT of 2048 points: 2048 / 2 + 1.
    f.bins.assign(1025, 0.0);
    // The levels fall from about -6 dB in the first bin to about -66 dB in the last. They all
    // differ, so a shifted bin shows, and none is zero, so the logarithms below stay finite.
    for (size_t i = 0; i < f.bins.size(); ++i)
        f.bins[i] = 0.5 / double(i + 1);
    send({f});
    ASSERT_EQ(flags(s), std::vector<int>{1});
    const std::string path = (folder / "a.aspc").string();
    ASSERT_EQ(errorText(s->saveToFile(CString(path.c_str()))), "");
    const std::string first = readAll(path);
    // Saving again over the existing file must work too, and an unchanged spectrum must give the
    // same bytes.
    ASSERT_EQ(errorText(s->saveToFile(CString(path.c_str()))), "");
    EXPECT_EQ(readAll(path), first);
    // Only the target remains: the temporary file was renamed over it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    CByteBuffer bytes;
    ASSERT_EQ(errorText(s->readSpectrumFile(CString(path.c_str()), bytes)), "");
    CSpectrumData data;
    ASSERT_TRUE(decode(bytes, data));
    // Packing the unpacked data once more must give identical bytes, so repeated loading and
    // storing does not drift. The sizes are compared first because memcmp reads that many bytes
    // from both.
    CByteBuffer again;
    ASSERT_EQ(errorText(data.saveToBuffer(again)), "");
    ASSERT_EQ(again.size(), bytes.size());
    EXPECT_EQ(std::memcmp(again.data(), bytes.data(), size_t(bytes.size())), 0);
    CAudioVizDataSpectrum frame;
    CString group, channels;
    data.getSpectrum(frame, group, channels);
    EXPECT_EQ(data.sampleRate, 48000.0);
    EXPECT_EQ(data.fftSize, 2048u);
    ASSERT_EQ(frame.bins.count(), 1025);
    // Steps of 64 check 17 bins, with the first and the last, 1024, among them.
    for (int i = 0; i < 1025; i += 64)
        EXPECT_NEAR(20.0 * std::log10(frame.bins[i]), 20.0 * std::log10(f.bins[size_t(i)]),
                    data.levelStep / 2 + 1e-9)
            << i;
}

TEST_F(FilesTest, BadSpectrumFilesFail)
{
    CSpectrum* s = live();
    ASSERT_NE(s, nullptr);
    // A default object already packs into valid bytes. The same bytes serve for the wrong tag and
    // for the passing read at the end, so the tag alone makes the difference.
    CSpectrumData good;
    CByteBuffer goodBytes;
    ASSERT_EQ(errorText(good.saveToBuffer(goodBytes)), "");
    CByteBuffer garbage(64);
    // A fixed pattern keeps the test repeatable. It is stored under the right tag, so the block
    // itself reads well and the refusal has to come from unpacking its contents.
    for (int i = 0; i < 64; ++i)
        garbage.data()[i] = uint8_t(0xA5 ^ i);
    struct Case
    {
        std::string path;
        const char* why;
    };
    const Case cases[] = {
        {block("tag.aspc", goodBytes, 0x78787878), "another tag"},
        {block("garbage.aspc", garbage, CSpectrumData::kTypeId), "a valid block of garbage"},
        {write("text.aspc", "not a block"), "text"},
        {write("empty.aspc", ""), "empty"},
        {(folder / "missing.aspc").string(), "missing"},
    };
    for (const Case& c : cases)
    {
        CByteBuffer bytes;
        // Both ways in are tried: the import, here without a parameter, and the plain read into a
        // buffer.
        const std::string e = errorText(s->readFromFile(CString(c.path.c_str()), nullptr, 0));
        EXPECT_NE(e, "") << c.why;
        EXPECT_NE(errorText(s->readSpectrumFile(CString(c.path.c_str()), bytes)), "") << c.why;
    }
    // The good bytes pass.
    CByteBuffer bytes;
    EXPECT_EQ(errorText(s->readSpectrumFile(
                  CString(block("good.aspc", goodBytes, CSpectrumData::kTypeId).c_str()), bytes)),
              "");
}

TEST_F(FilesTest, FailedSaveLeavesTheFileAsItWas)
{
    CSpectrum* s = live();
    ASSERT_NE(s, nullptr);
    // A folder that does not exist: nothing is created.
    const fs::path nowhere = folder / "none" / "a.aspc";
    EXPECT_NE(errorText(s->saveToFile(CString(nowhere.string().c_str()))), "");
    EXPECT_FALSE(fs::exists(nowhere.parent_path()));

    const std::string path = write("keep.aspc", "old contents");
    // Reading and entering the folder stay allowed, so the old file can still be read back. Its
    // own permissions are untouched: a save that wrote straight into it would succeed and destroy
    // the contents, while one that needs a new file beside it fails.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    // A user such as root is not bound by the permission bits, so the save would succeed and the
    // test would prove nothing. TearDown still runs after the skip.
    if (access(folder.c_str(), W_OK) == 0)
        GTEST_SKIP() << "the folder stays writable for this user";
    EXPECT_NE(errorText(s->saveToFile(CString(path.c_str()))), "");
    EXPECT_EQ(readAll(path), "old contents");
}

} // namespace
