// The editor's dialogs and framework popups, from the product's own document on
// a real product instance and the headless desktop: each opens from its opener
// through the injector, lands where the placement puts it, lays out cleanly,
// closes, and its tree goes away (AddressSanitizer sees the rest).
#include "DialogsFixture.h"

#include "Core/App/CClipboard.h"
#include "UI/Controls/Panels/CProgressBar.h"
#include "UI/Controls/Panels/CWinErrorMessage.h"
#include "UI/Controls/Selectors/CSelector.h"
#include "UI/Presets/CPresetManager.h"
#include "UI/Text/CTextView.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

#include <gtest/gtest.h>

namespace
{

using namespace dialogtest;

// \name Dialogs opened from the header

struct DialogCase
{
    const char* opener; // below "ui.main-window.header.tools-room."
    const char* tag;
    const char* closer; // a view of the dialog that closes it; null: a click outside
    const char* png;
};

class Dialog : public testing::TestWithParam<DialogCase>
{
};

TEST_P(Dialog, OpensCentredOnTheEditorLaysOutAndClosesAgain)
{
    const DialogCase c = GetParam();
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    // The audio side's own start-up lines are not the dialogs'.
    log.lines.clear();
    auto* opener =
        dynamic_cast<CView*>(e.find((std::string("ui.main-window.header.tools-room.") + c.opener).c_str()));
    ASSERT_NE(opener, nullptr);
    ASSERT_EQ(e.windowOf(c.tag), nullptr);
    CView* dialog = e.openFrom(opener, c.tag);
    ASSERT_NE(dialog, nullptr) << log.faults();
    CWindowRenderer* r = rendererOf(dialog);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->isWindowOpen());
    ASSERT_EQ(chainText(dialog->updateLayout()), "");

    // "center": the middle of the editor's window, in global points.
    const CAreaRect& main = e.mainView()->viewArea()->totalArea();
    const CAreaRect& own = dialog->viewArea()->totalArea();
    const platform::CPoint mainAt = Editor::viewOf(e.renderer)->screenOrigin();
    const platform::CPoint at = Editor::viewOf(r)->screenOrigin();
    EXPECT_NEAR(at.x, mainAt.x + (main.width - own.width) / 2, 1.0);
    EXPECT_NEAR(at.y, mainAt.y + (main.height - own.height) / 2, 1.0);
    EXPECT_GT(own.width, 100.0);
    EXPECT_GT(own.height, 100.0);

    expectCleanTree(dialog);
    savePng(dialog, c.png);

    const CString name = dialog->getFullName();
    if (c.closer)
    {
        auto* closer = dynamic_cast<CView*>(dialog->findObject(CString(c.closer)));
        ASSERT_NE(closer, nullptr);
        e.click(closer);
    }
    else
    {
        // The status line: nothing there reacts to a click.
        e.click(dynamic_cast<CView*>(e.find("ui.main-window.status")));
    }
    e.run();
    EXPECT_EQ(e.root->findObject(name), nullptr);
    EXPECT_EQ(e.windowOf(c.tag), nullptr);
    EXPECT_EQ(log.faults(), "");
}

INSTANTIATE_TEST_SUITE_P(Header, Dialog,
                         testing::Values(DialogCase{"presets-open", "preset-manager-window",
                                                    ".manager.top.close", "dialog-preset-manager"},
                                         DialogCase{"settings-open", "settings-window", ".frame.top.close",
                                                    "dialog-settings"},
                                         DialogCase{"about-open", "about-window", nullptr, "dialog-about"}));

// \name Always-create

struct ToggleCase
{
    const char* opener;
    const char* tag;
};

class AlwaysCreate : public testing::TestWithParam<ToggleCase>
{
};

// A toggle with always-create while the window is up makes a new window once
// the old one's release has run; a plain toggle then closes it.
TEST_P(AlwaysCreate, ATogglePairShowsANewWindowAndAPlainToggleClosesIt)
{
    const ToggleCase c = GetParam();
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    auto* opener = dynamic_cast<CView*>(e.find(c.opener));
    ASSERT_NE(opener, nullptr) << c.opener;
    CAttrMap args;
    args["popup-tag"].setText(CString(c.tag));
    args["is-popup-toggle-always-create"].setInt(1);
    auto count = [&]
    {
        int n = 0;
        walk(e.root,
             [&](CObject* o)
             {
                 auto* v = dynamic_cast<CView*>(o);
                 n += v && v->getAttrBool("is-root-view") && v->getAttrString("window-tag") == c.tag;
             });
        return n;
    };
    ASSERT_EQ(chainText(opener->runEvent(CString("popup-toggle"), args)), "");
    e.run();
    CView* first = e.windowOf(c.tag);
    ASSERT_NE(first, nullptr);
    const CString firstName = first->getFullName();
    CAttrMap again = args;
    ASSERT_EQ(chainText(opener->runEvent(CString("popup-toggle"), again)), "");
    e.run();
    CView* second = e.windowOf(c.tag);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(str(second->getFullName()), str(firstName));
    EXPECT_EQ(e.root->findObject(firstName), nullptr);
    EXPECT_EQ(count(), 1);
    ASSERT_NE(rendererOf(second), nullptr);
    EXPECT_TRUE(rendererOf(second)->isWindowOpen());
    CAttrMap plain;
    plain["popup-tag"].setText(CString(c.tag));
    ASSERT_EQ(chainText(opener->runEvent(CString("popup-toggle"), plain)), "");
    e.run();
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(log.faults(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, AlwaysCreate,
    testing::Values(ToggleCase{"ui.main-window.header.tools-room.presets-open", "preset-manager-window"},
                    ToggleCase{"ui.main-window.header.tools-room.settings-open", "settings-window"},
                    ToggleCase{"ui.main-window.header.tools-room.about-open", "about-window"},
                    ToggleCase{"ui.main-window.header.tools-room.colours-open", "colour-editor-window"},
                    ToggleCase{"ui.main-window.curve.analyser-open", "analyser-options-window"},
                    ToggleCase{"ui.main-window.header.tools-room.presets-open", "error-popup"}));

// \name The preset manager's window

TEST(PresetManagerWindow, ShowsTheBanksAndRaisesTheErrorWindowOnAFailedLoad)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    // The audio side's own start-up lines are not the dialogs'.
    log.lines.clear();
    CView* dialog = e.openFrom("ui.main-window.header.tools-room.presets-open", "preset-manager-window");
    ASSERT_NE(dialog, nullptr);
    auto* manager = dynamic_cast<CPresetManager*>(dialog->findObject(CString(".manager")));
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(manager->bankList(), nullptr);
    ASSERT_NE(manager->presetList(), nullptr);
    // Every button found its row.
    for (int b = 0; b < CPresetManager::kButtonCount; ++b)
        EXPECT_NE(manager->button(CPresetManager::EButton(b)), nullptr) << b;
    // The built-in banks head the bank list.
    ASSERT_GE(manager->bankList()->wrapper()->paragraphCountNoUpdate(), 2);

    // A failed bank load: the manager raises its command, the document opens
    // the error window with the message and a working copy control.
    ASSERT_EQ(chainText(manager->runCommand(CString("error-bank-load"), nullptr)), "");
    e.run();
    CView* error = e.windowOf("error-popup");
    ASSERT_NE(error, nullptr);
    ASSERT_EQ(chainText(error->updateLayout()), "");
    auto* message = dynamic_cast<CWinErrorMessage*>(error->findObject(CString(".message")));
    ASSERT_NE(message, nullptr);
    const std::string text = str(message->getAttrString("title-message"));
    EXPECT_NE(text.find("bank file"), std::string::npos) << text;
    EXPECT_EQ(str(error->findObject(CString(".message.title"))->getAttrString("title")), "Bank not loaded");
    expectCleanTree(error);
    // The message wraps inside the window instead of running past its edge.
    auto* body = dynamic_cast<CTextView*>(error->findObject(CString(".message.text")));
    ASSERT_NE(body, nullptr);
    double textWidth = 0.0, textHeight = 0.0;
    body->wrapper()->getTextSize(textWidth, textHeight);
    EXPECT_GT(textWidth, 0.0);
    EXPECT_LE(textWidth, body->wrapper()->width());
    savePng(error, "dialog-error");
    auto* copy = dynamic_cast<CView*>(error->findObject(CString(".message.buttons.copy")));
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->viewArea()->isVisible());
    setClipboardText(CString("before"));
    e.click(copy);
    CString clip;
    getClipboardText(clip);
    EXPECT_EQ(str(clip), text);
    EXPECT_EQ(log.faults(), "");
}

// An error window opened while another is up replaces it: the opener's
// always-create makes a new window with the new message, instead of closing.
TEST(PresetManagerWindow, ASecondErrorReplacesTheFirstErrorWindow)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* dialog = e.openFrom("ui.main-window.header.tools-room.presets-open", "preset-manager-window");
    ASSERT_NE(dialog, nullptr);
    auto* manager = dynamic_cast<CPresetManager*>(dialog->findObject(CString(".manager")));
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(chainText(manager->runCommand(CString("error-bank-load"), nullptr)), "");
    e.run();
    CView* first = e.windowOf("error-popup");
    ASSERT_NE(first, nullptr);
    const CString firstName = first->getFullName();
    ASSERT_EQ(chainText(manager->runCommand(CString("error-preset-save"), nullptr)), "");
    e.run();
    CView* second = e.windowOf("error-popup");
    ASSERT_NE(second, nullptr) << "toggled shut instead of made anew";
    EXPECT_NE(str(second->getFullName()), str(firstName));
    EXPECT_EQ(e.root->findObject(firstName), nullptr) << "the first window was released";
    CWindowRenderer* r = rendererOf(second);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isWindowOpen());
    EXPECT_EQ(str(second->findObject(CString(".message.title"))->getAttrString("title")), "Preset not saved");
    int open = 0;
    walk(e.root,
         [&](CObject* o)
         {
             auto* v = dynamic_cast<CView*>(o);
             open += v && v->getAttrBool("is-root-view") && v->getAttrString("window-tag") == "error-popup";
         });
    EXPECT_EQ(open, 1);
    EXPECT_EQ(log.faults(), "");
}

// \name The about box

// The about box names the product, its version and maker, and no address: the
// product has none to give, so no view of the box links anywhere, and a click
// on every view of it launches nothing.
TEST(AboutWindow, ShowsTheProductAndNoAddress)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* about = e.openFrom("ui.main-window.header.tools-room.about-open", "about-window");
    ASSERT_NE(about, nullptr);
    ASSERT_EQ(chainText(about->updateLayout()), "");
    CObject* project = g_sharedObject->findObject(CString("project"));
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(str(project->getAttrString("app-vendor-url")), "");
    auto* product = about->findObject(CString(".frame.product"));
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(str(product->getAttrString("title")), "Quorvel " + str(project->getAttrString("app-version")));
    std::vector<CView*> views;
    int openers = 0;
    walk(about,
         [&](CObject* o)
         {
             if (auto* v = dynamic_cast<CView*>(o); v && v != about)
                 views.push_back(v);
             const std::string title = str(o->getAttrString("title"));
             EXPECT_EQ(title.find("http"), std::string::npos) << title;
             EXPECT_EQ(title.find(".example"), std::string::npos) << title;
             openers += o->getAttrString("url").isEmpty() ? 0 : 1;
         });
    EXPECT_EQ(openers, 0);
    ASSERT_FALSE(views.empty());
    for (CView* v : views)
    {
        // A click that closes the box ends the walk (its views are gone).
        if (!e.windowOf("about-window"))
            break;
        e.click(v);
        e.run(1);
    }
    EXPECT_TRUE(e.context->launcher().launched.empty());
    EXPECT_EQ(log.faults(), "");
}

// Views that raise errors show them in the error window by themselves.
TEST(ErrorWindow, EveryViewThatRaisesErrorsNamesTheErrorTemplate)
{
    Editor e;
    ASSERT_EQ(e.open(), "");
    int checked = 0;
    for (const char* path : {"ui.main-window", "ui.main-window.header.tools-room.presets-open",
                             "ui.main-window.header.tools-room.about-open"})
    {
        CObject* v = e.find(path);
        ASSERT_NE(v, nullptr) << path;
        EXPECT_TRUE(v->templateExists(v->getAttrString("win-error-message-tag"))) << path;
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

// \name Settings

// Each editor-wide item has its row; a click stores the choice in the global
// store, the settings object follows at once, and a second editor starts with it.
TEST(SettingsWindow, AChoiceIsStoredGloballyAndSeenByASecondEditor)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    log.lines.clear();
    CView* dialog = e.openFrom("ui.main-window.header.tools-room.settings-open", "settings-window");
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(chainText(dialog->updateLayout()), "");
    // Every item of the global data has a row whose selector stores into it.
    CObject* items = e.find("ui.global-data");
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items->childCount(), 15);
    for (int i = 0; i < items->childCount(); ++i)
    {
        const CString name = items->child(i)->getName();
        auto* row = dynamic_cast<CSelector*>(dialog->findObject(".frame." + name + ".choice"));
        ASSERT_NE(row, nullptr) << str(name);
        EXPECT_EQ(str(row->getAttrString("shared-attribute")), "ui.global-data." + str(name));
        EXPECT_GE(row->buttonCount(), 2) << str(name);
    }

    auto* settings = dynamic_cast<CGlobalSettings*>(e.find("ui.global-settings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_FALSE(settings->tabletMode);
    auto* tablet = dynamic_cast<CSelector*>(dialog->findObject(CString(".frame.tablet-mode.choice")));
    ASSERT_NE(tablet, nullptr);
    EXPECT_EQ(tablet->button(0)->getAttrInt("is-active"), 1);
    e.click(tablet->button(1));
    e.run();
    EXPECT_TRUE(settings->tabletMode);
    EXPECT_EQ(tablet->button(1)->getAttrInt("is-active"), 1);
    {
        Editor second;
        ASSERT_EQ(second.open(), "");
        log.lines.clear();
        auto* other = dynamic_cast<CGlobalSettings*>(second.find("ui.global-settings"));
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(other->tabletMode);
    }
    // Back to the default, for the other tests of the process.
    e.click(tablet->button(0));
    e.run();
    EXPECT_FALSE(settings->tabletMode);
    EXPECT_EQ(log.faults(), "");
}

// \name The progress window

TEST(ProgressWindow, OpensAsAWindowOfItsOwnAndItsCancelButtonCancels)
{
    CDialogLog log;
    Editor e;
    ASSERT_EQ(e.open(), "");
    // The audio side's own start-up lines are not the dialogs'.
    log.lines.clear();
    auto* opener = dynamic_cast<CView*>(e.find("ui.main-window.header.tools-room.presets-open"));
    ASSERT_NE(opener, nullptr);
    CProgressBar* bar = nullptr;
    ASSERT_EQ(chainText(CProgressBar::create(opener, bar, CString("Importing"), true, false)), "");
    ASSERT_NE(bar, nullptr);
    e.run();
    CWindowRenderer* r = rendererOf(bar);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->isWindowOpen());
    ASSERT_EQ(chainText(bar->updateLayout()), "");
    ASSERT_EQ(chainText(bar->setCaption(CString("Reading kick.wav"))), "");
    ASSERT_EQ(chainText(bar->setOverallProgress(0.5)), "");
    ASSERT_EQ(chainText(bar->setProgress(0.25)), "");
    ASSERT_EQ(chainText(bar->updateLayout()), "");
    EXPECT_EQ(str(bar->findObject(CString(".current-bar.fill"))->getAttrString("width")), "25.0000%");
    EXPECT_EQ(str(bar->findObject(CString(".caption"))->getAttrString("title")), "Reading kick.wav");
    EXPECT_EQ(str(bar->findObject(CString(".title"))->getAttrString("title")), "Importing");
    // No overall bar was asked for; the pause button was.
    EXPECT_FALSE(dynamic_cast<CView*>(bar->findObject(CString(".overall-bar")))->viewArea()->isVisible());
    EXPECT_TRUE(dynamic_cast<CView*>(bar->findObject(CString(".buttons.pause")))->viewArea()->isVisible());
    expectCleanTree(bar);
    savePng(bar, "dialog-progress");
    EXPECT_FALSE(bar->isCancelled());
    // Cancel stops the operation; the operation then closes its window.
    e.click(dynamic_cast<CView*>(bar->findObject(CString(".buttons.cancel"))));
    EXPECT_TRUE(bar->isCancelled());
    ASSERT_EQ(chainText(bar->close()), "");
    e.run();
    EXPECT_EQ(opener->findObject(CString(".progress-bar")), nullptr);
    EXPECT_EQ(log.faults(), "");
}

} // namespace

namespace
{

// Keys typed into a dialog as its window delivers them.
void typeInto(CView* dialog, const std::vector<int32_t>& codes)
{
    CObject* renderer = dialog->findObject(CString(".window-renderer"));
    ASSERT_NE(renderer, nullptr);
    for (int32_t code : codes)
    {
        CAttrMap args;
        args["keycode"].setInt(code);
        ASSERT_EQ(chainText(renderer->runEvent(CString("key-press"), args)), "");
    }
}

} // namespace

TEST(PresetManagerWindow, AUserPresetTakesItsNameWhenAddedAndWhenRenamed)
{
    Editor e;
    ASSERT_EQ(e.open(), "");
    CView* dialog = e.openFrom("ui.main-window.header.tools-room.presets-open", "preset-manager-window");
    ASSERT_NE(dialog, nullptr);
    auto* renderer = dynamic_cast<CWindowRenderer*>(dialog->findObject(CString(".window-renderer")));
    ASSERT_NE(renderer, nullptr);
    // Shown, as the server's first exposure does: from then on its render
    // timer lays out and draws.
    Editor::viewOf(renderer)->expose();
    e.run();
    auto* manager = dynamic_cast<CPresetManager*>(dialog->findObject(CString(".manager")));
    ASSERT_NE(manager, nullptr);
    const int banksBefore = manager->userBanks().count();
    // A new bank: its name is asked for at once; Return keeps the default.
    e.click(manager->button(CPresetManager::kBankAdd));
    e.run();
    auto* shared = dynamic_cast<CWindowSharedData*>(manager->windowSharedData());
    ASSERT_NE(shared, nullptr);
    CObject* focus = shared->getKeyFocusView();
    ASSERT_NE(focus, nullptr) << "the new bank's name is not asked for";
    typeInto(dialog, {0xE006});
    e.run();
    ASSERT_EQ(manager->userBanks().count(), banksBefore + 1);
    // A new preset in it: typed name, Return.
    e.click(manager->button(CPresetManager::kPresetAdd));
    e.run();
    focus = shared->getKeyFocusView();
    ASSERT_NE(focus, nullptr) << "the new preset's name is not asked for";
    typeInto(dialog, {'Z', 'e', 'd', 0xE006});
    e.run();
    // The user banks are read again after each store: names are copied out.
    ASSERT_EQ(manager->userBanks()[banksBefore].presets.count(), 1);
    const std::string named = str(manager->userBanks()[banksBefore].presets[0].name);
    EXPECT_EQ(named.substr(named.find(':') + 1), "Zed") << named;

    // Renaming it later: a click on the selected name, a pause, then the name.
    // The first click after an edit ends only clears the edit's guard.
    for (int i = 0; i < 2; ++i)
    {
        CView* list = manager->presetList();
        const CAreaRect& a = list->viewArea()->totalArea();
        const platform::CPoint o = Editor::viewOf(renderer)->screenOrigin();
        // The first line, just inside the list's top border.
        e.context->injector().move(o.x + a.x + a.width / 2, o.y + a.y + 8);
        e.context->injector().click(0);
        e.run(40);
    }
    ASSERT_NE(manager->presetList()->findObject(CString(".temp-editbox")), nullptr)
        << "a click on the selected preset opens no editor";
    typeInto(dialog, {0xE014, 'Y', 'o', 0xE006});
    e.run();
    const CUserBank& again = manager->userBanks()[banksBefore];
    ASSERT_EQ(again.presets.count(), 1);
    const std::string renamed = str(again.presets[0].name);
    EXPECT_EQ(renamed.substr(renamed.find(':') + 1), "Yo") << renamed;
    // Its prefix stays.
    EXPECT_EQ(renamed.substr(0, renamed.find(':')), named.substr(0, named.find(':')));

    // The process's other tests find the user banks as they were.
    e.click(manager->button(CPresetManager::kBankDelete));
    e.run();
    EXPECT_EQ(manager->userBanks().count(), banksBefore);
}

// Escape while a name is being typed in the preset manager cancels the typing
// only: the manager stays open, and a second Escape closes it.
TEST(PresetManagerWindow, EscapeDuringARenameCancelsTheRenameOnly)
{
    Editor e;
    ASSERT_EQ(e.open(), "");
    CView* dialog = e.openFrom("ui.main-window.header.tools-room.presets-open", "preset-manager-window");
    ASSERT_NE(dialog, nullptr);
    auto* renderer = dynamic_cast<CWindowRenderer*>(dialog->findObject(CString(".window-renderer")));
    ASSERT_NE(renderer, nullptr);
    Editor::viewOf(renderer)->expose();
    e.run();
    auto* manager = dynamic_cast<CPresetManager*>(dialog->findObject(CString(".manager")));
    ASSERT_NE(manager, nullptr);
    const int banksBefore = manager->userBanks().count();
    // A new bank asks for its name at once.
    e.click(manager->button(CPresetManager::kBankAdd));
    e.run();
    ASSERT_NE(manager->bankList()->findObject(CString(".temp-editbox")), nullptr) << "no name is asked for";
    // Escape as the keyboard delivers it.
    e.context->injector().tap(53, "\x1b");
    e.run();
    EXPECT_EQ(manager->bankList()->findObject(CString(".temp-editbox")), nullptr) << "the typing goes on";
    EXPECT_EQ(e.windowOf("preset-manager-window"), dialog) << "Escape closed the whole manager";
    if (e.windowOf("preset-manager-window") == dialog)
    {
        // The process's other tests find the user banks as they were.
        if (manager->userBanks().count() > banksBefore)
        {
            e.click(manager->button(CPresetManager::kBankDelete));
            e.run();
        }
        EXPECT_EQ(manager->userBanks().count(), banksBefore);
        e.context->injector().tap(53, "\x1b");
        e.run();
        EXPECT_EQ(e.windowOf("preset-manager-window"), nullptr) << "a second Escape left the manager open";
    }
}
