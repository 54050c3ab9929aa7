/*
 * Runs one file chooser request at a time through the desktop portal over D-Bus, with a command
 * chooser as the fallback. A request gets a Session, whose open connects and asks for the portal's
 * version; the run loop then calls service, which lets libdbus deliver messages to onPending and
 * onMessage. Those callbacks send the real call or record an outcome in flags, and service acts on
 * the flags after dispatching, through fallBack or finish, both of which destroy the Session. The
 * stage field decides how a reply, a lost connection or a destruction is treated.
 */
#include "Platform/CPortalFileChooser.h"
#include "Platform/FileChooserText.h"

#include "Platform/CCommandFileChooser.h"
#include "Platform/CRunLoop.h"

#include <dbus/dbus.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace zun::platform
{

namespace
{

// The libdbus-1 calls used here, bound at the first use.
struct CDBusApi
{
    // decltype takes just the type from the header's declaration, so no field makes the binary
    // link against libdbus; the addresses come from dlsym.
    decltype(&::dbus_error_init) error_init = nullptr;
    decltype(&::dbus_error_free) error_free = nullptr;
    decltype(&::dbus_connection_open_private) open_private = nullptr;
    decltype(&::dbus_bus_register) bus_register = nullptr;
    decltype(&::dbus_bus_get_unique_name) bus_get_unique_name = nullptr;
    decltype(&::dbus_bus_add_match) bus_add_match = nullptr;
    decltype(&::dbus_connection_set_exit_on_disconnect) set_exit_on_disconnect = nullptr;
    decltype(&::dbus_connection_get_unix_fd) get_unix_fd = nullptr;
    decltype(&::dbus_connection_get_is_connected) get_is_connected = nullptr;
    decltype(&::dbus_connection_read_write) read_write = nullptr;
    decltype(&::dbus_connection_dispatch) dispatch = nullptr;
    decltype(&::dbus_connection_flush) flush = nullptr;
    decltype(&::dbus_connection_send) send = nullptr;
    decltype(&::dbus_connection_send_with_reply) send_with_reply = nullptr;
    decltype(&::dbus_connection_add_filter) add_filter = nullptr;
    decltype(&::dbus_connection_remove_filter) remove_filter = nullptr;
    decltype(&::dbus_connection_close) close = nullptr;
    decltype(&::dbus_connection_unref) connection_unref = nullptr;
    decltype(&::dbus_pending_call_set_notify) pending_set_notify = nullptr;
    decltype(&::dbus_pending_call_steal_reply) pending_steal_reply = nullptr;
    decltype(&::dbus_pending_call_cancel) pending_cancel = nullptr;
    decltype(&::dbus_pending_call_unref) pending_unref = nullptr;
    decltype(&::dbus_message_new_method_call) message_new_method_call = nullptr;
    decltype(&::dbus_message_set_no_reply) message_set_no_reply = nullptr;
    decltype(&::dbus_message_unref) message_unref = nullptr;
    decltype(&::dbus_message_get_type) message_get_type = nullptr;
    decltype(&::dbus_message_is_signal) message_is_signal = nullptr;
    decltype(&::dbus_message_get_path) message_get_path = nullptr;
    decltype(&::dbus_message_iter_init) iter_init = nullptr;
    decltype(&::dbus_message_iter_init_append) iter_init_append = nullptr;
    decltype(&::dbus_message_iter_append_basic) iter_append_basic = nullptr;
    decltype(&::dbus_message_iter_append_fixed_array) iter_append_fixed_array = nullptr;
    decltype(&::dbus_message_iter_open_container) iter_open_container = nullptr;
    decltype(&::dbus_message_iter_close_container) iter_close_container = nullptr;
    decltype(&::dbus_message_iter_get_arg_type) iter_get_arg_type = nullptr;
    decltype(&::dbus_message_iter_get_basic) iter_get_basic = nullptr;
    decltype(&::dbus_message_iter_recurse) iter_recurse = nullptr;
    decltype(&::dbus_message_iter_next) iter_next = nullptr;
};

// F is deduced from the field, so the cast gives the pointer the prototype declared in the libdbus
// header. The name string isn't checked against that type: a pair that doesn't belong together
// compiles and fails at the call.
template <typename F>
bool bindSymbol(void* library, F& f, const char* name)
{
    f = reinterpret_cast<F>(::dlsym(library, name));
    return f != nullptr;
}

// Null when the library or one of its calls is missing. The library stays loaded
// for the life of the process: connections of other users may be in it.
const CDBusApi* dbusApi()
{
    // The lambda runs once, even with several threads arriving together, and its result is kept
    // either way: after a failed load later calls return null without trying again.
    static const CDBusApi* api = []() -> const CDBusApi*
    {
        // RTLD_LOCAL keeps the library's symbols out of the lookup of libraries loaded later.
        void* lib = ::dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return nullptr;
        // Static because the returned pointer refers to it for the rest of the process.
        static CDBusApi d;
        // The chain stops at the first missing symbol and leaves later fields null; the table is
        // then not handed out, so callers needn't test single fields. A field added to CDBusApi
        // needs its line here too.
        const bool ok = bindSymbol(lib, d.error_init, "dbus_error_init") &&
                        bindSymbol(lib, d.error_free, "dbus_error_free") &&
                        bindSymbol(lib, d.open_private, "dbus_connection_open_private") &&
                        bindSymbol(lib, d.bus_register, "dbus_bus_register") &&
                        bindSymbol(lib, d.bus_get_unique_name, "dbus_bus_get_unique_name") &&
                        bindSymbol(lib, d.bus_add_match, "dbus_bus_add_match") &&
                        bindSymbol(lib, d.set_exit_on_disconnect, "dbus_connection_set_exit_on_disconnect") &&
                        bindSymbol(lib, d.get_unix_fd, "dbus_connection_get_unix_fd") &&
                        bindSymbol(lib, d.get_is_connected, "dbus_connection_get_is_connected") &&
                        bindSymbol(lib, d.read_write, "dbus_connection_read_write") &&
                        bindSymbol(lib, d.dispatch, "dbus_connection_dispatch") &&
                        bindSymbol(lib, d.flush, "dbus_connection_flush") &&
                        bindSymbol(lib, d.send, "dbus_connection_send") &&
                        bindSymbol(lib, d.send_with_reply, "dbus_connection_send_with_reply") &&
                        bindSymbol(lib, d.add_filter, "dbus_connection_add_filter") &&
                        bindSymbol(lib, d.remove_filter, "dbus_connection_remove_filter") &&
                        bindSymbol(lib, d.close, "dbus_connection_close") &&
                        bindSymbol(lib, d.connection_unref, "dbus_connection_unref") &&
                        bindSymbol(lib, d.pending_set_notify, "dbus_pending_call_set_notify") &&
                        bindSymbol(lib, d.pending_steal_reply, "dbus_pending_call_steal_reply") &&
                        bindSymbol(lib, d.pending_cancel, "dbus_pending_call_cancel") &&
                        bindSymbol(lib, d.pending_unref, "dbus_pending_call_unref") &&
                        bindSymbol(lib, d.message_new_method_call, "dbus_message_new_method_call") &&
                        bindSymbol(lib, d.message_set_no_reply, "dbus_message_set_no_reply") &&
                        bindSymbol(lib, d.message_unref, "dbus_message_unref") &&
                        bindSymbol(lib, d.message_get_type, "dbus_message_get_type") &&
                        bindSymbol(lib, d.message_is_signal, "dbus_message_is_signal") &&
                        bindSymbol(lib, d.message_get_path, "dbus_message_get_path") &&
                        bindSymbol(lib, d.iter_init, "dbus_message_iter_init") &&
                        bindSymbol(lib, d.iter_init_append, "dbus_message_iter_init_append") &&
                        bindSymbol(lib, d.iter_append_basic, "dbus_message_iter_append_basic") &&
                        bindSymbol(lib, d.iter_append_fixed_array, "dbus_message_iter_append_fixed_array") &&
                        bindSymbol(lib, d.iter_open_container, "dbus_message_iter_open_container") &&
                        bindSymbol(lib, d.iter_close_container, "dbus_message_iter_close_container") &&
                        bindSymbol(lib, d.iter_get_arg_type, "dbus_message_iter_get_arg_type") &&
                        bindSymbol(lib, d.iter_get_basic, "dbus_message_iter_get_basic") &&
                        bindSymbol(lib, d.iter_recurse, "dbus_message_iter_recurse") &&
                        bindSymbol(lib, d.iter_next, "dbus_message_iter_next");
        return ok ? &d : nullptr;
    }();
    return api;
}

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kChooserInterface = "org.freedesktop.portal.FileChooser";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";

// Shared by the choosers of the process, and atomic so that two of them can't draw the same
// number. The first token gets 1, as the counter is incremented before use.
std::atomic<uint32_t> g_tokenCounter{0};

// Read at each request rather than cached by libdbus, and never autolaunched: a
// bus that is not there is no reason to start programs on the user's display.
std::string sessionBusAddress()
{
    // A variable that is set but empty counts as unset.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return address;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    {
        // With XDG_RUNTIME_DIR at /run/user/1000 this gives "unix:path=/run/user/1000/bus". The
        // test shows just that the file exists; whether a bus answers there is found out by open.
        const std::string socket = std::string(runtime) + "/bus";
        if (::access(socket.c_str(), F_OK) == 0)
            return "unix:path=" + socket;
    }
    // An empty result tells open to give up before libdbus is called.
    return {};
}

// The value 0 to 15 of a hex digit in either case, or -1 for another character, which
// localPathOfFileUri takes as a bad escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool localPathOfFileUri(const std::string& uri, std::string& path)
{
    static const char kScheme[] = "file://";
    // sizeof counts the terminating zero, so n is 7.
    constexpr size_t n = sizeof kScheme - 1;
    if (uri.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(uri[i])) != kScheme[i])
            return false;
    const size_t slash = uri.find('/', n);
    if (slash == std::string::npos)
        return false;
    const std::string authority = uri.substr(n, slash - n);
    if (!authority.empty() && authority != "localhost")
        return false;
    path.clear();
    for (size_t i = slash; i < uri.size(); ++i)
    {
        const char c = uri[i];
        // A bare '?' or '#' would begin a query or fragment, which a file path has no place for.
        // In a file name they arrive escaped, as %3F and %23, and pass through the decoding below.
        if (c == '?' || c == '#')
            return false;
        if (c != '%')
        {
            path += c;
            continue;
        }
        // Both digits must lie inside the string: with a size of 10, a '%' at index 7 is the last
        // that can be complete.
        if (i + 2 >= uri.size())
            return false;
        const int hi = hexValue(uri[i + 1]), lo = hexValue(uri[i + 2]);
        // %00 is refused because the zero would cut the path short wherever it is used as a C
        // string.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0))
            return false;
        path += char(hi * 16 + lo);
        // Skips the two digits; the loop's own increment steps over the '%'.
        i += 2;
    }
    return true;
}

// One request's private connection and the state of its conversation with the
// portal: the version query, the call, then the Response.
struct CPortalFileChooser::Session
{
    // kVersion lasts until the version reply, kCall until the reply to OpenFile or SaveFile,
    // kWaiting until the Response signal. The order is never reversed.
    enum class Stage
    {
        kVersion,
        kCall,
        kWaiting,
    };

    Session(CPortalFileChooser& owner, const CDBusApi& api)
        : owner(owner)
        , d(api)
    {
    }
    ~Session();

    bool open();
    bool sendVersionQuery();
    bool sendCall();
    void service();
    void appendOptions(DBusMessageIter& dict);
    static void onReadable(int, void* user) { static_cast<Session*>(user)->service(); }
    static void onPending(DBusPendingCall* call, void* user);
    static DBusHandlerResult onMessage(DBusConnection*, DBusMessage* message, void* user);
    void readResponse(DBusMessage* message);

    // The chooser owns this Session through m_session, so the reference outlives it. m_request,
    // m_loop and m_resolver are read through it.
    CPortalFileChooser& owner;
    const CDBusApi& d;
    DBusConnection* connection = nullptr;
    // The one call whose reply is outstanding, with a reference owned here; null between calls.
    DBusPendingCall* pending = nullptr;
    // Zero means that no file handler is installed.
    uint64_t handler = 0;
    bool filterAdded = false;
    Stage stage = Stage::kVersion;
    // Stays 0 if the portal's reply holds no usable number, which counts as the oldest version in
    // the checks of sendCall and appendOptions.
    uint32_t version = 0;
    std::string handle;   // the request object's path, known before the call
    std::string returned; // the path the portal returned, when it differs
    // Outcomes found while libdbus dispatches; acted on once it has returned.
    bool fallBack = false;
    // Set by a Response or by the loss of the bus while waiting. Once set, further Responses are
    // ignored and the destructor sends no Close.
    bool answered = false;
    CFileChooserAnswer answer;
    // A shared cell holding this Session's address, which the destructor sets to null. A task
    // posted to the loop keeps a copy of the cell and can tell from it whether the Session still
    // exists.
    std::shared_ptr<Session*> alive = std::make_shared<Session*>(this);
};

// Also cleans up after an open that failed half-way, so each step is undone only if its field
// shows that it was done. The loop's handler goes first, while the descriptor is still open.
CPortalFileChooser::Session::~Session()
{
    *alive = nullptr;
    if (handler)
        owner.m_loop.removeFileHandler(handler);
    if (pending)
    {
        // Cancelling keeps libdbus from calling onPending with a destroyed Session; the reference
        // is then given back separately.
        d.pending_cancel(pending);
        d.pending_unref(pending);
    }
    if (!connection)
        return;
    // libdbus finds the filter by function and user pointer together, so both must equal those
    // given to add_filter.
    if (filterAdded)
        d.remove_filter(connection, &Session::onMessage, this);
    // During kVersion no dialog has been asked for, and after an answer the request has ended, so
    // Close is sent only between the two.
    if (stage != Stage::kVersion && !answered && d.get_is_connected(connection))
    {
        // The portal's dialog would stay on screen after its editor has gone. The
        // request's path is known before the call's reply, so it can be closed
        // while that reply is still on its way.
        if (DBusMessage* close = d.message_new_method_call(
                kPortalName, (returned.empty() ? handle : returned).c_str(), kRequestInterface, "Close"))
        {
            // Nobody will be left to read a reply.
            d.message_set_no_reply(close, true);
            d.send(connection, close, nullptr);
            d.message_unref(close);
            // send only queues the message; without the flush it could be lost when the connection
            // is closed below.
            d.flush(connection);
        }
    }
    // A private connection must be closed by its owner before the last reference is dropped.
    d.close(connection);
    d.connection_unref(connection);
}

// The order matters: the unique name exists only after registering, the request path is built from
// that name, and the match and filter for that path must be in place before a call is sent. On
// false the caller destroys the Session, which releases whatever was already set up.
bool CPortalFileChooser::Session::open()
{
    const std::string address = sessionBusAddress();
    if (address.empty())
        return false;
    DBusError error;
    d.error_init(&error);
    connection = d.open_private(address.c_str(), &error);
    d.error_free(&error);
    if (!connection)
        return false;
    d.set_exit_on_disconnect(connection, false); // libdbus would end the host otherwise
    d.error_init(&error);
    const bool registered = d.bus_register(connection, &error);
    d.error_free(&error);
    if (!registered)
        return false;
    const char* unique = d.bus_get_unique_name(connection);
    if (!unique || !*unique)
        return false;
    // The portal derives the request path from the caller's unique name, without the colon and
    // with dots as underscores. For ":1.42", process 1234 and the first token, handle becomes
    // "/org/freedesktop/portal/desktop/request/1_42/zun1234_1".
    std::string sender = unique[0] == ':' ? unique + 1 : unique;
    for (char& c : sender)
        if (c == '.')
            c = '_';
    char token[48];
    std::snprintf(token, sizeof token, "zun%d_%u", int(::getpid()), unsigned(++g_tokenCounter));
    handle = std::string(kPortalPath) + "/request/" + sender + "/" + token;

    const std::string match = std::string("type='signal',interface='") + kRequestInterface +
                              "',member='Response',path='" + handle + "'";
    d.error_init(&error);
    // Given an error to fill, libdbus waits for the bus to confirm the rule, so the match is
    // active when this returns.
    d.bus_add_match(connection, match.c_str(), &error);
    const bool matched = error.name == nullptr; // dbus_error_is_set, without binding it
    d.error_free(&error);
    if (!matched || !d.add_filter(connection, &Session::onMessage, this, nullptr))
        return false;
    filterAdded = true;
    int fd = -1;
    if (!d.get_unix_fd(connection, &fd) ||
        owner.m_loop.installFileHandler(fd, &Session::onReadable, this, handler) != kRunLoopOk)
    {
        // Keeps the destructor from removing a handler that was never installed.
        handler = 0;
        return false;
    }
    return sendVersionQuery();
}

// Calls Properties.Get with the interface and property names. The reply is a variant holding a
// uint32, which onPending reads before it goes on to sendCall.
bool CPortalFileChooser::Session::sendVersionQuery()
{
    DBusMessage* m =
        d.message_new_method_call(kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get");
    if (!m)
        return false;
    DBusMessageIter args;
    d.iter_init_append(m, &args);
    const char* iface = kChooserInterface;
    const char* property = "version";
    d.iter_append_basic(&args, DBUS_TYPE_STRING, &iface);
    d.iter_append_basic(&args, DBUS_TYPE_STRING, &property);
    // On a disconnected connection libdbus can report success and yet leave pending null, hence
    // the second test.
    const bool sent = d.send_with_reply(connection, m, &pending, DBUS_TIMEOUT_USE_DEFAULT) && pending;
    // The connection holds its own reference to a queued message, so ours can go whether or not
    // sending worked.
    d.message_unref(m);
    if (!sent || !d.pending_set_notify(pending, &Session::onPending, this, nullptr))
        return false;
    d.flush(connection);
    stage = Stage::kVersion;
    return true;
}

namespace
{

void appendString(const CDBusApi& d, DBusMessageIter& it, const std::string& s)
{
    // libdbus takes the address of the value, which for a string is the address of the pointer to
    // its characters.
    const char* p = s.c_str();
    d.iter_append_basic(&it, DBUS_TYPE_STRING, &p);
}

// Opens a dictionary entry with the key and a variant of the given signature.
void openEntry(const CDBusApi& d, DBusMessageIter& dict, const char* key, const char* signature,
               DBusMessageIter& entry, DBusMessageIter& variant)
{
    d.iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    d.iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    d.iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
}

// Containers must be closed from the inside out, each with the iterator of its parent; until then
// the parent must not be appended to.
void closeEntry(const CDBusApi& d, DBusMessageIter& dict, DBusMessageIter& entry, DBusMessageIter& variant)
{
    d.iter_close_container(&entry, &variant);
    d.iter_close_container(&dict, &entry);
}

void appendBool(const CDBusApi& d, DBusMessageIter& dict, const char* key, bool value)
{
    DBusMessageIter entry, variant;
    openEntry(d, dict, key, "b", entry, variant);
    // libdbus reads a 32-bit dbus_bool_t through the pointer, so passing the address of a one-byte
    // bool would read past it.
    dbus_bool_t b = value;
    d.iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &b);
    closeEntry(d, dict, entry, variant);
}

void appendStringOption(const CDBusApi& d, DBusMessageIter& dict, const char* key, const std::string& value)
{
    DBusMessageIter entry, variant;
    openEntry(d, dict, key, "s", entry, variant);
    appendString(d, variant, value);
    closeEntry(d, dict, entry, variant);
}

} // namespace

// Fills the a{sv} dictionary that sendCall has opened. Each option depends on the mode, and the
// start folder also on the version, so the version must be known by then.
void CPortalFileChooser::Session::appendOptions(DBusMessageIter& dict)
{
    const CFileChooserRequest& r = owner.m_request;
    // The last part of the handle, such as "zun1234_1". The portal appends it to the same prefix,
    // which makes the request path equal to the one already matched.
    const std::string token = handle.substr(handle.rfind('/') + 1);
    appendStringOption(d, dict, "handle_token", token);
    appendBool(d, dict, "modal", true);
    if (r.mode == CFileChooserMode::kOpen)
        appendBool(d, dict, "multiple", r.several);
    if (r.mode == CFileChooserMode::kFolder)
        appendBool(d, dict, "directory", true);
    if (r.mode != CFileChooserMode::kFolder && !r.filters.empty())
    {
        DBusMessageIter entry, variant, list;
        // The value is an array of filters, each a description with an array of (kind, pattern)
        // pairs. The signature here, those of the inner arrays and the order of the appends must
        // agree, or libdbus rejects the message.
        openEntry(d, dict, "filters", "a(sa(us))", entry, variant);
        d.iter_open_container(&variant, DBUS_TYPE_ARRAY, "(sa(us))", &list);
        for (const CFileChooserFilter& f : r.filters)
        {
            DBusMessageIter filter, patterns;
            d.iter_open_container(&list, DBUS_TYPE_STRUCT, nullptr, &filter);
            appendString(d, filter, f.description);
            d.iter_open_container(&filter, DBUS_TYPE_ARRAY, "(us)", &patterns);
            // An extension "abc" yields "*.abc" and "*.ABC". One that upper-casing leaves
            // unchanged, such as "001", yields a single pattern, so no duplicate is sent.
            std::vector<std::string> globs{"*." + f.extension};
            if (upperCase(f.extension) != f.extension)
                globs.push_back("*." + upperCase(f.extension));
            for (const std::string& g : globs)
            {
                DBusMessageIter pattern;
                d.iter_open_container(&patterns, DBUS_TYPE_STRUCT, nullptr, &pattern);
                dbus_uint32_t kind = 0; // a glob
                d.iter_append_basic(&pattern, DBUS_TYPE_UINT32, &kind);
                appendString(d, pattern, g);
                d.iter_close_container(&patterns, &pattern);
            }
            d.iter_close_container(&filter, &patterns);
            d.iter_close_container(&list, &filter);
        }
        d.iter_close_container(&variant, &list);
        closeEntry(d, dict, entry, variant);
    }
    if (r.mode == CFileChooserMode::kSave && !r.name.empty())
        appendStringOption(d, dict, "current_name", r.name);
    // SaveFile has always taken a start folder; OpenFile since version 4.
    if (!r.folder.empty() && (r.mode == CFileChooserMode::kSave || version >= 4))
    {
        DBusMessageIter entry, variant, bytes;
        // Sent as bytes because a D-Bus string must be valid UTF-8 and a path need not be. The
        // terminating zero is part of the value: "/tmp" goes out as 5 bytes.
        openEntry(d, dict, "current_folder", "ay", entry, variant);
        d.iter_open_container(&variant, DBUS_TYPE_ARRAY, "y", &bytes);
        const char* data = r.folder.c_str();
        d.iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, int(r.folder.size() + 1));
        d.iter_close_container(&variant, &bytes);
        closeEntry(d, dict, entry, variant);
    }
}

// Called from onPending after the version reply. False means that the portal can't serve this
// request or that the message couldn't be sent, and leads to the command chooser.
bool CPortalFileChooser::Session::sendCall()
{
    const CFileChooserRequest& r = owner.m_request;
    // Folders need the "directory" option of version 3.
    if (r.mode == CFileChooserMode::kFolder && version < 3)
        return false;
    const bool save = r.mode == CFileChooserMode::kSave;
    DBusMessage* m = d.message_new_method_call(kPortalName, kPortalPath, kChooserInterface,
                                               save ? "SaveFile" : "OpenFile");
    if (!m)
        return false;
    DBusMessageIter args, dict;
    d.iter_init_append(m, &args);
    std::string parent;
    if (r.parentWindow)
    {
        // The resolver may replace the given window by another one; without a resolver, or when it
        // returns 0, the given window is used. Window 0x3a00007 becomes "x11:3a00007", in hex
        // without a prefix. With no parent window the string stays empty.
        const uint64_t top = owner.m_resolver ? owner.m_resolver(r.parentWindow) : r.parentWindow;
        char text[32];
        std::snprintf(text, sizeof text, "x11:%llx",
                      static_cast<unsigned long long>(top ? top : r.parentWindow));
        parent = text;
    }
    appendString(d, args, parent);
    appendString(d, args, save ? "Save" : r.mode == CFileChooserMode::kFolder ? "Choose a Folder" : "Open");
    d.iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    appendOptions(dict);
    d.iter_close_container(&args, &dict);
    // No time limit is set on this reply.
    const bool sent = d.send_with_reply(connection, m, &pending, DBUS_TIMEOUT_INFINITE) && pending;
    d.message_unref(m);
    if (!sent || !d.pending_set_notify(pending, &Session::onPending, this, nullptr))
        return false;
    d.flush(connection);
    // From here on, destroying the Session asks the portal to close the request.
    stage = Stage::kCall;
    return true;
}

// Runs inside dispatch, so it must not destroy the Session; a failure is only noted in fallBack
// for service to act on.
void CPortalFileChooser::Session::onPending(DBusPendingCall* call, void* user)
{
    auto* s = static_cast<Session*>(user);
    // Stealing hands the reply over to this function, which releases it at the end.
    DBusMessage* reply = s->d.pending_steal_reply(call);
    s->d.pending_unref(call);
    // Must come before sendCall, which stores the next call in pending; clearing it afterwards
    // would lose that one.
    if (s->pending == call)
        s->pending = nullptr;
    const bool error = !reply || s->d.message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR;
    if (s->stage == Stage::kVersion)
    {
        // A reply of an unexpected shape is no error: version stays 0 and the call is still tried,
        // except for a folder request, which sendCall then refuses.
        if (!error)
        {
            DBusMessageIter it, variant;
            if (s->d.iter_init(reply, &it) && s->d.iter_get_arg_type(&it) == DBUS_TYPE_VARIANT)
            {
                s->d.iter_recurse(&it, &variant);
                if (s->d.iter_get_arg_type(&variant) == DBUS_TYPE_UINT32)
                    s->d.iter_get_basic(&variant, &s->version);
            }
        }
        // No bus service or no chooser behind it: the command chooser serves.
        if (error || !s->sendCall())
            s->fallBack = true;
    }
    else if (s->stage == Stage::kCall)
    {
        if (error)
            s->fallBack = true;
        else
        {
            s->stage = Stage::kWaiting;
            DBusMessageIter it;
            const char* path = nullptr;
            // path points into the reply, so it has to be copied before the reply is released.
            if (s->d.iter_init(reply, &it) && s->d.iter_get_arg_type(&it) == DBUS_TYPE_OBJECT_PATH)
                s->d.iter_get_basic(&it, &path);
            if (path && s->handle != path)
            {
                // Portals older than "handle_token" pick their own path.
                s->returned = path;
                const std::string match = std::string("type='signal',interface='") + kRequestInterface +
                                          "',member='Response',path='" + s->returned + "'";
                // Without an error to fill, libdbus sends the rule and doesn't wait for the bus,
                // so this callback doesn't block.
                s->d.bus_add_match(s->connection, match.c_str(), nullptr);
            }
        }
    }
    if (reply)
        s->d.message_unref(reply);
}

DBusHandlerResult CPortalFileChooser::Session::onMessage(DBusConnection*, DBusMessage* message, void* user)
{
    auto* s = static_cast<Session*>(user);
    // The filter sees the connection's other messages as well; those are passed on unhandled.
    if (!s->d.message_is_signal(message, kRequestInterface, "Response"))
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* path = s->d.message_get_path(message);
    // Either path counts, the predicted or the returned one, and the stage isn't looked at, so a
    // Response that overtakes the reply to the call is accepted too. After the first answer
    // further ones are ignored.
    if (!path || (s->handle != path && s->returned != path) || s->answered)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    s->readResponse(message);
    return DBUS_HANDLER_RESULT_HANDLED;
}

void CPortalFileChooser::Session::readResponse(DBusMessage* message)
{
    answered = true;
    answer = CFileChooserAnswer{};
    DBusMessageIter it;
    // A message that doesn't begin with a number keeps this 2 and so ends as a failure, not as a
    // cancel.
    dbus_uint32_t response = 2;
    if (d.iter_init(message, &it) && d.iter_get_arg_type(&it) == DBUS_TYPE_UINT32)
        d.iter_get_basic(&it, &response);
    if (response == 1)
    {
        answer.kind = CFileChooserAnswer::Kind::kCancel;
        return;
    }
    if (response != 0)
    {
        answer.kind = CFileChooserAnswer::Kind::kFailure;
        answer.failure = "the portal ended the request (" + std::to_string(response) + ")";
        return;
    }
    std::vector<std::string> uris;
    DBusMessageIter dict;
    if (d.iter_next(&it) && d.iter_get_arg_type(&it) == DBUS_TYPE_ARRAY)
    {
        d.iter_recurse(&it, &dict);
        // The loop's step also runs on continue, so an entry with another key or an unexpected
        // type is skipped and the search goes on.
        for (; d.iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY; d.iter_next(&dict))
        {
            DBusMessageIter entry, variant, list;
            d.iter_recurse(&dict, &entry);
            if (d.iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
                continue;
            const char* key = nullptr;
            d.iter_get_basic(&entry, &key);
            if (std::string(key) != "uris" || !d.iter_next(&entry) ||
                d.iter_get_arg_type(&entry) != DBUS_TYPE_VARIANT)
                continue;
            d.iter_recurse(&entry, &variant);
            if (d.iter_get_arg_type(&variant) != DBUS_TYPE_ARRAY)
                continue;
            d.iter_recurse(&variant, &list);
            for (; d.iter_get_arg_type(&list) == DBUS_TYPE_STRING; d.iter_next(&list))
            {
                const char* uri = nullptr;
                d.iter_get_basic(&list, &uri);
                // Copies the text, which belongs to the message.
                uris.emplace_back(uri);
            }
        }
    }
    // One URI that can't be turned into a local path fails the whole answer; the paths collected
    // before it are dropped, so the caller never gets a partial selection.
    for (const std::string& uri : uris)
    {
        std::string path;
        if (!localPathOfFileUri(uri, path))
        {
            answer.kind = CFileChooserAnswer::Kind::kFailure;
            answer.failure = "the portal answered with a URI that is not a local file";
            answer.paths.clear();
            return;
        }
        answer.paths.push_back(path);
    }
    // Success without a single path is reported as a cancel, so kPaths always comes with at least
    // one.
    answer.kind = answer.paths.empty() ? CFileChooserAnswer::Kind::kCancel : CFileChooserAnswer::Kind::kPaths;
}

// Called by the loop when the descriptor is readable, and once from the task posted by start. It
// may destroy this Session, so nothing may touch a member after fallBack or finish.
void CPortalFileChooser::Session::service()
{
    std::shared_ptr<Session*> guard = alive;
    // A timeout of 0 reads and writes what is possible now without blocking the loop.
    d.read_write(connection, 0);
    // One read can bring in several messages. The descriptor doesn't become readable again for
    // those already queued, so the queue is emptied here.
    while (d.dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS)
    {
    }
    if (!d.get_is_connected(connection) && !answered && !fallBack)
    {
        // Once the portal has accepted the call, a lost bus is a failure; before that the command
        // chooser can still take over.
        if (stage == Stage::kWaiting)
        {
            answered = true;
            answer.kind = CFileChooserAnswer::Kind::kFailure;
            answer.failure = "the session bus went away";
        }
        else
            fallBack = true;
    }
    // Each of these ends this session.
    if (fallBack)
        owner.fallBack();
    else if (answered)
        owner.finish(std::move(answer));
}

CPortalFileChooser::CPortalFileChooser(CRunLoop& loop, CParentResolver resolver,
                                       std::string fallbackSearchPath)
    : m_loop(loop)
    , m_resolver(std::move(resolver))
    , m_searchPath(std::move(fallbackSearchPath))
{
}

// Defined here because the unique_ptr members need the complete Session and CCommandFileChooser
// types to destroy them.
CPortalFileChooser::~CPortalFileChooser()
{
    cancel();
}

bool CPortalFileChooser::libraryAvailable()
{
    return dbusApi() != nullptr;
}

// m_done marks a request that the portal is serving. fallBack moves it on to the command chooser,
// which is asked from then on.
bool CPortalFileChooser::isRunning() const
{
    return m_done != nullptr || (m_fallback && m_fallback->isRunning());
}

// False if a request is running, if there is no callback, or if neither chooser could be started.
// True promises only that one is under way, as the portal may still refuse and the fallback then
// starts later, from service.
bool CPortalFileChooser::start(const CFileChooserRequest& request, CFileChooserDone done)
{
    if (isRunning() || !done)
        return false;
    // Copied because the call is built only after the version reply, and because the fallback may
    // need the request later still.
    m_request = request;
    m_done = std::move(done);
    m_fellBack = false;
    m_fallback.reset();
    if (const CDBusApi* api = dbusApi())
    {
        m_session = std::make_unique<Session>(*this, *api);
        if (m_session->open())
        {
            // Blocking steps of the set-up may have queued messages already.
            const bool posted = m_loop.post(
                [alive = m_session->alive]
                {
                    if (*alive)
                        (*alive)->service();
                });
            if (posted)
                return true;
        }
        m_session.reset();
    }
    fallBack();
    return m_fallback != nullptr;
}

// Reached from start when the set-up fails and from service when the portal can't serve. The same
// request and callback are passed on, so the caller sees one request throughout.
void CPortalFileChooser::fallBack()
{
    m_session.reset();
    CFileChooserDone done = std::move(m_done);
    m_done = nullptr;
    m_fallback = std::make_unique<CCommandFileChooser>(m_loop, m_searchPath);
    m_fellBack = true;
    if (!m_fallback->start(m_request, std::move(done)))
        m_fallback.reset();
}

// The answer is taken by value because it comes from the Session that the first line destroys.
void CPortalFileChooser::finish(CFileChooserAnswer answer)
{
    m_session.reset();
    // The callback is moved out and m_done cleared before it is called, so isRunning is already
    // false inside it and it can start the next request.
    CFileChooserDone done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(std::move(answer));
}

void CPortalFileChooser::cancel()
{
    // Dropping the callback first means that this class reports nothing for a cancelled request.
    // Destroying the Session then sends Close if a dialog was asked for.
    m_done = nullptr;
    m_session.reset();
    if (m_fallback)
        m_fallback->cancel();
}

} // namespace zun::platform
