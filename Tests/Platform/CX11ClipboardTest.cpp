// The X11 clipboard under a display of the test's own: text copied by the editor
// reaches another X client as UTF8_STRING, text another client owns reaches the
// editor (UTF-8, and Latin-1 from an owner that offers only STRING), the editor
// hears that it lost the selection, and an owner that never answers gives no
// text instead of a hang.
#include "X11TestSupport.h"

#include "Platform/CClipboardBackend.h"
#include "Platform/CX11Clipboard.h"

#include <X11/Xatom.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace zun::platform;

namespace
{

// Another program on the display: its own connection and window.
struct OtherClient
{
    // If the display can't be opened, d stays null and the atoms stay 0; the fixture's SetUp
    // checks d before a test uses them.
    OtherClient()
        : d(XOpenDisplay(nullptr))
    {
        if (!d)
            return;
        w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        clipboard = XInternAtom(d, "CLIPBOARD", False);
        utf8 = XInternAtom(d, "UTF8_STRING", False);
        targets = XInternAtom(d, "TARGETS", False);
        property = XInternAtom(d, "OTHER_PASTE", False);
        XSync(d, False);
    }
    ~OtherClient()
    {
        if (d)
            XCloseDisplay(d);
    }

    // Asks the CLIPBOARD owner for the target, pumping the editor meanwhile.
    bool request(X11Harness& h, Atom target, Atom& type, std::vector<unsigned char>& data)
    {
        XConvertSelection(d, clipboard, target, property, w, CurrentTime);
        XFlush(d);
        XEvent event;
        // The editor answers from inside pumpUntil, on this same thread, so a blocking wait for
        // the event here would never end.
        const bool answered =
            h.pumpUntil([&] { return XCheckTypedWindowEvent(d, w, SelectionNotify, &event); });
        // A SelectionNotify whose property is None is the owner's refusal.
        if (!answered || event.xselection.property == None)
            return false;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* bytes = nullptr;
        // The length counts 32-bit units, so up to 4 MiB is read. True deletes the property once
        // it has been read to its end, leaving it clear for the next request.
        XGetWindowProperty(d, w, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                           &bytes);
        // Xlib returns format 32 items as longs, whatever their size: three atoms are 24 bytes
        // where long has 8. Format 8 gives a unit of 1.
        const size_t unit = format == 32 ? sizeof(long) : size_t(format / 8);
        data.assign(bytes, bytes + count * unit);
        if (bytes)
            XFree(bytes);
        return true;
    }

    // Owns CLIPBOARD and answers on a thread of its own until stopped; with
    // silent it never answers.
    void serve(const std::string& text, Atom offered, bool silent)
    {
        // Ownership is settled at the server before the thread starts, so a caller may ask for the
        // text as soon as serve returns.
        XSetSelectionOwner(d, clipboard, w, CurrentTime);
        XSync(d, False);
        running = true;
        // From here until stop() the connection d is used by this thread only; tests must keep off
        // it meanwhile.
        server = std::thread(
            [this, text, offered, silent]
            {
                while (running)
                {
                    XEvent event;
                    // The check doesn't block, so the loop comes back to see running turn false.
                    if (!XCheckTypedWindowEvent(d, w, SelectionRequest, &event))
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        continue;
                    }
                    if (silent)
                        continue;
                    const XSelectionRequestEvent& r = event.xselectionrequest;
                    XEvent reply{};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = r.requestor;
                    reply.xselection.selection = r.selection;
                    reply.xselection.target = r.target;
                    reply.xselection.time = r.time;
                    // None stays in place for any target but the offered one, TARGETS included, so
                    // the requestor is refused instead of left waiting.
                    reply.xselection.property = None;
                    if (r.target == offered)
                    {
                        // The text must be in the requestor's property before the notify is sent,
                        // since the notify tells it to read.
                        XChangeProperty(d, r.requestor, r.property, offered, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        int(text.size()));
                        reply.xselection.property = r.property;
                    }
                    XSendEvent(d, r.requestor, False, NoEventMask, &reply);
                    XFlush(d);
                }
            });
    }
    // Every serve needs this before the object goes: destroying a std::thread that is still
    // joinable ends the process. Without a serve it does nothing.
    void stop()
    {
        running = false;
        if (server.joinable())
            server.join();
    }

    Display* d = nullptr;
    Window w = 0;
    Atom clipboard = 0, utf8 = 0, targets = 0, property = 0;
    // Written by the test's thread and read by the server's, hence atomic.
    std::atomic<bool> running{false};
    std::thread server;
};

// Reads the first flavour of the first item. Each step that fails returns its own marker, so a
// test can tell no item at all from an item whose data didn't come.
std::string editorText()
{
    CClipboardBackend& c = clipboardBackend();
    int count = 0;
    if (!c.itemCount(count) || count < 1)
        return "<none>";
    std::vector<std::string> flavours;
    if (!c.itemFlavours(0, flavours) || flavours.empty())
        return "<no flavour>";
    std::vector<uint8_t> data;
    if (!c.flavourData(0, flavours[0], data))
        return "<no data>";
    return std::string(data.begin(), data.end());
}

// A failed ASSERT leaves only this helper; the test calling it runs on.
void editorCopies(const std::string& text)
{
    CClipboardBackend& c = clipboardBackend();
    ASSERT_TRUE(c.clear());
    ASSERT_TRUE(
        c.putFlavour(0, kFlavourUtf8Text, reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

class X11ClipboardTest : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!h.skipReason().empty())
            GTEST_SKIP() << h.skipReason();
        // The helpers above go through the global backend, so it has to be this context's
        // clipboard or the tests would check another one.
        ASSERT_EQ(&clipboardBackend(), &h.context->clipboard());
        ASSERT_TRUE(other.d);
    }
    X11Harness h;
    // Declared after h, so it connects once the harness is set up and disconnects before the
    // harness goes.
    OtherClient other;
};

TEST_F(X11ClipboardTest, CopiedTextReachesAnotherClientAsUtf8)
{
    // The literal is split because a hex escape takes in every hex digit that follows: the e after
    // \x9F would become part of it. The line break is there to show that \r\n arrives unchanged.
    const std::string text = "Gr\xC3\xBC\xC3\x9F"
                             "e\r\nzweite Zeile";
    editorCopies(text);
    EXPECT_TRUE(h.context->clipboard().ownsSelection());
    Atom type = None;
    std::vector<unsigned char> data;
    ASSERT_TRUE(other.request(h, other.targets, type, data));
    EXPECT_EQ(type, XA_ATOM);
    // request() kept the atoms as Xlib's longs, so they are read back as longs here.
    const long* atoms = reinterpret_cast<const long*>(data.data());
    const size_t n = data.size() / sizeof(long);
    EXPECT_NE(std::find(atoms, atoms + n, long(other.utf8)), atoms + n);
    ASSERT_TRUE(other.request(h, other.utf8, type, data));
    EXPECT_EQ(type, other.utf8);
    EXPECT_EQ(std::string(data.begin(), data.end()), text);
    // The editor reads its own copy without asking the server.
    EXPECT_EQ(editorText(), text);
    // A target it does not offer is refused.
    EXPECT_FALSE(other.request(h, XA_PIXMAP, type, data));
}

TEST_F(X11ClipboardTest, AnotherClientsTextReachesTheEditorAndTheEditorLosesTheSelection)
{
    editorCopies("mine");
    other.serve("fremd \xE2\x82\xAC", other.utf8, false);
    // The editor learns of its loss from an event, so the loop must be pumped first; until then it
    // would still answer with its own "mine".
    EXPECT_TRUE(h.pumpUntil([&] { return !h.context->clipboard().ownsSelection(); }));
    EXPECT_EQ(editorText(), "fremd \xE2\x82\xAC");
    other.stop();
}

TEST_F(X11ClipboardTest, Latin1FromAnOwnerOfStringOnlyBecomesUtf8)
{
    // Latin-1 E9 is code point U+00E9, which UTF-8 splits into two bytes: C3 for the top bits and
    // A9 for the low six.
    other.serve("caf\xE9", XA_STRING, false);
    EXPECT_EQ(editorText(), "caf\xC3\xA9");
    other.stop();
}

TEST_F(X11ClipboardTest, AnOwnerThatNeverAnswersGivesNoText)
{
    // The owner takes each request and drops it, so only the editor's own limit on waiting can end
    // the read.
    other.serve("never", other.utf8, true);
    EXPECT_EQ(editorText(), "<none>");
    other.stop();
}

TEST_F(X11ClipboardTest, NoOwnerGivesNoText)
{
    // With no owner, the server itself answers a conversion request with property None.
    XSetSelectionOwner(other.d, other.clipboard, None, CurrentTime);
    XSync(other.d, False);
    EXPECT_EQ(editorText(), "<none>");
}

} // namespace
