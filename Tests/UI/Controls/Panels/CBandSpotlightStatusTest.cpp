// The frame band's tone colour, the spotlight's bell against the exact Gaussian
// blend, and the status line's flips; pixels read from the rendered window.
#include "PanelsTestSupport.h"

#include "UI/Colours/CToneColor.h"
#include "UI/Controls/Panels/CFrameBand.h"
#include "UI/Controls/Panels/CSpotlightBase.h"
#include "UI/Controls/Panels/CStatusLineController.h"

#include <cmath>

using namespace zun;
using namespace panelstest;

namespace
{

// Checks three panel controls by loading small documents into a rendered window, changing
// attributes or sending events, and comparing the result with values worked out here. The frame
// band tests paint a window and hold it against an expected picture built from flat rectangles.
// The spotlight tests compare pixels with a Gaussian formula and read the centre and table counter
// that preparing a frame leaves behind. The status line tests send mouse-enter and mouse-exit,
// then read placement, hover state and laid-out position. Expected pictures and blends start from
// the root colour below, so an untouched pixel equals it.
const Rgb kRoot{10, 20, 30};

// Grey level of frame image number image, from 60 for image 0 to 220 for image 8. The steps of 20
// keep the parts distinct, so a part painted from the wrong image fails the comparison.
int valueOf(int image)
{
    return 60 + 20 * image;
}

// The vector index is the image number the band looks up, so the order of the entries matters. A
// test may blank one entry before it builds the set.
std::vector<SolidImage> frameImages()
{
    std::vector<SolidImage> images;
    for (int i = 0; i < 9; ++i)
        images.push_back({8, 8, valueOf(i)});
    return images;
}

// Ramp entry k of a colour made with setLinear: the painter's own copy.
Rgb linearEntry(Rgb full, int k)
{
    CColor c;
    c.setLinear(full.r, full.g, full.b);
    // The ramp entry is a packed four-byte colour; copying its bytes reads red, green and blue in
    // memory order, and the fourth byte is ignored.
    uint8_t b[4];
    __builtin_memcpy(b, &c.ramp()[k], 4);
    return {b[0], b[1], b[2]};
}

// \name Frame band

constexpr const char* kBand =
    R"(<ui:frame-band _name="b" placement="overlay" outer-border="L10 T10" width="60"
    height="40" color="frame" has-borders="true" has-center="true" color-opacity="1"
    colorized-bands-color-modifier="mod")";

// Supplies the modifier colour "mod" that the band documents name, and the full expected picture
// of a band at scale 1.
class BandTest : public PanelsTest
{
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        // Hue 0, saturation 0.75, value 200/255.
        CPanelPalette::table["mod"] = {200, 50, 50};
    }

    // Every part at its value and the fill at image 5's, in the colour.
    static void expectFrameIn(Window& w, Rgb colour)
    {
        // The painter starts as a window full of the root colour, so the comparison also fails on
        // anything painted outside the band.
        Painter p(w.pixelW, w.pixelH, kRoot);
        // The band covers x 10 to 70 and y 10 to 50. Its borders are 4 pixels thick here although
        // the images are 8 x 8, which leaves 60 - 8 = 52 by 40 - 8 = 32 for the fill. The fill
        // takes image 5's level, 160; image 8's 220 appears nowhere.
        p.fill(14, 14, 52, 32, linearEntry(colour, valueOf(5)));
        // Images 4 to 7 are the corners in the order bottom left, bottom right, top left, top
        // right. Images 0 to 3 are the edges in the order bottom, left, right, top.
        p.fill(10, 10, 4, 4, linearEntry(colour, valueOf(6)));
        p.fill(66, 10, 4, 4, linearEntry(colour, valueOf(7)));
        p.fill(10, 46, 4, 4, linearEntry(colour, valueOf(4)));
        p.fill(66, 46, 4, 4, linearEntry(colour, valueOf(5)));
        p.fill(14, 10, 52, 4, linearEntry(colour, valueOf(3)));
        p.fill(14, 46, 52, 4, linearEntry(colour, valueOf(0)));
        p.fill(10, 14, 4, 32, linearEntry(colour, valueOf(1)));
        p.fill(66, 14, 4, 32, linearEntry(colour, valueOf(2)));
        EXPECT_EQ(p.compare(w), "");
    }
};

// Sets the colour after loading, because the same text written in the document paints nothing, as
// a later test shows. The expected green follows from hue 0.5221 x 6 = 3.1326: 200 x (1 - 0.75 x
// 0.1326) = 180.11, cut to 180.
TEST_F(BandTest, AHexColourSetLaterPaintsPartsAndCentreInTheToneColour)
{
    Window w(std::string(kBand) + "/>", 1.0);
    ASSERT_TRUE(w.win);
    w.setImages("b", solidSet(frameImages()));
    ASSERT_EQ(w.v("b")->setAttr(CString("color"), CString("#3366cc"), true), nullptr);
    w.paintAll();
    w.savePng("band-tone");
    // #3366cc normalised to white's luminance clamps blue: (0.4645, 0.9290, 1),
    // hue 0.5221; with the modifier's saturation and value: (50, 180.11, 200).
    expectFrameIn(w, {50, 180, 200});

    // A palette name frees the tone colour: the image colours come back.
    ASSERT_EQ(w.v("b")->setAttr(CString("color"), CString("frame"), true), nullptr);
    EXPECT_EQ(w.as<CFrameBand>("b")->bandColor(), nullptr);
    w.paintAll();
    // This is the palette's "frame" colour unchanged: the modifier takes effect only with a tone
    // colour, otherwise green would not be 100.
    expectFrameIn(w, {200, 100, 50});
}

// White has no hue of its own to give, so the result is exactly the modifier colour (200, 50, 50).
TEST_F(BandTest, ABadHexColourIsAWhiteToneThatKeepsTheModifiersHue)
{
    Window w(std::string(kBand) + "/>", 1.0);
    ASSERT_TRUE(w.win);
    w.setImages("b", solidSet(frameImages()));
    ASSERT_EQ(w.v("b")->setAttr(CString("color"), CString("#zzzzzz"), true), nullptr);
    w.paintAll();
    expectFrameIn(w, {200, 50, 50});
}

TEST_F(BandTest, AHexColourWrittenInTheDocumentStaysInvisible)
{
    Window w(R"(<ui:frame-band _name="b" placement="overlay" outer-border="L10 T10" width="60" height="40"
                color="#3366cc" has-borders="true" has-center="true" color-opacity="1"
                colorized-bands-color-modifier="mod"/>)",
             1.0);
    ASSERT_TRUE(w.win);
    w.setImages("b", solidSet(frameImages()));
    w.paintAll();
    // Nothing was drawn on the painter, so the window must be plain root colour: neither borders
    // nor fill may show.
    EXPECT_EQ(Painter(w.pixelW, w.pixelH, kRoot).compare(w), "");
}

TEST_F(BandTest, ABandWithoutHasCenterFillsAtImage5sIntensityOrFullWithoutIt)
{
    for (bool withImage5 : {true, false})
    {
        Window w(R"(<ui:frame-band _name="b" placement="overlay" outer-border="L10 T10" width="60" height="40"
                    color="frame" has-borders="true" color-opacity="1" colorized-bands-color-modifier="mod"/>)",
                 1.0);
        ASSERT_TRUE(w.win);
        std::vector<SolidImage> images = frameImages();
        // A zero width makes image 5 count as absent, while the other images keep their numbers.
        if (!withImage5)
            images[5].width = 0;
        w.setImages("b", solidSet(images));
        ASSERT_EQ(w.v("b")->setAttr(CString("color"), CString("#3366cc"), true), nullptr);
        w.paintAll();
        // Pixel (40, 30) is the middle of the band, well inside the borders. It shows ramp entry
        // 160 with image 5 and the full colour, entry 255, without it.
        EXPECT_EQ(w.at(40, 30), linearEntry({50, 180, 200}, withImage5 ? valueOf(5) : 255)) << withImage5;
    }
}

// \name Spotlight

constexpr const char* kSpot = R"(<ui:spotlight-base _name="s" placement="overlay" outer-border="L10 T10"
    width="80" height="40" color="frame" )";

TEST_F(PanelsTest, SpotlightPixelsFollowTheGaussianBlendAndTheTailBeyond)
{
    for (double s : {1.0, 2.0})
    {
        Window w(std::string(kSpot) + R"(brightness="1" center-x="50%" center-y="50%" radius="12"/>)", s);
        ASSERT_TRUE(w.win);
        w.paintAll();
        w.savePng("spotlight-" + std::to_string(int(s)));
        auto* spot = w.as<CSpotlightBase>("s");
        EXPECT_EQ(spot->centerX(), 40 * s);
        EXPECT_EQ(spot->centerY(), 20 * s);
        // The spot reports its centre relative to its view; window pixels add the view's offset of
        // 10 units, so 40 becomes 50 and 20 becomes 30, times the scale.
        const double r = 12 * s, cx = 50 * s, cy = 30 * s;
        const Rgb k{200, 100, 50};
        EXPECT_EQ(w.at(int(cx), int(cy)), k);
        // Beyond the cutoff the weight is constant: 56 of 32768 after truncation. Red then gains
        // floor(190 x 56 / 32768) = 0 and stays 10.
        const double tailWeight = std::trunc(32768.0 * 0.0017196962734455372);
        int checked = 0, tails = 0;
        for (int y = int(10 * s); y < int(50 * s); ++y)
            for (int x = int(10 * s); x < int(90 * s); ++x)
            {
                const double d = std::hypot(x - cx, y - cy);
                const double e = std::exp(-std::pow(1.5 * d / r, 2.0));
                const Rgb got = w.at(x, y);
                const int gotC[3] = {got.r, got.g, got.b}, c[3] = {kRoot.r, kRoot.g, kRoot.b},
                          kc[3] = {k.r, k.g, k.b};
                for (int ch = 0; ch < 3; ++ch)
                {
                    // The exponent reaches 7 at d = 1.764 r, about 21.2 pixels for a radius of 12.
                    // The view reaches 40 pixels to the left and right of the centre, so both
                    // branches are met. The tail must match exactly, the bell within two levels.
                    if (std::pow(1.5 * d / r, 2.0) >= 7.0)
                    {
                        const int want = c[ch] + int(std::floor((kc[ch] - c[ch]) * tailWeight / 32768.0));
                        ASSERT_EQ(gotC[ch], want) << x << "," << y;
                        ++tails;
                    }
                    else
                        ASSERT_NEAR(gotC[ch], c[ch] + (kc[ch] - c[ch]) * e, 2.0)
                            << x << "," << y << " d " << d;
                    ++checked;
                }
            }
        // Guards against an empty check: both the tail and the bell must have been sampled. The
        // counters count colour channels, not pixels.
        EXPECT_GT(tails, 0);
        EXPECT_GT(checked, tails);
        // Outside the view nothing changes.
        EXPECT_EQ(w.at(int(5 * s), int(5 * s)), kRoot);
    }
}

// Attributes of a spotlight, the window scale, and the centre expected in pixels relative to the
// view.
struct CentreCase
{
    const char* attrs;
    double scale;
    double x, y;
};

class SpotCentreTest : public PanelsTest, public testing::WithParamInterface<CentreCase>
{
};

// The centre is resolved by preparing the frame, so no painting is needed; the positive radius and
// brightness make that succeed.
TEST_P(SpotCentreTest, CentreFromPercentagesUnitsAndOffsets)
{
    const CentreCase& c = GetParam();
    Window w(std::string(kSpot) + R"(brightness="1" radius="10" )" + c.attrs + "/>", c.scale);
    ASSERT_TRUE(w.win);
    auto* spot = w.as<CSpotlightBase>("s");
    ASSERT_TRUE(spot->prepareFrame());
    EXPECT_DOUBLE_EQ(spot->centerX(), c.x);
    EXPECT_DOUBLE_EQ(spot->centerY(), c.y);
}

// Percentages refer to the 80 x 40 view, or to the 100 x 60 window with use-window-size-center.
// Plain numbers and offsets are units that scale: (20 + 5) x 2 = 50. A missing or unreadable text
// gives 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, SpotCentreTest,
    testing::Values(CentreCase{R"(center-x="50%" center-y="50%")", 1.0, 40, 20},
                    CentreCase{R"(center-x="20" center-y="3")", 2.0, 40, 6},
                    CentreCase{R"(center-x="20" offset-x="5")", 2.0, 50, 0},
                    CentreCase{R"(center-x="50%" center-y="50%" use-window-size-center="true")", 1.0, 50, 30},
                    CentreCase{R"(center-x="abc" center-y="%")", 1.0, 0, 0}));

// Covers a missing brightness and a zero, missing and negative radius. Such a spotlight must leave
// the window untouched.
TEST_F(PanelsTest, SpotlightsWithoutBrightnessOrRadiusChangeNothing)
{
    for (const char* attrs : {R"(center-x="50%" center-y="50%" radius="12")",
                              R"(brightness="1" center-x="50%" center-y="50%" radius="0")",
                              R"(brightness="1" center-x="50%" center-y="50%")",
                              R"(brightness="1" center-x="50%" center-y="50%" radius="-4")"})
    {
        Window w(std::string(kSpot) + attrs + "/>", 1.0);
        ASSERT_TRUE(w.win);
        w.paintAll();
        EXPECT_EQ(Painter(w.pixelW, w.pixelH, kRoot).compare(w), "") << attrs;
    }
    Window w(std::string(kSpot) + R"(brightness="1" radius="0"/>)", 1.0);
    // With no radius, preparing reports that there is nothing to paint; tests that read the centre
    // or table therefore assert success first.
    EXPECT_FALSE(w.as<CSpotlightBase>("s")->prepareFrame());
}

// Stored in eight bits without a clamp, red's 580 would come out as 68 and green's 260 as 4.
TEST_F(PanelsTest, ABrightnessAboveOneSaturatesInsteadOfWrapping)
{
    Window w(std::string(kSpot) + R"(brightness="3" center-x="50%" center-y="50%" radius="12"/>)", 1.0);
    ASSERT_TRUE(w.win);
    w.paintAll();
    // At the centre the pull is three times the distance: 10 + 3 x 190 saturates at 255,
    // 30 + 3 x 20 = 90, and 20 + 3 x 80 = 260 saturates too.
    EXPECT_EQ(w.at(50, 30), (Rgb{255, 255, 90}));
}

TEST_F(PanelsTest, TheFalloffTableIsRebuiltOnlyWhenTheAmplitudeChanges)
{
    Window w(std::string(kSpot) + R"(brightness="0.5" center-x="50%" center-y="50%" radius="12"/>)", 1.0);
    ASSERT_TRUE(w.win);
    auto* spot = w.as<CSpotlightBase>("s");
    auto* palette = dynamic_cast<CPanelPalette*>(w.e.ui->findObject(".palette"));
    ASSERT_TRUE(spot->prepareFrame());
    ASSERT_TRUE(spot->prepareFrame());
    w.paintAll();
    // Two prepared frames and one paint share a single table, since brightness and opacity stayed
    // the same.
    EXPECT_EQ(spot->tableBuilds(), 1u);
    // Changes the palette's own colour object, not an attribute of the view, so the spotlight has
    // to notice the new opacity when it next prepares a frame.
    palette->getColor(CString("frame"), 0.0)->opacity = 0.5;
    ASSERT_TRUE(spot->prepareFrame());
    ASSERT_TRUE(spot->prepareFrame());
    EXPECT_EQ(spot->tableBuilds(), 2u);
    // Half the opacity halves the pull at the centre: 10 + floor(190 x 8192 / 32768).
    w.v("s")->invalidate();
    w.paintAll();
    // Brightness 0.5 times opacity 0.5 is 0.25, or 8192 of 32768. The pull of 47.5 is cut to 47,
    // giving 57.
    EXPECT_EQ(w.at(50, 30).r, 10 + 190 * 8192 / 32768);
}

// \name Status line

// Records, when its "record" runs, where the status line is and whether it hovers.
class CRecorder : public CObject
{
public:
    // Static because the document creates the recorder, and shared by the whole process, so a test
    // clears it before use.
    static inline std::vector<std::string> seen;
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEvent<CRecorder, &CRecorder::onRecord>("record");
    }
    // Needs a view named "line" under "ui.root". It reads the state at the moment the command
    // runs, which reveals what the controller has not yet changed.
    CError* onRecord()
    {
        auto* line = dynamic_cast<CViewBaseState*>(findObject(CString("ui.root.line")));
        seen.push_back(str(line->getAttrString("placement")) +
                       (line->isStateActive(CString("hover")) ? " hover" : ""));
        return nullptr;
    }
};

// On the first entry the recorder sees "bottom" without hover, and afterwards the placement is
// "top" with hover active. The commands therefore run before both changes.
TEST_F(PanelsTest, EachEntryFlipsTheStatusLineAfterItsCommandsAndHover)
{
    static const CCreatorEntry table[] = {creatorEntry<CRecorder>("test:recorder"), kEndOfCreators};
    deleteError(registerCreatorTable(table));
    CRecorder::seen.clear();
    Window w(R"(<test:recorder _name="rec"/>
             <ui:status-line-controller _name="line" placement="bottom" width="100" height="10" color="frame"
                has-view-states="true">
               <ui:view-command _name="c" on-event="mouse-enter" run-event="record" run-event-target="ui.root.rec"/>
             </ui:status-line-controller>)",
             1.0);
    ASSERT_TRUE(w.win);
    CView* line = w.v("line");
    // The window is 60 units high, so a bottom line of height 10 starts at 50.
    EXPECT_EQ(line->viewArea()->totalArea().y, 50.0);
    std::vector<std::string> placements;
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(line->runEvent(CString("mouse-enter")), nullptr);
        EXPECT_TRUE(line->isStateActive(CString("hover")));
        placements.push_back(str(line->getAttrString("placement")));
        // Leaving ends the hover; otherwise the next entry would be recorded with " hover"
        // appended.
        ASSERT_EQ(line->runEvent(CString("mouse-exit")), nullptr);
        // The flip changes only the placement attribute; the position is read after a new layout,
        // 0 at the top and 50 at the bottom.
        ASSERT_EQ(w.root->updateLayout(), nullptr);
        EXPECT_EQ(line->viewArea()->totalArea().y, i % 2 == 0 ? 0.0 : 50.0) << i;
    }
    EXPECT_EQ(placements, (std::vector<std::string>{"top", "bottom", "top"}));
    EXPECT_EQ(CRecorder::seen, (std::vector<std::string>{"bottom", "top", "bottom"}));
}

// The flip goes to the top only from "bottom", so "overlay" turns into "bottom" on the first
// entry. It also works without has-view-states.
TEST_F(PanelsTest, AStatusLineWithAnotherPlacementBecomesABottomLine)
{
    Window w(R"(<ui:status-line-controller _name="line" placement="overlay" width="100" height="10"/>)", 1.0);
    ASSERT_TRUE(w.win);
    ASSERT_EQ(w.v("line")->runEvent(CString("mouse-enter")), nullptr);
    EXPECT_EQ(str(w.v("line")->getAttrString("placement")), "bottom");
}

TEST_F(PanelsTest, APinnedStatusLineStaysWhereTheLayoutPutsIt)
{
    Window w(
        R"(<ui:status-line-controller _name="line" placement="bottom" width="100" height="10" is-pinned="true"
                has-view-states="true"/>)",
        1.0);
    ASSERT_TRUE(w.win);
    CView* line = w.v("line");
    // Checked after each of two rounds, because an unpinned line would be back at the bottom after
    // the second.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(line->runEvent(CString("mouse-enter")), nullptr);
        EXPECT_TRUE(line->isStateActive(CString("hover"))) << "the hover state still follows the pointer";
        ASSERT_EQ(line->runEvent(CString("mouse-exit")), nullptr);
        ASSERT_EQ(w.root->updateLayout(), nullptr);
        EXPECT_EQ(str(line->getAttrString("placement")), "bottom") << i;
        EXPECT_EQ(line->viewArea()->totalArea().y, 50.0) << i;
        EXPECT_EQ(line->viewArea()->totalArea().height, 10.0) << i;
    }
}

} // namespace
