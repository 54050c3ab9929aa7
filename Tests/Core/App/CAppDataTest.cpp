#include "Support/Eventually.h"
#include "Core/App/CAppData.h"

#include "Core/Files/CResourceReader.h"
#include "Core/App/CSystem.h"

#include "StreamTestUtil.h"
#include "Support/ConfigFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

using namespace zun;
using namespace zuntest;

namespace
{

namespace fs = std::filesystem;

constexpr uint32_t kList = CAppData::kTagList;
constexpr uint32_t kData = CAppData::kTagData;
constexpr uint32_t kString = CAppData::kTagString;

const char* const kLocalScope = "Brelmont/Audio Plug-Ins/Quorvel/";

uint32_t adler32Of(const uint8_t* data, size_t size)
{
    return uint32_t(adler32(adler32(0L, Z_NULL, 0), data, uInt(size)));
}

uint32_t loadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A u32 byte length and the UTF-8 bytes.
Bytes streamString(const std::string& utf8)
{
    Bytes out(4 + utf8.size());
    for (size_t i = 0; i < 4; ++i)
        out[i] = uint8_t(utf8.size() >> (8 * i));
    std::copy(utf8.begin(), utf8.end(), out.begin() + 4);
    return out;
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

// Takes an item file apart with zlib directly; false when it is no valid block.
bool inflateBlock(const Bytes& file, uint32_t& tag, Bytes& out)
{
    if (file.size() < 12)
        return false;
    tag = loadU32(file.data());
    const uint32_t size = loadU32(file.data() + 4);
    if (loadU32(file.data() + 8) != adler32Of(file.data() + 4, 4))
        return false;
    out.assign(size, 0);
    uLongf produced = size;
    if (uncompress(out.data(), &produced, file.data() + 12, uLong(file.size() - 12)) != Z_OK)
        return false;
    return produced == size;
}

Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out(n);
    for (uint8_t& b : out)
        b = uint8_t(random());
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

// The embedded defaults of these tests, registered as a resource table once.
void registerDefaults()
{
    static std::vector<Bytes> records;
    static std::vector<CResourceTableEntry> table;
    if (!table.empty())
        return;
    auto add = [](const char* name, const Bytes& block)
    {
        Bytes record;
        appendU32(record, uint32_t(block.size()));
        record.insert(record.end(), block.begin(), block.end());
        records.push_back(std::move(record));
        table.push_back({nullptr, name});
    };
    add("AppDataLocal_test-colour", zlibBlock(kString, streamString("Gray")));
    add("AppDataGlobal_test-list", zlibBlock(kList, Bytes{1, 2, 3, 4, 5}));
    add("AppDataLocal_test-broken-default", Bytes{'d', 's', 't', 'r', 9, 9});
    for (size_t i = 0; i < records.size(); ++i)
        table[i].data = records[i].data();
    table.push_back({nullptr, nullptr});
    registerResources(table.data());
}

// The item's text; a read error fails the test.
std::string readText(CAppData& store, const char* name, const char* def)
{
    CString text;
    const ErrorInfo error = takeError(store.readString(CString(name), CString(def), text));
    EXPECT_FALSE(error.failed) << error.message;
    return utf8Of(text);
}

// A temporary settings root in XDG_CONFIG_HOME and no bundle, restored afterwards.
class AppDataTest : public testing::Test
{
protected:
    void SetUp() override
    {
        registerDefaults();
        savedBundleFolder = g_bundleFolder;
        g_bundleFolder = g_emptyString;
        ASSERT_TRUE(config.open(CConfigFolder::Stores::kNone, "config"));
        configHome = config.path();
        // Copies another test set aside are not this one's.
        CObjArray<CAppDataSetAside> earlier;
        int dropped = 0;
        takeAppDataSetAside(earlier, dropped);
    }
    void TearDown() override { g_bundleFolder = savedBundleFolder; }

    std::string localFolder() const { return configHome + "/" + kLocalScope; }

    static void write(CAppData& store, const char* name, const Bytes& data, uint32_t tag,
                      const void* source = nullptr)
    {
        const ErrorInfo error = takeError(store.writeData(CString(name), toBuffer(data), source, tag));
        EXPECT_FALSE(error.failed) << error.message;
    }
    static void writeLater(CAppData& store, const char* name, const Bytes& data, uint32_t tag)
    {
        const ErrorInfo error = takeError(store.writeDataLater(CString(name), toBuffer(data), nullptr, tag));
        EXPECT_FALSE(error.failed) << error.message;
    }
    static Bytes read(CAppData& store, const char* name, uint32_t tag, bool reload = false)
    {
        CByteBuffer out;
        const ErrorInfo error = takeError(store.readData(CString(name), out, tag, reload));
        EXPECT_FALSE(error.failed) << error.message;
        return toBytes(out);
    }
    // Names in a folder that are not the given items (temporary files left behind).
    static std::vector<std::string> strayFiles(const std::string& folder,
                                               const std::vector<std::string>& items)
    {
        std::vector<std::string> stray;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error))
        {
            const std::string name = entry.path().filename().string();
            if (std::find(items.begin(), items.end(), name) == items.end())
                stray.push_back(name);
        }
        return stray;
    }

    CConfigFolder config;
    std::string configHome;
    CString savedBundleFolder;
};

// ---------------------------------------------------------------------------
// Writing and reading back, in each store's folder

struct StoreCase
{
    const char* label;
    std::unique_ptr<CAppData> (*make)();
    const char* folder; // under the settings root
};

void PrintTo(const StoreCase& c, std::ostream* os)
{
    *os << c.label;
}

const StoreCase kStoreCases[] = {
    {"Global", [] { return std::unique_ptr<CAppData>(new CAppDataGlobal("Brelmont", "Audio Plug-Ins")); },
     "Brelmont/"},
    {"Group", [] { return std::unique_ptr<CAppData>(new CAppDataGroup("Brelmont", "Audio Plug-Ins")); },
     "Brelmont/Audio Plug-Ins/"},
    {"Local",
     [] { return std::unique_ptr<CAppData>(new CAppDataLocal("Brelmont", "Audio Plug-Ins", "Quorvel")); },
     kLocalScope},
};

class AppDataStoreTest : public AppDataTest, public testing::WithParamInterface<StoreCase>
{
};

TEST_P(AppDataStoreTest, WriteStoresOneZlibBlockThatAFreshStoreReadsBack)
{
    const Bytes data = randomBytes(5000, 7);
    {
        auto store = GetParam().make();
        write(*store, "routing-presets", data, kList);
        EXPECT_EQ(utf8Of(store->primaryFolder()), configHome + "/" + GetParam().folder);
    }
    const std::string path = configHome + "/" + GetParam().folder + "routing-presets";
    // Decoded by zlib itself, not by the code under test.
    uint32_t tag = 0;
    Bytes unpacked;
    ASSERT_TRUE(inflateBlock(readWholeFile(path), tag, unpacked));
    EXPECT_EQ(tag, kList);
    EXPECT_EQ(unpacked, data);
    EXPECT_TRUE(strayFiles(configHome + "/" + GetParam().folder, {"routing-presets"}).empty());

    auto fresh = GetParam().make();
    EXPECT_EQ(read(*fresh, "routing-presets", kList), data);
    EXPECT_TRUE(read(*fresh, "routing-presets", kData).empty()) << "another tag reads as nothing";
}

TEST_P(AppDataStoreTest, ItemIdsCountFromOneInOrderOfFirstUse)
{
    auto store = GetParam().make();
    auto other = GetParam().make();
    EXPECT_EQ(store->getItemId(CString("b")), 1);
    EXPECT_EQ(store->getItemId(CString("a")), 2);
    EXPECT_EQ(store->getItemId(CString("b")), 1);
    EXPECT_EQ(read(*store, "c", kData), Bytes{});
    EXPECT_EQ(store->getItemId(CString("c")), 3);
    EXPECT_EQ(other->getItemId(CString("a")), 1) << "stores count independently";
    const CString name("a");
    EXPECT_EQ(store->getUpdateId(CAppData::itemKey(name)), 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, AppDataStoreTest, testing::ValuesIn(kStoreCases),
                         [](const testing::TestParamInfo<StoreCase>& info)
                         { return std::string(info.param.label); });

TEST_F(AppDataTest, StringsRoundTripAsStreamStrings)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    CString text;
    text.assignUtf8("Grün \xE2\x82\xAC");
    const ErrorInfo error = takeError(store.writeString(CString("uicolor-name"), text, nullptr));
    ASSERT_FALSE(error.failed) << error.message;
    uint32_t tag = 0;
    Bytes unpacked;
    ASSERT_TRUE(inflateBlock(readWholeFile(localFolder() + "uicolor-name"), tag, unpacked));
    EXPECT_EQ(tag, kString);
    EXPECT_EQ(unpacked, streamString("Gr\xC3\xBCn \xE2\x82\xAC"));

    CAppDataLocal fresh("Brelmont", "Audio Plug-Ins", "Quorvel");
    EXPECT_EQ(readText(fresh, "uicolor-name", "default"), "Gr\xC3\xBCn \xE2\x82\xAC");
}

TEST_F(AppDataTest, AStoredEmptyTextIsNotTheDefault)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    ASSERT_EQ(store.writeString(CString("label"), CString(), nullptr), nullptr);
    EXPECT_EQ(readText(store, "label", "default"), "");
}

// The item's own file holds them: it goes aside, and the item reads as never stored.
TEST_F(AppDataTest, BytesThatAreNoStreamStringInTheItemsFileAreSetAside)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    write(store, "label", Bytes{200, 0, 0, 0, 'x'}, kString);
    const Bytes file = readWholeFile(localFolder() + "label");
    EXPECT_EQ(readText(store, "label", "default"), "default");
    EXPECT_FALSE(fs::exists(localFolder() + "label"));
    const std::vector<std::string> stray = strayFiles(localFolder(), {});
    ASSERT_EQ(stray.size(), 1u);
    EXPECT_EQ(stray[0].rfind("label.damaged-", 0), 0u) << stray[0];
    EXPECT_EQ(readWholeFile(localFolder() + stray[0]), file);
    EXPECT_EQ(readText(store, "label", "default"), "default");
    CObjArray<CAppDataSetAside> copies;
    int dropped = 0;
    takeAppDataSetAside(copies, dropped);
    ASSERT_EQ(copies.count(), 1);
    EXPECT_EQ(utf8Of(copies[0].copy), localFolder() + stray[0]);
}

// ---------------------------------------------------------------------------
// Cache

TEST_F(AppDataTest, ReadsComeFromTheCacheUntilReloadIsAsked)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    const Bytes first = randomBytes(100, 1);
    write(store, "palette", first, kData);
    const Bytes second = randomBytes(80, 2);
    // Another process replaces the file behind the store's back.
    writeWholeFile(localFolder() + "palette", zlibBlock(kData, second));
    EXPECT_EQ(read(store, "palette", kData), first);
    EXPECT_EQ(read(store, "palette", kData, true), second);
    EXPECT_EQ(read(store, "palette", kData), second);

    fs::remove(localFolder() + "palette");
    EXPECT_EQ(read(store, "palette", kData, true), second) << "a failed reload answers from the cache";
    EXPECT_TRUE(read(store, "palette", kList, true).empty()) << "but never with another tag";
}

// ---------------------------------------------------------------------------
// Defaults

TEST_F(AppDataTest, MissingItemsFallBackToTheEmbeddedDefault)
{
    CAppDataLocal local("Brelmont", "Audio Plug-Ins", "Quorvel");
    CAppDataGlobal global("Brelmont", "Audio Plug-Ins");
    EXPECT_EQ(readText(local, "test-colour", "Blue"), "Gray");
    EXPECT_EQ(read(global, "test-list", kList), (Bytes{1, 2, 3, 4, 5}));
    // The prefix belongs to the store: the local store has no such default.
    EXPECT_TRUE(read(local, "test-list", kList).empty());
    EXPECT_EQ(readText(global, "test-colour", "Blue"), "Blue");
    EXPECT_FALSE(fs::exists(configHome)) << "reading creates no folder";
}

TEST_F(AppDataTest, AFailedReadIsNotCached)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    EXPECT_TRUE(read(store, "late", kData).empty());
    fs::create_directories(localFolder());
    writeWholeFile(localFolder() + "late", zlibBlock(kData, Bytes{9, 8, 7}));
    EXPECT_EQ(read(store, "late", kData), (Bytes{9, 8, 7}));
}

// Each way an item file can be damaged; the default behind it must show through.
struct CorruptCase
{
    const char* label;
    Bytes (*make)(const Bytes& good);
};

void PrintTo(const CorruptCase& c, std::ostream* os)
{
    *os << c.label;
}

const CorruptCase kCorruptCases[] = {
    {"Empty",
     [](const Bytes&)
     {
         return Bytes{};
     }},
    {"HeaderOnly",
     [](const Bytes& good)
     {
         return Bytes(good.begin(), good.begin() + 12);
     }},
    {"Truncated",
     [](const Bytes& good)
     {
         return Bytes(good.begin(), good.begin() + 12 + long(good.size() - 12) / 2);
     }},
    {"WrongTag",
     [](const Bytes& good)
     {
         Bytes b = good;
         b[0] = 'a';
         b[1] = 'd';
         b[2] = 'a';
         b[3] = 't';
         return b;
     }},
    {"BadSizeCheck",
     [](const Bytes& good)
     {
         Bytes b = good;
         b[8] ^= 0x40;
         return b;
     }},
    {"HugeSize",
     [](const Bytes&)
     {
         Bytes b{'d', 's', 't', 'r'};
         appendU32(b, 0x7FFFFFF0u);
         const uint8_t size[4] = {0xF0, 0xFF, 0xFF, 0x7F};
         appendU32(b, adler32Of(size, 4));
         b.insert(b.end(), 40, 0x55);
         return b;
     }},
    {"GarbageStream",
     [](const Bytes& good)
     {
         Bytes b(12 + 9, 0xFF);
         std::copy_n(good.begin(), 12, b.begin());
         return b;
     }},
};

class AppDataCorruptTest : public AppDataTest, public testing::WithParamInterface<CorruptCase>
{
};

// Collects log lines while installed.
class CLogCapture final : public CConsole
{
public:
    CLogCapture() { setLogConsole(this); }
    ~CLogCapture() override { setLogConsole(nullptr); }
    void clear() override { lines.clear(); }
    void writeLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

TEST_P(AppDataCorruptTest, ADamagedFileIsSetAsideAndTheDefaultShowsThrough)
{
    fs::create_directories(localFolder());
    const Bytes good = zlibBlock(kString, streamString("Purple"));
    const Bytes damaged = GetParam().make(good);
    writeWholeFile(localFolder() + "test-colour", damaged);
    writeWholeFile(localFolder() + "no-default", damaged);
    CObjArray<CAppDataSetAside> copies;
    int dropped = 0;
    takeAppDataSetAside(copies, dropped);
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    CLogCapture log;
    EXPECT_EQ(readText(store, "test-colour", "Blue"), "Gray");
    EXPECT_EQ(readText(store, "no-default", "Blue"), "Blue");
    // One line per damaged file, naming the item, its file, its copy and a reason.
    ASSERT_EQ(log.lines.size(), 2u);
    takeAppDataSetAside(copies, dropped);
    ASSERT_EQ(copies.count(), 2);
    EXPECT_EQ(dropped, 0);
    for (int i = 0; i < 2; ++i)
    {
        const std::string item = i == 0 ? "test-colour" : "no-default";
        const std::string& line = log.lines[size_t(i)];
        const std::string copy = utf8Of(copies[i].copy);
        EXPECT_EQ(utf8Of(copies[i].item), item);
        EXPECT_EQ(utf8Of(copies[i].file), localFolder() + item);
        EXPECT_EQ(copy.rfind(localFolder() + item + ".damaged-", 0), 0u) << copy;
        EXPECT_FALSE(copies[i].why.isEmpty());
        EXPECT_EQ(readWholeFile(copy), damaged);
        EXPECT_FALSE(fs::exists(localFolder() + item));
        EXPECT_NE(line.find("'" + item + "'"), std::string::npos) << line;
        EXPECT_NE(line.find(localFolder() + item), std::string::npos) << line;
        EXPECT_NE(line.find("set aside as '" + copy + "': "), std::string::npos) << line;
        EXPECT_GT(line.size(), line.find("': ", line.find("set aside")) + 5) << line;
    }

    // The intact file is read as it is, and nothing goes aside.
    writeWholeFile(localFolder() + "test-colour", good);
    CAppDataLocal fresh("Brelmont", "Audio Plug-Ins", "Quorvel");
    EXPECT_EQ(readText(fresh, "test-colour", "Blue"), "Purple");
    EXPECT_FALSE(hasAppDataSetAside());
}

INSTANTIATE_TEST_SUITE_P(Damage, AppDataCorruptTest, testing::ValuesIn(kCorruptCases),
                         [](const testing::TestParamInfo<CorruptCase>& info)
                         { return std::string(info.param.label); });

// A file that exists but may not be read is not a missing item: falling back to
// the default would show the user default settings, and the next write would
// replace the file that still holds theirs.
struct UnreadableCase
{
    const char* label;
    void (*makeUnreadable)(const std::string& path);
    void (*makeReadable)(const std::string& path);
};

const UnreadableCase kUnreadableCases[] = {
    {"NoPermission", [](const std::string& path) { fs::permissions(path, fs::perms::none); },
     [](const std::string& path)
     {
         fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
     }},
    // Stands in for any other failure to open, and holds for the superuser too.
    {"LinkLoop",
     [](const std::string& path)
     {
         fs::rename(path, path + ".kept");
         fs::create_symlink(path, path);
     },
     [](const std::string& path)
     {
         fs::remove(path);
         fs::rename(path + ".kept", path);
     }},
};

class AppDataUnreadableTest : public AppDataTest, public testing::WithParamInterface<UnreadableCase>
{
};

TEST_P(AppDataUnreadableTest, AnUnreadableFileIsAnErrorNotAMissingItem)
{
    if (GetParam().label[0] == 'N' && geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    fs::create_directories(localFolder());
    const std::string path = localFolder() + "test-colour";
    writeWholeFile(path, zlibBlock(kString, streamString("Purple")));
    GetParam().makeUnreadable(path);
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    CByteBuffer out;
    const ErrorInfo error = takeError(store.readData(CString("test-colour"), out, kString, false));
    EXPECT_TRUE(error.failed);
    EXPECT_NE(error.message.find(path), std::string::npos) << error.message;
    EXPECT_EQ(out.size(), 0);

    CString text;
    const ErrorInfo textError = takeError(store.readString(CString("test-colour"), CString("Blue"), text));
    EXPECT_TRUE(textError.failed);
    EXPECT_EQ(utf8Of(text), "Blue");

    // Once readable, the item is read: the error was not cached.
    GetParam().makeReadable(path);
    EXPECT_EQ(readText(store, "test-colour", "Blue"), "Purple");
}

INSTANTIATE_TEST_SUITE_P(Failures, AppDataUnreadableTest, testing::ValuesIn(kUnreadableCases),
                         [](const testing::TestParamInfo<UnreadableCase>& info)
                         { return std::string(info.param.label); });

TEST_F(AppDataTest, ABrokenDefaultReadsAsNothing)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    EXPECT_EQ(readText(store, "test-broken-default", "Blue"), "Blue");
}

TEST_F(AppDataTest, NothingIsReadRelativeToTheWorkingFolder)
{
    // Files that a bare item name or a bare default name would find.
    CTempFolder work;
    writeWholeFile(work.file("stray"), zlibBlock(kData, Bytes{1}));
    writeWholeFile(work.file("AppDataLocal_stray"), zlibBlock(kData, Bytes{2}));
    const fs::path saved = fs::current_path();
    fs::current_path(work.path());
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    const Bytes got = read(store, "stray", kData);
    fs::current_path(saved);
    EXPECT_TRUE(got.empty());
}

// ---------------------------------------------------------------------------
// Failed writes

TEST_F(AppDataTest, AFailedWriteKeepsTheOldFileAndCacheAndReportsIt)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    const Bytes old = randomBytes(200, 3);
    write(store, "presets", old, kList);
    const Bytes before = readWholeFile(localFolder() + "presets");

    // Files of this process may not grow past 4 KiB: the new item is 64 KiB of noise.
    const Bytes big = randomBytes(65536, 4);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const ErrorInfo error = takeError(store.writeData(CString("presets"), toBuffer(big), nullptr, kList));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_TRUE(error.failed);
    EXPECT_NE(error.message.find("presets"), std::string::npos) << error.message;
    EXPECT_EQ(readWholeFile(localFolder() + "presets"), before);
    EXPECT_TRUE(strayFiles(localFolder(), {"presets"}).empty()) << "the temporary file is removed";
    EXPECT_EQ(read(store, "presets", kList), old) << "the cache stays with the disk";
    EXPECT_EQ(read(store, "presets", kList, true), old);
}

TEST_F(AppDataTest, AFolderInTheItemsPlaceFailsTheRename)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    fs::create_directories(localFolder() + "blocked/inner");
    const ErrorInfo error =
        takeError(store.writeData(CString("blocked"), toBuffer(Bytes{1, 2}), nullptr, kData));
    EXPECT_TRUE(error.failed);
    EXPECT_NE(error.message.find("Unable to replace file"), std::string::npos) << error.message;
    EXPECT_TRUE(fs::is_directory(localFolder() + "blocked/inner"));
    EXPECT_TRUE(strayFiles(localFolder(), {"blocked"}).empty());
    EXPECT_TRUE(read(store, "blocked", kData).empty());
}

TEST_F(AppDataTest, WithoutAUsableFolderWritesFailAndDefaultsStillRead)
{
    // A file where the settings root should be: no folder can be made under it.
    writeWholeFile(configHome, Bytes{1});
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const ErrorInfo error = takeError(
            store.writeData(CString("test-colour"), toBuffer(streamString("Red")), nullptr, kString));
        EXPECT_TRUE(error.failed);
        EXPECT_NE(error.message.find("not available"), std::string::npos) << error.message;
    }
    EXPECT_EQ(readText(store, "test-colour", "Blue"), "Gray");
}

TEST_F(AppDataTest, NamesThatLeaveTheFolderAreRefused)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    for (const char* name : {"", ".", "..", "../escape", "sub/item", "back\\slash"})
    {
        SCOPED_TRACE(name);
        EXPECT_TRUE(takeError(store.writeData(CString(name), toBuffer(Bytes{1}), nullptr, kData)).failed);
        EXPECT_TRUE(read(store, name, kData).empty());
    }
    EXPECT_FALSE(fs::exists(configHome + "/Brelmont/Audio Plug-Ins/escape"));
}

// ---------------------------------------------------------------------------
// Notification

struct CNoteOwner
{
    CAppData* store = nullptr;
    std::vector<std::pair<const void*, int64_t>> updates;
    std::thread::id thread;
    bool storeWasFree = false;
    bool readFailed = false;
    Bytes seen;
};

class CNoteListener : public CAppDataListener<CNoteOwner>
{
public:
    void onUpdate(const CUpdateRecord* update) override;
};

// Exposes the store's lock to check that notification runs outside it.
class CLockProbeStore : public CAppDataLocal
{
public:
    CLockProbeStore()
        : CAppDataLocal("Brelmont", "Audio Plug-Ins", "Quorvel")
    {
    }
    using CAppData::storeMutex;
};

void CNoteListener::onUpdate(const CUpdateRecord* update)
{
    CNoteOwner* o = owner();
    o->updates.emplace_back(update->source, update->updateId);
    o->thread = std::this_thread::get_id();
    // Another thread can take the store's lock only when the writer has let go of it.
    std::thread probe(
        [o]
        {
            CMutex& mutex = static_cast<CLockProbeStore*>(o->store)->storeMutex();
            o->storeWasFree = false;
            if (mutex.tryLock())
            {
                o->storeWasFree = true;
                mutex.unlock();
            }
        });
    probe.join();
    CByteBuffer data;
    CError* e = o->store->readData(CString("presets"), data, kList, false);
    o->readFailed = e != nullptr;
    deleteError(e);
    o->seen = toBytes(data);
}

TEST_F(AppDataTest, ListenersHearAWriteOnTheWritersThreadAfterTheLockIsReleased)
{
    CLockProbeStore store;
    CAppDataGlobal otherStore("Brelmont", "Audio Plug-Ins");
    CNoteOwner owner, otherItem, sameNameOtherStore;
    owner.store = otherItem.store = &store;
    sameNameOtherStore.store = &otherStore;
    CNoteListener listener, otherItemListener, otherStoreListener;
    listener.setOwner(&owner);
    otherItemListener.setOwner(&otherItem);
    otherStoreListener.setOwner(&sameNameOtherStore);
    listener.followItem(&store, CString("presets"));
    otherItemListener.followItem(&store, CString("palette"));
    otherStoreListener.followItem(&otherStore, CString("presets"));

    const Bytes data = randomBytes(300, 5);
    const int source = 0;
    std::thread::id writer;
    std::thread(
        [&]
        {
            writer = std::this_thread::get_id();
            write(store, "presets", data, kList, &source);
        })
        .join();

    ASSERT_EQ(owner.updates.size(), 1u);
    EXPECT_EQ(owner.updates[0].first, &source);
    EXPECT_EQ(owner.updates[0].second, store.getItemId(CString("presets")));
    EXPECT_EQ(owner.thread, writer);
    EXPECT_TRUE(owner.storeWasFree);
    EXPECT_EQ(owner.seen, data) << "the cache holds the new data before anyone is told";
    EXPECT_FALSE(owner.readFailed);
    EXPECT_TRUE(otherItem.updates.empty());
    EXPECT_TRUE(sameNameOtherStore.updates.empty());

    listener.followItem(nullptr, g_emptyString);
    write(store, "presets", data, kList);
    EXPECT_EQ(owner.updates.size(), 1u) << "an unlinked listener hears nothing";
    otherItemListener.followItem(nullptr, g_emptyString);
    otherStoreListener.followItem(nullptr, g_emptyString);
}

TEST_F(AppDataTest, AFailedWriteNotifiesNobody)
{
    CLockProbeStore store;
    CNoteOwner owner;
    owner.store = &store;
    CNoteListener listener;
    listener.setOwner(&owner);
    listener.followItem(&store, CString("presets"));
    fs::create_directories(localFolder() + "presets/inner");
    EXPECT_TRUE(takeError(store.writeData(CString("presets"), toBuffer(Bytes{1}), nullptr, kList)).failed);
    EXPECT_TRUE(owner.updates.empty());
    listener.followItem(nullptr, g_emptyString);
}

// ---------------------------------------------------------------------------
// Writes left to the store's writer thread

// The item's file as zlib itself decodes it; empty when there is none.
Bytes fileItem(const std::string& path, uint32_t expectedTag)
{
    if (!fs::exists(path))
        return {};
    uint32_t tag = 0;
    Bytes unpacked;
    EXPECT_TRUE(inflateBlock(readWholeFile(path), tag, unpacked)) << path;
    EXPECT_EQ(tag, expectedTag);
    return unpacked;
}

Bytes numbered(uint32_t n, size_t size)
{
    Bytes b = randomBytes(size, n + 1);
    for (int i = 0; i < 4; ++i)
        b[size_t(i)] = uint8_t(n >> (8 * i));
    return b;
}

TEST_F(AppDataTest, ALaterWriteIsReadAtOnceAndOnDiskAfterTheFlush)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    write(store, "banks", numbered(0, 1000), kList);
    const Bytes next = numbered(1, 300000);
    writeLater(store, "banks", next, kList);
    // The disk may still be behind: a reload must not hand out the older file.
    EXPECT_EQ(read(store, "banks", kList, true), next);
    EXPECT_EQ(read(store, "banks", kList), next);
    store.flushWrites();
    EXPECT_EQ(fileItem(localFolder() + "banks", kList), next);
    EXPECT_TRUE(strayFiles(localFolder(), {"banks"}).empty());
    CAppDataLocal fresh("Brelmont", "Audio Plug-Ins", "Quorvel");
    EXPECT_EQ(read(fresh, "banks", kList), next);
}

TEST_F(AppDataTest, ClosingTheStoreFinishesItsQueuedWrites)
{
    const Bytes last = numbered(99, 200000);
    {
        CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
        for (uint32_t n = 0; n < 20; ++n)
            writeLater(store, "banks", numbered(n, 200000), kList);
        writeLater(store, "banks", last, kList);
    }
    EXPECT_EQ(fileItem(localFolder() + "banks", kList), last);
    EXPECT_TRUE(strayFiles(localFolder(), {"banks"}).empty());
}

TEST_F(AppDataTest, AnImmediateWriteAfterLaterOnesIsTheOneThatStays)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    for (uint32_t n = 0; n < 10; ++n)
        writeLater(store, "banks", numbered(n, 100000), kList);
    const Bytes now = numbered(1000, 50);
    write(store, "banks", now, kList);
    EXPECT_EQ(fileItem(localFolder() + "banks", kList), now) << "written before writeData returned";
    store.flushWrites();
    EXPECT_EQ(fileItem(localFolder() + "banks", kList), now);
    EXPECT_EQ(read(store, "banks", kList, true), now);
}

TEST_F(AppDataTest, ALaterWriteWithoutAFolderFailsAndChangesNothing)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    write(store, "banks", numbered(0, 10), kList);
    const ErrorInfo bad =
        takeError(store.writeDataLater(CString("../x"), toBuffer(Bytes{1}), nullptr, kList));
    EXPECT_TRUE(bad.failed);
    EXPECT_EQ(read(store, "banks", kList), numbered(0, 10));
}

// The taking form hands the caller's bytes to the store: the caller's buffer is
// empty afterwards, readers and listeners see the data at once, and the writer
// thread puts the newest data on disk even when it is replaced while it works.
TEST_F(AppDataTest, ALaterWriteThatTakesTheBytesStoresTheLastOfThem)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    for (uint32_t n = 0; n < 8; ++n)
    {
        CByteBuffer data = toBuffer(numbered(n, 300000));
        const ErrorInfo error =
            takeError(store.writeDataLater(CString("banks"), std::move(data), nullptr, kList));
        ASSERT_FALSE(error.failed) << error.message;
        EXPECT_EQ(data.size(), 0) << "the bytes were copied, not taken";
        EXPECT_EQ(read(store, "banks", kList, true), numbered(n, 300000));
    }
    // Small data lives inside the buffer: taken as well.
    CByteBuffer small = toBuffer(numbered(9, 8));
    ASSERT_FALSE(takeError(store.writeDataLater(CString("banks"), std::move(small), nullptr, kList)).failed);
    store.flushWrites();
    EXPECT_EQ(fileItem(localFolder() + "banks", kList), numbered(9, 8));
    // On an error the caller keeps its bytes.
    CByteBuffer kept = toBuffer(numbered(1, 100));
    EXPECT_TRUE(takeError(store.writeDataLater(CString("../x"), std::move(kept), nullptr, kList)).failed);
    EXPECT_EQ(toBytes(kept), numbered(1, 100));
}

// Two editors (threads) edit at once while readers reload: every read sees some
// state that was written whole, and after the flush each item's file holds the
// last state its editor gave, the same that the store serves.
TEST_F(AppDataTest, ConcurrentLaterWritesEndWithTheLastStateOfEachItemOnDisk)
{
    CLockProbeStore store;
    constexpr uint32_t kEdits = 60;
    constexpr size_t kSize = 40000;
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    auto editor = [&store](const char* item, uint32_t base)
    {
        for (uint32_t n = 0; n < kEdits; ++n)
        {
            CError* e =
                store.writeDataLater(CString(item), toBuffer(numbered(base + n, kSize)), nullptr, kList);
            EXPECT_EQ(e, nullptr);
            deleteError(e);
            if (n % 16 == 0)
            {
                CError* w = store.writeData(CString("scale"), toBuffer(numbered(n, 8)), nullptr, kData);
                EXPECT_EQ(w, nullptr);
                deleteError(w);
            }
        }
    };
    std::thread reader(
        [&]
        {
            while (!done.load())
                for (const char* item : {"a", "b"})
                {
                    CByteBuffer out;
                    CError* e = store.readData(CString(item), out, kList, true);
                    const Bytes got = toBytes(out);
                    if (e || (!got.empty() && got != numbered(loadU32(got.data()), kSize)))
                        ++badReads;
                    deleteError(e);
                }
        });
    std::thread first(editor, "a", 0);
    std::thread second(editor, "b", 10000);
    editor("a", 20000);
    first.join();
    second.join();
    done = true;
    reader.join();
    EXPECT_EQ(badReads.load(), 0);
    store.flushWrites();
    EXPECT_EQ(fileItem(localFolder() + "b", kList), numbered(10000 + kEdits - 1, kSize));
    const Bytes a = fileItem(localFolder() + "a", kList);
    ASSERT_EQ(a.size(), kSize);
    // Two editors on one item: either one's last state, and the disk agrees with the store.
    const uint32_t lastA = loadU32(a.data());
    EXPECT_TRUE(lastA == kEdits - 1 || lastA == 20000 + kEdits - 1) << lastA;
    EXPECT_EQ(read(store, "a", kList), a);
    EXPECT_EQ(read(store, "a", kList, true), a);
    EXPECT_EQ(fileItem(localFolder() + "scale", kData), numbered(48, 8));
    EXPECT_TRUE(strayFiles(localFolder(), {"a", "b", "scale"}).empty());
}

// ---------------------------------------------------------------------------
// Writes whose bytes the writer thread makes

// Holds a source in its makeBytes until the test opens it, so that the writer
// thread is busy with one item while the test writes others.
struct CGate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool open = false;

    void enter()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// What the sources of one test did: which were made, on which thread, and how
// many are still alive.
struct CSourceLog
{
    std::mutex mutex;
    std::vector<std::pair<uint32_t, std::thread::id>> made;
    std::atomic<int> alive{0};

    int timesMade(uint32_t n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count_if(made.begin(), made.end(), [n](const auto& m) { return m.first == n; }));
    }
};

class CTestSource : public CAppDataSource
{
public:
    CTestSource(CSourceLog& log, uint32_t n, Bytes bytes, CGate* gate = nullptr, bool fail = false)
        : m_log(log)
        , m_n(n)
        , m_bytes(std::move(bytes))
        , m_gate(gate)
        , m_fail(fail)
    {
        ++m_log.alive;
    }
    ~CTestSource() override { --m_log.alive; }
    CError* makeBytes(CByteBuffer& out) override
    {
        {
            std::lock_guard<std::mutex> lock(m_log.mutex);
            m_log.made.emplace_back(m_n, std::this_thread::get_id());
        }
        if (m_gate)
            m_gate->enter();
        if (m_fail)
            return raiseError("@zunstr_test_source_fails The test source fails.");
        out = toBuffer(m_bytes);
        return nullptr;
    }

private:
    CSourceLog& m_log;
    uint32_t m_n;
    Bytes m_bytes;
    CGate* m_gate;
    bool m_fail;
};

void writeFrom(CAppData& store, const char* name, std::unique_ptr<CAppDataSource> source,
               const void* sender = nullptr)
{
    const ErrorInfo error = takeError(store.writeDataFrom(CString(name), std::move(source), sender, kList));
    EXPECT_FALSE(error.failed) << error.message;
}

bool waitFor(const std::function<bool()>& done)
{
    return zuntest::eventually(done);
}

TEST_F(AppDataTest, BytesFromASourceAreMadeOnTheWriterThreadBeforeAnyoneIsTold)
{
    CLockProbeStore store;
    CNoteOwner owner;
    owner.store = &store;
    CNoteListener listener;
    listener.setOwner(&owner);
    listener.followItem(&store, CString("presets"));
    CSourceLog log;
    const Bytes data = randomBytes(200000, 3);
    const int sender = 0;
    writeFrom(store, "presets", std::make_unique<CTestSource>(log, 1, data), &sender);
    // The file comes after the notice; the flush then orders the writer's work
    // before the checks. Heard on the thread that made the bytes, not the caller's.
    ASSERT_TRUE(waitFor([&] { return fs::exists(localFolder() + "presets"); }));
    store.flushWrites();
    EXPECT_EQ(log.alive.load(), 0) << "the source is freed once made";
    ASSERT_EQ(owner.updates.size(), 1u);
    EXPECT_EQ(owner.updates[0].first, &sender);
    EXPECT_EQ(owner.updates[0].second, store.getItemId(CString("presets")));
    ASSERT_EQ(log.made.size(), 1u);
    EXPECT_NE(log.made[0].second, std::this_thread::get_id());
    EXPECT_EQ(owner.thread, log.made[0].second);
    EXPECT_TRUE(owner.storeWasFree);
    EXPECT_EQ(owner.seen, data) << "the cache holds the bytes before anyone is told";
    EXPECT_EQ(fileItem(localFolder() + "presets", kList), data);
    EXPECT_TRUE(strayFiles(localFolder(), {"presets"}).empty());
    listener.followItem(nullptr, g_emptyString);
}

// While the writer is busy, each store replaces the one before it: a read gets
// the last at once (made on the reader's thread), the sources replaced are never
// made and are freed, and the file ends with the last.
TEST_F(AppDataTest, SourcesQueuedWhileTheWriterIsBusyMakeOnlyTheLast)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    CSourceLog log;
    CGate gate;
    // The first item named is the first the writer takes.
    writeFrom(store, "aaa", std::make_unique<CTestSource>(log, 100, numbered(100, 10), &gate));
    ASSERT_TRUE(gate.waitEntered());
    write(store, "banks", numbered(50, 1000), kList);
    for (uint32_t n = 0; n < 10; ++n)
        writeFrom(store, "banks", std::make_unique<CTestSource>(log, n, numbered(n, 100000)));
    EXPECT_EQ(read(store, "banks", kList, true), numbered(9, 100000));
    EXPECT_EQ(log.timesMade(9), 1);
    EXPECT_EQ(fileItem(localFolder() + "banks", kList), numbered(50, 1000)) << "the writer is held";
    gate.release();
    store.flushWrites();
    EXPECT_EQ(fileItem(localFolder() + "banks", kList), numbered(9, 100000));
    EXPECT_EQ(fileItem(localFolder() + "aaa", kList), numbered(100, 10));
    for (uint32_t n = 0; n < 10; ++n)
    {
        EXPECT_EQ(log.timesMade(n), n == 9 ? 1 : 0) << n;
    }
    EXPECT_EQ(log.alive.load(), 0);
    CAppDataLocal fresh("Brelmont", "Audio Plug-Ins", "Quorvel");
    EXPECT_EQ(read(fresh, "banks", kList), numbered(9, 100000));
}

TEST_F(AppDataTest, ASourceThatFailsLeavesTheItemAndItsFileAsTheyWere)
{
    CLockProbeStore store;
    CNoteOwner owner;
    owner.store = &store;
    CNoteListener listener;
    listener.setOwner(&owner);
    write(store, "presets", numbered(1, 5000), kList);
    listener.followItem(&store, CString("presets"));
    CSourceLog log;
    writeFrom(store, "presets", std::make_unique<CTestSource>(log, 2, numbered(2, 10), nullptr, true));
    store.flushWrites();
    EXPECT_EQ(log.timesMade(2), 1);
    EXPECT_EQ(read(store, "presets", kList), numbered(1, 5000));
    EXPECT_EQ(read(store, "presets", kList, true), numbered(1, 5000));
    EXPECT_EQ(fileItem(localFolder() + "presets", kList), numbered(1, 5000));
    EXPECT_TRUE(owner.updates.empty());
    EXPECT_TRUE(takeError(store.writeDataFrom(CString("presets"), nullptr, nullptr, kList)).failed);
    EXPECT_TRUE(
        takeError(store.writeDataFrom(CString("../x"), std::make_unique<CTestSource>(log, 3, numbered(3, 10)),
                                      nullptr, kList))
            .failed);
    EXPECT_EQ(log.alive.load(), 0);
    listener.followItem(nullptr, g_emptyString);
}

TEST_F(AppDataTest, ClosingTheStoreMakesAndWritesTheLastSource)
{
    CSourceLog log;
    {
        CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
        for (uint32_t n = 0; n < 6; ++n)
            writeFrom(store, "banks", std::make_unique<CTestSource>(log, n, numbered(n, 300000)));
    }
    EXPECT_EQ(fileItem(localFolder() + "banks", kList), numbered(5, 300000));
    EXPECT_EQ(log.timesMade(5), 1);
    EXPECT_EQ(log.alive.load(), 0);
}

// A process killed while it stores, at any moment: the item's file holds one
// whole state, the one before or a later one, never a part.
TEST_F(AppDataTest, AProcessKilledWhileItStoresLeavesAWholeFile)
{
    constexpr size_t kSize = 1 << 20;
    for (int round = 0; round < 8; ++round)
    {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(ready[0]);
            CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
            CByteBuffer first = toBuffer(numbered(uint32_t(round * 1000), kSize));
            CError* e = store.writeData(CString("banks"), first, nullptr, kList);
            const char byte = e ? 'e' : 'r';
            if (::write(ready[1], &byte, 1) != 1)
                _exit(3);
            CSourceLog log;
            for (uint32_t n = 1;; ++n)
            {
                if (store.writeDataFrom(
                        CString("banks"),
                        std::make_unique<CTestSource>(log, n, numbered(uint32_t(round * 1000) + n, kSize)),
                        nullptr, kList))
                    _exit(4);
                if (n % 2 == 0)
                    store.flushWrites();
            }
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        close(ready[0]);
        ASSERT_EQ(byte, 'r');
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 11 * round));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;
        const Bytes file = fileItem(localFolder() + "banks", kList);
        ASSERT_EQ(file.size(), kSize) << "round " << round;
        const uint32_t n = loadU32(file.data());
        EXPECT_GE(n, uint32_t(round * 1000)) << "round " << round;
        EXPECT_EQ(file, numbered(n, kSize)) << "round " << round;
        CAppDataLocal fresh("Brelmont", "Audio Plug-Ins", "Quorvel");
        EXPECT_EQ(read(fresh, "banks", kList), file);
    }
}

// ---------------------------------------------------------------------------
// Folders beside the bundle

class AppDataBundleTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        bundleFolder = config.file("vst3") + "/";
        fs::create_directories(bundleFolder + "Quorvel.vst3");
        g_bundleFolder = cs(bundleFolder);
    }

    std::string bundleFolder;
};

TEST_F(AppDataBundleTest, ASettingsFolderBesideTheBundleTakesTheWrites)
{
    fs::create_directories(bundleFolder + "Brelmont Settings");
    // Older items in the user's preferences are still read, after the portable folder.
    fs::create_directories(localFolder());
    writeWholeFile(localFolder() + "old", zlibBlock(kData, Bytes{4, 4}));
    writeWholeFile(localFolder() + "both", zlibBlock(kData, Bytes{5}));
    const std::string portable = bundleFolder + "Brelmont Settings/Audio Plug-Ins/Quorvel/";

    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    write(store, "both", Bytes{6, 6, 6}, kData);
    EXPECT_EQ(utf8Of(store.primaryFolder()), portable);
    EXPECT_EQ(utf8Of(store.fallbackFolder()), localFolder());
    uint32_t tag = 0;
    Bytes unpacked;
    ASSERT_TRUE(inflateBlock(readWholeFile(portable + "both"), tag, unpacked));
    EXPECT_EQ(unpacked, (Bytes{6, 6, 6}));

    CAppDataLocal fresh("Brelmont", "Audio Plug-Ins", "Quorvel");
    EXPECT_EQ(read(fresh, "both", kData), (Bytes{6, 6, 6}));
    EXPECT_EQ(read(fresh, "old", kData), (Bytes{4, 4}));
    // A damaged portable item goes aside and lets the preferences' copy through.
    writeWholeFile(portable + "both", Bytes{'a', 'd', 'a', 't'});
    EXPECT_EQ(read(fresh, "both", kData, true), (Bytes{5}));
    const std::vector<std::string> kept = strayFiles(portable, {});
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].rfind("both.damaged-", 0), 0u) << kept[0];
    CObjArray<CAppDataSetAside> copies;
    int dropped = 0;
    takeAppDataSetAside(copies, dropped);
    EXPECT_EQ(copies.count(), 1);
    // The preferences folder is never written, so a damaged file there stays.
    writeWholeFile(localFolder() + "old", Bytes{'a', 'd', 'a', 't', 1});
    CAppDataLocal third("Brelmont", "Audio Plug-Ins", "Quorvel");
    EXPECT_TRUE(read(third, "old", kData).empty());
    EXPECT_EQ(readWholeFile(localFolder() + "old"), (Bytes{'a', 'd', 'a', 't', 1}));
    EXPECT_FALSE(hasAppDataSetAside());

    CAppDataGlobal global("Brelmont", "Audio Plug-Ins");
    write(global, "routing", Bytes{1}, kList);
    EXPECT_TRUE(fs::exists(bundleFolder + "Brelmont Settings/routing"));
}

// Only the item's own file goes aside: what another source holds stays where it is.
TEST_F(AppDataBundleTest, BytesThatAreNoStreamStringFromAnotherSourceReadAsEmptyText)
{
    fs::create_directories(bundleFolder + "Brelmont Settings");
    fs::create_directories(localFolder());
    const Bytes file = zlibBlock(kString, Bytes{200, 0, 0, 0, 'x'});
    writeWholeFile(localFolder() + "label", file);
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    EXPECT_EQ(readText(store, "label", "default"), "");
    EXPECT_EQ(readWholeFile(localFolder() + "label"), file);
    EXPECT_FALSE(hasAppDataSetAside());
}

TEST_F(AppDataBundleTest, WithoutTheSettingsFolderThePreferencesAreUsed)
{
    CAppDataLocal store("Brelmont", "Audio Plug-Ins", "Quorvel");
    write(store, "item", Bytes{1}, kData);
    EXPECT_EQ(utf8Of(store.primaryFolder()), localFolder());
    EXPECT_TRUE(store.fallbackFolder().isEmpty());
    EXPECT_TRUE(store.bundleSideFolder().isEmpty());
    EXPECT_TRUE(fs::exists(localFolder() + "item"));
}

TEST_F(AppDataBundleTest, TheProductFolderBesideTheBundleIsReadBeforeTheDefaults)
{
    fs::create_directories(bundleFolder + "Quorvel");
    writeWholeFile(bundleFolder + "Quorvel/test-colour", zlibBlock(kString, streamString("Teal")));
    writeWholeFile(bundleFolder + "Quorvel/shipped", zlibBlock(kData, Bytes{7}));
    CAppDataLocal local("Brelmont", "Audio Plug-Ins", "Quorvel");
    EXPECT_EQ(readText(local, "test-colour", "Blue"), "Teal");
    EXPECT_EQ(read(local, "shipped", kData), (Bytes{7}));
    EXPECT_EQ(utf8Of(local.bundleSideFolder()), bundleFolder + "Quorvel/");
    // The user's own item comes first; the folder is never written.
    write(local, "shipped", Bytes{8}, kData);
    CAppDataLocal fresh("Brelmont", "Audio Plug-Ins", "Quorvel");
    EXPECT_EQ(read(fresh, "shipped", kData), (Bytes{8}));
    EXPECT_EQ(readWholeFile(bundleFolder + "Quorvel/shipped"), zlibBlock(kData, Bytes{7}));
    // Only the local store has such a folder.
    CAppDataGroup group("Brelmont", "Audio Plug-Ins");
    EXPECT_TRUE(read(group, "shipped", kData).empty());
}

} // namespace
