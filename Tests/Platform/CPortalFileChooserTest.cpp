#include "Platform/CPortalFileChooser.h"

#include "FileChooserTestSupport.h"

#include "Platform/CCommandFileChooser.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

extern char** environ;

using namespace zun::platform;
using choosertest::CStandIns;
using choosertest::pumpUntil;

namespace
{

using Kind = CFileChooserAnswer::Kind;

// What the fake portal saw of one call.
struct Call
{
    std::string method;
    std::string parent;
    std::string title;
    std::map<std::string, std::string> options; // booleans as "true"/"false"
};

// Serves org.freedesktop.portal.Desktop's FileChooser on the test's bus from a
// thread of its own, as a desktop would from another process.
class CFakePortal
{
public:
    struct Script
    {
        int version = 4;         // -1: the version property is missing
        bool errorReply = false; // the chooser call fails
        bool hold = false;       // no Response until Close
        uint32_t response = 0;
        std::vector<std::string> uris;
    };

    explicit CFakePortal(const std::string& address, Script script)
        : m_script(std::move(script))
    {
        DBusError error;
        dbus_error_init(&error);
        m_connection = dbus_connection_open_private(address.c_str(), &error);
        if (m_connection && dbus_bus_register(m_connection, &error))
            dbus_bus_request_name(m_connection, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &error);
        EXPECT_FALSE(dbus_error_is_set(&error)) << (error.message ? error.message : "");
        dbus_error_free(&error);
        if (!m_connection)
            return;
        dbus_connection_set_exit_on_disconnect(m_connection, false);
        dbus_connection_add_filter(m_connection, &CFakePortal::onMessage, this, nullptr);
        m_thread = std::thread(
            [this]
            {
                while (!m_stop.load() && dbus_connection_read_write_dispatch(m_connection, 10))
                {
                }
            });
    }
    ~CFakePortal()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_connection)
        {
            dbus_connection_close(m_connection);
            dbus_connection_unref(m_connection);
        }
    }

    std::vector<Call> calls() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_calls;
    }
    std::vector<std::string> closed() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_closed;
    }
    // Waits up to two seconds for a Close.
    bool waitForClose() const
    {
        for (int i = 0; i < 400; ++i)
        {
            if (!closed().empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

private:
    static std::string readVariant(DBusMessageIter& variant)
    {
        const int type = dbus_message_iter_get_arg_type(&variant);
        if (type == DBUS_TYPE_BOOLEAN)
        {
            dbus_bool_t b = false;
            dbus_message_iter_get_basic(&variant, &b);
            return b ? "true" : "false";
        }
        if (type == DBUS_TYPE_STRING)
        {
            const char* s = nullptr;
            dbus_message_iter_get_basic(&variant, &s);
            return s;
        }
        if (type != DBUS_TYPE_ARRAY)
            return "?";
        DBusMessageIter list;
        dbus_message_iter_recurse(&variant, &list);
        if (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_BYTE)
        {
            const char* bytes = nullptr;
            int n = 0;
            dbus_message_iter_get_fixed_array(&list, &bytes, &n);
            return n > 0 && bytes[n - 1] == 0 ? std::string(bytes, size_t(n - 1)) : "<not terminated>";
        }
        // a(sa(us)): "descr:kind glob,kind glob;..."
        std::string out;
        for (; dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRUCT; dbus_message_iter_next(&list))
        {
            DBusMessageIter filter, patterns;
            dbus_message_iter_recurse(&list, &filter);
            const char* descr = nullptr;
            dbus_message_iter_get_basic(&filter, &descr);
            out += std::string(descr) + ":";
            dbus_message_iter_next(&filter);
            dbus_message_iter_recurse(&filter, &patterns);
            for (; dbus_message_iter_get_arg_type(&patterns) == DBUS_TYPE_STRUCT;
                 dbus_message_iter_next(&patterns))
            {
                DBusMessageIter pattern;
                dbus_message_iter_recurse(&patterns, &pattern);
                dbus_uint32_t kind = 9;
                const char* glob = nullptr;
                dbus_message_iter_get_basic(&pattern, &kind);
                dbus_message_iter_next(&pattern);
                dbus_message_iter_get_basic(&pattern, &glob);
                out += std::to_string(kind) + " " + glob + ",";
            }
            out += ";";
        }
        return out;
    }

    static DBusHandlerResult onMessage(DBusConnection* c, DBusMessage* m, void* user)
    {
        auto* self = static_cast<CFakePortal*>(user);
        if (dbus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get"))
        {
            DBusMessage* reply = nullptr;
            if (self->m_script.version < 0)
                reply = dbus_message_new_error(m, "org.freedesktop.DBus.Error.UnknownProperty", "no version");
            else
            {
                reply = dbus_message_new_method_return(m);
                DBusMessageIter it, variant;
                dbus_message_iter_init_append(reply, &it);
                dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "u", &variant);
                dbus_uint32_t v = dbus_uint32_t(self->m_script.version);
                dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &v);
                dbus_message_iter_close_container(&it, &variant);
            }
            dbus_connection_send(c, reply, nullptr);
            dbus_message_unref(reply);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        if (dbus_message_is_method_call(m, "org.freedesktop.portal.Request", "Close"))
        {
            std::lock_guard<std::mutex> guard(self->m_mutex);
            self->m_closed.emplace_back(dbus_message_get_path(m));
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        const bool open = dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile");
        const bool save = dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "SaveFile");
        if (!open && !save)
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        Call call;
        call.method = open ? "OpenFile" : "SaveFile";
        DBusMessageIter it, dict;
        dbus_message_iter_init(m, &it);
        const char* s = nullptr;
        dbus_message_iter_get_basic(&it, &s);
        call.parent = s;
        dbus_message_iter_next(&it);
        dbus_message_iter_get_basic(&it, &s);
        call.title = s;
        dbus_message_iter_next(&it);
        dbus_message_iter_recurse(&it, &dict);
        for (; dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; dbus_message_iter_next(&dict))
        {
            DBusMessageIter entry, variant;
            dbus_message_iter_recurse(&dict, &entry);
            const char* key = nullptr;
            dbus_message_iter_get_basic(&entry, &key);
            dbus_message_iter_next(&entry);
            dbus_message_iter_recurse(&entry, &variant);
            call.options[key] = readVariant(variant);
        }
        {
            std::lock_guard<std::mutex> guard(self->m_mutex);
            self->m_calls.push_back(call);
        }
        if (self->m_script.errorReply)
        {
            DBusMessage* reply =
                dbus_message_new_error(m, "org.freedesktop.portal.Error.Failed", "no back end");
            dbus_connection_send(c, reply, nullptr);
            dbus_message_unref(reply);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        std::string sender = dbus_message_get_sender(m) + 1;
        for (char& ch : sender)
            if (ch == '.')
                ch = '_';
        const std::string handle =
            "/org/freedesktop/portal/desktop/request/" + sender + "/" + call.options["handle_token"];
        DBusMessage* reply = dbus_message_new_method_return(m);
        const char* path = handle.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
        dbus_connection_send(c, reply, nullptr);
        dbus_message_unref(reply);
        if (self->m_script.hold)
            return DBUS_HANDLER_RESULT_HANDLED;

        DBusMessage* signal = dbus_message_new_signal(path, "org.freedesktop.portal.Request", "Response");
        DBusMessageIter out, results, entry, variant, uris;
        dbus_message_iter_init_append(signal, &out);
        dbus_uint32_t response = self->m_script.response;
        dbus_message_iter_append_basic(&out, DBUS_TYPE_UINT32, &response);
        dbus_message_iter_open_container(&out, DBUS_TYPE_ARRAY, "{sv}", &results);
        dbus_message_iter_open_container(&results, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
        const char* key = "uris";
        dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
        dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "as", &variant);
        dbus_message_iter_open_container(&variant, DBUS_TYPE_ARRAY, "s", &uris);
        for (const std::string& u : self->m_script.uris)
        {
            const char* p = u.c_str();
            dbus_message_iter_append_basic(&uris, DBUS_TYPE_STRING, &p);
        }
        dbus_message_iter_close_container(&variant, &uris);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&results, &entry);
        dbus_message_iter_close_container(&out, &results);
        dbus_connection_send(c, signal, nullptr);
        dbus_message_unref(signal);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    Script m_script;
    DBusConnection* m_connection = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::vector<std::string> m_closed;
};

// A session bus of the test's own: a dbus-daemon with a minimal session
// configuration (no service activation, so nothing of the machine's desktop can
// answer in the fake portal's place).
class PortalChooserTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        const std::string daemon = findOnSearchPath("dbus-daemon", path ? path : "/usr/bin:/bin");
        if (daemon.empty())
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps.sh installs it): "
                            "the portal tests need a private session bus";
        ASSERT_TRUE(CPortalFileChooser::libraryAvailable()) << "libdbus-1.so.3 could not be loaded";
        const std::string config = standIns.dir() + "/bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << standIns.dir()
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        std::vector<std::string> args{daemon, "--config-file=" + config, "--nofork", "--nopidfile",
                                      "--print-address=1"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&m_daemon, daemon.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        std::string address;
        pollfd p{fds[0], POLLIN, 0};
        while (address.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0)
        {
            char buffer[256];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            address.append(buffer, size_t(n));
        }
        ::close(fds[0]);
        ASSERT_NE(address.find('\n'), std::string::npos) << "dbus-daemon printed no address";
        m_address = address.substr(0, address.find('\n'));
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        m_hadAddress = old != nullptr;
        m_oldAddress = old ? old : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    }
    void TearDown() override
    {
        EXPECT_EQ(loop.handlers(), 0);
        EXPECT_EQ(loop.timers(), 0);
        portal.reset();
        if (m_daemon > 0)
        {
            ::kill(m_daemon, SIGTERM);
            ::waitpid(m_daemon, nullptr, 0);
            if (m_hadAddress)
                setenv("DBUS_SESSION_BUS_ADDRESS", m_oldAddress.c_str(), 1);
            else
                unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
    }

    void servePortal(CFakePortal::Script script)
    {
        portal = std::make_unique<CFakePortal>(m_address, std::move(script));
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
    std::unique_ptr<CFakePortal> portal;
    uint64_t resolvedFrom = 0;
    CParentResolver resolver = [this](uint64_t w)
    {
        resolvedFrom = w;
        return uint64_t(0xabc0);
    };

private:
    pid_t m_daemon = 0;
    std::string m_address;
    bool m_hadAddress = false;
    std::string m_oldAddress;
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
    EXPECT_EQ(r.answer.paths, std::vector<std::string>{"/tmp/a b/\xc3\xa9.cpf"});
    EXPECT_FALSE(chooser.fellBack());
    EXPECT_EQ(resolvedFrom, 0x42u);

    const std::vector<Call> calls = portal->calls();
    ASSERT_EQ(calls.size(), 1u);
    const Call& c = calls[0];
    EXPECT_EQ(c.method, "SaveFile");
    EXPECT_EQ(c.parent, "x11:abc0");
    std::map<std::string, std::string> options = c.options;
    EXPECT_FALSE(options["handle_token"].empty());
    options.erase("handle_token");
    const std::map<std::string, std::string> expected{
        {"modal", "true"},
        {"filters", "Compressed preset files:0 *.cpf,0 *.CPF,;"},
        {"current_name", "Preset 1.cpf"},
        {"current_folder", "/tmp/start here"},
    };
    EXPECT_EQ(options, expected);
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
    CPortalFileChooser chooser(loop, {}, standIns.searchPath());
    CFileChooserRequest request;
    request.mode = c.mode;
    request.several = c.several;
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
    if (c.kind != Kind::kPaths)
        EXPECT_TRUE(r.answer.paths.empty());
}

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
    EXPECT_EQ(r.answer.paths, std::vector<std::string>{"/from/zenity"});
    EXPECT_EQ(standIns.programs(), "zenity\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, PortalChooserFallback, testing::Values(0, 1, 2));

TEST_F(PortalChooserTest, CancelClosesThePortalsRequestAndNeverAnswers)
{
    servePortal({.hold = true});
    bool done = false;
    {
        CPortalFileChooser chooser(loop, {}, standIns.searchPath());
        ASSERT_TRUE(chooser.start(saveRequest(), [&done](CFileChooserAnswer) { done = true; }));
        for (int i = 0; i < 400 && portal->calls().empty(); ++i)
        {
            loop.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(portal->calls().size(), 1u);
        for (int i = 0; i < 20; ++i) // the call's reply arrives
        {
            loop.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(chooser.isRunning());
        EXPECT_EQ(loop.handlers(), 1);
    }
    ASSERT_TRUE(portal->waitForClose());
    const std::vector<std::string> closed = portal->closed();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_NE(closed[0].find("/org/freedesktop/portal/desktop/request/"), std::string::npos);
    EXPECT_EQ(closed[0].substr(closed[0].rfind('/') + 1), portal->calls()[0].options.at("handle_token"));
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

TEST_P(FileUri, LocalPathsOnly)
{
    std::string path;
    EXPECT_EQ(localPathOfFileUri(GetParam().uri, path), GetParam().ok);
    if (GetParam().ok)
        EXPECT_EQ(path, GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileUri,
    testing::Values(UriCase{"file:///tmp/a%20b/%C3%A9.cpf", true, "/tmp/a b/\xc3\xa9.cpf"},
                    UriCase{"FILE:///x", true, "/x"}, UriCase{"file://localhost/x%2fy", true, "/x/y"},
                    UriCase{"file://host/x", false, ""}, UriCase{"http://x/y", false, ""},
                    UriCase{"file:///a%00b", false, ""}, UriCase{"file:///a%4", false, ""},
                    UriCase{"file:///a%zz", false, ""}, UriCase{"file:///a?b", false, ""},
                    UriCase{"file:", false, ""}, UriCase{"file://", false, ""}));

} // namespace
