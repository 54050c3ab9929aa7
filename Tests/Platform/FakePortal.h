// A desktop portal for tests: a private session bus (a dbus-daemon of the test's
// own) and a fake org.freedesktop.portal.Desktop serving FileChooser on it from a
// thread of its own, as a desktop would from another process. The fake records
// each call and answers from a script.
#pragma once

#include "Support/Eventually.h"
#include "Platform/CCommandFileChooser.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Lets a test script a file chooser service over D-Bus and check what its client asked for. The
// bus comes first: start() spawns the daemon, reads the address it prints and puts it in the
// environment, and CFakePortal then connects to that address and claims the portal's name. From
// then on a service thread passes incoming messages to onMessage, which records them and answers
// as the Script says. The test thread reads the records through calls() and closed(), which share
// one mutex with the service thread.
extern char** environ;

namespace choosertest
{

// What the fake portal saw of one call.
struct Call
{
    std::string method;
    std::string parent;
    std::string title;
    // Values are flattened to text by readVariant, so a test can compare them as plain strings
    // whatever their D-Bus type.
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
        // Sent unchanged and in this order; the fake does no escaping, so a test that needs
        // percent-encoding writes it here.
        std::vector<std::string> uris = {};
    };

    explicit CFakePortal(const std::string& address, Script script)
        : m_script(std::move(script))
    {
        DBusError error;
        dbus_error_init(&error);
        // A private connection is not shared with other libdbus users in this process, so the
        // destructor may close it. It must be registered with the bus before it can request a
        // name.
        m_connection = dbus_connection_open_private(address.c_str(), &error);
        if (m_connection && dbus_bus_register(m_connection, &error))
            dbus_bus_request_name(m_connection, "org.freedesktop.portal.Desktop", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &error);
        EXPECT_FALSE(dbus_error_is_set(&error)) << (error.message ? error.message : "");
        dbus_error_free(&error);
        if (!m_connection)
            return;
        // Without this, libdbus could end the whole test process when the bus goes away.
        dbus_connection_set_exit_on_disconnect(m_connection, false);
        dbus_connection_add_filter(m_connection, &CFakePortal::onMessage, this, nullptr);
        // Started last, once the filter is in place and the members it reads are initialised. Each
        // pass waits up to 10 ms for traffic, so m_stop is noticed soon after it is set; the loop
        // also ends by itself when the bus disconnects.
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
        // The order matters: the service thread must have finished with the connection before it
        // is closed and released.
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
        // Returns a copy taken under the lock, because the service thread may append to the vector
        // while the test looks at the result.
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_calls;
    }
    std::vector<std::string> closed() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_closed;
    }
    // Waits for a Close.
    bool waitForClose() const
    {
        // Each poll goes through closed() and so takes the lock only briefly, which leaves the
        // service thread free to record the Close being waited for.
        return zuntest::eventually([this] { return !closed().empty(); });
    }

private:
    // Expects an iterator already inside the variant. Strings are copied out, since libdbus
    // returns pointers into the message. An array without elements gives an empty string, and a
    // type not handled here gives "?".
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
            // A byte array stands for a path that must end in a 0 byte: the five bytes of "/tmp"
            // plus its 0 become the four characters "/tmp". One without that end gets a marker
            // text, so that a comparison in the test fails visibly.
            return n > 0 && bytes[n - 1] == 0 ? std::string(bytes, size_t(n - 1)) : "<not terminated>";
        }
        // a(sa(us)): "descr:kind glob,kind glob;..."
        std::string out;
        // A filter "Audio" with the patterns (0, "*.wav") and (0, "*.aif") becomes "Audio:0
        // *.wav,0 *.aif,;". Each pattern keeps its trailing comma and each filter its semicolon.
        // The loops end when the iterator runs out and no longer reports a struct.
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

    // Runs on the service thread as a connection filter. Returning HANDLED ends the processing of
    // a message; NOT_YET_HANDLED leaves the others to libdbus.
    static DBusHandlerResult onMessage(DBusConnection* c, DBusMessage* m, void* user)
    {
        auto* self = static_cast<CFakePortal*>(user);
        // The interface and property names in the request are not read, so every Get receives the
        // scripted version or the error.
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
                // Properties.Get returns its value wrapped in a variant, so the number goes into a
                // container of signature "u" and not straight into the reply.
                dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "u", &variant);
                dbus_uint32_t v = dbus_uint32_t(self->m_script.version);
                dbus_message_iter_append_basic(&variant, DBUS_TYPE_UINT32, &v);
                dbus_message_iter_close_container(&it, &variant);
            }
            // Sending takes its own reference to the message, so the one held here is dropped
            // right after.
            dbus_connection_send(c, reply, nullptr);
            dbus_message_unref(reply);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        if (dbus_message_is_method_call(m, "org.freedesktop.portal.Request", "Close"))
        {
            std::lock_guard<std::mutex> guard(self->m_mutex);
            // Records the object path the Close was sent to, which a test can compare with the
            // request handle returned by the chooser call.
            self->m_closed.emplace_back(dbus_message_get_path(m));
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        const bool open = dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "OpenFile");
        const bool save = dbus_message_is_method_call(m, "org.freedesktop.portal.FileChooser", "SaveFile");
        if (!open && !save)
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        Call call;
        call.method = open ? "OpenFile" : "SaveFile";
        // The arguments are read by position: parent window, title, then the options dictionary. s
        // is reused, so each text is copied before the next read.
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
            // Recorded before any answer goes out, so a client that has its reply or error can
            // already find the call in calls(). The lock is released before sending.
            std::lock_guard<std::mutex> guard(self->m_mutex);
            self->m_calls.push_back(call);
        }
        // The failing call is still recorded, but it gets neither a handle nor a Response.
        if (self->m_script.errorReply)
        {
            DBusMessage* reply =
                dbus_message_new_error(m, "org.freedesktop.portal.Error.Failed", "no back end");
            dbus_connection_send(c, reply, nullptr);
            dbus_message_unref(reply);
            return DBUS_HANDLER_RESULT_HANDLED;
        }
        // The handle follows the portal's convention, which lets a client work it out before
        // calling. The leading colon is skipped and dots become underscores: sender ":1.42" with
        // token "t1" gives a path ending in "/1_42/t1".
        std::string sender = dbus_message_get_sender(m) + 1;
        for (char& ch : sender)
            if (ch == '.')
                ch = '_';
        const std::string handle =
            "/org/freedesktop/portal/desktop/request/" + sender + "/" + call.options["handle_token"];
        DBusMessage* reply = dbus_message_new_method_return(m);
        // Points into handle, which has to stay alive and unchanged until the signal below has
        // been built from the same path.
        const char* path = handle.c_str();
        dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID);
        dbus_connection_send(c, reply, nullptr);
        dbus_message_unref(reply);
        // The caller has its handle but hears nothing more: the Close branch above only records
        // the path and sends no Response.
        if (self->m_script.hold)
            return DBUS_HANDLER_RESULT_HANDLED;

        // Goes out after the method reply on the same connection, so the client receives the
        // handle first. The body is the response code and a dictionary whose "uris" entry is
        // present even when the script lists none or the code is not 0.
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
        // Containers are closed from the innermost outwards; a parent iterator must not be used
        // while its child is open.
        dbus_message_iter_close_container(&variant, &uris);
        dbus_message_iter_close_container(&entry, &variant);
        dbus_message_iter_close_container(&results, &entry);
        dbus_message_iter_close_container(&out, &results);
        dbus_connection_send(c, signal, nullptr);
        dbus_message_unref(signal);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    // Read by the service thread without a lock, which holds only as long as nothing changes it
    // after construction.
    Script m_script;
    DBusConnection* m_connection = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    // Guards m_calls and m_closed; mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::vector<std::string> m_closed;
};

// A session bus with a minimal session configuration (no service activation, so
// nothing of the machine's desktop can answer in the fake portal's place);
// DBUS_SESSION_BUS_ADDRESS names it while it runs.
class CPrivateSessionBus
{
public:
    CPrivateSessionBus() = default;
    // The object owns a child process and an environment change, and a copy would undo both a
    // second time.
    CPrivateSessionBus(const CPrivateSessionBus&) = delete;
    CPrivateSessionBus& operator=(const CPrivateSessionBus&) = delete;
    ~CPrivateSessionBus() { stop(); }

    static std::string daemonPath()
    {
        const char* path = std::getenv("PATH");
        return zun::platform::findOnSearchPath("dbus-daemon", path ? path : "/usr/bin:/bin");
    }

    // Starts the daemon with its socket in dir; false (with a test failure) when
    // it does not come up.
    bool start(const std::string& dir)
    {
        const std::string daemon = daemonPath();
        const std::string config = dir + "/bus.conf";
        // The temporary stream is closed at the end of this statement, so the configuration is
        // complete on disk before the daemon reads it. The policy lets any client own any name,
        // which the fake portal needs.
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << dir
            << "</listen><auth>EXTERNAL</auth>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the daemon except for the copy made as its
        // standard output. With the parent's write end closed after the spawn, a daemon that exits
        // early shows up as end of file.
        if (::pipe2(fds, O_CLOEXEC) != 0)
        {
            ADD_FAILURE() << "pipe2 failed";
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        // With --nofork the spawned pid stays the daemon's own, so stop() can signal and reap it.
        std::vector<std::string> args{daemon, "--config-file=" + config, "--nofork", "--nopidfile",
                                      "--print-address=1"};
        // Holds pointers into args, which must not change until the spawn has returned.
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&m_daemon, daemon.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0)
        {
            ::close(fds[0]);
            m_daemon = 0;
            ADD_FAILURE() << "dbus-daemon could not be started";
            return false;
        }
        std::string address;
        pollfd p{fds[0], POLLIN, 0};
        // The address may arrive in pieces, so reading goes on until the newline. Each wait lasts
        // at most 5 seconds; a timeout, an error or end of file leaves the loop without one.
        while (address.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0)
        {
            char buffer[256];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            address.append(buffer, size_t(n));
        }
        ::close(fds[0]);
        if (address.find('\n') == std::string::npos)
        {
            ADD_FAILURE() << "dbus-daemon printed no address";
            return false;
        }
        m_address = address.substr(0, address.find('\n'));
        const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // Kept apart from the text so that stop() can tell a variable that was unset from one that
        // was empty.
        m_hadAddress = old != nullptr;
        m_oldAddress = old ? old : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
        return true;
    }

    void stop()
    {
        // Makes a second call harmless, such as the destructor's after an explicit stop().
        if (m_daemon <= 0)
            return;
        ::kill(m_daemon, SIGTERM);
        ::waitpid(m_daemon, nullptr, 0);
        m_daemon = 0;
        if (m_hadAddress)
            setenv("DBUS_SESSION_BUS_ADDRESS", m_oldAddress.c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    // Empty until start() succeeds; stop() does not clear it.
    const std::string& address() const { return m_address; }

private:
    pid_t m_daemon = 0;
    std::string m_address;
    bool m_hadAddress = false;
    std::string m_oldAddress;
};

// The reason to skip a portal test here, or empty.
inline std::string portalSkipReason()
{
    if (CPrivateSessionBus::daemonPath().empty())
        return "dbus-daemon is not installed (scripts/install-deps.sh installs it): "
               "the portal tests need a private session bus";
    return {};
}

} // namespace choosertest
