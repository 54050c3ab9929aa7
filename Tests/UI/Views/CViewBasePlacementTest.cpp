/*
 * Feeds attribute texts to views and checks the placement, size, border, opacity, visibility and
 * z-index that result. Most grammars are tables of cases: each row is run on a fresh view, and the
 * resulting state is compared together with the error or log text. Errors returned by setAttr()
 * and lines written to the log are separate channels; a bad border is only logged, while a bad
 * size or placement is returned as an error. The remaining tests cover effects between attributes,
 * such as a size that moves a view out of the inline flow, and the links between parent, child and
 * root.
 */
#include "ViewsTestSupport.h"

#include <cstdio>
#include <cstdint>
#include <limits>

namespace
{

using namespace viewtest;
using zun::CViewArea;

// One border text with the window scale and rounding to apply, the four sides expected from it,
// and whether the parser logs a syntax message.
struct BorderCase
{
    const char* text;
    double scale;
    bool round;
    double left, top, right, bottom;
    bool logs;
};

// A number alone sets all four sides, and a letter in either case limits it to that side. After
// "*" the number is added to what is there: "6 *T2" sets all sides to 6, then makes the top 6 + 2
// = 8. A trailing letter without a number changes nothing, but a letter with a bare sign sets 0,
// as in "4 L+". On a syntax error the sides read so far stay, so "10 5L" leaves 10 everywhere.
// Rounding follows scaling and goes away from zero on halves: -1.25 x 2 = -2.5 gives -3.
const BorderCase kBorderCases[] = {
    {"4", 1, false, 4, 4, 4, 4, false},           {"L2 R3", 1, false, 2, 0, 3, 0, false},
    {"LR5", 1, false, 5, 0, 5, 0, false},         {"6 *T2", 1, false, 6, 8, 6, 6, false},
    {"*b-1.5", 1, false, 0, 0, 0, -1.5, false},   {"t+3", 1, false, 0, 3, 0, 0, false},
    {"l3", 1, false, 3, 0, 0, 0, false},          {"", 1, false, 0, 0, 0, 0, false},
    {"   ", 1, false, 0, 0, 0, 0, false},         {"L", 1, false, 0, 0, 0, 0, false},
    {"*", 1, false, 0, 0, 0, 0, false},           {"4 L", 1, false, 4, 4, 4, 4, false},
    {"4 L+", 1, false, 0, 4, 4, 4, false},        {"10 5L", 1, false, 10, 10, 10, 10, true},
    {"X5", 1, false, 0, 0, 0, 0, true},           {"C5", 1, false, 0, 0, 0, 0, true},
    {"1.3", 2, true, 3, 3, 3, 3, false},          {"-1.25", 2, true, -3, -3, -3, -3, false},
    {"1.3", 2, false, 2.6, 2.6, 2.6, 2.6, false}, {"10.5", 1, true, 11, 11, 11, 11, false},
};

class BorderGrammarTest : public ViewTreeTest, public testing::WithParamInterface<BorderCase>
{
};

TEST_P(BorderGrammarTest, SidesAndLog)
{
    const BorderCase& c = GetParam();
    CRecordingView* a = view(top, "a");
    top->viewArea()->setWindowSize(c.scale, 1.0);
    // The odd start values prove that the parser writes all four sides, even for a blank text,
    // where each becomes 0.
    double l = -99, t = -99, r = -99, b = -99;
    CLogCapture log;
    // Scaling is requested only when the row has a scale other than 1.
    a->parseBorder(c.text, l, t, r, b, c.round, c.scale != 1.0);
    EXPECT_DOUBLE_EQ(l, c.left);
    EXPECT_DOUBLE_EQ(t, c.top);
    EXPECT_DOUBLE_EQ(r, c.right);
    EXPECT_DOUBLE_EQ(b, c.bottom);
    // In the else branch the streamed lines[0] is evaluated only when the check fails, and then
    // the log has at least one line.
    if (c.logs)
    {
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0], std::string("Invalid border syntax: '") + c.text + "' (2) // top.a");
    }
    else
        EXPECT_TRUE(log.lines.empty()) << log.lines[0];
}

INSTANTIATE_TEST_SUITE_P(Texts, BorderGrammarTest, testing::ValuesIn(kBorderCases));

TEST_F(ViewTreeTest, OuterBorderScaledAndRoundedReachesTheArea)
{
    top->viewArea()->setWindowSize(2.0, 1.0);
    CRecordingView* a = view(top, "a");
    // 1.3 x 2 = 2.6 window pixels, which rounds to 3.
    expectOk(a->setAttr("outer-border", "1.3", true));
    // The area keeps 3 / 2 and evaluates it back to whole window pixels.
    EXPECT_DOUBLE_EQ(a->viewArea()->value(CViewArea::kOuterBorderLeft), 3.0);
    EXPECT_DOUBLE_EQ(a->viewArea()->value(CViewArea::kOuterBorderBottom), 3.0);
}

TEST_F(ViewTreeTest, PercentParsing)
{
    EXPECT_DOUBLE_EQ(zun::CViewBasePlacement::parsePercent("50%"), 0.5);
    EXPECT_DOUBLE_EQ(zun::CViewBasePlacement::parsePercent("100%"), 1.0);
    // A percent sign without a number in front yields 0 and not an error.
    EXPECT_DOUBLE_EQ(zun::CViewBasePlacement::parsePercent("%"), 0.0);
    EXPECT_DOUBLE_EQ(zun::CViewBasePlacement::parsePercent("x%"), 0.0);
}

// A size text, the mode it leaves on the width axis, and the first error line.
struct SizeCase
{
    const char* attr;
    const char* text;
    // Compared only in rows without an error. Rows with an error check that the mode is the same
    // as before the call.
    int32_t mode;
    const char* error;
};

// Keywords are case-sensitive: "balanced" selects its own mode, while "Balanced" ends as a plain
// number. "compact" may be followed by exactly one blank and a percentage without inner blanks;
// anything else gives the compact message, but "compactness" is not taken as compact at all and
// gives the general one. The limits differ from each other too: min-width knows "compact", whereas
// max-width turns the same word into a number.
const SizeCase kSizeCases[] = {
    {"width", "compact 50%", CViewArea::kSizeCompactPercent, ""},
    {"width", "compact", CViewArea::kSizeCompact, ""},
    {"width", "compact  50%", CViewArea::kSizeNotSet, "Invalid compact width syntax 'compact  50%'."},
    {"width", "compact 50 %", CViewArea::kSizeNotSet, "Invalid compact width syntax 'compact 50 %'."},
    {"width", "compactness", CViewArea::kSizeNotSet, "Invalid width syntax 'compactness'."},
    {"width", "Balanced", CViewArea::kSizeNumber, ""},
    {"width", "balanced", CViewArea::kSizeBalanced, ""},
    {"width", "bal", CViewArea::kSizeNotSet, "Invalid width syntax 'bal'."},
    {"width", "full", CViewArea::kSizeNotSet, "Invalid width syntax 'full'."},
    {"width", "full-simple", CViewArea::kSizeFullSimple, ""},
    {"width", "100%", CViewArea::kSizePercent, ""},
    {"width", "auto", CViewArea::kSizeNumber, ""},
    {"width", "", CViewArea::kSizeNotSet, "Width cannot be empty."},
    {"height", "", CViewArea::kSizeNotSet, "Height cannot be empty."},
    {"height", "compact 5 0%", CViewArea::kSizeNotSet, "Invalid compact height syntax 'compact 5 0%'."},
    {"height", "fill", CViewArea::kSizeNotSet, "Invalid height syntax 'fill'."},
    {"height", "balanced", CViewArea::kSizeBalanced, ""},
    {"min-width", "compact", CViewArea::kSizeCompact, ""},
    {"min-width", "balanced", CViewArea::kSizeBalanced, ""},
    {"min-width", "20%", CViewArea::kSizePercent, ""},
    {"max-width", "compact", CViewArea::kSizeNumber, ""},
    {"max-width", "20%", CViewArea::kSizePercent, ""},
};

class SizeGrammarTest : public ViewTreeTest, public testing::WithParamInterface<SizeCase>
{
};

TEST_P(SizeGrammarTest, ModeAndError)
{
    const SizeCase& c = GetParam();
    CRecordingView* a = view(top, "a");
    const std::string attr = c.attr;
    CViewArea* area = a->viewArea();
    // Reads the mode of the axis the row names. The last return serves every other name as
    // max-width, so a row for a new attribute needs its own branch here.
    auto mode = [&]
    {
        if (attr == "width")
            return area->widthMode();
        if (attr == "height")
            return area->heightMode();
        if (attr == "min-width")
            return area->minWidthMode();
        return area->maxWidthMode();
    };
    // Taken before the call, so that a rejected text can be shown to leave the mode alone.
    const int32_t before = mode();
    const std::string error = message(a->setAttr(c.attr, c.text, true));
    if (*c.error)
    {
        EXPECT_EQ(error, std::string(c.error) + "\n");
        EXPECT_EQ(mode(), before);
    }
    else
    {
        EXPECT_EQ(error, "");
        EXPECT_EQ(mode(), c.mode);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, SizeGrammarTest, testing::ValuesIn(kSizeCases));

TEST_F(ViewTreeTest, SizedInlineViewLeavesTheInlineFlow)
{
    CRecordingView* a = view(top, "a", {{"placement", "inline"}});
    CRecordingView* b = view(top, "b", {{"placement", "inline"}});
    // A view with its own size cannot stay inline: setting the width turns the placement into
    // "top" (3), and setting the height below turns it into "left" (5).
    expectOk(a->setAttr("width", "full-simple", true));
    EXPECT_EQ(str(a->getAttrString("placement")), "top");
    EXPECT_EQ(a->viewArea()->placement(), 3);
    // The placement changes before the two-part check, so it stays changed.
    EXPECT_NE(message(b->setAttr("height", "compact 1 2%", true)), "");
    EXPECT_EQ(str(b->getAttrString("placement")), "left");
    EXPECT_EQ(b->viewArea()->placement(), 5);
}

TEST_F(ViewTreeTest, SizeIgnoredWhileMatching)
{
    CRecordingView* a = view(top, "a");
    // "match" needs a target named by placement-match; without one it is rejected, as the last row
    // of kAttrErrors shows.
    CRecordingView* b = view(top, "b", {{"placement-match", "top.a"}, {"placement", "match"}});
    EXPECT_EQ(b->viewArea()->placement(), 9);
    EXPECT_EQ(b->viewArea()->matchArea(), a->viewArea());
    // The same empty width is an error on an ordinary view. While the view matches another one,
    // the setter returns success and leaves the mode unset.
    EXPECT_EQ(message(b->setAttr("width", "", true)), "");
    EXPECT_EQ(b->viewArea()->widthMode(), CViewArea::kSizeNotSet);
}

struct AttrCase
{
    const char* attr;
    const char* text;
    const char* error;
};

// Values are compared with case, and each axis takes only its own words: "left" is refused for
// alignment-v and "top" for inline-alignment-h.
const AttrCase kAttrErrors[] = {
    {"alignment-h", "Left", "Invalid alignment-h 'Left'."},
    {"alignment-h", "", "Invalid alignment-h ''."},
    {"alignment-v", "left", "Invalid alignment-v 'left'."},
    {"inline-alignment-h", "top", "Invalid inline-alignment-h 'top'."},
    {"inline-alignment-v", "Center", "Invalid inline-alignment-v 'Center'."},
    {"placement", "Top", "Invalid placement 'Top'."},
    {"placement", "", "Invalid placement ''."},
    {"placement", "match", "Invalid match ''."},
};

class AttrErrorTest : public ViewTreeTest, public testing::WithParamInterface<AttrCase>
{
};

TEST_P(AttrErrorTest, RejectedAndUnchanged)
{
    const AttrCase& c = GetParam();
    CRecordingView* a = view(top, "a");
    // Both values are recorded for every row, so a rejected text for one attribute is also shown
    // not to disturb the other.
    const int32_t placement = a->viewArea()->placement();
    const int32_t alignment = a->viewArea()->alignmentH();
    EXPECT_EQ(message(a->setAttr(c.attr, c.text, true)), std::string(c.error) + "\n");
    EXPECT_EQ(a->viewArea()->placement(), placement);
    EXPECT_EQ(a->viewArea()->alignmentH(), alignment);
}

INSTANTIATE_TEST_SUITE_P(Texts, AttrErrorTest, testing::ValuesIn(kAttrErrors));

TEST_F(ViewTreeTest, MatchNamingANonViewIsRejected)
{
    // The path does lead to an object, but "ui" is not a view. That is reported when "match" is
    // set, not when the path is given, and no match area is left behind.
    CRecordingView* a = view(top, "a", {{"placement-match", "ui"}});
    EXPECT_EQ(message(a->setAttr("placement", "match", true)), "Invalid match 'ui'.\n");
    EXPECT_EQ(a->viewArea()->matchArea(), nullptr);
}

TEST_F(ViewTreeTest, PlacementKindsAndRootIgnoresPlacement)
{
    const char* kinds[] = {"inline",  "full",           "top",        "bottom",     "left",      "right",
                           "overlay", "window-overlay", "scroller-h", "scroller-v", "scroller-p"};
    // Runs parallel to kinds, so both arrays must keep the same length and order. 9 is absent
    // because it belongs to "match", which needs a target and is covered in
    // SizeIgnoredWhileMatching.
    const int32_t numbers[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12};
    CRecordingView* s = view(top, "s", {{"is-scrollable", "true"}});
    CRecordingView* a = view(s, "a");
    for (size_t i = 0; i < std::size(kinds); ++i)
    {
        expectOk(a->setAttr("placement", kinds[i], true));
        EXPECT_EQ(a->viewArea()->placement(), numbers[i]) << kinds[i];
    }
    const int32_t rootKind = top->viewArea()->placement();
    // On the root view the text is not even checked: nonsense returns no error and the placement
    // stays.
    EXPECT_EQ(message(top->setAttr("placement", "nonsense", true)), "");
    EXPECT_EQ(top->viewArea()->placement(), rootKind);
}

TEST_F(ViewTreeTest, UnconvertibleValuesTakeTheirDefaults)
{
    CRecordingView* a = view(top, "a", {{"is-scrollable", "true"}});
    // An unconvertible ratio falls back to 0.0001, not to 0.
    expectOk(a->setAttr("min-ratio-x", "abc", true));
    EXPECT_DOUBLE_EQ(a->viewArea()->minRatioX(), 0.0001);
    expectOk(a->setAttr("min-ratio-x", "0.5", true));
    EXPECT_DOUBLE_EQ(a->viewArea()->minRatioX(), 0.5);
    // Opacity is clamped to the range 0 to 1 after conversion: 150% is 1.5 and becomes 1, and -0.5
    // becomes 0.
    expectOk(a->setAttr("opacity", "150%", true));
    EXPECT_DOUBLE_EQ(a->opacity(), 1.0);
    expectOk(a->setAttr("opacity", "50%", true));
    EXPECT_DOUBLE_EQ(a->opacity(), 0.5);
    expectOk(a->setAttr("opacity", "-0.5", true));
    EXPECT_DOUBLE_EQ(a->opacity(), 0.0);
    // A valid value goes first so that the fallback can be told apart from no change. The two
    // fallbacks are opposite: opacity drops to 0, while draw-opacity below returns to 1.
    expectOk(a->setAttr("opacity", "0.3", true));
    expectOk(a->setAttr("opacity", "abc", true));
    EXPECT_DOUBLE_EQ(a->opacity(), 0.0);
    expectOk(a->setAttr("draw-opacity", "0.4", true));
    expectOk(a->setAttr("draw-opacity", "abc", true));
    EXPECT_DOUBLE_EQ(a->drawOpacity(), 1.0);
    // The text "0" still counts as having an opaque border; it takes an empty text to remove it.
    expectOk(a->setAttr("opaque-border", "0", true));
    EXPECT_TRUE(a->viewArea()->hasOpaqueBorder());
    expectOk(a->setAttr("opaque-border", "", true));
    EXPECT_FALSE(a->viewArea()->hasOpaqueBorder());
}

TEST_F(ViewTreeTest, VisibleDrivesHiddenAndRepeatsAreQuiet)
{
    CRecordingView* a = view(top, "a");
    // is-visible and is-hidden are two views of one state, so setting either changes what the
    // other reports.
    expectOk(a->setAttr("is-visible", "false", true));
    EXPECT_EQ(a->getAttrInt("is-hidden"), 1);
    EXPECT_FALSE(a->viewArea()->isVisibleSelf());
    EXPECT_EQ(CRecordingView::journal, (std::vector<std::string>{"invalidate-child a", "hover a"}));
    // Emptied so that the next check sees only what the repeated hide causes, which is nothing,
    // since the view is already hidden.
    CRecordingView::journal.clear();
    expectOk(a->setAttr("is-hidden", "true", true));
    EXPECT_TRUE(CRecordingView::journal.empty());
    // An unconvertible value counts as false, so the view stays hidden.
    expectOk(a->setAttr("is-visible", "maybe", true));
    EXPECT_EQ(a->getAttrInt("is-hidden"), 1);
    expectOk(a->setAttr("is-visible", "true", true));
    EXPECT_TRUE(a->viewArea()->isVisibleSelf());
    // Showing needs no repaint of the root; the hover is looked at again.
    EXPECT_EQ(CRecordingView::journal, (std::vector<std::string>{"hover a"}));
}

TEST_F(ViewTreeTest, WeakHideLeavesTheHoverAlone)
{
    // With both flags set, hiding adds neither the hover entry nor the repaint entry to the
    // journal.
    CRecordingView* a = view(top, "a", {{"is-weak-hide", "true"}, {"is-dynamic", "true"}});
    expectOk(a->setAttr("is-hidden", "true", true));
    EXPECT_TRUE(CRecordingView::journal.empty());
}

// Each case adds views under the root view "top" in order; the last one is checked.
struct ZCase
{
    const char* name;
    // One attribute list per view. An empty list still makes a view, which moves the later ones up
    // in child order.
    std::vector<std::vector<std::pair<const char*, const char*>>> views;
    int32_t z;
    bool logs;
};

class ZIndexTest : public ViewTreeTest, public testing::WithParamInterface<ZCase>
{
};

TEST_P(ZIndexTest, Computed)
{
    const ZCase& c = GetParam();
    // Opened before the views are made, so a message is caught whether it is written during
    // creation or by zIndex().
    CLogCapture log;
    CRecordingView* last = nullptr;
    int i = 0;
    for (const auto& attrs : c.views)
    {
        // The views are called v0, v1 and so on in creation order, and the paths in the table,
        // such as "top.v0", depend on that.
        char name[16]; // formatted: g++ 12 at -O3 reads "v" + to_string as an overflowing copy
        std::snprintf(name, sizeof name, "v%d", i++);
        last = view(top, name, attrs);
    }
    EXPECT_EQ(last->zIndex(), c.z);
    if (c.logs)
    {
        ASSERT_EQ(log.lines.size(), 1u);
        // The text is fixed to the MissingPath row, the only one that logs. Another logging row
        // would need its own expected text.
        EXPECT_EQ(log.lines[0], "Z-index target not found: top.none // top.v1");
    }
    else
        EXPECT_TRUE(log.lines.empty());
}

// The nth static child of the root view gets n + 1000 + n x 100000, plus its own z-index: the
// third with 5 is 3 + 1000 + 300000 + 5 = 301008. A dynamic view has 1500 in place of 1000. With a
// path the offset is added to the target's value, so "10 top.v0" is 101001 + 10. If the target is
// missing, the view keeps its ordinary value and the 10 is dropped. Results beyond the int32_t
// range stop at its limits instead of wrapping.
const ZCase kZCases[] = {
    {"Topmost", {{{"z-index", "topmost 2"}}}, 900200000, false},
    {"TopmostWithoutBlank", {{{"z-index", "topmost"}}}, 1 + 1000 + 100000, false},
    {"ThirdStaticChild", {{}, {}, {{"z-index", "5"}}}, 301008, false},
    {"Dynamic", {{{"is-dynamic", "true"}}}, 1 + 1500 + 100000, false},
    {"ForcedNonDynamic",
     {{{"is-dynamic", "true"}, {"is-force-non-dynamic", "true"}}},
     1 + 1000 + 100000,
     false},
    {"OffsetAndPath", {{}, {{"z-index", "10 top.v0"}}}, 1 + 1000 + 100000 + 10, false},
    {"MissingPath", {{}, {{"z-index", "10 top.none"}}}, 2 + 1000 + 200000, true},
    {"Saturated", {{{"z-index", "topmost 99999"}}}, std::numeric_limits<int32_t>::max(), false},
    {"SaturatedLow", {{{"z-index", "topmost -99999"}}}, std::numeric_limits<int32_t>::min(), false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ZIndexTest, testing::ValuesIn(kZCases),
                         [](const testing::TestParamInfo<ZCase>& info)
                         { return std::string(info.param.name); });

TEST_F(ViewTreeTest, ZIndexBaseFromParentAttribute)
{
    // The parent's attribute adds 50 to the static children below it, which gives 1051.
    CRecordingView* p = view(top, "p", {{"z-index-static-childs", "50"}});
    CRecordingView* a = view(p, "a");
    // Not under the root view: no n x 100000 term.
    EXPECT_EQ(a->zIndex(), 1 + 50 + 1000);
    (void)p;
}

TEST_F(ViewTreeTest, InitFailures)
{
    zun::CObject* plain = add(root, "core:object", "plain");
    zun::CObject* orphan = nullptr;
    // init() is called separately from addChild() so that its own error can be read.
    expectOk(plain->addChild(orphan, "test:view", "v", false));
    EXPECT_EQ(message(orphan->init()), "Unable to locate parent view.\n");

    zun::CObject* noShared = nullptr;
    // Now the parent is a proper view, so the failure comes from the shared data that went away
    // with "ui". This stands last because the rest of the tree loses that object too.
    root->findObject("ui")->release();
    expectOk(top->addChild(noShared, "test:view", "w", false));
    EXPECT_NE(message(noShared->init()).find("Unable to find object 'ui.window-shared-data'"),
              std::string::npos);
}

TEST_F(ViewTreeTest, ParentAndRootLinks)
{
    CRecordingView* a = view(top, "a", {{"is-dynamic", "true"}, {"unclip-level", "2"}});
    CRecordingView* b = view(a, "b");
    EXPECT_EQ(top->rootView(), top);
    EXPECT_EQ(top->parentView(), nullptr);
    EXPECT_EQ(b->parentView(), a);
    EXPECT_EQ(b->rootView(), top);
    // Only the parent was declared dynamic; the child takes it over.
    EXPECT_TRUE(b->isDynamic());
    EXPECT_EQ(b->viewArea()->parent(), a->viewArea());
    // The child's level is one more than the 2 set on its parent.
    EXPECT_EQ(b->viewArea()->unclipLevel(), 3);
}

} // namespace
