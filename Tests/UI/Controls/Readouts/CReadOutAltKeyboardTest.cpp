// The read-out's on-screen keyboard through the real window opener: opened
// after the focus click's layout, one per window, closed on blur, kept open
// while the keyboard window takes the pointer, and its keys typed as the
// physical keyboard's.
#include "ReadOutAltFixture.h"

#include "Core/Objects/CAttrValue.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CWindowRenderer.h"

#include <memory>

using namespace zun;
using namespace readoutalttest;

namespace
{

// The opener's timer template, under the shared tree where the opener finds it.
void loadOpenerTemplate()
{
    static const bool once = []
    {
        static const char kDoc[] =
            R"(<editor><template _name="roa-opener-timer" _data="true"><ui:interval-timer/></template></editor>)";
        const CXMLCompileResult compiled = compileXML(kDoc, "opener.xml");
        EXPECT_TRUE(compiled.ok) << compiled.error;
        EXPECT_EQ(chainText(g_sharedObject->loadXMLMemory(compiled.bytes.data(),
                                                          uint32_t(compiled.bytes.size()), true, false)),
                  "");
        return true;
    }();
    (void)once;
}

// The keyboard: a local popup window with a caps key.
const char* kKeyboardTemplate =
    R"(<template _name="roa-kb" _data="true"><ui:view is-root-view="true" is-local-popup="true" width="120"
       height="40"><ui:view _name="caps" is-active="0"/><test:values-renderer _name="window-renderer">
       <ui:update-timer _name="render-timer" fps="60"/><ui:interval-timer _name="update-actual-pos-timer"
       interval="0.5"/></test:values-renderer></ui:view></template>)";

const char* kKeyboardAttrs = R"(is-virtual-keyboard-allowed="1" virtual-keyboard-tag="roa-kb")";

class ReadOutAltKeyboardTest : public ReadOutAltTest
{
protected:
    void openWithKeyboard(bool show)
    {
        loadOpenerTemplate();
        open(std::string(kKeyboardTemplate) + readOut("a", 20, 20, 80, 20, kKeyboardAttrs) +
             readOut("b", 120, 20, 80, 20, std::string("element=\"1\" ") + kKeyboardAttrs));
        CAttrMap attrs;
        attrs["interval-timer-tag"].setText(CString("roa-opener-timer"));
        attrs["update-interval"].setInt(0);
        attrs["wait-timeout"].setInt(1);
        CObject* opener = nullptr;
        ASSERT_EQ(chainText(shared()->createChild(opener, CString("ui:window-opener"),
                                                  CString("window-opener"), false, &attrs)),
                  "");
        // Closing a keyboard goes through the editor's closer, as every window's does.
        CObject* closer = nullptr;
        ASSERT_EQ(chainText(shared()->createChild(closer, CString("ui:window-closer"),
                                                  CString("window-closer"), false, nullptr)),
                  "");
        ASSERT_EQ(chainText(ed.settings()->setAttr(CString("show-virtual-keyboard"),
                                                   CString(show ? "true" : "0"), true)),
                  "");
    }

    // A click on the read-out, then the layout that opens a pending keyboard.
    void focusOn(double x, double y)
    {
        clickAt(x, y);
        ASSERT_EQ(chainText(ed.top->updateLayout()), "");
    }

    static std::string keyboardOf(CReadOutAlt* r)
    {
        const CString* name = r->localPopupName();
        return name ? text(*name) : std::string();
    }
    std::string lastKeyboard() { return text(ed.win->getAttrString("last-virtual-keyboard")); }

    CError* press(CReadOutAlt* r, const char* label)
    {
        CAttrMap args;
        args["key"].setText(CString(label));
        args["caps-button"].setText(CString((keyboardOf(r) + ".^caps").c_str()));
        CError* e = r->runEvent(CString("virtual-keyboard-press"), args);
        ed.deliver();
        return e;
    }
    CObject* caps(CReadOutAlt* r)
    {
        return ed.root ? ed.root->findObject(CString((keyboardOf(r) + ".^caps").c_str())) : nullptr;
    }
};

TEST_F(ReadOutAltKeyboardTest, FocusOpensOneKeyboardPerWindowAndBlurClosesIt)
{
    openWithKeyboard(true);
    CReadOutAlt* a = find("a");
    CReadOutAlt* b = find("b");
    ASSERT_TRUE(a && b);
    focusOn(40, 30);
    ASSERT_EQ(focus(), a);
    const std::string first = keyboardOf(a);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(lastKeyboard(), first);
    // The keyboard window takes the pointer: that "focus-lost" keeps the edit.
    ASSERT_EQ(chainText(ed.win->runEvent(CString("focus-lost"))), "");
    EXPECT_EQ(focus(), a);

    // The second read-out's keyboard replaces the first one.
    ed.advance(0.5);
    focusOn(140, 30);
    ASSERT_EQ(focus(), b);
    EXPECT_EQ(keyboardOf(a), "");
    const std::string second = keyboardOf(b);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(lastKeyboard(), second);
    ed.advance(0.1);
    EXPECT_FALSE(ed.root->findObject(CString(first.c_str())));

    // Leaving closes it, once the window's clock has passed the hold.
    ed.advance(0.5);
    ed.paint();
    ASSERT_EQ(chainText(ed.win->runEvent(CString("focus-lost"))), "");
    EXPECT_EQ(focus(), nullptr);
    EXPECT_EQ(keyboardOf(b), "");
}

TEST_F(ReadOutAltKeyboardTest, WithTheSettingOffNothingOpensAndTheFocusGoesAtOnce)
{
    openWithKeyboard(false);
    CReadOutAlt* a = find("a");
    ASSERT_TRUE(a);
    focusOn(40, 30);
    ASSERT_EQ(focus(), a);
    EXPECT_EQ(keyboardOf(a), "");
    EXPECT_EQ(lastKeyboard(), "");
    ASSERT_EQ(chainText(ed.win->runEvent(CString("focus-lost"))), "");
    EXPECT_EQ(focus(), nullptr);
}

TEST_F(ReadOutAltKeyboardTest, KeysTypeAsThePhysicalKeyboardAndOkCommitsCancelRestores)
{
    openWithKeyboard(true);
    CReadOutAlt* a = find("a");
    ASSERT_TRUE(a);
    const std::string start = text(a->text());
    const int entries = historyCount();
    focusOn(40, 30);
    ASSERT_FALSE(keyboardOf(a).empty());
    ASSERT_TRUE(caps(a));

    // Select all, then type over it: lower-case without CAPS, the label's first
    // character only, digits unchanged, Backspace.
    ASSERT_EQ(key('A', true), nullptr);
    for (const char* label : {"A", "b", "Cd", "5", "Bkspace"})
        ASSERT_EQ(chainText(press(a, label)), "") << label;
    EXPECT_EQ(text(a->text()), "abc");
    ASSERT_EQ(chainText(press(a, "CAPS")), "");
    EXPECT_TRUE(caps(a)->getAttrBool("is-active"));
    ASSERT_EQ(chainText(press(a, "A")), "");
    ASSERT_EQ(chainText(press(a, "x")), "");
    EXPECT_EQ(text(a->text()), "abcAx");
    // "Cancel" restores the text of the start and ends the edit.
    ASSERT_EQ(chainText(press(a, "Cancel")), "");
    EXPECT_EQ(focus(), nullptr);
    EXPECT_EQ(text(a->text()), start);
    EXPECT_EQ(historyCount(), entries);

    // "OK" commits what was typed, as one entry.
    ed.advance(0.5);
    focusOn(40, 30);
    ASSERT_EQ(key('A', true), nullptr);
    for (const char* label : {"-", "6", "OK"})
        ASSERT_EQ(chainText(press(a, label)), "") << label;
    EXPECT_EQ(focus(), nullptr);
    EXPECT_NEAR(gainDb(0), -6.0, 1e-6);
    EXPECT_EQ(historyCount(), entries + 1);
}

} // namespace
