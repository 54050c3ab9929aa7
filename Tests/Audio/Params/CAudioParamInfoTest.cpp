/*
 * Checks the record that describes an audio parameter: its format, limits, converters, state
 * names, switch pairs and defaults. Definitions loaded from a shared document are saved to bytes
 * and read back, then the bytes are patched or cut to see that loading refuses them. Other tests
 * fill a record by hand to try switch look-ups and limits. State names are parsed both from a text
 * list and from preset banks that the tests first write into the app-data stores of a temporary
 * settings folder.
 */
#include "Audio/Params/CAudioParamInfo.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/App/CAppData.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "ParamTestSupport.h"
#include "Support/ConfigFolder.h"

#include <ostream>

using namespace zun;
using namespace zuntest;

namespace
{

using Bytes = std::vector<uint8_t>;

// The three parameters cover numeric, string and raw data. "eq" has two elements, so it names a
// second converter and gives its limits in pairs, and it carries one switch name more than it has
// switch values.
const char* const kDocument = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-freq _name="freq"/>
    <audio:cvt-gain _name="gain" decimals="1"/>
    <audio:cvt-enum _name="enum" state-names="Zero"/>
    <audio:cvt-text _name="text"/>
    <audio:cvt-real _name="real" decimals="2"/>
  </core:object>
  <audio:param _name="eq" element-size="2" is-storable="true" visual-name="EQ"
               converter="shared::cvt.freq" converter2="shared::cvt.gain"
               min-values="20 -24" max-values="20000 24" state-names="A|a;B"
               switch-values="20,30,40" switch-names="Off,Thirty,Forty,Surplus"
               def-values="100 0,1k 6;50 -6" param-registry="reg"/>
  <audio:param _name="names" element-size="1" data-type="string" is-persistent="true"
               converter="shared::cvt.text" def-values="one,two;three"/>
  <audio:param _name="blob" element-size="1" data-type="raw" converter="shared::cvt.text" def-values="a"/>
</shared>)";

class ParamInfoTest : public SharedTreeFixture
{
protected:
    // The base must build the tree before the document can be loaded into it. A fatal failure here
    // makes the test framework skip the test body.
    void SetUp() override
    {
        SharedTreeFixture::SetUp();
        CError* e = loadShared(kDocument);
        ASSERT_EQ(e, nullptr) << errorText(e);
    }
    // The reference points into the definition object and is valid only while that object lives.
    const CAudioParamInfo& def(const char* name)
    {
        CAudioParamDef* d = find<CAudioParamDef>(name);
        return d->info;
    }
    static Bytes saveInfo(const CAudioParamInfo& info)
    {
        // EXPECT is used because ASSERT can't return from a function that yields a value.
        CWriteSeqBuffer out;
        EXPECT_EQ(info.save(out), nullptr);
        return bytesOf(out);
    }
    // The holder is passed by reference because create changes it: null receives a new record, a
    // held record is loaded over, and a failure leaves null.
    static CError* createFrom(CAudioParamInfo*& holder, const Bytes& b)
    {
        CMemoryReader reader(b.data(), int32_t(b.size()));
        return CAudioParamInfo::create(holder, reader);
    }
};

TEST_F(ParamInfoTest, StreamRoundTripKeepsEveryField)
{
    for (const char* name : {"eq", "names", "blob"})
    {
        const CAudioParamInfo& a = def(name);
        const Bytes bytes = saveInfo(a);
        CAudioParamInfo* b = nullptr;
        CError* e = createFrom(b, bytes);
        ASSERT_EQ(e, nullptr) << errorText(e);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->format(), a.format());
        EXPECT_EQ(b->isGlobal, a.isGlobal);
        EXPECT_EQ(b->isStorable, a.isStorable);
        EXPECT_EQ(b->isPersistent, a.isPersistent);
        EXPECT_EQ(str(b->visualName), str(a.visualName));
        EXPECT_EQ(str(b->name), str(a.name));
        EXPECT_EQ(str(b->registryName), str(a.registryName));
        // Converters and limits run parallel, with one entry per element.
        ASSERT_EQ(b->converters.count(), a.elementSize);
        for (int p = 0; p < a.elementSize; ++p)
        {
            EXPECT_EQ(b->converters[p], a.converters[p]); // found again by name
            EXPECT_EQ(b->minValues[p], a.minValues[p]);
            EXPECT_EQ(b->maxValues[p], a.maxValues[p]);
        }
        ASSERT_EQ(b->stateNames.count(), a.stateNames.count());
        for (int i = 0; i < a.stateNames.count(); ++i)
            EXPECT_EQ(str(b->stateShortNames[i]), str(a.stateShortNames[i]));
        // For "eq" three values are kept, so of its four names "Surplus" does not come back.
        ASSERT_EQ(b->switchValues.count(), a.switchValues.count());
        // Surplus switch names are not written.
        EXPECT_EQ(b->switchNames.count(), a.switchValues.count());
        // The defaults carry the same data set, and the same fallback copy.
        CWriteSeqBuffer x, y;
        // The default sets are compared through their saved bytes, so any difference in what gets
        // written shows up.
        ASSERT_EQ(a.defaults.save(x), nullptr);
        ASSERT_EQ(b->defaults.save(y), nullptr);
        EXPECT_EQ(bytesOf(x), bytesOf(y));
        EXPECT_EQ(b->defaults.defaultValueCount(), a.defaults.defaultValueCount());
        // A record already held is loaded over.
        e = createFrom(b, saveInfo(def("eq")));
        EXPECT_EQ(e, nullptr) << errorText(e);
        // Loading over a record must replace its lists, not append to them: "eq" loaded over
        // itself still has the two states A and B, not four, and "names" grows from one element to
        // two.
        EXPECT_EQ(b->elementSize, 2);
        EXPECT_EQ(b->stateNames.count(), 2);
        // The record belongs to the caller after create.
        delete b;
    }
}

TEST_F(ParamInfoTest, RefusedStreamsEmptyTheHolder)
{
    const Bytes good = saveInfo(def("eq"));
    // Overwrites four bytes of a good stream, lowest byte first, leaving the rest intact so that a
    // refusal can be put down to that one field.
    auto withU32 = [&](size_t at, uint32_t v)
    {
        Bytes b = good;
        for (int i = 0; i < 4; ++i)
            b[at + size_t(i)] = uint8_t(v >> (8 * i));
        return b;
    };
    // Offsets: version 0, flags 4..12, three strings from 16.
    size_t formatAt = 16;
    // Each string is a four-byte length followed by its characters, so the format starts at 16 + 6
    // + 6 + 7 = 35. Element size comes first and the data type four bytes later. These texts must
    // match the "eq" definition, or the patches land in the wrong fields.
    for (const char* s : {"EQ", "eq", "reg"})
        formatAt += 4 + std::strlen(s);
    // 0xFFFFFFF0 reads as -16 when signed. The "string of two" row sets data type 1 while the
    // element size stays 2, a combination that is refused since string data has one element.
    std::vector<std::pair<std::string, Bytes>> bad = {
        {"version 2", withU32(0, 2)},
        {"element size 0", withU32(formatAt, 0)},
        {"element size negative", withU32(formatAt, 0xFFFFFFF0u)},
        {"element size huge", withU32(formatAt, 0x7FFFFFFFu)},
        {"data type 7", withU32(formatAt + 4, 7)},
        {"string of two", withU32(formatAt + 4, 1)},
        {"converter name", withU32(formatAt + 16, 0x100000u)},
    };
    // Steps of three fall inside four-byte fields as well as between them. The loop starts with an
    // empty stream and stops short of the full length, which would load.
    for (size_t n = 0; n < good.size(); n += 3)
        bad.emplace_back("cut at " + std::to_string(n), Bytes(good.begin(), good.begin() + long(n)));
    for (const auto& [name, bytes] : bad)
    {
        // Starting from a live record shows that a failed load clears the holder and does not
        // leave the old contents in place.
        CAudioParamInfo* holder = new CAudioParamInfo;
        EXPECT_NE(errorText(createFrom(holder, bytes)), "") << name;
        EXPECT_EQ(holder, nullptr) << name;
    }
    CAudioParamInfo* holder = nullptr;
    const std::string text = errorText(createFrom(holder, withU32(0, 2)));
    EXPECT_NE(text.find("Unsupported data set version 2."), std::string::npos) << text;
}

TEST_F(ParamInfoTest, UnknownConverterNameFailsTheLoad)
{
    // Built by hand because a definition in the document has converters that can be found. Only
    // the name is filled in, with no converter object, and saving has to work from that.
    CAudioParamInfo copy;
    copy.elementSize = 1;
    copy.converterNames.add("shared::cvt.nothing");
    copy.minValues.add(0);
    copy.maxValues.add(1);
    // The defaults take their format from the record, so this has to follow the setting of
    // elementSize.
    copy.defaults.reset(copy.format());
    CAudioParamInfo* holder = nullptr;
    const std::string text = errorText(createFrom(holder, saveInfo(copy)));
    EXPECT_NE(text.find("Audio parameter converter 'shared::cvt.nothing' not found."), std::string::npos);
    EXPECT_EQ(holder, nullptr);
}

TEST_F(ParamInfoTest, SwitchLookUpsUseTheFirstPair)
{
    CAudioParamInfo info;
    double v = -1;
    CString name;
    // With no switch pairs both look-ups report false.
    EXPECT_FALSE(info.switchNameToValue(CString("Off"), v));
    EXPECT_FALSE(info.switchValueToName(0, name));
    info.switchValues.add(1000);
    info.switchValues.add(2000);
    info.switchNames.add("Big");
    info.switchNames.add("Bigger");
    EXPECT_TRUE(info.switchNameToValue(CString("Big"), v));
    EXPECT_EQ(v, 1000);
    // Names are matched with regard to case.
    EXPECT_FALSE(info.switchNameToValue(CString("big"), v));
    // The second pair exists but is not consulted, neither by name here nor by value 2000 below.
    EXPECT_FALSE(info.switchNameToValue(CString("Bigger"), v));
    // The tolerance grows with a positive switch value: around 1000 it is about 5, so 995.01 and
    // 1004.99 match and 1005.01 does not.
    EXPECT_TRUE(info.switchValueToName(1004.99, name));
    EXPECT_EQ(str(name), "Big");
    EXPECT_TRUE(info.switchValueToName(995.01, name));
    EXPECT_FALSE(info.switchValueToName(1005.01, name));
    EXPECT_FALSE(info.switchValueToName(2000, name));
    info.switchValues[0] = 0;
    // At 0 a relative tolerance vanishes and an absolute one of about 0.005 remains.
    EXPECT_TRUE(info.switchValueToName(-0.0049, name));
    EXPECT_FALSE(info.switchValueToName(0.0051, name));
    info.switchValues[0] = -100; // only the absolute tolerance
    EXPECT_FALSE(info.switchValueToName(-100.01, name));
    EXPECT_TRUE(info.switchValueToName(-100.004, name));
}

TEST_F(ParamInfoTest, MinMaxOfStringDataIgnoresTheTexts)
{
    CAudioParamInfo info;
    info.elementSize = 1;
    info.dataType = 1;
    // "x" is not a number, yet no error comes back, because string data gets fixed limits without
    // reading either text.
    EXPECT_EQ(info.parseMinMaxValues(CString("5"), CString("x")), nullptr);
    EXPECT_EQ(info.minValues[0], 0);
    EXPECT_EQ(info.maxValues[0], 8388608);
}

// ---------------------------------------------------------------------------
// State names

struct StateCase
{
    const char* text;
    std::vector<std::pair<const char*, const char*>> states;
};

// The test framework prints a failing case through this operator; without it the struct would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& os, const StateCase& c)
{
    return os << "'" << c.text << "'";
}

// Entries are split at semicolons and empty ones dropped; a bar separates the long name from the
// short one. Both are trimmed and a third part is ignored. A short name is cut to seven
// characters, and a missing one is taken from the long name, so "Longer than seven" gives "Longer
// " with its space. A leading bar is skipped when text follows it, but an entry made only of bars
// keeps them as its name and has an empty short name.
const StateCase kStateCases[] = {
    {"", {}},
    {"Off;Peaking;Lo-shelf|Lo-shlf", {{"Off", "Off"}, {"Peaking", "Peaking"}, {"Lo-shelf", "Lo-shlf"}}},
    {";;A;;B;", {{"A", "A"}, {"B", "B"}}},
    {"Bee|Bee-longname", {{"Bee", "Bee-lon"}}},
    {"Longer than seven", {{"Longer than seven", "Longer "}}},
    {" Pad \t| sh |ignored", {{"Pad", "sh"}}},
    {"|", {{"|", ""}}},
    {"||;x", {{"||", ""}, {"x", "x"}}},
    {"|Lead", {{"Lead", "Lead"}}},
};

class ParamStateNamesTest : public ParamInfoTest, public testing::WithParamInterface<StateCase>
{
};

TEST_P(ParamStateNamesTest, ListForm)
{
    const StateCase& c = GetParam();
    CAudioParamInfo info;
    ASSERT_EQ(errorText(info.parseStateNames(*m_shared, CString(c.text))), "");
    ASSERT_EQ(info.stateNames.count(), int(c.states.size()));
    // The two lists run parallel, so they must have equal length even where a short name is empty.
    ASSERT_EQ(info.stateShortNames.count(), int(c.states.size()));
    for (size_t i = 0; i < c.states.size(); ++i)
    {
        EXPECT_EQ(str(info.stateNames[int(i)]), c.states[i].first);
        EXPECT_EQ(str(info.stateShortNames[int(i)]), c.states[i].second);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ParamStateNamesTest, testing::ValuesIn(kStateCases));

// The app-data stores in a temporary settings folder.
class ParamStateItemTest : public ParamInfoTest
{
protected:
    void SetUp() override
    {
        ParamInfoTest::SetUp();
        ASSERT_TRUE(m_config.open());
    }
    // Undoes SetUp in reverse order.
    void TearDown() override
    {
        m_config.close();
        ParamInfoTest::TearDown();
    }

    // Written byte by byte, lowest first, so the result does not depend on the byte order of the
    // machine.
    static void putU32(Bytes& b, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
    }
    // The length counts bytes, and no terminator follows the text.
    static void putString(Bytes& b, const std::string& s)
    {
        putU32(b, uint32_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    // A bank list of one bank whose presets have these names (and one entry each).
    static CByteBuffer bankList(const std::vector<std::string>& names)
    {
        // The layout is bank count, bank name and preset count, then for each preset its name, an
        // entry count of 1, the entry name, a data length and the data.
        Bytes b;
        putU32(b, 1);
        putString(b, "States");
        putU32(b, uint32_t(names.size()));
        for (const std::string& n : names)
        {
            putString(b, n);
            putU32(b, 1);
            putString(b, "entry");
            // This length must equal the number of bytes inserted next, or the reader loses its
            // place for the presets that follow.
            putU32(b, 3);
            b.insert(b.end(), {1, 2, 3});
        }
        CByteBuffer out(int(b.size()));
        std::memcpy(out.data(), b.data(), b.size());
        return out;
    }

    CConfigFolder m_config;
};

TEST_F(ParamStateItemTest, ReadsPresetNamesOfTheStoredBank)
{
    ASSERT_EQ(errorText(appDataLocal()->writeData(CString("types"),
                                                  bankList({"QZT:Low cut; LC ", "Bell", "QZT:a:b;", "QZT:;"}),
                                                  nullptr, CAppData::kTagList)),
              "");
    CAudioParamInfo info;
    // A leading "@" makes the rest the name of a stored item rather than a list of states.
    ASSERT_EQ(errorText(info.parseStateNames(*m_shared, CString("@types"))), "");
    ASSERT_EQ(info.stateNames.count(), 4);
    // The "QZT:" prefix is dropped, then a semicolon parts the long name from the short one and
    // both are trimmed. "Bell" has no prefix and stays whole, and in "QZT:a:b;" the later colon
    // belongs to the name.
    EXPECT_EQ(str(info.stateNames[0]), "Low cut");
    EXPECT_EQ(str(info.stateShortNames[0]), "LC");
    EXPECT_EQ(str(info.stateNames[1]), "Bell");
    EXPECT_EQ(str(info.stateNames[2]), "a:b");
    // A preset with an empty name still counts as a state, unlike an empty entry in the list form,
    // so positions keep matching the presets.
    EXPECT_EQ(str(info.stateNames[3]), "");
    EXPECT_EQ(str(info.stateShortNames[3]), "");

    // The maker's store is named with "@/"; a list of no bank gives no names.
    CByteBuffer none(4);
    std::memset(none.data(), 0, 4);
    ASSERT_EQ(errorText(appDataGlobal()->writeData(CString("none"), none, nullptr, CAppData::kTagList)), "");
    ASSERT_EQ(errorText(info.parseStateNames(*m_shared, CString("@/none"))), "");
    // The record held four names before this call, so parsing an empty bank list also clears what
    // was there.
    EXPECT_EQ(info.stateNames.count(), 0);
    // Without the slash the local store is searched, and "none" was written only to the global
    // one.
    const std::string text = errorText(info.parseStateNames(*m_shared, CString("@none")));
    EXPECT_NE(text.find("No state names data available in '@none'."), std::string::npos) << text;
}

TEST_F(ParamStateItemTest, BrokenBankIsAnError)
{
    CByteBuffer bank = bankList({"A", "B"});
    // Dropping two bytes cuts into the three data bytes of the last entry, so everything up to
    // that point still reads and the error has to come from the very end.
    CByteBuffer cut(bank.size() - 2);
    std::memcpy(cut.data(), bank.data(), size_t(cut.size()));
    ASSERT_EQ(errorText(appDataLocal()->writeData(CString("cut"), cut, nullptr, CAppData::kTagList)), "");
    CAudioParamInfo info;
    EXPECT_NE(errorText(info.parseStateNames(*m_shared, CString("@cut"))), "");
}

} // namespace
