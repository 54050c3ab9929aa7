// The declared shape of the spectrum view: every attribute of its handler table
// shows in its field (an unconvertible value as 0, false or empty), every event
// of the table reaches its handler, a fresh object has the declared defaults, and
// a released spectrum leaves no subscription and no exchange registration.
#include "SpectrumViewFixture.h"

#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Objects/CSenderListeners.h"

#include <cmath>
#include <functional>

using namespace zun;
using namespace spectest;

namespace
{

// Adds up the subscriptions to all events of one sender, found by its full path. A sender without
// an entry counts as 0. An entry that was acquired is held during the walk and has to be given
// back with releaseSender afterwards.
int listenerCount(CObject* tree, const CString& sender)
{
    CSenderListeners* entry = tree->rootInfo()->acquireSender(sender);
    if (!entry)
        return 0;
    int n = 0;
    for (const auto& event : entry->events)
        for (const auto& record : event.value)
        {
            (void)record;
            ++n;
        }
    tree->rootInfo()->releaseSender(entry);
    return n;
}

// SetUp adds the templates and the bridge that the attribute rows refer to, and make() builds the
// one spectrum under test. The using-declarations make three inherited members public, because
// feed and the lambdas in the event table are not members of the class and could not reach them
// otherwise.
class SpectrumDeclaration : public SpectrumViewTest
{
public:
    // For the event table's set-up steps.
    using SpectrumViewTest::advance;
    using SpectrumViewTest::exchange;
    using SpectrumViewTest::send;

protected:
    void SetUp() override
    {
        // The base fixture goes first: the templates and the bridge are added to what it has set
        // up.
        SpectrumViewTest::SetUp();
        zuntest::XmlElement top = sdtest::element("", "");
        // slope-param is the template that the SlopeBridge row picks with ui-param-tag. The other
        // bridge rows name no tag.
        top.children.push_back(sdtest::templateOf("slope-param", "ui:ui-param", {}));
        top.children.push_back(sdtest::templateOf("ui:ui-param", "ui:ui-param", {}));
        // The document goes into a member and not a local, so its bytes last as long as the
        // fixture.
        m_templates = zuntest::XmlDocBuilder().build(top);
        CString text;
        EXPECT_FALSE(takeErrorText(
            g_sharedObject->loadXMLMemory(m_templates.data(), uint32_t(m_templates.size()), true, false),
            text, true))
            << str(text);
        // The attribute rows reach this object as ui.bridge. Any error text is a fatal failure
        // here, and gtest then skips the test body.
        ASSERT_EQ(buildUi({"ui:param-bridge",
                           "bridge",
                           {{"interface-client", "ui.interface-client"}, {"param", "plugin.x"}},
                           {}}),
                  "");
    }

    CSpectrum* make(Attrs attrs)
    {
        // The second view, freeze-button, is there for the event test, which names it as the
        // source of its events.
        const std::string e = load({node("ui:spectrum", "s", liveAttrs(std::move(attrs)), spectrumLists()),
                                    node("test:active-view", "freeze-button")});
        // gtest's ASSERT macros need a function that returns void, so an error is recorded here
        // and the callers stop on a null spectrum themselves.
        EXPECT_EQ(e, "");
        return find("s");
    }

private:
    std::vector<uint8_t> m_templates;
};

// holds judges the loaded spectrum by its accessors. The reference is not const, so a row can act
// on the spectrum before it looks, as Ranges does.
struct AttrCase
{
    const char* name;
    Attrs attrs;
    std::function<bool(CSpectrum&)> holds;
};

class SpectrumAttrTest : public SpectrumDeclaration, public testing::WithParamInterface<AttrCase>
{
};

TEST_P(SpectrumAttrTest, ShowsInItsField)
{
    CSpectrum* s = make(GetParam().attrs);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(GetParam().holds(*s));
}

// Rows ending in NotANumber or NotABoolean give text that does not convert. make() expects no
// error for them either: a bad value becomes 0 or false and does not stop the load.
const AttrCase kAttrCases[] = {
    {"IsImported",
     {{"is-imported", "true"}},
     [](CSpectrum& s)
     {
         return s.isImported();
     }},
    {"IsSecondary",
     {{"is-secondary", "true"}},
     [](CSpectrum& s)
     {
         return s.isSecondary();
     }},
    {"VizName",
     {{"viz-name", "other"}},
     [](CSpectrum& s)
     {
         return str(s.vizName()) == "other";
     }},
    {"ExportSlot",
     {{"export-slot", "3"}},
     [](CSpectrum& s)
     {
         return s.exportSlot() == 3;
     }},
    {"ExportSlotNotANumber",
     {{"export-slot", "three"}},
     [](CSpectrum& s)
     {
         return s.exportSlot() == 0;
     }},
    {"ExportGroup",
     {{"export-group", "-1"}},
     [](CSpectrum& s)
     {
         return s.exportGroup() == -1;
     }},
    {"InactiveTimeout",
     {{"inactive-timeout", "0.25"}, {"interval-timer-tag", "meter-timer"}},
     [](CSpectrum& s)
     {
         // A timeout above 0 together with a tag gives an update timer. In the next row the
         // timeout converts to 0, and there is no timer even though the tag is present.
         return s.inactiveTimeout() == 0.25 && s.updateTimer();
     }},
    {"InactiveTimeoutNotANumber",
     {{"inactive-timeout", "soon"}, {"interval-timer-tag", "meter-timer"}},
     [](CSpectrum& s)
     {
         return s.inactiveTimeout() == 0.0 && !s.updateTimer();
     }},
    {"SlopeBridge",
     {{"slope-bridge", "ui.bridge"}, {"ui-param-tag", "slope-param"}},
     [](CSpectrum& s)
     {
         return s.uiParam(CSpectrum::kParamSlope) != nullptr;
     }},
    {"SmoothingBridge",
     {{"smoothing-bridge", "ui.bridge"}},
     [](CSpectrum& s)
     {
         return s.uiParam(CSpectrum::kParamSmoothing) != nullptr;
     }},
    {"OffsetBridge",
     {{"offset-bridge", "ui.bridge"}},
     [](CSpectrum& s)
     {
         return s.uiParam(CSpectrum::kParamOffset) != nullptr;
     }},
    {"Align0dbBridge",
     {{"align0db-bridge", "ui.bridge"}},
     [](CSpectrum& s)
     {
         return s.uiParam(CSpectrum::kParamAlign0db) != nullptr;
     }},
    {"AntialiasBridge",
     {{"antialias-bridge", "ui.bridge"}, {"group-selector-base", "2"}},
     [](CSpectrum& s)
     {
         CUIParam* p = s.uiParam(CSpectrum::kParamAntialias);
         // group-selector-base does not stay with the spectrum alone: it shows up on the parameter
         // it creates, as group-selector.
         return p && str(p->getAttrString("group-selector")) == "2";
     }},
    {"ColorIndex",
     {{"color-index", "0"}},
     [](CSpectrum& s)
     {
         return s.colorIndex() == 0;
     }},
    {"ColorIndexNotANumber",
     {{"color-index", "red"}},
     [](CSpectrum& s)
     {
         return s.colorIndex() == 0;
     }},
    {"IsFilled",
     {{"is-imported", "true"}, {"is-filled", "true"}},
     [](CSpectrum& s)
     {
         return s.isFilled();
     }},
    {"IsFilledNotABoolean",
     {{"is-imported", "true"}, {"is-filled", "yes"}},
     [](CSpectrum& s)
     {
         return !s.isFilled();
     }},
    {"IsImportSpectrumFillingNotABoolean",
     {{"is-import-spectrum-filling", "1"}},
     [](CSpectrum& s)
     {
         // Filling is on in a fresh object, so false proves that the text was converted and not
         // skipped. It also shows that 1 does not count as true.
         return !s.isImportFilling();
     }},
    {"GainShift",
     {{"gain-shift", "-4.5"}},
     [](CSpectrum& s)
     {
         return s.curve(0).gainShift == -4.5;
     }},
    {"GainShiftNotANumber",
     {{"gain-shift", "loud"}},
     [](CSpectrum& s)
     {
         return s.curve(0).gainShift == 0.0;
     }},
    {"Ranges",
     {},
     [](CSpectrum& s)
     {
         // The test body does no drawing, so the row has the curves worked out itself before it
         // reads their ranges.
         s.recomputeCurves();
         return s.curve(0).levelMin == -120.0 && std::fabs(s.curve(0).freqRight - 20000.0) < 1e-6;
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, SpectrumAttrTest, testing::ValuesIn(kAttrCases),
                         [](const testing::TestParamInfo<AttrCase>& info) { return info.param.name; });

// before brings the spectrum into a state that the event has to change, and after tells whether it
// did. The event's name also supplies the name of the test.
struct EventCase
{
    const char* event;
    std::function<void(SpectrumDeclaration&, CSpectrum&)> before;
    std::function<bool(CSpectrum&)> after;
};

class SpectrumEventTest : public SpectrumDeclaration, public testing::WithParamInterface<EventCase>
{
};

TEST_P(SpectrumEventTest, ReachesItsHandler)
{
    // The timeout of 0.5 is shorter than the 1.0 that feed lets pass, so the frame is already too
    // old when the update-timer event runs.
    CSpectrum* s = make({{"inactive-timeout", "0.5"}, {"interval-timer-tag", "meter-timer"}});
    ASSERT_NE(s, nullptr);
    setList(s, "audio-channel-list", {"1"});
    GetParam().before(*this, *s);
    // This has to come after the set-up step and before the event. A fresh spectrum starts with
    // its curves dirty, so the min-max rows mean something only if drawing has settled that flag
    // first.
    s->prepareDraw();
    CAttrMap args;
    // All events get the same arguments, but the freeze row is the one that checks the source. It
    // expects a frozen spectrum from a state of false.
    args["source"].setText("ui.root.freeze-button");
    args["state"].setBool(false);
    ASSERT_EQ(errorText(s->runEvent(CString(GetParam().event), args)), "");
    EXPECT_TRUE(GetParam().after(*s));
}

// Declared ahead because the table uses it before its definition.
void feed(SpectrumDeclaration& t, CSpectrum&);

const EventCase kEventCases[] = {
    {"audio-channel-list-update", feed,
     [](CSpectrum& s)
     {
         // feed has seen this flag at 1, so a 0 here means that the frame was dropped afterwards.
         return s.curve(0).hasFrame.data()[0] == 0;
     }},
    {"audio-channel-names-update",
     [](SpectrumDeclaration&, CSpectrum& s)
     {
         auto* names = dynamic_cast<CValueList*>(s.findChild(CString("audio-channel-names")));
         CObjArray<CString> items;
         items.add(CString("M"));
         // setValues returns an error object that belongs to the caller, so the result goes
         // straight to deleteError.
         deleteError(names->setValues(items));
     },
     [](CSpectrum& s)
     {
         return str(s.channelNames()) == "M";
     }},
    {"audio-group-name-update",
     [](SpectrumDeclaration&, CSpectrum& s)
     {
         auto* names = dynamic_cast<CValueList*>(s.findChild(CString("audio-group-name")));
         CObjArray<CString> items;
         items.add(CString("Mono"));
         deleteError(names->setValues(items));
     },
     [](CSpectrum& s)
     {
         return str(s.groupName()) == "Mono";
     }},
    {"freeze", [](SpectrumDeclaration&, CSpectrum&) {},
     [](CSpectrum& s)
     {
         return s.isFrozen() && str(s.freezeSource()) == "ui.root.freeze-button";
     }},
    {"group-change", [](SpectrumDeclaration&, CSpectrum& s) { s.setFrozen(true); },
     [](CSpectrum& s)
     {
         // The set-up step froze the spectrum, so this shows that a change of group thaws it.
         return !s.isFrozen();
     }},
    {"min-max-update", [](SpectrumDeclaration&, CSpectrum&) {},
     [](CSpectrum& s)
     {
         return s.isCurvesDirty();
     }},
    {"min-max-freq-update", [](SpectrumDeclaration&, CSpectrum&) {},
     [](CSpectrum& s)
     {
         return s.isCurvesDirty();
     }},
    {"update-timer", feed,
     [](CSpectrum& s)
     {
         return s.curve(0).hasFrame.data()[0] == 0;
     }},
};

// One frame on channel 0, a second ago with the audio side running.
void feed(SpectrumDeclaration& t, CSpectrum& s)
{
    // The order matters: the audio side has to be running and the frame received before the clock
    // moves on, or the frame would not be older than the timeout.
    t.exchange->onStartViz();
    t.send({FrameSpec{}});
    EXPECT_EQ(s.curve(0).hasFrame.data()[0], 1);
    t.advance(1.0);
}

INSTANTIATE_TEST_SUITE_P(Events, SpectrumEventTest, testing::ValuesIn(kEventCases),
                         [](const testing::TestParamInfo<EventCase>& info)
                         {
                             // gtest allows no hyphens in test names, so they are dropped:
                             // min-max-update becomes minmaxupdate. Two events that differ in
                             // hyphens alone would clash.
                             std::string n;
                             for (const char* c = info.param.event; *c; ++c)
                                 if (*c != '-')
                                     n += *c;
                             return n;
                         });

TEST_F(SpectrumDeclaration, UnknownEventIsAnError)
{
    CSpectrum* s = make({});
    ASSERT_NE(s, nullptr);
    // The message is searched for and not compared whole, so any text around it does not matter.
    EXPECT_NE(errorText(s->runEvent(CString("no-such-event"))).find("Unknown event 'no-such-event'."),
              std::string::npos);
}

TEST_F(SpectrumDeclaration, FreshObjectHasTheDeclaredDefaults)
{
    // Made with new and not loaded from a description, so the checks see what the constructor
    // alone sets. The object is given back with release, not delete.
    auto* s = new CSpectrum;
    EXPECT_EQ(s->curveCount(), 0);
    EXPECT_EQ(s->channelCount(), 0);
    EXPECT_EQ(s->fillCount(), 0);
    EXPECT_EQ(s->curveColor(), nullptr);
    EXPECT_EQ(s->updateTimer(), nullptr);
    EXPECT_EQ(s->exportSlot(), 0);
    EXPECT_EQ(s->inactiveTimeout(), 0.0);
    EXPECT_TRUE(s->isImportFilling());
    EXPECT_TRUE(s->isCurvesDirty());
    EXPECT_TRUE(s->isGeometryChanged());
    EXPECT_FALSE(s->isFilled());
    EXPECT_FALSE(s->isFrozen());
    EXPECT_FALSE(s->isStatic());
    EXPECT_TRUE(s->vizName().isEmpty());
    EXPECT_TRUE(s->freezeSource().isEmpty());
    for (int i = 0; i < CSpectrum::kParamCount; ++i)
        EXPECT_EQ(s->uiParam(i), nullptr) << i;
    s->release();
}

TEST_F(SpectrumDeclaration, InitCreatesCurveRecordZero)
{
    CSpectrum* s = make({});
    ASSERT_NE(s, nullptr);
    // The constructor leaves no curves, so record 0 comes from loading. It is there before any
    // frame has arrived, hence its zero points.
    ASSERT_EQ(s->curveCount(), 1);
    EXPECT_EQ(s->curve(0).pointCount, 0);
    // The entry is looked up by listener and name together, so this also shows that the spectrum
    // registered itself and under which name.
    EXPECT_NE(exchange->findEntry(s, CString("spec")), nullptr);
    EXPECT_EQ(exchange->findEntry(s, CString("spec"))->exportSlot, -1);
    EXPECT_EQ(exchange->findEntry(s, CString("spec"))->group, 0);
}

TEST_F(SpectrumDeclaration, ReleasingTheSpectrumLeavesNoSubscription)
{
    // The timeout and the tag are needed here: they give the spectrum its update-timer child,
    // whose full name is taken below.
    CSpectrum* s = make({{"inactive-timeout", "0.5"}, {"interval-timer-tag", "meter-timer"}});
    ASSERT_NE(s, nullptr);
    const char* senders[] = {"ui.selector", "ui.levels", "ui.freqs"};
    int before = 0;
    for (const char* path : senders)
        before += listenerCount(root, CString(path));
    // Without subscriptions to begin with, the zeros after the release would prove nothing.
    EXPECT_GE(before, 3);
    // The full names are copied while the spectrum is alive, because neither it nor its children
    // may be touched after the release.
    const CString lists[] = {s->findChild(CString("audio-channel-list"))->getFullName(),
                             s->findChild(CString("update-timer"))->getFullName()};
    EXPECT_GE(listenerCount(root, lists[0]) + listenerCount(root, lists[1]), 2);
    s->release();
    // The counting goes through root, which is still there after the spectrum has gone.
    for (const char* path : senders)
        EXPECT_EQ(listenerCount(root, CString(path)), 0) << path;
    for (const CString& path : lists)
        EXPECT_EQ(listenerCount(root, path), 0) << str(path);
    // The exchange keeps its listeners apart from the sender entries counted above, so it needs a
    // check of its own.
    EXPECT_EQ(exchange->listenerNameCount(), 0);
    send({FrameSpec{}}); // would reach freed memory
}

} // namespace
