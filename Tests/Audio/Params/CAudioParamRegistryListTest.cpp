// Registries that read app data: preset lists of enumerated registries selected
// by index parameters, and the stored default preset of the master.
#include "Audio/Params/CAudioParamRegistry.h"

#include "Core/App/CAppData.h"
#include "RegistryFixture.h"
#include "Support/ConfigFolder.h"

using namespace zun;
using namespace zuntest;

namespace
{

class RegistryAppDataTest : public RegistryTest
{
protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        ASSERT_TRUE(m_config.open());
    }
    void TearDown() override
    {
        RegistryTest::TearDown();
        m_config.close();
    }
    // A list of one bank of presets "cmp:A".. with gain 10, 20, ... under the
    // relative name "gain".
    void writeList(CAppData* store, const char* item, int count)
    {
        CAudioPresetBank bank;
        bank.name = "List";
        for (int i = 0; i < count; ++i)
        {
            set("gain", 10 * (i + 1));
            bank.presets.add(presetOf((std::string("cmp:") + char('A' + i)).c_str(), {"gain"}));
        }
        set("gain", 0);
        CWriteSeqBuffer out;
        const uint8_t one[4] = {1, 0, 0, 0};
        ASSERT_EQ(out.write(one, 4), nullptr);
        ASSERT_EQ(bank.save(out), nullptr);
        CByteBuffer data;
        out.getData(data);
        ASSERT_EQ(errorText(store->writeData(CString(item), data, nullptr, CAudioPresetBank::kListTag)), "");
    }
    CAudioParamRegistry* listRegistry(const char* storeName, bool elementEnum = false)
    {
        CAudioParamRegistry* r = registry("cmpreg", {{"hierarchy", "plugin.cmp"},
                                                     {"def-name-remap", "plugin.cmp.=regdefs."},
                                                     {"is-enumerated", "true"},
                                                     {"is-element-enum", elementEnum ? "true" : ""},
                                                     {"id", "cmp"},
                                                     {"param-collector", "pc"},
                                                     {"store-name", storeName}});
        pc->getParam(CString("plugin.cmp.gain"))->setDef(def("gain"), nullptr, m_immediate);
        pc->getParam(CString("ui.cmp-index"))->setDef(def("cmp-index"), nullptr, m_immediate);
        return r;
    }
    void setIndex(std::vector<double> values, int group = 0, int start = 0)
    {
        CAudioParamChangeContext context;
        pc->getParam(CString("ui.cmp-index"))
            ->applyChange(numbers(group, start, values, true), nullptr, context);
    }
    double cmpGain(int group = 0, int element = 0)
    {
        CAudioParam* p = pc->getParam(CString("plugin.cmp.gain"));
        return p->values.elementCount(group) > element ? p->values.groupValues(group)[element] : -12345;
    }

    CConfigFolder m_config;
};

struct IndexCase
{
    double index;
    double gain; // 0: reset to the default
};

const IndexCase kIndexes[] = {{0, 10}, {2.5, 40}, {2.4999, 30}, {-0.5, 0}, {-0.4, 10}, {4, 0}, {3, 40}};

class PresetIndexTest : public RegistryAppDataTest, public testing::WithParamInterface<IndexCase>
{
};

TEST_P(PresetIndexTest, IndexSelectsAListPresetOrResets)
{
    writeList(appDataLocal(), "cmp-presets", 4);
    CAudioParamRegistry* r = listRegistry("cmp-presets");
    pc->startRegistries();
    ASSERT_NE(r->presetList(), nullptr);
    ASSERT_EQ(r->presetList()->presets.count(), 4);
    EXPECT_EQ(r->paramCount(), 1); // the enumerated registry, not the master, took plugin.cmp.gain
    setIndex({1});
    ASSERT_EQ(cmpGain(), 20);
    setIndex({GetParam().index});
    EXPECT_EQ(cmpGain(), GetParam().gain);
}

INSTANTIATE_TEST_SUITE_P(Indexes, PresetIndexTest, testing::ValuesIn(kIndexes));

TEST_F(RegistryAppDataTest, ElementIndexesSelectPerElementAndListsComeFromEitherStore)
{
    writeList(appDataGlobal(), "cmp-global", 3);
    CAudioParamRegistry* r = listRegistry("/cmp-global", true);
    pc->startRegistries();
    ASSERT_NE(r->presetList(), nullptr);
    EXPECT_EQ(r->presetList()->presets.count(), 3);
    setIndex({0, 2, 1}, 1);
    EXPECT_EQ(cmpGain(1, 0), 10);
    EXPECT_EQ(cmpGain(1, 1), 30);
    EXPECT_EQ(cmpGain(1, 2), 20);
}

// Instances read the same lists: registries that read the same bytes hold one
// bank, and a list the user changed is read again, leaving the older holders'
// list as it was.
TEST_F(RegistryAppDataTest, ListsOfTheSameBytesAreSharedAndAChangedListIsReadAgain)
{
    writeList(appDataLocal(), "cmp-shared", 3);
    const auto make = [&](const char* name)
    {
        return registry(name, {{"hierarchy", "plugin.cmp"},
                               {"is-enumerated", "true"},
                               {"id", "cmp"},
                               {"param-collector", "pc"},
                               {"store-name", "cmp-shared"}});
    };
    CAudioParamRegistry* first = make("cmp-first");
    CAudioParamRegistry* second = make("cmp-second");
    ASSERT_TRUE(first && second && first->presetList());
    EXPECT_EQ(first->presetList(), second->presetList());
    const auto names = [](CAudioParamRegistry* r)
    {
        CObjArray<CString> list;
        int current = 0;
        r->getProgramNames(true, list, current);
        std::vector<std::string> out;
        for (int i = 0; i < list.count(); ++i)
            out.push_back(str(list[i]));
        return out;
    };
    const std::vector<std::string> three{"cmp:A", "cmp:B", "cmp:C"};
    EXPECT_EQ(names(first), three);

    writeList(appDataLocal(), "cmp-shared", 4);
    CAudioParamRegistry* third = make("cmp-third");
    ASSERT_TRUE(third && third->presetList());
    EXPECT_NE(third->presetList(), first->presetList());
    EXPECT_EQ(names(third), (std::vector<std::string>{"cmp:A", "cmp:B", "cmp:C", "cmp:D"}));
    EXPECT_EQ(names(first), three);
    EXPECT_EQ(names(second), three);
    // The entries are the list's: preset C carries gain 30 in both banks.
    for (CAudioParamRegistry* r : {first, third})
    {
        const auto* entry = r->presetList()->presets[2].entries.find(CString("gain"));
        ASSERT_NE(entry, nullptr);
        CAudioParam* gain = pc->getParam(CString("plugin.gain"));
        CByteBuffer thirty;
        set("gain", 30);
        gain->save(thirty, nullptr, -1);
        set("gain", 0);
        EXPECT_EQ(Bytes(entry->value.data(), entry->value.data() + entry->value.size()),
                  Bytes(thirty.data(), thirty.data() + thirty.size()));
    }
}

// An enumerated registry has no programs: its preset list is what it offers as
// factory presets, and activating one applies that preset's entries.
TEST_F(RegistryAppDataTest, TheListIsTheFactoryListAndActivatingOneAppliesIt)
{
    writeList(appDataLocal(), "cmp-list", 3);
    CAudioParamRegistry* r = listRegistry("cmp-list");
    pc->startRegistries();
    ASSERT_NE(r->presetList(), nullptr);
    EXPECT_EQ(r->factoryList(), r->presetList());
    CObjArray<CString> names;
    int current = 7;
    r->getProgramNames(true, names, current);
    ASSERT_EQ(names.count(), 3);
    EXPECT_EQ(std::string(names[0].toNarrow().c_str()), "cmp:A");
    EXPECT_EQ(std::string(names[2].toNarrow().c_str()), "cmp:C");
    EXPECT_EQ(current, -1);
    r->getProgramNames(false, names, current);
    EXPECT_EQ(names.count(), 0);
    EXPECT_EQ(current, -1);

    r->activateFactoryPreset(1);
    EXPECT_EQ(cmpGain(), 20);
    // Outside the list: nothing changes.
    for (int index : {-1, 3})
    {
        r->activateFactoryPreset(index);
        EXPECT_EQ(cmpGain(), 20) << index;
    }
}

TEST_F(RegistryAppDataTest, WithoutAListThereIsNoFactoryList)
{
    CAudioParamRegistry* r = listRegistry("nothing-here");
    pc->startRegistries();
    EXPECT_EQ(r->factoryList(), nullptr);
    CObjArray<CString> names;
    int current = 7;
    r->getProgramNames(true, names, current);
    EXPECT_EQ(names.count(), 0);
    EXPECT_EQ(current, -1);
    r->activateFactoryPreset(0);
    EXPECT_EQ(cmpGain(), 0);
}

TEST_F(RegistryAppDataTest, MissingOrDamagedListsAreHandled)
{
    CAudioParamRegistry* none = listRegistry("nothing-here");
    EXPECT_EQ(none->presetList(), nullptr);
    setIndex({1}); // no list: nothing happens
    EXPECT_EQ(cmpGain(), 0);
    none->release();
    m_registries.clear();
    // A list whose bank does not read costs the list only: init succeeds (the
    // plug-in still loads), the read error goes to the log, the item is kept.
    CByteBuffer damaged(12);
    std::memset(damaged.data(), 0, 12);
    damaged.data()[0] = 1;    // one bank
    damaged.data()[4] = 0xFF; // whose name is longer than the item
    ASSERT_EQ(errorText(appDataLocal()->writeData(CString("cmp-bad"), damaged, nullptr,
                                                  CAudioPresetBank::kListTag)),
              "");
    CObject* o = nullptr;
    const std::string error = errorText(addObject(o, "audio:param-registry", "bad",
                                                  {{"hierarchy", "plugin.bad"},
                                                   {"is-enumerated", "true"},
                                                   {"param-collector", "pc"},
                                                   {"store-name", "cmp-bad"}}));
    if (o)
        m_registries.push_back(o);
    EXPECT_EQ(error, "");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(static_cast<CAudioParamRegistry*>(o)->presetList(), nullptr);
    CByteBuffer kept;
    ASSERT_EQ(errorText(appDataLocal()->readData(CString("cmp-bad"), kept, CAudioPresetBank::kListTag, true)),
              "");
    ASSERT_EQ(kept.size(), damaged.size());
    EXPECT_EQ(std::memcmp(kept.data(), damaged.data(), size_t(damaged.size())), 0);
}

TEST_F(RegistryAppDataTest, StoredDefaultPresetReplacesProgramZero)
{
    const std::string file = writeBank(3, m_folder.file("f.cbf"));
    set("gain", 66);
    setText("label", "default");
    CWriteSeqBuffer out;
    ASSERT_EQ(presetOf("qv:My default", {"gain", "label"}).save(out), nullptr);
    CByteBuffer data;
    out.getData(data);
    ASSERT_EQ(
        errorText(appDataLocal()->writeData(CString("default-preset"), data, nullptr, CAudioPreset::kTag)),
        "");
    set("gain", 1);
    CAudioParamRegistry* r = master(file);
    EXPECT_TRUE(r->isDefaultPresetLoaded());
    EXPECT_EQ(str(r->getProgramName(0)), "qv:My default");
    EXPECT_EQ(str(r->getProgramName(1)), "qv:P1");
    EXPECT_EQ(get("gain"), 66);
    EXPECT_EQ(text("label"), "default");
    EXPECT_EQ(str(r->factoryBank().presets[0].name), "qv:P0");
}

// A program's list choice fills a list registry's parameters, which the program's
// own entries do not hold: leaving a program and coming back finds those values
// as they were left, a program never left (or just taken from a bank) gets the
// listed values of its choice, and no switch records an undo entry.
TEST_F(RegistryAppDataTest, ListValuesEditedInAProgramSurviveLeavingItAndComingBack)
{
    writeList(appDataLocal(), "cmp-presets", 4); // gains 10, 20, 30, 40
    CAudioParamRegistry* list = registry("cmpreg", {{"hierarchy", "plugin.cmp"},
                                                    {"def-name-remap", "plugin.cmp.=regdefs."},
                                                    {"is-enumerated", "true"},
                                                    {"id", "cmp"},
                                                    {"param-collector", "pc"},
                                                    {"param-undo", "undo"},
                                                    {"store-name", "cmp-presets"}});
    ASSERT_NE(list, nullptr);
    pc->getParam(CString("plugin.cmp.gain"))->setDef(def("gain"), nullptr, m_immediate);
    bind("cmp-choice");
    // Program i chooses list preset i.
    CAudioPresetBank bank;
    bank.name = "Factory";
    for (int i = 0; i < 3; ++i)
    {
        set("gain", i);
        set("cmp-choice", i);
        bank.presets.add(presetOf(("qv:P" + std::to_string(i)).c_str(), {"gain", "cmp-choice"}));
    }
    const std::string file = m_folder.file("f.cbf");
    ASSERT_EQ(errorText(bank.saveToFile(CString(file.c_str()))), "");
    CAudioParamRegistry* r = master(file);
    ASSERT_EQ(list->paramCount(), 1);
    ASSERT_EQ(cmpGain(), 10);
    undo->clearHistory();

    set("cmp.gain", 77);
    r->setCurrentProgram(1, nullptr);
    EXPECT_EQ(cmpGain(), 20);
    r->setCurrentProgram(0, nullptr);
    EXPECT_EQ(get("cmp-choice"), 0);
    EXPECT_EQ(cmpGain(), 77);
    // Another choice, then an edit of what it filled.
    set("cmp-choice", 2);
    ASSERT_EQ(cmpGain(), 30);
    set("cmp.gain", 66);
    r->setCurrentProgram(1, nullptr);
    EXPECT_EQ(cmpGain(), 20);
    r->setCurrentProgram(0, nullptr);
    EXPECT_EQ(get("cmp-choice"), 2);
    EXPECT_EQ(cmpGain(), 66);
    EXPECT_TRUE(history().empty());

    // A bank replaces programs 0 and 1 while program 2 is current: their choices
    // stand, not the values left in the old programs.
    r->setCurrentProgram(2, nullptr);
    EXPECT_EQ(cmpGain(), 30);
    CAudioPresetBank user;
    user.name = "User";
    set("cmp-choice", 3);
    for (int i = 0; i < 2; ++i)
        user.presets.add(presetOf(("qv:U" + std::to_string(i)).c_str(), {"gain", "cmp-choice"}));
    set("cmp-choice", 2);
    ASSERT_EQ(cmpGain(), 30);
    const Bytes b = written([&](COutputStream& o) { return user.save(o); });
    CMemoryReader in(b.data(), int32_t(b.size()));
    ASSERT_EQ(errorText(r->activateBank(in, false)), "");
    r->setCurrentProgram(0, nullptr);
    EXPECT_EQ(get("cmp-choice"), 3);
    EXPECT_EQ(cmpGain(), 40);
}

} // namespace
