/*
 * Checks attributes that mirror a named item in a store shared by several object trees. storeValue
 * writes the item and posts one argument set for each attribute that follows it, to the bridge of
 * that attribute's tree; the visible value changes only when the bridge's handler runs the set.
 * The fixture builds two trees with a bridge each, and the tests pump the bridges by hand. A
 * typical test therefore creates attributes, stores a value, looks at the queues, pumps, and
 * compares the values.
 */
#include "Core/App/CSharedAttribute.h"

#include "Core/Objects/CObjectEventBridge.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/App/CSystem.h"

#include "ObjectFixture.h"
#include "StreamTestUtil.h"
#include "Support/ConfigFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace zun;
using zuntest::CProbe;
using zuntest::str;

namespace
{

namespace fs = std::filesystem;

// Posted argument sets wait until the test pumps them on this thread.
class CTestBridge : public CObjectEventBridge
{
public:
    CError* postEvent(CAttrMap& args) override
    {
        // push_back copies the set, so the queue does not depend on the caller's object.
        posted.push_back(args);
        return nullptr;
    }
    void pump()
    {
        // Takes the queue away before running it. A handler that posts again then adds to the
        // fresh queue, not to the vector being walked, and its set waits for the next pump.
        std::vector<CAttrMap> batch;
        batch.swap(posted);
        for (CAttrMap& args : batch)
        {
            // A handler that fails on arrival is a failure of the test, not noise.
            CString text;
            if (takeErrorText(handler->runBridgedEvent(args), text, true))
                ADD_FAILURE() << "a bridged handler failed:\n" << CUTF8Buffer(text).c_str();
        }
    }

    // Set by attachBridge; pump needs it as soon as something is queued.
    CObjectEventBridgeHandler* handler = nullptr;
    std::vector<CAttrMap> posted;
};

// The creator registry belongs to the process and refuses a name it already has, so only the first
// fixture registers the table.
void registerCreators()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static const CCreatorEntry table[] = {
        creatorEntry<CSharedAttribute>("core:shared-attribute"),
        creatorEntry<CObjectEventBridgeHandler>("test:shared-attr-bridge-handler"),
        kEndOfCreators,
    };
    deleteError(registerCreatorTable(table));
}

// Two plug-in instances (two roots, each with its own bridge) over the process's
// stores, which live in a temporary XDG_CONFIG_HOME for the test.
class SharedAttributeTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        // The bundle folder is a global, so its value is put aside here, emptied for the test and
        // put back in TearDown.
        savedBundleFolder = g_bundleFolder;
        g_bundleFolder = g_emptyString;
        // Must come before any shared attribute is created, because a new attribute reads its
        // start value from the store.
        ASSERT_TRUE(config.open());

        ObjectTreeFixture::SetUp();
        registerCreators();
        auto* info = new CRootObjectInfo;
        info->init();
        root2 = new CObject;
        root2->initRoot(info);
        attachBridge(root, bridge1);
        attachBridge(root2, bridge2);
    }
    void TearDown() override
    {
        // Both trees go before the configuration folder that their stores use is closed.
        root2->release();
        ObjectTreeFixture::TearDown();
        config.close();
        g_bundleFolder = savedBundleFolder;
    }

    // The handler is added as a child of the tree, while the bridge stays a member of the fixture.
    // Sets are run on the current thread, the one that calls pump.
    void attachBridge(CObject* top, CTestBridge& bridge)
    {
        bridge.handler =
            static_cast<CObjectEventBridgeHandler*>(add(top, "test:shared-attr-bridge-handler", "bridge"));
        top->setOwnEventBridge(&bridge, CThreadId::current());
    }

    // An empty dataName leaves the item named after the object. The default of 100 is what the
    // tests see until something has been stored.
    CSharedAttribute* addShared(CObject* parent, const char* name, const char* storage,
                                const char* dataName = "")
    {
        return static_cast<CSharedAttribute*>(add(parent, "core:shared-attribute", name,
                                                  {{"storage-type", storage},
                                                   {"attribute", "value"},
                                                   {"data-name", dataName},
                                                   {"def-value", "100"}}));
    }

    void pumpAll()
    {
        bridge1.pump();
        bridge2.pump();
    }

    static std::string value(CObject* object) { return str(object->getAttrString("value")); }

    // Items of the "local" store are files in this folder, one per item. The path ends in a slash
    // so that tests can append the item's name.
    std::string localFolder() const { return config.path() + "/Brelmont/Audio Plug-Ins/Quorvel/"; }

    zuntest::CConfigFolder config;
    CString savedBundleFolder;
    CObject* root2 = nullptr;
    CTestBridge bridge1, bridge2;
};

TEST_F(SharedAttributeTest, StartsWithTheDefaultAndEveryInstanceFollowsAStore)
{
    CSharedAttribute* a = addShared(root, "ui-scale", "local");
    CSharedAttribute* b = addShared(root2, "ui-scale", "local");
    // Has another object name but the same item, so it must follow the writes of the other two.
    CSharedAttribute* c = addShared(root2, "other-scale", "local", "ui-scale");
    EXPECT_EQ(value(a), "100");
    EXPECT_EQ(value(b), "100");

    expectOk(a->storeValue(CString("1")));
    // Nothing changes until the bridges deliver, the writer included.
    EXPECT_EQ(value(a), "100");
    // One set per attribute: a is alone in the first tree, b and c share the second.
    EXPECT_EQ(bridge1.posted.size(), 1u);
    EXPECT_EQ(bridge2.posted.size(), 2u);
    pumpAll();
    EXPECT_EQ(value(a), "1");
    EXPECT_EQ(value(b), "1");
    EXPECT_EQ(value(c), "1");

    // A shared attribute made later starts from the stored text.
    CSharedAttribute* d = addShared(root, "ui-scale#2", "local", "ui-scale");
    // No pump is needed, since the value is read from the store during creation.
    EXPECT_EQ(value(d), "1");
}

TEST_F(SharedAttributeTest, AWriteFromAnotherThreadArrivesThroughTheBridges)
{
    CSharedAttribute* a = addShared(root, "ui-scale", "global");
    CSharedAttribute* b = addShared(root2, "ui-scale", "global");
    // join ends the writing thread before the queues are read, so the test bridges need no lock.
    // The writer belongs to the second tree, yet the first must see the value too.
    std::thread([b] { EXPECT_EQ(b->storeValue(CString("75")), nullptr); }).join();
    pumpAll();
    EXPECT_EQ(value(a), "75");
    EXPECT_EQ(value(b), "75");
}

TEST_F(SharedAttributeTest, TheItemIsNamedAfterTheObjectUnlessDataNameIsGiven)
{
    CSharedAttribute* plain = addShared(root, "ui-scale", "local");
    CSharedAttribute* named = addShared(root, "zoom", "local", "zoom-item");
    EXPECT_EQ(str(plain->dataName()), "ui-scale");
    // The first write creates the item's file, so the file names show which name each attribute
    // took.
    expectOk(plain->storeValue(CString("2")));
    expectOk(named->storeValue(CString("3")));
    EXPECT_TRUE(fs::is_regular_file(localFolder() + "ui-scale"));
    EXPECT_TRUE(fs::is_regular_file(localFolder() + "zoom-item"));
    EXPECT_FALSE(fs::exists(localFolder() + "zoom"));
}

TEST_F(SharedAttributeTest, TheSameItemInAnotherStoreIsIndependent)
{
    CSharedAttribute* local = addShared(root, "ui-scale", "local");
    CSharedAttribute* group = addShared(root2, "ui-scale", "group");
    // Both attributes use the item name "ui-scale", but in different stores. The empty second
    // queue shows that nothing was sent, not merely that it was ignored.
    expectOk(local->storeValue(CString("5")));
    EXPECT_TRUE(bridge2.posted.empty());
    pumpAll();
    EXPECT_EQ(value(local), "5");
    EXPECT_EQ(value(group), "100");
}

TEST_F(SharedAttributeTest, BindingsOfTheMirroredAttributeFollow)
{
    addShared(root, "ui-scale", "local");
    CProbe* probe = static_cast<CProbe*>(add(root, "test:probe", "view", {{"value", "{*/ui-scale value}"}}));
    // Drops what was recorded while the probe was set up, so that the journal holds just the
    // change under test.
    CProbe::journal.clear();
    CSharedAttribute* other = addShared(root2, "ui-scale", "local");
    expectOk(other->storeValue(CString("150")));
    pumpAll();
    EXPECT_EQ(str(probe->getAttrString("value")), "150");
    EXPECT_EQ(CProbe::journal, (std::vector<std::string>{"set value=150"}));
}

TEST_F(SharedAttributeTest, AfterUninitWritesPostNothing)
{
    CSharedAttribute* a = addShared(root, "ui-scale", "local");
    CSharedAttribute* b = addShared(root2, "ui-scale", "local");
    // Once released, b must have left the store's followers; a set posted for it would later be
    // run for an object that is gone.
    b->release();
    expectOk(a->storeValue(CString("9")));
    EXPECT_EQ(bridge1.posted.size(), 1u);
    EXPECT_TRUE(bridge2.posted.empty());
    pumpAll();
    EXPECT_EQ(value(a), "9");
}

TEST_F(SharedAttributeTest, AStoreThatCannotWriteReportsAndKeepsTheValue)
{
    CSharedAttribute* a = addShared(root, "ui-scale", "local");
    // A file where the store's folder would be made.
    zuntest::writeWholeFile(config.path() + "/Brelmont", zuntest::Bytes{1});
    // The store cannot make its folder below a plain file. The write fails before anything is
    // posted, so the value stays at the default.
    CError* e = a->storeValue(CString("7"));
    ASSERT_NE(e, nullptr);
    CString text;
    takeErrorText(e, text, true);
    EXPECT_NE(str(text).find(str(a->getFullName())), std::string::npos) << str(text);
    EXPECT_TRUE(bridge1.posted.empty());
    EXPECT_EQ(value(a), "100");
}

struct BadConfigCase
{
    const char* label;
    const char* storage;
    const char* attribute;
    const char* message;
};

// Without this, the framework prints the raw bytes of the struct, which hold pointers that can
// differ between runs.
void PrintTo(const BadConfigCase& c, std::ostream* os)
{
    *os << c.label;
}

// Storage types are compared with their case, so "Local" is as unknown as "user".
const BadConfigCase kBadConfigCases[] = {
    {"CapitalisedStorage", "Local", "value", "Invalid storage type \"Local\" specified."},
    {"EmptyStorage", "", "value", "Invalid storage type \"\" specified."},
    {"UnknownStorage", "user", "value", "Invalid storage type \"user\" specified."},
    {"NoAttribute", "local", "", "No attached attribute name specified."},
};

class SharedAttributeConfigTest : public SharedAttributeTest,
                                  public testing::WithParamInterface<BadConfigCase>
{
};

TEST_P(SharedAttributeConfigTest, InitFailsWithTheObjectsName)
{
    CObject* object = nullptr;
    // The last argument is false, so the child is not initialised yet. The attributes can be set
    // first, and init is called by hand to get hold of its error.
    expectOk(root->addChild(object, "core:shared-attribute", "ui-scale", false));
    expectOk(object->setAttr("storage-type", GetParam().storage, false));
    expectOk(object->setAttr("attribute", GetParam().attribute, false));
    CError* e = object->init();
    ASSERT_NE(e, nullptr);
    CString text;
    takeErrorText(e, text, true);
    const std::string lines = str(text);
    EXPECT_EQ(lines.rfind(std::string("@zunstr_CSharedAttribute_init_"), 0), std::string::npos)
        << "the identifier is not part of the message";
    // The first line carries the message alone; the object's full name follows later, after " //
    // ".
    EXPECT_EQ(lines.substr(0, lines.find('\n')), GetParam().message);
    EXPECT_NE(lines.find(" // " + str(object->getFullName())), std::string::npos) << lines;
}

INSTANTIATE_TEST_SUITE_P(Config, SharedAttributeConfigTest, testing::ValuesIn(kBadConfigCases),
                         [](const testing::TestParamInfo<BadConfigCase>& info)
                         { return std::string(info.param.label); });

} // namespace
