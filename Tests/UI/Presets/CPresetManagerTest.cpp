// The preset manager against a real audio side: the buttons fixture's master
// registry ("QZEQ"), its programs and parameters, reached through the in-process
// connector pair, with the user banks in a fresh settings folder.
#include "ButtonsFixture.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Support/ConfigFolder.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/CUserBankItem.h"
#include "UI/Text/CTextView.h"
#include "UI/Text/CTextWrapper.h"
#include "UI/Text/UITextCreators.h"

#include <zlib.h>

#include <cstring>
#include <atomic>
#include <fstream>
#include <thread>
#include <iterator>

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
    // Runs the posted "shared-banks-update" of every manager.
    void settle() { context->pumpEvents(); }
    // The item as stored: its file unpacked with zlib and read by the bank reader.
    std::vector<std::string> storedBankNames()
    {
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
            std::string line = narrowOf(banks[i].name) + ":";
            for (int p = 0; p < banks[i].presets.count(); ++p)
                line += " " + narrowOf(banks[i].presets[p].name);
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

} // namespace
