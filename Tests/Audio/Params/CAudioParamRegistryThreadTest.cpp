// A host thread switching programs and A/B states, an editor thread typing the
// preset name and editing under undo entries, and an audio thread taking the
// pending changes, all at once. Run under ThreadSanitizer: no race and no lock
// inversion may be reported, and every thread finishes.
#include "Audio/Params/CAudioParamRegistry.h"

#include "RegistryFixture.h"

#include <atomic>
#include <thread>

using namespace zun;
using namespace zuntest;

namespace
{

TEST_F(RegistryTest, ProgramSwitchesEditsAndTheAudioSideRunTogether)
{
    CAudioParamRegistry* r = master(writeBank(3, m_folder.file("f.cbf")));
    constexpr int kRounds = 150;
    std::atomic<int> running{2};
    std::thread host(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                r->setCurrentProgram(i % 3, nullptr);
                if (i % 5 == 0)
                    r->exchangeShadowPreset();
                if (i % 7 == 0)
                {
                    CWriteSeqBuffer out;
                    EXPECT_EQ(errorText(r->acquireBank(false, out)), "");
                }
            }
            running.fetch_sub(1);
        });
    std::thread editor(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                setText("preset-name", ("N" + std::to_string(i)).c_str()); // renames the current program
                set("gain", i % 50, 0, "edit");
                if (i % 4 == 0)
                    undo->setPosition(undo->position() - 1, true);
                CObjArray<CString> names;
                int current = 0;
                r->getProgramNames(false, names, current);
                EXPECT_EQ(names.count(), 3);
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
    editor.join();
    audio.join();
    const std::string name = str(r->getCurrentProgramName());
    EXPECT_EQ(name.rfind("qv:", 0), 0u) << name;
}

} // namespace
