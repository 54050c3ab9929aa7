// What the core tells its binding when host-visible values move: a user's edit
// on the main thread goes on as one; restores, program changes and what the
// audio side moves reach the binding as one refresh from the main thread.
#include "CoreTestSupport.h"

#include "Audio/Params/CAudioPreset.h"
#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"

#include <cstdlib>
#include <thread>
#include <unistd.h>

using namespace zun;
using namespace zuntest;

namespace
{

struct Binding final : CAudioPluginHost
{
    void notifyHostParamChange(int32_t index, double normalized) override
    {
        edits.emplace_back(index, normalized);
    }
    void hostBeginEdit(int32_t) override {}
    void hostEndEdit(int32_t) override {}
    void onHostProgramChange() override { ++programChanges; }
    void onHostParamValuesChanged() override { ++refreshes; }
    void clear()
    {
        edits.clear();
        programChanges = refreshes = 0;
    }

    std::vector<std::pair<int32_t, double>> edits;
    int programChanges = 0;
    int refreshes = 0;
};

constexpr double kProgramLevels[] = {0.5, 1.5, 3.0};

class HostReportTest : public CoreFixture
{
protected:
    void TearDown() override
    {
        wrappers.clear();
        if (!bankPath.empty())
            ::unlink(bankPath.c_str());
        CoreFixture::TearDown();
    }

    // A core on a binding, in a document whose registry holds three programs
    // with the levels above.
    CAudioWrapper* make()
    {
        if (bankPath.empty())
        {
            EXPECT_EQ(errorText(loadShared(coreDocument())), "");
            writeBank();
            // A shared tree of its own for the document that names the bank.
            SharedTreeFixture::TearDown();
            SharedTreeFixture::SetUp();
            std::string doc = coreDocument();
            const std::string id = "id=\"TEST\"";
            doc.replace(doc.find(id), id.size(), id + " file=\"" + bankPath + "\"");
            EXPECT_EQ(errorText(loadShared(doc)), "");
        }
        auto w = std::make_unique<CAudioWrapper>();
        EXPECT_EQ(errorText(w->init(binding)), "");
        w->onHostInitialized();
        w->setSampleRate(48000.0);
        w->setStreamFormat({.is64 = true, .mainInputs = 2, .outputs = 2});
        w->startProcessing();
        wrappers.push_back(std::move(w));
        return wrappers.back().get();
    }

    // The three programs, saved by an instance of the plain document.
    void writeBank()
    {
        CAudioWrapper source;
        EXPECT_EQ(errorText(source.init()), "");
        source.onHostInitialized();
        CAudioPresetBank bank;
        bank.name = "Test bank";
        for (int k = 0; k < 3; ++k)
        {
            level(source)->setValue(0, nullptr, nullptr, kProgramLevels[k]);
            CWriteSeqBuffer out;
            EXPECT_EQ(errorText(source.paramRegistry()->acquirePreset(false, -1, -1, out)), "");
            CByteBuffer bytes;
            out.getData(bytes);
            CMemoryReader in(bytes.data(), bytes.size());
            CAudioPreset& preset = bank.presets.add();
            EXPECT_EQ(errorText(preset.load(in)), "");
            preset.name = CString("TEST:Program ") + CString(k);
        }
        char path[] = "/tmp/quorvel-bank-XXXXXX";
        const int fd = ::mkstemp(path);
        EXPECT_GE(fd, 0);
        ::close(fd);
        bankPath = path;
        EXPECT_EQ(errorText(bank.saveToFile(CString(path))), "");
    }

    static CAudioParam* level(CAudioWrapper& w)
    {
        return w.paramCollector()->getParam(CString("plugin.modMain.level"));
    }
    static std::vector<uint8_t> saved(CAudioWrapper& w)
    {
        CWriteSeqBuffer out;
        EXPECT_EQ(errorText(w.saveState(out)), "");
        std::vector<uint8_t> bytes(size_t(out.getSize()));
        out.copyTo(bytes.data());
        return bytes;
    }

    Binding binding;
    std::string bankPath;
    std::vector<std::unique_ptr<CAudioWrapper>> wrappers;
};

TEST_F(HostReportTest, AnEditOnTheMainThreadIsAnEdit)
{
    CAudioWrapper* w = make();
    ASSERT_NE(w, nullptr);
    binding.clear();
    level(*w)->setValue(0, nullptr, nullptr, 2.0);
    ASSERT_EQ(binding.edits.size(), 1u);
    EXPECT_EQ(binding.edits[0].first, 1);
    EXPECT_EQ(binding.refreshes, 0);
}

TEST_F(HostReportTest, ProgramChangesAreOneRefreshAndNoEdit)
{
    CAudioWrapper* w = make();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->programCount(), 3);
    EXPECT_EQ(std::string(w->programName(2).c_str()), "TEST:Program 2");
    EXPECT_EQ(std::string(w->programName(3).c_str()), "");
    EXPECT_EQ(std::string(w->programName(-1).c_str()), "");
    for (int32_t program : {1, 2, 0})
    {
        SCOPED_TRACE(program);
        binding.clear();
        // The host's change: no program change comes back, the values do.
        w->setCurrentProgram(program);
        EXPECT_TRUE(binding.edits.empty());
        EXPECT_EQ(binding.programChanges, 0);
        EXPECT_EQ(binding.refreshes, 1);
        EXPECT_NEAR(w->paramNormalized(1), kProgramLevels[program] / 4.0, 1e-12);
    }
    // The editor's change (another source): the program and the values, once.
    binding.clear();
    w->paramRegistry()->setCurrentProgram(2, &binding);
    EXPECT_TRUE(binding.edits.empty());
    EXPECT_EQ(binding.programChanges, 1);
    EXPECT_EQ(binding.refreshes, 1);
    EXPECT_EQ(w->currentProgram(), 2);
}

TEST_F(HostReportTest, RestoreIsOneRefreshAndARefusedOneNone)
{
    CAudioWrapper* a = make();
    CAudioWrapper* b = make();
    ASSERT_TRUE(a && b);
    level(*a)->setValue(0, nullptr, nullptr, 3.5);
    a->setParamNormalized(0, 1.0);
    const std::vector<uint8_t> state = saved(*a);
    binding.clear();
    CMemoryReader cut(state.data(), int32_t(state.size() - 3));
    EXPECT_NE(errorText(b->loadState(cut)), "");
    EXPECT_EQ(binding.refreshes, 0);
    CMemoryReader in(state.data(), int32_t(state.size()));
    ASSERT_EQ(errorText(b->loadState(in)), "");
    EXPECT_TRUE(binding.edits.empty());
    EXPECT_EQ(binding.refreshes, 1);
    EXPECT_DOUBLE_EQ(b->paramNormalized(1), 3.5 / 4.0);
    EXPECT_DOUBLE_EQ(b->paramNormalized(0), 1.0);
}

// A change on another thread (the audio thread's parameter writes) waits for
// the main thread, which reports it once at its next pass.
TEST_F(HostReportTest, ChangesOffTheMainThreadWaitForIt)
{
    CAudioWrapper* w = make();
    ASSERT_NE(w, nullptr);
    binding.clear();
    std::thread other([&] { level(*w)->setValue(0, nullptr, nullptr, 0.25); });
    other.join();
    EXPECT_TRUE(binding.edits.empty());
    EXPECT_EQ(binding.refreshes, 0);
    (void)w->latencySamples();
    EXPECT_EQ(binding.refreshes, 1);
    EXPECT_DOUBLE_EQ(w->paramNormalized(1), 0.25 / 4.0);
    w->publishAudioThreadWork();
    EXPECT_EQ(binding.refreshes, 1);
}

} // namespace
