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

// A list registry's values go with the program left and come back with it while
// an editor thread edits them and the audio side takes the changes.
TEST_F(RegistryTest, ProgramSwitchesCarryListValuesWhileTheyAreEdited)
{
    CAudioParamRegistry* list = registry("cmpreg", {{"hierarchy", "plugin.cmp"},
                                                    {"def-name-remap", "plugin.cmp.=regdefs."},
                                                    {"is-enumerated", "true"},
                                                    {"id", "cmp"},
                                                    {"param-collector", "pc"},
                                                    {"param-undo", "undo"}});
    ASSERT_NE(list, nullptr);
    CAudioParam* cmpGain = pc->getParam(CString("plugin.cmp.gain"));
    cmpGain->setDef(def("gain"), nullptr, m_immediate);
    CAudioParamRegistry* r = master(writeBank(3, m_folder.file("f.cbf")));
    ASSERT_EQ(list->paramCount(), 1);
    constexpr int kRounds = 150;
    std::atomic<int> running{2};
    std::thread host(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
                r->setCurrentProgram(i % 3, nullptr);
            running.fetch_sub(1);
        });
    std::thread editor(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
                set("cmp.gain", i % 50, 0, "list edit");
            running.fetch_sub(1);
        });
    std::thread audio(
        [&]
        {
            while (running.load() > 0)
            {
                if (CAudioParamChangeList* changes = pc->takePendingChanges())
                {
                    pc->applyChanges(&changes);
                    CAudioParamChangeRecord::freeList(*changes);
                    delete changes;
                }
                std::this_thread::yield();
            }
        });
    host.join();
    editor.join();
    audio.join();
    // Quiet now: an edit made in the current program comes back with it.
    const int current = r->getCurrentProgram();
    set("cmp.gain", 61);
    r->setCurrentProgram((current + 1) % 3, nullptr);
    r->setCurrentProgram(current, nullptr);
    EXPECT_EQ(cmpGain->values.groupValues(0)[0], 61);
}

} // namespace
