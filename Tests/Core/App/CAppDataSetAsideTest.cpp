// Stored items the store cannot read are the user's data all the same: each
// item of the product, damaged in each way a file gets damaged, goes aside
// under a name that says so before anything can be written over it, is
// recorded once for the editor, and leaves every other item as it was.
#include "Core/App/CAppData.h"
#include "Core/App/CSystem.h"

#include "StreamTestUtil.h"
#include "Support/ConfigFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

using namespace zun;
using namespace zuntest;

namespace
{

namespace fs = std::filesystem;

uint32_t adler32Of(const uint8_t* data, size_t size)
{
    return uint32_t(adler32(adler32(0L, Z_NULL, 0), data, uInt(size)));
}

// An item file made with zlib directly: tag, size, Adler-32 of the size bytes, stream.
Bytes zlibBlock(uint32_t tag, const Bytes& data)
{
    Bytes out;
    appendU32(out, tag);
    appendU32(out, uint32_t(data.size()));
    appendU32(out, adler32Of(out.data() + 4, 4));
    uLongf packedSize = compressBound(uLong(data.size()));
    Bytes packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, data.data(), uLong(data.size()), 5), Z_OK);
    out.insert(out.end(), packed.begin(), packed.begin() + long(packedSize));
    return out;
}

// Bytes that pack to about as many: a user bank of some size.
Bytes payload(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out(n);
    for (uint8_t& b : out)
        b = uint8_t(random() % 64);
    return out;
}

CByteBuffer toBuffer(const Bytes& bytes)
{
    CByteBuffer buffer(int(bytes.size()));
    if (!bytes.empty())
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
    return buffer;
}

Bytes toBytes(const CByteBuffer& buffer)
{
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

const char* const kLocalScope = "Brelmont/Audio Plug-Ins/Quorvel/";
const char* const kGlobalScope = "Brelmont/";
constexpr uint32_t kPreset = CAppData::kTagPreset;
constexpr uint32_t kList = CAppData::kTagList;
constexpr uint32_t kData = CAppData::kTagData;
constexpr uint32_t kString = CAppData::kTagString;

// The product's stored items, each in its store and with its tag.
struct StoredItem
{
    const char* name;
    bool global;
    uint32_t tag;
    size_t bytes;
};

const StoredItem kItems[] = {
    {"user-presets", false, kList, 1400},    // the user banks
    {"default-preset", false, kPreset, 600}, // the default preset
    {"uicolor-palette", false, kData, 300},  // the palette
    {"uicolor-presets", true, kList, 500},   // the palette presets
    {"ui-shadows", true, kString, 40},       // a setting
    {"ui-scale", false, kString, 40},        // a setting of the product
    {"ccmap", false, kData, 200},            // the controller assignments
    {"spectrum-presets", true, kList, 2000}, // the stored spectra
};

// Each way a file comes to be unreadable.
struct Damage
{
    const char* label;
    Bytes (*make)(const Bytes& good);
};

const Damage kDamages[] = {
    // Cut short, as by a full disk or a copy that stopped (1,050 to 700 bytes).
    {"Cut",
     [](const Bytes& good)
     {
         return Bytes(good.begin(), good.begin() + long(good.size() * 2 / 3));
     }},
    // Eight bytes changed inside the packed data.
    {"FlippedBytes",
     [](const Bytes& good)
     {
         Bytes b = good;
         for (size_t i = 0; i < 8; ++i)
             b[12 + (b.size() - 12) / 2 + i] ^= 0x5A;
         return b;
     }},
    // Written by another version: a block of another kind.
    {"AnotherTag",
     [](const Bytes& good)
     {
         Bytes b = good;
         const uint32_t other = blockTag("abnk");
         for (size_t i = 0; i < 4; ++i)
             b[i] = uint8_t(other >> (8 * i));
         return b;
     }},
    // Written by another version: a header of another layout (the check where the size was).
    {"AnotherLayout",
     [](const Bytes& good)
     {
         Bytes b = good;
         std::swap_ranges(b.begin() + 4, b.begin() + 8, b.begin() + 8);
         return b;
     }},
};

struct Case
{
    StoredItem item;
    Damage damage;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.item.name << "/" << c.damage.label;
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    for (const StoredItem& item : kItems)
        for (const Damage& damage : kDamages)
            cases.push_back({item, damage});
    return cases;
}

// How the item is written after its damaged file was met.
enum class Write
{
    kNow,
    kLater,
    kFromSource,
};

class CCopySource : public CAppDataSource
{
public:
    explicit CCopySource(Bytes bytes)
        : m_bytes(std::move(bytes))
    {
    }
    CError* makeBytes(CByteBuffer& out) override
    {
        out = toBuffer(m_bytes);
        return nullptr;
    }

private:
    Bytes m_bytes;
};

CError* writeItem(CAppData& store, const char* name, const Bytes& data, uint32_t tag, Write how)
{
    switch (how)
    {
    case Write::kNow: return store.writeData(CString(name), toBuffer(data), nullptr, tag);
    case Write::kLater: return store.writeDataLater(CString(name), toBuffer(data), nullptr, tag);
    case Write::kFromSource:
        return store.writeDataFrom(CString(name), std::make_unique<CCopySource>(data), nullptr, tag);
    }
    return nullptr;
}

class SetAsideTest : public testing::Test
{
protected:
    void SetUp() override
    {
        savedBundleFolder = g_bundleFolder;
        g_bundleFolder = g_emptyString;
        ASSERT_TRUE(config.open(CConfigFolder::Stores::kNone, "config"));
        fs::create_directories(folder(false));
        fs::create_directories(folder(true));
        takeAll();
    }
    void TearDown() override { g_bundleFolder = savedBundleFolder; }

    std::string folder(bool global) const
    {
        return config.path() + "/" + (global ? kGlobalScope : kLocalScope);
    }
    std::string path(const StoredItem& item) const { return folder(item.global) + item.name; }

    // Every item intact, each with bytes of its own.
    void storeAllGood()
    {
        uint32_t seed = 1;
        for (const StoredItem& item : kItems)
        {
            data[item.name] = payload(item.bytes, seed++);
            good[item.name] = zlibBlock(item.tag, data[item.name]);
            writeWholeFile(path(item), good[item.name]);
        }
    }

    // The files a folder holds, by name, with their bytes (sub-folders left out).
    static std::map<std::string, Bytes> filesIn(const std::string& dir)
    {
        std::map<std::string, Bytes> files;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file())
                files[entry.path().filename().string()] = readWholeFile(entry.path().string());
        return files;
    }

    static std::vector<std::string> copiesOf(const std::string& dir, const std::string& name)
    {
        std::vector<std::string> copies;
        for (const auto& entry : fs::directory_iterator(dir))
        {
            const std::string file = entry.path().filename().string();
            if (file.rfind(name + ".damaged-", 0) == 0)
                copies.push_back(file);
        }
        std::sort(copies.begin(), copies.end());
        return copies;
    }

    static std::vector<CAppDataSetAside> takeAll()
    {
        CObjArray<CAppDataSetAside> taken;
        int dropped = 0;
        takeAppDataSetAside(taken, dropped);
        EXPECT_EQ(dropped, 0);
        std::vector<CAppDataSetAside> out;
        for (int i = 0; i < taken.count(); ++i)
            out.push_back(taken[i]);
        return out;
    }

    static std::unique_ptr<CAppData> storeFor(bool global)
    {
        if (global)
            return std::make_unique<CAppDataGlobal>("Brelmont", "Audio Plug-Ins");
        return std::make_unique<CAppDataLocal>("Brelmont", "Audio Plug-Ins", "Quorvel");
    }

    CConfigFolder config;
    CString savedBundleFolder;
    std::map<std::string, Bytes> data; // each item's contents
    std::map<std::string, Bytes> good; // and its intact file
};

class DamagedItemTest : public SetAsideTest, public testing::WithParamInterface<Case>
{
};

// The damaged file is read at start: it goes aside with its bytes, the item
// reads as never stored, the copy is recorded once, and neither a later write of
// the item nor any other item touches the copy or the others' files.
TEST_P(DamagedItemTest, TheFileGoesAsideWithItsBytesAndNothingElseChanges)
{
    const StoredItem item = GetParam().item;
    // What the item reads as when never stored: its embedded default, if any.
    Bytes unstored;
    {
        std::unique_ptr<CAppData> store = storeFor(item.global);
        CByteBuffer out;
        ASSERT_EQ(takeError(store->readData(CString(item.name), out, item.tag, false)).message, "");
        unstored = toBytes(out);
    }
    storeAllGood();
    const Bytes damaged = GetParam().damage.make(good[item.name]);
    writeWholeFile(path(item), damaged);
    const std::map<std::string, Bytes> localBefore = filesIn(folder(false));
    const std::map<std::string, Bytes> globalBefore = filesIn(folder(true));

    std::unique_ptr<CAppData> local = storeFor(false);
    std::unique_ptr<CAppData> global = storeFor(true);
    // Every item is read, as the instances and the editor do at start.
    for (const StoredItem& other : kItems)
    {
        CByteBuffer out;
        ASSERT_EQ(
            takeError((other.global ? *global : *local).readData(CString(other.name), out, other.tag, false))
                .message,
            "");
        if (std::string(other.name) != item.name)
            EXPECT_EQ(toBytes(out), data[other.name]) << other.name << " is intact and reads";
        else
            EXPECT_EQ(toBytes(out), unstored) << "the damaged item reads as never stored";
    }

    // The copy: beside the item, named so, with the damaged bytes.
    const std::vector<std::string> copies = copiesOf(folder(item.global), item.name);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readWholeFile(folder(item.global) + copies[0]), damaged);
    EXPECT_FALSE(fs::exists(path(item)));

    // Recorded once, naming the file and the copy.
    EXPECT_TRUE(hasAppDataSetAside());
    const std::vector<CAppDataSetAside> recorded = takeAll();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(utf8Of(recorded[0].item), item.name);
    EXPECT_EQ(utf8Of(recorded[0].file), path(item));
    EXPECT_EQ(utf8Of(recorded[0].copy), folder(item.global) + copies[0]);
    EXPECT_FALSE(recorded[0].why.isEmpty());
    EXPECT_FALSE(hasAppDataSetAside());
    EXPECT_TRUE(takeAll().empty()) << "given out once";

    // Nothing else changed: every other file as it was, the copy in the item's place.
    std::map<std::string, Bytes> expectedLocal = localBefore;
    std::map<std::string, Bytes> expectedGlobal = globalBefore;
    std::map<std::string, Bytes>& own = item.global ? expectedGlobal : expectedLocal;
    own.erase(item.name);
    own[copies[0]] = damaged;
    EXPECT_EQ(filesIn(folder(false)), expectedLocal);
    EXPECT_EQ(filesIn(folder(true)), expectedGlobal);

    // The item goes on: written anew (each way), the copy stays as it was.
    const Bytes next = payload(64, 99);
    CAppData& store = item.global ? *global : *local;
    for (Write how : {Write::kNow, Write::kLater, Write::kFromSource})
    {
        ASSERT_EQ(takeError(writeItem(store, item.name, next, item.tag, how)).message, "");
        store.flushWrites();
        EXPECT_EQ(readWholeFile(path(item)), zlibBlock(item.tag, next));
        EXPECT_EQ(copiesOf(folder(item.global), item.name), copies);
        EXPECT_EQ(readWholeFile(folder(item.global) + copies[0]), damaged);
    }
    std::unique_ptr<CAppData> fresh = storeFor(item.global);
    CByteBuffer back;
    ASSERT_EQ(takeError(fresh->readData(CString(item.name), back, item.tag, false)).message, "");
    EXPECT_EQ(toBytes(back), next);
    EXPECT_FALSE(hasAppDataSetAside());
}

INSTANTIATE_TEST_SUITE_P(Items, DamagedItemTest, testing::ValuesIn(allCases()),
                         [](const testing::TestParamInfo<Case>& info)
                         {
                             std::string name =
                                 std::string(info.param.item.name) + "_" + info.param.damage.label;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

class WriteFirstTest : public SetAsideTest, public testing::WithParamInterface<Write>
{
};

// An item written before anything read it: its damaged file still goes aside
// first, once, and a second damaged file of the item never replaces the first copy.
TEST_P(WriteFirstTest, ADamagedFileNeverReadGoesAsideBeforeTheWrite)
{
    const StoredItem& item = kItems[0];
    storeAllGood();
    const Bytes first = kDamages[0].make(good[item.name]);
    writeWholeFile(path(item), first);
    {
        std::unique_ptr<CAppData> store = storeFor(item.global);
        ASSERT_EQ(takeError(writeItem(*store, item.name, payload(10, 5), item.tag, GetParam())).message, "");
        store->flushWrites();
    }
    std::vector<std::string> copies = copiesOf(folder(item.global), item.name);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readWholeFile(folder(item.global) + copies[0]), first);
    EXPECT_EQ(readWholeFile(path(item)), zlibBlock(item.tag, payload(10, 5)));
    EXPECT_EQ(takeAll().size(), 1u);

    // Damaged again within the same second: a copy of its own.
    const Bytes second = kDamages[1].make(zlibBlock(item.tag, payload(300, 6)));
    writeWholeFile(path(item), second);
    {
        std::unique_ptr<CAppData> store = storeFor(item.global);
        ASSERT_EQ(takeError(writeItem(*store, item.name, payload(10, 7), item.tag, GetParam())).message, "");
        store->flushWrites();
    }
    copies = copiesOf(folder(item.global), item.name);
    ASSERT_EQ(copies.size(), 2u);
    std::vector<Bytes> kept{readWholeFile(folder(item.global) + copies[0]),
                            readWholeFile(folder(item.global) + copies[1])};
    EXPECT_TRUE((kept == std::vector<Bytes>{first, second}) || (kept == std::vector<Bytes>{second, first}));
    EXPECT_EQ(takeAll().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Writes, WriteFirstTest,
                         testing::Values(Write::kNow, Write::kLater, Write::kFromSource),
                         [](const testing::TestParamInfo<Write>& info)
                         {
                             return std::string(info.param == Write::kNow     ? "Now"
                                                : info.param == Write::kLater ? "Later"
                                                                              : "FromSource");
                         });

// A file that can be neither read nor moved (here its copy's name is too long
// for the file system) stays, and no write of its item replaces it.
TEST_F(SetAsideTest, AFileThatCannotBeMovedIsNeverWrittenOver)
{
    const std::string name(235, 'k');
    const std::string file = folder(false) + name;
    const Bytes damaged = kDamages[1].make(zlibBlock(kList, payload(500, 3)));
    writeWholeFile(file, damaged);
    std::unique_ptr<CAppData> store = storeFor(false);
    CByteBuffer out;
    ASSERT_EQ(takeError(store->readData(cs(name), out, kList, false)).message, "");
    EXPECT_EQ(out.size(), 0);
    for (Write how : {Write::kNow, Write::kLater, Write::kFromSource})
    {
        const ErrorInfo error = takeError(writeItem(*store, name.c_str(), payload(10, 1), kList, how));
        EXPECT_TRUE(error.failed);
        EXPECT_NE(error.message.find(file), std::string::npos) << error.message;
        store->flushWrites();
        EXPECT_EQ(readWholeFile(file), damaged);
    }
    EXPECT_TRUE(copiesOf(folder(false), name).empty());
    EXPECT_TRUE(takeAll().empty());
    // Once the user removes it, the item is written again.
    fs::remove(file);
    ASSERT_EQ(takeError(writeItem(*store, name.c_str(), payload(10, 1), kList, Write::kNow)).message, "");
    EXPECT_EQ(readWholeFile(file), zlibBlock(kList, payload(10, 1)));
}

// A sound block whose contents its owner cannot read (another version of them).
TEST_F(SetAsideTest, ContentsTheOwnerCannotReadGoAsideWhenTheFileHoldsThem)
{
    storeAllGood();
    const StoredItem& item = kItems[1];
    std::unique_ptr<CAppData> store = storeFor(item.global);
    CByteBuffer read;
    ASSERT_EQ(takeError(store->readData(CString(item.name), read, item.tag, false)).message, "");
    ASSERT_EQ(toBytes(read), data[item.name]);

    // Bytes other than the file's are not the file's to answer for.
    EXPECT_FALSE(
        store->setAsideUnreadable(CString(item.name), item.tag, toBuffer(payload(5, 1)), CString("x")));
    EXPECT_FALSE(store->setAsideUnreadable(CString(item.name), kData, read, CString("x")));
    EXPECT_TRUE(fs::exists(path(item)));

    EXPECT_TRUE(store->setAsideUnreadable(CString(item.name), item.tag, read, CString("of version 9")));
    const std::vector<std::string> copies = copiesOf(folder(item.global), item.name);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readWholeFile(folder(item.global) + copies[0]), good[item.name]);
    const std::vector<CAppDataSetAside> recorded = takeAll();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(utf8Of(recorded[0].why), "of version 9");
    // The cache let go of it too: the item reads as never stored.
    CByteBuffer again;
    ASSERT_EQ(takeError(store->readData(CString(item.name), again, item.tag, false)).message, "");
    EXPECT_EQ(again.size(), 0);
    // Nothing left to set aside.
    EXPECT_FALSE(store->setAsideUnreadable(CString(item.name), item.tag, read, CString("x")));
    EXPECT_TRUE(takeAll().empty());
}

// A write of this process queued for the writer is newer than the file: the
// owner's verdict on what it read cannot be about the file.
TEST_F(SetAsideTest, AQueuedWriteKeepsTheFileFromBeingSetAside)
{
    const StoredItem& item = kItems[0];
    std::unique_ptr<CAppData> store = storeFor(item.global);
    const Bytes data = payload(50, 4);
    ASSERT_EQ(takeError(store->writeData(CString(item.name), toBuffer(data), nullptr, item.tag)).message, "");
    // A source that waits until told holds the write in the queue.
    struct CHeld : CAppDataSource
    {
        std::atomic<bool>* release;
        CError* makeBytes(CByteBuffer& out) override
        {
            while (!release->load())
                std::this_thread::yield();
            out = toBuffer(Bytes{1});
            return nullptr;
        }
    };
    std::atomic<bool> release{false};
    auto held = std::make_unique<CHeld>();
    held->release = &release;
    ASSERT_EQ(takeError(store->writeDataFrom(CString(item.name), std::move(held), nullptr, item.tag)).message,
              "");
    EXPECT_FALSE(store->setAsideUnreadable(CString(item.name), item.tag, toBuffer(data), CString("x")));
    release = true;
    store->flushWrites();
    EXPECT_TRUE(copiesOf(folder(item.global), item.name).empty());
    EXPECT_EQ(readWholeFile(path(item)), zlibBlock(item.tag, Bytes{1}));
}

// Readers on several threads meet the damaged file while writes are queued:
// one copy with the damaged bytes, and the file ends as the last write.
TEST_F(SetAsideTest, ThreadsMeetingTheDamagedFileMakeOneCopy)
{
    const StoredItem& item = kItems[0];
    const Bytes damaged = kDamages[0].make(zlibBlock(item.tag, payload(3000, 8)));
    writeWholeFile(path(item), damaged);
    std::unique_ptr<CAppData> store = storeFor(item.global);
    std::atomic<bool> go{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back(
            [&]
            {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < 20; ++i)
                {
                    CByteBuffer out;
                    deleteError(store->readData(CString(item.name), out, item.tag, true));
                }
            });
    go = true;
    for (uint32_t i = 0; i < 20; ++i)
        ASSERT_EQ(
            takeError(store->writeDataLater(CString(item.name), toBuffer(payload(100, i)), nullptr, item.tag))
                .message,
            "");
    for (std::thread& t : readers)
        t.join();
    store->flushWrites();
    const std::vector<std::string> copies = copiesOf(folder(item.global), item.name);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readWholeFile(folder(item.global) + copies[0]), damaged);
    EXPECT_EQ(readWholeFile(path(item)), zlibBlock(item.tag, payload(100, 19)));
    EXPECT_EQ(takeAll().size(), 1u);
}

// Many damaged files before an editor looks: the first are kept for it, the rest
// counted, and every one of them is set aside all the same.
TEST_F(SetAsideTest, PastTheLimitCopiesAreCountedAndStillMade)
{
    std::unique_ptr<CAppData> store = storeFor(false);
    const int count = kMaxSetAsideKept + 3;
    for (int i = 0; i < count; ++i)
    {
        const std::string name = "item-" + std::to_string(i);
        writeWholeFile(folder(false) + name, Bytes{'a', 'l', 's', 't', uint8_t(i)});
        CByteBuffer out;
        ASSERT_EQ(takeError(store->readData(cs(name), out, kList, false)).message, "");
        EXPECT_EQ(copiesOf(folder(false), name).size(), 1u) << name;
    }
    CObjArray<CAppDataSetAside> taken;
    int dropped = 0;
    takeAppDataSetAside(taken, dropped);
    EXPECT_EQ(taken.count(), kMaxSetAsideKept);
    EXPECT_EQ(dropped, 3);
    EXPECT_EQ(utf8Of(taken[0].item), "item-0");
    const std::string text = utf8Of(describeAppDataSetAside(taken, dropped));
    EXPECT_NE(text.find("3 more"), std::string::npos) << text;
    EXPECT_FALSE(hasAppDataSetAside());
}

// What the editor shows: every file and where its copy is.
TEST_F(SetAsideTest, TheMessageNamesEachFileAndItsCopy)
{
    CObjArray<CAppDataSetAside> copies;
    CAppDataSetAside& a = copies.add();
    a.item = "user-presets";
    a.file = "/home/u/.config/Brelmont/user-presets";
    a.copy = "/home/u/.config/Brelmont/user-presets.damaged-20250101-120000";
    const std::string one = utf8Of(describeAppDataSetAside(copies, 0));
    EXPECT_NE(one.find(utf8Of(a.file) + "\nis now " + utf8Of(a.copy)), std::string::npos) << one;
    EXPECT_NE(one.find("A stored file"), std::string::npos) << one;
    CAppDataSetAside& b = copies.add();
    b.file = "/x/ccmap";
    b.copy = "/x/ccmap.damaged-20250101-120000";
    const std::string two = utf8Of(describeAppDataSetAside(copies, 3));
    EXPECT_NE(two.find(utf8Of(a.copy)), std::string::npos) << two;
    EXPECT_NE(two.find("/x/ccmap\nis now /x/ccmap.damaged-20250101-120000"), std::string::npos) << two;
    EXPECT_NE(two.find("3 more"), std::string::npos) << two;
}

} // namespace
