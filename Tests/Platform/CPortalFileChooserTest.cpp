/*
 * Runs the portal file chooser against a fake portal on a private session bus, with fake
 * command-line choosers on its search path. A test scripts the portal's reply, starts a request
 * and pumps the loop until the answer callback has run; then it compares the answer with the call
 * the portal recorded. When the portal cannot serve a request, the command chooser has to take
 * over. Destroying a chooser in the middle of a request must close that request on the bus and
 * must not call back. The decoding of file URIs is also tested alone, without a bus.
 */
#include "Support/Eventually.h"
#include "Platform/CPortalFileChooser.h"

#include "FakePortal.h"
#include "FileChooserTestSupport.h"

#include "Platform/CCommandFileChooser.h"

#include <map>
#include <thread>

using namespace zun::platform;
using choosertest::Call;
using choosertest::CFakePortal;
using choosertest::CStandIns;
using choosertest::pumpUntil;

namespace
{

using Kind = CFileChooserAnswer::Kind;

class PortalChooserTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP leaves SetUp and keeps the test body from running, so no test starts without
        // the bus it needs.
        if (const std::string reason = choosertest::portalSkipReason(); !reason.empty())
            GTEST_SKIP() << reason;
        ASSERT_TRUE(CPortalFileChooser::libraryAvailable()) << "libdbus-1.so.3 could not be loaded";
        ASSERT_TRUE(bus.start(standIns.dir()));
    }
    void TearDown() override
    {
        // Choosers are local to the test bodies and gone by now, so any handler or timer still
        // counted was left behind by one of them.
        EXPECT_EQ(loop.handlers(), 0);
        EXPECT_EQ(loop.timers(), 0);
        // The portal is connected to the bus, so it has to go before the bus stops.
        portal.reset();
        bus.stop();
    }

    // Starts the fake portal on the running bus. It is called before the request, because a
    // chooser that finds no portal falls back.
    void servePortal(CFakePortal::Script script)
    {
        portal = std::make_unique<CFakePortal>(bus.address(), std::move(script));
    }

    struct Result
    {
        bool done = false;
        CFileChooserAnswer answer;
    };
    // Runs one request to its answer.
    Result ask(CPortalFileChooser& chooser, const CFileChooserRequest& request)
    {
        Result r;
        // The callback writes to a local variable, so this function must not return while the
        // request can still answer; pumpUntil waits for done.
        EXPECT_TRUE(chooser.start(request,
                                  [&r](CFileChooserAnswer a)
                                  {
                                      r.answer = std::move(a);
                                      r.done = true;
                                  }));
        EXPECT_TRUE(pumpUntil(loop, r.done));
        return r;
    }

    choosertest::CCountingLoop loop;
    CStandIns standIns;
    choosertest::CPrivateSessionBus bus;
    std::unique_ptr<CFakePortal> portal;
    uint64_t resolvedFrom = 0;
    // Records which window it was asked about and returns a fixed other one, so a test can tell
    // that the chooser passes on the resolved window and not the one from the request.
    CParentResolver resolver = [this](uint64_t w)
    {
        resolvedFrom = w;
        return uint64_t(0xabc0);
    };
};

CFileChooserRequest saveRequest()
{
    CFileChooserRequest r;
    r.mode = CFileChooserMode::kSave;
    r.folder = "/tmp/start here";
    r.name = "Preset 1.cpf";
    r.filters = {{"cpf", "Compressed preset files"}};
    r.parentWindow = 0x42;
    return r;
}

TEST_F(PortalChooserTest, SaveCarriesEverythingAndDecodesTheAnswer)
{
    servePortal({.uris = {"file:///tmp/a%20b/%C3%A9.cpf"}});
    CPortalFileChooser chooser(loop, resolver, standIns.searchPath());
    const Result r = ask(chooser, saveRequest());
    EXPECT_EQ(r.answer.kind, Kind::kPaths);
    // %20 becomes a space, and %C3%A9 becomes the two bytes that encode é in UTF-8.
    EXPECT_EQ(r.answer.paths, std::vector<std::string>{"/tmp/a b/\xc3\xa9.cpf"});
    EXPECT_FALSE(chooser.fellBack());
    EXPECT_EQ(resolvedFrom, 0x42u);

    const std::vector<Call> calls = portal->calls();
    ASSERT_EQ(calls.size(), 1u);
    const Call& c = calls[0];
    EXPECT_EQ(c.method, "SaveFile");
    // The resolver's 0xabc0 in hexadecimal without a prefix, not the 0x42 of the request.
    EXPECT_EQ(c.parent, "x11:abc0");
    std::map<std::string, std::string> options = c.options;
    // Chosen by the chooser at run time, so it is only required to be there. It is then erased so
    // that the remaining options can be compared as a whole, which also catches extra ones.
    EXPECT_FALSE(options["handle_token"].empty());
    options.erase("handle_token");
    // The single extension "cpf" yields a lower-case and an upper-case pattern, as the patterns
    // are matched with regard to case.
    const std::map<std::string, std::string> expected{
        {"modal", "true"},
        {"filters", "Compressed preset files:0 *.cpf,0 *.CPF,;"},
        {"current_name", "Preset 1.cpf"},
        {"current_folder", "/tmp/start here"},
    };
    EXPECT_EQ(options, expected);
    // A request that was answered is finished and must not be closed as well.
    EXPECT_TRUE(portal->closed().empty());
}

struct ModeCase
{
    const char* label;
    CFileChooserMode mode;
    bool several;
    int version;
    std::map<std::string, std::string> options; // without handle_token and filters
};

class PortalChooserMode : public PortalChooserTest, public testing::WithParamInterface<ModeCase>
{
};

TEST_P(PortalChooserMode, OptionsFollowTheModeAndVersion)
{
    const ModeCase& c = GetParam();
    servePortal({.version = c.version, .uris = {"file:///x/y", "file://localhost/x/z"}});
    // Without a resolver the parent window is sent as an empty string.
    CPortalFileChooser chooser(loop, {}, standIns.searchPath());
    CFileChooserRequest request;
    request.mode = c.mode;
    request.several = c.several;
    // Folder and name are set in every row, though only the version 4 row expects the folder and
    // none expects the name. The whole-map comparison would show either of them sent by mistake.
    request.folder = "/start";
    request.name = "ignored when opening";
    const Result r = ask(chooser, request);
    EXPECT_EQ(r.answer.paths, (std::vector<std::string>{"/x/y", "/x/z"}));
    const std::vector<Call> calls = portal->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "OpenFile");
    EXPECT_EQ(calls[0].parent, "");
    std::map<std::string, std::string> options = calls[0].options;
    options.erase("handle_token");
    EXPECT_EQ(options, c.options);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortalChooserMode,
    testing::Values(
        ModeCase{"OpenSeveralV4",
                 CFileChooserMode::kOpen,
                 true,
                 4,
                 {{"modal", "true"}, {"multiple", "true"}, {"current_folder", "/start"}}},
        ModeCase{"OpenV3HasNoFolder",
                 CFileChooserMode::kOpen,
                 false,
                 3,
                 {{"modal", "true"}, {"multiple", "false"}}},
        ModeCase{
            "FolderV3", CFileChooserMode::kFolder, false, 3, {{"modal", "true"}, {"directory", "true"}}}),
    [](const auto& info) { return std::string(info.param.label); });

struct AnswerCase
{
    const char* label;
    uint32_t response;
    std::vector<std::string> uris;
    Kind kind;
};

class PortalChooserAnswer : public PortalChooserTest, public testing::WithParamInterface<AnswerCase>
{
};

TEST_P(PortalChooserAnswer, OnlyLocalFilesAreTaken)
{
    const AnswerCase& c = GetParam();
    servePortal({.response = c.response, .uris = c.uris});
    CPortalFileChooser chooser(loop, {}, standIns.searchPath());
    CFileChooserRequest request;
    const Result r = ask(chooser, request);
    EXPECT_EQ(r.answer.kind, c.kind);
    // The cancelled row sends a valid URI along with its response; it must not show up in the
    // answer.
    if (c.kind != Kind::kPaths)
    {
        EXPECT_TRUE(r.answer.paths.empty());
    }
}

// The response decides first: 1 is a cancel and 2 a failure. With 0 each URI has to be a local
// file, and a single bad one refuses the whole answer, so the caller never gets part of a
// selection. An empty list counts as a cancel.
INSTANTIATE_TEST_SUITE_P(
    Table, PortalChooserAnswer,
    testing::Values(AnswerCase{"HttpIsRefused", 0, {"http://example.invalid/a.cpf"}, Kind::kFailure},
                    AnswerCase{
                        "OneBadUriRefusesAll", 0, {"file:///ok", "file://other-host/x"}, Kind::kFailure},
                    AnswerCase{"ResponseOneIsCancel", 1, {"file:///x"}, Kind::kCancel},
                    AnswerCase{"ResponseTwoIsFailure", 2, {}, Kind::kFailure},
                    AnswerCase{"NoUrisIsCancel", 0, {}, Kind::kCancel}),
    [](const auto& info) { return std::string(info.param.label); });

class PortalChooserFallback : public PortalChooserTest, public testing::WithParamInterface<int>
{
};

// 0: an error reply, 1: no portal on the bus, 2: a folder on a portal without "directory".
TEST_P(PortalChooserFallback, TheCommandChooserServesTheRequest)
{
    // Value 1 starts no portal at all, so the bus is there but nobody answers under the portal's
    // name.
    if (GetParam() == 0)
        servePortal({.errorReply = true});
    else if (GetParam() == 2)
        servePortal({.version = 2});
    standIns.install("zenity", "/from/zenity\n", 0);
    CPortalFileChooser chooser(loop, {}, standIns.searchPath());
    CFileChooserRequest request = saveRequest();
    if (GetParam() == 2)
        request.mode = CFileChooserMode::kFolder;
    const Result r = ask(chooser, request);
    EXPECT_TRUE(chooser.fellBack());
    EXPECT_EQ(r.answer.kind, Kind::kPaths);
    // The line break that ends the program's output is not part of the path.
    EXPECT_EQ(r.answer.paths, std::vector<std::string>{"/from/zenity"});
    // One line for each program started: zenity ran exactly once.
    EXPECT_EQ(standIns.programs(), "zenity\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, PortalChooserFallback, testing::Values(0, 1, 2));

TEST_F(PortalChooserTest, CancelClosesThePortalsRequestAndNeverAnswers)
{
    servePortal({.hold = true});
    // Declared outside the block, since the callback refers to it and must still have a valid
    // target if it were called late.
    bool done = false;
    {
        // The block ends the chooser's life while the request is open; its destructor is what
        // cancels.
        CPortalFileChooser chooser(loop, {}, standIns.searchPath());
        ASSERT_TRUE(chooser.start(saveRequest(), [&done](CFileChooserAnswer) { done = true; }));
        zuntest::eventually([&] { return !portal->calls().empty(); }, [&] { loop.pump(); });
        ASSERT_EQ(portal->calls().size(), 1u);
        // Up to 40 ms of pumping, so that the chooser has its reply and is waiting for the user's
        // choice when it is destroyed.
        for (int i = 0; i < 20; ++i) // the call's reply arrives
        {
            loop.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(chooser.isRunning());
        EXPECT_EQ(loop.handlers(), 1);
    }
    // The close message travels over the bus to the portal, so it may arrive some time after the
    // destructor has returned.
    ASSERT_TRUE(portal->waitForClose());
    const std::vector<std::string> closed = portal->closed();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_NE(closed[0].find("/org/freedesktop/portal/desktop/request/"), std::string::npos);
    // The last part of the closed request's path is the token the chooser sent with the call,
    // which ties the close to this very request.
    EXPECT_EQ(closed[0].substr(closed[0].rfind('/') + 1), portal->calls()[0].options.at("handle_token"));
    // Gives a stray answer the chance to arrive before done is checked.
    for (int i = 0; i < 5; ++i)
        loop.pump();
    EXPECT_FALSE(done);
}

struct UriCase
{
    const char* uri;
    bool ok;
    const char* path;
};

class FileUri : public testing::TestWithParam<UriCase>
{
};

// The decoded path is compared only on success; what a refused URI leaves in it is not laid down
// here.
TEST_P(FileUri, LocalPathsOnly)
{
    std::string path;
    EXPECT_EQ(localPathOfFileUri(GetParam().uri, path), GetParam().ok);
    if (GetParam().ok)
    {
        EXPECT_EQ(path, GetParam().path);
    }
}

// The scheme is matched without regard to case, and the host may be empty or localhost. %2f
// decodes to a slash. Refused are %00, which would cut the path short as a C string, the
// incomplete %4, the non-hexadecimal %zz, a query after "?", and URIs without a path.
INSTANTIATE_TEST_SUITE_P(
    Table, FileUri,
    testing::Values(UriCase{"file:///tmp/a%20b/%C3%A9.cpf", true, "/tmp/a b/\xc3\xa9.cpf"},
                    UriCase{"FILE:///x", true, "/x"}, UriCase{"file://localhost/x%2fy", true, "/x/y"},
                    UriCase{"file://host/x", false, ""}, UriCase{"http://x/y", false, ""},
                    UriCase{"file:///a%00b", false, ""}, UriCase{"file:///a%4", false, ""},
                    UriCase{"file:///a%zz", false, ""}, UriCase{"file:///a?b", false, ""},
                    UriCase{"file:", false, ""}, UriCase{"file://", false, ""}));

} // namespace
