/*
 * Runs the editor's windows over one X display connection. The loop's file handler calls
 * processEvents, and dispatch first tracks modifier state and window moves, then offers the event
 * to the clipboard, then to the view registered for its window, whose handle turns it into sink
 * calls. Round trips made elsewhere can pull events into Xlib's queue where nothing wakes the
 * loop, so drainQueuedLater posts a task for them and the turn-end hook catches the rest. Views
 * must go before the connection and the connection before the loop, an order that the context's
 * destructor keeps.
 */
#include "Platform/CX11Platform.h"
#include "Platform/X11Display.h"

#include "Platform/CClipboardBackend.h"
#include "Platform/CRunLoop.h"
#include "Platform/CX11Clipboard.h"
#include "Platform/CX11Surface.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace zun::platform
{

namespace
{

// Xlib's default error handler ends the process, which a plug-in must never do
// to its host: requests on windows that the host may already have destroyed run
// with errors caught, and the host's handler is put back afterwards. Its round
// trips may queue events, which are then read soon.
class CErrorTrap
{
public:
    // The first sync delivers the errors of earlier requests to the handler that was in place, so
    // that this trap neither hides nor counts them.
    explicit CErrorTrap(CX11Connection& connection)
        : m_connection(connection)
        , m_display(dpy(connection.display()))
    {
        XSync(m_display, False);
        s_failed = false;
        m_previous = XSetErrorHandler(&CErrorTrap::onError);
    }
    ~CErrorTrap()
    {
        // Requests are sent without waiting, so their errors may still be on the way. This sync
        // brings them in while the trap's handler is installed; restoring first would hand them to
        // the previous one.
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
        m_connection.drainQueuedLater();
    }
    bool failed() const noexcept { return s_failed; }

private:
    static int onError(::Display*, XErrorEvent*)
    {
        s_failed = true;
        return 0;
    }

    CX11Connection& m_connection;
    ::Display* m_display;
    XErrorHandler m_previous;
    // Shared by all traps, because an Xlib handler gets no user pointer. A trap made inside
    // another clears the outer one's result.
    static inline bool s_failed = false;
};

// The same for one request that has a reply, without CErrorTrap's two round
// trips around it: Xlib hands the request's error to the handler before the
// reply call returns, and an error of an earlier request that the reply call
// reads on the way (lower serial) or one of another connection goes on to the
// handler that was in place, as it would have after CErrorTrap's first sync.
class CReplyTrap
{
public:
    explicit CReplyTrap(CX11Connection& connection)
        : m_connection(connection)
    {
        s_display = dpy(connection.display());
        // The number that the next request will carry; onError uses it to tell this request's
        // error from those of earlier ones.
        s_serial = NextRequest(s_display);
        s_previous = XSetErrorHandler(&CReplyTrap::onError);
    }
    ~CReplyTrap()
    {
        XSetErrorHandler(s_previous);
        m_connection.drainQueuedLater();
    }
    CReplyTrap(const CReplyTrap&) = delete;
    CReplyTrap& operator=(const CReplyTrap&) = delete;

private:
    static int onError(::Display* display, XErrorEvent* error)
    {
        if (display != s_display || error->serial < s_serial)
            return s_previous ? s_previous(display, error) : 0;
        return 0; // the read's own: its result stays as it was
    }

    CX11Connection& m_connection;
    // Main thread only, like every request on the connection; one trap at a time.
    static inline ::Display* s_display = nullptr;
    static inline unsigned long s_serial = 0;
    static inline XErrorHandler s_previous = nullptr;
};

struct KeyRow
{
    KeySym keysym;
    uint16_t virtualKey;
};

// Keypad variants share the code of the main key, apart from Enter: XK_Return gives 36 and
// XK_KP_Enter 76.
constexpr KeyRow kKeys[] = {
    {XK_BackSpace, 51}, {XK_Tab, 48},     {XK_ISO_Left_Tab, 48}, {XK_Return, 36},    {XK_KP_Enter, 76},
    {XK_Escape, 53},    {XK_Delete, 117}, {XK_KP_Delete, 117},   {XK_Home, 115},     {XK_KP_Home, 115},
    {XK_End, 119},      {XK_KP_End, 119}, {XK_Prior, 116},       {XK_KP_Prior, 116}, {XK_Next, 121},
    {XK_KP_Next, 121},  {XK_Left, 123},   {XK_KP_Left, 123},     {XK_Right, 124},    {XK_KP_Right, 124},
    {XK_Up, 126},       {XK_KP_Up, 126},  {XK_Down, 125},        {XK_KP_Down, 125},
};

// Relies on the dead keysyms having consecutive values between these two ends.
bool isDeadKey(KeySym keysym)
{
    return keysym >= XK_dead_grave && keysym <= XK_dead_greek;
}

// UTF-8 of a Unicode scalar value.
void appendUtf8(std::string& out, uint32_t c)
{
    // The value's range picks one to four bytes. The euro sign 0x20AC takes three: 0xE0 | 2 =
    // 0xE2, 0x80 | 0x02 = 0x82 and 0x80 | 0x2C = 0xAC. Values from 0x110000 up append nothing.
    if (c < 0x80)
        out += char(c);
    else if (c < 0x800)
    {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    else if (c < 0x110000)
    {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The text a keysym types: Latin-1 keysyms are their code, Unicode keysyms carry
// theirs; keys that type nothing (arrows, function keys) give none.
std::string textOfKeysym(KeySym keysym)
{
    // A Unicode keysym has 0x01 in its top byte: 0x010020AC carries 0x20AC and gives the euro
    // sign. Return, Tab and the other control keys have keysyms outside both ranges, so their
    // characters are spelled out.
    std::string out;
    if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF))
        appendUtf8(out, uint32_t(keysym));
    else if ((keysym & 0xFF000000u) == 0x01000000u)
        appendUtf8(out, uint32_t(keysym & 0x00FFFFFFu));
    else if (keysym == XK_Return || keysym == XK_KP_Enter)
        out = "\r";
    else if (keysym == XK_Tab || keysym == XK_ISO_Left_Tab)
        out = "\t";
    else if (keysym == XK_BackSpace)
        out = "\b";
    else if (keysym == XK_Escape)
        out = "\x1b";
    else if (keysym == XK_Delete)
        out = "\x7f";
    return out;
}

// The area of two rectangles' overlap, as a rectangle (empty: zero size).
CSurfaceRect intersect(const CSurfaceRect& a, const CSurfaceRect& b)
{
    // Rectangles that merely touch have no overlap: spans 0 to 1920 and 1920 to 3840 give left =
    // right = 1920, hence zero size.
    const double left = std::max(a.x, b.x), right = std::min(a.x + a.width, b.x + b.width);
    const double bottom = std::max(a.y, b.y), top = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || top <= bottom)
        return CSurfaceRect{a.x, a.y, 0, 0};
    return CSurfaceRect{left, bottom, right - left, top - bottom};
}

// One X11 state bit and the flag it stands for.
struct StateBit
{
    unsigned int x11;
    uint32_t flag;
};

// State bits without a row in the table are dropped, so lock keys, for one, leave no trace in the
// flags.
template <size_t N>
uint32_t flagsForState(unsigned int state, const StateBit (&bits)[N]) noexcept
{
    uint32_t flags = 0;
    for (const StateBit& bit : bits)
        if (state & bit.x11)
            flags |= bit.flag;
    return flags;
}

} // namespace

uint16_t virtualKeyForKeysym(unsigned long keysym) noexcept
{
    // The first matching row wins; keys that type characters have no row and get kNoVirtualKey.
    for (const KeyRow& row : kKeys)
        if (row.keysym == keysym)
            return row.virtualKey;
    return kNoVirtualKey;
}

uint32_t modifierFlagsForState(unsigned int state) noexcept
{
    // Control is reported as Command and Mod4 as Control: ShiftMask | ControlMask gives kModShift
    // | kModCommand.
    static constexpr StateBit kBits[] = {
        {ShiftMask, kModShift}, {ControlMask, kModCommand}, {Mod4Mask, kModControl}, {Mod1Mask, kModOption}};
    return flagsForState(state, kBits);
}

uint32_t buttonMaskForState(unsigned int state) noexcept
{
    // X11 numbers the middle button 2 and the right one 3, so the two are crossed here.
    static constexpr StateBit kBits[] = {
        {Button1Mask, kButtonLeft}, {Button3Mask, kButtonRight}, {Button2Mask, kButtonMiddle}};
    return flagsForState(state, kBits);
}

namespace
{

// Limits the button part of an XKB state to the five core buttons, so that m_state has the same
// layout as an event's state field.
constexpr unsigned int kButtonBits = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

// The modifiers and buttons held once the pointer event has happened: a
// press's state is from before it, a release's still holds the button. A key's
// state is from before the key, which may be a modifier: keys say nothing here.
bool stateOfEvent(const XEvent& event, unsigned int& state)
{
    switch (event.type)
    {
    case MotionNotify: state = event.xmotion.state; return true;
    case ButtonPress:
    case ButtonRelease:
    {
        const unsigned int b = event.xbutton.button;
        // Button1Mask shifted by b - 1 is the bit of button b: button 3 gives 0x100 << 2 = 0x400.
        // Buttons above 5 have no state bit and leave the state as it is.
        const unsigned int bit = b >= 1 && b <= 5 ? unsigned(Button1Mask) << (b - 1) : 0u;
        state = event.type == ButtonPress ? event.xbutton.state | bit : event.xbutton.state & ~bit;
        return true;
    }
    case EnterNotify:
    case LeaveNotify: state = event.xcrossing.state; return true;
    default: return false;
    }
}

} // namespace

// The wheel's numbers 4 to 7 give -1, which handle takes as no button; it deals with the vertical
// wheel before it asks here.
int cocoaButtonForX11(unsigned int button) noexcept
{
    switch (button)
    {
    case 1: return 0;
    case 3: return 1;
    case 2: return 2;
    case 8: return 3;
    case 9: return 4;
    default: return -1;
    }
}

// \name Connection

std::unique_ptr<CX11Connection> CX11Connection::open(CRunLoop& loop, const char*& failure)
{
    failure = nullptr;
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
    {
        failure = "no X display";
        return nullptr;
    }
    // Owned from here on, so that the failure return below closes the display through the
    // destructor.
    std::unique_ptr<CX11Connection> connection(new CX11Connection(display, loop));
    // The loop keeps a raw pointer to the connection, which stays valid because the destructor
    // removes the handler.
    const int status = loop.installFileHandler(
        ConnectionNumber(display),
        [](int, void* user) { static_cast<CX11Connection*>(user)->processEvents(); }, connection.get(),
        connection->m_handlerId);
    if (status != kRunLoopOk)
    {
        failure = "the run loop does not watch the display connection";
        return nullptr;
    }
    // Every flush reads what waits on the socket into Xlib's queue, and round
    // trips do too; the socket then stays quiet, so whatever a timer, a posted
    // task or an event left there is read before the loop waits again.
    CX11Connection* self = connection.get();
    // The loop has one hook, so a second connection on the same loop would replace this one.
    loop.setTurnEndHook(
        [self]
        {
            if (XEventsQueued(dpy(self->m_display), QueuedAfterReading) > 0)
                self->processEvents();
        });
    return connection;
}

CX11Connection::CX11Connection(void* display, CRunLoop& loop)
    : m_display(display)
    , m_loop(loop)
    , m_root(DefaultRootWindow(dpy(display)))
    , m_self(std::make_shared<CX11Connection*>(this))
{
    // The event and error bases of XFixes and XRandR are not used; what counts is whether the
    // extensions are there.
    int event = 0, error = 0;
    m_xfixes = XFixesQueryExtension(dpy(display), &event, &error) != 0;
    m_xrandr = XRRQueryExtension(dpy(display), &event, &error) != 0;
    // XKB reports each change of the modifiers and buttons, wherever the focus
    // and the pointer are: a read-out then needs no query of its own.
    int opcode = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(dpy(display), &opcode, &m_xkbEvent, &error, &major, &minor))
    {
        // Passed both as the parts to change and as their new values, which turns these two on and
        // leaves other details alone.
        const unsigned long parts = XkbModifierStateMask | XkbPointerButtonMask;
        XkbStateRec now{};
        // Selected before the state is read, so that no change falls in between: one that comes
        // after the read arrives as an event. If either call fails m_xkb stays false, and
        // read-outs ask the server when no event at hand tells them.
        if (XkbSelectEventDetails(dpy(display), XkbUseCoreKbd, XkbStateNotify, parts, parts) &&
            XkbGetState(dpy(display), XkbUseCoreKbd, &now) == Success)
        {
            m_state = unsigned(now.mods) | (unsigned(now.ptr_buttons) & kButtonBits);
            m_xkb = true;
        }
    }
}

bool CX11Connection::knownState(unsigned int& state) const noexcept
{
    // Without XKB, m_state is current just while an event that carries a state is being handled.
    // On false the caller must query the pointer.
    if (!m_xkb && !m_inStateEvent)
        return false;
    state = m_state;
    return true;
}

CX11Connection::~CX11Connection()
{
    // Drain tasks still posted hold weak pointers to m_self; once it is reset their lock fails and
    // they do nothing.
    m_self.reset();
    // The hook and the file handler both use the display, so they go before it is closed.
    m_loop.setTurnEndHook({});
    if (m_handlerId)
        m_loop.removeFileHandler(m_handlerId);
    XCloseDisplay(dpy(m_display));
}

double CX11Connection::mainHeight() const
{
    // Read from Xlib's own copy, without a round trip. Conversions between X's top-down rows and
    // bottom-up points take this height as their base.
    return double(DisplayHeight(dpy(m_display), DefaultScreen(dpy(m_display))));
}

unsigned long CX11Connection::atom(const char* name)
{
    // False makes the server create an unknown atom. The call may be a round trip and so queue
    // events, hence the drain.
    const unsigned long atom = XInternAtom(dpy(m_display), name, False);
    drainQueuedLater();
    return atom;
}

int CX11Connection::processEvents()
{
    ::Display* d = dpy(m_display);
    int count = 0;
    // XPending also flushes our requests and reads the socket, so events that a handler brings
    // about are dealt with in this same call if they have arrived by then.
    while (XPending(d) > 0)
    {
        XEvent event;
        XNextEvent(d, &event);
        ++count;
        // Only the latest of a run of queued motions matters; a motion after any
        // other event stays behind it.
        while (event.type == MotionNotify && XEventsQueued(d, QueuedAlready) > 0)
        {
            // With move 1, move 2, a press and move 3 queued for one window, move 1 is dropped and
            // the other three are dispatched in order.
            XEvent next;
            XPeekEvent(d, &next);
            if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window)
                break;
            XNextEvent(d, &event);
            // Skipped motions count too: the result is the number of events taken from the queue,
            // not of those dispatched.
            ++count;
        }
        dispatch(&event);
    }
    return count;
}

void CX11Connection::drainQueuedLater()
{
    // QueuedAlready looks at Xlib's queue alone; data still on the socket wakes the loop through
    // the file handler. One task empties the whole queue, so a second is not posted while one is
    // pending.
    if (m_drainPosted || XEventsQueued(dpy(m_display), QueuedAlready) == 0)
        return;
    std::weak_ptr<CX11Connection*> self = m_self;
    // When the loop refuses the task the flag stays false, and the next call tries again.
    m_drainPosted = m_loop.post(
        [self]
        {
            if (const std::shared_ptr<CX11Connection*> alive = self.lock())
            {
                (*alive)->m_drainPosted = false;
                (*alive)->processEvents();
            }
        });
}

void CX11Connection::dispatch(void* e)
{
    const XEvent& event = *static_cast<XEvent*>(e);
    // XKB events refresh m_state and end here; neither the clipboard nor a view sees them.
    if (m_xkb && event.type == m_xkbEvent)
    {
        const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
        if (xkb.any.xkb_type == XkbStateNotify)
            m_state = unsigned(xkb.state.mods) | (unsigned(xkb.state.ptr_buttons) & kButtonBits);
        return;
    }
    switch (event.type)
    {
    // Raised by moves of our windows and of the ancestors that views watch. A view's cached origin
    // holds as long as the generation it was read at is still the current one.
    case ConfigureNotify:
    case GravityNotify: ++m_placeGeneration; break;
    case ReparentNotify:
        ++m_placeGeneration;
        for (const auto& [window, view] : m_views)
            view->m_ancestorsWatched = false; // the chain above may be another
        break;
    default: break;
    }
    unsigned int state = 0;
    const bool carries = stateOfEvent(event, state);
    if (carries)
        m_state = state;
    // Saved and put back rather than cleared, since a handler may run a nested wait that
    // dispatches further events.
    const bool outer = m_inStateEvent;
    m_inStateEvent = carries;
    if (!(m_clipboard && m_clipboard->handleEvent(e)))
    {
        // Looked up after the clipboard had its turn. The handler may destroy the view and erase
        // this entry, so the iterator is not used after the call.
        const auto it = m_views.find(uint64_t(event.xany.window));
        if (it != m_views.end())
            it->second->handle(e);
    }
    m_inStateEvent = outer;
}

CX11View* CX11Connection::embeddedView() const
{
    // The first view in the map that has a host's window as parent, may take the focus and still
    // exists. Top-level windows have the root as parent and are passed over.
    for (const auto& [window, view] : m_views)
        if (view->m_parent != m_root && view->m_mayTakeFocus && !view->m_destroyed)
            return view;
    return nullptr;
}

void CX11Connection::warpPointer(int x, int y)
{
    ::Display* d = dpy(m_display);
    // Events carry the serial of the last request the server had read, so the
    // warp's own motions are those at or after its request; earlier ones stay.
    const unsigned long warpSerial = NextRequest(d);
    XWarpPointer(d, None, Window(m_root), 0, 0, 0, 0, x, y);
    XSync(d, False); // every motion the warp caused is in our queue now
    XEvent event;
    // Captures nothing, so that it converts to the C callback; the serial comes in through the
    // user pointer instead.
    auto caused = [](::Display*, XEvent* e, XPointer serial) -> Bool
    {
        return e->type == MotionNotify && e->xany.serial >= *reinterpret_cast<unsigned long*>(serial);
    };
    // Each call removes one matching event, so the empty loop drops all motions of the warp and
    // leaves the other events in their order.
    while (
        XCheckIfEvent(d, &event, caused, reinterpret_cast<XPointer>(const_cast<unsigned long*>(&warpSerial))))
    {
    }
    drainQueuedLater(); // a press or key read by the round trip stays in the queue
}

// \name Desktop

CX11Desktop::~CX11Desktop()
{
    // Hides nest, so each outstanding one needs its own show; otherwise the pointer would stay
    // hidden on the whole screen.
    while (m_hideLevel > 0)
        showPointer();
}

namespace
{

// Where the pointer is on the root window, and the buttons and modifiers held.
struct PointerState
{
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
};

PointerState queryPointer(CX11Connection& x)
{
    ::Display* d = dpy(x.display());
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    PointerState p;
    // A round trip. The position comes in top-down root pixels; the window-relative one is fetched
    // because the call demands it, and dropped.
    XQueryPointer(d, Window(x.root()), &root, &child, &p.x, &p.y, &wx, &wy, &p.mask);
    x.drainQueuedLater();
    return p;
}

} // namespace

CPoint CX11Desktop::pointerLocation() const
{
    // Kept top-down as X gives it, unlike the bottom-up rectangles of screens.
    const PointerState p = queryPointer(m_x);
    return CPoint{double(p.x), double(p.y)};
}

uint32_t CX11Desktop::pressedMouseButtons() const
{
    unsigned int state = 0;
    // The tracked state saves the round trip; the server is asked just when knownState has none to
    // give.
    return buttonMaskForState(m_x.knownState(state) ? state : queryPointer(m_x).mask);
}

uint32_t CX11Desktop::modifierFlags() const
{
    unsigned int state = 0;
    return modifierFlagsForState(m_x.knownState(state) ? state : queryPointer(m_x).mask);
}

CSurfaceRect CX11Desktop::mainDisplayBounds() const
{
    ::Display* d = dpy(m_x.display());
    // The whole X screen. It starts at 0,0 and spans the full height, so its numbers are the same
    // top-down and bottom-up.
    const int screen = DefaultScreen(d);
    return CSurfaceRect{0, 0, double(DisplayWidth(d, screen)), double(DisplayHeight(d, screen))};
}

std::vector<CScreenInfo> CX11Desktop::screens() const
{
    ::Display* d = dpy(m_x.display());
    const double mainHeight = m_x.mainHeight();
    // Top-down pixel rectangles to bottom-up points.
    auto flip = [mainHeight](int x, int y, int w, int h)
    {
        // The bottom edge y + h becomes the new origin: at a main height of 1080, a 100 high
        // rectangle at y = 40 gets 1080 - 140 = 940.
        return CSurfaceRect{double(x), mainHeight - double(y + h), double(w), double(h)};
    };

    std::vector<CScreenInfo> out;
    if (m_x.hasXRandR())
    {
        int count = 0;
        // True leaves out inactive monitors. A null result is not an error here: the fallback
        // below fills the list.
        if (XRRMonitorInfo* monitors = XRRGetMonitors(d, Window(m_x.root()), True, &count))
        {
            for (int i = 0; i < count; ++i)
            {
                const XRRMonitorInfo& m = monitors[i];
                const CSurfaceRect frame = flip(m.x, m.y, m.width, m.height);
                // The primary monitor goes to the front whatever its place in the server's list;
                // the others keep their order.
                if (m.primary)
                    out.insert(out.begin(), CScreenInfo{frame, frame});
                else
                    out.push_back(CScreenInfo{frame, frame});
            }
            XRRFreeMonitors(monitors);
        }
        m_x.drainQueuedLater();
    }
    // Without XRandR, or when it names no monitor, the whole X screen counts as one, so the result
    // has at least one entry.
    if (out.empty())
    {
        const CSurfaceRect frame = mainDisplayBounds();
        out.push_back(CScreenInfo{frame, frame});
    }

    // The window manager's work area (of the current desktop) leaves out its panels.
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // True looks the atom up without creating it; None means that nobody on this server has used
    // the name, so there is no such property to read.
    const Atom workArea = XInternAtom(d, "_NET_WORKAREA", True);
    if (workArea != None &&
        XGetWindowProperty(d, Window(m_x.root()), workArea, 0, 4, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) == Success &&
        data)
    {
        if (type == XA_CARDINAL && format == 32 && items >= 4)
        {
            // Xlib returns format 32 items as longs even where long has 64 bits, so reading them
            // as 32-bit values would give wrong numbers there.
            const long* v = reinterpret_cast<const long*>(data);
            const CSurfaceRect area = flip(int(v[0]), int(v[1]), int(v[2]), int(v[3]));
            // A monitor that the area does not reach gets a visible frame of zero size at its own
            // corner.
            for (CScreenInfo& s : out)
                s.visibleFrame = intersect(s.frame, area);
        }
        XFree(data);
    }
    m_x.drainQueuedLater();
    return out;
}

void CX11Desktop::warpPointer(double x, double y)
{
    m_x.warpPointer(int(std::lround(x)), int(std::lround(y)));
}

void CX11Desktop::hidePointer()
{
    if (m_x.hasXFixes())
    {
        XFixesHideCursor(dpy(m_x.display()), Window(m_x.root()));
        XFlush(dpy(m_x.display()));
    }
    // Counted without XFixes too, so that hide and show calls stay balanced.
    ++m_hideLevel;
}

void CX11Desktop::showPointer()
{
    // A surplus show is ignored: the level does not go below 0, and the server gets no show
    // without a hide before it.
    if (m_hideLevel <= 0)
        return;
    --m_hideLevel;
    if (m_x.hasXFixes())
    {
        XFixesShowCursor(dpy(m_x.display()), Window(m_x.root()));
        XFlush(dpy(m_x.display()));
    }
}

// \name View

std::unique_ptr<CX11View> CX11View::create(CX11Connection& connection, uint64_t parent, int x, int y,
                                           int width, int height, bool overrideRedirect)
{
    ::Display* d = dpy(connection.display());
    if (!parent)
        return nullptr;
    // X refuses a window with a zero width or height.
    width = std::max(width, 1);
    height = std::max(height, 1);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
    attributes.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                            PointerMotionMask | EnterWindowMask | LeaveWindowMask | KeyPressMask |
                            KeyReleaseMask;
    attributes.override_redirect = overrideRedirect ? True : False;
    Window window = 0;
    {
        CErrorTrap trap(connection); // the host's window may be gone already
        window = XCreateWindow(d, Window(parent), x, y, unsigned(width), unsigned(height), 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect,
                               &attributes);
        if (trap.failed())
            window = 0;
    }
    if (!window)
        return nullptr;
    std::unique_ptr<CX11View> view(new CX11View(connection, window, parent, width, height));
    // Creating the window dispatched nothing, so events already queued for it are dealt with later
    // and find the view here.
    connection.m_views[window] = view.get();
    {
        CErrorTrap trap(connection);
        // The view works without the watch as well: screenOrigin then asks the server rather than
        // its cache.
        view->watchAncestors();
        if (trap.failed())
            view->m_ancestorsWatched = false;
    }
    return view;
}

CX11View::CX11View(CX11Connection& connection, uint64_t window, uint64_t parent, int width, int height)
    : m_x(connection)
    , m_window(window)
    , m_parent(parent)
    , m_width(width)
    , m_height(height)
    , m_surface(CX11Surface::wrap(connection.display(), window, width, height,
                                  [&connection] { connection.drainQueuedLater(); }))
{
}

CX11View::~CX11View()
{
    // A mouse or key handler of this view may be further up the stack; the flag tells it to return
    // without touching a member.
    if (m_goneFlag)
        *m_goneFlag = true;
    // Must run while the window exists, since the focus is given back just when this window still
    // holds it.
    if (!m_destroyed)
        returnFocus(CurrentTime);
    // Unregistered before the window goes, so that events still queued for it find no view.
    m_x.m_views.erase(m_window);
    m_surface.reset();
    if (!m_destroyed)
    {
        ::Display* d = dpy(m_x.display());
        CErrorTrap trap(m_x);
        XDestroyWindow(d, Window(m_window));
    }
}

CSurface& CX11View::surface() noexcept
{
    return *m_surface;
}

void CX11View::resize(int width, int height)
{
    // The surface settles the size, so the bounds are read back from it rather than taken from the
    // arguments.
    m_surface->setSize(width, height);
    m_width = m_surface->width();
    m_height = m_surface->height();
}

void CX11View::makeFirstResponder()
{
    takeFocus(CurrentTime);
}

// Takes the keyboard focus and remembers whom to give it back to. If the host's window H had it,
// m_focusReturn becomes H; when the focus later moves to another of our windows and back here, H
// is kept. If the first take is from one of our own windows, None is stored and returnFocus uses
// the parent.
void CX11View::takeFocus(unsigned long time)
{
    if (!m_mayTakeFocus || m_destroyed)
        return;
    ::Display* d = dpy(m_x.display());
    CErrorTrap trap(m_x); // refused while the window is not viewable
    Window focus = None;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    // A fresh request for the focus calls off a return that Escape had prepared.
    m_returnOnLeave = false;
    if (focus == Window(m_window))
        return;
    // From another window of ours the focus goes back where it came from before.
    if (!m_tookFocus || !m_x.isOurs(uint64_t(focus)))
        m_focusReturn = m_x.isOurs(uint64_t(focus)) ? uint64_t(None) : uint64_t(focus);
    m_tookFocus = true;
    // The server ignores a focus request older than its last focus change, so a click passes its
    // own time rather than overriding a later choice.
    XSetInputFocus(d, Window(m_window), RevertToParent, Time(time));
}

void CX11View::returnFocus(unsigned long time)
{
    m_returnOnLeave = false;
    if (!m_tookFocus)
        return;
    // Cleared before anything else, so that a second call, such as the destructor's, does nothing.
    m_tookFocus = false;
    ::Display* d = dpy(m_x.display());
    Window focus = None;
    int revert = 0;
    {
        CErrorTrap trap(m_x);
        XGetInputFocus(d, &focus, &revert);
    }
    if (focus != Window(m_window))
        return; // someone else has it now
    // Without a remembered window the parent gets the focus, which puts it back into the host's
    // window tree.
    const Window back = m_focusReturn != None ? Window(m_focusReturn) : Window(m_parent);
    bool failed = false;
    {
        CErrorTrap trap(m_x); // the host's window may be gone
        XSetInputFocus(d, back, RevertToParent, Time(time));
        failed = trap.failed();
    }
    if (failed && back != Window(m_parent))
    {
        CErrorTrap trap(m_x);
        XSetInputFocus(d, Window(m_parent), RevertToParent, Time(time));
    }
}

uint64_t CX11View::addTrackingArea(const CSurfaceRect& rect)
{
    // Ids come from a rising counter and are not reused after a removal. handle reports enter and
    // leave for the whole window as long as at least one area is registered.
    const uint64_t id = m_nextArea++;
    m_trackingAreas[id] = rect;
    return id;
}

// Returns the window's top-left corner in top-down root pixels from the cheapest source that
// holds: the event being handled, then the cache if no place change was noted since, then the
// server. A destroyed window, or a failed query, gives 0,0.
CPoint CX11View::screenOrigin() const
{
    if (m_hasEventOrigin)
        return CPoint{double(m_eventOriginX), double(m_eventOriginY)};
    if (m_destroyed)
        return CPoint{};
    if (m_ancestorsWatched && m_originGeneration == m_x.placeGeneration())
        return CPoint{double(m_originX), double(m_originY)};
    // A reparenting drops the watch, and an earlier try may have failed, so it is set up again
    // before the origin is read.
    if (!m_ancestorsWatched)
    {
        CErrorTrap trap(m_x);
        watchAncestors();
    }
    ::Display* d = dpy(m_x.display());
    int x = 0, y = 0;
    Window child = 0;
    bool read = false;
    {
        // One round trip a read: a pointer's read-outs ask for every move.
        CReplyTrap trap(m_x);
        read = XTranslateCoordinates(d, Window(m_window), Window(m_x.root()), 0, 0, &x, &y, &child) != 0;
    }
    // Cached just while the ancestors are watched: without their events a move of the host's
    // window would go unnoticed and the cache would stay wrong.
    if (read && m_ancestorsWatched)
    {
        m_originX = x, m_originY = y;
        m_originGeneration = m_x.placeGeneration();
    }
    m_x.drainQueuedLater();
    return CPoint{double(x), double(y)};
}

// Walks up to the child of the root and selects StructureNotify on the foreign windows it passes,
// so that their moves reach dispatch and raise the place generation. Callers hold a CErrorTrap, as
// an ancestor may vanish during the walk.
void CX11View::watchAncestors() const
{
    // Set ahead of the walk and taken back if a query fails.
    m_ancestorsWatched = true;
    ::Display* d = dpy(m_x.display());
    Window w = Window(m_window);
    for (int depth = 0; depth < 64; ++depth)
    {
        Window root = None, parent = None;
        Window* kids = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &root, &parent, &kids, &count))
        {
            m_ancestorsWatched = false;
            return;
        }
        if (kids)
            XFree(kids);
        if (parent == None || parent == root)
            return;
        // Our own windows keep their masks; another client's mask is its own.
        XWindowAttributes a{};
        // XSelectInput replaces this client's mask on the window, so what we had selected there
        // before is kept and one bit added.
        if (!m_x.isOurs(uint64_t(parent)) && XGetWindowAttributes(d, parent, &a))
            XSelectInput(d, parent, a.your_event_mask | StructureNotifyMask);
        w = parent;
    }
}

void CX11View::passKeyToHost(const CKeyInput& event)
{
    (void)event; // the server's own event goes, with everything the host may read
    // A top-level window has no host above it, and outside a key's handling there is no raw event
    // to pass on.
    if (!m_hasCurrentKey || m_parent == m_x.root() || m_destroyed)
        return;
    ::Display* d = dpy(m_x.display());
    XKeyEvent forward;
    std::memcpy(&forward, m_currentKey, sizeof forward);
    // handle compares keys marked as sent with these entries and drops a copy that the host sends
    // back, which would otherwise go back and forth without end.
    m_forwarded[m_nextForwarded] = Forwarded{forward.time, forward.keycode, forward.type};
    // The entries form a ring: when it is full the oldest one is overwritten.
    m_nextForwarded = (m_nextForwarded + 1) % int(std::size(m_forwarded));
    const long mask = forward.type == KeyPress ? KeyPressMask : KeyReleaseMask;
    CErrorTrap trap(m_x);
    const Window target = keyWindowFrom(Window(m_parent), mask);
    if (target == None)
        return; // a window on the way stops keys, as it would a typed one
    int x = 0, y = 0;
    Window child = None;
    // The position must be relative to the window that the event names; if it can't be translated
    // the old numbers stay.
    if (XTranslateCoordinates(d, Window(m_window), target, forward.x, forward.y, &x, &y, &child))
        forward.x = x, forward.y = y;
    forward.window = target;
    forward.subwindow = None;
    // True lets the server pass the event further up when no client reads such keys on the target.
    XSendEvent(d, target, True, mask, reinterpret_cast<XEvent*>(&forward));
}

unsigned long CX11View::keyWindowFrom(unsigned long from, long mask) const
{
    // A key typed into the parent would be reported on the nearest window up
    // from it that a client reads these keys on: the copy is that window's
    // event, since a host may read keys on its top-level window alone and
    // drop an event named after an embedding window it does not read (JUCE).
    ::Display* d = dpy(m_x.display());
    Window w = Window(from);
    for (int depth = 0; depth < 64; ++depth)
    {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d, w, &a))
            break;
        // all_event_masks joins the selections of all clients, so the host's is seen here although
        // it is another client; your_event_mask would show just ours.
        if (a.all_event_masks & mask)
            return w;
        // A key does not travel past a window that holds it back, so the walk ends without a
        // target.
        if (a.do_not_propagate_mask & mask)
            return None;
        Window root = None, parent = None;
        Window* kids = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(d, w, &root, &parent, &kids, &count))
            break;
        if (kids)
            XFree(kids);
        if (parent == None || parent == root)
            break;
        w = parent;
    }
    return from; // no reader above: the parent, as before the walk
}

void CX11View::mouse(CMouseKind kind, int button, unsigned int state, int rootX, int rootY, int x, int y,
                     double deltaY, int clickCount)
{
    if (!m_sink)
        return;
    // Handlers read the window's place for each move (the hover, the hint):
    // the event knows it already. A nested event's handling puts it back.
    const bool hadOrigin = m_hasEventOrigin;
    const int oldX = m_eventOriginX, oldY = m_eventOriginY;
    m_hasEventOrigin = true;
    // The pointer's root position minus its position in the window is the window's corner: 500 -
    // 20 = 480.
    m_eventOriginX = rootX - x;
    m_eventOriginY = rootY - y;
    // The event's numbers also renew the cache, which spares a query once the event has been
    // handled.
    if (m_ancestorsWatched)
    {
        m_originX = m_eventOriginX, m_originY = m_eventOriginY;
        m_originGeneration = m_x.placeGeneration();
    }
    CMouseInput input;
    // The event's own position: the pointer may have moved on before it is read.
    input.hasLocation = true;
    input.location = CPoint{double(rootX), double(rootY)};
    input.kind = kind;
    input.buttonNumber = button;
    input.clickCount = clickCount;
    input.modifierFlags = modifierFlagsForState(state);
    input.deltaY = deltaY;
    // The sink may destroy this view. The destructor then sets gone through m_goneFlag, and no
    // member may be touched afterwards, so an outer handler's flag is set as well and the method
    // returns at once.
    bool gone = false;
    bool* const outerGone = m_goneFlag;
    m_goneFlag = &gone;
    m_sink->mouseEvent(input);
    if (gone)
    {
        if (outerGone)
            *outerGone = true;
        return;
    }
    m_goneFlag = outerGone;
    // Put back for the handler of an outer event, whose own origin applies again.
    m_hasEventOrigin = hadOrigin;
    m_eventOriginX = oldX;
    m_eventOriginY = oldY;
}

// Translates one event of this window into sink calls. A sink call may destroy the view, so the
// branches return right after one, and the key branch first checks a flag on the stack.
void CX11View::handle(void* e)
{
    XEvent& event = *static_cast<XEvent*>(e);
    switch (event.type)
    {
    case ButtonPress:
    {
        const XButtonEvent& b = event.xbutton;
        // Buttons 4 and 5 are the wheel: each press is one step, 1.0 for up and -1.0 for down.
        // They neither take the focus nor touch the click count.
        if (b.button == 4 || b.button == 5)
        {
            mouse(CMouseKind::kWheel, -1, b.state, b.x_root, b.y_root, b.x, b.y, b.button == 4 ? 1.0 : -1.0);
            return;
        }
        const int button = cocoaButtonForX11(b.button);
        if (button < 0)
            return;
        // A top-level window's focus is the window manager's.
        if (m_parent != m_x.root())
            takeFocus(b.time);
        else if (!m_mayTakeFocus)
            if (CX11View* home = m_x.embeddedView())
                home->takeFocus(b.time);
        // A press continues the series when it has the same button and is near the previous press
        // in time and place. The comparison is with the last press, not the first, so three quick
        // presses count 1, 2, 3.
        const bool again = b.button == m_lastButton && m_clickCount > 0 &&
                           b.time - m_lastPressTime <= kDoubleClickMillis &&
                           std::abs(b.x_root - m_lastPressX) <= kDoubleClickDistance &&
                           std::abs(b.y_root - m_lastPressY) <= kDoubleClickDistance;
        m_clickCount = again ? m_clickCount + 1 : 1;
        m_lastButton = b.button;
        m_lastPressTime = b.time;
        m_lastPressX = b.x_root;
        m_lastPressY = b.y_root;
        mouse(button == 0   ? CMouseKind::kDown
              : button == 1 ? CMouseKind::kRightDown
                            : CMouseKind::kOtherDown,
              button, b.state, b.x_root, b.y_root, b.x, b.y, 0.0, m_clickCount);
        return;
    }
    case ButtonRelease:
    {
        const XButtonEvent& b = event.xbutton;
        const int button = cocoaButtonForX11(b.button);
        if (button < 0)
            return; // the wheel steps on its presses
        // A release carries the count of its press; if another button was pressed in between, it
        // counts as 1.
        const int clicks = b.button == m_lastButton ? m_clickCount : 1;
        mouse(button == 0   ? CMouseKind::kUp
              : button == 1 ? CMouseKind::kRightUp
                            : CMouseKind::kOtherUp,
              button, b.state, b.x_root, b.y_root, b.x, b.y, 0.0, clicks);
        return;
    }
    case MotionNotify:
    {
        const XMotionEvent& m = event.xmotion;
        // The left button wins when both left and right are held. A move with just the middle
        // button or button 4 or 5 held is not reported, and a free move is reported when
        // m_acceptsMoved is set.
        if (m.state & Button1Mask)
            mouse(CMouseKind::kDragged, 0, m.state, m.x_root, m.y_root, m.x, m.y);
        else if (m.state & Button3Mask)
            mouse(CMouseKind::kRightDragged, 1, m.state, m.x_root, m.y_root, m.x, m.y);
        else if (!(m.state & (Button2Mask | Button4Mask | Button5Mask)) && m_acceptsMoved)
            mouse(CMouseKind::kMoved, -1, m.state, m.x_root, m.y_root, m.x, m.y);
        return;
    }
    case EnterNotify:
        // NotifyInferior means that the pointer came from a child of this window, so it had not
        // left the window's area.
        if (m_sink && !m_trackingAreas.empty() && event.xcrossing.detail != NotifyInferior)
            m_sink->mouseEntered();
        return;
    case LeaveNotify:
        // Escape set the flag. NotifyNormal leaves out crossings that a pointer grab causes,
        // during which the pointer has not moved away. The focus goes back before the sink is
        // told, since the sink may destroy the view.
        if (m_returnOnLeave && event.xcrossing.mode == NotifyNormal &&
            event.xcrossing.detail != NotifyInferior)
            returnFocus(event.xcrossing.time);
        if (m_sink && !m_trackingAreas.empty() && event.xcrossing.detail != NotifyInferior)
            m_sink->mouseExited();
        return;
    case Expose:
    {
        const XExposeEvent& x = event.xexpose;
        // The server splits an exposed area into rectangles and counts down to 0 in the last one.
        // They are joined into one bounding box, so the sink draws once for the series.
        if (!m_exposing)
        {
            m_exposing = true;
            m_exposeLeft = x.x, m_exposeTop = x.y, m_exposeRight = x.x + x.width,
            m_exposeBottom = x.y + x.height;
        }
        else
        {
            m_exposeLeft = std::min(m_exposeLeft, x.x);
            m_exposeTop = std::min(m_exposeTop, x.y);
            m_exposeRight = std::max(m_exposeRight, x.x + x.width);
            m_exposeBottom = std::max(m_exposeBottom, x.y + x.height);
        }
        if (x.count > 0)
            return;
        m_exposing = false;
        // The bottom row of the box becomes its origin: in a view 300 high, rows 10 to 60 give y =
        // 300 - 60 = 240 and a height of 50.
        if (m_sink)
            m_sink->drawRect(CSurfaceRect{double(m_exposeLeft), double(m_height - m_exposeBottom),
                                          double(m_exposeRight - m_exposeLeft),
                                          double(m_exposeBottom - m_exposeTop)});
        return;
    }
    case ConfigureNotify:
        // Moves arrive here too but change nothing in the view; dispatch has already noted them.
        // An echo of our own resize finds equal numbers and is skipped.
        if (event.xconfigure.width != m_width || event.xconfigure.height != m_height)
        {
            m_width = event.xconfigure.width;
            m_height = event.xconfigure.height;
            m_surface->noteSize(m_width, m_height);
        }
        return;
    case DestroyNotify:
        if (event.xdestroywindow.window != Window(m_window))
            return;
        // Marked and unregistered before the sink hears of it, so that nothing it calls sends
        // requests to the dead window. m_sink is emptied first, because the sink may delete this
        // view in the call.
        m_destroyed = true;
        m_x.m_views.erase(m_window);
        if (CViewEventSink* sink = m_sink)
        {
            m_sink = nullptr;
            sink->viewDestroyed();
        }
        return;
    case KeyPress:
    case KeyRelease:
    {
        XKeyEvent& k = event.xkey;
        // What we gave the host and it sent back is not taken a second time.
        if (k.send_event)
            for (const Forwarded& f : m_forwarded)
                if (k.time == f.time && k.keycode == f.keycode && event.type == f.type)
                    return;
        KeySym keysym = NoSymbol;
        char buffer[32];
        XKeyEvent plain = k;
        // Characters without Control and Super: Ctrl+C types "c".
        plain.state &= ~(ControlMask | Mod4Mask);
        // Shift stays in the state, so Shift+A still looks up "A". The modifier flags below come
        // from the untouched state and do report Control and Super.
        XLookupString(&plain, buffer, sizeof buffer, &keysym, nullptr);
        CKeyInput input;
        input.isDown = event.type == KeyPress;
        input.keyCode = virtualKeyForKeysym(keysym);
        input.modifierFlags = modifierFlagsForState(k.state);
        if (!isDeadKey(keysym))
            input.characters = textOfKeysym(keysym);
        // Escape just prepares the return: the focus goes back when the pointer leaves the window,
        // unless takeFocus runs before that.
        if (keysym == XK_Escape && event.type == KeyPress && m_tookFocus)
            m_returnOnLeave = true;
        static_assert(sizeof(XKeyEvent) <= sizeof m_currentKey);
        // Kept for passKeyToHost, which needs the raw event with its time, keycode and position;
        // valid until the flag is cleared below.
        std::memcpy(m_currentKey, &k, sizeof k);
        m_hasCurrentKey = true;
        bool gone = false;
        bool* const outer = m_goneFlag;
        m_goneFlag = &gone;
        // Without a sink the key counts as unused and goes to the host.
        const bool used = m_sink && m_sink->keyEvent(input);
        if (gone)
        {
            // The key closed this window: it was used, and nothing here is left.
            if (outer)
                *outer = true;
            return;
        }
        m_goneFlag = outer;
        if (!used)
            passKeyToHost(input);
        m_hasCurrentKey = false;
        return;
    }
    default: return;
    }
}

// \name Native windows

std::unique_ptr<CX11NativeWindow> CX11NativeWindow::create(CX11Connection& connection,
                                                           const CNativeWindowSpec& spec)
{
    ::Display* d = dpy(connection.display());
    const bool popup = spec.kind == CNativeWindowKind::kPopup;
    const int width = int(std::lround(spec.frame.width)), height = int(std::lround(spec.frame.height));
    const int x = int(std::lround(spec.frame.x));
    // Frames count from the bottom and X from the top: at a main height of 1080, y = 200 and
    // height 300 put the top edge at 1080 - 500 = 580.
    const int y = int(std::lround(connection.mainHeight() - (spec.frame.y + spec.frame.height)));
    auto view = CX11View::create(connection, connection.root(), x, y, width, height, popup);
    if (!view)
        return nullptr;
    view->setMayTakeFocus(!popup);
    // The window is not mapped yet. The hints and properties below are set first because a window
    // manager reads them when the window is mapped.
    const Window w = Window(view->window());

    // The input hint tells the window manager whether to give this window the focus; popups ask
    // for none. XAllocWMHints gives null when memory runs out, and the window then goes without
    // the hint.
    XWMHints* hints = XAllocWMHints();
    if (hints)
    {
        hints->flags = InputHint;
        hints->input = popup ? False : True;
        XSetWMHints(d, w, hints);
        XFree(hints);
    }
    XSizeHints size{};
    // Both the user's and the program's flags are set, which asks the window manager to keep this
    // position and size rather than choose its own.
    size.flags = USPosition | USSize | PPosition | PSize;
    size.x = x, size.y = y, size.width = width, size.height = height;
    XSetWMNormalHints(d, w, &size);
    if (!spec.title.empty())
        XStoreName(d, w, spec.title.c_str());
    if (spec.owner)
    {
        CErrorTrap trap(connection);
        XSetTransientForHint(d, w, Window(spec.owner));
    }
    const char* type = "_NET_WM_WINDOW_TYPE_NORMAL";
    switch (spec.kind)
    {
    case CNativeWindowKind::kDialog: type = "_NET_WM_WINDOW_TYPE_DIALOG"; break;
    case CNativeWindowKind::kUtility: type = "_NET_WM_WINDOW_TYPE_UTILITY"; break;
    case CNativeWindowKind::kPopup: type = "_NET_WM_WINDOW_TYPE_POPUP_MENU"; break;
    case CNativeWindowKind::kNormal: break;
    }
    const Atom typeAtom = Atom(connection.atom(type));
    XChangeProperty(d, w, Atom(connection.atom("_NET_WM_WINDOW_TYPE")), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&typeAtom), 1);
    XFlush(d);
    return std::unique_ptr<CX11NativeWindow>(new CX11NativeWindow(connection, std::move(view), spec.kind));
}

CX11NativeWindow::CX11NativeWindow(CX11Connection& connection, std::unique_ptr<CX11View> view,
                                   CNativeWindowKind kind)
    : m_x(connection)
    , m_view(std::move(view))
    , m_kind(kind)
{
}

CX11NativeWindow::~CX11NativeWindow() = default;

uint64_t CX11NativeWindow::nativeId() const noexcept
{
    return m_view->window();
}

CSurfaceRect CX11NativeWindow::frame() const
{
    // The position comes from screenOrigin because XGetGeometry's x and y are relative to the
    // parent, and a window manager may have put the window inside a frame of its own.
    const CPoint origin = m_view->screenOrigin();
    ::Display* d = dpy(m_x.display());
    Window root = 0;
    int x = 0, y = 0;
    // The last known bounds stand in when the window is gone or the query fails.
    unsigned int width = unsigned(m_view->boundsWidth()), height = unsigned(m_view->boundsHeight()),
                 border = 0, depth = 0;
    if (!m_view->isDestroyed())
    {
        CErrorTrap trap(m_x);
        XGetGeometry(d, Window(m_view->window()), &root, &x, &y, &width, &height, &border, &depth);
    }
    return CSurfaceRect{origin.x, m_x.mainHeight() - origin.y - double(height), double(width),
                        double(height)};
}

// Sends one request and waits until the server has processed it, so that a query right after sees
// its effect. Events that the round trip read are dispatched later, not inside the caller.
template <class Request>
void CX11NativeWindow::sendAndSync(Request request)
{
    if (m_view->isDestroyed())
        return;
    ::Display* d = dpy(m_x.display());
    request(d, Window(m_view->window()));
    XSync(d, False);
    m_x.drainQueuedLater();
}

void CX11NativeWindow::setFrame(const CSurfaceRect& frame)
{
    if (m_view->isDestroyed())
        return;
    ::Display* d = dpy(m_x.display());
    const int width = std::max(1, int(std::lround(frame.width))),
              height = std::max(1, int(std::lround(frame.height)));
    const int x = int(std::lround(frame.x));
    const int y = int(std::lround(m_x.mainHeight() - (frame.y + frame.height)));
    XMoveResizeWindow(d, Window(m_view->window()), x, y, unsigned(width), unsigned(height));
    m_x.notePlaceChanged(); // read before its event arrives
    XSync(d, False);
    // Resized at once, so callers see the new bounds on return; the ConfigureNotify that follows
    // then finds equal numbers and does nothing.
    m_view->resize(width, height);
    m_x.drainQueuedLater();
}

void CX11NativeWindow::orderFront()
{
    sendAndSync([](::Display* d, Window w) { XMapRaised(d, w); });
}

void CX11NativeWindow::orderOut()
{
    sendAndSync([](::Display* d, Window w) { XUnmapWindow(d, w); });
}

void CX11NativeWindow::miniaturize()
{
    sendAndSync([](::Display* d, Window w) { XIconifyWindow(d, w, DefaultScreen(d)); });
}

bool CX11NativeWindow::isVisible() const
{
    if (m_view->isDestroyed())
        return false;
    XWindowAttributes a{};
    ::Display* d = dpy(m_x.display());
    // IsViewable needs the ancestors to be mapped as well: a mapped window inside an unmapped
    // frame counts as hidden.
    const bool viewable = XGetWindowAttributes(d, Window(m_view->window()), &a) && a.map_state == IsViewable;
    m_x.drainQueuedLater();
    return viewable;
}

std::unique_ptr<CNativeWindow> CX11WindowFactory::createWindow(const CNativeWindowSpec& spec)
{
    // Written as negated comparisons so that NaN is refused too, since each comparison with it is
    // false.
    if (!(spec.frame.width >= 1) || !(spec.frame.height >= 1))
        return nullptr;
    return CX11NativeWindow::create(m_x, spec);
}

std::unique_ptr<CPlatformView> CX11WindowFactory::createEmbeddedView(uint64_t parent, int width, int height)
{
    // Placed at the parent's top-left corner and managed by nobody but us and the host, as it is
    // no child of the root.
    auto view = CX11View::create(m_x, parent, 0, 0, width, height, false);
    if (!view)
        return nullptr;
    ::Display* d = dpy(m_x.display());
    XMapWindow(d, Window(view->window()));
    // A round trip: the host may query the window as soon as we return.
    XSync(d, False);
    m_x.drainQueuedLater();
    return view;
}

// \name Context

std::unique_ptr<CX11PlatformContext> CX11PlatformContext::create(std::unique_ptr<CRunLoop> loop,
                                                                 const char*& failure)
{
    failure = nullptr;
    if (!loop)
    {
        failure = "no run loop";
        return nullptr;
    }
    // The connection keeps a reference to the loop. On failure it has been destroyed by the time
    // the loop goes with this method's parameter.
    auto connection = CX11Connection::open(*loop, failure);
    if (!connection)
        return nullptr;
    // Moving the unique_ptr leaves the loop object where it is, so the connection's reference
    // stays valid.
    return std::unique_ptr<CX11PlatformContext>(
        new CX11PlatformContext(std::move(loop), std::move(connection)));
}

CX11PlatformContext::CX11PlatformContext(std::unique_ptr<CRunLoop> loop,
                                         std::unique_ptr<CX11Connection> connection)
    : m_loop(std::move(loop))
    , m_connection(std::move(connection))
    , m_desktop(std::make_unique<CX11Desktop>(*m_connection))
    , m_windows(std::make_unique<CX11WindowFactory>(*m_connection))
    , m_launcher(std::make_unique<CSpawnLauncher>(*m_loop))
    , m_clipboard(std::make_unique<CX11Clipboard>(*m_connection))
{
    setPieces(*m_loop, m_clock, *m_desktop, *m_windows, *m_launcher);
    // From here on the connection offers events to the clipboard first, which lets other programs
    // paste what was copied here.
    m_connection->setClipboard(m_clipboard.get());
    setClipboardBackend(m_clipboard.get());
}

CX11PlatformContext::~CX11PlatformContext()
{
    // Another context may have installed its own clipboard since, and that one must stay.
    if (&clipboardBackend() == m_clipboard.get())
        setClipboardBackend(nullptr);
    // The connection holds a plain pointer, so it is cleared before the clipboard is freed.
    m_connection->setClipboard(nullptr);
    m_clipboard.reset();
    // Closed ahead of the loop, so that posts from other threads are dropped rather than reaching
    // a freed loop.
    closeChannel();
    // The launcher's destructor removes its timer from the loop, the desktop's shows the pointer
    // through the connection, and the connection's takes its hook and handler off the loop. Each
    // therefore goes before what it uses.
    m_launcher.reset();
    m_windows.reset();
    m_desktop.reset();
    m_connection.reset();
    m_loop.reset();
}

int CX11PlatformContext::pumpOnce()
{
    // The sum of X events taken and calls the loop made, so 0 means that nothing was due. The
    // language does not fix which of the two runs first.
    return m_connection->processEvents() + m_loop->runPending();
}

} // namespace zun::platform
