// The palette's user settings in its UI parameter, against a real audio side
// reached through the in-process connector pair: store and apply, resets,
// events, undo, and damaged data.
#include "ParamsFixture.h"

#include "Core/Containers/CBuffer.h"
#include "UI/Colours/CDynamicColor.h"
#include "UI/Colours/CDynamicColorData.h"
#include "UI/Colours/CDynamicPalette.h"
#include "UI/Colours/UIColoursCreators.h"

#include <cmath>
#include <cstring>
#include <limits>

using namespace paramtest;

namespace
{

// Makes itself the log console for as long as it lives, and its destructor sets the console to
// null rather than putting an earlier one back. So keep one alive at a time, in the narrowest
// scope whose lines should be counted.
class CLogCapture : public CConsole
{
public:
    CLogCapture() { setLogConsole(this); }
    ~CLogCapture() override { setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }
    // Counts lines that contain the text, not occurrences: a line holding it twice adds one.
    int count(const char* text) const
    {
        int n = 0;
        for (const std::string& l : lines)
            n += l.find(text) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;
};

// The function-local static runs the registration on the first call only, so every test's SetUp
// can call this while the creator table is registered once per process. A failed registration is
// therefore reported only in the first test that gets here.
void registerColours()
{
    static const bool once = []
    {
        EXPECT_EQ(errorText(registerCreatorTable(g_uiColoursCreators)), "");
        return true;
    }();
    (void)once;
}

// Little-endian palette data written by hand.
class CData
{
public:
    // The version goes first, so a fresh object already holds 4 bytes. Entries are chained after
    // it and end() closes the data; leaving out end() gives data that the palette refuses.
    explicit CData(uint32_t version = 1) { u32(version); }
    // An entry is a 4-byte name length, the name, three doubles and three 32-bit tones. For "A"
    // that is 4 + 1 + 24 + 12 = 41 bytes. Values are written unchecked, so tests can put in NaN or
    // infinity.
    CData& entry(const char* name, double b, double c, double o, uint32_t tone)
    {
        str(name);
        f64(b);
        f64(c);
        f64(o);
        u32(tone);
        u32(0x00ABCDEFu); // tones 2 and 3 are not applied
        u32(0xFFFFFFFFu);
        return *this;
    }
    // The end mark is a zero where the next entry's name length would stand, so an entry with an
    // empty name would read as the end.
    CData& end()
    {
        u32(0);
        return *this;
    }
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    // Copies the bit pattern instead of converting the value, which keeps NaN and infinity intact,
    // and writes the low byte first whatever the host's byte order.
    void f64(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        for (int i = 0; i < 8; ++i)
            bytes.push_back(uint8_t(bits >> (8 * i)));
    }
    void str(const std::string& s)
    {
        u32(uint32_t(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    std::vector<uint8_t> bytes;
};

// Four colours that differ in what the user may edit: A and D take all four settings, B only its
// brightness, C none. D also takes its defaults from B, so the order in which B and D are reset
// shows in the results. The tests repeat these numbers as expected defaults, so change both
// together.
const char* const kPalette = R"(<editor2>
  <ui:dynamic-palette _name="palette">
    <ui:ui-param _name="ui-param-palette" bridge="ui.blob"/>
    <ui:dynamic-color _name="A" palette="ui.palette" gradient-size="2" tone="102030" tone2="000000" brightness="1"
                      contrast="0.5" opacity="1" editable-features="bcot"/>
    <ui:dynamic-color _name="B" palette="ui.palette" gradient-size="1" tone="405060" brightness="2" contrast="0.4"
                      opacity="0.9" editable-features="b"/>
    <ui:dynamic-color _name="C" palette="ui.palette" gradient-size="1" tone="708090" brightness="3" contrast="0.5"
                      opacity="1"/>
    <ui:dynamic-color _name="D" palette="ui.palette" gradient-size="1" tone="a0b0c0" brightness="4" contrast="0.6"
                      opacity="0.7" editable-features="bcot" copy-default-from="B"/>
  </ui:dynamic-palette>
</editor2>)";

class PaletteDataTest : public ParamsTest
{
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp only returns from that function, so the check below
        // it keeps this one from going on with a half-built fixture.
        ParamsTest::SetUp();
        if (HasFatalFailure())
            return;
        registerColours();
        // Under the editor's event bridge, where the parameter hears its bridge.
        const CXMLCompileResult result = compileXML(kPalette, "palette.xml");
        ASSERT_TRUE(result.ok) << result.error;
        // Held in a member so that the compiled bytes last as long as the test, not just as long
        // as this function's local result.
        document = result.bytes;
        ASSERT_EQ(errorText(ui->loadXMLMemory(document.data(), uint32_t(document.size()), true, true)), "");
        palette = objectAs<CDynamicPalette>(root->findObject("ui.palette"));
        ASSERT_NE(palette, nullptr);
        // Nothing stored yet: the colours stand as the document set them.
        EXPECT_TRUE(palette->colorDataMap().find(CString("A"))->value->isComputed());
        EXPECT_TRUE(objectAs<CDynamicColor>(root->findObject("ui.palette.A"))->isReady());
        param = objectAs<CUIParam>(root->findObject("ui.palette.ui-param-palette"));
        ASSERT_NE(param, nullptr);
        ASSERT_TRUE(palette->isUIParamActive());
        deliver();
    }
    // Looks the palette up again instead of using the member, which is still null when SetUp
    // stopped early; root may be null then too.
    void extraTearDown() override
    {
        if (CObject* p = root ? root->findObject("ui.palette") : nullptr)
            p->release();
    }

    // The helpers below use the result without a null check, so pass only names that the document
    // declares.
    CDynamicColor* color(const char* name)
    {
        return objectAs<CDynamicColor>(
            root->findObject(CString((std::string("ui.palette.") + name).c_str())));
    }
    double attr(const char* name, const char* a) { return color(name)->getAttrDouble(a); }
    std::string tone(const char* name) { return str(color(name)->getAttrString("tone")); }

    // As a preset, the host or an undo step would: the parameter's data changes.
    void apply(const std::vector<uint8_t>& bytes)
    {
        CByteBuffer data(int(bytes.size()));
        if (!bytes.empty())
            std::memcpy(data.data(), bytes.data(), bytes.size());
        // Replaces the whole value at the same 0, 0 position that stored() reads.
        param->setValueData(0, 0, data);
        deliver();
    }
    // Returns a copy, so a result kept from before an edit can be compared with the data after it.
    // Having no data gives an empty vector.
    std::vector<uint8_t> stored()
    {
        const CByteBuffer* data = param->getValueData(0, 0);
        return data ? std::vector<uint8_t>(data->data(), data->data() + data->size())
                    : std::vector<uint8_t>();
    }
    // Serialises the colours as they stand now, whatever the parameter holds. Equality with
    // stored() shows that the last edit reached the parameter; after refused data, built() alone
    // tells whether the settings moved.
    std::vector<uint8_t> built()
    {
        CByteBuffer out;
        EXPECT_EQ(errorText(palette->buildParamData(out)), "");
        return std::vector<uint8_t>(out.data(), out.data() + out.size());
    }
    // Serves as a recompute detector: an unchanged count on the first gradient colour means that
    // its ramp was left alone.
    uint32_t counter(const char* name) { return color(name)->colorData()->gradientColor(0).changeCount(); }

    std::vector<uint8_t> document;
    CDynamicPalette* palette = nullptr;
    CUIParam* param = nullptr;
};

// Edits made on either side of a gain change must land in separate undo entries, while the two
// colour edits after it share one.
TEST_F(PaletteDataTest, AnEditIsStoredAsOneUndoEntryAndUndone)
{
    ASSERT_EQ(errorText(color("A")->setAttrDouble(CString("brightness"), 2.0, true)), "");
    deliver();
    // Colour edits in a row merge into one entry; another parameter's edit ends it.
    CUIParam* gain = paramOf(owner("gain-owner", {{"bridge", "ui.gain"}}));
    gain->beginChange(false, CUIParam::kNoUndo, nullptr, false);
    gain->setValue(0, -1, value(3.0));
    gain->endChange(false);
    deliver();
    const std::vector<std::string> before = history();
    ASSERT_EQ(errorText(color("A")->setAttrDouble(CString("brightness"), 5.0, true)), "");
    deliver();
    EXPECT_EQ(history().size(), before.size() + 1);
    ASSERT_EQ(errorText(color("A")->setAttrDouble(CString("contrast"), 0.45, true)), "");
    deliver();
    EXPECT_EQ(history().size(), before.size() + 1);
    EXPECT_EQ(stored(), built());
    // The stored data: version 1, the editable colours A, B, D by name, the end.
    const std::vector<uint8_t> data = stored();
    ASSERT_GE(data.size(), 8u);
    EXPECT_EQ(data[0], 1);
    // 4 bytes of version, three entries of 41 bytes and a 4-byte end mark: 131 bytes. C is not
    // editable and adds nothing.
    EXPECT_EQ(data.size(), 4 + 3 * (4 + 1 + 24 + 12) + 4);

    // Goes back to just after the gain edit, so only the merged colour entry is undone: brightness
    // returns to 2.0, the earlier edit, not to the document's 1, and gain stays at 3.0.
    client->setUndoHistoryPos(int32_t(before.size()));
    deliver();
    EXPECT_EQ(attr("A", "brightness"), 2.0);
    EXPECT_EQ(attr("A", "contrast"), 0.5);
    EXPECT_EQ(color("A")->colorData()->brightness, 2.0);
    EXPECT_EQ(audioValue("gain"), 3.0);
    EXPECT_EQ(history().size(), before.size() + 1); // redo stays
}

TEST_F(PaletteDataTest, StoreThenApplyRoundTrips)
{
    CDynamicColor* a = color("A");
    ASSERT_EQ(errorText(a->setAttrDouble(CString("brightness"), 3.0, true)), "");
    ASSERT_EQ(errorText(a->setAttrDouble(CString("contrast"), 0.3, true)), "");
    ASSERT_EQ(errorText(a->setAttr(CString("tone"), CString("112233"), true)), "");
    deliver();
    const std::vector<uint8_t> saved = stored();
    ASSERT_EQ(errorText(a->setAttrDouble(CString("brightness"), -7.0, true)), "");
    ASSERT_EQ(errorText(a->setAttr(CString("tone"), CString("ffeedd"), true)), "");
    deliver();
    // Without a real difference here, the checks after apply() would pass even if it did nothing.
    ASSERT_NE(stored(), saved);
    apply(saved);
    EXPECT_EQ(attr("A", "brightness"), 3.0);
    // Exact comparison is right because settings are stored as whole doubles, with no rounding
    // through text.
    EXPECT_EQ(attr("A", "contrast"), 0.3);
    EXPECT_EQ(tone("A"), "112233");
    EXPECT_EQ(a->colorData()->tone, 0x00112233u);
    EXPECT_EQ(built(), saved);
}

TEST_F(PaletteDataTest, OnlyTheEditableSettingsApply)
{
    // A and D are listed with their document values so that neither is reset; D would otherwise
    // copy from B. B's entry differs in every setting, but only the 9.0 may get through.
    apply(CData()
              .entry("A", 1.0, 0.5, 1.0, 0x102030)
              .entry("B", 9.0, 0.1, 0.2, 0x123456)
              .entry("D", 4.0, 0.6, 0.7, 0xa0b0c0)
              .end()
              .bytes);
    EXPECT_EQ(attr("B", "brightness"), 9.0);
    EXPECT_EQ(attr("B", "contrast"), 0.4);
    EXPECT_EQ(attr("B", "opacity"), 0.9);
    EXPECT_EQ(tone("B"), "405060");
    EXPECT_EQ(color("B")->colorData()->brightness, 9.0);
    EXPECT_TRUE(color("B")->isOn());
}

// Both colours are first moved off their defaults, so that a reset can be told from a colour that
// was never touched.
TEST_F(PaletteDataTest, UnmentionedColoursAreReset)
{
    for (const char* name : {"A", "D"})
    {
        ASSERT_EQ(errorText(color(name)->setAttrDouble(CString("brightness"), 11.0, true)), "");
        ASSERT_EQ(errorText(color(name)->setAttrDouble(CString("opacity"), 0.25, true)), "");
        ASSERT_EQ(errorText(color(name)->setAttr(CString("tone"), CString("010203"), true)), "");
    }
    // Only B is listed, among unknown names: A takes its own defaults, D those of
    // its "copy-default-from" colour B as B now is.
    apply(
        CData().entry("Nope", 1, 1, 1, 0).entry("B", 6.0, 0.1, 0.2, 0).entry("Zed", 1, 1, 1, 0).end().bytes);
    EXPECT_EQ(attr("A", "brightness"), 1.0);
    EXPECT_EQ(attr("A", "opacity"), 1.0);
    EXPECT_EQ(tone("A"), "102030");
    // B's new 6.0 arrives here, so listed colours must be applied before unlisted ones are reset.
    // Contrast and opacity are B's document values, since the 0.1 and 0.2 in its entry are not
    // editable.
    EXPECT_EQ(attr("D", "brightness"), 6.0);
    EXPECT_EQ(attr("D", "contrast"), 0.4);
    EXPECT_EQ(attr("D", "opacity"), 0.9);
    EXPECT_EQ(tone("D"), "405060");
    EXPECT_EQ(color("D")->colorData()->tone, 0x00405060u);
    // C is not editable and keeps what it has.
    EXPECT_EQ(attr("C", "brightness"), 3.0);
}

TEST_F(PaletteDataTest, AnotherVersionResetsEverything)
{
    ASSERT_EQ(errorText(color("A")->setAttrDouble(CString("brightness"), 11.0, true)), "");
    ASSERT_EQ(errorText(color("B")->setAttrDouble(CString("brightness"), 12.0, true)), "");
    // The entries are well formed, so only the version number can make the palette pass over their
    // fives.
    apply(CData(2).entry("A", 5, 5, 5, 0).entry("B", 5, 5, 5, 0).end().bytes);
    EXPECT_EQ(attr("A", "brightness"), 1.0);
    EXPECT_EQ(attr("B", "brightness"), 2.0);
    // D's source B was reset first.
    EXPECT_EQ(attr("D", "brightness"), 2.0);
}

TEST_F(PaletteDataTest, EqualDataComputesNothingAndSendsEachEventOnce)
{
    const std::vector<uint8_t> same = built();
    apply(same);
    // The counters are attached after apply(), so they see only the direct call below.
    CEventCounter* updated = countEvents("ui.palette", "dynamic-palette-updated");
    CEventCounter* fromParam = countEvents("ui.palette", "palette-updated-from-param");
    const uint32_t a = counter("A"), d = counter("D");
    // Straight to the palette, as the parameter reports a change.
    CUIParamChange change;
    change.param = param;
    change.slotId = palette->paletteSlot();
    ASSERT_EQ(errorText(palette->onUIParamChangeById(change)), "");
    EXPECT_EQ(updated->count, 1);
    EXPECT_EQ(fromParam->count, 1);
    EXPECT_EQ(counter("A"), a);
    EXPECT_EQ(counter("D"), d);
}

// While the palette is short of its finished state, an edit still recomputes the colour, but it
// neither changes the parameter's data nor sends the update event.
TEST_F(PaletteDataTest, ChangesBeforeFullLoadOnlyMarkTheCache)
{
    const std::vector<uint8_t> before = stored();
    CEventCounter* updated = countEvents("ui.palette", "dynamic-palette-updated");
    palette->setState(CObject::kChildsDone);
    ASSERT_EQ(errorText(color("A")->setAttrDouble(CString("brightness"), 8.0, true)), "");
    deliver();
    EXPECT_TRUE(palette->isCacheDirty());
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(updated->count, 0);
    EXPECT_EQ(color("A")->colorData()->brightness, 8.0);
    // Puts the finished state back before the fixture is torn down.
    palette->setState(CObject::kFinished);
}

TEST_F(PaletteDataTest, DamagedDataChangesNothingAndLaterDataApplies)
{
    const std::vector<uint8_t> sound =
        CData().entry("A", 7.0, 0.2, 0.5, 0x00ff00).entry("D", 2.0, 0.3, 0.4, 0x0000ff).end().bytes;
    std::vector<std::vector<uint8_t>> damaged;
    // The sound data is 4 + 41 + 41 + 4 = 90 bytes, which gives 89 cuts. The one at 45 bytes holds
    // a complete entry for A, and the one at 86 lacks only the end mark; both must change nothing,
    // so no entry may be applied before all the data has been read.
    for (size_t n = 1; n < sound.size(); ++n)
        damaged.emplace_back(sound.begin(), sound.begin() + long(n));
    damaged.push_back(CData().entry("A", std::numeric_limits<double>::quiet_NaN(), 0.2, 0.5, 0).end().bytes);
    damaged.push_back(CData().entry("A", 1.0, std::numeric_limits<double>::infinity(), 0.5, 0).end().bytes);
    // This data is complete and its numbers are sound; the length of the name alone gets it
    // refused.
    damaged.push_back(CData().entry(std::string(61441, 'n').c_str(), 1.0, 0.2, 0.5, 0).end().bytes);

    const std::vector<uint8_t> settings = built();
    const uint32_t a = counter("A");
    for (const std::vector<uint8_t>& d : damaged)
    {
        // A new capture for each case keeps the count at one per refused payload.
        CLogCapture log;
        apply(d);
        EXPECT_EQ(log.count("Palette data ignored"), 1) << d.size();
        // Compares with built() because stored() is no guide here: apply() has just put the
        // damaged bytes into the parameter.
        EXPECT_EQ(built(), settings) << d.size();
        EXPECT_EQ(counter("A"), a) << d.size();
        // The applying state has to end on the failure path too; the sound data and the edit after
        // the loop check that the palette still works in both directions.
        EXPECT_FALSE(palette->isApplying());
        EXPECT_TRUE(color("A")->isReady());
    }
    apply(sound);
    EXPECT_EQ(attr("A", "brightness"), 7.0);
    EXPECT_EQ(tone("D"), "0000ff");
    // And edits are stored again.
    ASSERT_EQ(errorText(color("B")->setAttrDouble(CString("brightness"), 3.5, true)), "");
    deliver();
    EXPECT_EQ(stored(), built());
    EXPECT_EQ(attr("B", "brightness"), 3.5);
}

} // namespace
