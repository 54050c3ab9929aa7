/*
 * Checks how audio presets, and banks of them, are saved to and loaded from streams and files. A
 * record is a name, a count and the entries, each a key and a block of bytes with its length in
 * front; a bank is a name, a count and preset records. The helpers build such records by hand and
 * turn load and save errors into text, so an empty string means success. Most tests compare saved
 * bytes, which works because entries are written in a fixed order. They also hold the loaders to
 * one rule: a load that fails leaves its target as it was.
 */
#include "Audio/Params/CAudioPreset.h"

#include "Audio/Params/CAudioPresetBank.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "ParamTestSupport.h"
#include "StreamTestUtil.h"

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <fstream>
#include <random>
#include <zlib.h>

using namespace zun;
using namespace zuntest;

namespace
{

// The record layout written out by hand, as the reference the writer must match.
void appendString(Bytes& out, const std::string& s)
{
    // The length counts bytes, and no terminating zero follows.
    appendU32(out, uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

using EntryList = std::vector<std::pair<std::string, Bytes>>;

// The entries are written in the order given, so the caller must pass them sorted by the bytes of
// their keys, as the writer would.
Bytes presetBytes(const std::string& name, const EntryList& sortedEntries)
{
    Bytes out;
    appendString(out, name);
    appendU32(out, uint32_t(sortedEntries.size()));
    for (const auto& [key, block] : sortedEntries)
    {
        appendString(out, key);
        appendU32(out, uint32_t(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

CByteBuffer bufferOf(const Bytes& b)
{
    CByteBuffer out(int(b.size()));
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!b.empty())
        std::memcpy(out.data(), b.data(), b.size());
    return out;
}

// Works for a preset and a bank alike. A failed save is reported as a test failure, and the bytes
// written so far are still returned.
template <typename Record>
Bytes saved(const Record& r)
{
    CWriteSeqBuffer out;
    EXPECT_EQ(errorText(r.save(out)), "");
    return bytesOf(out);
}

template <typename Record>
std::string loadFrom(Record& r, const Bytes& bytes)
{
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return errorText(r.load(reader));
}

void setEntry(CAudioPreset& p, const char* key, const Bytes& block)
{
    // A key that exists already gets its block replaced.
    p.entries[CString(key)] = bufferOf(block);
}

// Makes up to 11 entries, with blocks of 0 to 63 or 200 to 499 bytes. Keys come from 40 names and
// may repeat, so a preset can hold fewer entries than were set. The result depends on the
// generator's state, and the fixed seeds in the tests make a failure repeatable.
CAudioPreset randomPreset(std::mt19937& rng, int index)
{
    CAudioPreset p;
    p.name = CString(("reg:Preset " + std::to_string(index)).c_str());
    const int n = int(rng() % 12);
    for (int i = 0; i < n; ++i)
    {
        Bytes block(rng() % 3 == 0 ? 200 + rng() % 300 : rng() % 64); // both inline and pooled blocks
        for (uint8_t& b : block)
            b = uint8_t(rng());
        setEntry(p, ("param-" + std::to_string(rng() % 40)).c_str(), block);
    }
    return p;
}

CAudioPresetBank& fill(CAudioPresetBank& bank, std::mt19937& rng, int count)
{
    bank.name = "Bank";
    bank.presets.clear();
    for (int i = 0; i < count; ++i)
        bank.presets.add(randomPreset(rng, i));
    return bank;
}

// Adding b, Z, a must still write Z, a, b. Saving the loaded preset again shows that neither the
// empty block nor the order is lost on the way.
TEST(AudioPresetTest, EntriesAreWrittenInByteOrderWhateverTheOrderAdded)
{
    CAudioPreset p;
    p.name = "reg:Warm";
    setEntry(p, "b", {2});
    setEntry(p, "Z", {}); // 'Z' sorts before 'a' in byte order
    setEntry(p, "a", {1, 1});
    const Bytes expected = presetBytes("reg:Warm", {{"Z", {}}, {"a", {1, 1}}, {"b", {2}}});
    EXPECT_EQ(saved(p), expected);
    CAudioPreset back;
    ASSERT_EQ(loadFrom(back, expected), "");
    EXPECT_EQ(saved(back), expected);
}

TEST(AudioPresetTest, EmptyPresetIsNameAndZeroCount)
{
    CAudioPreset p;
    p.name = "x:Empty";
    EXPECT_EQ(saved(p), presetBytes("x:Empty", {}));
    CAudioPreset back;
    // The old entry shows that a load replaces the contents and does not add to them.
    setEntry(back, "old", {9});
    ASSERT_EQ(loadFrom(back, saved(p)), "");
    EXPECT_EQ(back.entries.count(), 0);
    EXPECT_EQ(str(back.name), "x:Empty");
}

// Read as signed 32-bit numbers these counts are negative, for example 0xFFFFFFFF is -1, and they
// count as none: the load succeeds and clears what was there. The large positive counts tested
// further down are errors instead.
TEST(AudioPresetTest, CountWithTopBitSetLoadsAsNoEntries)
{
    for (uint32_t count : {0x80000000u, 0xFFFFFFFFu})
    {
        Bytes b;
        appendString(b, "r:n");
        appendU32(b, count);
        CAudioPreset p;
        setEntry(p, "old", {1});
        ASSERT_EQ(loadFrom(p, b), "");
        EXPECT_EQ(p.entries.count(), 0);
        // A bank starts with a name and a count too, so the same bytes serve for both.
        CAudioPresetBank bank;
        bank.presets.add();
        ASSERT_EQ(loadFrom(bank, b), "");
        EXPECT_EQ(bank.presets.count(), 0);
    }
}

TEST(AudioPresetTest, NameGivenTwiceKeepsTheLaterBlock)
{
    Bytes b;
    appendString(b, "r:dup");
    appendU32(b, 2);
    appendString(b, "gain");
    appendU32(b, 1);
    b.push_back(1);
    appendString(b, "gain");
    appendU32(b, 2);
    b.push_back(2);
    b.push_back(3);
    CAudioPreset p;
    ASSERT_EQ(loadFrom(p, b), "");
    // The record announces two entries but the preset ends with one, so the count in a record is
    // not always the count after loading.
    ASSERT_EQ(p.entries.count(), 1);
    const CByteBuffer& block = p.entries.find(CString("gain"))->value;
    EXPECT_EQ(Bytes(block.data(), block.data() + block.size()), (Bytes{2, 3}));
}

TEST(AudioPresetTest, RandomPresetsAndBanksRoundTripBitExact)
{
    std::mt19937 rng(0x1234u);
    for (int round = 0; round < 50; ++round)
    {
        CAudioPresetBank bank;
        fill(bank, rng, int(rng() % 6));
        const Bytes once = saved(bank);
        CAudioPresetBank back;
        ASSERT_EQ(loadFrom(back, once), "");
        // Comparing bytes covers names, keys, blocks and order at once; the loop below compares
        // preset by preset.
        EXPECT_EQ(saved(back), once);
        ASSERT_EQ(back.presets.count(), bank.presets.count());
        for (int i = 0; i < bank.presets.count(); ++i)
            EXPECT_EQ(saved(back.presets[i]), saved(bank.presets[i]));
    }
}

TEST(AudioPresetTest, LoadingFewerPresetsReusesTheFirstObjects)
{
    std::mt19937 rng(7);
    CAudioPresetBank five;
    fill(five, rng, 5);
    // The addresses are taken before the load. The first three objects must still be at them
    // afterwards, with new contents, so a pointer to a preset that remains stays usable.
    const CAudioPreset* first[3] = {five.presets.at(0), five.presets.at(1), five.presets.at(2)};
    CAudioPresetBank three;
    fill(three, rng, 3);
    ASSERT_EQ(loadFrom(five, saved(three)), "");
    ASSERT_EQ(five.presets.count(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(five.presets.at(i), first[i]);
        EXPECT_EQ(saved(five.presets[i]), saved(three.presets[i]));
    }
}

// Cuts the record at each length short of the full one, so the end falls inside lengths, names and
// blocks in turn. To pass, a loader may change its target only once the whole record has been
// read.
TEST(AudioPresetTest, EveryTruncationFailsAndLeavesTheRecordAsItWas)
{
    std::mt19937 rng(99);
    CAudioPresetBank source;
    fill(source, rng, 4);
    const Bytes full = saved(source);
    CAudioPresetBank target;
    fill(target, rng, 2);
    const Bytes before = saved(target);
    for (size_t n = 0; n < full.size(); ++n)
    {
        const Bytes cut(full.begin(), full.begin() + std::ptrdiff_t(n));
        EXPECT_NE(loadFrom(target, cut), "") << n;
        // The same target serves the next cut, so the test stops at the first change; later
        // results would mean nothing.
        ASSERT_EQ(saved(target), before) << n;
    }
    const Bytes presetFull = saved(source.presets[0]);
    CAudioPreset p = target.presets[0];
    const Bytes presetBefore = saved(p);
    for (size_t n = 0; n < presetFull.size(); ++n)
    {
        EXPECT_NE(loadFrom(p, Bytes(presetFull.begin(), presetFull.begin() + std::ptrdiff_t(n))), "") << n;
        ASSERT_EQ(saved(p), presetBefore) << n;
    }
}

// A corruption of a valid two-entry preset record at a byte offset.
struct Corruption
{
    const char* what;
    size_t offset;
    uint32_t value;
};

// name "r:c" (4 + 3 bytes), count at 7, key "k" at 11 (length) and its block
// length at 16, then 2 bytes; key "m" at 22, block length at 27.
const Corruption kCorruptions[] = {
    {"entry count far beyond the bytes left", 7, 0x7FFFFFFFu},
    {"entry count one too many", 7, 3},
    {"entry count above the limit", 7, uint32_t(CAudioPreset::kMaxEntries) + 1},
    {"name length beyond the bytes", 0, 1000},
    {"name length above the string limit", 0, 61441},
    {"key length beyond the bytes", 11, 0x40000000u},
    {"block length beyond the bytes", 16, 0x7FFFFFF0u},
    {"block length past 2 GiB", 16, 0x80000001u},
    {"second block length one too long", 27, 3},
};

// Each case overwrites one 32-bit field of the same 33-byte record and leaves the other bytes
// valid, so the error comes from that field.
class PresetCorruptionTest : public testing::TestWithParam<Corruption>
{
};

TEST_P(PresetCorruptionTest, IsAnErrorAndChangesNothing)
{
    Bytes b = presetBytes("r:c", {{"k", {1, 2}}, {"m", {3, 4}}});
    const Corruption& c = GetParam();
    for (int i = 0; i < 4; ++i)
        b[c.offset + size_t(i)] = uint8_t(c.value >> (8 * i));
    CAudioPreset p;
    p.name = "keep:me";
    setEntry(p, "old", {7});
    const Bytes before = saved(p);
    EXPECT_NE(loadFrom(p, b), "");
    EXPECT_EQ(saved(p), before);
    // The same record as the only preset of a bank.
    Bytes bank;
    appendString(bank, "B");
    appendU32(bank, 1);
    bank.insert(bank.end(), b.begin(), b.end());
    CAudioPresetBank target;
    // The bank gets a copy of the preset, so the same expected bytes apply to it after the refused
    // load.
    target.presets.add(p);
    EXPECT_NE(loadFrom(target, bank), "");
    EXPECT_EQ(saved(target.presets[0]), before);
}

INSTANTIATE_TEST_SUITE_P(Corruptions, PresetCorruptionTest, testing::ValuesIn(kCorruptions),
                         [](const testing::TestParamInfo<Corruption>& info)
                         {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must differ from each other. The cast is needed
                             // because isalnum is undefined for negative char values.
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// The count claims 2147483647 presets with no bytes behind it. Where the reader knows its size,
// the count can be checked against the bytes left.
TEST(AudioPresetTest, HugeBankCountIsRefusedBeforeAllocating)
{
    Bytes b;
    appendString(b, "B");
    appendU32(b, 0x7FFFFFFFu);
    CAudioPresetBank bank;
    EXPECT_NE(loadFrom(bank, b), "");
    // A stream that cannot tell its size still meets the limit.
    CSequentialSource blind(b);
    EXPECT_NE(errorText(bank.load(blind)), "");
    EXPECT_EQ(bank.presets.count(), 0);
}

TEST(AudioPresetTest, SortingIsCaseInsensitiveAndLeavesTheSourceAlone)
{
    CAudioPresetBank bank;
    bank.name = "Mine";
    for (const char* n : {"beta", "Alpha", "gamma"})
        bank.presets.add().name = n;
    CAudioPresetBank sorted;
    sorted.presets.add().name = "stale";
    // The argument is the target here and the bank itself the source, the other way round from
    // assign. The target's name and old presets are replaced.
    bank.assignSorted(sorted);
    ASSERT_EQ(sorted.presets.count(), 3);
    EXPECT_EQ(str(sorted.name), "Mine");
    EXPECT_EQ(str(sorted.presets[0].name), "Alpha");
    EXPECT_EQ(str(sorted.presets[1].name), "beta");
    EXPECT_EQ(str(sorted.presets[2].name), "gamma");
    EXPECT_EQ(str(bank.presets[0].name), "beta");
    // Source and target may be the same bank, which is then sorted in place.
    bank.assignSorted(bank);
    EXPECT_EQ(str(bank.presets[0].name), "Alpha");
}

// The block is 300 bytes long, in the range of the larger blocks that are not kept inline, where a
// shared pointer would show as soon as one side is changed. Unlike assignSorted, assign leaves the
// target's name alone.
TEST(AudioPresetTest, CopiesAreDeep)
{
    CAudioPreset a;
    setEntry(a, "big", Bytes(300, 5));
    CAudioPreset b;
    b.copyEntries(a);
    a.entries.find(CString("big"))->value.data()[0] = 9;
    EXPECT_EQ(b.entries.find(CString("big"))->value.data()[0], 5);
    CAudioPresetBank x;
    x.presets.add(a);
    CAudioPresetBank y;
    y.name = "kept";
    y.assign(x);
    x.presets[0].entries.clear();
    EXPECT_EQ(y.presets[0].entries.count(), 1);
    EXPECT_EQ(str(y.name), "kept");
}

// ---------------------------------------------------------------------------
// Files

Bytes readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The block unpacked by the system's zlib, independently of the framework's reader.
Bytes inflateWithZlib(const Bytes& file, uint32_t& tag)
{
    EXPECT_GE(file.size(), 12u);
    tag = uint32_t(file[0]) | uint32_t(file[1]) << 8 | uint32_t(file[2]) << 16 | uint32_t(file[3]) << 24;
    const uint32_t size =
        uint32_t(file[4]) | uint32_t(file[5]) << 8 | uint32_t(file[6]) << 16 | uint32_t(file[7]) << 24;
    Bytes out(size);
    // uncompress takes the room in the buffer through this variable and returns the number of
    // bytes written, so it must be set before the call and is checked after it.
    uLongf produced = size;
    EXPECT_EQ(uncompress(out.data(), &produced, file.data() + 12, uLong(file.size() - 12)), Z_OK);
    EXPECT_EQ(produced, size);
    // The inner call gives the checksum's start value. The stored sum covers only the four size
    // bytes, neither the tag nor the packed data.
    EXPECT_EQ(adler32(adler32(0, nullptr, 0), file.data() + 4, 4),
              uLong(file[8]) | uLong(file[9]) << 8 | uLong(file[10]) << 16 | uLong(file[11]) << 24);
    return out;
}

TEST(AudioPresetFileTest, FilesAreZlibBlocksThatSystemZlibReads)
{
    CTempFolder folder;
    std::mt19937 rng(5);
    CAudioPresetBank bank;
    fill(bank, rng, 6);
    const std::string bankPath = folder.file("mine.cbf");
    ASSERT_EQ(errorText(bank.saveToFile(CString(bankPath.c_str()))), "");
    uint32_t tag = 0;
    EXPECT_EQ(inflateWithZlib(readFileBytes(bankPath), tag), saved(bank));
    EXPECT_EQ(tag, 0x6B6E6261u);
    const std::string presetPath = folder.file("one.cpf");
    ASSERT_EQ(errorText(bank.presets[2].saveToFile(CString(presetPath.c_str()))), "");
    EXPECT_EQ(inflateWithZlib(readFileBytes(presetPath), tag), saved(bank.presets[2]));
    EXPECT_EQ(tag, 0x73727061u);

    CAudioPresetBank back;
    ASSERT_EQ(errorText(back.loadFromFile(CString(bankPath.c_str()))), "");
    EXPECT_EQ(saved(back), saved(bank));
    CAudioPreset one;
    ASSERT_EQ(errorText(one.loadFromFile(CString(presetPath.c_str()))), "");
    EXPECT_EQ(saved(one), saved(bank.presets[2]));

    // Each loader refuses the other's file and keeps what it held.
    EXPECT_NE(errorText(one.loadFromFile(CString(bankPath.c_str()))), "");
    EXPECT_EQ(saved(one), saved(bank.presets[2]));
    EXPECT_NE(errorText(back.loadFromFile(CString(presetPath.c_str()))), "");
    EXPECT_EQ(saved(back), saved(bank));
    EXPECT_NE(errorText(back.loadFromFile(CString(folder.file("missing.cbf").c_str()))), "");
}

TEST(AudioPresetFileTest, SavingReplacesTheFileWholeAndAFailedSaveKeepsIt)
{
    CTempFolder folder;
    const std::string path = folder.file("p.cpf");
    CAudioPreset a;
    a.name = "r:first";
    setEntry(a, "x", Bytes(100, 1));
    ASSERT_EQ(errorText(a.saveToFile(CString(path.c_str()))), "");
    const Bytes firstFile = readFileBytes(path);
    CAudioPreset b;
    b.name = "r:second";
    ASSERT_EQ(errorText(b.saveToFile(CString(path.c_str()))), "");
    CAudioPreset back;
    ASSERT_EQ(errorText(back.loadFromFile(CString(path.c_str()))), "");
    EXPECT_EQ(str(back.name), "r:second");
    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(folder.path()))
        ++files;
    // Exactly one file, the preset itself, may be in the folder after a save.
    EXPECT_EQ(files, 1);
    // A save that fails part-way (files of this process may not grow past 4 KiB,
    // the new preset holds 64 KiB of noise) leaves the previous file and no
    // temporary file behind.
    const Bytes secondFile = readFileBytes(path);
    CAudioPreset big;
    big.name = "r:big";
    // Random bytes hardly shrink under zlib, so the packed file stays far above 4 KiB. A block of
    // equal bytes would pack small enough for the save to succeed.
    std::mt19937 rng(3);
    Bytes noise(65536);
    for (uint8_t& x : noise)
        x = uint8_t(rng());
    setEntry(big, "noise", noise);
    // From here on this name hides the helper saved(), so the checks below compare file bytes
    // instead.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // A write past the limit raises SIGXFSZ, which would end the process by default. Ignored, it
    // lets the write fail with an error that saveToFile can return.
    auto* savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, because a process without privileges cannot raise its hard
    // limit again.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const std::string error = errorText(big.saveToFile(CString(path.c_str())));
    // The limit and the handler apply to the whole process, so both are put back before anything
    // is checked or reported.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);
    EXPECT_NE(error, "");
    EXPECT_EQ(readFileBytes(path), secondFile);
    files = 0;
    for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(folder.path()))
        ++files;
    EXPECT_EQ(files, 1);
    EXPECT_NE(firstFile, secondFile);
}

TEST(AudioPresetFileTest, EmbeddedResourceWinsOverAFileOfTheSameName)
{
    CTempFolder folder;
    const std::string path = folder.file("FactoryTest.cbf");
    CAudioPresetBank onDisk;
    onDisk.name = "disk";
    ASSERT_EQ(errorText(onDisk.saveToFile(CString(path.c_str()))), "");
    CAudioPresetBank embedded;
    embedded.name = "embedded";
    embedded.presets.add().name = "r:one";
    CWriteSeqBuffer record;
    ASSERT_EQ(embedded.save(record), nullptr);
    CByteBuffer bytes;
    record.getData(bytes);
    CWriteSeqBuffer block;
    // The embedded block has the same form as a bank file, so the loader can unpack either source
    // in the same way.
    ASSERT_EQ(block.writeCompressedData(bytes, CAudioPresetBank::kTag), nullptr);
    static std::vector<uint8_t> resource;
    const Bytes body = bytesOf(block);
    const uint32_t size = uint32_t(body.size());
    // A resource is its length in four bytes, in the machine's byte order, followed by that many
    // bytes.
    resource.assign(reinterpret_cast<const uint8_t*>(&size), reinterpret_cast<const uint8_t*>(&size) + 4);
    resource.insert(resource.end(), body.begin(), body.end());
    static std::string name;
    name = path;
    // The table holds bare pointers to the bytes and the name, so these are static and outlive the
    // test. Both must be filled before this line, as a later change could move their memory. The
    // name is the full path of the file on disk, and the pair of nulls ends the table.
    static const CResourceTableEntry table[] = {{resource.data(), name.c_str()}, {nullptr, nullptr}};
    registerResources(table);
    CAudioPresetBank back;
    ASSERT_EQ(errorText(back.loadFromFile(CString(path.c_str()))), "");
    // Both sources exist under this path and hold different names, so the name tells which one was
    // loaded.
    EXPECT_EQ(str(back.name), "embedded");
    ASSERT_EQ(back.presets.count(), 1);
}

} // namespace
