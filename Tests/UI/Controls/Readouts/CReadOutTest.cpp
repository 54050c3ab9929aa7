// The text-view read-out on the product's band gain in a headless editor with
// the real audio side: typing into its edit box through the injector, drags and
// wheel steps through its drag controller, the element and its fallback texts;
// values and undo entries read at the base.
#include "ValuesFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "Messages/CAudioInterfaceBase.h"
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Controls/Readouts/UIReadoutsCreators.h"
#include "UI/Params/CUIParam.h"
#include "UI/Text/UITextCreators.h"
#include "UI/Windows/CWindowSharedData.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zun;
using namespace valuestest;

namespace
{

// Counts the read-out's "text-changed".
class CTextChangedProbe : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        // The base class fills its part of the table first; the name added below is the one
        // listenTextChanged connects to.
        CObject::initHandlerTable(desc);
        desc.addEvent<CTextChangedProbe, &CTextChangedProbe::onTextChanged>("on-text-changed");
    }
    CError* onTextChanged()
    {
        ++count;
        return nullptr;
    }
    int count = 0;
};

// Returns error text, empty on success, which SetUp compares. The lambda runs once per process and
// its result is kept, so a failed first registration fails the later tests as well.
std::string registerReadoutCreators()
{
    std::string errors = registerValuesCreators();
    static const std::string added = []
    {
        std::string r;
        static const CCreatorEntry tests[] = {creatorEntry<CTextChangedProbe>("test:text-changed-probe"),
                                              kEndOfCreators};
        for (const CCreatorEntry* table : {g_uiTextCreators, g_uiReadoutsCreators, &tests[0]})
            for (const CCreatorEntry* row = table; row->create; ++row)
            {
                // A name that is already registered, for example by the values creators, is
                // skipped, so tables may overlap.
                if (findCreator(CString(row->name)))
                    continue;
                // Rows go in one at a time, each with its own end marker, so one known name does
                // not keep the rest of its table out.
                const CCreatorEntry one[] = {*row, kEndOfCreators};
                r += chainText(registerCreatorTable(one));
            }
        return r;
    }();
    return errors + added;
}

// The run-time templates a read-out names: its parameters, its controller and
// the edit box, whose field takes Return as the end of the entry.
constexpr const char* kTemplates =
    R"(<template _name="param-tpl" _data="true"><ui:ui-param/></template>
    <template _name="controller-tpl" _data="true"><ui:ui-param-controller placement="overlay" width="0"
        height="0" is-click-through="1" interface-client="ui.interface-client" sensitivity="1"
        timer-tag="timer-tpl"/></template>
    <template _name="plain-tpl" _data="true"><core:object/></template>
    <test:text-changed-probe _name="probe"/>
    <template _name="box-tpl" _data="true"><ui:view width="{width}" height="{height}">
      <ui:textview _name="readout" font-name="shared::font.micro" title="{title}" is-focusable="true"
        is-accept-enter="true" paragraph-index="{paragraph-index}" temp-editbox-owner="{temp-editbox-owner}"
        width="100%" height="16"/></ui:view></template>)";

// A read-out "r" at (100, 80), 80 x 20, on the gain's bridge unless attrs name others.
std::string readoutXml(const std::string& attrs, const std::string& paramTag = "param-tpl",
                       const std::string& controllerTag = "controller-tpl")
{
    // The box spans x 100 to 180 and y 80 to 100, so its centre is (140, 90), the point the
    // pointer tests use. The read-out itself is read-only; text is typed into the box made from
    // box-tpl. Both tags can be replaced to test a wrong or absent template.
    return std::string("<ui:readout _name=\"r\" placement=\"overlay\" width=\"80\" height=\"20\" "
                       "outer-border=\"L100 T80\" is-intercepting=\"1\" font-name=\"shared::font.micro\" "
                       "is-editbox-on-dblclick=\"1\" is-read-only=\"1\" "
                       "editbox-popup-tag=\"box-tpl\" editbox-placement=\"overlay\" "
                       "interval-timer-tag=\"timer-tpl\" ui-param-tag=\"") +
           paramTag + "\" ui-param-controller-tag=\"" + controllerTag + "\" " + attrs + "/>";
}

// Ends in a space so that a test can append further attributes directly.
constexpr const char* kGain =
    "bridge=\"ui.gain\" needs-ui-param-controller=\"1\" is-vertical-controller=\"1\" ";

// Owns one product instance and one editor on it. The instance is declared first, so it is
// destroyed after the editor that uses it. The read-out pointer is set by open, or by the tests
// that load their own markup, and belongs to the editor's tree.
class ReadOutTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(registerReadoutCreators(), "");
        ASSERT_EQ(w.start(48000.0), "");
        // Two bands at unity gain (0 dB).
        w.setAll("eq.gain", 2, 1.0);
    }
    // Loads the templates and one read-out, links the text view to its window, delivers pending
    // messages and paints once. The read-out is looked up after delivery, so tests start from a
    // settled title.
    void open(const std::string& attrs,
              const std::string& settings = "drag-precision=\"1\" mouse-wheel-precision=\"1\" "
                                            "shift-key-precision=\"1\"")
    {
        ASSERT_EQ(ed.open(w, std::string(kTemplates) + readoutXml(attrs), 1.0, 300, 200, settings), "");
        // The text view finds its window through the root view.
        ASSERT_EQ(chainText(ed.top->setAttr(CString("window"), ed.win->getFullName(), true)), "");
        ed.deliver();
        r = ed.find<CReadOut>("top.r");
        ASSERT_TRUE(r);
        ed.paint();
    }
    // Reads the value on the audio side under its lock and turns it into the normalized range
    // through the bridge. A missing element gives -1.0, which matches none of the gains the tests
    // expect, so it shows up as a failure.
    double baseGain(int element)
    {
        CAudioParam* p = w.param("eq.gain");
        CAudioParamLock lock(p);
        if (p->values.elementCount(0) <= element)
            return -1.0;
        return ed.find<CParamBridge>("gain")->valueToNorm(0, p->values.groupValues(0)[element]);
    }
    // Needs a read-out with a parameter, since the display conversion is that parameter's own. On
    // this gain 0.25 reads -15 dB, 0.5 reads 0 dB and 0.75 reads 15 dB.
    double baseDb(int element) { return r->uiParam()->normToDisplay(0, baseGain(element)); }
    // Tests take this count before they act and compare differences, so entries made during
    // start-up do not matter.
    int historyCount()
    {
        CObjArray<CString> names;
        int32_t position = 0;
        w.interfaceBase()->getHistory(names, position);
        return names.count();
    }
    // The probe's count of "text-changed" from the read-out from now on.
    CTextChangedProbe* listenTextChanged()
    {
        auto* probe = ed.find<CTextChangedProbe>("top.probe");
        EXPECT_TRUE(probe);
        // The expectation above does not stop the function, so a missing probe is guarded here and
        // the caller asserts on the returned pointer.
        if (probe)
            probe->listenObject(r->getFullName(), CString("text-changed"), CString("on-text-changed"));
        return probe;
    }
    std::string title() const { return text(r->getAttrString("title")); }
    // What the view shows.
    std::string shown() const
    {
        // The wrapper is brought up to date first, otherwise the paragraph could still hold the
        // earlier text. This can differ from title(): with a shared attribute that has no
        // parameter the view shows the typed text while the title stays.
        r->wrapper()->update();
        return text(r->wrapper()->paragraph(0).text);
    }
    std::string gainText(int element) const { return text(r->uiParam()->getValueText(element, -1, -1, 0)); }

    // Null when no edit box is open, so tests use it both to wait for the box and to see that it
    // has closed.
    CTextView* boxField() const
    {
        CObject* box = r->findChild(CString("temp-editbox"));
        return box ? dynamic_cast<CTextView*>(box->findChild(CString("readout"))) : nullptr;
    }
    // A double click on the read-out opens its edit box at the next layout.
    void openEditBox()
    {
        // Two clicks at the same point, with no time advanced between them, make the double click
        // that is-editbox-on-dblclick asks for.
        ed.user().move(140, 90);
        ed.user().click(0);
        ed.user().click(0);
        ASSERT_EQ(chainText(ed.top->updateLayout()), "");
        ed.advance(0.0);
        ASSERT_TRUE(boxField());
    }
    // Types into the focused field (all of its text selected) and ends with Return.
    void enter(const std::string& typed, bool erase = false)
    {
        // With the whole text selected one delete empties the field. Typing needs no delete,
        // because the first character replaces the selection.
        if (erase)
            ed.user().tap(51, "\x7f");
        if (!typed.empty())
            ed.user().type(typed);
        ed.user().tap(36, "\r");
        ed.advance(0.0);
        // Return closes the entry, but the title follows the parameter, so its messages have to be
        // delivered before a test reads it.
        ed.deliver();
    }

    zuntest::ProductInstance w;
    ValuesEditor ed;
    CReadOut* r = nullptr;
};

TEST_F(ReadOutTest, MakesItsChildrenAndShowsItsElementsText)
{
    open(std::string(kGain) + "element=\"1\"");
    ASSERT_TRUE(r->uiParam());
    // No bridge-def is given, so there is no default parameter to fall back on.
    EXPECT_EQ(r->uiParamDef(), nullptr);
    ASSERT_TRUE(r->controller());
    EXPECT_EQ(r->controller()->getUIParam(), nullptr) << "found on first use";
    EXPECT_EQ(r->element(), 1);
    EXPECT_FALSE(r->sharedIsDisabled());
    EXPECT_EQ(title(), "0.0");
    // Writes to element 1, the one this read-out shows; 0.75 normalized is 15 dB.
    r->uiParam()->setNormValue(1, -1, CUIParamValue{{0.75, 0.0, 0.0, 0.0}});
    ed.deliver();
    EXPECT_EQ(title(), gainText(1));
    EXPECT_EQ(title(), "15.0");
}

TEST_F(ReadOutTest, TypedValueReachesTheBaseAsOneEntry)
{
    open(kGain);
    const int before = historyCount();
    openEditBox();
    // The box takes the key focus when it opens; without that the injected keys would not reach
    // its field.
    EXPECT_EQ(ed.find<CWindowSharedData>("window-shared-data")->getKeyFocusView(), boxField());
    enter("-6");
    EXPECT_EQ(boxField(), nullptr);
    // Typed text goes through the parameter to the audio side: -6 is read back there as -6 dB,
    // within rounding of the conversions.
    EXPECT_NEAR(baseDb(0), -6.0, 1e-9);
    EXPECT_EQ(historyCount(), before + 1);
    // The typed "-6" comes back as "-6.0", which shows that the title is the parameter's formatted
    // text and not the entry.
    EXPECT_EQ(title(), "-6.0");
    EXPECT_EQ(title(), gainText(0));
}

// \name Text entry

struct EntryCase
{
    const char* name;
    const char* defaultValue; // the read-out's "default-value"
    bool erase;               // the field emptied first
    const char* typed;
    double dB;   // at the base afterwards (it starts at 15 dB)
    int entries; // undo entries made
};

// The cases start at 15 dB. An empty entry stands for the default value: with "3" it writes 3 dB
// and makes one entry, with "15.0" it equals the text already shown and writes nothing. Text that
// is no number leaves the value and the history alone.
const EntryCase kEntryCases[] = {
    {"Number", "", false, "-6", -6.0, 1},
    {"Decimal", "", false, "7.5", 7.5, 1},
    {"NotANumberKeepsTheValue", "", false, "abc", 15.0, 0},
    {"EmptyWritesTheDefault", "3", true, "", 3.0, 1},
    {"EmptyWithTheCurrentTextAsDefault", "15.0", true, "", 15.0, 0},
    {"TheCurrentTextAgain", "", false, "15.0", 15.0, 0},
};

class ReadOutEntryTest : public ReadOutTest, public testing::WithParamInterface<EntryCase>
{
};

TEST_P(ReadOutEntryTest, CommitsWhatDiffersAsOneEntryAndShowsTheValue)
{
    const EntryCase& c = GetParam();
    open(std::string(kGain) + "default-value=\"" + c.defaultValue + "\"");
    // Moves off 0 dB first, so a rejected entry that wrongly wrote zero would be noticed.
    r->uiParam()->setNormValue(0, -1, CUIParamValue{{0.75, 0.0, 0.0, 0.0}});
    ed.deliver();
    ASSERT_EQ(title(), "15.0");
    // Counted after the start value is set, so that write is not taken for an entry.
    const int before = historyCount();
    openEditBox();
    EXPECT_EQ(ed.find<CWindowSharedData>("window-shared-data")->getKeyFocusView(), boxField());
    enter(c.typed, c.erase);
    EXPECT_EQ(boxField(), nullptr);
    EXPECT_NEAR(baseDb(0), c.dB, 1e-9);
    EXPECT_EQ(historyCount(), before + c.entries);
    // Never the typed text: the parameter's own text for what it now holds.
    char want[32];
    // One decimal, as the parameter prints it: 7.5 gives "7.5" and 3 gives "3.0".
    std::snprintf(want, sizeof want, "%.1f", c.dB);
    EXPECT_EQ(title(), want);
    // The attribute and the laid-out text are compared separately, since the view could keep the
    // typed characters while the title is right.
    EXPECT_EQ(shown(), want);
    EXPECT_EQ(title(), gainText(0));
}

INSTANTIATE_TEST_SUITE_P(Table, ReadOutEntryTest, testing::ValuesIn(kEntryCases),
                         [](const testing::TestParamInfo<EntryCase>& i)
                         { return std::string(i.param.name); });

TEST_F(ReadOutTest, EscapeWritesNothing)
{
    open(kGain);
    const int before = historyCount();
    openEditBox();
    // The field already holds new text when Escape comes, so closing it by the commit path would
    // write -6 dB.
    ed.user().type("-6");
    ed.user().tap(53, "\x1b");
    ed.advance(0.0);
    ed.deliver();
    EXPECT_NEAR(baseDb(0), 0.0, 1e-9);
    EXPECT_EQ(historyCount(), before);
    EXPECT_EQ(title(), "0.0");
}

TEST_F(ReadOutTest, WithoutAParameterTheTypedTextIsTheTitle)
{
    // No bridge and no controller request, so neither child is made and the entry has nowhere to
    // go but the title.
    open("");
    EXPECT_EQ(r->uiParam(), nullptr);
    EXPECT_EQ(r->controller(), nullptr);
    EXPECT_EQ(r->findChild(CString("ui-param")), nullptr);
    // Without a parameter the element is never stored.
    EXPECT_EQ(r->element(), -1);
    EXPECT_FALSE(r->sharedIsDisabled());
    // The history must stay as it is, because a plain title is not a parameter value.
    const int before = historyCount();
    CTextChangedProbe* probe = listenTextChanged();
    ASSERT_TRUE(probe);
    openEditBox();
    enter("hello");
    EXPECT_EQ(title(), "hello");
    EXPECT_EQ(shown(), "hello");
    EXPECT_EQ(historyCount(), before);
    EXPECT_EQ(probe->count, 1);
}

TEST_F(ReadOutTest, ASharedAttributeWithoutItsParameterStoresNothingButAnnounces)
{
    // The parameter's template makes no parameter: nothing attaches.
    ASSERT_EQ(ed.open(w, std::string(kTemplates) +
                             readoutXml("shared-attribute=\"ui.somewhere\" title=\"before\"", "plain-tpl")),
              "");
    // Done by hand as in open, which has no argument for another parameter template.
    ASSERT_EQ(chainText(ed.top->setAttr(CString("window"), ed.win->getFullName(), true)), "");
    r = ed.find<CReadOut>("top.r");
    ASSERT_TRUE(r);
    // The child exists under the expected name but is a plain object, so the typed accessor gives
    // null. Finding the child is therefore not enough to tell that a parameter is attached.
    EXPECT_TRUE(r->findChild(CString("ui-param")));
    EXPECT_EQ(r->uiParam(), nullptr);
    CTextChangedProbe* probe = listenTextChanged();
    ASSERT_TRUE(probe);
    openEditBox();
    enter("typed");
    // The title is left as loaded because the shared attribute owns the value and there is no
    // parameter to store it. The notice still goes out once.
    EXPECT_EQ(title(), "before");
    EXPECT_EQ(shown(), "typed") << "the text view keeps what it was given";
    EXPECT_EQ(probe->count, 1);
}

TEST_F(ReadOutTest, AnEntryAnnouncesTheChangeOnce)
{
    open(kGain);
    // Connected before the box opens, so a notice sent by opening it would be counted too.
    CTextChangedProbe* probe = listenTextChanged();
    ASSERT_TRUE(probe);
    openEditBox();
    enter("-6");
    // The write also comes back as a parameter change that refreshes the title; that echo must not
    // announce a second time.
    EXPECT_EQ(probe->count, 1);
}

// \name Drags and wheel

struct DragCase
{
    const char* name;
    bool dragDisabled;
    bool shift;
    double up; // points
};

// Positive distances go up and raise the value. The last case drags as far as the first but
// expects no change.
const DragCase kDragCases[] = {
    {"Up", false, false, 40.0},
    {"Down", false, false, -30.0},
    {"Fine", false, true, 40.0},
    {"DragDisabled", true, false, 40.0},
};

class ReadOutDragTest : public ReadOutTest, public testing::WithParamInterface<DragCase>
{
};

TEST_P(ReadOutDragTest, ADragIsOneEntryAndEachNotchAnother)
{
    const DragCase& c = GetParam();
    open(std::string(kGain) + (c.dragDisabled ? "is-ui-param-controller-drag-disabled=\"1\"" : ""));
    EXPECT_EQ(r->isDragDisabled(), c.dragDisabled);
    // The expected steps are computed from the editor's settings instead of fixed numbers, so the
    // test holds for other precisions.
    const CGlobalSettings* s = ed.settings();
    const int before = historyCount();
    ed.user().move(140, 90);
    // The modifier is set before the press and cleared after the release, so the whole drag is
    // fine while the wheel steps below are not scaled.
    if (c.shift)
        ed.user().setModifiers(platform::kModShift);
    ed.user().press(0);
    // Screen y grows downwards: 40 points up ends at y 50, and -30 ends at y 120, outside the box,
    // where the drag still has to count.
    ed.user().drag(140, 90 - c.up);
    ed.user().release(0);
    ed.user().setModifiers(0);
    ed.deliver();
    // The gain starts at 0.5 normalized. Up adds 40 times the drag precision, Fine multiplies that
    // by the shift precision, and a disabled drag stays at 0.5.
    const double dragged =
        c.dragDisabled ? 0.5 : 0.5 + c.up * s->dragPrecision * (c.shift ? s->shiftKeyPrecision : 1.0);
    EXPECT_NEAR(baseGain(0), dragged, 1e-9);
    EXPECT_EQ(historyCount(), before + (c.dragDisabled ? 0 : 1));
    EXPECT_EQ(title(), gainText(0));
    // The wheel goes to the controller even when drags do not.
    ed.user().move(140, 90);
    ed.user().wheel(1.0);
    ed.deliver();
    ed.user().wheel(1.0);
    ed.deliver();
    const double wheel = s->mouseWheelPrecision;
    EXPECT_NEAR(baseGain(0), dragged + 2.0 * wheel, 1e-9);
    // Each notch opens its own entry; the base merges notches on one element.
    EXPECT_EQ(historyCount(), before + (c.dragDisabled ? 0 : 1) + 1);
    EXPECT_EQ(title(), gainText(0));
    EXPECT_NEAR(baseGain(1), 0.5, 1e-9) << "only its element";
}

INSTANTIATE_TEST_SUITE_P(Table, ReadOutDragTest, testing::ValuesIn(kDragCases),
                         [](const testing::TestParamInfo<DragCase>& i) { return std::string(i.param.name); });

TEST_F(ReadOutTest, AClickThatOpensTheEditBoxMakesNoEntry)
{
    open(kGain);
    const int before = historyCount();
    openEditBox();
    // The two clicks also press and release over the drag controller; delivering here lets an
    // entry they might have made arrive before the count.
    ed.deliver();
    EXPECT_EQ(historyCount(), before);
    EXPECT_NEAR(baseGain(0), 0.5, 1e-9);
}

TEST_F(ReadOutTest, ADragDisabledMidwayIsCommitted)
{
    open(kGain);
    const int before = historyCount();
    ed.user().move(140, 90);
    ed.user().press(0);
    // Moves up 20 points and leaves the button down, so the gesture is open when the view is
    // disabled.
    ed.user().drag(140, 70);
    ASSERT_TRUE(r->controller()->isDragActive());
    // Disabling has to end the gesture itself, because the release that follows reaches a view
    // that no longer takes input. The distance dragged so far is kept as one entry.
    ASSERT_EQ(chainText(r->setDisabled(true)), "");
    EXPECT_FALSE(r->controller()->isDragActive());
    ed.user().release(0);
    ed.deliver();
    EXPECT_NEAR(baseGain(0), 0.5 + 20 * ed.settings()->dragPrecision, 1e-9);
    EXPECT_EQ(historyCount(), before + 1);
    // The next wheel step is not swallowed by a drag left open.
    ASSERT_EQ(chainText(r->setDisabled(false)), "");
    ed.user().move(140, 90);
    ed.user().wheel(1.0);
    ed.deliver();
    // A second entry shows that the drag's undo step was closed; were it still open, the wheel
    // step would be absorbed into it.
    EXPECT_EQ(historyCount(), before + 2);
    EXPECT_NEAR(baseGain(0), 0.5 + 20 * ed.settings()->dragPrecision + ed.settings()->mouseWheelPrecision,
                1e-9);
}

// \name The element and the fallback texts

TEST_F(ReadOutTest, ElementMinusOneDisablesAndShowsTheDefault)
{
    // Element -1 means no element: the read-out disables itself and shows its default value,
    // although the parameter exists.
    open(std::string(kGain) + "element=\"-1\" default-value=\"off\"");
    EXPECT_EQ(r->element(), -1);
    EXPECT_TRUE(r->sharedIsDisabled());
    EXPECT_EQ(title(), "off");
    // Changes element 0 behind the disabled read-out; the title staying "off" shows that -1 does
    // not fall back to the first element.
    r->uiParam()->setNormValue(0, -1, CUIParamValue{{0.75, 0.0, 0.0, 0.0}});
    ed.deliver();
    EXPECT_EQ(title(), "off");
    // A disabled view takes no wheel.
    const int before = historyCount();
    ed.user().move(140, 90);
    ed.user().wheel(1.0);
    ed.deliver();
    EXPECT_EQ(historyCount(), before);
}

TEST_F(ReadOutTest, ChangingTheElementRebuildsAtOnce)
{
    open(kGain);
    // Sets the other element to -15 dB while element 0 is shown, so the two titles can be told
    // apart.
    r->uiParam()->setNormValue(1, -1, CUIParamValue{{0.25, 0.0, 0.0, 0.0}});
    ed.deliver();
    EXPECT_EQ(title(), "0.0");
    // No messages are delivered between the attribute change and the checks, so the new title has
    // to be built inside the call.
    ASSERT_EQ(chainText(r->setAttrInt(CString("element"), 1, true)), "");
    EXPECT_EQ(r->element(), 1);
    EXPECT_EQ(title(), "-15.0");
    ASSERT_EQ(chainText(r->setAttrInt(CString("element"), -1, true)), "");
    EXPECT_TRUE(r->sharedIsDisabled());
    // Empty because no default value is given here; compare the test with "off".
    EXPECT_EQ(title(), "");
    ASSERT_EQ(chainText(r->setAttrInt(CString("element"), 0, true)), "");
    EXPECT_FALSE(r->sharedIsDisabled());
    EXPECT_EQ(title(), "0.0");
}

struct FallbackCase
{
    const char* name;
    const char* attrs;
    const char* title;
};

// A parameter on a bridge without a parameter behind it has no value text.
const FallbackCase kFallbackCases[] = {
    {"TheDefaultParametersText", "bridge-def=\"ui.type\"", "Peaking"},
    {"TheDefaultValueFirst", "bridge-def=\"ui.type\" default-value=\"n/a\"", "n/a"},
    {"NeitherGivesNothing", "", ""},
};

class ReadOutFallbackTest : public ReadOutTest, public testing::WithParamInterface<FallbackCase>
{
};

TEST_P(ReadOutFallbackTest, AnEmptyValueTextFallsBack)
{
    const FallbackCase& c = GetParam();
    // The read-out refers to the bridge by its path, so both are loaded in one document.
    ASSERT_EQ(ed.open(w, std::string(kTemplates) +
                             "<ui:param-bridge _name=\"none\" interface-client=\"ui.interface-client\" "
                             "param=\"plugin.modMain.eq.nothing\"/>" +
                             readoutXml(std::string("bridge=\"ui.top.none\" ") + c.attrs)),
              "");
    ed.deliver();
    r = ed.find<CReadOut>("top.r");
    // The parameter itself is made even though its bridge has nothing behind it, which sets this
    // apart from a read-out without a bridge.
    ASSERT_TRUE(r && r->uiParam());
    EXPECT_EQ(gainText(0), "");
    EXPECT_EQ(title(), c.title);
    // Not usable: disabled.
    EXPECT_TRUE(r->sharedIsDisabled());
}

INSTANTIATE_TEST_SUITE_P(Table, ReadOutFallbackTest, testing::ValuesIn(kFallbackCases),
                         [](const testing::TestParamInfo<FallbackCase>& i)
                         { return std::string(i.param.name); });

TEST_F(ReadOutTest, AMissingTemplateFailsTheLoad)
{
    struct Case
    {
        const char* attrs;
        const char* paramTag;
        const char* controllerTag;
    };
    // One case for each reason a template is needed: a bridge, a requested controller, and a
    // default bridge, which needs the parameter template even without a main bridge.
    for (const Case& c : {Case{"bridge=\"ui.gain\"", "nothing", "controller-tpl"},
                          Case{kGain, "param-tpl", "nothing"}, Case{"bridge-def=\"ui.gain\"", "nothing", ""}})
    {
        SCOPED_TRACE(c.attrs);
        // A fresh editor for each case, so that a failed load leaves nothing behind for the next.
        ValuesEditor other;
        const std::string e =
            other.open(w, std::string(kTemplates) + readoutXml(c.attrs, c.paramTag, c.controllerTag));
        // Looks for a fragment, since the load error may carry further text around it.
        EXPECT_NE(e.find("Run-time template 'nothing' does not exist."), std::string::npos) << e;
    }
}

} // namespace
