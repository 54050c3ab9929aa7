// A stored user bank file damaged between two runs (cut short, or bytes
// changed): the editor starts, the preset manager reads the banks, the user adds
// a bank. The damaged file is kept aside with its bytes, the editor tells the
// user once which file it was and where the copy is, and the new bank is stored.
#include "DialogsFixture.h"

#include "Core/App/CAppData.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "UI/Controls/Panels/CWinErrorMessage.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Presets/CUserBankItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace
{

using namespace dialogtest;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A user-bank item file of two banks with a few presets each, as the manager stores it.
Bytes userBankFile()
{
    CObjArray<CAudioPresetBank> banks;
    for (int b = 0; b < 2; ++b)
    {
        CAudioPresetBank& bank = banks.add();
        bank.name = "Mine " + CString(int64_t(b));
        for (int p = 0; p < 6; ++p)
        {
            CAudioPreset& preset = bank.presets.add();
            preset.name = "QZEQ:Preset " + CString(int64_t(p));
        }
    }
    CByteBuffer data;
    EXPECT_EQ(chainText(CUserBankItem::write(banks, data)), "");
    CWriteSeqBuffer file;
    EXPECT_EQ(chainText(file.writeCompressedData(data, CUserBankItem::kTag)), "");
    CByteBuffer bytes;
    file.getData(bytes);
    return Bytes(bytes.data(), bytes.data() + bytes.size());
}

std::vector<std::string> copiesIn(const std::string& folder, const std::string& name)
{
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(name + ".damaged-", 0) == 0)
            copies.push_back(entry.path().string());
    return copies;
}

void typeInto(CView* dialog, const std::vector<int32_t>& codes)
{
    CObject* renderer = dialog->findObject(CString(".window-renderer"));
    ASSERT_NE(renderer, nullptr);
    for (int32_t code : codes)
    {
        CAttrMap args;
        args["keycode"].setInt(code);
        ASSERT_EQ(chainText(renderer->runEvent(CString("key-press"), args)), "");
    }
}

struct DamageCase
{
    const char* label;
    Bytes (*make)(const Bytes& good);
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.label;
}

class DamagedUserBanks : public testing::TestWithParam<DamageCase>
{
};

TEST_P(DamagedUserBanks, AreKeptAsideTheUserIsToldAndAddStoresANewBank)
{
    ASSERT_TRUE(zuntest::compositionConfigOpen());
    CAppDataLocal* store = appDataLocal();
    ASSERT_NE(store, nullptr);
    // What earlier tests of the process stored is on disk; their notes are not this test's.
    store->flushWrites();
    CObjArray<CAppDataSetAside> earlier;
    int dropped = 0;
    takeAppDataSetAside(earlier, dropped);
    // The store finds its folders at its first read.
    CByteBuffer none;
    ASSERT_EQ(chainText(store->readData(CString("damaged-test-probe"), none, CAppData::kTagData, false)), "");
    const std::string folder = str(store->primaryFolder());
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder);
    const std::string item = folder + "user-presets";
    for (const std::string& old : copiesIn(folder, "user-presets"))
        fs::remove(old);
    const Bytes damaged = GetParam().make(userBankFile());
    writeFile(item, damaged);

    Editor e;
    ASSERT_EQ(e.open(), "");
    CView* dialog = e.openFrom("ui.main-window.header.tools-room.presets-open", "preset-manager-window");
    ASSERT_NE(dialog, nullptr);
    auto* renderer = dynamic_cast<CWindowRenderer*>(dialog->findObject(CString(".window-renderer")));
    ASSERT_NE(renderer, nullptr);
    Editor::viewOf(renderer)->expose();
    auto* manager = dynamic_cast<CPresetManager*>(dialog->findObject(CString(".manager")));
    ASSERT_NE(manager, nullptr);
    // The banks are read on a worker: wait for the manager to take them.
    for (int i = 0; i < 500 && manager->userBanksLoading(); ++i)
        e.run(1);
    ASSERT_TRUE(!manager->userBanksLoading()) << "the user banks were never read";
    EXPECT_EQ(manager->userBanks().count(), 0);
    EXPECT_FALSE(manager->userBanksUnreadable()) << "the manager goes on with an empty item";

    // The copy: beside the item, with the damaged bytes; the item's place is free.
    std::vector<std::string> copies = copiesIn(folder, "user-presets");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readFile(copies[0]), damaged);
    EXPECT_FALSE(fs::exists(item));

    // The editor tells the user, naming the file and the copy.
    CView* error = nullptr;
    for (int i = 0; i < 100 && !error; ++i)
    {
        e.run(1);
        error = e.windowOf("error-popup");
    }
    ASSERT_NE(error, nullptr) << "the user was not told";
    ASSERT_EQ(chainText(error->updateLayout()), "");
    auto* message = dynamic_cast<CWinErrorMessage*>(error->findObject(CString(".message")));
    ASSERT_NE(message, nullptr);
    const std::string text = str(message->getAttrString("title-message"));
    EXPECT_NE(text.find(item + "\nis now " + copies[0]), std::string::npos) << text;
    EXPECT_EQ(str(error->findObject(CString(".message.title"))->getAttrString("title")), "Damaged file kept");
    EXPECT_FALSE(hasAppDataSetAside()) << "told once";
    expectCleanTree(error);
    savePng(error, (std::string("dialog-damaged-file-") + GetParam().label).c_str());

    // The user adds a bank: it is stored, and the copy stays as it was.
    const CString errorName = error->getFullName();
    dialog = e.windowOf("preset-manager-window");
    if (!dialog)
        dialog = e.openFrom("ui.main-window.header.tools-room.presets-open", "preset-manager-window");
    ASSERT_NE(dialog, nullptr);
    manager = dynamic_cast<CPresetManager*>(dialog->findObject(CString(".manager")));
    ASSERT_NE(manager, nullptr);
    for (int i = 0; i < 500 && manager->userBanksLoading(); ++i)
        e.run(1);
    e.click(manager->button(CPresetManager::kBankAdd));
    e.run();
    typeInto(dialog, {0xE006});
    e.run();
    ASSERT_EQ(manager->userBanks().count(), 1);
    store->flushWrites();
    EXPECT_EQ(copiesIn(folder, "user-presets"), copies);
    EXPECT_EQ(readFile(copies[0]), damaged);
    CObjArray<CAudioPresetBank> stored;
    bool found = false;
    ASSERT_EQ(chainText(CUserBankItem::load(*store, CString("user-presets"), true, stored, found)), "");
    EXPECT_TRUE(found);
    EXPECT_EQ(stored.count(), 1);
    // No second message: the one copy was told once.
    e.run();
    CView* again = e.windowOf("error-popup");
    EXPECT_TRUE(!again || again->getFullName() == errorName);

    // The process's other tests find the user banks as they were.
    e.click(manager->button(CPresetManager::kBankDelete));
    e.run();
    EXPECT_EQ(manager->userBanks().count(), 0);
    store->flushWrites();
    for (const std::string& copy : copiesIn(folder, "user-presets"))
        fs::remove(copy);
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedUserBanks,
    testing::Values(
        // Cut short: 1,050 bytes to 700 in the case first met.
        DamageCase{"Cut",
                   [](const Bytes& good)
                   {
                       return Bytes(good.begin(), good.begin() + long(good.size() * 2 / 3));
                   }},
        // Eight bytes changed inside the packed banks.
        DamageCase{"FlippedBytes",
                   [](const Bytes& good)
                   {
                       Bytes b = good;
                       for (size_t i = 0; i < 8; ++i)
                           b[12 + (b.size() - 12) / 2 + i] ^= 0x5A;
                       return b;
                   }},
        // Another version's banks: a sound block whose banks claim more than it holds.
        DamageCase{"AnotherVersion",
                   [](const Bytes&)
                   {
                       CByteBuffer data(12);
                       std::fill_n(data.data(), 12, uint8_t(0xEE));
                       CWriteSeqBuffer file;
                       EXPECT_EQ(chainText(file.writeCompressedData(data, CUserBankItem::kTag)), "");
                       CByteBuffer bytes;
                       file.getData(bytes);
                       return Bytes(bytes.data(), bytes.data() + bytes.size());
                   }}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.label); });

} // namespace
