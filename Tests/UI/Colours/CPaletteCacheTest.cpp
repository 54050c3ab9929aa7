// The colour record's stream form and the palette cache: sizes, round trips,
// the take-over rule, ignored versions, when the item is written, and damaged
// caches that must neither stop the editor nor survive it.
#include "PaletteFixture.h"

#include "Core/App/CAppData.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Support/ConfigFolder.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <memory>

using namespace palettetest;
using zuntest::str;

namespace
{

std::vector<uint8_t> bytesOf(CWriteSeqBuffer& buffer)
{
    CByteBuffer out;
    buffer.getData(out);
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
}

std::vector<uint8_t> recordBytes(const CDynamicColorData& record)
{
    CWriteSeqBuffer buffer;
    EXPECT_EQ(record.write(buffer), nullptr);
    return bytesOf(buffer);
}

void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void putString(std::vector<uint8_t>& out, const char* text)
{
    putU32(out, uint32_t(std::strlen(text)));
    out.insert(out.end(), text, text + std::strlen(text));
}

// A cache payload of the given version with (name, record) entries.
std::vector<uint8_t> cachePayload(uint32_t version,
                                  const std::vector<std::pair<const char*, CDynamicColorData*>>& entries)
{
    std::vector<uint8_t> out;
    putU32(out, version);
    putU32(out, uint32_t(entries.size()));
    for (auto [name, record] : entries)
    {
        putString(out, name);
        const std::vector<uint8_t> r = recordBytes(*record);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

TEST(ColorDataStream, SizesAndBitExactRoundTrip)
{
    struct CShape
    {
        int size;
        bool hover;
        size_t bytes;
    };
    const CShape shapes[] = {
        {.size = 1, .hover = false, .bytes = 825},
        {.size = 2, .hover = false, .bytes = 825 + 776},
        {.size = 16, .hover = false, .bytes = 825 + 15 * 776},
        {.size = 1, .hover = true, .bytes = 825 + 776},
        {.size = 4, .hover = true, .bytes = 825 + 3 * 776 + 776},
    };
    for (const CShape& s : shapes)
    {
        CDynamicColorData record(s.size, s.hover);
        ASSERT_TRUE(record.update(0x00fe5555u, 0x00102030u, 0xFFFFFFFFu, 2.5, 0.35, 0.75, 6.0));
        const std::vector<uint8_t> bytes = recordBytes(record);
        EXPECT_EQ(bytes.size(), s.bytes) << s.size << " " << s.hover;

        CDynamicColorData back(0, false);
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        ASSERT_EQ(back.read(reader), nullptr);
        EXPECT_TRUE(back.isComputed());
        EXPECT_EQ(recordBytes(back), bytes);
        ASSERT_EQ(back.gradientSize(), s.size);
        for (int i = 0; i < s.size; ++i)
            EXPECT_TRUE(sameRamp(back.gradientColor(i), record.gradientColor(i))) << i;
        EXPECT_EQ(back.hoverColor() != nullptr, s.hover);
        EXPECT_EQ(back.brightness, 2.5);
        EXPECT_EQ(back.tone2, 0x00102030u);
        // Equal settings after a read compute nothing.
        EXPECT_FALSE(back.update(0x00fe5555u, 0x00102030u, 0xFFFFFFFFu, 2.5, 0.35, 0.75, 6.0));
    }
}

TEST(ColorDataStream, DamagedRecordsAreRefused)
{
    CDynamicColorData record(2, true);
    record.update(0x00808080u, 0, 0xFFFFFFFFu, 0.0, 0.5, 1.0, 3.0);
    const std::vector<uint8_t> bytes = recordBytes(record);
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        CDynamicColorData back(0, false);
        CMemoryReader reader(bytes.data(), int32_t(n));
        CError* e = back.read(reader);
        EXPECT_NE(e, nullptr) << n;
        deleteError(e);
        EXPECT_FALSE(back.isComputed());
    }
    struct CPatch
    {
        size_t at;
        std::vector<uint8_t> value;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    uint8_t nanBytes[8];
    std::memcpy(nanBytes, &nan, 8);
    const std::vector<uint8_t> nanField(nanBytes, nanBytes + 8);
    const CPatch patches[] = {
        {.at = 0, .value = nanField},                  // brightness
        {.at = 24, .value = nanField},                 // opacity
        {.at = 44, .value = {0x00, 0x00, 0x00, 0x80}}, // colour count 2^31
        {.at = 44, .value = {0xFF, 0xFF, 0xFF, 0xFF}}, // colour count 2^32 - 1
        {.at = 48, .value = nanField},                 // opacity of colour 0
        {.at = 48 + 2 * 776 + 1, .value = nanField},   // opacity of the hover colour
    };
    for (const CPatch& p : patches)
    {
        std::vector<uint8_t> damaged = bytes;
        std::copy(p.value.begin(), p.value.end(), damaged.begin() + long(p.at));
        CDynamicColorData back(0, false);
        CMemoryReader reader(damaged.data(), int32_t(damaged.size()));
        CError* e = back.read(reader);
        EXPECT_NE(e, nullptr) << p.at;
        deleteError(e);
        EXPECT_LE(back.gradientSize(), 2);
    }
}

const char* const kTwoColours = R"(
  <ui:dynamic-color _name="Panel" palette="ui.palette" gradient-size="8" tone="404850" tone2="202428" contrast="0.5"
                    opacity="1" brightness="2"/>
  <ui:dynamic-color _name="Knob" palette="ui.palette" gradient-size="1" tone="c08040" contrast="0.4" opacity="1"
                    is-hoverable="true" hover-brightness="10"/>
)";

class PaletteCacheTest : public PaletteFixture
{
protected:
    void SetUp() override
    {
        PaletteFixture::SetUp();
        ASSERT_TRUE(config.open());
    }
    void TearDown() override
    {
        closeEditor();
        PaletteFixture::TearDown();
        config.close();
    }

    // Opens an editor on the colours; a failure is a test failure.
    void openEditor(const std::string& colours = kTwoColours)
    {
        expectOk(loadPalette(colours));
        ASSERT_NE(palette, nullptr);
    }
    // Releases the editor's tree (the palette detaches and may write the cache).
    void closeEditor()
    {
        if (CObject* ui = root->findObject("ui"))
            ui->release();
        palette = nullptr;
    }

    std::string itemPath() const { return str(appDataLocal()->primaryFolder()) + "ui-palette-cache"; }
    // The item's payload, empty when there is none.
    std::vector<uint8_t> storedPayload()
    {
        CByteBuffer out;
        expectOk(appDataLocal()->readData(CString("ui-palette-cache"), out, CAppData::kTagData, true));
        return std::vector<uint8_t>(out.data(), out.data() + out.size());
    }
    void storePayload(const std::vector<uint8_t>& payload)
    {
        CByteBuffer data(int(payload.size()));
        if (!payload.empty())
            std::memcpy(data.data(), payload.data(), payload.size());
        expectOk(appDataLocal()->writeData(CString("ui-palette-cache"), data, nullptr, CAppData::kTagData));
    }
    static uint32_t u32At(const std::vector<uint8_t>& b, size_t at)
    {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    }
    // The file's inode and bytes: a rewrite renames a new file over it.
    std::pair<ino_t, std::string> fileState() const
    {
        struct stat st
        {
        };
        if (stat(itemPath().c_str(), &st) != 0)
            return {0, ""};
        std::ifstream in(itemPath(), std::ios::binary);
        return {st.st_ino, std::string(std::istreambuf_iterator<char>(in), {})};
    }

    zuntest::CConfigFolder config;
};

TEST_F(PaletteCacheTest, FirstEditorWritesASecondFindsEverything)
{
    openEditor();
    EXPECT_TRUE(palette->isCacheDirty());
    CDynamicColorData* panel = palette->colorDataMap().find(CString("Panel"))->value;
    ASSERT_TRUE(panel->isComputed());
    std::vector<uint8_t> panelBytes = recordBytes(*panel);
    closeEditor();

    const std::vector<uint8_t> payload = storedPayload();
    ASSERT_GE(payload.size(), 8u);
    EXPECT_EQ(u32At(payload, 0), 2u);
    EXPECT_EQ(u32At(payload, 4), 2u);
    // Ascending names: "Knob" (1 colour and hover), then "Panel" (8 colours).
    EXPECT_EQ(payload.size(), 8 + (4 + 4 + 825 + 776) + (4 + 5 + 825 + 7 * 776));
    const size_t panelAt = 8 + 4 + 4 + 825 + 776 + 4 + 5;
    EXPECT_TRUE(std::equal(panelBytes.begin(), panelBytes.end(), payload.begin() + long(panelAt)));

    // The store's writer makes the file.
    appDataLocal()->flushWrites();
    const auto before = fileState();
    ASSERT_NE(before.first, 0u);
    openEditor();
    // Every colour came from the cache: nothing computed, nothing to write.
    EXPECT_FALSE(palette->isCacheDirty());
    EXPECT_EQ(recordBytes(*palette->colorDataMap().find(CString("Panel"))->value), panelBytes);
    closeEditor();
    appDataLocal()->flushWrites();
    EXPECT_EQ(fileState(), before);
}

// Bytes of another item made on the store's writer thread, which stays in
// makeBytes (holding the store's file lock) until released or 10 s pass.
class CHeldSource final : public CAppDataSource
{
public:
    CHeldSource(std::promise<void>& started, std::shared_future<void> release)
        : m_started(started)
        , m_release(std::move(release))
    {
    }
    CError* makeBytes(CByteBuffer& out) override
    {
        m_started.set_value();
        (void)m_release.wait_for(std::chrono::seconds(10));
        out.setSize(4);
        std::memset(out.data(), 7, 4);
        return nullptr;
    }

private:
    std::promise<void>& m_started;
    std::shared_future<void> m_release;
};

// The editor's close leaves the cache's file to the store's writer: while the
// writer is busy with another item, the close returns with the file not yet
// written, readers get the new cache at once, and the file is complete once the
// store goes (as when the plug-in is unloaded).
TEST_F(PaletteCacheTest, CloseLeavesTheFileToTheWriterAndLosesNothing)
{
    openEditor();
    ASSERT_TRUE(palette->isCacheDirty());
    const std::vector<uint8_t> computed = recordBytes(*palette->colorDataMap().find(CString("Panel"))->value);

    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    expectOk(appDataLocal()->writeDataFrom(
        CString("held-item"), std::make_unique<CHeldSource>(started, released), nullptr, CAppData::kTagData));
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

    closeEditor();
    EXPECT_EQ(fileState().first, 0u) << "the close wrote the file itself";
    const std::vector<uint8_t> cached = storedPayload();
    ASSERT_GE(cached.size(), 8u);
    EXPECT_EQ(u32At(cached, 4), 2u);

    release.set_value();
    const std::string folder = str(appDataLocal()->primaryFolder());
    destroyAppDataStores();
    std::ifstream in(folder + "ui-palette-cache", std::ios::binary);
    EXPECT_TRUE(in.good()) << "the cache was lost when the store went";
    createAppDataStores(CString("Brelmont"), CString("Audio Plug-Ins"), CString("Quorvel"));
    EXPECT_EQ(storedPayload(), cached);
    openEditor();
    EXPECT_FALSE(palette->isCacheDirty());
    EXPECT_EQ(recordBytes(*palette->colorDataMap().find(CString("Panel"))->value), computed);
}

TEST_F(PaletteCacheTest, ChangedShapesAreReplaced)
{
    struct CCase
    {
        int cachedSize;
        bool cachedHover;
        const char* attrs;
        int size;
        bool hover;
    };
    const CCase cases[] = {
        {.cachedSize = 16, .cachedHover = false, .attrs = "gradient-size=\"8\"", .size = 8, .hover = false},
        {.cachedSize = 1,
         .cachedHover = false,
         .attrs = "gradient-size=\"1\" is-hoverable=\"true\"",
         .size = 1,
         .hover = true},
        {.cachedSize = 1, .cachedHover = true, .attrs = "gradient-size=\"1\"", .size = 1, .hover = false},
    };
    for (const CCase& c : cases)
    {
        CDynamicColorData cached(c.cachedSize, c.cachedHover);
        cached.update(0x00405060u, 0, 0xFFFFFFFFu, 0.0, 0.5, 1.0, 0.0);
        storePayload(cachePayload(2, {{"C", &cached}}));
        openEditor(colourXml("C", std::string(c.attrs) + " tone=\"405060\" tone2=\"000000\" contrast=\"0.5\" "
                                                         "opacity=\"1\""));
        CDynamicColorData* data = palette->colorDataMap().find(CString("C"))->value;
        EXPECT_EQ(data->gradientSize(), c.size);
        EXPECT_EQ(data->hoverColor() != nullptr, c.hover);
        EXPECT_TRUE(data->isComputed());
        EXPECT_TRUE(palette->isCacheDirty());
        closeEditor();
        const std::vector<uint8_t> payload = storedPayload();
        EXPECT_EQ(payload.size(), 8 + 4 + 1 + 825 + size_t(c.size - 1 + (c.hover ? 1 : 0)) * 776);
    }
}

TEST_F(PaletteCacheTest, OtherVersionsAreIgnoredAndRewritten)
{
    for (uint32_t version : {1u, 3u})
    {
        CDynamicColorData cached(8, false);
        cached.update(0x00404850u, 0x00202428u, 0xFFFFFFFFu, 2.0, 0.5, 1.0, 0.0);
        storePayload(cachePayload(version, {{"Panel", &cached}}));
        openEditor();
        // The record was not taken from the other version: computed afresh.
        EXPECT_TRUE(palette->isCacheDirty());
        closeEditor();
        const std::vector<uint8_t> payload = storedPayload();
        ASSERT_GE(payload.size(), 8u);
        EXPECT_EQ(u32At(payload, 0), 2u) << version;
        EXPECT_EQ(u32At(payload, 4), 2u);
    }
}

TEST_F(PaletteCacheTest, TheLaterOfTwoEntriesWins)
{
    CDynamicColorData first(1, false), second(1, false);
    first.update(0x00111111u, 0, 0xFFFFFFFFu, 1.0, 0.5, 1.0, 0.0);
    second.update(0x00222222u, 0, 0xFFFFFFFFu, 7.0, 0.5, 1.0, 0.0);
    storePayload(cachePayload(2, {{"Dup", &first}, {"Dup", &second}}));
    // A colour that claims no cached name: the entry is kept and saved again.
    openEditor(colourXml("Other", "gradient-size=\"1\" tone=\"000000\" contrast=\"0.5\" opacity=\"1\""));
    CDynamicColorData* dup = palette->colorDataMap().find(CString("Dup"))->value;
    EXPECT_EQ(dup->brightness, 7.0);
    EXPECT_EQ(dup->tone, 0x00222222u);
    EXPECT_TRUE(sameRamp(dup->gradientColor(0), second.gradientColor(0)));
    closeEditor();
    const std::vector<uint8_t> payload = storedPayload();
    EXPECT_EQ(u32At(payload, 4), 2u); // "Dup" and "Other"
}

TEST_F(PaletteCacheTest, DamagedCachesNeverStopTheEditor)
{
    CDynamicColorData panel(8, false), knob(1, true);
    panel.update(0x00404850u, 0x00202428u, 0xFFFFFFFFu, 2.0, 0.5, 1.0, 0.0);
    knob.update(0x00c08040u, 0, 0xFFFFFFFFu, 0.0, 0.4, 1.0, 10.0);
    const std::vector<uint8_t> sound = cachePayload(2, {{"Knob", &knob}, {"Panel", &panel}});

    // Every truncation, straight into a palette that has no colours yet (as at init).
    openEditor("");
    CLogCapture log;
    for (size_t n = 1; n < sound.size(); ++n)
    {
        CError* e = palette->readCache(sound.data(), int32_t(n));
        ASSERT_NE(e, nullptr) << n;
        deleteError(e);
        EXPECT_TRUE(palette->colorDataMap().isEmpty()) << n;
        EXPECT_TRUE(palette->isCacheDirty());
    }
    expectOk(palette->readCache(sound.data(), int32_t(sound.size())));
    EXPECT_EQ(palette->colorDataMap().count(), 2);
    closeEditor();

    // Whole editors on damaged items: counts of 2^31, a NaN opacity, a truncation.
    std::vector<std::vector<uint8_t>> damaged;
    {
        std::vector<uint8_t> d = sound;
        d[7] = 0x80; // entry count 2^31
        damaged.push_back(d);
        d = sound;
        const size_t countAt = 8 + 4 + 4 + 44; // Knob's colour count
        d[countAt + 3] = 0x80;
        damaged.push_back(d);
        d = sound;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        std::memcpy(&d[8 + 4 + 4 + 48], &nan, 8); // Knob's colour opacity
        damaged.push_back(d);
        damaged.emplace_back(sound.begin(), sound.begin() + long(sound.size() / 2));
    }
    for (const std::vector<uint8_t>& d : damaged)
    {
        storePayload(d);
        CLogCapture lines;
        openEditor();
        EXPECT_EQ(lines.count("Palette cache ignored"), 1);
        EXPECT_TRUE(palette->isCacheDirty());
        closeEditor();
        // A sound cache replaced it.
        const std::vector<uint8_t> payload = storedPayload();
        ASSERT_GE(payload.size(), 8u);
        EXPECT_EQ(u32At(payload, 0), 2u);
        EXPECT_EQ(u32At(payload, 4), 2u);
        openEditor();
        EXPECT_FALSE(palette->isCacheDirty());
        closeEditor();
    }
}

CString utf8(const char* bytes)
{
    CString s;
    s.assignUtf8(bytes);
    return s;
}

// Entry names whose bytes decode to characters UTF-8 cannot hold (surrogates,
// values past 0x10FFFF) are damage: written back, such a name would become
// another one. Sound names, ASCII or not, are taken, and the cache the palette
// builds from them reads back into the same bytes.
TEST_F(PaletteCacheTest, NamesThatCannotBeWrittenBackAreRefused)
{
    struct CCase
    {
        const char* label;
        const char* name;
        bool refused;
    };
    const CCase cases[] = {
        {"ascii", "Panel", false},
        {"two-byte",
         "Kn\xC3\xB6"
         "b",
         false},
        {"four-byte", "a\xF0\x9F\x8E\x9B", false},
        {"highest", "a\xF4\x8F\xBF\xBF", false},
        {"surrogate", "a\xED\xA0\x80", true},
        {"past-0x10FFFF", "a\xF4\x90\x80\x80", true},
        {"f7-lead", "\xF7\xBF\xBF\xBF", true},
    };
    CDynamicColorData other(1, false), record(1, false);
    other.update(0x00111111u, 0, 0xFFFFFFFFu, 1.0, 0.5, 1.0, 0.0);
    record.update(0x00222222u, 0, 0xFFFFFFFFu, 7.0, 0.5, 1.0, 0.0);
    for (const CCase& c : cases)
    {
        // Beside an entry "a", which a dropped character would turn the name into;
        // read by a palette with no colours yet, as at its init.
        const std::vector<uint8_t> payload = cachePayload(2, {{"a", &other}, {c.name, &record}});
        CDynamicPalette read;
        CError* e = read.readCache(payload.data(), int32_t(payload.size()));
        EXPECT_EQ(e != nullptr, c.refused) << c.label;
        deleteError(e);
        if (c.refused)
        {
            EXPECT_TRUE(read.colorDataMap().isEmpty()) << c.label;
            EXPECT_TRUE(read.isCacheDirty()) << c.label;
            continue;
        }
        ASSERT_EQ(read.colorDataMap().count(), 2) << c.label;
        EXPECT_NE(read.colorDataMap().find(utf8(c.name)), nullptr) << c.label;
        CByteBuffer first;
        expectOk(read.buildCache(first));
        CDynamicPalette second;
        expectOk(second.readCache(first.data(), first.size()));
        CByteBuffer again;
        expectOk(second.buildCache(again));
        EXPECT_EQ(std::vector<uint8_t>(again.data(), again.data() + again.size()),
                  std::vector<uint8_t>(first.data(), first.data() + first.size()))
            << c.label;
    }
}

} // namespace
