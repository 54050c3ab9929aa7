// The preset manager against a real audio side: the buttons fixture's master
// registry ("QZEQ"), its programs and parameters, reached through the in-process
// connector pair, with the user banks in a fresh settings folder.
#include "Support/Eventually.h"
#include "ButtonsFixture.h"

#include "Audio/Params/CAudioParamChange.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Threads/CWorkerThread.h"
#include "Support/ConfigFolder.h"
#include "Support/HeldAppDataSource.h"
#include "Platform/CScriptedFileChooser.h"
#include "UI/Windows/CFileDialog.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/CUserBankItem.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Text/UITextCreators.h"

#include <zlib.h>

#include <cstring>
#include <atomic>
#include <fstream>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <chrono>
#include <thread>
#include <iterator>

#include <csignal>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace zun;
using namespace buttonstest;

constexpr const char* kItem = "test-user-banks";

std::string narrowOf(const CString& s)
{
    const CString n = s.toNarrow();
    return std::string(n.c_str(), size_t(n.length()));
}

// A manager "pm" (or another name) with both lists, both button rows and the
// user banks in kItem.
std::string managerXml(const char* name, const char* extra = "")
{
    std::string body = std::string("<ui:preset-manager _name=\"") + name +
                       "\" interface-client=\"ui.interface-client\" param-registry=\"registry\" "
                       "store-name=\"" +
                       kItem +
                       "\" defbankname=\"New Bank\" bank-list-path=\"banks\" preset-list-path=\"presets\" "
                       "bank-buttons-path=\"bank-buttons\" preset-buttons-path=\"preset-buttons\" " +
                       extra + ">";
    body += "<ui:value-list-manual _name=\"bank-names\"/><ui:value-list-manual _name=\"preset-names\"/>";
    body += "<ui:textview _name=\"banks\" text-source=\"^bank-names\" text-source-single-value=\"-1\" "
            "is-paragraph-selectable=\"true\" "
            "width=\"50\" height=\"50\"/>";
    body += "<ui:textview _name=\"presets\" text-source=\"^preset-names\" text-source-single-value=\"-1\" "
            "is-paragraph-selectable=\"true\" "
            "width=\"50\" height=\"50\"/>";
    body += "<ui:view _name=\"bank-buttons\">";
    for (const char* b : {"add", "delete", "load", "save"})
        body += std::string("<ui:view _name=\"") + b + "\" width=\"5\" height=\"5\"/>";
    body += "</ui:view><ui:view _name=\"preset-buttons\">";
    for (const char* b : {"add", "delete", "replace", "load", "save", "activate", "set-default"})
        body += std::string("<ui:view _name=\"") + b + "\" width=\"5\" height=\"5\"/>";
    return body + "</ui:view></ui:preset-manager>";
}

class PresetManagerTest : public ButtonsTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_config.open());
        static const bool once = []
        {
            if (!findCreator(CString("ui:textview-p")))
            {
                static const CCreatorEntry plain[] = {creatorEntry<CObject>("ui:textview-p"), kEndOfCreators};
                deleteError(registerCreatorTable(plain));
            }
            deleteError(registerCreatorTable(g_uiTextCreators));
            return true;
        }();
        (void)once;
        // The factory bank, which the session bank starts as.
        CAudioPresetBank factory;
        for (const char* n : {"QZEQ:Warm", "QZEQ:Air:Wide", "QZEQ:Punch"})
            factory.presets.add().name = n;
        m_factoryFile = m_config.file("factory.cbf");
        ASSERT_EQ(errorText(factory.saveToFile(CString(m_factoryFile.c_str()))), "");
        ButtonsTest::SetUp();
        registry = objectAs<CAudioParamRegistry>(root->findObject("registry"));
        ASSERT_NE(registry, nullptr);
    }
    void extraTearDown() override
    {
        if (ui)
        {
            ui->release();
            ui = nullptr;
        }
        context->pumpEvents();
    }
    void TearDown() override
    {
        ButtonsTest::TearDown();
        m_config.close();
    }

    std::string instanceDocument() const override
    {
        std::string doc = ButtonsTest::instanceDocument();
        const std::string anchor = "preset-naming=\"Preset\"";
        doc.replace(doc.find(anchor), anchor.size(), anchor + " file=\"" + m_factoryFile + "\"");
        return doc;
    }
    CPresetManager* manager(const char* name = "pm") { return objectAs<CPresetManager>(view(name)); }
    // Runs the managers' pieces of work on their workers (the item's first read,
    // bank files) to their hand-over on this thread.
    void waitWork()
    {
        zuntest::eventually([] { return CPresetManagerWork::runningCount() == 0; },
                            [this] { context->pumpEvents(); }, std::chrono::milliseconds(1));
        EXPECT_EQ(CPresetManagerWork::runningCount(), 0) << "a manager's work never ended";
    }
    // The managers made, and their first reads of the item taken over.
    void views(const std::string& xml, double scale = 1.0)
    {
        ButtonsTest::views(xml, scale);
        waitWork();
    }
    static std::vector<std::string> lines(CTextView* list)
    {
        std::vector<std::string> out;
        if (list->hasNoItems())
            return out;
        for (int i = 0; i < list->wrapper()->paragraphCountNoUpdate(); ++i)
            out.push_back(narrowOf(list->wrapper()->paragraph(i).text));
        return out;
    }
    // As a click does: select, notify, and let the posted notices run.
    void select(CTextView* list, int paragraph)
    {
        list->wrapper()->selectParagraph(paragraph);
        EXPECT_EQ(errorText(list->sendEvent(CString("selected-paragraph-changed"), false)), "");
        context->pumpEvents();
    }
    CError* run(CObject* target, const char* event, std::vector<std::pair<const char*, double>> args = {})
    {
        return send(target, event, args);
    }
    // Lets the stores' writers make the item's bytes and tell the managers, then
    // runs the posted "shared-banks-update" of every manager, and the hand-over of
    // each read the managers' workers make of the item.
    void settle()
    {
        for (CAppData* store : {CUserBankItem::storeFor(false), CUserBankItem::storeFor(true)})
            if (store)
                store->flushWrites();
        zuntest::eventually([] { return CUserBankReloader::runningCount() == 0; },
                            [this] { context->pumpEvents(); }, std::chrono::milliseconds(1));
        EXPECT_EQ(CUserBankReloader::runningCount(), 0) << "a read of the item never ended";
        waitWork();
    }
    // The item as stored: its file unpacked with zlib and read by the bank reader.
    std::vector<std::string> storedBankNames()
    {
        // The store's writer thread puts the item on the disk: read it once it has.
        for (CAppData* store : {CUserBankItem::storeFor(false), CUserBankItem::storeFor(true)})
            if (store)
                store->flushWrites();
        std::ifstream file(m_config.path() + "/Brelmont/Audio Plug-Ins/Quorvel/" + kItem, std::ios::binary);
        const std::vector<uint8_t> raw((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
        std::vector<std::string> out;
        if (raw.size() < 12)
            return {"<no file>"};
        const uint32_t size =
            uint32_t(raw[4]) | uint32_t(raw[5]) << 8 | uint32_t(raw[6]) << 16 | uint32_t(raw[7]) << 24;
        std::vector<uint8_t> data(size);
        uLongf length = size;
        if (uncompress(data.data(), &length, raw.data() + 12, uLong(raw.size() - 12)) != Z_OK)
            return {"<not zlib>"};
        CObjArray<CAudioPresetBank> banks;
        if (CError* e = CUserBankItem::read(data.data(), int32_t(length), banks))
        {
            deleteError(e);
            return {"<damaged>"};
        }
        for (int i = 0; i < banks.count(); ++i)
        {
            std::string line = narrowOf(banks[i].name);
            line += ':';
            for (int p = 0; p < banks[i].presets.count(); ++p)
            {
                line += ' ';
                line.append(narrowOf(banks[i].presets[p].name));
            }
            out.push_back(line);
        }
        return out;
    }
    // Writes the user banks straight into the item.
    void storeBanks(const std::vector<std::pair<std::string, std::vector<std::string>>>& banks)
    {
        CObjArray<CAudioPresetBank> list;
        for (const auto& [name, presets] : banks)
        {
            CAudioPresetBank& bank = list.add();
            bank.name = CString(name.c_str());
            for (const std::string& p : presets)
                bank.presets.add().name = CString(p.c_str());
        }
        ASSERT_EQ(errorText(CUserBankItem::store(*appDataLocal(), CString(kItem), list, nullptr)), "");
    }
    // The audio side's current program and names.
    std::vector<std::string> programs(int& current)
    {
        CObjArray<CString> names;
        registry->getProgramNames(false, names, current);
        std::vector<std::string> out;
        for (int i = 0; i < names.count(); ++i)
            out.push_back(narrowOf(names[i]));
        return out;
    }
    void setLevel(double v)
    {
        CAudioParam* p = audioParam("level");
        CAudioParamChangeContext none;
        CAudioParamChange c;
        c.group = 0;
        c.count = 1;
        c.endsList = true;
        c.setFormat(p->values.format());
        c.values = &v;
        p->applyChange(c, nullptr, none);
        drain();
    }

    zuntest::CConfigFolder m_config;
    std::string m_factoryFile;
    CAudioParamRegistry* registry = nullptr;
};

TEST_F(PresetManagerTest, FirstOpenShowsTheSessionBankWithTheCurrentProgram)
{
    views(managerXml("pm"));
    deliver();
    CPresetManager* pm = manager();
    ASSERT_NE(pm, nullptr);
    EXPECT_TRUE(pm->isListening());
    EXPECT_EQ(lines(pm->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM"}));
    EXPECT_EQ(pm->bankList()->wrapper()->selectedParagraph, 0);
    // "A:B:C" shows as "B:C".
    EXPECT_EQ(lines(pm->presetList()), (std::vector<std::string>{"Warm", "Air:Wide", "Punch"}));
    EXPECT_EQ(pm->presetList()->wrapper()->markedParagraph(), pm->currentProgram());
    EXPECT_EQ(narrowOf(pm->registryId()), "QZEQ");
}

TEST_F(PresetManagerTest, SessionActivationAndRenameReachTheAudioSide)
{
    views(managerXml("pm"));
    deliver();
    CPresetManager* pm = manager();
    select(pm->presetList(), 2);
    ASSERT_EQ(errorText(run(pm, "preset-activate")), "");
    deliver();
    int current = -1;
    programs(current);
    EXPECT_EQ(current, 2);
    EXPECT_EQ(pm->presetList()->wrapper()->markedParagraph(), 2);

    pm->presetList()->wrapper()->setParagraphText(1, CString("Breath"));
    ASSERT_EQ(errorText(run(pm, "preset-rename", {{"paragraph-index", 1}})), "");
    deliver();
    const std::vector<std::string> names = programs(current);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[1], "QZEQ:Breath");
}

TEST_F(PresetManagerTest, AUserPresetIsActivatedOnTheAudioSide)
{
    setLevel(7);
    CWriteSeqBuffer out;
    ASSERT_EQ(errorText(registry->acquirePreset(false, -1, -1, out)), "");
    drain();
    CByteBuffer bytes;
    out.getData(bytes);
    CObjArray<CAudioPresetBank> banks;
    CAudioPresetBank& bank = banks.add();
    bank.name = "Mine";
    CMemoryReader reader(bytes.data(), bytes.size());
    ASSERT_EQ(errorText(bank.presets.add().load(reader)), "");
    bank.presets[0].name = "QZEQ:Seven";
    ASSERT_EQ(errorText(CUserBankItem::store(*appDataLocal(), CString(kItem), banks, nullptr)), "");
    setLevel(0);
    ASSERT_EQ(audioValue("level"), 0);

    views(managerXml("pm"));
    deliver();
    CPresetManager* pm = manager();
    ASSERT_EQ(lines(pm->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM", "Mine"}));
    select(pm->bankList(), 2);
    EXPECT_EQ(lines(pm->presetList()), (std::vector<std::string>{"Seven"}));
    ASSERT_EQ(errorText(run(pm, "preset-activate")), "");
    drain();
    EXPECT_EQ(audioValue("level"), 7);
}

TEST_F(PresetManagerTest, BankEditsAreStoredAndReloaded)
{
    storeBanks({{"One", {"QZEQ:b", "QZEQ:A", "QZEQ:c"}}});
    views(managerXml("pm"));
    deliver();
    CPresetManager* pm = manager();
    EXPECT_EQ(lines(pm->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM", "One"}));

    // Appended at the end, selected.
    ASSERT_EQ(errorText(run(pm, "bank-add")), "");
    settle();
    EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"One: QZEQ:b QZEQ:A QZEQ:c", "New Bank:"}));
    EXPECT_EQ(pm->bankList()->wrapper()->selectedParagraph, 3);

    // Inserted with "Factory ROM" selected: the first user bank.
    select(pm->bankList(), 1);
    ASSERT_EQ(errorText(run(pm, "bank-add", {{"is-insert", 1}})), "");
    settle();
    EXPECT_EQ(storedBankNames(),
              (std::vector<std::string>{"New Bank:", "One: QZEQ:b QZEQ:A QZEQ:c", "New Bank:"}));
    EXPECT_EQ(pm->bankList()->wrapper()->selectedParagraph, 2);

    // Rename the selected bank from its paragraph's text.
    pm->bankList()->wrapper()->setParagraphText(2, CString("Zero"));
    ASSERT_EQ(errorText(run(pm, "bank-rename")), "");
    settle();
    EXPECT_EQ(storedBankNames().front(), "Zero:");

    // Sort "One" without regard to case.
    select(pm->bankList(), 3);
    ASSERT_EQ(errorText(run(pm, "bank-sort")), "");
    settle();
    EXPECT_EQ(storedBankNames()[1], "One: QZEQ:A QZEQ:b QZEQ:c");
    EXPECT_EQ(lines(pm->presetList()), (std::vector<std::string>{"A", "b", "c"}));

    // Rename a user preset: its prefix stays.
    pm->presetList()->wrapper()->setParagraphText(1, CString("Bee"));
    ASSERT_EQ(errorText(run(pm, "preset-rename", {{"paragraph-index", 1}})), "");
    settle();
    EXPECT_EQ(storedBankNames()[1], "One: QZEQ:A QZEQ:Bee QZEQ:c");

    // Delete a preset, then the last bank.
    select(pm->presetList(), 0);
    ASSERT_EQ(errorText(run(pm, "preset-delete")), "");
    settle();
    EXPECT_EQ(storedBankNames()[1], "One: QZEQ:Bee QZEQ:c");
    select(pm->bankList(), 4);
    ASSERT_EQ(errorText(run(pm, "bank-delete")), "");
    settle();
    EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"Zero:", "One: QZEQ:Bee QZEQ:c"}));
    EXPECT_EQ(pm->bankList()->wrapper()->selectedParagraph, 3);
}

TEST_F(PresetManagerTest, TwoManagersOnOneItemFollowEachOther)
{
    views(managerXml("pm"));
    views(managerXml("pm2"));
    deliver();
    CPresetManager* a = manager("pm");
    CPresetManager* b = manager("pm2");
    ASSERT_NE(a, b);
    ASSERT_EQ(errorText(run(a, "bank-add")), "");
    EXPECT_EQ(b->userBanks().count(), 0);
    settle();
    ASSERT_EQ(b->userBanks().count(), 1);
    EXPECT_EQ(lines(b->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM", "New Bank"}));
}

// A store is no news to the manager that made it: its banks are not read back
// (they stay the same objects), while the other manager reloads the item. Edits
// of both made before any notice runs end in the last store's state, in both
// managers and on disk.
TEST_F(PresetManagerTest, TheEditingManagerKeepsItsBanksAndTheLastEditWins)
{
    storeBanks({{"One", {"QZEQ:a"}}});
    views(managerXml("pm"));
    views(managerXml("pm2"));
    deliver();
    settle();
    CPresetManager* a = manager("pm");
    CPresetManager* b = manager("pm2");
    ASSERT_EQ(a->userBanks().count(), 1);
    ASSERT_EQ(b->userBanks().count(), 1);
    const CUserBank* aFirst = &a->userBanks()[0];
    const CUserBank* bFirst = &b->userBanks()[0];

    ASSERT_EQ(errorText(run(a, "bank-add")), "");
    settle();
    ASSERT_EQ(a->userBanks().count(), 2);
    EXPECT_EQ(&a->userBanks()[0], aFirst) << "the editing manager read its own store back";
    ASSERT_EQ(b->userBanks().count(), 2);
    EXPECT_NE(&b->userBanks()[0], bFirst) << "the other manager did not reload";

    // a edits twice and b once, before any notice runs: b's store is the last.
    a->bankList()->wrapper()->selectParagraph(2);
    a->bankList()->wrapper()->setParagraphText(2, CString("First"));
    ASSERT_EQ(errorText(run(a, "bank-rename")), "");
    ASSERT_EQ(errorText(run(a, "bank-add")), "");
    b->bankList()->wrapper()->selectParagraph(3);
    b->bankList()->wrapper()->setParagraphText(3, CString("Last"));
    ASSERT_EQ(errorText(run(b, "bank-rename")), "");
    settle();
    const std::vector<std::string> last{"One: QZEQ:a", "Last:"};
    EXPECT_EQ(storedBankNames(), last);
    for (CPresetManager* pm : {a, b})
    {
        EXPECT_EQ(lines(pm->bankList()),
                  (std::vector<std::string>{"Session Bank", "Factory ROM", "One", "Last"}))
            << narrowOf(pm->getName());
    }
}

// The manager's edits while its stores wait for the writer thread: each store
// hands the banks over as they are, the next edit takes them back, and once the
// writer runs the item holds every edit, with the lists showing them at once.
TEST_F(PresetManagerTest, EditsWhileTheWriterIsBusyAllLand)
{
    storeBanks({{"One", {"QZEQ:b", "QZEQ:a"}}});
    views(managerXml("pm"));
    deliver();
    settle();
    CPresetManager* pm = manager();
    ASSERT_EQ(pm->userBanks().count(), 1);
    auto held = std::make_unique<zuntest::HeldAppDataSource>(1);
    zuntest::HeldAppDataSource* writer = held.get();
    ASSERT_EQ(errorText(appDataLocal()->writeDataFrom(CString("aaa-held"), std::move(held), nullptr,
                                                      CAppData::kTagData)),
              "");
    ASSERT_TRUE(writer->waitEntered());

    ASSERT_EQ(errorText(run(pm, "bank-add")), "");
    context->pumpEvents();
    EXPECT_TRUE(pm->userBanksShared()) << "the store took the banks without a copy";
    EXPECT_EQ(lines(pm->bankList()),
              (std::vector<std::string>{"Session Bank", "Factory ROM", "One", "New Bank"}));
    pm->bankList()->wrapper()->setParagraphText(3, CString("Two"));
    ASSERT_EQ(errorText(run(pm, "bank-rename")), "");
    select(pm->bankList(), 2);
    select(pm->presetList(), 0);
    ASSERT_EQ(errorText(run(pm, "preset-delete")), "");
    context->pumpEvents();
    EXPECT_EQ(lines(pm->presetList()), (std::vector<std::string>{"a"}));

    writer->open();
    settle();
    EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"One: QZEQ:a", "Two:"}));
    ASSERT_EQ(pm->userBanks().count(), 2);
    EXPECT_EQ(narrowOf(pm->userBanks()[1].name), "Two");
    EXPECT_FALSE(pm->userBanksShared());
}

TEST_F(PresetManagerTest, ADamagedItemLeavesTheBanksInMemoryAndOnDisk)
{
    storeBanks({{"Keep", {"QZEQ:x"}}, {"Also", {}}});
    views(managerXml("pm"));
    deliver();
    CPresetManager* pm = manager();
    ASSERT_EQ(pm->userBanks().count(), 2);

    // Another party writes a bank count of 2^31; every manager is told.
    CByteBuffer damaged(8);
    const uint8_t bytes[8] = {0, 0, 0, 0x80, 0, 0, 0, 0};
    std::memcpy(damaged.data(), bytes, 8);
    ASSERT_EQ(errorText(appDataLocal()->writeData(CString(kItem), damaged, nullptr, CUserBankItem::kTag)),
              "");
    settle();
    ASSERT_EQ(pm->userBanks().count(), 2);
    EXPECT_EQ(narrowOf(pm->userBanks()[0].name), "Keep");
    EXPECT_EQ(lines(pm->bankList()),
              (std::vector<std::string>{"Session Bank", "Factory ROM", "Keep", "Also"}));
    // Nothing was written back over the item.
    EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"<damaged>"}));
}

TEST_F(PresetManagerTest, TheStoredSelectionIsRestored)
{
    storeBanks({{"One", {}}, {"Two", {"QZEQ:a", "QZEQ:b", "QZEQ:c", "QZEQ:d", "QZEQ:e", "QZEQ:f"}}});
    ASSERT_EQ(
        errorText(appDataLocal()->writeString(CString("preset-manager-selection"), CString("3 5"), nullptr)),
        "");
    views(managerXml("pm"));
    deliver();
    CPresetManager* pm = manager();
    EXPECT_EQ(pm->bankList()->wrapper()->selectedParagraph, 3);
    EXPECT_EQ(pm->presetList()->wrapper()->selectedParagraph, 5);
}

// Another instance's thread rewrites the item while managers open and close on
// the editor's thread: each write notifies whoever is attached at that moment,
// and a post to a manager released before it runs is dropped.
TEST_F(PresetManagerTest, AnotherThreadRewritesTheItemWhileManagersComeAndGo)
{
    storeBanks({{"Start", {}}});
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread writer(
        [&]
        {
            CObjArray<CAudioPresetBank> banks;
            banks.add().name = "Writer";
            while (!stop.load())
            {
                CError* e = CUserBankItem::store(*appDataLocal(), CString(kItem), banks, nullptr);
                EXPECT_EQ(e, nullptr);
                deleteError(e);
                writes.fetch_add(1);
            }
        });
    for (int round = 0; round < 12; ++round)
    {
        views(managerXml("pm") + managerXml("pm2"));
        deliver();
        context->pumpEvents();
        CPresetManager* a = manager("pm");
        CPresetManager* b = manager("pm2");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->userBanks().count(), 1);
        EXPECT_EQ(b->userBanks().count(), 1);
        // Released with posts of the writer still queued for both managers.
        const std::string top = round == 0 ? "top" : "top" + std::to_string(round + 1);
        CObject* made = ui->findChild(CString(top.c_str()));
        ASSERT_NE(made, nullptr);
        made->release();
        context->pumpEvents();
    }
    while (writes.load() < 20)
        std::this_thread::yield();
    stop = true;
    writer.join();
    context->pumpEvents();
    EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"Writer:"}));
}

// The eleven buttons (bank add, delete, load, save; preset add, delete, replace,
// load, save, activate, set-default) as '1' disabled / '0' enabled, then the
// sort button's hidden flag. The session's current program is paragraph 0.
struct ButtonCase
{
    const char* label;
    bool bankList;
    int bank;   // selected bank paragraph (ignored without a bank list)
    int preset; // selected preset paragraph
    const char* disabled;
    int sortHidden;
};

const ButtonCase kButtonCases[] = {
    {"SessionCurrentProgram", true, 0, 0, "01001110000", 1},
    {"SessionOtherProgram", true, 0, 1, "01001111000", 1},
    {"FactoryPreset", true, 1, 0, "01001111000", 1},
    {"UserPreset", true, 2, 1, "00000000000", 0},
    {"EmptyUserBank", true, 3, 0, "00000110111", 1},
    {"NoBankListUserPreset", false, 0, 1, "00000001000", 0},
};

class PresetManagerButtonsTest : public PresetManagerTest, public testing::WithParamInterface<ButtonCase>
{
};

TEST_P(PresetManagerButtonsTest, DisabledStatesFollowTheSelection)
{
    const ButtonCase& c = GetParam();
    storeBanks({{"Two", {"QZEQ:a", "QZEQ:b"}}, {"Empty", {}}});
    std::string xml = managerXml("pm");
    if (!c.bankList)
        xml.replace(xml.find("bank-list-path=\"banks\""), std::string("bank-list-path=\"banks\"").size(),
                    "bank-list-path=\"\"");
    views(xml);
    deliver();
    CPresetManager* pm = manager();
    if (c.bankList)
        select(pm->bankList(), c.bank);
    select(pm->presetList(), c.preset);
    std::string states;
    for (int i = 0; i < CPresetManager::kButtonCount; ++i)
    {
        CView* b = pm->button(CPresetManager::EButton(i));
        ASSERT_NE(b, nullptr) << i;
        states += b->isDisabledSelf() ? '1' : '0';
    }
    EXPECT_EQ(states, c.disabled);
    EXPECT_EQ(pm->getAttrInt("is-sort-button-hidden"), c.sortHidden);
}

INSTANTIATE_TEST_SUITE_P(Selections, PresetManagerButtonsTest, testing::ValuesIn(kButtonCases),
                         [](const testing::TestParamInfo<ButtonCase>& info)
                         { return std::string(info.param.label); });

// \name Transfers

// The manager with a view command per error command, each leaving its name in
// the manager's "raised" attribute.
std::string transferXml(const char* name, const char* extra = "")
{
    std::string xml = managerXml(name, extra);
    std::string commands;
    for (const char* c : {"error-bank-load", "error-bank-save", "error-preset-load", "error-preset-save",
                          "error-preset-type"})
        commands += std::string("<ui:view-command _name=\"c-") + c + "\" on-event=\"" + c +
                    "\" set-attr=\"raised\" set-attr-value=\"" + c + "\"/>";
    xml.insert(xml.rfind("</ui:preset-manager>"), commands);
    return xml;
}

std::vector<uint8_t> fileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class CLogCapture : public CConsole
{
public:
    CLogCapture() { setLogConsole(this); }
    ~CLogCapture() override { setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// The user-bank item's bytes, made on the store's writer thread and held there
// until the test lets them go (or, should nothing ever wait for them, for a few
// seconds): a read of the item waits for them meanwhile.
class HeldBankBytes : public CAppDataSource
{
public:
    explicit HeldBankBytes(CByteBuffer bytes)
        : m_bytes(std::move(bytes))
    {
    }
    CError* makeBytes(CByteBuffer& out) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5), [this] { return m_open; });
        out.assign(m_bytes);
        return nullptr;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    CByteBuffer m_bytes;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// The item's first read runs on the manager's worker: while it has not landed
// the bank list says so on a line that cannot be chosen, and an edit is refused
// and stores nothing; once it lands the banks show and the stored selection,
// which names a user bank, is restored.
TEST_F(PresetManagerTest, TheFirstReadOfTheItemRunsOnTheWorker)
{
    CObjArray<CAudioPresetBank> banks;
    banks.add().name = "One";
    CAudioPresetBank& two = banks.add();
    two.name = "Two";
    for (const char* n : {"QZEQ:a", "QZEQ:b", "QZEQ:c"})
        two.presets.add().name = n;
    CByteBuffer bytes;
    ASSERT_EQ(errorText(CUserBankItem::write(banks, bytes)), "");
    ASSERT_EQ(
        errorText(appDataLocal()->writeString(CString("preset-manager-selection"), CString("3 2"), nullptr)),
        "");
    auto held = std::make_unique<HeldBankBytes>(std::move(bytes));
    HeldBankBytes* source = held.get();
    ASSERT_EQ(errorText(appDataLocal()->writeDataFrom(CString(kItem), std::move(held), nullptr,
                                                      CUserBankItem::kTag)),
              "");

    ButtonsTest::views(managerXml("pm"));
    context->pumpEvents();
    CPresetManager* pm = manager();
    ASSERT_NE(pm, nullptr);
    EXPECT_TRUE(pm->userBanksLoading());
    EXPECT_EQ(lines(pm->bankList()),
              (std::vector<std::string>{"Session Bank", "Factory ROM", "Reading user banks..."}));
    ASSERT_EQ(pm->bankList()->wrapper()->paragraphCountNoUpdate(), 3);
    EXPECT_TRUE(pm->bankList()->wrapper()->paragraph(2).disabled);
    {
        CLogCapture log;
        ASSERT_EQ(errorText(run(pm, "bank-add")), "");
        std::string text;
        for (const std::string& l : log.lines)
            text += l + "\n";
        EXPECT_NE(text.find("still being read"), std::string::npos) << text;
    }
    EXPECT_EQ(pm->userBanks().count(), 0);

    source->open();
    waitWork();
    EXPECT_FALSE(pm->userBanksLoading());
    EXPECT_EQ(lines(pm->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM", "One", "Two"}));
    EXPECT_EQ(pm->bankList()->wrapper()->selectedParagraph, 3);
    EXPECT_EQ(lines(pm->presetList()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(pm->presetList()->wrapper()->selectedParagraph, 2);
    // The refused edit was never stored over the item.
    settle();
    EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"One:", "Two: QZEQ:a QZEQ:b QZEQ:c"}));
}

class PresetTransferTest : public PresetManagerTest
{
protected:
    CPresetManager* open(const char* extra = "")
    {
        views(transferXml("pm", extra));
        deliver();
        settle();
        CPresetManager* pm = manager();
        EXPECT_NE(pm, nullptr);
        return pm;
    }
    // Runs a "perform-…" handler as the file dialog's answer does, and the file
    // work it hands to the manager's worker to its end.
    void perform(CPresetManager* pm, const char* event, const std::string& path)
    {
        const size_t slash = path.rfind('/');
        CAttrMap args;
        args["filename"].setText(CString(path.substr(slash + 1).c_str()));
        args["path"].setText(CString(path.substr(0, slash + 1).c_str()));
        ASSERT_EQ(errorText(pm->runEvent(CString(event), args)), "");
        waitWork();
    }
    static std::string raised(CPresetManager* pm)
    {
        std::string r = narrowOf(pm->getAttrString("raised"));
        EXPECT_EQ(errorText(pm->setAttr(CString("raised"), CString(""), true)), "");
        return r;
    }
    // The registry's current state as a preset record.
    CAudioPreset currentState()
    {
        CWriteSeqBuffer out;
        EXPECT_EQ(errorText(registry->acquirePreset(false, -1, -1, out)), "");
        drain();
        CByteBuffer bytes;
        out.getData(bytes);
        CAudioPreset preset;
        CMemoryReader reader(bytes.data(), bytes.size());
        EXPECT_EQ(errorText(preset.load(reader)), "");
        return preset;
    }
    static bool sameEntries(const CAudioPreset& a, const CAudioPreset& b)
    {
        if (a.entries.count() != b.entries.count())
            return false;
        for (auto* n = a.entries.first(); n; n = CAudioPreset::CEntries::next(n))
        {
            const auto* m = b.entries.find(n->key);
            if (!m || m->value.size() != n->value.size() ||
                std::memcmp(m->value.data(), n->value.data(), size_t(n->value.size())) != 0)
                return false;
        }
        return true;
    }
    std::string defaultPresetName()
    {
        CByteBuffer bytes;
        EXPECT_EQ(
            errorText(appDataLocal()->readData(CString("default-preset"), bytes, CAudioPreset::kTag, true)),
            "");
        if (bytes.size() == 0)
            return "<none>";
        CAudioPreset preset;
        CMemoryReader reader(bytes.data(), bytes.size());
        EXPECT_EQ(errorText(preset.load(reader)), "");
        return narrowOf(preset.name);
    }
    // Runs body in a child process (so that limits and a changed user stay
    // there) and returns its exit status.
    static int inChild(const std::function<int()>& body)
    {
        // A thread caught inside the allocator at the fork would leave the child
        // its lock, held for ever.
        for (CAppData* store :
             {static_cast<CAppData*>(appDataLocal()), static_cast<CAppData*>(appDataGlobal()),
              static_cast<CAppData*>(appDataGroup())})
            if (store)
                store->stopWriter();
        // The idle workers do not exist in the child: the managers' file work
        // there must start threads of its own.
        CWorkerThreadPool::stopIdleThreads();
        const pid_t pid = fork();
        if (pid == 0)
            _exit(body());
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }
};

// Add and replace: the preset comes from the audio side's current state ("Warm",
// the current program) and lands by the selection and the request's kind.
struct AddCase
{
    const char* label;
    const char* event;
    int insert;
    int bank;     // selected bank paragraph
    int selected; // selected preset paragraph
    const char* stored;
    int landed; // selected preset paragraph after the answer
    bool renameOpened;
};

const AddCase kAddCases[] = {
    {"AddAppends", "preset-add", 0, 2, 0, "Two: QZEQ:a QZEQ:b QZEQ:Warm", 2, true},
    {"InsertAtTheSelection", "preset-add", 1, 2, 1, "Two: QZEQ:a QZEQ:Warm QZEQ:b", 1, true},
    {"InsertIntoAnEmptyBankAppends", "preset-add", 1, 3, -1, "Empty: QZEQ:Warm", 0, true},
    {"ReplaceKeepsTheName", "preset-replace", 0, 2, 1, "Two: QZEQ:a QZEQ:b", 1, false},
};

class PresetAddTest : public PresetTransferTest, public testing::WithParamInterface<AddCase>
{
};

TEST_P(PresetAddTest, TheAnswerLandsByTheSelection)
{
    const AddCase& c = GetParam();
    storeBanks({{"Two", {"QZEQ:a", "QZEQ:b"}}, {"Empty", {}}});
    setLevel(5);
    CPresetManager* pm = open();
    select(pm->bankList(), c.bank);
    if (c.selected >= 0)
        select(pm->presetList(), c.selected);
    ASSERT_EQ(errorText(run(pm, c.event, {{"is-insert", c.insert}})), "");
    // Pending until the audio side answers.
    EXPECT_EQ(pm->pendingRequestCount(), 1);
    EXPECT_EQ(storedBankNames()[c.bank - 2].find("Warm"), std::string::npos);
    deliver();
    settle();
    EXPECT_EQ(pm->pendingRequestCount(), 0);
    EXPECT_EQ(storedBankNames()[c.bank - 2], c.stored);
    EXPECT_EQ(pm->presetList()->wrapper()->selectedParagraph, c.landed);
    const CAudioPreset& landed = pm->userBanks()[c.bank - 2].presets[c.landed];
    EXPECT_TRUE(sameEntries(landed, currentState()));
    EXPECT_EQ(pm->presetList()->editedParagraph() == c.landed || pm->presetList()->editBoxPending != 0,
              c.renameOpened);
}

INSTANTIATE_TEST_SUITE_P(Requests, PresetAddTest, testing::ValuesIn(kAddCases),
                         [](const testing::TestParamInfo<AddCase>& info)
                         { return std::string(info.param.label); });

TEST_F(PresetTransferTest, APresetWithoutANameTakesTheDefaultName)
{
    storeBanks({{"Two", {}}});
    CPresetManager* pm = open("defpresetname=\"Untitled\"");
    // The current program loses its name on the audio side.
    pm->presetList()->wrapper()->setParagraphText(0, CString(""));
    ASSERT_EQ(errorText(run(pm, "preset-rename", {{"paragraph-index", 0}})), "");
    deliver();
    select(pm->bankList(), 2);
    ASSERT_EQ(errorText(run(pm, "preset-add")), "");
    deliver();
    settle();
    EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"Two: QZEQ:Untitled"}));
}

TEST_F(PresetTransferTest, AnAnswerForAVanishedBankIsDropped)
{
    storeBanks({{"One", {}}, {"Two", {"QZEQ:a"}}});
    CPresetManager* pm = open();
    select(pm->bankList(), 3);
    ASSERT_EQ(errorText(run(pm, "preset-add")), "");
    ASSERT_EQ(errorText(run(pm, "bank-delete")), "");
    settle();
    deliver();
    settle();
    EXPECT_EQ(pm->pendingRequestCount(), 0);
    EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"One:"}));
}

TEST_F(PresetTransferTest, NothingIsFetchedWhileABuiltInBankIsSelected)
{
    CPresetManager* pm = open();
    for (int bank : {0, 1})
    {
        select(pm->bankList(), bank);
        ASSERT_EQ(errorText(run(pm, "preset-add")), "");
        ASSERT_EQ(errorText(run(pm, "preset-replace")), "");
        EXPECT_EQ(pm->pendingRequestCount(), 0);
    }
}

TEST_F(PresetTransferTest, AFactoryPresetIsActivatedOnTheAudioSide)
{
    CPresetManager* pm = open();
    select(pm->bankList(), 1);
    select(pm->presetList(), 1);
    ASSERT_EQ(errorText(run(pm, "preset-activate")), "");
    deliver();
    int current = -1;
    const std::vector<std::string> names = programs(current);
    ASSERT_GE(current, 0);
    EXPECT_EQ(names[size_t(current)], "QZEQ:Air:Wide");
}

TEST_F(PresetTransferTest, UserPresetsAndBanksSaveToFilesThatReadBack)
{
    setLevel(3);
    CObjArray<CAudioPresetBank> banks;
    CAudioPresetBank& bank = banks.add();
    bank.name = "Mine";
    bank.presets.add(currentState()).name = "QZEQ:Three";
    bank.presets.add().name = "QZEQ:Empty";
    ASSERT_EQ(errorText(CUserBankItem::store(*appDataLocal(), CString(kItem), banks, nullptr)), "");
    CPresetManager* pm = open();
    select(pm->bankList(), 2);
    select(pm->presetList(), 0);

    const std::string presetPath = m_config.file("three.cpf");
    perform(pm, "perform-preset-save", presetPath);
    CAudioPreset preset;
    ASSERT_EQ(errorText(preset.loadFromFile(CString(presetPath.c_str()))), "");
    EXPECT_EQ(narrowOf(preset.name), "QZEQ:Three");
    EXPECT_TRUE(sameEntries(preset, bank.presets[0]));

    const std::string bankPath = m_config.file("mine.cbf");
    perform(pm, "perform-bank-save", bankPath);
    CAudioPresetBank read;
    ASSERT_EQ(errorText(read.loadFromFile(CString(bankPath.c_str()))), "");
    EXPECT_EQ(narrowOf(read.name), "Mine");
    ASSERT_EQ(read.presets.count(), 2);
    EXPECT_TRUE(sameEntries(read.presets[0], bank.presets[0]));
    EXPECT_EQ(narrowOf(read.presets[1].name), "QZEQ:Empty");
    EXPECT_EQ(raised(pm), "");
}

// A user bank's file is written and read on the manager's worker: until the
// work lands the bank list says what is being done on a line that cannot be
// chosen and the banks are as they were; then the line goes, the file holds
// the bank and, read back, the bank comes in after the selected one.
TEST_F(PresetTransferTest, BankFilesAreWrittenAndReadOnTheWorker)
{
    storeBanks({{"One", {"QZEQ:a", "QZEQ:b"}}});
    CPresetManager* pm = open();
    select(pm->bankList(), 2);
    const std::string path = m_config.file("one.cbf");
    const auto answer = [&](const char* event)
    {
        CAttrMap args;
        args["filename"].setText(CString("one.cbf"));
        args["path"].setText(CString(path.substr(0, path.rfind('/') + 1).c_str()));
        EXPECT_EQ(errorText(pm->runEvent(CString(event), args)), "");
    };

    answer("perform-bank-save");
    EXPECT_TRUE(pm->bankFileBusy());
    EXPECT_EQ(lines(pm->bankList()),
              (std::vector<std::string>{"Session Bank", "Factory ROM", "One", "Writing one.cbf..."}));
    EXPECT_TRUE(pm->bankList()->wrapper()->paragraph(3).disabled);
    // The worker reads the bank itself: no edit may change it meanwhile.
    {
        CLogCapture log;
        ASSERT_EQ(errorText(run(pm, "bank-add")), "");
        std::string text;
        for (const std::string& l : log.lines)
            text += l + "\n";
        EXPECT_NE(text.find("still being written"), std::string::npos) << text;
    }
    EXPECT_EQ(pm->userBanks().count(), 1);
    waitWork();
    EXPECT_FALSE(pm->bankFileBusy());
    EXPECT_EQ(lines(pm->bankList()), (std::vector<std::string>{"Session Bank", "Factory ROM", "One"}));
    CAudioPresetBank written;
    ASSERT_EQ(errorText(written.loadFromFile(CString(path.c_str()))), "");
    ASSERT_EQ(written.presets.count(), 2);
    EXPECT_EQ(narrowOf(written.presets[1].name), "QZEQ:b");

    answer("perform-bank-load");
    EXPECT_TRUE(pm->bankFileBusy());
    EXPECT_EQ(pm->userBanks().count(), 1);
    EXPECT_EQ(lines(pm->bankList()),
              (std::vector<std::string>{"Session Bank", "Factory ROM", "One", "Reading one.cbf..."}));
    waitWork();
    settle();
    // The bank read back beside the one it was written from takes a name the
    // list tells apart.
    EXPECT_EQ(lines(pm->bankList()),
              (std::vector<std::string>{"Session Bank", "Factory ROM", "One", "One (2)"}));
    EXPECT_EQ(pm->bankList()->wrapper()->selectedParagraph, 3);
    EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"One: QZEQ:a QZEQ:b", "One (2): QZEQ:a QZEQ:b"}));
    EXPECT_EQ(raised(pm), "");
}

TEST_F(PresetTransferTest, TheFactoryBankIsWrittenAfterTheAnswer)
{
    CPresetManager* pm = open();
    select(pm->bankList(), 1);
    const std::string path = m_config.file("factory-copy.cbf");
    perform(pm, "perform-bank-save", path);
    EXPECT_EQ(pm->pendingRequestCount(), 1);
    EXPECT_TRUE(fileBytes(path).empty());
    deliver();
    EXPECT_EQ(pm->pendingRequestCount(), 0);
    CAudioPresetBank read;
    ASSERT_EQ(errorText(read.loadFromFile(CString(path.c_str()))), "");
    std::vector<std::string> names;
    for (int i = 0; i < read.presets.count(); ++i)
        names.push_back(narrowOf(read.presets[i].name));
    EXPECT_EQ(names, (std::vector<std::string>{"QZEQ:Warm", "QZEQ:Air:Wide", "QZEQ:Punch"}));

    // A session program through "request-preset".
    select(pm->bankList(), 0);
    select(pm->presetList(), 2);
    const std::string presetPath = m_config.file("punch.cpf");
    perform(pm, "perform-preset-save", presetPath);
    deliver();
    CAudioPreset preset;
    ASSERT_EQ(errorText(preset.loadFromFile(CString(presetPath.c_str()))), "");
    EXPECT_EQ(narrowOf(preset.name), "QZEQ:Punch");
}

TEST_F(PresetTransferTest, ALoadedBankIsCheckedAndRenamedByItsId)
{
    storeBanks({{"One", {}}});
    CPresetManager* pm = open("preset-id-compat=\"OLDQ\"");
    CAudioPresetBank file;
    file.name = "Old";
    for (const char* n : {"OLDQ:x", "QZEQ:y", "OLDQ:a:b"})
        file.presets.add().name = n;
    const std::string path = m_config.file("old.cbf");
    ASSERT_EQ(errorText(file.saveToFile(CString(path.c_str()))), "");
    // Lands right after the selected user bank.
    select(pm->bankList(), 2);
    perform(pm, "perform-bank-load", path);
    settle();
    EXPECT_EQ(raised(pm), "");
    EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"One:", "Old: QZEQ:x QZEQ:y QZEQ:a:b"}));
    EXPECT_EQ(pm->bankList()->wrapper()->selectedParagraph, 3);

    // One preset of another plug-in: nothing added.
    file.presets.add().name = "OTHR:z";
    ASSERT_EQ(errorText(file.saveToFile(CString(path.c_str()))), "");
    perform(pm, "perform-bank-load", path);
    settle();
    EXPECT_EQ(raised(pm), "error-bank-load");
    EXPECT_EQ(pm->userBanks().count(), 2);
    EXPECT_EQ(storedBankNames().size(), 2u);
}

// Damaged files: each raises its load error and changes nothing.
struct DamageCase
{
    const char* label;
    bool bank;
    const char* damage; // "missing", "empty", "half", "flip", "foreign"
};

const DamageCase kDamageCases[] = {
    {"BankMissing", true, "missing"}, {"BankEmpty", true, "empty"},
    {"BankHalf", true, "half"},       {"BankFlipped", true, "flip"},
    {"BankForeign", true, "foreign"}, {"PresetMissing", false, "missing"},
    {"PresetEmpty", false, "empty"},  {"PresetHalf", false, "half"},
    {"PresetFlipped", false, "flip"}, {"PresetForeign", false, "foreign"},
};

class PresetDamagedFileTest : public PresetTransferTest, public testing::WithParamInterface<DamageCase>
{
};

TEST_P(PresetDamagedFileTest, RaisesTheLoadErrorAndChangesNothing)
{
    const DamageCase& c = GetParam();
    storeBanks({{"One", {"QZEQ:a"}}});
    CPresetManager* pm = open();
    select(pm->bankList(), 2);
    const std::string path = m_config.file(c.bank ? "d.cbf" : "d.cpf");
    const bool foreign = std::string(c.damage) == "foreign";
    CAudioPresetBank bank;
    bank.name = "B";
    CAudioPreset& preset = bank.presets.add(currentState());
    preset.name = foreign ? "OTHR:p" : "QZEQ:p";
    ASSERT_EQ(
        errorText(c.bank ? bank.saveToFile(CString(path.c_str())) : preset.saveToFile(CString(path.c_str()))),
        "");
    std::vector<uint8_t> bytes = fileBytes(path);
    ASSERT_GT(bytes.size(), 20u);
    const std::string damage = c.damage;
    if (damage == "missing")
        std::remove(path.c_str());
    else if (damage == "empty")
        writeBytes(path, {});
    else if (damage == "half")
        writeBytes(path,
                   std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2)));
    else if (damage == "flip")
    {
        bytes[bytes.size() - 3] ^= 0x5A;
        writeBytes(path, bytes);
    }
    const std::vector<std::string> before = storedBankNames();
    perform(pm, c.bank ? "perform-bank-load" : "perform-preset-load", path);
    settle();
    EXPECT_EQ(raised(pm), c.bank ? "error-bank-load" : "error-preset-load");
    EXPECT_EQ(storedBankNames(), before);
    EXPECT_EQ(pm->userBanks().count(), 1);
    EXPECT_EQ(pm->userBanks()[0].presets.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Files, PresetDamagedFileTest, testing::ValuesIn(kDamageCases),
                         [](const testing::TestParamInfo<DamageCase>& info)
                         { return std::string(info.param.label); });

TEST_F(PresetTransferTest, ALoadedPresetGoesWhereTheSelectionSays)
{
    storeBanks({{"One", {"QZEQ:a", "QZEQ:b"}}});
    setLevel(6);
    CAudioPreset six = currentState();
    six.name = "QZEQ:Six";
    const std::string path = m_config.file("six.cpf");
    ASSERT_EQ(errorText(six.saveToFile(CString(path.c_str()))), "");
    setLevel(0);
    CPresetManager* pm = open();

    // "Factory ROM": nothing.
    select(pm->bankList(), 1);
    perform(pm, "perform-preset-load", path);
    deliver();
    EXPECT_EQ(audioValue("level"), 0);
    EXPECT_EQ(raised(pm), "");

    // "Session Bank": the plug-in's state.
    select(pm->bankList(), 0);
    perform(pm, "perform-preset-load", path);
    deliver();
    drain();
    EXPECT_EQ(audioValue("level"), 6);
    EXPECT_EQ(raised(pm), "");

    // A user bank: after the selected preset.
    select(pm->bankList(), 2);
    select(pm->presetList(), 0);
    perform(pm, "perform-preset-load", path);
    settle();
    EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"One: QZEQ:a QZEQ:Six QZEQ:b"}));
    EXPECT_EQ(pm->presetList()->wrapper()->selectedParagraph, 1);
}

TEST_F(PresetTransferTest, SetDefaultWritesTheDefaultPreset)
{
    storeBanks({{"One", {"QZEQ:a", "QZEQ:b"}}});
    CPresetManager* pm = open();
    // A user preset: at once.
    select(pm->bankList(), 2);
    select(pm->presetList(), 1);
    ASSERT_EQ(errorText(run(pm, "preset-set-default")), "");
    EXPECT_EQ(defaultPresetName(), "QZEQ:b");
    // A factory preset: after the answer.
    select(pm->bankList(), 1);
    select(pm->presetList(), 2);
    ASSERT_EQ(errorText(run(pm, "preset-set-default")), "");
    EXPECT_EQ(defaultPresetName(), "QZEQ:b");
    deliver();
    EXPECT_EQ(defaultPresetName(), "QZEQ:Punch");
    EXPECT_EQ(pm->pendingRequestCount(), 0);
}

// A save that cannot finish leaves the previous file byte for byte: a folder the
// writer may not write to, and a disk that fills half-way (a file size limit).
struct FailedSaveCase
{
    const char* label;
    bool sizeLimit;
};

const FailedSaveCase kFailedSaves[] = {{"ReadOnlyFolder", false}, {"HalfWritten", true}};

class PresetFailedSaveTest : public PresetTransferTest, public testing::WithParamInterface<FailedSaveCase>
{
};

TEST_P(PresetFailedSaveTest, RaisesTheSaveErrorAndKeepsThePreviousFile)
{
    const bool sizeLimit = GetParam().sizeLimit;
    // A bank far larger than the limit even when packed.
    CObjArray<CAudioPresetBank> banks;
    CAudioPresetBank& big = banks.add();
    big.name = "Big";
    uint32_t seed = 0x1234u;
    for (int i = 0; i < 64; ++i)
    {
        CAudioPreset& p = big.presets.add();
        p.name = CString(("QZEQ:p" + std::to_string(i)).c_str());
        CByteBuffer noise(1024);
        for (int b = 0; b < 1024; ++b)
            noise.data()[b] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
        p.entries[CString("noise")] = noise;
    }
    ASSERT_EQ(errorText(CUserBankItem::store(*appDataLocal(), CString(kItem), banks, nullptr)), "");
    CPresetManager* pm = open();
    select(pm->bankList(), 2);
    select(pm->presetList(), 0);

    const std::string folder = m_config.file("saves");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string bankPath = folder + "/big.cbf";
    const std::string presetPath = folder + "/one.cpf";
    const std::vector<uint8_t> oldBytes = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
    writeBytes(bankPath, oldBytes);
    writeBytes(presetPath, oldBytes);
    if (!sizeLimit)
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);

    const int status = inChild(
        [&]
        {
            if (sizeLimit)
            {
                // A preset of 1 KiB noise fits, the bank of 64 does not.
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{16384, 16384};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return 10;
            }
            // Root writes anywhere: the child becomes nobody.
            else if (geteuid() == 0 && setuid(65534) != 0)
                return 11;
            perform(pm, "perform-bank-save", bankPath);
            if (narrowOf(pm->getAttrString("raised")) != "error-bank-save")
                return 1;
            (void)pm->setAttr(CString("raised"), CString(""), true);
            if (!sizeLimit)
            {
                perform(pm, "perform-preset-save", presetPath);
                if (narrowOf(pm->getAttrString("raised")) != "error-preset-save")
                    return 2;
            }
            return 0;
        });
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fileBytes(bankPath), oldBytes);
    EXPECT_EQ(fileBytes(presetPath), oldBytes);
    // No temporary file is left beside them.
    int entries = 0;
    if (DIR* dir = opendir(folder.c_str()))
    {
        while (dirent* e = readdir(dir))
            entries += e->d_name[0] != '.';
        closedir(dir);
    }
    EXPECT_EQ(entries, 2);
}

INSTANTIATE_TEST_SUITE_P(Saves, PresetFailedSaveTest, testing::ValuesIn(kFailedSaves),
                         [](const testing::TestParamInfo<FailedSaveCase>& info)
                         { return std::string(info.param.label); });

// A damaged item read at the first open: the user's file is kept aside with
// its bytes (one line says where), and the manager goes on with no banks, so
// that the next edit is stored without losing what the file held.
TEST_F(PresetTransferTest, ADamagedItemAtTheFirstOpenIsKeptAsideAndNeverStoredOver)
{
    storeBanks({{"Keep", {"QZEQ:x"}}, {"Also", {}}});
    CByteBuffer good;
    ASSERT_EQ(errorText(appDataLocal()->readData(CString(kItem), good, CUserBankItem::kTag, true)), "");
    CByteBuffer damaged(good.size() - 1);
    std::memcpy(damaged.data(), good.data(), size_t(damaged.size()));
    ASSERT_EQ(errorText(appDataLocal()->writeData(CString(kItem), damaged, nullptr, CUserBankItem::kTag)),
              "");
    const std::string folder = m_config.path() + "/Brelmont/Audio Plug-Ins/Quorvel/";
    const std::vector<uint8_t> onDisk = fileBytes(folder + kItem);
    CObjArray<CAppDataSetAside> earlier;
    int dropped = 0;
    takeAppDataSetAside(earlier, dropped);

    CLogCapture log;
    CPresetManager* pm = open();
    EXPECT_FALSE(pm->userBanksUnreadable());
    EXPECT_EQ(pm->userBanks().count(), 0);
    int damagedLines = 0;
    for (const std::string& line : log.lines)
        damagedLines += line.find(kItem) != std::string::npos;
    EXPECT_EQ(damagedLines, 1);
    CObjArray<CAppDataSetAside> copies;
    takeAppDataSetAside(copies, dropped);
    ASSERT_EQ(copies.count(), 1);
    const std::string copy = copies[0].copy.toNarrow().c_str();
    EXPECT_EQ(copy.rfind(folder + kItem + ".damaged-", 0), 0u) << copy;
    EXPECT_EQ(fileBytes(copy), onDisk);

    ASSERT_EQ(errorText(run(pm, "bank-add")), "");
    settle();
    EXPECT_EQ(pm->userBanks().count(), 1);
    appDataLocal()->flushWrites();
    EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"New Bank:"}));
    EXPECT_EQ(fileBytes(copy), onDisk);
}

// Truncated at every byte: each damaged write is logged once, and the banks stay
// in memory and are never written back.
TEST_F(PresetTransferTest, ATruncatedItemIsLoggedOnceAndChangesNothing)
{
    storeBanks({{"Keep", {"QZEQ:x"}}, {"Also", {}}});
    CByteBuffer good;
    ASSERT_EQ(errorText(appDataLocal()->readData(CString(kItem), good, CUserBankItem::kTag, true)), "");
    CPresetManager* pm = open();
    ASSERT_EQ(pm->userBanks().count(), 2);
    CLogCapture log;
    for (int32_t size = 1; size < good.size(); ++size)
    {
        CByteBuffer cut(size);
        std::memcpy(cut.data(), good.data(), size_t(size));
        const size_t before = log.lines.size();
        ASSERT_EQ(errorText(appDataLocal()->writeData(CString(kItem), cut, nullptr, CUserBankItem::kTag)),
                  "");
        settle();
        int damagedLines = 0;
        for (size_t i = before; i < log.lines.size(); ++i)
            damagedLines += log.lines[i].find(kItem) != std::string::npos;
        EXPECT_EQ(damagedLines, 1) << size;
        ASSERT_EQ(pm->userBanks().count(), 2) << size;
        EXPECT_EQ(storedBankNames(), (std::vector<std::string>{"<damaged>"})) << size;
    }
}

// The routing check marks presets the instance cannot play as unavailable.
TEST_F(PresetTransferTest, PresetsOfAnotherRoutingAreNotAvailable)
{
    CObjArray<CAudioPresetBank> banks;
    CAudioPresetBank& bank = banks.add();
    bank.name = "Routes";
    bank.presets.add().name = "QZEQ:Plain";
    CAudioPreset& ms = bank.presets.add();
    ms.name = "QZEQ:MidSide";
    // "ms-pairs": a path, then one group of one numeric value 1.
    CWriteSeqBuffer block;
    ASSERT_EQ(errorText(block.writeString(CString("ms-pairs"))), "");
    CAudioParamStorage storage;
    storage.reset(CAudioParamFormat{1, CAudioParamFormat::kNumeric, false, false});
    storage.setGroupCount(1);
    double one = 1.0;
    CAudioParamChange change;
    change.group = 0;
    change.count = 1;
    change.endsList = true;
    change.setFormat(storage.format());
    change.values = &one;
    storage.setValues(change);
    ASSERT_EQ(errorText(storage.save(block)), "");
    block.getData(ms.entries[CString("ms-pairs")]);
    ASSERT_FALSE(CAudioPreset::isRoutingCompatible(ms.entries, false, false));
    ASSERT_EQ(errorText(CUserBankItem::store(*appDataLocal(), CString(kItem), banks, nullptr)), "");
    CPresetManager* pm = open("is-check-routing-compatibility=\"true\"");
    select(pm->bankList(), 2);
    EXPECT_EQ(lines(pm->presetList()), (std::vector<std::string>{"Plain", "(n/a) MidSide"}));
    EXPECT_TRUE(pm->presetList()->wrapper()->paragraph(1).disabled);
}

// The four dialogs through the scripted chooser: the request each shows, and the
// answer's way back through the manager's own result event to its "perform-…".
struct DialogCase
{
    const char* label;
    const char* event;
    platform::CFileChooserMode mode;
    const char* extension;
    const char* description;
    const char* proposed; // the chooser adds the first filter's extension
    const char* answer;   // file name in the test folder
    std::vector<std::string> stored;
    const char* written; // the file's record name after a save; "" for a load
};

const DialogCase kDialogCases[] = {
    {"BankLoad",
     "bank-load",
     platform::CFileChooserMode::kOpen,
     "cbf",
     "Compressed bank files",
     "",
     "in.cbf",
     {"One: QZEQ:a", "Loaded: QZEQ:l"},
     ""},
    {"BankSave",
     "bank-save",
     platform::CFileChooserMode::kSave,
     "cbf",
     "Compressed bank files",
     "QZ One.cbf",
     "out.cbf",
     {"One: QZEQ:a"},
     "One"},
    {"PresetLoad",
     "preset-load",
     platform::CFileChooserMode::kOpen,
     "cpf",
     "Compressed preset files",
     "",
     "in.cpf",
     {"One: QZEQ:a QZEQ:l"},
     ""},
    {"PresetSave",
     "preset-save",
     platform::CFileChooserMode::kSave,
     "cpf",
     "Compressed preset files",
     "QZ a.cpf",
     "out.cpf",
     {"One: QZEQ:a"},
     "QZEQ:a"},
};

class PresetDialogTest : public PresetTransferTest, public testing::WithParamInterface<DialogCase>
{
};

TEST_P(PresetDialogTest, TheAnswerComesBackAsThePerformEvent)
{
    const DialogCase& c = GetParam();
    storeBanks({{"One", {"QZEQ:a"}}});
    CAudioPresetBank loaded;
    loaded.name = "Loaded";
    loaded.presets.add().name = "QZEQ:l";
    ASSERT_EQ(errorText(loaded.saveToFile(CString(m_config.file("in.cbf").c_str()))), "");
    ASSERT_EQ(errorText(loaded.presets[0].saveToFile(CString(m_config.file("in.cpf").c_str()))), "");

    auto script = std::make_shared<platform::CFileChooserScript>();
    script->answers.push_back(platform::CFileChooserAnswer{
        platform::CFileChooserAnswer::Kind::kPaths, {m_config.file(c.answer)}, {}});
    CFileDialogState::instance().setChooserFactory(platform::CScriptedFileChooser::factory(script));
    struct Restore
    {
        ~Restore() { CFileDialogState::instance().setChooserFactory({}); }
    } restore;

    CPresetManager* pm = open("filename-prefix=\"QZ \"");
    select(pm->bankList(), 2);
    select(pm->presetList(), 0);
    ASSERT_EQ(errorText(run(pm, c.event)), "");
    for (int i = 0; i < 4; ++i)
        settle();
    ASSERT_EQ(script->requests.size(), 1u);
    const platform::CFileChooserRequest& r = script->requests[0];
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.name, c.proposed);
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0].extension, c.extension);
    EXPECT_EQ(r.filters[0].description, c.description);
    EXPECT_FALSE(r.several);

    EXPECT_EQ(storedBankNames(), c.stored);
    EXPECT_EQ(raised(pm), "");
    const std::string written = c.written;
    if (written.empty())
        return;
    const CString path(m_config.file(c.answer).c_str());
    if (std::string(c.extension) == "cbf")
    {
        CAudioPresetBank bank;
        ASSERT_EQ(errorText(bank.loadFromFile(path)), "");
        EXPECT_EQ(narrowOf(bank.name), written);
    }
    else
    {
        CAudioPreset preset;
        ASSERT_EQ(errorText(preset.loadFromFile(path)), "");
        EXPECT_EQ(narrowOf(preset.name), written);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, PresetDialogTest, testing::ValuesIn(kDialogCases),
                         [](const testing::TestParamInfo<DialogCase>& info)
                         { return std::string(info.param.label); });

} // namespace
