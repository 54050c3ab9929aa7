// The group label over a value list (with the string-list join it uses), the
// last-check date on a set wall clock in a temporary config folder, and the
// mouse-move notifier's forwarding, as tables.
#include "WinHelpersTestSupport.h"

#include "Support/ConfigFolder.h"
#include "Core/App/CAppData.h"
#include "UI/Controls/Panels/CGroupLabel.h"
#include "UI/Controls/Panels/CLastCheckDate.h"
#include "UI/Controls/Panels/CMouseMoveNotifier.h"
#include "UI/Params/CValueList.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace zun;
using namespace helperstest;

namespace
{

// Checks string-list joining, a group label's title, the last-check date and the mouse-move
// notifier, mostly as tables whose rows name the test instances. The control tests build a small
// window from markup, look views up, fire events with runEvent and compare attributes; an empty
// errorText means success. Effects that attributes cannot show are read from journals: captured
// log lines, the launcher's list of started commands and the heard() list filled by CEar. The date
// tests share g_now as their clock, so it is set before the check event runs.
CObjArray<CString> texts(const std::vector<const char*>& items)
{
    CObjArray<CString> out;
    for (const char* t : items)
        out.add(t);
    return out;
}

// \name The join

struct JoinCase
{
    const char* name;
    std::vector<const char*> items;
    const char* separator;
    const char* joined;
};

class JoinTest : public testing::TestWithParam<JoinCase>
{
};

TEST_P(JoinTest, OverwritesTheOutputWithTheSeparatorBetweenElements)
{
    const JoinCase& c = GetParam();
    // Starts non-empty so that the Empty row can tell overwriting from appending: its result must
    // be "", not "left over".
    CString out("left over");
    CObjArray<CString>::join(out, texts(c.items), c.separator);
    EXPECT_EQ(str(out), c.joined);
}

// Empty elements still count, so n elements give n - 1 separators: {"", "R"} becomes ", R" and
// {"L", ""} becomes "L, ".
const JoinCase kJoins[] = {
    {"Two", {"L", "R"}, ", ", "L, R"},
    {"One", {"Mid"}, ", ", "Mid"},
    {"Empty", {}, ", ", ""},
    {"EmptyFirst", {"", "R"}, ", ", ", R"},
    {"EmptyLast", {"L", ""}, ", ", "L, "},
    {"Three", {"L", "C", "R"}, " / ", "L / C / R"},
    {"NoSeparator", {"a", "b"}, "", "ab"},
};

INSTANTIATE_TEST_SUITE_P(StringList, JoinTest, testing::ValuesIn(kJoins),
                         [](const testing::TestParamInfo<JoinCase>& info)
                         { return std::string(info.param.name); });

CString utf8(const char* text)
{
    CString out;
    out.assignUtf8(text, int(std::char_traits<char>::length(text)));
    return out;
}

TEST(JoinWideTest, AWideOutputGainsOneCharacterPerSeparatorByte)
{
    CObjArray<CString> list;
    list.add(utf8("\u4e2dL"));
    list.add("R");
    list.add(utf8("\u00e9"));
    // The output is already wide and holds three characters, so the join has to replace wide text
    // and then take the narrow element "R" and the narrow separator into it.
    CString out = utf8("\u4e2d\u4e2d\u4e2d");
    ASSERT_TRUE(out.is32());
    CObjArray<CString>::join(out, list, ", ");
    ASSERT_TRUE(out.is32());
    // Eight characters: 2 + 2 + 1 + 2 + 1, where each two-byte separator adds two.
    const std::u32string want = U"\u4e2dL, R, \u00e9";
    ASSERT_EQ(out.length(), int(want.size()));
    for (int i = 0; i < out.length(); ++i)
        EXPECT_EQ(out.charAt(i), uint32_t(want[size_t(i)])) << i;
    // Reads one place past the last character, which must hold the terminating zero.
    EXPECT_EQ(out.charAt(out.length()), 0u);
}

// \name The group label

const char* kLabelBody = R"(<ui:value-list-manual _name="routing"/>
    <ui:group-label _name="label" audio-routing-labels=".^.routing"/>)";

struct LabelCase
{
    const char* name;
    std::vector<const char*> items;
    const char* title;
};

// HelpersTest already brings the gtest Test base, so the parameter comes through
// WithParamInterface; TestWithParam would add a second Test base.
class GroupLabelTest : public HelpersTest, public testing::WithParamInterface<LabelCase>
{
};

TEST_P(GroupLabelTest, TheTitleFollowsTheList)
{
    const LabelCase& c = GetParam();
    Window w(kLabelBody, 1.0);
    auto* list = w.as<CValueList>("routing");
    auto* label = w.as<CGroupLabel>("label");
    ASSERT_TRUE(list && label);
    // The label shows its fallback text before the list has any values. No event is sent to the
    // label here, so the later title change has to come from setValues itself.
    EXPECT_EQ(str(label->getAttrString("title")), "No active channels");
    ASSERT_EQ(errorText(list->setValues(texts(c.items))), "");
    EXPECT_EQ(str(label->getAttrString("title")), c.title);
}

// The fallback belongs to a list without items, not to one whose first text is empty: {"", "R"}
// gives ", R".
const LabelCase kLabels[] = {
    {"Two", {"L", "R"}, "L, R"},
    {"One", {"Side"}, "Side"},
    {"Empty", {}, "No active channels"},
    {"EmptyFirstText", {"", "R"}, ", R"},
    // The item texts, not their display copy cut at the separator.
    {"WholeItemTexts", {"Kick;3", "Snare;4"}, "Kick;3, Snare;4"},
};

INSTANTIATE_TEST_SUITE_P(Label, GroupLabelTest, testing::ValuesIn(kLabels),
                         [](const testing::TestParamInfo<LabelCase>& info)
                         { return std::string(info.param.name); });

TEST_F(HelpersTest, AGroupLabelWithoutItsListLogsTheLinkAndKeepsItsTitle)
{
    // Made before the window so that lines logged while the markup is being built are captured
    // too.
    sdtest::CLogCapture log;
    Window w(R"(<ui:group-label _name="label" title="Channels" audio-routing-labels=".^.missing"/>)", 1.0);
    auto* label = w.as<CGroupLabel>("label");
    ASSERT_TRUE(label);
    EXPECT_EQ(str(label->getAttrString("title")), "Channels");
    // The change event is sent by hand because there is no list to send it. It must report success
    // and leave the title from the markup alone.
    ASSERT_EQ(errorText(label->runEvent(CString("audio-routing-change"))), "");
    EXPECT_EQ(str(label->getAttrString("title")), "Channels");
    bool notFound = false, nullUse = false;
    // The two messages may stand on different lines and in either order, so each flag is gathered
    // over the whole log.
    for (const std::string& line : log.lines)
    {
        notFound |= line.find("Target object not found") != std::string::npos;
        nullUse |= line.find("NULL pointer usage detected!") != std::string::npos;
    }
    EXPECT_TRUE(notFound);
    EXPECT_TRUE(nullUse);
}

// \name The last-check date

std::time_t g_now = 0;
// A plain function, because setWallClock takes its address and a function pointer carries no
// state; the time therefore lives in g_now.
std::time_t setClock()
{
    return g_now;
}

// Noon UTC of a day of 2026.
std::time_t noon(int month, int day)
{
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so March 2026 is stored as 126 and 2.
    t.tm_year = 2026 - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    // timegm reads the fields as UTC whatever TZ says, where mktime would apply the local zone.
    return timegm(&t);
}

// Fixes what a date text depends on: the wall clock, the time zone and the stored settings. SetUp
// changes process-wide state, so TearDown has to put it back for the tests that follow.
class LastCheckDateTest : public HelpersTest
{
protected:
    void SetUp() override
    {
        HelpersTest::SetUp();
        const char* tz = std::getenv("TZ");
        m_hadTz = tz != nullptr;
        // Copied into a string because the setenv below may invalidate the pointer from getenv.
        // m_hadTz keeps an unset TZ apart from one set to the empty string.
        m_tz = tz ? tz : "";
        setenv("TZ", "UTC", 1);
        // The C library takes up the changed TZ here; local time conversions could otherwise go on
        // using the former zone.
        tzset();
        CLastCheckDate::setWallClock(&setClock);
        ASSERT_TRUE(m_config.open());
    }
    // Undoes SetUp in reverse order. gtest also runs it when the ASSERT in SetUp fails, so the
    // clock and TZ are restored in that case too.
    void TearDown() override
    {
        m_config.close();
        CLastCheckDate::setWallClock(nullptr);
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        HelpersTest::TearDown();
    }

    // Wraps the title template, in which %date% marks the place of the date, in the view's markup.
    // The title is pasted in unescaped, so it must not contain a double quote. Without the opener
    // the view has no child to pass the link request to.
    static std::string body(const char* title, bool withOpener = true)
    {
        return std::string(R"(<ui:last-check-date _name="date" title=")") + title + "\">" +
               (withOpener ? R"(<ui:url-opener _name="url-opener" url="https://example.org/updates"/>)"
                           : "") +
               "</ui:last-check-date>";
    }

    zuntest::CConfigFolder m_config;
    bool m_hadTz = false;
    std::string m_tz;
};

struct DateCase
{
    const char* name;
    int month, day;
    const char* date;
};

class CheckDateTest : public LastCheckDateTest, public testing::WithParamInterface<DateCase>
{
};

TEST_P(CheckDateTest, CheckRecordsTheDayWithoutPadding)
{
    const DateCase& c = GetParam();
    g_now = noon(c.month, c.day);
    Window w(body("Last checked: %date%"), 1.0);
    auto* view = w.as<CLastCheckDate>("date");
    ASSERT_TRUE(view);
    // With no date stored yet the title is empty; the template is not shown with a bare
    // placeholder.
    EXPECT_EQ(str(view->getAttrString("title")), "");
    ASSERT_EQ(errorText(view->runEvent(CString("check"))), "");
    EXPECT_EQ(str(view->lastCheckDate()), c.date);
    EXPECT_EQ(str(view->getAttrString("title")), std::string("Last checked: ") + c.date);
    CString stored;
    // The default "-" makes a missing key visible: it would come back as "-" instead of the date.
    ASSERT_EQ(errorText(appDataLocal()->readString(CString("last-check-date"), CString("-"), stored)), "");
    EXPECT_EQ(str(stored), c.date);
}

// A one-digit day and two-digit days show that no padding is left, and December reaches the last
// month name.
const DateCase kDates[] = {
    {"FifthOfMarch", 3, 5, "Mar 5, 2026"},
    {"TwelfthOfMarch", 3, 12, "Mar 12, 2026"},
    {"LastOfDecember", 12, 31, "Dec 31, 2026"},
};

INSTANTIATE_TEST_SUITE_P(Date, CheckDateTest, testing::ValuesIn(kDates),
                         [](const testing::TestParamInfo<DateCase>& info)
                         { return std::string(info.param.name); });

TEST_F(LastCheckDateTest, EveryPlaceholderGetsTheDateAndAnotherEditorReadsItAtInit)
{
    g_now = noon(3, 5);
    {
        Window w(body("%date% (%date%)"), 1.0);
        auto* view = w.as<CLastCheckDate>("date");
        ASSERT_TRUE(view);
        ASSERT_EQ(errorText(view->runEvent(CString("check"))), "");
        EXPECT_EQ(str(view->getAttrString("title")), "Mar 5, 2026 (Mar 5, 2026)");
    }
    Window second(body("Checked %date%"), 1.0);
    auto* view = second.as<CLastCheckDate>("date");
    ASSERT_TRUE(view);
    // No check event was sent to this view, so the title proves that the stored date was read
    // during init.
    EXPECT_EQ(str(view->getAttrString("title")), "Checked Mar 5, 2026");
    // A template without the placeholder is shown unchanged once a date exists.
    Window plain(body("Up to date"), 1.0);
    ASSERT_TRUE(plain.as<CLastCheckDate>("date"));
    EXPECT_EQ(str(plain.as<CLastCheckDate>("date")->getAttrString("title")), "Up to date");
}

TEST_F(LastCheckDateTest, CheckAsksTheURLOpenerToOpenItsLink)
{
    g_now = noon(3, 12);
    Window w(body("%date%"), 1.0);
    auto* view = w.as<CLastCheckDate>("date");
    ASSERT_TRUE(view);
    auto& launched = w.e.context->launcher().launched;
    // Forgets launches made while the window was built, so the size check below counts the check
    // event alone.
    launched.clear();
    ASSERT_EQ(errorText(view->runEvent(CString("check"))), "");
    // Posted: the opener runs at the next turn of the loop.
    EXPECT_TRUE(launched.empty());
    w.e.context->pumpEvents();
    ASSERT_EQ(launched.size(), 1u);
    // One launch is a list of arguments, the program first; the link is the url attribute of the
    // child opener.
    EXPECT_EQ(launched[0], (std::vector<std::string>{"xdg-open", "https://example.org/updates"}));
}

TEST_F(LastCheckDateTest, WithoutAURLOpenerTheDateIsStillRecorded)
{
    g_now = noon(3, 12);
    sdtest::CLogCapture log;
    Window w(body("%date%", false), 1.0);
    auto* view = w.as<CLastCheckDate>("date");
    ASSERT_TRUE(view);
    ASSERT_EQ(errorText(view->runEvent(CString("check"))), "");
    EXPECT_EQ(str(view->getAttrString("title")), "Mar 12, 2026");
    // A launch would be posted, not run at once, so the empty list proves something only after the
    // loop has turned.
    w.e.context->pumpEvents();
    EXPECT_TRUE(w.e.context->launcher().launched.empty());
    bool nullUse = false;
    for (const std::string& line : log.lines)
        nullUse |= line.find("NULL pointer usage detected!") != std::string::npos;
    EXPECT_TRUE(nullUse);
}

struct CTimeCase
{
    const char* line;
    bool ok;
    const char* date;
};

// The text is split as ctime writes it: weekday, month, day, time, year. Four or six parts are
// refused and leave the output untouched, hence the "kept" start value. The double space before a
// one-digit day does not make an extra part, and a day that is not a number reads as 0 rather than
// failing.
TEST(LastCheckDateTextTest, OnlyFivePartsMakeADate)
{
    const CTimeCase cases[] = {
        {"Thu Mar  5 12:00:00 2026\n", true, "Mar 5, 2026"},
        {"Thu Mar 12 12:00:00 2026\n", true, "Mar 12, 2026"},
        {"Thu Mar 12 12:00:00\n", false, ""},
        {"Thu Mar 12 12:00:00 2026 extra\n", false, ""},
        {"Thu Mar xx 12:00:00 2026\n", true, "Mar 0, 2026"},
    };
    for (const CTimeCase& c : cases)
    {
        CString date("kept");
        EXPECT_EQ(CLastCheckDate::dateFromCTime(CString(c.line), date), c.ok) << c.line;
        EXPECT_EQ(str(date), c.ok ? c.date : "kept") << c.line;
    }
}

// \name The mouse-move notifier

std::vector<std::string>& heard()
{
    // Lives as long as the process and is shared by the ears and the tests, so NotifierTest::SetUp
    // clears it before each case.
    static std::vector<std::string> lines;
    return lines;
}

// A view that journals the events the notifier sends it ("<name> <event> x=..")
// and, when asked, fails or sends the event back to the notifier.
class CEar : public CView
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        // The base handlers go in first, then the ear's own. "poke" is an event of this class,
        // while the two mouse events lead to overrides of CView methods.
        CView::initHandlerTable(desc);
        desc.addEventWithArgs<CEar, &CEar::onPoke>("poke");
        desc.addEventWithArgs<CEar, &CEar::onMousePress>("mouse-press");
        desc.addEvent<CEar, &CEar::onMouseEnter>("mouse-enter");
    }
    CError* onPoke(CAttrMap& args) { return hear("poke", &args); }
    CError* onMousePress(CAttrMap& args) override { return hear("mouse-press", &args); }
    CError* onMouseEnter() override { return hear("mouse-enter", nullptr); }

private:
    // Journals first and acts afterwards, so an ear that fails or echoes still leaves its line in
    // heard(). A null args stands for an event without parameters and, like a set without "x",
    // gives a line with no x part.
    CError* hear(const char* event, CAttrMap* args)
    {
        std::string line = str(getName()) + " " + event;
        if (args)
            if (CAttrValue* x = findAttr(*args, "x"))
                line += " x=" + std::to_string(int(x->getDouble()));
        heard().push_back(line);
        if (getAttrBool("is-failing"))
            return raiseError("refused");
        const CString& echo = getAttrString("echo-to");
        // The path is resolved from the ear, so ".n" on the parent names its child notifier. What
        // goes back is "mouse-press" whichever event came in, with a copy of the parameters so
        // that the caller's set is not handed on.
        if (!echo.isEmpty())
            if (CObject* back = findObject(echo))
            {
                CAttrMap copy;
                if (args)
                    copy = *args;
                return back->runEvent(CString("mouse-press"), copy);
            }
        return nullptr;
    }
};

// SetUp calls this for every case, but the static initialiser runs once per process, so the class
// is registered a single time.
void registerEar()
{
    static const bool once = []
    {
        static const CCreatorEntry table[] = {creatorEntry<CEar>("test:ear"), kEndOfCreators};
        // EXPECT rather than ASSERT, because the lambda returns a value and a fatal assertion
        // needs a void function.
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

struct NotifierCase
{
    const char* name;
    const char* parentAttrs;   // of the parent ear "p"
    const char* notifierAttrs; // of the notifier "n" under "p"
    bool addTargetLater;       // the target ear "t" is made after the notifier
    const char* event;         // "mouse-press" (x = 7) or "mouse-enter"
    std::vector<std::string> heard;
    bool fails;
    bool logsDrop;
};

class NotifierTest : public HelpersTest, public testing::WithParamInterface<NotifierCase>
{
protected:
    void SetUp() override
    {
        HelpersTest::SetUp();
        // The ear class must be known before the test builds its window, since the markup already
        // names test:ear.
        registerEar();
        heard().clear();
    }
};

TEST_P(NotifierTest, Forwards)
{
    const NotifierCase& c = GetParam();
    sdtest::CLogCapture log;
    const std::string target = c.addTargetLater ? "" : R"(<test:ear _name="t" placement="full"/>)";
    // The target "t" and the parent "p" are siblings under the root, and the notifier "n" sits
    // inside "p". From "n" the link ".^.^.t" therefore climbs past "p" to the root and down to
    // "t".
    Window w(target + R"(<test:ear _name="p" placement="full" )" + c.parentAttrs +
                 R"(><ui:mouse-move-notifier _name="n" placement="full" )" + c.notifierAttrs +
                 "/></test:ear>",
             1.0);
    auto* n = dynamic_cast<CMouseMoveNotifier*>(w.e.ui->findObject(CString(".root.p.n")));
    ASSERT_TRUE(n);
    // The notifier has been through its init without finding the target, so the link has to be
    // resolved again once the view exists.
    if (c.addTargetLater)
        w.add("test:ear", "t", {{"placement", "full"}});
    CAttrMap args;
    // The set is passed for mouse-enter as well, but that event has no parameters, so its expected
    // lines carry no x.
    args["x"].setDouble(7);
    const std::string error = errorText(n->runEvent(CString(c.event), args));
    EXPECT_EQ(!error.empty(), c.fails) << error;
    EXPECT_EQ(heard(), c.heard);
    // Forwarding must not put the notifier itself into the hover state, not even after
    // mouse-enter.
    EXPECT_FALSE(n->isStateActive(CString("hover")));
    bool dropped = false;
    for (const std::string& line : log.lines)
        dropped |= line.find("event dropped while forwarding") != std::string::npos;
    EXPECT_EQ(dropped, c.logsDrop);
}

// An error from the parent ends the forwarding and is returned, so the target hears nothing. A
// loop, through the target "." or an echoing parent, is cut with a log line and no error; the
// parent is heard once because the returned event is dropped. An event whose name attribute is not
// given is not sent to the target.
const NotifierCase kNotifierCases[] = {
    {"NoParentNoTargetSwallows", "", "", false, "mouse-press", {}, false, false},
    {"NoParentNoTargetSwallowsEnter", "", "", false, "mouse-enter", {}, false, false},
    {"ToParentWithTheSameParameters",
     "",
     R"(is-send-to-parent="true")",
     false,
     "mouse-press",
     {"p mouse-press x=7"},
     false,
     false},
    {"ToParentWithoutParameters",
     "",
     R"(is-send-to-parent="true")",
     false,
     "mouse-enter",
     {"p mouse-enter"},
     false,
     false},
    {"NamedEventOnTheTarget",
     "",
     R"(target-view=".^.^.t" mouse-press-event="poke")",
     false,
     "mouse-press",
     {"t poke x=7"},
     false,
     false},
    {"EventsWithoutParametersGetAnEmptySet",
     "",
     R"(target-view=".^.^.t" mouse-enter-event="poke")",
     false,
     "mouse-enter",
     {"t poke"},
     false,
     false},
    {"AnEmptyNameSendsNothing",
     "",
     R"(target-view=".^.^.t" mouse-enter-event="poke")",
     false,
     "mouse-press",
     {},
     false,
     false},
    {"ParentThenTarget",
     "",
     R"(is-send-to-parent="true" target-view=".^.^.t" mouse-press-event="poke")",
     false,
     "mouse-press",
     {"p mouse-press x=7", "t poke x=7"},
     false,
     false},
    {"AFailingParentStopsBeforeTheTarget",
     R"(is-failing="true")",
     R"(is-send-to-parent="true" target-view=".^.^.t" mouse-press-event="poke")",
     false,
     "mouse-press",
     {"p mouse-press x=7"},
     true,
     false},
    {"AnUnknownEventFails",
     "",
     R"(target-view=".^.^.t" mouse-press-event="no-such-event")",
     false,
     "mouse-press",
     {},
     true,
     false},
    {"ATargetMadeLaterHearsFromThenOn",
     "",
     R"(target-view=".^.^.t" mouse-press-event="poke")",
     true,
     "mouse-press",
     {"t poke x=7"},
     false,
     false},
    {"ASelfTargetStopsWithALogLine",
     "",
     R"(target-view="." mouse-press-event="mouse-press")",
     false,
     "mouse-press",
     {},
     false,
     true},
    {"AParentThatSendsItBackStops",
     R"(echo-to=".n")",
     R"(is-send-to-parent="true")",
     false,
     "mouse-press",
     {"p mouse-press x=7"},
     false,
     true},
};

INSTANTIATE_TEST_SUITE_P(Notifier, NotifierTest, testing::ValuesIn(kNotifierCases),
                         [](const testing::TestParamInfo<NotifierCase>& info)
                         { return std::string(info.param.name); });

} // namespace
