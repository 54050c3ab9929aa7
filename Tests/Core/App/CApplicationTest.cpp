/*
 * Checks how an application object starts up, loads the process-wide shared object, creates
 * numbered roots and shuts down. The fixture installs a recording console as log sink before it
 * creates the application, so the tests can compare log lines as well as returned errors. A null
 * CError pointer means success, and takeErrorText turns an error into text. The shared object sits
 * in a global that survives the test body, so teardown releases it and clears the pointer for the
 * next test.
 */
#include "Core/App/CApplication.h"
#include "Core/Files/CResourceReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zun
{
extern const CResourceTableEntry g_productResources[];
}

using namespace zun;

namespace
{

std::string str(const CString& s)
{
    return std::string(CUTF8Buffer(s).c_str());
}

class RecordingConsole : public CConsole
{
public:
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }
    bool has(const std::string& prefix) const
    {
        // rfind with start 0 can only match at the very front, so this is a prefix test. It lets a
        // test check a line such as "init time: " without knowing the measured time behind it.
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    std::vector<std::string> lines;
};

// Application init changes process-wide registries: each test starts and ends
// without a shared object, and its creator names are its own.
class ApplicationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A leftover shared object would make initSharedObject fail with "already exists", so the
        // test body must not run then.
        ASSERT_EQ(g_sharedObject, nullptr);
        setLogConsole(&console);
        app = new CApplication;
    }
    void TearDown() override
    {
        // finalize writes to the log, so it runs while the console is still installed. The console
        // is a member of the fixture and has to be detached before the fixture goes.
        app->finalize();
        setLogConsole(nullptr);
        if (g_sharedObject)
            g_sharedObject->release();
        g_sharedObject = nullptr;
    }

    RecordingConsole console;
    CApplication* app = nullptr;
};

TEST_F(ApplicationTest, InitRegistersTablesAndLoadsTheSharedDocument)
{
    // The second entry repeats the first. Registration stops there, so "app:t3-a" stays known and
    // "app:t3-c" is not reached.
    static const CCreatorEntry t3[] = {
        {"app:t3-a", &CObject::createPlainObject, &CObject::initHandlerTable},
        {"app:t3-a", &CObject::createPlainObject, &CObject::initHandlerTable},
        {"app:t3-c", &CObject::createPlainObject, &CObject::initHandlerTable},
        kEndOfCreators,
    };
    static const CCreatorEntry t4[] = {{"app:t4", &CObject::createPlainObject, &CObject::initHandlerTable},
                                       kEndOfCreators};
    CApplicationSetup setup;
    setup.tables[2] = t3;
    setup.tables[3] = t4;
    setup.resources = g_productResources;
    // The duplicate creator is only logged; init still returns null.
    EXPECT_EQ(app->init(setup), nullptr);

    EXPECT_EQ(console.lines.front(), "Initializing application...");
    EXPECT_TRUE(console.has("Creator for 'app:t3-a' has already been registered."));
    EXPECT_TRUE(console.has("loadXMLData \"SharedData.xml\" init time: "));
    EXPECT_NE(findCreator("app:t3-a"), nullptr);
    EXPECT_EQ(findCreator("app:t3-c"), nullptr); // the rest of the table stays unregistered
    EXPECT_NE(findCreator("app:t4"), nullptr);   // later tables still register
    ASSERT_NE(g_sharedObject, nullptr);
    EXPECT_NE(g_sharedObject->findChild("project"), nullptr);
    EXPECT_EQ(g_sharedObject->objectId(), 0xFFFFFFFFu);

    CString text;
    ASSERT_TRUE(takeErrorText(app->initSharedObject(""), text, false));
    EXPECT_EQ(str(text), "Shared object already exists.\n");
}

TEST_F(ApplicationTest, InitSucceedsWhenTheSharedDocumentIsMissing)
{
    CApplicationSetup setup;
    setup.sharedDocument = "NoSuchDocument.xml";
    EXPECT_EQ(app->init(setup), nullptr);
    EXPECT_GT(console.lines.size(), 1u); // the load error went to the log
    EXPECT_NE(g_sharedObject, nullptr);
}

TEST_F(ApplicationTest, RootsAreNumberedAndNeedASharedObject)
{
    CObject* root = nullptr;
    CString text;
    ASSERT_TRUE(takeErrorText(app->initRootObject(root, ""), text, false));
    EXPECT_EQ(str(text), "No shared object created.\n");
    EXPECT_EQ(root, nullptr);

    EXPECT_EQ(app->initSharedObject(""), nullptr);
    CObject* a = nullptr;
    CObject* b = nullptr;
    ASSERT_EQ(app->initRootObject(a, ""), nullptr);
    ASSERT_EQ(app->initRootObject(b, ""), nullptr);
    EXPECT_EQ(a->state(), CObject::kChildsDone);
    // Only the difference is compared, so the test does not depend on where the numbering stands
    // when it starts.
    EXPECT_EQ(b->getRootId(), a->getRootId() + 1);
    EXPECT_FALSE(a->isReadOnly());

    // A root whose document fails is released and not stored.
    CObject* failed = nullptr;
    CError* e = app->initRootObject(failed, "NoSuchDocument.xml");
    ASSERT_NE(e, nullptr);
    deleteError(e);
    EXPECT_EQ(failed, nullptr);
    a->release();
    b->release();
}

TEST_F(ApplicationTest, FinalizeLogs)
{
    // TearDown finalizes whatever app points to, so a fresh application takes the place of the
    // finalized one below.
    app->finalize();
    EXPECT_EQ(console.lines.back(), "Finalizing application...");
    app = new CApplication;
}

} // namespace
