// Keys, characters, clicks, drags and clipboard texts against a read-out with
// its own text entry, with a random length limit and accepted characters.
// Nothing may crash; caret and selection stay within -1..length, the text
// holds only accepted characters and never exceeds the limit.
#include "FuzzFont.h"

#include "Core/App/CClipboard.h"
#include "Core/Objects/CAttrValue.h"
#include "UI/Controls/Readouts/CReadOutAlt.h"
#include "UI/Colours/UIColoursCreators.h"
#include "UI/Controls/Readouts/UIReadoutsCreators.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Views/UIViewsCreators.h"

using namespace zun;
using zunfuzz::addObject;
using zunfuzz::check;

namespace
{

// Discards all log output while the inputs run.
class CNullConsole : public CConsole
{
public:
    void clear() override {}
    void writeLine(const char*) override {}
};

// The empty entry means no filter, so checkInvariants then skips the character test. The last
// entry is three bytes of UTF-8 but two characters, so filtering must go by character and not by
// byte.
const char* const kAccept[] = {"", "0123456789.-", "ab c", "\xc3\xa9z"};

// The static initialiser makes this run once however often it is called. The console is static
// too, because its address is handed to the log and must outlive this call.
void setUp()
{
    static const bool once = []
    {
        zunfuzz::microFont();
        static const CCreatorEntry table[] = {
            {"ui:window-shared-data", &CObject::createPlainObject, &CObject::initHandlerTable},
            kEndOfCreators,
        };
        check(registerCreatorTable(table) == nullptr);
        check(registerCreatorTable(g_uiViewsCreators) == nullptr);
        check(registerCreatorTable(g_uiColoursCreators) == nullptr);
        check(registerCreatorTable(g_uiReadoutsCreators) == nullptr);
        static CNullConsole console;
        setLogConsole(&console);
        return true;
    }();
    (void)once;
}

// Called after the first layout, after each event and after the last layout. A caret equal to the
// length stands behind the last character. A maxLength of 0 means no limit. charX has one entry
// more than the text has characters, so 1 for an empty text and 4 for "abc".
void checkInvariants(const CReadOutAlt& r, int32_t maxLength, const CString& accept)
{
    const int32_t n = r.text().length();
    check(r.cursorPos() >= -1 && r.cursorPos() <= n);
    check(r.selStart() >= -1 && r.selStart() <= n);
    check(r.selEnd() >= -1 && r.selEnd() <= n);
    check(maxLength < 1 || n <= maxLength);
    check(r.charX().count() == n + 1);
    for (int32_t i = 0; i < n; ++i)
    {
        const uint32_t c = r.text().charAt(i);
        // Codes from 0xE000 up are sent as editing keys below, so none may end up in the text.
        check(c >= 1 && c <= 0xDFFF);
        if (!accept.isEmpty())
        {
            bool found = false;
            for (int k = 0; k < accept.length() && !found; ++k)
                found = accept.charAt(k) == c;
            check(found);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setUp();
    if (size < 2)
        return 0;
    const int32_t maxLength = int32_t(data[0] % 9);
    const char* const acceptText = kAccept[data[1] % std::size(kAccept)];
    // The whole object tree is built anew for each input and released at the end, so no read-out
    // state carries over.
    auto* info = new CRootObjectInfo;
    info->init();
    auto* root = new CObject;
    root->initRoot(info);
    CObject* ui = addObject(root, "core:object", "ui");
    addObject(ui, "ui:window-shared-data", "window-shared-data");
    addObject(ui, "ui:dynamic-palette", "palette");
    auto* top = static_cast<CView*>(
        addObject(root, "ui:view", "top", {{"is-root-view", "true"}, {"width", "120"}, {"height", "40"}}));
    const std::string limit = std::to_string(maxLength);
    auto* r = static_cast<CReadOutAlt*>(addObject(top, "ui:readout-alt", "r",
                                                  {{"width", "60"},
                                                   {"height", "20"},
                                                   {"inner-border", "L2 R2"},
                                                   {"font-name", "shared::font.micro"},
                                                   {"word-break-chars", " .-"},
                                                   {"max-paragraph-length", limit.c_str()},
                                                   {"accept-chars", acceptText}}));
    // The characters as the read-out reads its attribute.
    const CString accept = r->getAttrString("accept-chars");
    // The top bit of data[1] is independent of the accepted set, which depends on the low two
    // bits: 0x81 picks set 1 and 2.0 here.
    top->viewArea()->setWindowSize(data[1] & 0x80 ? 2.0 : 1.0, 1.0);
    top->sectorMap()->init(top, 240, 80, 1.0);
    deleteError(top->updateLayout());
    checkInvariants(*r, maxLength, accept);

    // Each step takes three bytes: the operation and two arguments. Events come in any order, so a
    // move or release may arrive without a press.
    for (size_t i = 2; i + 2 < size; i += 3)
    {
        const uint8_t op = data[i], a = data[i + 1], b = data[i + 2];
        CError* e = nullptr;
        CAttrMap args;
        switch (op % 9)
        {
        case 0: // a character, sometimes far outside the text range
            // a is the low byte and the low seven bits of b go above it. The top bit of b adds
            // 0xE000: a = 0x41 gives 0x41 with b = 0, and 0xE041 with b = 0x80.
            args["keycode"].setInt(int32_t(a) | int32_t(b & 0x7F) << 8 | (b & 0x80 ? 0xE000 : 0));
            e = r->runEvent(CString("key-press"), args);
            break;
        case 1: // an editing key
            // Covers the codes 0xE000 to 0xE01B.
            args["keycode"].setInt(0xE000 + (a % 0x1C));
            args["is-ctrl"].setBool(b & 1);
            args["is-shift"].setBool(b & 2);
            e = r->runEvent(CString("key-press"), args);
            break;
        case 2:
            // x runs from -20 to 235, so it reaches past both ends of a read-out 60 wide.
            args["x"].setDouble(double(a) - 20.0);
            args["is-double-click"].setBool(b & 1);
            e = r->runEvent(CString("mouse-press"), args);
            break;
        case 3:
            args["x"].setDouble(double(a) - 20.0);
            e = r->runEvent(CString("mouse-move"), args);
            break;
        case 4: e = r->runEvent(CString("mouse-release"), args); break;
        case 5:
        {
            // The next bytes as the clipboard's text.
            const size_t n = std::min<size_t>(a % 12, size - (i + 3));
            CString clip;
            // The bytes are arbitrary, so they may be malformed UTF-8 or stop in the middle of a
            // character.
            clip.assignUtf8(reinterpret_cast<const char*>(data + i + 3), int(n));
            setClipboardText(clip);
            // Skips the clipboard bytes so that they aren't read again as operations. The loop's
            // own step then skips the three bytes of this one.
            i += n;
            break;
        }
        case 6: e = r->runEvent(CString(b & 1 ? "paste" : "copy")); break;
        case 7:
            args["is-tab"].setBool(b & 1);
            e = a & 1 ? r->onBlur() : r->onFocus(args);
            break;
        default: e = r->runEvent(CString("cursor-timer")); break;
        }
        // An event may fail, but the invariants are checked after a failed one as well.
        deleteError(e);
        checkInvariants(*r, maxLength, accept);
    }
    deleteError(top->updateLayout());
    checkInvariants(*r, maxLength, accept);
    root->release();
    return 0;
}
