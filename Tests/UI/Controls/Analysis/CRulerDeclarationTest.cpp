// The declared shape of the ruler and the ruler area: a document that sets every
// attribute of the handler table shows each value in its field, every event of
// the table reaches its handler, fresh objects have the declared defaults, and
// a released ruler leaves no subscription in the tree's listener registry.
#include "RulerTestSupport.h"

#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Objects/CSenderListeners.h"
#include "UI/Params/CValueList.h"
#include "UI/Resources/CFontObject.h"

#include <functional>

using namespace rulertest;

namespace
{

// Listener records registered for a sender, by anybody.
int listenerCount(CObject* tree, const CString& sender)
{
    // The entry is borrowed: each non-null acquireSender is paired with the releaseSender after
    // the walk. The null return comes before that pairing, so it has nothing to hand back.
    CSenderListeners* entry = tree->rootInfo()->acquireSender(sender);
    if (!entry)
        return 0;
    int n = 0;
    // Events are keyed by name and each holds its own records, so one listener subscribed to two
    // events of this sender counts twice.
    for (const auto& event : entry->events)
        for (const auto& record : event.value)
        {
            (void)record;
            ++n;
        }
    tree->rootInfo()->releaseSender(entry);
    return n;
}

// Builds the document shared by these tests. An entry in extra replaces the value of an attribute
// already in the table, rulerChildren become child nodes of the ruler, and routing supplies the
// items of the routing list.
std::vector<zuntest::XmlElement> declaredTree(Attrs extra,
                                              std::vector<zuntest::XmlElement> rulerChildren = {},
                                              std::vector<zuntest::XmlElement> routing = {})
{
    // An empty vector means the default labels L and R, so a caller can't ask for an empty list
    // this way. HintWithoutRoutingLabelsIsNA passes one blank item and clears the list after
    // loading.
    if (routing.empty())
        routing = {node("ui:textview-p", "", {{"content", "L"}}),
                   node("ui:textview-p", "", {{"content", "R"}})};
    Attrs attrs = {{"placement", "left"},
                   {"height", "100"},
                   {"ruled-view", "^graph"},
                   {"min-max", "^^range"},
                   {"hairline-lengths", "1 2 3 4"},
                   {"font-name", "shared::font.micro"},
                   {"label-format", "%.2f"},
                   {"label-shift", "3.5"},
                   {"label-size", "12"},
                   {"ruler-stepping", "1/2/5"},
                   {"ruler-size", "30"},
                   {"label-area-path", "^^labels"},
                   {"label-text-align", "right"},
                   {"readout-min", "^^rmin"},
                   {"readout-max", "^^rmax"},
                   {"readout-min-title", "^^rmin"},
                   {"readout-max-title", "^^rmax"},
                   {"titles", "^^names"},
                   {"is-maxed", "true"},
                   {"hover-update-timer", "^^window.render-timer"},
                   {"is-export-channels-to-hint", "true"},
                   {"audio-routing-labels", "^^routing"},
                   {"hint", "In: %s (%s)"},
                   {"is-show-hairlines", "true"},
                   {"is-show-labels", "true"}};
    // Values are replaced in place and nothing is appended: an extra attribute whose name isn't in
    // the table above is dropped silently. Add new attributes to the table first.
    for (auto& a : extra)
        for (auto& b : attrs)
            if (b.first == a.first)
                b.second = a.second;
    // Paths in the table depend on this nesting. The ruler sits in the frame, so "^graph" names
    // its sibling there, while "^^range" and the other double-caret paths name siblings of the
    // frame. The ruler's 30 and the graph's 170 add up to the frame's width of 200.
    return {
        node("ui:min-max", "range", {{"min", "-6"}, {"max", "6"}}),
        node("ui:value-list-manual", "names"),
        node("ui:value-list-manual", "routing", {}, std::move(routing)),
        node("ui:view", "rmin", {{"placement", "overlay"}}),
        node("ui:view", "rmax", {{"placement", "overlay"}}),
        node("ui:ruler-area", "labels", {{"placement", "overlay"}}),
        node("ui:view", "frame", {{"placement", "overlay"}, {"width", "200"}, {"height", "100"}},
             {node("ui:ruler", "r", attrs, std::move(rulerChildren)),
              node("ui:view", "graph", {{"placement", "full"}, {"width", "170"}, {"height", "100"}})}),
    };
}

class RulerDeclaration : public RulerWindowTest
{
};

struct AttrCase
{
    const char* attr;
    const char* value;
    bool fails;
    // Evaluated for rejected values too, so a failing row states what the field must hold after
    // the error.
    std::function<bool(CRuler&)> holds;
};

TEST_F(RulerDeclaration, AttributesShowInTheirFields)
{
    Window w(1.0, 300, 200, declaredTree({}));
    ASSERT_FALSE(w.loadFailed) << w.loadError;
    auto* r = w.find<CRuler>("frame.r");
    ASSERT_NE(r, nullptr);
    auto* micro = dynamic_cast<CFontObject*>(g_sharedObject->findObject(CString("font.micro")));
    auto* base = dynamic_cast<CFontObject*>(g_sharedObject->findObject(CString("font.base")));
    EXPECT_EQ(r->font(), micro);
    EXPECT_EQ(str(r->scale().labelFormat), "%.2f");
    EXPECT_EQ(r->labelShift(), 3.5);
    EXPECT_EQ(r->scale().labelSize, 12.0);
    // The minimum step distance follows from the label size: 1.6 times 12 gives 19.2.
    EXPECT_DOUBLE_EQ(r->scale().minStepDistance, 1.6 * 12);
    EXPECT_EQ(r->scale().maxValue, 6.0) << "min-max";
    // One slash group gives one stepping, and step[2] is its last number, the 5 of "1/2/5".
    ASSERT_EQ(r->scale().steppings.count(), 1);
    EXPECT_EQ(r->scale().steppings[0].step[2], 5.0);
    EXPECT_EQ(r->labelTextAlign(), 1);
    EXPECT_EQ(r->rulerSize(), 30.0);
    EXPECT_EQ(r->hairlineLengths()[3], 4);
    EXPECT_TRUE(r->flag(3)) << "is-maxed";
    EXPECT_EQ(str(r->hintTemplate()), "In: %s (%s)");
    // The template above keeps its placeholders, while the attribute holds the expanded text: each
    // %s becomes the routing labels joined with a comma, here "L, R".
    EXPECT_EQ(str(r->getAttrString("hint")), "In: L, R (L, R)");
    EXPECT_EQ(r->rulerScaleSlot(), 0);
    EXPECT_EQ(r->rulerSteppingSlot(), 1);

    // Row order matters, because all rows act on the same ruler and some expect the value left by
    // the row before.
    const AttrCase cases[] = {
        {"font-name", "shared::font.base", false,
         [&](CRuler& x)
         {
             return x.font() == base;
         }},
        {"font-name", "shared::font.none", true,
         [&](CRuler& x)
         {
             // An unknown font is refused and the font.base set by the previous row stays.
             return x.font() == base;
         }},
        {"font-name", "", true,
         [&](CRuler& x)
         {
             return x.font() == base;
         }},
        {"label-format", "%.0f dB", false,
         [](CRuler& x)
         {
             return str(x.scale().labelFormat) == "%.0f dB";
         }},
        {"label-format", "%s", true,
         [](CRuler& x)
         {
             // A refused format leaves the previous row's "%.0f dB" in use.
             return str(x.scale().labelFormat) == "%.0f dB";
         }},
        {"label-shift", "abc", false,
         [](CRuler& x)
         {
             // Text that isn't a number is no error here; it reads as 0 and replaces the 3.5 from
             // the document.
             return x.labelShift() == 0.0;
         }},
        {"label-shift", "-4", false,
         [](CRuler& x)
         {
             return x.labelShift() == -4.0;
         }},
        {"label-size", "x", false,
         [](CRuler& x)
         {
             return x.scale().labelSize == 0.0;
         }},
        {"min-max", "^^range", false,
         [](CRuler& x)
         {
             return x.scale().maxValue == 6.0;
         }},
        {"ruler-stepping", "10/5", false,
         [](CRuler& x)
         {
             // Two numbers are enough: the first one fills the first two steps, so "10/5" gives
             // 10, 10 and 5.
             return x.scale().steppings.count() == 1 && x.scale().steppings[0].step[0] == 10.0;
         }},
        {"ruler-stepping", "1/2/3/4", true,
         [](CRuler& x)
         {
             // Unlike the font and the format, a refused stepping doesn't keep the old value: the
             // list ends up empty.
             return x.scale().steppings.count() == 0;
         }},
    };
    for (const AttrCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.attr) + "=" + c.value);
        const std::string error = sdtest::errorText(r->setAttr(CString(c.attr), CString(c.value), true));
        EXPECT_EQ(!error.empty(), c.fails) << error;
        EXPECT_TRUE(c.holds(*r));
        // A layout pass after each row makes sure the ruler can also be laid out with the odd
        // values, such as a label size of 0 or no steppings at all.
        ASSERT_EQ(w.layout(), "");
    }
}

TEST_F(RulerDeclaration, EventsReachTheirHandlers)
{
    Window w(1.0, 300, 200, declaredTree({{"is-maxed", "false"}}));
    ASSERT_FALSE(w.loadFailed) << w.loadError;
    auto* r = w.find<CRuler>("frame.r");
    ASSERT_NE(r, nullptr);
    struct EventCase
    {
        const char* name;
        std::function<bool(CRuler&)> holds;
    };
    const EventCase cases[] = {
        {"readout-editbox-shown",
         [](CRuler& x)
         {
             return x.isEditboxShown();
         }},
        {"readout-editbox-hidden",
         [](CRuler& x)
         {
             return !x.isEditboxShown();
         }},
        {"titles-update",
         [](CRuler&)
         {
             // This event has no field to look at here; the empty error text and the redraw flag
             // in the loop are what prove the handler ran.
             return true;
         }},
        {"update-ruler",
         [](CRuler&)
         {
             return true;
         }},
        {"hover-update-timer",
         [](CRuler& x)
         {
             return !x.isHovered();
         }},
        {"update-hint",
         [](CRuler& x)
         {
             // The loop sets the hint to "changed" before each event, so seeing the expanded
             // template again shows that the handler rebuilt it.
             return str(x.getAttrString("hint")) == "In: L, R (L, R)";
         }},
    };
    for (const EventCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Layout clears the forced-update flag left by the previous event. Without it the check at
        // the end of the loop couldn't tell which event queued the pass.
        ASSERT_EQ(w.layout(), "");
        ASSERT_FALSE(r->viewArea()->isAreaUpdateForced());
        ASSERT_EQ(r->setAttr(CString("hint"), CString("changed"), true), nullptr);
        EXPECT_EQ(sdtest::errorText(r->runEvent(CString(c.name))), "");
        EXPECT_TRUE(c.holds(*r));
        // Every handler but the two without a redraw queues the layout pass.
        const bool redraws =
            std::string(c.name) != "update-hint" && std::string(c.name) != "hover-update-timer";
        EXPECT_EQ(r->viewArea()->isAreaUpdateForced(), redraws);
    }
    // An unknown name must come back as an error instead of being ignored; the search allows for
    // other text around the message.
    EXPECT_NE(sdtest::errorText(r->runEvent(CString("no-such-event"))).find("Unknown event 'no-such-event'."),
              std::string::npos);
}

TEST_F(RulerDeclaration, FreshObjectsHaveTheDeclaredDefaults)
{
    // Created outside a tree and given no attributes, so the values below come from construction
    // alone.
    auto* r = new CRuler;
    EXPECT_EQ(r->font(), nullptr);
    EXPECT_EQ(r->labelShift(), 0.0);
    EXPECT_EQ(r->rulerSize(), 0.0);
    EXPECT_EQ(r->labelTextAlign(), 0);
    EXPECT_TRUE(r->labelReadoutTag().isEmpty());
    EXPECT_TRUE(r->hintTemplate().isEmpty());
    EXPECT_FALSE(r->isScaleRangeFixed);
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(r->flag(i)) << i;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r->maxedReadout()[i], 0.0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r->hairlineLengths()[i], 0);
    EXPECT_EQ(r->rulerScaleSlot(), 0);
    EXPECT_EQ(r->rulerSteppingSlot(), 0);
    const CRulerScale& s = r->scale();
    // The one flag of the scale that starts switched on; a scale that should show crowded labels
    // has to clear it.
    EXPECT_EQ(s.hideOverlappingLabels, 1);
    EXPECT_EQ(s.isLog, 0);
    EXPECT_EQ(s.labelsLinear, 0);
    EXPECT_EQ(s.isWaveform, 0);
    EXPECT_EQ(s.exponent, 1.0);
    EXPECT_EQ(s.minValue, 0.0);
    EXPECT_EQ(s.maxValue, 1.0);
    EXPECT_EQ(s.pixelScale, 1.0);
    EXPECT_EQ(s.labelSize, 0.0);
    EXPECT_EQ(s.lineCount, 0);
    EXPECT_EQ(s.steppings.count(), 0);
    EXPECT_EQ(s.marks.count(), 0);
    r->release();
    auto* area = new CRulerArea;
    EXPECT_EQ(area->captions().count(), 0);
    area->release();
}

TEST_F(RulerDeclaration, ReleasingTheRulerLeavesNoSubscription)
{
    Window w(1.0, 300, 200, declaredTree({}));
    ASSERT_FALSE(w.loadFailed) << w.loadError;
    auto* r = w.find<CRuler>("frame.r");
    ASSERT_NE(r, nullptr);
    const char* senders[] = {
        "range", "names", "routing", "rmin", "rmax", "frame.graph", "window.render-timer"};
    int before = 0;
    for (const char* s : senders)
        before += listenerCount(w.root, w.find<CObject>(s)->getFullName());
    // Seven senders with at least eight records means some carry more than one; rmin and rmax, for
    // instance, each serve a readout and its title. The bound also keeps the zero check below from
    // passing on a ruler that never subscribed.
    EXPECT_GE(before, 8);
    // The ruler pointer must not be used from here on. The window and the sender objects live on,
    // which lets the loop look them up again.
    r->release();
    for (const char* s : senders)
        EXPECT_EQ(listenerCount(w.root, w.find<CObject>(s)->getFullName()), 0) << s;
}

TEST_F(RulerDeclaration, SteppingParameterFallsBackToTheAttribute)
{
    Window w(
        1.0, 300, 200,
        declaredTree({}, {node("ui:ui-param", "ui-param-ruler-stepping", {{"is-simple-attr", "true"}})}));
    ASSERT_FALSE(w.loadFailed) << w.loadError;
    auto* r = w.find<CRuler>("frame.r");
    auto* param = w.find<CObject>("frame.r.ui-param-ruler-stepping");
    ASSERT_TRUE(r && param);
    // Flattens the current steppings, three numbers per group, reading the scale anew at each
    // call.
    auto steps = [&]
    {
        std::vector<double> out;
        for (const CRulerStepping& st : r->scale().steppings)
            out.insert(out.end(), {st.step[0], st.step[1], st.step[2]});
        return out;
    };
    struct Case
    {
        const char* text;
        std::vector<double> want;
    };
    // Usable text wins over the attribute's 1/2/5: "3/9" becomes 3, 3, 9 and two groups give six
    // numbers. Four numbers in a group or blank text bring 1/2/5 back. Since "1/2/3/4" follows
    // "3/9", the fallback is shown to be the attribute and not the last good parameter.
    const Case cases[] = {
        {"2/4/8", {2, 4, 8}},   {"3/9", {3, 3, 9}},
        {"1/2/3/4", {1, 2, 5}}, {"0.5/1/2 5/10/20", {0.5, 1, 2, 5, 10, 20}},
        {"   ", {1, 2, 5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Setting the parameter reports no error even for text the ruler can't use; the fallback
        // is silent.
        EXPECT_EQ(sdtest::errorText(param->setAttr(CString("shared-attribute-value"), CString(c.text), true)),
                  "");
        EXPECT_EQ(steps(), c.want);
    }
}

TEST_F(RulerDeclaration, HintWithoutRoutingLabelsIsNA)
{
    Window w(1.0, 300, 200, declaredTree({}, {}, {node("ui:textview-p", "", {{"content", ""}})}));
    ASSERT_FALSE(w.loadFailed) << w.loadError;
    auto* r = w.find<CRuler>("frame.r");
    ASSERT_NE(r, nullptr);
    auto* routing = w.find<CValueList>("routing");
    CObjArray<CString> none;
    // No event is run after the list is emptied: the change of values alone must bring the hint up
    // to date, with N/A in both placeholders.
    ASSERT_EQ(routing->setValues(none), nullptr);
    EXPECT_EQ(str(r->getAttrString("hint")), "In: N/A (N/A)");
}

TEST_F(RulerDeclaration, LabelTextAlignIsCaseSensitive)
{
    // Only the first row names std::pair, which fixes the element type for the braced rows.
    // Unknown, empty or differently cased words load without error and give 0, the same as a fresh
    // ruler.
    for (auto [text, want] : {std::pair{"left", -1}, {"right", 1}, {"Left", 0}, {"", 0}, {"centre", 0}})
    {
        Window w(1.0, 300, 200, declaredTree({{"label-text-align", text}}));
        ASSERT_FALSE(w.loadFailed) << w.loadError;
        EXPECT_EQ(w.find<CRuler>("frame.r")->labelTextAlign(), want) << text;
    }
}

TEST_F(RulerDeclaration, HairlineLengthsAreRequired)
{
    // Three numbers where four are needed. The whole load fails, whereas a malformed label size is
    // merely read as 0.
    Window w(1.0, 300, 200, declaredTree({{"hairline-lengths", "1 2 3"}}));
    EXPECT_TRUE(w.loadFailed);
    EXPECT_NE(w.loadError.find("Invalid 'hairline-lengths' value."), std::string::npos) << w.loadError;
}

} // namespace
