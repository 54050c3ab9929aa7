// Draggable windows and the error window: a free-standing headless window
// dragged by the injector's pointer, the screen rule at the release, trees that
// may not drag, and the error popup's message on the clipboard.
#include "WinHelpersTestSupport.h"

#include "Core/App/CClipboard.h"
#include "UI/Controls/Panels/CWinDrag.h"
#include "UI/Controls/Panels/CWinErrorMessage.h"

#include <string>
#include <vector>

using namespace zun;
using namespace helperstest;

namespace
{

// One journal shared by all drag views and kept for the whole process, so it has to be emptied
// before each test.
std::vector<std::string>& commands()
{
    static std::vector<std::string> lines;
    return lines;
}

// A window drag that journals the commands its handlers run.
class CJournalDrag : public CWinDrag
{
public:
    // Records the event before forwarding it, so the journal keeps the order of arrival and the
    // base class still handles the command.
    CError* runCommand(const CString& event, CAttrMap* args) override
    {
        commands().push_back(str(event));
        return CWinDrag::runCommand(event, args);
    }
};

// The static's initialiser runs once per process, so every SetUp may call this without registering
// the class again.
void registerDragCreators()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CJournalDrag>("test:journal-drag"),
            kEndOfCreators,
        };
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

class WinDragTest : public HelpersTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because it sets up the editor and registers the other
        // classes the documents use.
        HelpersTest::SetUp();
        registerDragCreators();
        commands().clear();
    }
};

// A drag area over the whole 100 x 60 window.
const char* kDragBody =
    R"(<test:journal-drag _name="drag" placement="overlay" width="100%" height="100%" color="frame" is-intercepting="1"/>)";
// Passed as an attribute of the root view, not of the drag area: the drag view takes its
// permission from the root.
const char* kDraggable = R"(is-window-draggable="true")";

TEST_F(WinDragTest, ADragMovesTheWindowByTheWholeDisplacementSinceThePress)
{
    Window w(kDragBody, 1.0, 100, 60, kDraggable);
    ASSERT_TRUE(w.win);
    oneScreen(w);
    // Places the content's top-left at (300, 200) in top-down points. The checks below are offsets
    // from there.
    FreeWindow f(w, 300, 200);
    ASSERT_EQ(w.win->getAttrDouble("actual-x"), 300.0);
    ASSERT_EQ(w.win->getAttrDouble("actual-y"), 200.0);
    auto* drag = w.as<CWinDrag>("drag");
    ASSERT_TRUE(drag);
    EXPECT_TRUE(drag->isDragEnabled());

    auto& user = w.e.context->injector();
    // Grips the window 20 points in from its left and top edges; that grip must stay under the
    // pointer throughout.
    user.move(320, 220);
    user.press(0);
    EXPECT_TRUE(drag->isDragging());
    // Three steps to (+30, -20); the window follows the pointer under it.
    user.drag(330, 213);
    user.drag(341, 206);
    user.drag(350, 200);
    // The pointer went from (320, 220) to (350, 200), so the window goes from (300, 200) to (330,
    // 180). Measuring from the press keeps the result independent of the steps between.
    EXPECT_EQ(w.win->getAttrDouble("x"), 330.0);
    EXPECT_EQ(w.win->getAttrDouble("y"), 180.0);
    // The attributes and the native frame are checked separately, since a drag has to update both.
    EXPECT_EQ(f.frameX(), 330.0);
    EXPECT_EQ(f.frameY(), 180.0);
    user.release(0);
    EXPECT_FALSE(drag->isDragging());
    // Each of the three drag steps runs one mouse-move. The move before the press adds only
    // mouse-enter.
    EXPECT_EQ(commands(), (std::vector<std::string>{"mouse-enter", "mouse-press", "mouse-move", "mouse-move",
                                                    "mouse-move", "mouse-release"}));
    // Still on the screen: the release leaves it there.
    EXPECT_EQ(f.frameX(), 330.0);
    w.paintAll();
    w.savePng("win-drag-moved");
}

TEST_F(WinDragTest, TheReleaseBringsAWindowLeftMostlyOffTheScreenBack)
{
    Window w(kDragBody, 1.0, 100, 60, kDraggable);
    ASSERT_TRUE(w.win);
    oneScreen(w);
    FreeWindow f(w, 300, 200);
    auto& user = w.e.context->injector();
    user.move(310, 210);
    user.press(0);
    // 80 of 100 points over the right edge.
    user.drag(1430, 210);
    // The pointer moved 1120 points, so x is 300 + 1120 = 1420 and 20 points remain visible.
    // During the drag nothing holds the window back.
    EXPECT_EQ(f.frameX(), 1420.0);
    user.release(0);
    // The release moves it fully onto the 1440-point screen: 1440 - 100 = 1340. Only the axis that
    // was off the screen changes.
    EXPECT_EQ(f.frameX(), 1340.0);
    EXPECT_EQ(w.win->getAttrDouble("x"), 1340.0);
    EXPECT_EQ(f.frameY(), 200.0);
}

TEST_F(WinDragTest, APressAndReleaseWithoutMovingStillConstrains)
{
    Window w(kDragBody, 1.0, 100, 60, kDraggable);
    ASSERT_TRUE(w.win);
    oneScreen(w);
    // 85 of 100 points off the left edge; the pointer grips the visible part.
    FreeWindow f(w, -85, 300);
    auto& user = w.e.context->injector();
    // The window spans x -85 to 15, so only the strip from 0 to 15 can be gripped; x = 5 is inside
    // it.
    user.move(5, 320);
    user.press(0);
    user.release(0);
    EXPECT_EQ(f.frameX(), 0.0);
    EXPECT_EQ(f.frameY(), 300.0);
    // No mouse-move was recorded, so the correction to x = 0 comes from the release alone.
    EXPECT_EQ(commands(), (std::vector<std::string>{"mouse-enter", "mouse-press", "mouse-release"}));
}

TEST_F(WinDragTest, WithoutTheRootsFlagOnlyPressAndReleaseCommandsRun)
{
    // The same tree without the root attribute, so the drag area is present but has no permission
    // to move the window.
    Window w(kDragBody, 1.0, 100, 60);
    ASSERT_TRUE(w.win);
    oneScreen(w);
    FreeWindow f(w, 300, 200);
    auto* drag = w.as<CWinDrag>("drag");
    ASSERT_TRUE(drag);
    EXPECT_FALSE(drag->isDragEnabled());
    // Read before the gesture, so the later comparison shows that the drag left the attribute
    // alone, whatever its starting value.
    const double x = w.win->getAttrDouble("x");
    auto& user = w.e.context->injector();
    user.move(320, 220);
    user.press(0);
    EXPECT_FALSE(drag->isDragging());
    user.drag(360, 250);
    user.release(0);
    // The pointer did travel between press and release, yet no mouse-move command ran.
    EXPECT_EQ(commands(), (std::vector<std::string>{"mouse-enter", "mouse-press", "mouse-release"}));
    EXPECT_EQ(w.win->getAttrDouble("x"), x);
    EXPECT_EQ(f.frameX(), 300.0);
    EXPECT_EQ(f.frameY(), 200.0);
}

TEST_F(WinDragTest, AMoveWithoutAPressDoesNothing)
{
    Window w(kDragBody, 1.0, 100, 60, kDraggable);
    ASSERT_TRUE(w.win);
    oneScreen(w);
    FreeWindow f(w, 300, 200);
    auto& user = w.e.context->injector();
    user.move(320, 220);
    user.move(350, 240);
    // Entering runs its command; moving without a press runs none.
    EXPECT_EQ(commands(), std::vector<std::string>{"mouse-enter"});
    EXPECT_EQ(f.frameX(), 300.0);
    EXPECT_EQ(w.win->getAttrDouble("x"), 300.0);
    // And after a release, neither.
    user.press(0);
    user.release(0);
    // Drops the entries of the press and release, so the check below sees only what the next move
    // adds.
    commands().clear();
    user.move(380, 260);
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(f.frameX(), 300.0);
}

// \name The error window

// The error popup: a copy of the product's template on the test's classes.
const char* kErrorBody =
    R"(<template _name="error-popup" _data="true"><test:fill-view is-root-view="true" is-popup-window="true"
       is-window-draggable="true" width="80" height="40" color="other"><ui:win-error-message _name="message"
       placement="full" title="{title}" title-message="{title-message}" color="frame"/>
       <test:window-renderer _name="window"><ui:update-timer _name="render-timer" fps="60"/><ui:interval-timer
       _name="update-actual-pos-timer" interval="0.5"/><ui:update-timer _name="deactivate-timer"
       fps="10"/></test:window-renderer></test:fill-view></template>
       <test:fill-view _name="saver" placement="overlay" width="100%" height="100%" color="root"
       win-error-message-tag="error-popup"/>)";

TEST_F(WinDragTest, TheErrorPopupShowsTheTrimmedMessageAndCopiesIt)
{
    Window w(kErrorBody, 1.0, 100, 60);
    ASSERT_TRUE(w.win);
    // The opener must exist before the error is shown, because it is what turns the request into a
    // popup and keeps it in made.
    auto* opener = dynamic_cast<CPopupOpener*>(w.e.add(w.e.shared, "test:popup-opener", "window-opener"));
    ASSERT_TRUE(opener);
    CView* saver = w.v("saver");
    ASSERT_TRUE(saver);
    // The message has spaces in front and a newline behind; both must be gone from the attribute
    // and from the copied text.
    saver->showErrorMessage(CString("  Disk full\n"), CString("Save"), true);
    ASSERT_TRUE(opener->made);
    auto* message = dynamic_cast<CWinErrorMessage*>(opener->made->findObject(CString(".message")));
    ASSERT_TRUE(message);
    EXPECT_EQ(str(message->getAttrString("title-message")), "Disk full");
    // The template's {title} and {title-message} placeholders are filled from the attributes sent
    // with the open request.
    EXPECT_EQ(str(message->getAttrString("title")), "Save");
    // The outer window's root has no drag flag, so this permission comes from the popup's own
    // root.
    EXPECT_TRUE(message->isDragEnabled());

    // Starts the clipboard with other text, so the later match can only come from the copy.
    setClipboardText(CString("before"));
    ASSERT_EQ(errorText(message->runEvent(CString("copy-to-clipboard"))), "");
    CString text;
    getClipboardText(text);
    EXPECT_EQ(str(text), "Disk full");
}

TEST_F(WinDragTest, AnErrorWindowWithoutAMessageCopiesTheEmptyText)
{
    Window w(R"(<ui:win-error-message _name="message" placement="full" color="frame"/>)", 1.0);
    ASSERT_TRUE(w.win);
    auto* message = w.as<CWinErrorMessage>("message");
    ASSERT_TRUE(message);
    setClipboardText(CString("before"));
    ASSERT_EQ(errorText(message->runEvent(CString("copy-to-clipboard"))), "");
    CString text;
    getClipboardText(text);
    // The old text must be replaced by the empty one: a copy that skipped empty messages would
    // leave "before" here.
    EXPECT_EQ(str(text), "");
}

} // namespace
