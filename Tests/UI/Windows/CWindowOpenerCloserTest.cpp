// The window opener and closer through the window shared data: requests that
// open at once, wait for an object to go or time out under the manual clock,
// replace each other and fail; close queues asked in order, with confirmations,
// denials, vetoes and stray answers, and the order in which closing a window
// asks the windows opened inside it.
#include "SharedDataTestSupport.h"

#include "UI/Views/CView.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CWindowCloser.h"
#include "UI/Windows/CWindowOpener.h"

#include "Other/Graphics/CColor.h"

#include <string>
#include <vector>

using namespace zun;
using namespace sdtest;

namespace
{

using Lines = std::vector<std::string>;

// How a view answers "pre-close-window".
enum class Answer
{
    kConfirm, // at once, as the views' default handler does
    kDeny,
    // The handler returns an error instead of sending an answer; AFailingQuestionVetoesTheClose
    // expects the closer to treat that like a denial.
    kFail,
    kSilent, // later, by the test
};

// A view that journals the window events it gets and answers close questions
// as its "answer" attribute says ("confirm" when absent).
class CLifeView : public CView
{
public:
    // The base table goes in first, then this class's handlers, so that a life view's own
    // "pre-close-window" handler answers the closer.
    static void initHandlerTable(CClassDesc& desc)
    {
        CView::initHandlerTable(desc);
        desc.addEventWithArgs<CLifeView, &CLifeView::onPreClose>("pre-close-window");
        desc.addEventWithArgs<CLifeView, &CLifeView::onPopupCreated>("popup-created");
        desc.addEventWithArgs<CLifeView, &CLifeView::onPopupChanged>("popup-changed");
        desc.addEvent<CLifeView, &CLifeView::onPerformClose>("perform-close-window");
        desc.addEventWithArgs<CLifeView, &CLifeView::onPopupToggle>("popup-toggle");
    }

    // A plain field that is read when the question arrives, so a test has to set it after creating
    // the view and before closing the queue.
    Answer answer = Answer::kConfirm;
    // Stays -1 until the first close question. Queue ids are uint32_t in the closer but travel as
    // int attributes, hence the signed type here and the casts in the tests.
    int32_t lastQueue = -1;

private:
    CError* onPreClose(CAttrMap& args)
    {
        // Journalled before any answer goes out: a confirmation can set off the perform event
        // inside the runEvent call below, and its line has to come after this one.
        journal().push_back(str(getName()) + " pre-close-window");
        // Stored ahead of the early returns, so a failing or silent view still records which queue
        // asked it. The event must carry "queue-id", as the result is used directly.
        lastQueue = findAttr(args, "queue-id")->getInt();
        if (answer == Answer::kFail)
            return raiseError("veto");
        // Success without a reply leaves the question open; the queue then stays in the closer
        // until the test answers through Queue::answer.
        if (answer == Answer::kSilent)
            return nullptr;
        // The event names the closer by its path, so the view needs no pointer to it.
        CObject* closer = findObject(findAttr(args, "window-closer")->getString());
        CAttrMap reply;
        reply["queue-id"].setInt(lastQueue);
        // The closer knows its windows by the full names given to addWindow, such as "ui.root.w2",
        // so the short name would match none of them.
        reply["window"].setText(getFullName());
        return closer->runEvent(
            CString(answer == Answer::kConfirm ? "confirm-close-window" : "deny-close-window"), reply);
    }
    // The error popup's request, journalled instead of opened.
    CError* onPopupToggle(CAttrMap& args)
    {
        // Both attributes may be absent here, unlike in the other handlers, and then print as
        // empty text.
        CAttrValue* message = findAttr(args, "title-message");
        CAttrValue* owner = findAttr(args, "owner-window");
        journal().push_back(str(getName()) + " popup-toggle owner=" + (owner ? str(owner->getString()) : "") +
                            " message=" + (message ? str(message->getString()) : ""));
        return nullptr;
    }
    // Writes down the flag as the opener sent it, 0 or 1, which lets a test compare it with what
    // the template's own "is-local-popup" says.
    CError* onPopupCreated(CAttrMap& args)
    {
        journal().push_back(str(getName()) + " popup-created local=" +
                            std::to_string(findAttr(args, "is-local-popup")->getInt()) +
                            " window=" + str(findAttr(args, "window")->getString()) +
                            " tag=" + str(findAttr(args, "window-tag")->getString()));
        return nullptr;
    }
    CError* onPopupChanged(CAttrMap& args)
    {
        journal().push_back(str(getName()) + " popup-changed " + str(findAttr(args, "opener")->getString()) +
                            " " + str(findAttr(args, "popup")->getString()));
        return nullptr;
    }
    CError* onPerformClose()
    {
        journal().push_back(str(getName()) + " perform-close-window");
        return nullptr;
    }
};

// Whatever the colour name or the number, the caller gets the address of the same member. The
// palette keeps ownership, so the pointer is good only as long as the palette lives.
class CGreyPalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CColor* getColor(const CString&, double) override { return &grey; }
    CColor grey;
};

// SetUp calls this for each test, but the function-local static runs the lambda once per process.
// The test types must register without error, while an error from the stock view creators is freed
// and ignored.
void registerLifeCreators()
{
    static const bool once = []
    {
        // The table ends with kEndOfCreators because registerCreatorTable gets no length. Being
        // static, it also outlives the lambda.
        static const CCreatorEntry table[] = {
            creatorEntry<CLifeView>("test:life-view"),
            creatorEntry<CGreyPalette>("test:life-palette"),
            kEndOfCreators,
        };
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        deleteError(registerCreatorTable(g_uiViewsCreators));
        return true;
    }();
    (void)once;
}

class OpenerCloserTest : public SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        registerLifeCreators();
        // The run-time templates the opener makes: a plain window content, a
        // popup that claims not to be local, and the opener's timer.
        zuntest::XmlElement top = element("", "");
        // The "window" value is there to be recognised: it comes back in the owner's
        // "popup-created" line as window=ui.somewhere.
        top.children.push_back(templateOf("content", "test:life-view", {{"window", "ui.somewhere"}}));
        top.children.push_back(templateOf(
            "popup", "test:life-view",
            {{"is-popup-window", "true"}, {"is-local-popup", "false"}, {"window", "ui.popup-window"}}));
        // Life passes this tag to the opener as "interval-timer-tag"; without the template the
        // opener would have nothing to make its timer from.
        top.children.push_back(templateOf("opener-timer", "ui:update-timer", {}));
        m_templates = zuntest::XmlDocBuilder().build(top);
        CString text;
        EXPECT_FALSE(takeErrorText(
            g_sharedObject->loadXMLMemory(m_templates.data(), uint32_t(m_templates.size()), true, false),
            text, true))
            << str(text);
    }

private:
    // Held by the fixture rather than by SetUp, so the bytes handed to loadXMLMemory stay valid
    // for the whole test.
    std::vector<uint8_t> m_templates;
};

// An editor with the opener and closer and one window: root view "root" whose
// renderer stand-in is the view "win" (it records "popup-changed").
struct Life
{
    // Builds the scene from the outside in: the palette, the opener and closer below the shared
    // data, then "win" ahead of "root", which refers to it by path, and last the owner inside
    // "root". The journal is cleared at the end so that a test sees only the lines it causes
    // itself.
    explicit Life(double waitTimeout = 1.0)
    {
        e.add(e.ui, "test:life-palette", "palette");
        const std::string timeout = std::to_string(waitTimeout);
        // The cast gives null when creation fails or yields another type, which is why several
        // tests assert on the pointer before using it. The local string keeps the timeout text
        // alive during the call.
        opener = dynamic_cast<CWindowOpener*>(e.add(e.shared, "ui:window-opener", "window-opener",
                                                    {{"wait-timeout", timeout.c_str()},
                                                     {"interval-timer-tag", "opener-timer"},
                                                     {"update-interval", "0"}}));
        closer = dynamic_cast<CWindowCloser*>(e.add(e.shared, "ui:window-closer", "window-closer"));
        win = view(e.ui, "win", {{"is-root-view", "true"}});
        root = view(e.ui, "root", {{"is-root-view", "true"}, {"window", "ui.win"}});
        owner = view(root, "owner");
        journal().clear();
    }
    CLifeView* view(CObject* parent, const char* name,
                    std::vector<std::pair<const char*, const char*>> attrs = {})
    {
        return dynamic_cast<CLifeView*>(e.add(parent, "test:life-view", name, std::move(attrs)));
    }
    // Sends a request through the shared data with showErrors off, so a creation error comes back
    // to the caller. An empty waitFor means there is nothing to wait for, and "test-x" marks the
    // made view so that a test can tell whose attributes it received.
    CError* open(const char* tag, const char* child, const char* waitFor = "", const char* x = "1")
    {
        CAttrMap attrs;
        attrs["test-x"].setText(x);
        return e.shared->openWindow(owner ? owner->getFullName() : CString("ui.root.owner"), CString(tag),
                                    CString(child), attrs, CString(waitFor), false);
    }
    // Gives null when the test has cleared the owner as well as when no such child exists.
    CObject* child(const char* name) const { return owner ? owner->findChild(CString(name)) : nullptr; }

    // The pointers below do not own the objects made through this editor. A test that releases one
    // and goes on using the helpers must clear its pointer, as open() and child() both look at
    // owner.
    Editor e;
    CWindowOpener* opener = nullptr;
    CWindowCloser* closer = nullptr;
    CLifeView* win = nullptr;
    CLifeView* root = nullptr;
    CLifeView* owner = nullptr;
};

// \name Opener

TEST_F(OpenerCloserTest, ARequestWithNothingToWaitForOpensBeforeItReturns)
{
    Life l;
    ASSERT_TRUE(l.opener && l.owner);
    ASSERT_EQ(errorText(l.open("content", "c", "", "7")), "");
    CObject* c = l.child("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getAttrInt("test-x"), 7);
    // A plain window is announced to its owner only; "win" gets no "popup-changed", in contrast to
    // the popup test.
    EXPECT_EQ(journal(), Lines({"owner popup-created local=0 window=ui.somewhere tag=content"}));
    EXPECT_EQ(l.opener->requestCount(), 0);
    // The request was finished within the call, so no timer was needed and none was made.
    EXPECT_EQ(l.opener->timer(), nullptr);
    EXPECT_EQ(l.opener->findChild(CString("update-timer")), nullptr);
}

struct WaitCase
{
    const char* name;
    bool goes;      // the awaited object goes before the timeout
    double advance; // seconds between the request and the tick that decides
};

class OpenerWaitTest : public OpenerCloserTest, public testing::WithParamInterface<WaitCase>
{
};

TEST_P(OpenerWaitTest, OpensWhenTheAwaitedObjectGoesOrDropsTheRequestAfterTheTimeout)
{
    const WaitCase& c = GetParam();
    Life l(1.0);
    CLifeView* old = l.view(l.owner, "old");
    ASSERT_TRUE(l.opener && old);
    // The awaited object is given by its full path. It still exists, so the request is stored and
    // the opener makes its timer.
    ASSERT_EQ(errorText(l.open("content", "c", "ui.root.owner.old")), "");
    EXPECT_EQ(l.child("c"), nullptr);
    EXPECT_EQ(l.opener->requestCount(), 1);
    ASSERT_NE(l.opener->timer(), nullptr);
    EXPECT_EQ(l.opener->timer()->getName(), CString("update-timer"));

    // Ticks while the object stays and the time is not up change nothing.
    l.e.advance(0.5);
    EXPECT_EQ(l.opener->requestCount(), 1);
    if (c.goes)
        old->release();
    l.e.advance(c.advance);
    // One check serves both cases: the window must exist exactly when the awaited object went in
    // time.
    EXPECT_EQ(l.child("c") != nullptr, c.goes);
    EXPECT_EQ(l.opener->requestCount(), 0);
    // The opener drops its pointer during the tick, although the timer object may remain its child
    // until the events are pumped.
    EXPECT_EQ(l.opener->timer(), nullptr);
    // The timer released from its own tick goes on the bridge's next turn.
    l.e.context->pumpEvents();
    EXPECT_EQ(l.opener->childCount(), 0);
    EXPECT_EQ(l.e.shared->timerGroupCount(), 0);
}

// With a timeout of 1.0 s and 0.5 s already spent, "Goes" is decided at 0.51 s, inside the limit,
// and "Stays" at 1.1 s, past it.
const WaitCase kWaitCases[] = {
    {"Goes", true, 0.01},
    {"Stays", false, 0.6},
};

INSTANTIATE_TEST_SUITE_P(Opener, OpenerWaitTest, testing::ValuesIn(kWaitCases),
                         [](const testing::TestParamInfo<WaitCase>& info)
                         { return std::string(info.param.name); });

TEST_F(OpenerCloserTest, ASecondRequestOfTheSameOwnerAndTemplateReplacesTheFirst)
{
    Life l;
    CLifeView* first = l.view(l.owner, "first");
    CLifeView* second = l.view(l.owner, "second");
    ASSERT_EQ(errorText(l.open("content", "a", "ui.root.owner.first", "1")), "");
    l.e.advance(0.3);
    ASSERT_EQ(errorText(l.open("content", "b", "ui.root.owner.second", "2")), "");
    // Owner and template tag alone decide the replacement: the child name, the awaited object and
    // the attributes all differ here, yet one request is left.
    EXPECT_EQ(l.opener->requestCount(), 1);
    // The first request's object goes: nothing opens, since its request was replaced.
    first->release();
    l.e.advance(0.01);
    EXPECT_EQ(l.child("a"), nullptr);
    EXPECT_EQ(l.child("b"), nullptr);
    // The replacement took a new time: 0.9 s after the first request it still waits.
    l.e.advance(0.6);
    EXPECT_EQ(l.opener->requestCount(), 1);
    second->release();
    l.e.advance(0.01);
    ASSERT_NE(l.child("b"), nullptr);
    // The value 2 shows that the window was made with the second request's attributes, not with
    // those of the one it replaced.
    EXPECT_EQ(l.child("b")->getAttrInt("test-x"), 2);
    EXPECT_EQ(l.child("a"), nullptr);
}

TEST_F(OpenerCloserTest, ARequestWhoseOwnerWentIsDroppedSilently)
{
    Life l;
    // Placed under the root and not under the owner, so that the owner can go first and the
    // awaited object can be released separately.
    CLifeView* old = l.view(l.root, "old");
    ASSERT_EQ(errorText(l.open("content", "c", "ui.root.old")), "");
    l.owner->release();
    l.owner = nullptr;
    old->release();
    // Calling the tick directly hands its error to the test, which can then check that a vanished
    // owner counts as no error.
    ASSERT_EQ(errorText(l.opener->onUpdateTimer()), "");
    EXPECT_EQ(l.opener->requestCount(), 0);
    EXPECT_EQ(journal(), Lines());
    EXPECT_EQ(l.opener->timer(), nullptr);
}

TEST_F(OpenerCloserTest, APopupIsReportedLocalAndAnnouncedToTheOwnersWindow)
{
    Life l;
    ASSERT_EQ(errorText(l.open("popup", "p")), "");
    ASSERT_NE(l.child("p"), nullptr);
    // The order is part of the check: the renderer's view hears of the popup before the owner
    // does. The template says "false" for "is-local-popup", but the opener reports 1.
    EXPECT_EQ(journal(), Lines({"win popup-changed ui.root.owner ui.root.owner.p",
                                "owner popup-created local=1 window=ui.popup-window tag=popup"}));
}

TEST_F(OpenerCloserTest, ARequestThatCannotOpenErrsOnceAndBlocksNothing)
{
    Life l;
    // Alone and at once: the error comes back and nothing stays behind.
    const std::string error = errorText(l.open("missing", "m"));
    EXPECT_NE(error.find("Run-time template 'missing' does not exist."), std::string::npos) << error;
    EXPECT_EQ(l.opener->requestCount(), 0);
    EXPECT_EQ(l.opener->timer(), nullptr);

    // Waiting in front of another request: one error, then the other opens.
    CLifeView* old = l.view(l.root, "old");
    // The request is accepted although its template is missing, because the template is needed
    // only once the awaited object has gone.
    ASSERT_EQ(errorText(l.open("missing", "m", "ui.root.old")), "");
    CAttrMap attrs;
    // Another owner and another template, so this request joins the first instead of replacing it.
    ASSERT_EQ(errorText(l.e.shared->openWindow(l.root->getFullName(), CString("content"), CString("c"), attrs,
                                               CString("ui.root.old"), false)),
              "");
    EXPECT_EQ(l.opener->requestCount(), 2);
    old->release();
    // The first tick meets the missing template, drops that request and returns its error, leaving
    // the other request and the timer in place. The second tick opens "c", and the count has gone
    // from 2 to 1 to 0.
    EXPECT_NE(errorText(l.opener->onUpdateTimer()), "");
    EXPECT_EQ(l.opener->requestCount(), 1);
    EXPECT_NE(l.opener->timer(), nullptr);
    EXPECT_EQ(errorText(l.opener->onUpdateTimer()), "");
    EXPECT_NE(l.root->findChild(CString("c")), nullptr);
    EXPECT_EQ(l.opener->requestCount(), 0);
    EXPECT_EQ(l.opener->timer(), nullptr);
}

TEST_F(OpenerCloserTest, TheViewsPopupRequestsReachTheOpener)
{
    Life l;
    CAttrMap attrs;
    attrs["test-x"].setText("4");
    ASSERT_EQ(errorText(l.e.shared->viewOpenWindow(l.owner->getFullName(), CString("content"), CString("v"),
                                                   attrs, CString(), false)),
              "");
    CObject* made = l.child("v");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getAttrInt("test-x"), 4);
    // The creation error also passes back through viewOpenWindow when showErrors is off.
    EXPECT_NE(errorText(l.e.shared->viewOpenWindow(l.owner->getFullName(), CString("missing"), CString("m"),
                                                   attrs, CString(), false)),
              "");
}

TEST_F(OpenerCloserTest, ShowErrorsGivesACreationErrorToTheOwnersErrorPopup)
{
    Life l;
    CAttrMap attrs;
    // With showErrors on, the caller sees success because the error has been handed to the owner's
    // popup request.
    EXPECT_EQ(errorText(l.e.shared->openWindow(l.owner->getFullName(), CString("missing"), CString("m"),
                                               attrs, CString(), true)),
              "");
    EXPECT_EQ(l.opener->requestCount(), 0);
    EXPECT_EQ(l.child("m"), nullptr);
    // The owner asks for its error popup, owned by its root view, with the
    // creation error's text; without showErrors the caller gets the error.
    int shown = 0;
    // Only matching lines are counted, so other journal lines do no harm, while a popup asked for
    // twice would give 2 and fail. Comparing rfind at position 0 with 0 tests for a prefix.
    for (const std::string& line : journal())
        if (line.rfind("owner popup-toggle owner=ui.root message=", 0) == 0 &&
            line.find("'missing'") != std::string::npos)
            ++shown;
    EXPECT_EQ(shown, 1);
    journal().clear();
    EXPECT_NE(errorText(l.open("missing", "m")), "");
    EXPECT_TRUE(journal().empty());
}

// \name Closer

// Three window views w1, w2, w3 under "root" and a requester "req".
struct Queue
{
    // Makes one view for each answer, w1 for answers[0] and so on, and adds them to the queue in
    // that order, which is the order of asking. The requester lies outside "root" and is the one
    // told to perform the close. Nothing is asked until the test calls closeQueue.
    explicit Queue(Life& l, std::vector<Answer> answers)
        : l(l)
    {
        req = l.view(l.e.ui, "req", {{"is-root-view", "true"}});
        for (size_t i = 0; i < answers.size(); ++i)
        {
            const std::string name = "w" + std::to_string(i + 1);
            views.push_back(l.view(l.root, name.c_str()));
            views.back()->answer = answers[i];
        }
        id = l.closer->createQueue(req->getFullName());
        for (CLifeView* v : views)
            l.closer->addWindow(id, v->getFullName());
        journal().clear();
    }
    // Plays the part of a view that answers late, using the same events as CLifeView::onPreClose.
    // The queue id is a parameter, and not the member, so that a test can also answer for a queue
    // that does not exist.
    CError* answer(uint32_t queue, const char* window, bool confirm)
    {
        CAttrMap args;
        args["queue-id"].setInt(int32_t(queue));
        args["window"].setText((std::string("ui.root.") + window).c_str());
        return l.closer->runEvent(CString(confirm ? "confirm-close-window" : "deny-close-window"), args);
    }

    // Only a reference, so the Life must be declared before the Queue and outlive it.
    Life& l;
    CLifeView* req = nullptr;
    std::vector<CLifeView*> views;
    uint32_t id = 0;
};

TEST_F(OpenerCloserTest, DefaultAnswersAskEveryWindowInOrderAndCloseOnce)
{
    Life l;
    Queue q(l, {Answer::kConfirm, Answer::kConfirm, Answer::kConfirm});
    // The views answer within their question, so the whole close runs inside this call and the
    // queue is gone when it returns.
    ASSERT_EQ(errorText(l.closer->closeQueue(q.id)), "");
    EXPECT_EQ(journal(), Lines({"w1 pre-close-window", "w2 pre-close-window", "w3 pre-close-window",
                                "req perform-close-window"}));
    EXPECT_FALSE(l.closer->hasQueue(q.id));
    EXPECT_EQ(q.views[0]->lastQueue, int32_t(q.id));
    // Ids are never reused.
    EXPECT_GT(l.closer->createQueue(CString("ui.req")), q.id);
}

TEST_F(OpenerCloserTest, ADenyAfterEveryEarlierAnswerEndsTheQueue)
{
    Life l;
    Queue q(l, {Answer::kConfirm, Answer::kDeny, Answer::kConfirm});
    ASSERT_EQ(errorText(l.closer->closeQueue(q.id)), "");
    // Nobody before w2 still owes an answer, so its denial ends the queue at once: w3 is not asked
    // and the requester hears nothing.
    EXPECT_EQ(journal(), Lines({"w1 pre-close-window", "w2 pre-close-window"}));
    EXPECT_FALSE(l.closer->hasQueue(q.id));
    // Answers that arrive after the queue has ended are accepted without an error and start
    // nothing, not even the question to w3.
    ASSERT_EQ(errorText(q.answer(q.id, "w2", true)), "");
    ASSERT_EQ(errorText(q.answer(q.id, "w3", true)), "");
    EXPECT_EQ(journal(), Lines({"w1 pre-close-window", "w2 pre-close-window"}));
}

TEST_F(OpenerCloserTest, ADenyBeforeAnEarlierAnswerWaitsAndIsNeverPerformedWhileItStands)
{
    Life l;
    Queue q(l, {Answer::kSilent, Answer::kDeny});
    ASSERT_EQ(errorText(l.closer->closeQueue(q.id)), "");
    // The denial of w2 has already come in, but w1 ahead of it has not answered, so the queue
    // stays.
    EXPECT_TRUE(l.closer->hasQueue(q.id));
    // The confirmation of w1 neither performs the close, as w2 still stands at "deny", nor removes
    // the queue.
    ASSERT_EQ(errorText(q.answer(q.id, "w1", true)), "");
    EXPECT_TRUE(l.closer->hasQueue(q.id));
    // The denying window changes its mind: the close goes ahead.
    ASSERT_EQ(errorText(q.answer(q.id, "w2", true)), "");
    EXPECT_FALSE(l.closer->hasQueue(q.id));
    EXPECT_EQ(journal().back(), "req perform-close-window");
}

TEST_F(OpenerCloserTest, AFailingQuestionVetoesTheClose)
{
    Life l;
    Queue q(l, {Answer::kConfirm, Answer::kFail, Answer::kConfirm});
    // The error from w2 stays inside the closer: closeQueue reports success, w3 is not asked and
    // no close is performed.
    ASSERT_EQ(errorText(l.closer->closeQueue(q.id)), "");
    EXPECT_EQ(journal(), Lines({"w1 pre-close-window", "w2 pre-close-window"}));
    EXPECT_FALSE(l.closer->hasQueue(q.id));
}

TEST_F(OpenerCloserTest, StrayQueueIdsAndNamesChangeNothing)
{
    Life l;
    Queue q(l, {Answer::kSilent, Answer::kSilent});
    ASSERT_EQ(errorText(l.closer->closeQueue(q.id)), "");
    // Had these two confirmations counted for the real queue, both windows would have been
    // confirmed and the close performed. The denial from "nobody" likewise must not veto it.
    ASSERT_EQ(errorText(q.answer(q.id + 100, "w1", true)), "");
    ASSERT_EQ(errorText(q.answer(q.id + 100, "w2", true)), "");
    ASSERT_EQ(errorText(q.answer(q.id, "nobody", false)), "");
    ASSERT_EQ(errorText(q.answer(q.id, "w1", true)), "");
    EXPECT_TRUE(l.closer->hasQueue(q.id));
    EXPECT_EQ(journal(), Lines({"w1 pre-close-window", "w2 pre-close-window"}));
    ASSERT_EQ(errorText(q.answer(q.id, "w2", true)), "");
    EXPECT_EQ(journal().back(), "req perform-close-window");
}

TEST_F(OpenerCloserTest, ClosingAWindowAsksItsModalChildThenItsOtherChildThenItself)
{
    Life l;
    // Windows in order of opening: the window W, an unrelated one, a modal child
    // and another child of W (their root views lie inside W's).
    CLifeView* wRoot = l.view(l.e.ui, "wroot", {{"is-root-view", "true"}});
    CLifeView* other = l.view(l.e.ui, "other", {{"is-root-view", "true"}});
    CLifeView* modal = l.view(wRoot, "modal", {{"is-modal-window", "true"}});
    CLifeView* child = l.view(wRoot, "child");
    // Silent views keep the queue open, so the closer still holds it for the count at the end.
    for (CLifeView* v : {wRoot, other, modal, child})
        v->answer = Answer::kSilent;
    std::vector<CTestWindow*> windows;
    for (auto [name, rootView] : std::vector<std::pair<const char*, const char*>>{
             {"w", "ui.wroot"}, {"o", "ui.other"}, {"m", "ui.wroot.modal"}, {"c", "ui.wroot.child"}})
    {
        // Registration follows the order w, o, m, c, which differs from the expected order of
        // asking: m, c, then w itself. Window o is left out because "ui.other" does not lie inside
        // "ui.wroot".
        windows.push_back(l.e.window(name, rootView));
        ASSERT_EQ(errorText(l.e.shared->registerWindow(windows.back())), "");
    }
    journal().clear();
    ASSERT_EQ(errorText(l.e.shared->closeWindow(windows[0])), "");
    EXPECT_EQ(journal(),
              Lines({"modal pre-close-window", "child pre-close-window", "wroot pre-close-window"}));
    EXPECT_EQ(l.closer->queueCount(), 1);
}

TEST_F(OpenerCloserTest, OpenAndCloseWithoutTheirChildrenFailClearly)
{
    // A bare editor without a Life has neither "window-opener" nor "window-closer" below the
    // shared data, so both calls must return an error.
    Editor e;
    CAttrMap attrs;
    EXPECT_NE(errorText(e.shared->openWindow(CString("ui"), CString("content"), CString("c"), attrs,
                                             CString(), false)),
              "");
    CTestWindow* w = e.window("w", "ui");
    EXPECT_NE(errorText(e.shared->closeWindow(w)), "");
}

} // namespace
