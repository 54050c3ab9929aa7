// Workers rewrite the user-bank items (valid banks and damaged bytes) while
// editors that hold a preset list in each mode and an instance preset selector
// open and close on the main thread. Run it under ThreadSanitizer: no race, and
// a write never reaches a list that is gone.
#include "PresetSelectorsFixture.h"

#include "UI/Controls/Readouts/UIReadoutsCreators.h"
#include "UI/Presets/CDynListPresets.h"
#include "UI/Presets/CInstancePresetSelector.h"
#include "UI/Presets/CQuickPresetSelector.h"

#include <atomic>
#include <thread>

using namespace presetstest;

namespace
{

// The test serialises one good and one damaged image up front, then lets two workers alternate
// them, each on its own store item, until a stop flag is set. Meanwhile the main thread builds an
// editor, pumps posted events and delivers messages three times, checks what the lists hold, and
// releases the editor, for 30 rounds. After the workers are joined, the recorded messages must
// show as many registry listeners removed as added.
std::string editorViews(int round)
{
    // Must give the same name the fixture gives the editor of this round, because the selector
    // refers to its readout by full path. Round 0 is "top", round 1 is "top2" and round 4 is
    // "top5".
    const std::string top = round == 0 ? "top" : "top" + std::to_string(round + 1);
    return std::string(R"(
  <ui:dynlist-presets _name="banks" interface-client="ui.interface-client" param-registry="registry"
      store-name="test-shared-banks" is-show-banks="1" is-check-routing-compatibility="1"/>
  <ui:dynlist-presets _name="flat" interface-client="ui.interface-client" param-registry="registry"
      store-name="test-shared-banks" store-name-user="test-user-banks"/>
  <ui:readout _name="name" width="80" height="20"/>
  <ui:instance-preset-selector _name="ips" width="80" height="20" interface-client="ui.interface-client"
      preset-name-readout="ui.)") +
           top + R"(.name" param-registry="registry"/>
  <ui:quick-preset-selector _name="qs" width="80" height="20" interface-client="ui.interface-client"
      param-registry="registry" store-name="test-shared-banks" store-name-user="test-user-banks"/>)";
}

class PresetSelectorsThreadTest : public PresetSelectorsTest
{
protected:
    void SetUp() override
    {
        static const bool once = []
        {
            // Rows go in one at a time so that names already registered are skipped, not
            // registered twice. A row with a null create function ends the table.
            for (const CCreatorEntry* row = g_uiReadoutsCreators; row->create; ++row)
                if (!findCreator(CString(row->name)))
                {
                    const CCreatorEntry one[] = {*row, kEndOfCreators};
                    EXPECT_EQ(errorText(registerCreatorTable(one)), "") << row->name;
                }
            return true;
        }();
        (void)once;
        PresetSelectorsTest::SetUp();
    }
};

TEST_F(PresetSelectorsThreadTest, UserBankItemsWrittenByWorkersWhileEditorsOpenAndClose)
{
    CObjArray<CAudioPresetBank> banks;
    // Two presets in one bank, with "level" at 1 and 2; the counts checked in the loop below come
    // from this.
    fillBank(banks.add(), "One", {"QZEQ:A", "QZEQ:B"}, 1.0);
    CByteBuffer valid;
    ASSERT_EQ(errorText(CUserBankItem::write(banks, valid)), "");
    CByteBuffer damaged(12);
    std::memset(damaged.data(), 0, 12);
    damaged.data()[0] = 3; // three banks in the bytes of one

    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w)
        workers.emplace_back(
            [&, w]
            {
                // One writer per item, so the shared and user items change independently of each
                // other.
                const char* item = w == 0 ? kSharedItem : kUserItem;
                for (int i = 0; !stop.load(); ++i)
                {
                    // i % 3 is 0 for i = 0, 3, 6, so the damaged image is written first and then
                    // after every two good ones. Both images are only read once the workers run,
                    // so sharing them needs no lock.
                    CError* e = appDataLocal()->writeData(CString(item), i % 3 ? valid : damaged, nullptr,
                                                          CUserBankItem::kTag);
                    EXPECT_EQ(errorText(e), "");
                    writes.fetch_add(1);
                    std::this_thread::yield();
                }
            });

    CLogCapture log; // the damaged items' lines
    for (int round = 0; round < 30; ++round)
    {
        views(editorViews(round));
        const std::string top = round == 0 ? "top" : "top" + std::to_string(round + 1);
        CObject* editor = ui->findChild(CString(top.c_str()));
        ASSERT_NE(editor, nullptr);
        auto* flat = objectAs<CDynListPresets>(editor->findChild(CString("flat")));
        auto* bankList = objectAs<CDynListPresets>(editor->findChild(CString("banks")));
        ASSERT_NE(flat, nullptr);
        ASSERT_NE(bankList, nullptr);
        auto* quick = objectAs<CQuickPresetSelector>(editor->findChild(CString("qs")));
        ASSERT_NE(quick, nullptr);
        for (int i = 0; i < 3; ++i)
        {
            context->pumpEvents();
            deliver();
            // A damaged item never replaces banks read whole.
            const CObjArray<CAudioPresetBank>& shared = flat->sharedBanks();
            // An empty list is allowed, since no good image may have been read yet. Once filled it
            // must hold exactly the bank "One" with its two presets.
            if (shared.count() > 0)
            {
                EXPECT_EQ(shared.count(), 1);
                EXPECT_EQ(shared[0].presets.count(), 2);
            }
            // Nor texts read whole.
            const CObjArray<CString>& quickTexts = quick->sharedTexts();
            if (quickTexts.count() > 0)
            {
                EXPECT_EQ(quickTexts.count(), 2);
            }
            CObjArray<CString> items;
            // The items are not checked; the call makes the bank list produce its contents while
            // the writers are busy.
            bankList->fillList(3, items);
            std::this_thread::yield();
        }
        editor->release();
        // Events posted for the released lists are still queued: they must find nothing.
        context->pumpEvents();
    }
    // Has to come before the joins, because the workers loop until they see it.
    stop.store(true);
    for (std::thread& t : workers)
        t.join();
    EXPECT_GT(writes.load(), 0);
    deliver();
    // Compared after a final deliver(), so that messages from the last released editor are counted
    // too.
    EXPECT_EQ(countOf("listen-registry"), countOf("unlisten-registry"));
}

} // namespace
