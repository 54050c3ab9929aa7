// Workers rewrite the default preset (valid records and junk) while editors that
// hold a plug-in control, a history view and a group controller open and close on
// the main thread. Run it under ThreadSanitizer: no race, and a write never
// reaches a control that is gone.
#include "PresetControlsFixture.h"

#include <atomic>
#include <thread>

using namespace presetstest;

namespace
{

const char* const kEditorViews = R"(
  <ui:plugin-control _name="plugin-control" interface-client="ui.interface-client" param-registry="registry"/>
  <ui:param-group-controller _name="groups" interface-client="ui.interface-client" group-selector="ui.sel">
    <core:object _name="c1" bridge="ui.gain"/>
  </ui:param-group-controller>
  <ui:history _name="history" interface-client="ui.interface-client">
    <ui:view _name="button-undo"/>
    <ui:view _name="button-redo"/>
    <ui:value-list-manual _name="history-list"/>
  </ui:history>)";

TEST_F(PresetControlsTest, DefaultPresetWrittenByWorkersWhileEditorsOpenAndClose)
{
    setValue("level", 0, 4.0);
    const CByteBuffer valid = currentStateItem();
    CByteBuffer junk(5);
    std::memset(junk.data(), 0xEE, 5);

    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back(
            [&, w]
            {
                for (int i = 0; !stop.load(); ++i)
                {
                    CError* e = appDataLocal()->writeData(
                        CString("default-preset"), (i + w) % 3 ? valid : junk, nullptr, CAppData::kTagPreset);
                    EXPECT_EQ(errorText(e), "");
                    writes.fetch_add(1);
                    std::this_thread::yield();
                }
            });

    for (int round = 0; round < 40; ++round)
    {
        views(kEditorViews);
        const std::string top = round == 0 ? "top" : "top" + std::to_string(round + 1);
        CObject* editor = ui->findChild(CString(top.c_str()));
        ASSERT_NE(editor, nullptr);
        auto* control = objectAs<CPluginControl>(editor->findChild(CString("plugin-control")));
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isListening());
        for (int i = 0; i < 3; ++i)
        {
            context->pumpEvents();
            ASSERT_EQ(errorText(control->runEvent(CString("on-copy"))), "");
            deliver();
            std::this_thread::yield();
        }
        editor->release();
        // Events posted for the released control are still queued: they must
        // find nothing.
        context->pumpEvents();
    }
    stop.store(true);
    for (std::thread& t : workers)
        t.join();
    EXPECT_GT(writes.load(), 0);
    EXPECT_GT(countOf("set-default-preset"), 0);

    // Every editor is gone: a last write and its posted event send nothing.
    connector()->messages.clear();
    writeDefaultItem(valid);
    context->pumpEvents();
    deliver();
    EXPECT_EQ(countOf("set-default-preset"), 0);
    EXPECT_EQ(client->undoHistoryNames().count(), int(history().size()) + 1);
}

} // namespace
