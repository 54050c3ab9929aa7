/*
 * Drives parameter registries through the fixture's collector and undo object, and checks which
 * names they claim, how programs, presets and banks are stored, and what gets restored. Records
 * travel as bytes: save, acquirePreset or acquireBank writes them, and CMemoryReader feeds them
 * back to load or activation. Live values sit in the collector's parameters while programs hold
 * stored copies, so the order of setting, capturing and switching decides what a check sees. A
 * typical test captures a preset from live values, changes those values, then activates the
 * preset; without the change, a restore would look the same as doing nothing.
 */
#include "Audio/Params/CAudioParamRegistry.h"

#include "RegistryFixture.h"

#include "Core/Files/CResourceReader.h"

#include <cstring>
#include <fstream>
#include <iterator>

using namespace zun;
using namespace zuntest;

namespace
{

// ---------------------------------------------------------------------------
// Configuration and claims

TEST_F(RegistryTest, ClaimsOnlyLongerNamesUnderTheHierarchy)
{
    CAudioParamRegistry* r = registry("ab", {{"hierarchy", "a.b"}, {"param-collector", "pc"}});
    pc->startRegistries();
    // Of these four names just "a.b.c" counts: "a.b" is the hierarchy itself, "a.bc" shares its
    // letters but lacks the dot, and "a.b." has nothing after the dot.
    for (const char* n : {"a.b.c", "a.b", "a.bc", "a.b."})
        pc->getParam(CString(n));
    EXPECT_EQ(r->paramCount(), 1);
    // A direct claim follows the same naming rule as the automatic one: one more character after
    // "a.b." is enough, the bare prefix is not. The parameter's own name, "x" or "y", plays no
    // part in the outcome.
    EXPECT_TRUE(r->claimParam(CString("a.b.d"), pc->getParam(CString("x"))));
    EXPECT_FALSE(r->claimParam(CString("a.b."), pc->getParam(CString("y"))));
}

struct RemapCase
{
    // The whole string, spaces included, is expected back inside the error message, even when just
    // one of its parts is invalid.
    const char* text;
    bool ok;
};

// Spaces separate the parts and may also lead or trail. Each part needs text on both sides of the
// '=': "p.= r.=s." fails because its first part has an empty right side, although the second part
// is valid. A doubled '=' passes, while two separated ones, as in "p.=q.=r.", do not.
const RemapCase kRemaps[] = {
    {"p.=q.", true}, {"p.=q. r.=s.", true}, {"p.==q.", true},     {"  p.=q.  ", true},
    {"pq", false},   {"p.=q.=r.", false},   {"p.= r.=s.", false}, {"=q.", false},
};

class RegistryRemapTest : public RegistryTest, public testing::WithParamInterface<RemapCase>
{
};

TEST_P(RegistryRemapTest, InvalidPartsFailInitWithTheWholeText)
{
    // Starts as null so that the check after addObject can tell whether an object was handed back,
    // which is tested separately from the error text.
    CObject* o = nullptr;
    const std::string error = errorText(
        addObject(o, "audio:param-registry", "remap",
                  {{"hierarchy", "z"}, {"param-collector", "pc"}, {"def-name-remap", GetParam().text}}));
    // Kept for failing cases too: an init error does not rule out that an object came back, and it
    // must not be lost then.
    if (o)
        m_registries.push_back(o);
    if (GetParam().ok)
        EXPECT_EQ(error, "");
    else
        EXPECT_NE(error.find(std::string("Invalid remapping string '") + GetParam().text + "' defined."),
                  std::string::npos)
            << error;
}

INSTANTIATE_TEST_SUITE_P(Remaps, RegistryRemapTest, testing::ValuesIn(kRemaps));

TEST_F(RegistryTest, MasterWithoutFileHasOneDefaultProgram)
{
    CAudioParamRegistry* r = master();
    EXPECT_EQ(str(r->factoryBank().name), "Factory ROM");
    EXPECT_EQ(r->factoryBank().presets.count(), 0);
    EXPECT_EQ(str(r->sessionBank().name), "Session Bank");
    // An empty factory bank still leaves one program, so index 0 is valid and index 1 is the first
    // one out of range, which yields an empty name instead of an error.
    EXPECT_EQ(r->getProgramCount(), 1);
    EXPECT_EQ(str(r->getProgramName(0)), "qv:Default");
    EXPECT_EQ(str(r->getProgramName(1)), "");
    // Without "is-master" a registry has no programs. The queries still have to answer, with zero
    // counts and empty names.
    CAudioParamRegistry* plain = registry("plain", {{"hierarchy", "other"}, {"param-collector", "pc"}});
    CObjArray<CString> names;
    // 7 is a value the call would not produce, so reading -1 afterwards proves that
    // getProgramNames wrote "no current program" and did not just leave the argument alone.
    int current = 7;
    plain->getProgramNames(false, names, current);
    EXPECT_EQ(names.count(), 0);
    EXPECT_EQ(current, -1);
    EXPECT_EQ(plain->getProgramCount(), 0);
    EXPECT_EQ(str(plain->getCurrentProgramName()), "");
}

TEST_F(RegistryTest, FactoryBankGivesTheProgramsAndProgramZeroAtStart)
{
    // The bank is written before gain is set to 77. The later reading of 0 therefore has to come
    // from program 0 being loaded at start, not from a value that happened to be there.
    const std::string file = writeBank(20, m_folder.file("FactoryROM.cbf"));
    set("gain", 77);
    CAudioParamRegistry* r = master(file);
    EXPECT_EQ(r->getProgramCount(), 20);
    CObjArray<CString> names;
    int current = -5;
    r->getProgramNames(false, names, current);
    ASSERT_EQ(names.count(), 20);
    EXPECT_EQ(str(names[19]), "qv:P19");
    EXPECT_EQ(current, 0);
    // The same array is passed again, and its count must stay 20 and not grow to 40, so the call
    // replaces earlier content. The factory list has no current entry, hence -1.
    r->getProgramNames(true, names, current);
    EXPECT_EQ(names.count(), 20);
    EXPECT_EQ(current, -1);
    EXPECT_EQ(get("gain"), 0);
    EXPECT_EQ(get("bands"), 10);
    EXPECT_EQ(text("label"), "L0");
}

// An embedded factory bank is read once for the process: every master registry
// holds the same bank, its programs save the bank's presets as the file has
// them, and what one registry does to its programs stays its own.
TEST_F(RegistryTest, EmbeddedFactoryBankIsSharedAndProgramsStayEachRegistrysOwn)
{
    const std::string file = writeBank(4, m_folder.file("embedded.cbf"));
    std::ifstream in(file, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The registry keeps pointers into the table and the bytes.
    static std::vector<uint8_t> resource;
    const auto size = uint32_t(bytes.size());
    // The resource is laid out as a four-byte size in native byte order followed by the bank's
    // bytes, so the buffer is four bytes longer than the file.
    resource.resize(4 + bytes.size());
    std::memcpy(resource.data(), &size, 4);
    std::memcpy(resource.data() + 4, bytes.data(), bytes.size());
    // A pair of null pointers ends the table. It is static, like the buffer, because the registry
    // goes on using both after this test returns.
    static const CResourceTableEntry table[] = {{resource.data(), "RegistryTestEmbeddedROM.cbf"},
                                                {nullptr, nullptr}};
    registerResources(table);
    // Loaded from the ordinary file, independently of the embedded copy, to give the expected
    // content for the comparisons below.
    CAudioPresetBank reference;
    ASSERT_EQ(errorText(reference.loadFromFile(CString(file.c_str()))), "");
    ASSERT_EQ(reference.presets.count(), 4);

    CAudioParamRegistry* a = master("RegistryTestEmbeddedROM.cbf", false);
    // The second master names the same resource and uses the same collector, but has its own
    // object name. Both exist before startRegistries is called.
    CAudioParamRegistry* b = registry("param-registry-b", {{"hierarchy", "plugin"},
                                                           {"def-name-remap", "plugin.=regdefs."},
                                                           {"is-master", "true"},
                                                           {"id", "qv"},
                                                           {"param-collector", "pc"},
                                                           {"param-undo", "undo"},
                                                           {"preset-naming", "Preset"},
                                                           {"file", "RegistryTestEmbeddedROM.cbf"}});
    pc->startRegistries();
    ASSERT_TRUE(a && b);
    // Compares addresses, not content: two equal banks loaded separately would fail here.
    EXPECT_EQ(&a->factoryBank(), &b->factoryBank());
    EXPECT_EQ(str(a->factoryBank().name), "Factory ROM");
    const auto saved = [](const CAudioPreset& p)
    {
        return written([&](COutputStream& o) { return p.save(o); });
    };
    // Captures one program as bytes. The flag selects the factory bank over the registry's own
    // programs, and the -1 asks for all groups instead of a single one.
    const auto program = [](CAudioParamRegistry* r, bool factory, int k)
    {
        return written([&](COutputStream& o) { return r->acquirePreset(factory, k, -1, o); });
    };
    for (CAudioParamRegistry* r : {a, b})
    {
        EXPECT_EQ(r->getProgramCount(), 4);
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(program(r, true, k), saved(reference.presets[k])) << k;
            // Program 0 is current: it is captured from the live values.
            if (k > 0)
                EXPECT_EQ(program(r, false, k), saved(reference.presets[k])) << k;
        }
    }

    // Program 0 of a takes an edit when a leaves it; b and the factory bank do not.
    set("gain", 42);
    // Leaving program 0 is what stores the live gain of 42 in it. Program 1 is then loaded, so
    // gain reads 1.
    a->setCurrentProgram(1, nullptr);
    EXPECT_EQ(get("gain"), 1);
    CAudioPreset edited;
    {
        // Program 0 is no longer current, so these bytes come from its stored copy and show what
        // the switch wrote there.
        const Bytes b0 = program(a, false, 0);
        CMemoryReader reader(b0.data(), int32_t(b0.size()));
        ASSERT_EQ(errorText(edited.load(reader)), "");
    }
    // Entries hold encoded parameter blocks, not plain numbers. Setting the live parameter to 42
    // again and saving it gives the encoding that the stored entry has to match.
    CByteBuffer gain42;
    set("gain", 42);
    param("gain")->save(gain42, nullptr, -1);
    ASSERT_NE(edited.entries.find(CString("gain")), nullptr);
    const CByteBuffer& stored = edited.entries.find(CString("gain"))->value;
    EXPECT_EQ(Bytes(stored.data(), stored.data() + stored.size()),
              Bytes(gain42.data(), gain42.data() + gain42.size()));
    // The factory presets must be untouched as seen from either registry, since an edit written
    // through to the shared bank would show up in both. For b, program 0 is skipped again because
    // it is current and follows the live values.
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(program(a, true, k), saved(reference.presets[k])) << k;
        EXPECT_EQ(program(b, true, k), saved(reference.presets[k])) << k;
        if (k > 0)
            EXPECT_EQ(program(b, false, k), saved(reference.presets[k])) << k;
    }

    // A saved bank carries the current program's persistent value in every
    // program, the others' shared entries around it.
    set("keep", 23);
    CByteBuffer keep;
    param("keep")->save(keep, nullptr, -1);
    // Saving is the risky moment for shared data: the persistent value has to be put into the
    // output for each program without being written into the presets that both registries share.
    const Bytes saveBank = written([&](COutputStream& o) { return b->acquireBank(false, o); });
    CAudioPresetBank bank;
    CMemoryReader reader(saveBank.data(), int32_t(saveBank.size()));
    ASSERT_EQ(errorText(bank.load(reader)), "");
    ASSERT_EQ(bank.presets.count(), 4);
    // Starts at 1 because program 0 is taken from the live values, where gain is 42, and so
    // differs from the reference in more than "keep".
    for (int k = 1; k < 4; ++k)
    {
        // A copy, so the reference stays intact for the final loop. Replacing its "keep" entry
        // describes the one difference allowed between the saved and the original preset.
        CAudioPreset expected = reference.presets[k];
        expected.entries[CString("keep")] = keep;
        EXPECT_EQ(saved(bank.presets[k]), saved(expected)) << k;
    }
    // Runs after acquireBank to show that the new "keep" value did not leak into the factory bank.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(program(b, true, k), saved(reference.presets[k])) << k;
}

TEST_F(RegistryTest, DamagedFactoryFileLeavesAnEmptyFactoryBank)
{
    const std::string file = m_folder.file("broken.cbf");
    writeBank(3, file);
    // Cutting five bytes off the end leaves the earlier presets whole. The expected count is 0 and
    // not 2, so a bank that fails to load is dropped entirely, and the registry starts as if no
    // file had been given.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 5);
    CAudioParamRegistry* r = master(file);
    EXPECT_EQ(r->factoryBank().presets.count(), 0);
    EXPECT_EQ(str(r->getProgramName(0)), "qv:Default");
}

// ---------------------------------------------------------------------------
// Programs

TEST_F(RegistryTest, EachProgramKeepsItsValuesAndUndoHistory)
{
    CAudioParamRegistry* r = master(writeBank(3, m_folder.file("f.cbf")));
    CRegistryLog log;
    log.setNotifier(static_cast<CUpdateNotifier*>(r), 0);
    set("gain", 40, 0, "edit in 0");
    // The second argument is the source reported to listeners. Passing the log itself makes it
    // recognisable as the last recorded source.
    r->setCurrentProgram(1, &log);
    ASSERT_FALSE(log.sources.empty());
    EXPECT_EQ(log.sources.back(), &log);
    EXPECT_EQ(get("gain"), 1);
    EXPECT_EQ(text("preset-name"), "P1");
    EXPECT_TRUE(history().empty());
    set("gain", 41, 0, "edit in 1");
    set("gain", 42, 0, "again in 1");
    // Steps back over "again in 1", so gain returns to 41 while the undone entry stays available.
    // The switches that follow must preserve this half-undone position as well as the entries.
    undo->setPosition(1, false);
    r->setCurrentProgram(0, nullptr);
    EXPECT_EQ(get("gain"), 40);
    EXPECT_EQ(history(), (std::vector<std::string>{"edit in 0"}));
    r->setCurrentProgram(1, nullptr);
    EXPECT_EQ(get("gain"), 41); // the undone edit stays undone
    EXPECT_EQ(history(), (std::vector<std::string>{"edit in 1", "again in 1"}));
    EXPECT_EQ(undo->position(), 1);
    // Moving forward again must still work after the round trip through program 0, which shows
    // that the stored history keeps the data for redo and not just the names.
    undo->setPosition(2, false);
    EXPECT_EQ(get("gain"), 42);
    // Ignored switches notify nobody.
    log.sources.clear();
    // With three programs and program 1 current, 1 is already selected, while -1 and 3 lie just
    // outside the range 0 to 2.
    for (int i : {1, -1, 3})
        r->setCurrentProgram(i, nullptr);
    EXPECT_TRUE(log.sources.empty());
    // The log is a local object, so it is detached from the registry before it goes out of scope.
    log.setNotifier(nullptr, 0);
}

TEST_F(RegistryTest, RenamingAProgramAndThePresetNameParameter)
{
    CAudioParamRegistry* r = master(writeBank(3, m_folder.file("f.cbf")));
    // The name is given without the "qv:" prefix, which the registry adds. Renaming the current
    // program also writes the "preset-name" parameter and leaves one undo entry.
    r->renameProgram(0, CString("Bright"), nullptr);
    EXPECT_EQ(str(r->getCurrentProgramName()), "qv:Bright");
    EXPECT_EQ(text("preset-name"), "Bright");
    EXPECT_EQ(history(), (std::vector<std::string>{"Program name change"}));
    // Program 2 is not current, so its stored name changes while the live name parameter keeps
    // "Bright".
    r->renameProgram(2, CString("Dark"), nullptr);
    EXPECT_EQ(str(r->getProgramName(2)), "qv:Dark");
    EXPECT_EQ(text("preset-name"), "Bright");
    // Someone else writing the name parameter renames the current program.
    setText("preset-name", "Typed");
    EXPECT_EQ(str(r->getCurrentProgramName()), "qv:Typed");
}

// ---------------------------------------------------------------------------
// Host state and preset activation

TEST_F(RegistryTest, HostStateOfTheCurrentProgramRoundTrips)
{
    CAudioParamRegistry* r = master(writeBank(2, m_folder.file("f.cbf")));
    set("gain", 12);
    set("bands", 13, 1);
    set("keep", 9);
    setText("label", "mine");
    const std::vector<Bytes> before = snapshot();
    // A program index of -1 stands for the current program, captured from the live values; the
    // loaded record's name "qv:P0" confirms which one that is.
    const Bytes record = written([&](COutputStream& o) { return r->acquirePreset(false, -1, -1, o); });
    CAudioPreset live;
    CMemoryReader reader(record.data(), int32_t(record.size()));
    ASSERT_EQ(errorText(live.load(reader)), "");
    EXPECT_EQ(str(live.name), "qv:P0");
    EXPECT_TRUE(live.entries.contains(CString("keep")));
    // The host keeps it as one 'aprs' block.
    CWriteSeqBuffer state;
    CByteBuffer recordBuffer(int(record.size()));
    std::memcpy(recordBuffer.data(), record.data(), record.size());
    ASSERT_EQ(state.writeCompressedData(recordBuffer, CAudioPreset::kTag), nullptr);
    const Bytes block = bytesOf(state);

    set("gain", -3);
    set("bands", 0, 2);
    set("keep", 1);
    setText("label", "other");
    CMemoryReader blockReader(block.data(), int32_t(block.size()));
    CByteBuffer unpacked;
    ASSERT_EQ(errorText(blockReader.readCompressedData(unpacked, CAudioPreset::kTag)), "");
    CMemoryReader in(unpacked.data(), unpacked.size());
    // The true flag asks for persistent parameters to be restored too. "keep" was changed from 9
    // to 1 above, and the record compared at the end contains it, so that comparison fails if
    // "keep" is left at 1.
    ASSERT_EQ(errorText(r->activatePreset(in, true, -1)), "");
    std::vector<Bytes> after = snapshot();
    EXPECT_EQ(after, before);
    EXPECT_EQ(written([&](COutputStream& o) { return r->acquirePreset(false, -1, -1, o); }), record);
}

TEST_F(RegistryTest, IncompatiblePresetIsRefusedAndChangesNothing)
{
    CAudioParamRegistry* r = master();
    set("gain", 4);
    const std::vector<Bytes> before = snapshot();
    // The text before the colon must equal the registry's id "qv" exactly. A longer id, a shorter
    // one and a name with no prefix at all are refused just like a foreign one.
    for (const char* name : {"other:x", "qvx:y", "noprefix", "q:z"})
    {
        const Bytes b = written([&](COutputStream& o) { return presetOf(name, {"gain"}).save(o); });
        set("gain", 4);
        CMemoryReader in(b.data(), int32_t(b.size()));
        const std::string error = errorText(r->activatePreset(in, false, -1));
        EXPECT_NE(error.find("Incompatible preset."), std::string::npos) << name;
        EXPECT_EQ(snapshot(), before) << name;
    }
    EXPECT_TRUE(history().empty());
}

TEST_F(RegistryTest, DamagedPresetIsAnErrorAndLeavesTheRegistryUnchanged)
{
    CAudioParamRegistry* r = master(writeBank(2, m_folder.file("f.cbf")));
    set("gain", 30);
    set("bands", 31);
    // Captures gain 30 and bands 31 from the live parameters. They are then set to 5 and 6, so a
    // partly applied record would be visible in the snapshot.
    CAudioPreset good = presetOf("qv:Good", {"bands", "gain", "label"});
    set("gain", 5);
    set("bands", 6);
    const Bytes record = written([&](COutputStream& o) { return good.save(o); });
    const std::vector<Bytes> before = snapshot();
    const std::string name = str(r->getCurrentProgramName());
    // Every truncation of the record.
    for (size_t n = 0; n < record.size(); ++n)
    {
        CMemoryReader in(record.data(), int32_t(n));
        EXPECT_NE(errorText(r->activatePreset(in, false, -1)), "") << n;
        ASSERT_EQ(snapshot(), before) << n;
    }
    // A record that reads but whose last block ("label", after "bands" and
    // "gain") is damaged: no parameter changes, not even the earlier ones.
    for (int cut : {1, 4, 9})
    {
        // Works on a fresh copy each round so the cuts do not add up. Saving the preset again
        // after shortening the block keeps the surrounding record consistent, so the damage is met
        // when the block is decoded and not while the record is read.
        CAudioPreset damaged = good;
        CByteBuffer& block = damaged.entries.find(CString("label"))->value;
        CByteBuffer shorter(block.size() - cut);
        std::memcpy(shorter.data(), block.data(), size_t(shorter.size()));
        block = shorter;
        const Bytes b = written([&](COutputStream& o) { return damaged.save(o); });
        CMemoryReader in(b.data(), int32_t(b.size()));
        EXPECT_NE(errorText(r->activatePreset(in, false, -1)), "");
        EXPECT_EQ(snapshot(), before);
    }
    EXPECT_EQ(str(r->getCurrentProgramName()), name);
    EXPECT_TRUE(history().empty());
    // The intact record must still activate, which shows that the refusals above came from the
    // damage and not from some other property of the preset.
    CMemoryReader in(record.data(), int32_t(record.size()));
    ASSERT_EQ(errorText(r->activatePreset(in, false, -1)), "");
    EXPECT_EQ(get("gain"), 30);
}

TEST_F(RegistryTest, ActivationIsOneUndoEntryNamedAfterTheGroup)
{
    CAudioParamRegistry* r = master();
    set("bands", 50, 2);
    const CAudioPreset p = presetOf("qv:Wide", {"bands"});
    set("bands", 3, 2);
    const Bytes b = written([&](COutputStream& o) { return p.save(o); });
    CMemoryReader all(b.data(), int32_t(b.size()));
    ASSERT_EQ(errorText(r->activatePreset(all, false, -1)), "");
    EXPECT_EQ(get("bands", 2), 50);
    EXPECT_EQ(text("preset-name"), "Wide");
    EXPECT_EQ(str(r->getCurrentProgramName()), "qv:Wide");
    // One step back restores both the value and the name, so activation records them as a single
    // undo entry.
    undo->setPosition(0, false);
    EXPECT_EQ(get("bands", 2), 3);
    EXPECT_EQ(text("preset-name"), "Factory");
    // One group: the preset's group 0 lands in group 2.
    set("bands", 8, 0);
    const CAudioPreset g = presetOf("qv:One", {"bands"});
    CAudioPreset single;
    single.name = g.name;
    // Saves group 0 alone, where the value is 8. Activating with group 2 then writes that 8 into
    // group 2, whose own value was 3.
    param("bands")->save(single.entries[CString("bands")], nullptr, 0);
    const Bytes sb = written([&](COutputStream& o) { return single.save(o); });
    CMemoryReader one(sb.data(), int32_t(sb.size()));
    ASSERT_EQ(errorText(r->activatePreset(one, false, 2)), "");
    EXPECT_EQ(get("bands", 2), 8);
    // The label counts groups from one, so group 2 appears as 3. The earlier activation had been
    // undone, and the new entry took its place in the history.
    EXPECT_EQ(history(), (std::vector<std::string>{"Preset activate (3)"}));
}

TEST_F(RegistryTest, FactoryPresetActivationAndMasterReset)
{
    CAudioParamRegistry* r = master(writeBank(4, m_folder.file("f.cbf")));
    // Preset 3 carries gain 3 and becomes the content of the current program, including its name.
    // With four presets, index 4 is the first invalid one; it leaves no undo entry, as the
    // two-entry history below confirms.
    r->activateFactoryPreset(3);
    EXPECT_EQ(get("gain"), 3);
    EXPECT_EQ(str(r->getCurrentProgramName()), "qv:P3");
    r->activateFactoryPreset(4); // out of range: nothing
    set("gain", 60);
    r->activateDefaultPreset();
    EXPECT_EQ(get("gain"), 0); // program 0 is the reset reference after start
    EXPECT_EQ(text("preset-name"), "Factory");
    EXPECT_EQ(history(), (std::vector<std::string>{"ROM preset activate", "Master reset"}));
    // Undoing the reset returns gain to 60, the value just before the reset, and not to the 3 that
    // the factory preset had set.
    undo->setPosition(1, false);
    EXPECT_EQ(get("gain"), 60);
}

TEST_F(RegistryTest, DefaultPresetBecomesTheResetReference)
{
    CAudioParamRegistry* r = master();
    set("gain", 25);
    const Bytes b = written([&](COutputStream& o) { return presetOf("qv:Mine", {"gain"}).save(o); });
    set("gain", 2);
    CMemoryReader in(b.data(), int32_t(b.size()));
    // Stores the preset as the reset reference without applying it: gain stays at 2 and no undo
    // entry appears until activateDefaultPreset is called.
    r->setDefaultPreset(in);
    EXPECT_EQ(get("gain"), 2);
    EXPECT_TRUE(history().empty());
    r->activateDefaultPreset();
    EXPECT_EQ(get("gain"), 25);
}

// ---------------------------------------------------------------------------
// Banks

TEST_F(RegistryTest, BankActivationReplacesTheFirstProgramsAndKeepsTheValues)
{
    CAudioParamRegistry* r = master(writeBank(10, m_folder.file("f.cbf")));
    // Program 5 lies outside the three that the bank will replace, so the live gain of 55 should
    // survive the activation.
    r->setCurrentProgram(5, nullptr);
    set("gain", 55);
    CAudioPresetBank bank;
    bank.name = "User";
    for (int i = 0; i < 3; ++i)
        bank.presets.add(presetOf(("qv:U" + std::to_string(i)).c_str(), {"gain"}));
    const Bytes b = written([&](COutputStream& o) { return bank.save(o); });
    CRegistryLog log;
    log.setNotifier(static_cast<CUpdateNotifier*>(r), 0);
    CMemoryReader in(b.data(), int32_t(b.size()));
    ASSERT_EQ(errorText(r->activateBank(in, false)), "");
    // Exactly one notification is expected for the whole bank, with the registry itself as the
    // source, not one for each replaced program.
    EXPECT_EQ(log.sources, (std::vector<const void*>{r}));
    EXPECT_EQ(str(r->getProgramName(0)), "qv:U0");
    EXPECT_EQ(str(r->getProgramName(2)), "qv:U2");
    EXPECT_EQ(str(r->getProgramName(3)), "qv:P3");
    EXPECT_EQ(get("gain"), 55);
    // One incompatible preset: nothing changes.
    bank.presets[1].name = "xx:bad";
    const Bytes bad = written([&](COutputStream& o) { return bank.save(o); });
    CMemoryReader badIn(bad.data(), int32_t(bad.size()));
    // Compatibility is decided for the bank as a whole: one preset with a foreign prefix is enough
    // to refuse it.
    EXPECT_NE(errorText(r->activateBank(badIn, false)).find("Incompatible bank."), std::string::npos);
    EXPECT_EQ(str(r->getProgramName(0)), "qv:U0");
    log.setNotifier(nullptr, 0);
}

TEST_F(RegistryTest, SavedBankCarriesTheCurrentPersistentValueInEveryProgram)
{
    CAudioParamRegistry* r = master(writeBank(3, m_folder.file("f.cbf")));
    set("keep", 17);
    const Bytes b = written([&](COutputStream& o) { return r->acquireBank(false, o); });
    CAudioPresetBank bank;
    CMemoryReader in(b.data(), int32_t(b.size()));
    ASSERT_EQ(errorText(bank.load(in)), "");
    ASSERT_EQ(bank.presets.count(), 3);
    CByteBuffer keep;
    param("keep")->save(keep, nullptr, -1);
    // Programs 1 and 2 were never current after "keep" was set, yet their saved entries must hold
    // the live value, because a persistent parameter has one value across programs.
    for (int i = 0; i < 3; ++i)
    {
        const auto* entry = bank.presets[i].entries.find(CString("keep"));
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(Bytes(entry->value.data(), entry->value.data() + entry->value.size()),
                  Bytes(keep.data(), keep.data() + keep.size()));
    }
    const Bytes factory = written([&](COutputStream& o) { return r->acquireBank(true, o); });
    CAudioPresetBank fromFile;
    ASSERT_EQ(errorText(fromFile.loadFromFile(CString(m_folder.file("f.cbf").c_str()))), "");
    // The registry gives its factory bank this name, as the start tests show, so the directly
    // loaded bank needs the same one before the bytes can match.
    fromFile.name = "Factory ROM";
    EXPECT_EQ(factory, written([&](COutputStream& o) { return fromFile.save(o); }));
    CAudioParamRegistry* plain = registry("plain", {{"hierarchy", "other"}, {"param-collector", "pc"}});
    CWriteSeqBuffer out;
    EXPECT_NE(errorText(plain->acquireBank(false, out)).find("non-master"), std::string::npos);
    // Three presets make 2 the last valid index. The error has to quote the index that was asked
    // for.
    EXPECT_NE(errorText(r->acquirePreset(true, 3, -1, out)).find("Invalid preset index 3 specified."),
              std::string::npos);
}

// ---------------------------------------------------------------------------
// A/B comparison

TEST_F(RegistryTest, ShadowExchangeSwapsStatesAndHistories)
{
    CAudioParamRegistry* r = master();
    set("gain", 10, 0, "a1");
    const std::vector<Bytes> a = snapshot();
    r->exchangeShadowPreset(); // no shadow yet: values stay, a shadow is made
    EXPECT_EQ(snapshot(), a);
    EXPECT_EQ(history(), (std::vector<std::string>{"a1"}));
    set("gain", 20, 0, "b1");
    set("bands", 21, 0, "b2");
    const std::vector<Bytes> b = snapshot();
    const std::vector<std::string> historyB = history();
    // The shadow still holds the state from the first exchange, so this brings back gain 10 and
    // the history "a1", while the b state moves into the shadow for the next exchange.
    r->exchangeShadowPreset();
    EXPECT_EQ(snapshot(), a);
    EXPECT_EQ(history(), (std::vector<std::string>{"a1"}));
    r->exchangeShadowPreset();
    EXPECT_EQ(snapshot(), b);
    EXPECT_EQ(history(), historyB);
    // Overwrites the shadow with the live state, where gain is 20. The final exchange therefore
    // gives 20; without this call it would return the older state with gain 10.
    r->updateShadowPreset();
    set("gain", 30);
    r->exchangeShadowPreset();
    EXPECT_EQ(get("gain"), 20);
}

// ---------------------------------------------------------------------------
// Routing test of presets

struct RoutingCase
{
    // Also used as the test name suffix, so it has to be unique and limited to letters, digits and
    // underscores, as GoogleTest requires.
    const char* what;
    std::vector<double> msPairs, sidechain, sidechainMute; // empty: entry absent
    bool msAllowed, sidechainAvailable, expected;
};

// Values are rounded before they are judged, so 0.4 and -0.4 count as 0. A sidechain list is
// harmless while entry i equals i; {1, 0} breaks that and needs an available sidechain. An
// available sidechain does not make up for M/S pairs that are not allowed.
const RoutingCase kRouting[] = {
    {"nothing", {}, {}, {}, false, false, true},
    {"ms_all_zero", {0, 0}, {}, {}, false, false, true},
    {"ms_used_not_allowed", {0, 1}, {}, {}, false, true, false},
    {"ms_used_allowed", {0, 1}, {}, {}, true, false, true},
    {"ms_rounds_to_zero", {0.4, -0.4}, {}, {}, false, false, true},
    {"sidechain_identity", {}, {0, 1, 2, 3}, {}, false, false, true},
    {"sidechain_swapped", {}, {1, 0}, {}, false, false, false},
    {"sidechain_swapped_available", {}, {1, 0}, {}, false, true, true},
    {"mute_all_zero", {}, {}, {0, 0, 0}, false, false, true},
    {"mute_used", {}, {}, {0, 1}, false, false, false},
};

class RoutingTest : public RegistryTest, public testing::WithParamInterface<RoutingCase>
{
};

TEST_P(RoutingTest, PresetSuitsTheRouting)
{
    const RoutingCase& c = GetParam();
    CAudioPreset p;
    const std::pair<const char*, const std::vector<double>*> entries[] = {
        {"ms-pairs", &c.msPairs}, {"sidechain", &c.sidechain}, {"sidechain-mute", &c.sidechainMute}};
    for (const auto& [name, values] : entries)
    {
        // An empty list leaves the entry out of the preset, which is a different case from an
        // entry whose values are all zero.
        if (values->empty())
            continue;
        CAudioParam* scratch = pc->getParam(CString("scratch"));
        // All three entries are encoded with the definition of "ms-pairs", so one scratch
        // parameter can produce the blocks whatever name they are stored under.
        scratch->setDef(def("ms-pairs"), nullptr, m_immediate);
        CAudioParamChangeContext none;
        scratch->applyChange(numbers(0, 0, *values, true), nullptr, none);
        scratch->save(p.entries[CString(name)], nullptr, -1);
    }
    EXPECT_EQ(CAudioParamRegistry::isPresetRoutingCompatible(p.entries, c.msAllowed, c.sidechainAvailable),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Routing, RoutingTest, testing::ValuesIn(kRouting),
                         [](const testing::TestParamInfo<RoutingCase>& info)
                         { return std::string(info.param.what); });

TEST_F(RegistryTest, UnreadableRoutingEntryCountsAsUnused)
{
    CAudioPreset p;
    // Three bytes do not form a readable parameter block. With both routing options off, any use
    // found in the entry would make the result false, so true means it was treated as absent.
    p.entries[CString("ms-pairs")] = CByteBuffer(3);
    EXPECT_TRUE(CAudioParamRegistry::isPresetRoutingCompatible(p.entries, false, false));
}

} // namespace
