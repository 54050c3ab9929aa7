/*
 * Serves and reads the CLIPBOARD selection through one invisible input-only window. putFlavour
 * stores the text and takes the ownership; handleEvent then answers other clients' requests from
 * that text until SelectionClear ends the ownership. itemCount does the reading: fetch copies our
 * own text or asks the owner to write into a property, and the result is cached. itemFlavours and
 * flavourData describe that snapshot, so they need an itemCount before them.
 */
#include "Platform/CX11Clipboard.h"
#include "Platform/X11Display.h"

#include "Platform/CX11Platform.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <cstring>

namespace zun::platform
{

namespace
{

// Latin-1 (the STRING target) as UTF-8.
std::string latin1ToUtf8(const unsigned char* p, size_t n)
{
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i)
    {
        if (p[i] < 0x80)
            out.push_back(char(p[i]));
        else
        {
            // Codes from 0x80 to 0xFF take two bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 =
            // 0xA9.
            out.push_back(char(0xC0 | (p[i] >> 6)));
            out.push_back(char(0x80 | (p[i] & 0x3F)));
        }
    }
    return out;
}

bool isTextFlavour(std::string_view flavour)
{
    return flavourConformsTo(flavour, kFlavourUtf8Text) || flavour == kFlavourPlainText;
}

} // namespace

CX11Clipboard::CX11Clipboard(CX11Connection& connection)
    : m_x(connection)
{
    ::Display* d = dpy(m_x.display());
    m_window =
        XCreateWindow(d, Window(m_x.root()), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent, 0, nullptr);
    XSelectInput(d, Window(m_window), PropertyChangeMask);
    m_clipboard = m_x.atom("CLIPBOARD");
    m_utf8 = m_x.atom("UTF8_STRING");
    m_targets = m_x.atom("TARGETS");
    m_property = m_x.atom("ZUN_CLIPBOARD");
    m_incr = m_x.atom("INCR");
}

CX11Clipboard::~CX11Clipboard()
{
    ::Display* d = dpy(m_x.display());
    if (m_window)
        XDestroyWindow(d, Window(m_window));
    XFlush(d);
}

bool CX11Clipboard::itemCount(int& count)
{
    // A clipboard that can't be read counts as empty, not as an error: the method returns true
    // either way.
    m_hasCached = fetch(m_cached);
    count = m_hasCached ? 1 : 0;
    return true;
}

bool CX11Clipboard::itemFlavours(int item, std::vector<std::string>& flavours)
{
    if (item != 0 || !m_hasCached)
        return false;
    flavours.assign(1, kFlavourUtf8Text);
    return true;
}

bool CX11Clipboard::flavourData(int item, std::string_view flavour, std::vector<uint8_t>& data)
{
    if (item != 0 || !m_hasCached || !isTextFlavour(flavour))
        return false;
    data.assign(m_cached.begin(), m_cached.end());
    return true;
}

bool CX11Clipboard::clear()
{
    m_owned.clear();
    m_hasCached = false;
    return true;
}

bool CX11Clipboard::putFlavour(int item, std::string_view flavour, const uint8_t* data, size_t size)
{
    if (item != 0 || !isTextFlavour(flavour))
        return false;
    ::Display* d = dpy(m_x.display());
    m_owned.assign(reinterpret_cast<const char*>(data), size);
    XSetSelectionOwner(d, m_clipboard, Window(m_window), CurrentTime);
    // XSetSelectionOwner reports no failure, so the ownership is confirmed by asking the server
    // who has the selection now.
    m_owning = XGetSelectionOwner(d, m_clipboard) == Window(m_window);
    return m_owning;
}

bool CX11Clipboard::fetch(std::string& out)
{
    out.clear();
    ::Display* d = dpy(m_x.display());
    const Window owner = XGetSelectionOwner(d, m_clipboard);
    if (owner == None)
        return false;
    // Our own text is copied directly: a request to ourselves would get no answer while read
    // waits, since read dispatches no events.
    if (owner == Window(m_window))
    {
        out = m_owned;
        return true;
    }
    // UTF-8 is asked for first; the Latin-1 STRING target is the fallback for owners that don't
    // offer it.
    return read(m_utf8, out) || read(XA_STRING, out);
}

bool CX11Clipboard::read(unsigned long target, std::string& out)
{
    ::Display* d = dpy(m_x.display());
    // Removed first, so that what is read below can't be left over from an earlier transfer.
    XDeleteProperty(d, Window(m_window), m_property);
    XConvertSelection(d, m_clipboard, target, m_property, Window(m_window), CurrentTime);
    XFlush(d);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMillis);
    XEvent event;
    for (;;)
    {
        // Takes just the answer out of the queue; other events stay there in order for the
        // connection's dispatch.
        if (XCheckTypedWindowEvent(d, Window(m_window), SelectionNotify, &event))
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // poll wakes for any traffic on the connection, so each round checks the queue again and
        // waits for the remaining time alone.
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        ::poll(&p, 1, int(left.count()));
        // Moves what arrived into Xlib's queue without dispatching it.
        XEventsQueued(d, QueuedAfterReading);
    }
    // The owner names no property when it can't convert to the target.
    if (event.xselection.property == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* bytes = nullptr;
    // XGetWindowProperty counts its length in 32-bit units: 4 MiB / 4 = 1048576.
    const long words = long(kMaxReadBytes / 4);
    const int status = XGetWindowProperty(d, Window(m_window), m_property, 0, words, True, AnyPropertyType,
                                          &type, &format, &count, &after, &bytes);
    bool ok = false;
    // after is what the property holds beyond the length asked for, so a text above the limit is
    // refused whole rather than cut.
    if (status == Success && bytes && format == 8 && after == 0 && type != m_incr)
    {
        if (type == XA_STRING)
            out = latin1ToUtf8(bytes, count);
        else
            out.assign(reinterpret_cast<const char*>(bytes), count);
        ok = true;
    }
    if (bytes)
        XFree(bytes);
    // A part left over (too large, or INCR) is dropped with the property.
    XDeleteProperty(d, Window(m_window), m_property);
    return ok;
}

bool CX11Clipboard::handleEvent(void* e)
{
    const XEvent& event = *static_cast<XEvent*>(e);
    if (event.xany.window != Window(m_window) &&
        !(event.type == SelectionRequest && event.xselectionrequest.owner == Window(m_window)))
        return false;
    if (event.type == SelectionClear && event.xselectionclear.selection == m_clipboard)
    {
        // Another client has taken the selection, so the copied text is no longer served.
        m_owning = false;
        m_owned.clear();
    }
    else if (event.type == SelectionRequest)
        answer(e);
    return true;
}

void CX11Clipboard::answer(void* e)
{
    const XSelectionRequestEvent& request = static_cast<XEvent*>(e)->xselectionrequest;
    ::Display* d = dpy(m_x.display());
    XEvent reply;
    std::memset(&reply, 0, sizeof reply);
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = d;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // Clients before ICCCM 2 name no property: the target stands for it.
    const Atom property = request.property != None ? request.property : request.target;
    // None tells the requestor that it was refused. It stays for an unknown target, another
    // selection or a text that is too long, and the reply goes out in those cases too.
    reply.xselection.property = None;
    // The longest property one request can carry, with room for the request itself.
    const long maxRequest = XExtendedMaxRequestSize(d) > 0 ? XExtendedMaxRequestSize(d) : XMaxRequestSize(d);
    // Request sizes are in 4-byte units: a limit of 65535 gives 65535 * 4 - 100 = 262040 bytes.
    const size_t maxBytes = size_t(maxRequest) * 4 - 100;
    if (m_owning && request.selection == m_clipboard)
    {
        if (request.target == m_targets)
        {
            // Xlib takes format 32 data as an array of longs, which Atom matches even where long
            // has 64 bits.
            const Atom targets[] = {Atom(m_targets), Atom(m_utf8)};
            XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets), 2);
            reply.xselection.property = property;
        }
        else if (request.target == m_utf8 && m_owned.size() <= maxBytes)
        {
            XChangeProperty(d, request.requestor, property, m_utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(m_owned.data()), int(m_owned.size()));
            reply.xselection.property = property;
        }
    }
    XSendEvent(d, request.requestor, False, NoEventMask, &reply);
    // Flushed at once, since the requestor is waiting and nothing else here need send the buffer
    // soon.
    XFlush(d);
}

} // namespace zun::platform
