// The base across threads: host automation on the audio thread reaching the
// editor's listeners while the editor works through messages, and program
// switches on a host thread while editor changes rename the program to "User"
// and registry listeners report the list. Run under ThreadSanitizer: no race and
// no lock inversion may be reported, and every thread finishes.
#include "BaseFixture.h"

#include "Audio/CAudioPresetBank.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zuntest;

namespace
{

class ThreadBaseTest : public BaseTest
{
protected:
    // The audio thread's part of the block loop: the pending changes.
    void serveAudio()
    {
        if (CAudioParamChangeList* list = pc->takePendingChanges())
        {
            pc->applyChanges(&list);
            CAudioParamChangeRecord::freeList(*list);
            delete list;
        }
    }
    CAudioParamRegistry* masterWithBank(int count)
    {
        CAudioPresetBank bank;
        bank.name = "Factory";
        for (int i = 0; i < count; ++i)
        {
            CAudioPreset& p = bank.presets.add();
            p.name = CString(("qv:P" + std::to_string(i)).c_str());
            CAudioParamChangeContext context;
            param("gain")->applyChange(numbers(0, 0, {double(i)}), nullptr, context);
            param("gain")->save(p.entries[CString("gain")], nullptr, -1);
        }
        const std::string path = m_folder.path() + "/factory.cbf";
        EXPECT_EQ(errorText(bank.saveToFile(CString(path.c_str()))), "");
        return master(path);
    }
};

TEST_F(ThreadBaseTest, HostAutomationReachesTheListenersWhileTheEditorWorks)
{
    CFakeProvider provider;
    ib->setDataProvider(&provider);
    ok(listenMsg("plugin.gain", 1));
    ok(listenMsg("plugin.bands", 2));
    take(0);
    constexpr int kAutomation = 2000;
    std::atomic<bool> audioDone{false};
    std::thread audio(
        [&]
        {
            CAudioParamChangeContext context;
            for (int i = 0; i < kAutomation; ++i)
            {
                const double v = double(i % 100) - 50;
                param("gain")->applyChange(numbers(0, 0, {v}), nullptr, context);
                serveAudio();
            }
            audioDone.store(true);
        });
    // The editor: transactions on another parameter, undo and redo, and the
    // mailbox collected as the client connector's timer would.
    std::vector<double> gainSeen;
    int bandsUpdates = 0;
    const auto collect = [&]
    {
        for (const Reply& r : take(0))
        {
            if (r.name != "update-param")
                continue;
            Fields f(r.body);
            const uint32_t id = f.u32();
            CAudioParamValueBuffer b;
            const CAudioParamChange c = f.change(b);
            ASSERT_TRUE(f.ok());
            if (id == 1)
                gainSeen.push_back(c.values ? c.values[0] : -999);
            else
                ++bandsUpdates;
        }
    };
    int round = 0;
    while (!audioDone.load() || round < 50)
    {
        ok(createUndo(uint32_t(round + 1), "Bands"));
        ok(changeMsg(2, uint32_t(round + 1), numbers(0, 1, {double(round % 7)})));
        ok(submitUndo(uint32_t(round + 1)));
        if (round % 3 == 2)
            ok(Msg("set-undo-history-pos").i32(int32_t(ib->position()) - 1));
        collect();
        ++round;
    }
    audio.join();
    collect();
    ASSERT_EQ(gainSeen.size(), size_t(kAutomation));
    for (int i = 0; i < kAutomation; ++i)
        ASSERT_EQ(gainSeen[size_t(i)], double(i % 100) - 50) << i;
    EXPECT_GE(bandsUpdates, round);
    EXPECT_EQ(provider.begins.size(), provider.ends.size());
}

TEST_F(ThreadBaseTest, ProgramSwitchesOnTheHostAndEditorChangesRunTogether)
{
    CAudioParamRegistry* reg = masterWithBank(3);
    ok(Msg("listen-registry").str("param-registry").u32(1));
    ok(listenMsg("plugin.gain", 2));
    take(0);
    constexpr int kRounds = 150;
    std::atomic<int> running{2};
    std::thread host(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                reg->setCurrentProgram(i % 3, nullptr);
                if (i % 5 == 0)
                    ib->sendUpdateSampleRate();
            }
            running.fetch_sub(1);
        });
    std::thread audio(
        [&]
        {
            CAudioParamChangeContext context;
            int i = 0;
            while (running.load() > 0)
            {
                // Host automation of a parameter the editor also listens to.
                param("view")->applyChange(numbers(0, 0, {double(i++ % 10)}), nullptr, context);
                serveAudio();
                std::this_thread::yield();
            }
        });
    int registryUpdates = 0;
    for (int i = 0; i < kRounds; ++i)
    {
        // A change of a stored parameter renames the program to "User", which the
        // registry announces to its listeners under the parameter's lock.
        ok(createUndo(1, "Gain"));
        ok(changeMsg(2, 1, numbers(0, 0, {double(i % 40)})));
        ok(submitUndo(1));
        if (i % 4 == 0)
            ok(Msg("set-undo-history-pos").i32(0));
        if (i % 9 == 0)
            ok(Msg("request-preset").u32(1).u32(uint32_t(i)).u32(0).i32(-1).i32(-1));
        if (i % 11 == 0)
            ok(Msg("set-current-program").u32(1).i32(i % 3));
        for (const Reply& r : take(0))
            if (r.name == "update-registry")
            {
                Fields f(r.body);
                EXPECT_EQ(f.u32(), 1u);
                EXPECT_EQ(f.u32(), 0u);
                EXPECT_EQ(f.str(), "qv");
                const int32_t current = f.i32();
                EXPECT_TRUE(current >= 0 && current < 3) << current;
                EXPECT_EQ(f.u32(), 3u);
                ++registryUpdates;
            }
    }
    running.fetch_sub(1);
    host.join();
    audio.join();
    EXPECT_GT(registryUpdates, 0);
    const std::string name = str(reg->getCurrentProgramName());
    EXPECT_EQ(name.rfind("qv:", 0), 0u) << name;
}

} // namespace
