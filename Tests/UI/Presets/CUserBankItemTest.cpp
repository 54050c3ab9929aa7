// The user-bank item against an independent decoding: the item's file is
// unpacked with system zlib and its bank records are walked byte by byte here,
// without the product's readers.
#include "UI/Presets/CUserBankItem.h"

#include "Support/ConfigFolder.h"
#include "Support/HeldAppDataSource.h"
#include "Core/App/CAppData.h"
#include "Core/Text/CError.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zun;

namespace
{

using Bytes = std::vector<uint8_t>;

uint32_t loadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void appendU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void appendString(Bytes& out, const std::string& s)
{
    appendU32(out, uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

std::string narrow(const CString& s)
{
    const CString n = s.toNarrow();
    return std::string(n.c_str(), size_t(n.length()));
}

struct PresetSpec
{
    std::string name;
    std::vector<std::pair<std::string, Bytes>> entries; // ascending names
};

struct BankSpec
{
    std::string name;
    std::vector<PresetSpec> presets;
};

// The item's bytes written here from the record layout.
Bytes encodeItem(const std::vector<BankSpec>& banks)
{
    Bytes out;
    appendU32(out, uint32_t(banks.size()));
    for (const BankSpec& bank : banks)
    {
        appendString(out, bank.name);
        appendU32(out, uint32_t(bank.presets.size()));
        for (const PresetSpec& preset : bank.presets)
        {
            appendString(out, preset.name);
            appendU32(out, uint32_t(preset.entries.size()));
            for (const auto& [key, data] : preset.entries)
            {
                appendString(out, key);
                appendU32(out, uint32_t(data.size()));
                out.insert(out.end(), data.begin(), data.end());
            }
        }
    }
    return out;
}

// Banks of the product's records, or the manager's user banks.
template <typename Bank>
void fill(CObjArray<Bank>& out, const std::vector<BankSpec>& banks)
{
    out.clear();
    for (const BankSpec& spec : banks)
    {
        Bank& bank = out.add();
        bank.name = CString(spec.name.c_str());
        for (const PresetSpec& p : spec.presets)
        {
            CAudioPreset& preset = bank.presets.add();
            preset.name = CString(p.name.c_str());
            for (const auto& [key, data] : p.entries)
            {
                CByteBuffer b(int(data.size()));
                if (!data.empty())
                    std::memcpy(b.data(), data.data(), data.size());
                preset.entries[CString(key.c_str())] = b;
            }
        }
    }
}

template <typename Bank>
Bytes written(const CObjArray<Bank>& banks)
{
    CByteBuffer out;
    CError* e = CUserBankItem::write(banks, out);
    EXPECT_EQ(e, nullptr);
    deleteError(e);
    return Bytes(out.data(), out.data() + out.size());
}

const std::vector<BankSpec> kTwoBanks = {
    {"Mixing",
     {{"qv:Warm", {{"plugin.gain", {1, 2, 3}}, {"plugin.q", {}}}}, {"qv:Air", {{"plugin.gain", {9}}}}}},
    {"Empty", {}},
};

TEST(UserBankItemTest, WritesTheRecordLayout)
{
    CObjArray<CAudioPresetBank> banks;
    fill(banks, kTwoBanks);
    EXPECT_EQ(written(banks), encodeItem(kTwoBanks));
    CObjArray<CAudioPresetBank> none;
    EXPECT_EQ(written(none), encodeItem({}));
    // The manager's banks write the same records.
    CUserBanks user;
    fill(user.edit(), kTwoBanks);
    EXPECT_EQ(written(user.banks()), encodeItem(kTwoBanks));
    EXPECT_EQ(written(CObjArray<CUserBank>()), encodeItem({}));
}

// Each change of a bank's presets against a model of it, with a snapshot (as a
// store takes one) made before: the snapshot stays as it was, the bank becomes
// the model, and only a preset changed in place is a copy; the others are still
// the snapshot's.
struct PresetEditCase
{
    const char* label;
    void (*change)(CUserPresets& presets);
    std::vector<std::string> after; // the presets' names
    std::vector<int> kept;          // for each, the snapshot's preset it still is (-1: a new one)
};

const PresetEditCase kPresetEditCases[] = {
    {"EditCopiesThatPresetOnly",
     [](CUserPresets& p) { p.edit(1).name = "qv:b2"; },
     {"qv:a", "qv:b2", "qv:C", "qv:d"},
     {0, -1, 2, 3}},
    {"EditTwiceCopiesOnce",
     [](CUserPresets& p)
     {
         p.edit(2).name = "qv:x";
         p.edit(2).name = "qv:y";
     },
     {"qv:a", "qv:b", "qv:y", "qv:d"},
     {0, 1, -1, 3}},
    {"InsertSharesTheRest",
     [](CUserPresets& p) { p.insert(1).name = "qv:new"; },
     {"qv:a", "qv:new", "qv:b", "qv:C", "qv:d"},
     {0, -1, 1, 2, 3}},
    {"AddAtTheEnd",
     [](CUserPresets& p) { p.add().name = "qv:e"; },
     {"qv:a", "qv:b", "qv:C", "qv:d", "qv:e"},
     {0, 1, 2, 3, -1}},
    {"RemoveSharesTheRest", [](CUserPresets& p) { p.remove(0); }, {"qv:b", "qv:C", "qv:d"}, {1, 2, 3}},
    {"SortMovesWithoutCopies",
     [](CUserPresets& p)
     {
         p.edit(0).name = "qv:z";
         p.sortByName();
     },
     {"qv:b", "qv:C", "qv:d", "qv:z"},
     {1, 2, 3, -1}},
    {"ClearLeavesTheSnapshot", [](CUserPresets& p) { p.clear(); }, {}, {}},
};

class UserPresetsEditTest : public testing::TestWithParam<PresetEditCase>
{
};

TEST_P(UserPresetsEditTest, ChangesCopyOnlyWhatTheyChange)
{
    const PresetEditCase& c = GetParam();
    const std::vector<BankSpec> start = {
        {"B", {{"qv:a", {{"k", {1}}}}, {"qv:b", {{"k", {2}}}}, {"qv:C", {}}, {"qv:d", {{"k", {4, 4}}}}}}};
    CObjArray<CUserBank> banks;
    fill(banks, start);
    const CObjArray<CUserBank> snapshot(banks);
    std::vector<const CAudioPreset*> before;
    for (int i = 0; i < snapshot[0].presets.count(); ++i)
    {
        before.push_back(&snapshot[0].presets[i]);
        EXPECT_EQ(&banks[0].presets[i], before.back()) << "the snapshot copied preset " << i;
        EXPECT_TRUE(banks[0].presets.shared(i));
    }

    c.change(banks[0].presets);

    EXPECT_EQ(written(snapshot), encodeItem(start)) << "the snapshot changed";
    CUserPresets& presets = banks[0].presets;
    ASSERT_EQ(presets.count(), int(c.after.size()));
    for (int i = 0; i < presets.count(); ++i)
    {
        EXPECT_EQ(narrow(presets[i].name), c.after[size_t(i)]) << i;
        const int k = c.kept[size_t(i)];
        if (k >= 0)
        {
            EXPECT_EQ(&presets[i], before[size_t(k)]) << "preset " << i << " was copied";
            EXPECT_EQ(presets[i].entries.count(), snapshot[0].presets[k].entries.count());
        }
        else
        {
            EXPECT_EQ(std::find(before.begin(), before.end(), &presets[i]), before.end()) << i;
            EXPECT_FALSE(presets.shared(i)) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, UserPresetsEditTest, testing::ValuesIn(kPresetEditCases),
                         [](const testing::TestParamInfo<PresetEditCase>& info)
                         { return std::string(info.param.label); });

// The sort against the product bank's own sort, on names that differ in case.
TEST(UserPresetsTest, SortsAsTheProductBankSorts)
{
    const std::vector<BankSpec> spec = {
        {"S", {{"qv:beta", {}}, {"qv:Alpha", {}}, {"qv:gamma", {}}, {"qv:ALPHA2", {}}, {"qv:Beta1", {}}}}};
    CObjArray<CAudioPresetBank> reference;
    fill(reference, spec);
    reference[0].assignSorted(reference[0]);
    CObjArray<CUserBank> banks;
    fill(banks, spec);
    banks[0].presets.sortByName();
    EXPECT_EQ(written(banks), written(reference));
}

TEST(UserBankItemTest, ReadsWhatItWrote)
{
    CObjArray<CAudioPresetBank> banks;
    fill(banks, kTwoBanks);
    const Bytes item = encodeItem(kTwoBanks);
    CObjArray<CAudioPresetBank> back;
    back.add().name = "stale";
    ASSERT_EQ(CUserBankItem::read(item.data(), int32_t(item.size()), back), nullptr);
    ASSERT_EQ(back.count(), 2);
    EXPECT_EQ(narrow(back[0].name), "Mixing");
    ASSERT_EQ(back[0].presets.count(), 2);
    EXPECT_EQ(narrow(back[0].presets[1].name), "qv:Air");
    EXPECT_EQ(back[0].presets[0].entries.count(), 2);
    EXPECT_EQ(back[1].presets.count(), 0);
    EXPECT_EQ(written(back), item);
}

// Every proper prefix of a valid item is damaged, and so are the counts that
// promise more than the bytes hold; each leaves the banks held untouched.
struct DamageCase
{
    const char* label;
    Bytes (*make)();
};

Bytes withCount(uint32_t count)
{
    Bytes item = encodeItem(kTwoBanks);
    item[0] = uint8_t(count);
    item[1] = uint8_t(count >> 8);
    item[2] = uint8_t(count >> 16);
    item[3] = uint8_t(count >> 24);
    return item;
}

const DamageCase kDamage[] = {
    {"CountTwoToThe31",
     []
     {
         return withCount(0x80000000u);
     }},
    {"CountAllBits",
     []
     {
         return withCount(0xFFFFFFFFu);
     }},
    {"CountOneMore",
     []
     {
         return withCount(3);
     }},
    {"PresetCountHuge",
     []
     {
         Bytes item;
         appendU32(item, 1);
         appendString(item, "b");
         appendU32(item, 0x7FFFFFFFu);
         return item;
     }},
    {"NameLengthPastEnd",
     []
     {
         Bytes item;
         appendU32(item, 1);
         appendU32(item, 1000);
         appendU32(item, 0);
         return item;
     }},
    {"ThreeBytes",
     []
     {
         return Bytes{1, 0, 0};
     }},
};

class UserBankItemDamageTest : public testing::TestWithParam<DamageCase>
{
};

TEST_P(UserBankItemDamageTest, LeavesTheBanksHeld)
{
    CObjArray<CAudioPresetBank> banks;
    fill(banks, {{"Mine", {{"qv:Keep", {{"a", {7}}}}}}});
    const Bytes before = written(banks);
    const Bytes item = GetParam().make();
    CError* e = CUserBankItem::read(item.data(), int32_t(item.size()), banks);
    EXPECT_NE(e, nullptr);
    deleteError(e);
    EXPECT_EQ(written(banks), before);
}

INSTANTIATE_TEST_SUITE_P(Items, UserBankItemDamageTest, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<DamageCase>& info)
                         { return std::string(info.param.label); });

TEST(UserBankItemTest, EveryTruncationIsRefusedWhole)
{
    const Bytes item = encodeItem(kTwoBanks);
    CObjArray<CAudioPresetBank> banks;
    fill(banks, {{"Mine", {}}});
    const Bytes before = written(banks);
    for (size_t cut = 0; cut < item.size(); ++cut)
    {
        CError* e = CUserBankItem::read(item.data(), int32_t(cut), banks);
        EXPECT_NE(e, nullptr) << "cut at " << cut;
        deleteError(e);
        ASSERT_EQ(written(banks), before) << "cut at " << cut;
    }
}

// Unpacks an item file with zlib alone: tag, size, Adler-32 of the size bytes, stream.
bool inflateItem(const std::string& path, uint32_t& tag, Bytes& out)
{
    std::ifstream file(path, std::ios::binary);
    const Bytes raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (raw.size() < 12)
        return false;
    tag = loadU32(raw.data());
    const uint32_t size = loadU32(raw.data() + 4);
    if (loadU32(raw.data() + 8) != uint32_t(adler32(adler32(0L, Z_NULL, 0), raw.data() + 4, 4)))
        return false;
    out.assign(size, 0);
    uLongf length = size;
    return uncompress(out.data(), &length, raw.data() + 12, uLong(raw.size() - 12)) == Z_OK && length == size;
}

class UserBankItemStoreTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_config.open()); }
    void TearDown() override { m_config.close(); }
    std::string localFile(const char* item) const
    {
        return m_config.path() + "/Brelmont/Audio Plug-Ins/Quorvel/" + item;
    }
    zuntest::CConfigFolder m_config;
};

TEST_F(UserBankItemStoreTest, StoresOneListBlockThatLoadsBack)
{
    CAppData* store = CUserBankItem::storeFor(false);
    ASSERT_NE(store, nullptr);
    CObjArray<CAudioPresetBank> banks;
    fill(banks, kTwoBanks);
    ASSERT_EQ(CUserBankItem::store(*store, CString("test-banks"), banks, nullptr), nullptr);
    store->flushWrites();

    uint32_t tag = 0;
    Bytes unpacked;
    ASSERT_TRUE(inflateItem(localFile("test-banks"), tag, unpacked));
    EXPECT_EQ(tag, blockTag("alst"));
    EXPECT_EQ(unpacked, encodeItem(kTwoBanks));

    CObjArray<CAudioPresetBank> back;
    bool found = false;
    ASSERT_EQ(CUserBankItem::load(*store, CString("test-banks"), true, back, found), nullptr);
    EXPECT_TRUE(found);
    EXPECT_EQ(written(back), encodeItem(kTwoBanks));
}

TEST_F(UserBankItemStoreTest, AMissingItemLeavesTheBanks)
{
    CObjArray<CAudioPresetBank> banks;
    fill(banks, {{"Mine", {}}});
    bool found = true;
    ASSERT_EQ(
        CUserBankItem::load(*CUserBankItem::storeFor(false), CString("no-such-item"), true, banks, found),
        nullptr);
    EXPECT_FALSE(found);
    ASSERT_EQ(banks.count(), 1);
    EXPECT_EQ(narrow(banks[0].name), "Mine");
}

// The reloader's worker reads the item; what finish hands over is the newest state:
// a read begun before the owner's own store is dropped, a request made while a read
// runs reads again, and a damaged item leaves the banks. Without an owner nobody
// is posted, so finish is called directly.
struct ReloadCase
{
    const char* label;
    bool ownStoreMeanwhile;   // the owner stores after the read began
    bool writeAgainMeanwhile; // another party writes, and asks again, meanwhile
    bool damaged;             // the item's bytes are no bank list
    bool applied;             // finish hands banks over
    const char* firstBank;    // the first bank's name afterwards
};

const ReloadCase kReloadCases[] = {
    {"PlainRead", false, false, false, true, "Other"},
    {"OwnStoreMeanwhileDropsTheRead", true, false, false, false, "Mine"},
    {"AWriteMeanwhileIsReadNext", false, true, false, true, "Later"},
    {"ADamagedItemLeavesTheBanks", false, false, true, false, "Mine"},
};

class UserBankReloaderTest : public UserBankItemStoreTest, public testing::WithParamInterface<ReloadCase>
{
};

TEST_P(UserBankReloaderTest, FinishHandsOverTheNewestState)
{
    const ReloadCase& c = GetParam();
    CAppData* store = CUserBankItem::storeFor(false);
    ASSERT_NE(store, nullptr);
    const CString item("test-banks");
    CObjArray<CAudioPresetBank> other;
    fill(other, {{"Other", {}}});
    if (c.damaged)
    {
        CByteBuffer bad(8);
        const uint8_t bytes[8] = {0, 0, 0, 0x80, 0, 0, 0, 0};
        std::memcpy(bad.data(), bytes, 8);
        ASSERT_EQ(store->writeData(item, bad, nullptr, CUserBankItem::kTag), nullptr);
    }
    else
        ASSERT_EQ(CUserBankItem::store(*store, item, other, nullptr), nullptr);

    CObjArray<CAudioPresetBank> mine;
    fill(mine, {{"Mine", {}}});
    CUserBankReloader reloader;
    ASSERT_EQ(reloader.request(*store, item, nullptr, CString()), nullptr);
    EXPECT_TRUE(reloader.running());
    if (c.ownStoreMeanwhile)
    {
        ASSERT_EQ(CUserBankItem::store(*store, item, mine, &reloader), nullptr);
        reloader.ownerStored();
    }
    if (c.writeAgainMeanwhile)
    {
        CObjArray<CAudioPresetBank> later;
        fill(later, {{"Later", {}}});
        ASSERT_EQ(CUserBankItem::store(*store, item, later, nullptr), nullptr);
        ASSERT_EQ(reloader.request(*store, item, nullptr, CString()), nullptr);
    }
    bool applied = false;
    CError* e = reloader.finish(mine, applied);
    EXPECT_EQ(e != nullptr, c.damaged);
    deleteError(e);
    if (c.writeAgainMeanwhile)
    {
        // The first read is handed over, and the second one runs.
        EXPECT_TRUE(reloader.running());
        ASSERT_EQ(reloader.finish(mine, applied), nullptr);
    }
    EXPECT_FALSE(reloader.running());
    EXPECT_EQ(applied, c.applied);
    ASSERT_EQ(mine.count(), 1);
    EXPECT_EQ(narrow(mine[0].name), c.firstBank);
    EXPECT_EQ(CUserBankReloader::runningCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Reloads, UserBankReloaderTest, testing::ValuesIn(kReloadCases),
                         [](const testing::TestParamInfo<ReloadCase>& info)
                         { return std::string(info.param.label); });

// The store frees the snapshots it is done with on its writer thread, which may
// still be at it when flushWrites returns on another: waits for that, up to 20 s.
bool letGo(const CUserBanks& banks)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (banks.shared() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !banks.shared();
}

// The local store's writer held on another item, named first so that the
// writer takes it first, until the test opens the gate.
class UserBankItemHeldWriterTest : public UserBankItemStoreTest
{
protected:
    void SetUp() override
    {
        UserBankItemStoreTest::SetUp();
        if (HasFatalFailure())
            return;
        store = CUserBankItem::storeFor(false);
        ASSERT_NE(store, nullptr);
        auto holding = std::make_unique<zuntest::HeldAppDataSource>(7);
        zuntest::HeldAppDataSource* held = holding.get();
        ASSERT_EQ(store->writeDataFrom(CString("held-aaa"), std::move(holding), nullptr, CAppData::kTagData),
                  nullptr);
        gate.source = held;
        ASSERT_TRUE(held->waitEntered());
    }
    void TearDown() override
    {
        gate.open();
        UserBankItemStoreTest::TearDown();
    }

    CAppData* store = nullptr;
    zuntest::HeldGate gate;
    const CString item{"held-banks"};
};

Bytes itemBytes(CAppData& store, const CString& item)
{
    CByteBuffer data;
    CError* e = store.readData(item, data, CUserBankItem::kTag, false);
    EXPECT_EQ(e, nullptr);
    deleteError(e);
    return Bytes(data.data(), data.data() + data.size());
}

// Edits made while stores of the banks wait for the writer: each store keeps the
// banks as they were when handed over, the item is always the last state stored,
// and once written the file holds every edit.
TEST_F(UserBankItemHeldWriterTest, EditsWhileAStoreIsWrittenAllLandAndTheLastWins)
{
    CUserBanks banks;
    fill(banks.edit(), kTwoBanks);
    std::vector<BankSpec> expected = kTwoBanks;
    ASSERT_EQ(CUserBankItem::store(*store, item, banks, nullptr), nullptr);
    EXPECT_TRUE(banks.shared());

    banks.edit()[0].presets.edit(0).name = "qv:Warmer";
    expected[0].presets[0].name = "qv:Warmer";
    EXPECT_TRUE(banks.shared()) << "the store keeps its snapshot";
    EXPECT_FALSE(banks.banks()[0].presets.shared(0)) << "the edited preset is a copy";
    EXPECT_TRUE(banks.banks()[0].presets.shared(1)) << "the other preset was copied";
    EXPECT_EQ(itemBytes(*store, item), encodeItem(kTwoBanks)) << "the store kept the banks as handed over";
    ASSERT_EQ(CUserBankItem::store(*store, item, banks, nullptr), nullptr);

    CUserBank& third = banks.edit().add();
    third.name = "Third";
    third.presets.add().name = "qv:New";
    expected.push_back({"Third", {{"qv:New", {}}}});
    ASSERT_EQ(CUserBankItem::store(*store, item, banks, nullptr), nullptr);
    banks.edit().remove(1);
    expected.erase(expected.begin() + 1);
    ASSERT_EQ(CUserBankItem::store(*store, item, banks, nullptr), nullptr);
    EXPECT_EQ(itemBytes(*store, item), encodeItem(expected));
    EXPECT_FALSE(std::ifstream(localFile("held-banks")).good()) << "the writer is held";

    gate.open();
    store->flushWrites();
    uint32_t tag = 0;
    Bytes unpacked;
    ASSERT_TRUE(inflateItem(localFile("held-banks"), tag, unpacked));
    EXPECT_EQ(unpacked, encodeItem(expected));
    EXPECT_EQ(written(banks.banks()), encodeItem(expected));

    EXPECT_TRUE(letGo(banks)) << "written stores let go of the banks";
    banks.edit()[0].name = "Renamed";
    ASSERT_EQ(CUserBankItem::store(*store, item, banks, nullptr), nullptr);
    store->flushWrites();
    expected[0].name = "Renamed";
    ASSERT_TRUE(inflateItem(localFile("held-banks"), tag, unpacked));
    EXPECT_EQ(unpacked, encodeItem(expected));
}

// Edits back to back while the writer is busy, each followed by a store, with
// another thread reading the item meanwhile (which makes a store's bytes itself
// when the writer has not come to it): every edit completes without the writer,
// every read is whole and one of the states stored, in the order stored, and the
// file ends as the last state.
TEST_F(UserBankItemHeldWriterTest, BackToBackEditsNeedNoWriterAndReadsSeeWholeStates)
{
    // State k: preset k % 8 of bank 0 renamed to "qv:k", on 8 presets of 3 entries.
    constexpr int kEdits = 200;
    std::vector<BankSpec> state = {{"Big", {}}, {"Other", {{"qv:o", {{"k", {5}}}}}}};
    for (int i = 0; i < 8; ++i)
        state[0].presets.push_back(
            {"qv:p" + std::to_string(i), {{"a", {uint8_t(i)}}, {"b", {}}, {"c", {1, 2}}}});
    std::vector<Bytes> states;
    CUserBanks banks;
    fill(banks.edit(), state);
    states.push_back(encodeItem(state));
    ASSERT_EQ(CUserBankItem::store(*store, item, banks, nullptr), nullptr);

    std::atomic<bool> stop{false};
    std::atomic<size_t> readCount{0};
    std::vector<Bytes> reads;
    std::thread reader(
        [&]
        {
            while (!stop.load())
            {
                reads.push_back(itemBytes(*store, item));
                readCount.store(reads.size());
            }
        });
    // Edits are quick enough to finish before a loaded machine runs the reader
    // at all: every 20 edits wait (briefly) for a read, so reads fall among them.
    const auto awaitRead = [&readCount](size_t seen)
    {
        for (int i = 0; i < 2000 && readCount.load() <= seen; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    };
    awaitRead(0);
    for (int k = 1; k <= kEdits; ++k)
    {
        if (k % 20 == 0)
            awaitRead(readCount.load());
        const std::string name = "qv:" + std::to_string(k);
        banks.edit()[0].presets.edit(k % 8).name = CString(name.c_str());
        state[0].presets[size_t(k % 8)].name = name;
        states.push_back(encodeItem(state));
        CError* e = CUserBankItem::store(*store, item, banks, nullptr);
        EXPECT_EQ(e, nullptr);
        deleteError(e);
    }
    stop = true;
    reader.join();

    EXPECT_EQ(written(banks.banks()), states.back());
    EXPECT_EQ(itemBytes(*store, item), states.back()) << "a read after the edits sees the last";
    EXPECT_FALSE(std::ifstream(localFile("held-banks")).good()) << "the writer is held";
    ASSERT_FALSE(reads.empty());
    size_t last = 0;
    for (size_t r = 0; r < reads.size(); ++r)
    {
        const auto found = std::find(states.begin() + long(last), states.end(), reads[r]);
        ASSERT_NE(found, states.end()) << "read " << r << " is no state stored, or an older one";
        last = size_t(found - states.begin());
    }

    gate.open();
    store->flushWrites();
    uint32_t tag = 0;
    Bytes unpacked;
    ASSERT_TRUE(inflateItem(localFile("held-banks"), tag, unpacked));
    EXPECT_EQ(unpacked, states.back());
    EXPECT_TRUE(letGo(banks)) << "written stores let go of the banks";
}

TEST_F(UserBankItemStoreTest, TheGlobalFlagPicksTheMakersStore)
{
    EXPECT_EQ(CUserBankItem::storeFor(true), static_cast<CAppData*>(appDataGlobal()));
    EXPECT_EQ(CUserBankItem::storeFor(false), static_cast<CAppData*>(appDataLocal()));
    EXPECT_NE(CUserBankItem::storeFor(true), CUserBankItem::storeFor(false));
}

} // namespace
