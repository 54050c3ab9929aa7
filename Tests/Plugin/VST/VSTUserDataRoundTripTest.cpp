// The user's own data through the product's bundle from one process to the next:
// each phase is a fresh process (this binary run again on one test) that loads
// the bundle anew with the same settings folder. The items are written and read
// through the bundle's own app-data stores, the ones its editor and registries
// use (found in the bundle's symbol table: a bundle exports no library symbol),
// and the default preset is also seen as a host sees it, as program 0 of every
// new instance. Nothing is flushed by hand: what the writer thread still holds
// when the bundle is unloaded must reach the disk on its own.
#include "BundleStore.h"
#include "SelfRun.h"
#include "VSTTestHost.h"

#include "Core/App/CAppData.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Text/CString.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace vst_test;

namespace
{

constexpr const char* kPhaseVar = "QUORVEL_ROUNDTRIP_PHASE";

// ---- Bytes in the stream format (little-endian counts, UTF-8 strings) -------

void putCount(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

void putString(Bytes& out, const std::string& s)
{
    putCount(out, uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

void putData(Bytes& out, const Bytes& d)
{
    putCount(out, uint32_t(d.size()));
    out.insert(out.end(), d.begin(), d.end());
}

constexpr uint32_t tag(const char (&t)[5])
{
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 |
           uint32_t(uint8_t(t[3])) << 24;
}

struct Preset
{
    std::string name;
    std::vector<std::pair<std::string, Bytes>> entries;
};

Bytes presetBytes(const Preset& p)
{
    Bytes out;
    putString(out, p.name);
    putCount(out, uint32_t(p.entries.size()));
    for (const auto& entry : p.entries)
    {
        putString(out, entry.first);
        putData(out, entry.second);
    }
    return out;
}

// A user-bank item: the bank count, then each bank's name, preset count and presets.
Bytes bankItem(const std::string& bankName, const std::vector<Preset>& presets)
{
    Bytes out;
    putCount(out, 1);
    putString(out, bankName);
    putCount(out, uint32_t(presets.size()));
    for (const Preset& p : presets)
    {
        const Bytes b = presetBytes(p);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

Bytes text(const std::string& s)
{
    Bytes out(s.size());
    if (!s.empty())
    {
        std::memcpy(out.data(), s.data(), s.size());
    }
    return out;
}

// Distinct bytes of any length (a stored spectrum of many bins, a palette).
Bytes pattern(size_t n, uint32_t seed)
{
    Bytes out(n);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : out)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return out;
}

// An edited preset of the user bank: the parameter values as the registry stores
// them, one entry each.
Preset editedPreset(const std::string& name, int edit)
{
    Preset p{name, {}};
    p.entries.push_back({"band1.gain", text(std::to_string(-3.5 - edit))});
    p.entries.push_back({"band1.freq", text(std::to_string(1200 + 10 * edit))});
    p.entries.push_back({"output", text("0.25")});
    return p;
}

// ---- The items -------------------------------------------------------------

const std::string kDefaultName = "QZEQ:Round Trip Default";

// name -> store, tag, how it is written, what it holds. The writes are the ones
// of the item's owner: the preset manager's banks and routing banks go through
// the writer thread, the default preset, palette and stored spectra at once, the
// scale as a string.
struct Item
{
    const char* what;
    const char* name;
    bool global;
    uint32_t itemTag;
    BundleStore::Write how;
    Bytes data;
};

std::vector<Item> userItems()
{
    using W = BundleStore::Write;
    // A stored spectrum of 2^15 bins of doubles: larger than any pooled block,
    // so that the writer thread compresses a large item.
    const Preset spectrum{"Vocal take 3", {{"spectrum", pattern(size_t(1) << 18, 7)}}};
    std::vector<Item> all = {
        {"user bank with an edited preset", "user-presets", false, tag("alst"), W::kLater,
         bankItem("My Bank", {editedPreset("QZEQ:Bright vocal", 1), editedPreset("QZEQ:Warm bass", 2)})},
        {"default preset", "default-preset", false, tag("aprs"), W::kNow,
         presetBytes(editedPreset(kDefaultName, 5))},
        {"UI scale", "ui-scale", false, tag("dstr"), W::kString, text("1.75")},
        {"colour theme", "uicolor-presets", true, tag("alst"), W::kLater,
         bankItem("My colours", {{"Night", {{"palette", pattern(600, 13)}}}})},
        {"colour palette in use", "ui-palette-cache", false, tag("adat"), W::kNow, pattern(3000, 11)},
        {"stored spectrum", "spectrum-presets", true, tag("alst"), W::kLater,
         bankItem("Spectra", {spectrum})},
        {"routing preset", "user-routing-presets", false, tag("alst"), W::kLater,
         bankItem("Routings", {{"QZEQ:Side to mid", {{"routing", text("L=S,R=M")}}}})},
    };
    return all;
}

// A string item reads back as its stream string.
Bytes expected(const Item& item)
{
    if (item.how != BundleStore::Write::kString)
        return item.data;
    Bytes out;
    putString(out, std::string(item.data.begin(), item.data.end()));
    return out;
}

// The two instances' interleaved edits: each edits a preset of its own bank item,
// one edit after the other, several rounds; the last round is what must remain.
constexpr int kRounds = 40;
const char* const kEditItems[2] = {"user-presets", "user-routing-presets"};

Bytes editRound(int instance, int round)
{
    return instance == 0
               ? bankItem("My Bank", {editedPreset("QZEQ:Edited by A", round)})
               : bankItem("Routings", {{"QZEQ:Edited by B", {{"routing", text(std::to_string(round))}}}});
}

// ---- One loaded bundle with its instances ------------------------------------

class Session
{
public:
    bool open(std::string& error)
    {
        m_bundle = std::make_unique<LoadedBundle>(ZUN_PRODUCT_BUNDLE);
        if (!m_bundle->handle || !m_bundle->entry || !m_bundle->entry(m_bundle->handle))
        {
            error = "bundle not loaded: " + m_bundle->error;
            return false;
        }
        m_factory = m_bundle->getFactory();
        if (!m_factory || m_factory->getClassInfo(0, &m_classInfo) != kResultOk)
        {
            error = "no factory";
            return false;
        }
        m_store = std::make_unique<BundleStore>(*m_bundle);
        if (!m_store->complete())
        {
            error = "the bundle's app-data functions are not in its symbol table";
            return false;
        }
        return true;
    }

    IComponent* addInstance()
    {
        void* obj = nullptr;
        if (m_factory->createInstance(m_classInfo.cid, IComponent::iid.toTUID(), &obj) != kResultOk)
            return nullptr;
        auto* component = static_cast<IComponent*>(obj);
        if (component->initialize(&m_host) != kResultOk)
        {
            component->release();
            return nullptr;
        }
        m_components.push_back(component);
        return component;
    }

    // Every instance ended, the module exited and unloaded.
    void close()
    {
        m_store.reset();
        for (IComponent* c : m_components)
        {
            c->terminate();
            EXPECT_EQ(c->release(), 0u);
        }
        m_components.clear();
        if (m_factory)
            m_factory->release();
        m_factory = nullptr;
        if (m_bundle && m_bundle->exit)
        {
            EXPECT_TRUE(m_bundle->exit());
        }
        m_bundle.reset();
    }

    ~Session() { close(); }

    BundleStore& store() { return *m_store; }

private:
    HostApplication m_host;
    std::unique_ptr<LoadedBundle> m_bundle;
    IPluginFactory* m_factory = nullptr;
    PClassInfo m_classInfo{};
    std::unique_ptr<BundleStore> m_store;
    std::vector<IComponent*> m_components;
};

// Program 0 of an instance as the host lists it.
std::string firstProgram(IComponent* component)
{
    Ref<IUnitInfo> units(query<IUnitInfo>(component));
    ProgramListInfo list{};
    if (!units || units->getProgramListInfo(0, list) != kResultOk)
        return "<no program list>";
    String128 name{};
    if (units->getProgramName(list.id, 0, name) != kResultOk)
        return "<no program 0>";
    return narrow(name);
}

std::string phase()
{
    const char* p = std::getenv(kPhaseVar);
    return p ? p : "";
}

#define SKIP_UNLESS_PHASE(name)                                                                              \
    if (phase() != (name))                                                                                   \
    {                                                                                                        \
        GTEST_SKIP() << "runs as a child of the round-trip tests";                                           \
    }

// ---- The phases (each a child process) ---------------------------------------

TEST(UserDataPhase, Write)
{
    SKIP_UNLESS_PHASE("write");
    Session session;
    std::string error;
    ASSERT_TRUE(session.open(error)) << error;
    IComponent* a = session.addInstance();
    ASSERT_NE(a, nullptr);
    for (const Item& item : userItems())
    {
        EXPECT_EQ(session.store().write(item.global, item.name, item.data, item.itemTag, item.how, a), "")
            << item.what;
    }
    // The instance made before the default preset was stored keeps its own.
    EXPECT_EQ(firstProgram(a).find("Round Trip Default"), std::string::npos) << firstProgram(a);
}

TEST(UserDataPhase, Verify)
{
    SKIP_UNLESS_PHASE("verify");
    Session session;
    std::string error;
    ASSERT_TRUE(session.open(error)) << error;
    IComponent* instances[2] = {session.addInstance(), session.addInstance()};
    ASSERT_TRUE(instances[0] && instances[1]);
    for (const Item& item : userItems())
    {
        // Both instances read the process's one store: read it once per instance,
        // from the sources each time.
        for (int i = 0; i < 2; ++i)
        {
            Bytes got;
            ASSERT_TRUE(session.store().read(item.global, item.name, item.itemTag, got)) << item.what;
            EXPECT_TRUE(got == expected(item)) << item.what << " (" << item.name << "): " << got.size()
                                               << " bytes read, " << expected(item).size() << " written";
        }
    }
    EXPECT_DOUBLE_EQ(session.store().storedUIScale(), 1.75) << "the editor's reading of ui-scale";
    for (IComponent* c : instances)
    {
        EXPECT_NE(firstProgram(c).find("Round Trip Default"), std::string::npos)
            << "program 0 of a new instance: " << firstProgram(c);
    }
}

TEST(UserDataPhase, InterleavedEdits)
{
    SKIP_UNLESS_PHASE("interleave");
    Session session;
    std::string error;
    ASSERT_TRUE(session.open(error)) << error;
    IComponent* instances[2] = {session.addInstance(), session.addInstance()};
    ASSERT_TRUE(instances[0] && instances[1]);
    for (int round = 0; round < kRounds; ++round)
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_EQ(session.store().write(false, kEditItems[i], editRound(i, round), tag("alst"),
                                            BundleStore::Write::kLater, instances[i]),
                      "");
        }
}

TEST(UserDataPhase, VerifyInterleaved)
{
    SKIP_UNLESS_PHASE("verify-interleave");
    Session session;
    std::string error;
    ASSERT_TRUE(session.open(error)) << error;
    ASSERT_TRUE(session.addInstance() && session.addInstance());
    for (int i = 0; i < 2; ++i)
    {
        Bytes got;
        ASSERT_TRUE(session.store().read(false, kEditItems[i], tag("alst"), got));
        EXPECT_TRUE(got == editRound(i, kRounds - 1)) << kEditItems[i] << ": " << got.size() << " bytes";
    }
}

// A user list the audio side reads at start-up, damaged: a bank count with no bank.
const Bytes& damagedList()
{
    static const Bytes bytes = []
    {
        Bytes out;
        putCount(out, 1);
        putCount(out, 1000);
        return out;
    }();
    return bytes;
}

TEST(UserDataPhase, Damage)
{
    SKIP_UNLESS_PHASE("damage");
    Session session;
    std::string error;
    ASSERT_TRUE(session.open(error)) << error;
    ASSERT_EQ(session.store().write(true, "spectrum-presets", damagedList(), tag("alst"),
                                    BundleStore::Write::kNow, nullptr),
              "");
}

TEST(UserDataPhase, VerifyDamaged)
{
    SKIP_UNLESS_PHASE("verify-damaged");
    Session session;
    std::string error;
    ASSERT_TRUE(session.open(error)) << error;
    IComponent* instances[2] = {session.addInstance(), session.addInstance()};
    ASSERT_TRUE(instances[0] && instances[1]) << "a damaged user list stopped the plug-in from loading";
    Bytes got;
    ASSERT_TRUE(session.store().read(true, "spectrum-presets", tag("alst"), got));
    EXPECT_TRUE(got == damagedList()) << "the damaged item was changed: " << got.size() << " bytes";
    EXPECT_DOUBLE_EQ(session.store().storedUIScale(), 1.75);
}

// ---- The parent: runs the phases as fresh processes ---------------------------

class UserDataRoundTrip : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/quorvel-roundtrip-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }

    // This binary on one phase test, with the settings folder; its exit status
    // (kRanNothing when it ran no test), and its output in log.
    int runPhase(const std::string& name, const char* test, std::string& log)
    {
        SelfRun run;
        run.arguments = {std::string("--gtest_filter=UserDataPhase.") + test};
        run.added = {"XDG_CONFIG_HOME=" + m_root + "/config", std::string(kPhaseVar) + "=" + name};
        run.logFile = m_root + "/" + name + ".log";
        return runSelf(run, log);
    }

    // The file of an item below the settings folder.
    std::string itemFile(const std::string& name) const
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root + "/config", ignored))
            if (entry.is_regular_file() && entry.path().filename().string().rfind(name, 0) == 0)
                return entry.path().string();
        return std::string();
    }

    std::string m_root;
};

TEST_F(UserDataRoundTrip, EveryItemInANewProcessInTwoInstances)
{
    std::string log;
    ASSERT_EQ(runPhase("write", "Write", log), 0) << log;
    for (const Item& item : userItems())
    {
        EXPECT_NE(itemFile(item.name), "") << item.what << " has no file";
    }
    EXPECT_EQ(runPhase("verify", "Verify", log), 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
}

// A damaged or lost file fails the reading phase and names the item: the phases
// see what is on the disk, not what a process kept.
TEST_F(UserDataRoundTrip, ADamagedOrLostItemIsNoticed)
{
    struct Fault
    {
        const char* item;
        const char* what;
        bool remove;
    };
    const Fault faults[] = {
        {"ui-palette-cache", "colour palette in use", false},
        {"spectrum-presets", "stored spectrum", true},
        {"user-presets", "user bank with an edited preset", true},
    };
    for (const Fault& fault : faults)
    {
        SCOPED_TRACE(fault.item);
        std::filesystem::remove_all(m_root + "/config");
        std::string log;
        ASSERT_EQ(runPhase("write", "Write", log), 0) << log;
        const std::string file = itemFile(fault.item);
        ASSERT_NE(file, "");
        if (fault.remove)
        {
            ASSERT_TRUE(std::filesystem::remove(file));
        }
        else
        {
            // Another item's valid file in its place: same format, other content.
            const std::string other = itemFile("default-preset");
            ASSERT_NE(other, "");
            std::filesystem::copy_file(other, file, std::filesystem::copy_options::overwrite_existing);
        }
        EXPECT_NE(runPhase("verify", "Verify", log), 0) << log;
        EXPECT_NE(log.find(fault.what), std::string::npos) << log;
    }
}

// A damaged user list of the audio side (stored spectra) loses that list only:
// both instances load, the damaged bytes stay for the user, the rest is intact.
TEST_F(UserDataRoundTrip, ADamagedUserListLeavesThePlugInLoadable)
{
    std::string log;
    ASSERT_EQ(runPhase("write", "Write", log), 0) << log;
    ASSERT_EQ(runPhase("damage", "Damage", log), 0) << log;
    EXPECT_EQ(runPhase("verify-damaged", "VerifyDamaged", log), 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
}

TEST_F(UserDataRoundTrip, InterleavedEditsOfTwoInstancesAreBothKept)
{
    std::string log;
    ASSERT_EQ(runPhase("interleave", "InterleavedEdits", log), 0) << log;
    EXPECT_EQ(runPhase("verify-interleave", "VerifyInterleaved", log), 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
}

} // namespace
