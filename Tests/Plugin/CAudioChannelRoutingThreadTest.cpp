// A host thread changing the channel configuration, a registry thread applying
// presets and switching programs (each refits the routing), an editor thread
// importing labels, naming groups and stepping through the undo history, and an
// audio thread taking the pending changes, all at once. Run under
// ThreadSanitizer: no race and no lock inversion may be reported, every thread
// finishes, and the routing ends as the automatic layout of the last
// configuration.
#include "Plugin/CAudioChannelRouting.h"

#include "RoutingFixture.h"

#include <atomic>
#include <thread>

using namespace zun;
using namespace zuntest;

namespace
{

TEST_F(RoutingTest, ConfigurationPresetsImportsAndUndoRunTogether)
{
    initRouting();
    configure(2, 0);
    CAudioPresetBank bank;
    bank.name = "Factory";
    bank.presets.add(routingPreset("qv:P0"));
    bank.presets.add(routingPreset("qv:P1"));
    const std::string file = m_folder.file("f.cbf");
    ASSERT_EQ(errorText(bank.saveToFile(CString(file.c_str()))), "");
    CAudioParamRegistry* master = routingMaster(file);
    ASSERT_NE(master, nullptr);
    CRoutingProvider provider(routing);
    master->setRoutingProvider(&provider);
    const Bytes stereo = presetBytes("qv:Stereo");

    constexpr int kRounds = 120;
    std::atomic<int> running{3};
    std::thread host(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
                configure(1 + i % 6, i % 3);
            running.fetch_sub(1);
        });
    std::thread presets(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                if (i % 3 == 0)
                    master->setCurrentProgram(i % 2, nullptr);
                else
                {
                    CMemoryReader in(stereo.data(), int32_t(stereo.size()));
                    EXPECT_EQ(errorText(master->activatePreset(in, false, -1)), "");
                }
            }
            running.fetch_sub(1);
        });
    std::thread editor(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                routing.importChannelLabels(undo);
                if (i % 4 == 0)
                    setText("group-names", 2, i % 8 == 0 ? "Drums" : "G-3");
                if (i % 5 == 0)
                    undo->setPosition(undo->position() - 1, true);
            }
            running.fetch_sub(1);
        });
    std::thread audio(
        [&]
        {
            while (running.load() > 0)
            {
                if (CAudioParamChangeList* list = pc->takePendingChanges())
                {
                    pc->applyChanges(&list);
                    CAudioParamChangeRecord::freeList(*list);
                    delete list;
                }
                std::this_thread::yield();
            }
        });
    host.join();
    presets.join();
    editor.join();
    audio.join();
    EXPECT_GT(provider.calls, 0);

    // Whatever the threads left, a known automatic layout is refitted.
    master->setRoutingProvider(nullptr);
    CMemoryReader in(stereo.data(), int32_t(stereo.size()));
    ASSERT_EQ(errorText(master->activatePreset(in, false, -1)), "");
    configure(5, 2);
    EXPECT_EQ(differs(CExpectedLayout::of(5, 2, true, 16), 16), "");
}

} // namespace
