// The curve editor's crosshair read-outs and the named events that act on the
// selection and the view: note names against the MIDI note formula, the
// frequency and gain texts against the inverse axis mapping, the crosshair
// lines, the spectrum difference of two spectra, the colourised-bands switch,
// the filter-type popup's result and the auto-scroll of a zoomed plot.
#include "CurveEditorPointerFixture.h"

#include "Other/Graphics/CLinearBitmapDC.h"
#include "Platform/CDesktop.h"
#include "Platform/CHeadless.h"
#include "Platform/CHeadlessSurface.h"
#include "UI/Controls/Analysis/CSpectrum.h"
#include "UI/Controls/Analysis/CSpectrumContainer.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CViewClip.h"
#include "UI/Views/CViewColors.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowSharedData.h"

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <random>

using namespace zun;
using namespace zuntest;

namespace
{

// Copies the attribute into a std::string, because the narrow string is a temporary and its
// c_str() is gone once the return statement ends.
std::string text(CObject* o, const char* name)
{
    return o->getAttrString(name).toNarrow().c_str();
}

// The note by the MIDI numbering: m = 12·log2(f / 440) + 69, C of octave -1 at 0.
struct MidiNote
{
    std::string name;
    // Hundredths of a semitone from the nearest note, rounded, so it lies between -50 and 50;
    // negative means the frequency is below the note.
    int cents;
};

// Splits the note number into the nearest whole note and the rest. For 1000 Hz, m is about 83.21:
// note 83 gives index 11 and octave 83 / 12 - 1 = 5, so "B5", and the remaining 0.21 gives 21
// cents. The frequency must be positive and finite, since the logarithm has no usable value
// otherwise.
MidiNote midiNote(double f)
{
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const double m = 12.0 * std::log2(f / 440.0) + 69.0;
    const long nearest = std::lround(m);
    // Integer division truncates toward zero, so negative notes are rounded down by hand. For 1 Hz
    // the nearest note is -36: (36 + 11) / 12 = 3, giving -3 - 1 = -4. A plain division would put
    // note -1 in the same octave as note 0.
    const long octave = (nearest >= 0 ? nearest / 12 : -((-nearest + 11) / 12)) - 1;
    // The remainder of a negative number is negative or zero in C++, so 12 is added before the
    // second modulo to keep the index within 0 to 11. Note -37 gives -1, then 11, which is B.
    const long index = ((nearest % 12) + 12) % 12;
    return {std::string(kNames[index]) + std::to_string(octave),
            int(std::lround((m - double(nearest)) * 100.0))};
}

// A number as the read-outs write it: decimals, with "k" for kilohertz.
bool parseReadout(const std::string& s, double& value, double& tolerance)
{
    // An empty text counts as a failure and leaves both outputs untouched, so a read-out that was
    // never written cannot pass for zero.
    if (s.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(s.c_str(), &end);
    // strtod leaves the end pointer at the start when it finds no number, which tells a text
    // without digits from a real 0.
    if (end == s.c_str())
        return false;
    const size_t dot = s.find('.');
    size_t digits = 0;
    if (dot != std::string::npos)
        while (dot + 1 + digits < s.size() && std::isdigit(static_cast<unsigned char>(s[dot + 1 + digits])))
            ++digits;
    // The tolerance is half a unit of the last decimal shown, so a test accepts just the rounding
    // that the text itself implies. "1.50" has two decimals and allows 0.005; the 1e-9 covers
    // floating-point noise at an exact half.
    tolerance = 0.5 * std::pow(10.0, -double(digits)) + 1e-9;
    if (*end == 'k')
    {
        // The suffix scales the tolerance along with the value: "1.50k" becomes 1500 with a
        // tolerance of 5, because its last digit stands for 10 Hz.
        value *= 1000.0;
        tolerance *= 1000.0;
    }
    return true;
}

// A container whose spectra the test sets: no exchange, no templates.
class CBareSpectrumContainer : public CSpectrumContainer
{
public:
    static void initHandlerTable(CClassDesc& desc) { CSpectrumContainer::initHandlerTable(desc); }
    // Goes straight to CView and so skips the direct base class's own init; the test fills the
    // main slot by hand afterwards. The handlers are still those of CSpectrumContainer, taken over
    // in initHandlerTable.
    CError* init() override { return CView::init(); }
    CError* initChilds() override { return CView::initChilds(); }
};

// A renderer that stands for an open window at the desktop's origin: views
// read the pointer from the window's HID record, as in a real window.
class CPointerRenderer : public CWindowRenderer
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        CWindowRenderer::initHandlerTable(desc);
        // Gives the "content-ready" event a handler that succeeds and does nothing.
        desc.addEvent<CPointerRenderer, &CPointerRenderer::onContentReady>("content-ready");
    }
    CError* onContentReady() { return nullptr; }
    bool viewHasNativeWindow() const noexcept override { return true; }
    bool viewIsMouseInWindow() const noexcept override { return true; }
    // Reports success without moving anything, so the origin stays at zero and desktop coordinates
    // equal window coordinates for every view in this window.
    CError* viewUpdateActualPos(bool) override { return nullptr; }
    void viewWindowOrigin(double& x, double& y) const noexcept override { x = y = 0.0; }
};

// Counts the events it is made to listen to.
class CEventCounter : public CObject
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        // Binds the event name "seen" to the counter; a test passes that name to listenObject as
        // the event to raise here when the watched one is sent.
        desc.addEvent<CEventCounter, &CEventCounter::onSeen>("seen");
    }
    CError* onSeen()
    {
        ++count;
        return nullptr;
    }
    int count = 0;
};

void registerReadoutCreators()
{
    // The static initialiser runs the lambda once per process, however many tests call this, so
    // the test table is not registered a second time.
    static const bool once = []
    {
        // Another fixture in the same program may have registered the analysis creators already,
        // so the first entry is looked up before the table is added. An error from this
        // registration is discarded, unlike the one for the test table below.
        if (!findCreator(CString(g_uiAnalysisCreators[0].name)))
            deleteError(registerCreatorTable(g_uiAnalysisCreators));
        // Static storage keeps the table alive after the lambda returns, and kEndOfCreators closes
        // the list.
        static const CCreatorEntry table[] = {
            creatorEntry<CBareSpectrumContainer>("test:bare-spectrum-container"),
            creatorEntry<CEventCounter>("test:event-counter"),
            creatorEntry<CPointerRenderer>("test:pointer-renderer"), kEndOfCreators};
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

class ReadoutTest : public CurveEditorPointerFixture
{
protected:
    void SetUp() override
    {
        CurveEditorPointerFixture::SetUp();
        // The test types must be known before a test calls open(), because the markup built there
        // names test:pointer-renderer and may name the others.
        registerReadoutCreators();
    }
    // exports: which read-outs the control computes.
    void open(const std::string& csAttrs = "", const std::string& uiObjects = "",
              const std::string& siblings = "",
              const std::string& exports = R"(is-export-x="true" is-export-y="true" )")
    {
        // The window's timers come from the update-timer group's templates.
        openEditor(
            R"(<template _name="ui:update-timer-group" _data="true"><ui:update-timer-group timer-tag="main-loop-timer"/></template>
            <template _name="main-loop-timer" _data="true"><core:timer/></template>)" +
                uiObjects,
            exports + csAttrs, siblings + R"(<test:pointer-renderer _name="window">
                                  <ui:update-timer _name="render-timer" fps="60"/>
                                  <ui:interval-timer _name="update-actual-pos-timer" interval="0.5"/>
                                  </test:pointer-renderer>)");
    }
    // Runs the update directly instead of waiting for a timer, so attributes can be read on the
    // next line. An ASSERT inside a helper returns from the helper alone; the calling test carries
    // on after a failure here.
    void readouts() { ASSERT_EQ(chainText(cs->runEvent(CString("update-exported-readouts"))), ""); }
    // A clip area of the control in window pixels.
    CPixelRect clipRect(int32_t index) { return cs->clip(index)->requestedArea; }
};

// \name Note names

struct NoteCase
{
    double hz;
    const char* name;
    int cents;
};

// The expected values are literals, so they check both the control and midiNote() independently.
// They cover exact notes, a detune close to the half-semitone limit (20 Hz is note 15.49, hence
// D#0 plus 49), a negative detune, and octaves below zero.
const NoteCase kNoteCases[] = {
    {440.0, "A4", 0},   {261.63, "C4", 0},    {466.16, "A#4", 0}, {20.0, "D#0", 49},
    {1000.0, "B5", 21}, {20000.0, "D#10", 8}, {1.0, "C-4", -38},  {8.1758, "C-1", 0},
};

class NoteNameTest : public testing::TestWithParam<NoteCase>
{
};

TEST_P(NoteNameTest, NameOctaveAndDetune)
{
    const NoteCase& c = GetParam();
    CString name;
    // Starts at a value no valid detune can have, so an output that was never written shows up as
    // a wrong number.
    int32_t cents = 99;
    ASSERT_TRUE(CControlSurfaceEvents::noteName(c.hz, name, cents));
    EXPECT_EQ(std::string(name.toNarrow().c_str()), c.name);
    EXPECT_EQ(cents, c.cents);
    // Checks the test's own formula against the same literals. The seeded test below relies on
    // that formula alone, so an error in it has to surface here.
    const MidiNote midi = midiNote(c.hz);
    EXPECT_EQ(midi.name, c.name);
    EXPECT_EQ(midi.cents, c.cents);
}

// The frequency times 100, cut to an integer, names each case, since test names may not contain a
// decimal point; 8.1758 becomes Hz817. A new case must differ from the others in that number.
INSTANTIATE_TEST_SUITE_P(Cases, NoteNameTest, testing::ValuesIn(kNoteCases),
                         [](const testing::TestParamInfo<NoteCase>& i)
                         { return "Hz" + std::to_string(int(i.param.hz * 100)); });

TEST(NoteName, SeededFrequenciesFollowTheMidiFormula)
{
    // A fixed seed makes every run draw the same engine sequence, so a failure can be repeated.
    std::mt19937 random(0x1234u);
    // Log-uniform over 0.01 Hz .. 100 kHz, away from the half-semitone edges,
    // where the two roundings may differ by one ulp.
    std::uniform_real_distribution<double> exponent(-2.0, 5.0);
    int checked = 0;
    for (int i = 0; i < 2000; ++i)
    {
        const double f = std::pow(10.0, exponent(random));
        const double m = 12.0 * std::log2(f / 440.0) + 69.0;
        const double hundredths = (m - std::round(m)) * 100.0;
        // Skips values within 1e-6 of a rounding boundary, first between two notes and then
        // between two cents. At m = 69.5 a tiny difference in the logarithm would choose between A
        // and A#, and either answer would be defensible.
        if (std::abs(m - std::floor(m) - 0.5) < 1e-6 ||
            std::abs(hundredths - std::floor(hundredths) - 0.5) < 1e-6)
            continue;
        CString name;
        int32_t cents = 0;
        ASSERT_TRUE(CControlSurfaceEvents::noteName(f, name, cents)) << f;
        const MidiNote midi = midiNote(f);
        EXPECT_EQ(std::string(name.toNarrow().c_str()), midi.name) << f;
        EXPECT_EQ(cents, midi.cents) << f;
        EXPECT_LE(std::abs(cents), 50);
        ++checked;
    }
    // Guards the skip above: at most nine of the 2000 draws may be dropped, otherwise the loop
    // could pass while checking very little.
    EXPECT_GT(checked, 1990);
}

TEST(NoteName, NoNoteAtOrBelowZeroHertz)
{
    // Covers both zeros, a negative frequency, NaN and both infinities; none of them has a note
    // number.
    for (double f : {0.0, -0.0, -20.0, std::nan(""), -HUGE_VAL, HUGE_VAL})
    {
        // Both outputs start out filled, so the checks prove that a refused frequency clears them
        // and leaves no earlier note standing.
        CString name("x");
        int32_t cents = 7;
        EXPECT_FALSE(CControlSurfaceEvents::noteName(f, name, cents)) << f;
        EXPECT_TRUE(name.isEmpty());
        EXPECT_EQ(cents, 0);
    }
}

TEST(ColorToBytes, ClampsAndRoundsHalfAway)
{
    // The second case has a component below 0 and one above 1, which end at 0 and 255, and 0.5 ·
    // 255 = 127.5, which rounds up to 128. The third sits on the rounding steps: 0.5 goes to 1,
    // 1.49 to 1 and 254.5 to 255.
    const struct
    {
        double rgb[3];
        int32_t bytes[3];
    } cases[] = {
        {{1.0, 0.0, 0.0}, {255, 0, 0}},
        {{-0.5, 1.5, 0.5}, {0, 255, 128}},
        {{0.5 / 255.0, 1.49 / 255.0, 254.5 / 255.0}, {1, 1, 255}},
    };
    for (const auto& c : cases)
    {
        // -1 lies outside the byte range, so a component that was not written cannot match an
        // expected value.
        int32_t bytes[3] = {-1, -1, -1};
        CControlSurfaceEvents::colorToBytes(c.rgb, bytes);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(bytes[i], c.bytes[i]) << i;
    }
}

// \name Read-outs under the pointer

struct PointerCase
{
    const char* name;
    double x;
    double y;
};

// Positions are control pixels with y running downwards. The corners use 1000 and 500, the last
// column and row of a 1001 x 501 view, where the axis fractions reach exactly 0 or 1.
const PointerCase kPointerCases[] = {
    {"TopLeft", 0.0, 0.0},     {"Middle", 500.0, 250.0},    {"BottomRight", 1000.0, 500.0},
    {"Quarter", 250.0, 125.0}, {"Kilohertz", 700.0, 400.0}, {"Low", 40.0, 333.0},
};

class PointerReadoutTest : public ReadoutTest, public testing::WithParamInterface<PointerCase>
{
};

TEST_P(PointerReadoutTest, FrequencyNoteAndGainFollowTheInverseAxisMapping)
{
    const PointerCase& c = GetParam();
    open(R"(is-gain-shown="true")");
    // A band out of the way: the read-outs follow the pointer, not a point.
    setBands({5000.0}, {20.0});
    hover(c.x, c.y);
    // With no hovered band the read-outs must come from the pointer. If a band were hit, its own
    // place would be read and the expectations below would not apply.
    ASSERT_EQ(cs->pointFocus.hoveredPoint, CPointRef{});
    readouts();
    // The plot spans 1001 x 501 pixels: 1000 and 500 steps.
    const double fx = c.x / 1000.0, fy = 1.0 - c.y / 500.0;
    // The vertical fraction is flipped because pixels count down and gain counts up. The "Quarter"
    // case has y = 125, so fy = 1 - 125 / 500 = 0.75, three quarters of the way up the gain range.
    const double f = freqAt(fx);
    double value = 0.0, tolerance = 0.0;
    const std::string x = text(cs, "curpos-x");
    ASSERT_TRUE(parseReadout(x, value, tolerance)) << x;
    EXPECT_NEAR(value, f, tolerance) << x;
    // The note is worked out from the exact frequency, not from the parsed text, whose rounding
    // could shift the detune by some cents.
    const MidiNote midi = midiNote(f);
    EXPECT_EQ(text(cs, "curpos-note"), midi.name);
    EXPECT_EQ(text(cs, "curpos-detune"), std::to_string(midi.cents));
    const std::string y = text(cs, "curpos-y");
    ASSERT_TRUE(parseReadout(y, value, tolerance)) << y;
    EXPECT_NEAR(value, gainAt(fy), tolerance) << y;
    EXPECT_EQ(cs->getAttrDouble("curpos-y-opacity"), 1.0);
    EXPECT_EQ(cs->getAttrInt("curpos-hide-labels"), 0);
    EXPECT_EQ(cs->getAttrInt("curpos-hide-spectrum"), 0);
    // The lines cross at the pointer: the vertical one a pixel wide and the
    // view's height, the horizontal one a pixel high and the view's width.
    const CPixelRect vertical = clipRect(cs->displayModel.crosshairClips[1]);
    // Entry 0 of crosshairClips is the horizontal line and entry 1 the vertical one. Their areas
    // are in window pixels, so the control's origin is added to the pointer position below.
    const CPixelRect horizontal = clipRect(cs->displayModel.crosshairClips[0]);
    EXPECT_EQ(vertical.x, int32_t(std::lround(origin[0] + c.x)));
    EXPECT_EQ(vertical.width, 1);
    EXPECT_EQ(vertical.height, 501);
    EXPECT_EQ(horizontal.y, int32_t(std::lround(origin[1] + c.y)));
    EXPECT_EQ(horizontal.height, 1);
    EXPECT_EQ(horizontal.width, 1001);
}

INSTANTIATE_TEST_SUITE_P(Cases, PointerReadoutTest, testing::ValuesIn(kPointerCases),
                         [](const testing::TestParamInfo<PointerCase>& i)
                         { return std::string(i.param.name); });

TEST_F(ReadoutTest, TheCrosshairLinesArePaintedAtThePointer)
{
    open(R"(is-crosshair-shown="true")");
    auto* palette = objectAs<CGreyPalette>(editor.root->findObject(CString("ui.palette")));
    auto* shared = objectAs<CWindowSharedData>(editor.root->findObject(CString("ui.window-shared-data")));
    ASSERT_NE(palette, nullptr);
    ASSERT_NE(shared, nullptr);
    // The line gets a colour of the test's own, so the comparison does not depend on the default
    // palette. The colours are then flagged as changed by hand, because the palette was edited
    // directly.
    palette->name("CrosshairLine", 250, 30, 60);
    cs->colors()->isChanged = true;
    // No band: only the lines are painted.
    setBands({}, {});
    // One place inside the plot and two opposite corners, where the lines run along the outermost
    // pixel row and column and a one-pixel shift would push them out of the bitmap.
    const struct
    {
        double x;
        double y;
    } places[] = {{300.0, 200.0}, {0.0, 500.0}, {1000.0, 0.0}};
    for (const auto& at : places)
    {
        hover(at.x, at.y);
        readouts();
        // The frame is prepared and the shared prepare pass run before anything is drawn;
        // drawSector below is called directly, without a window's paint cycle around it.
        ASSERT_TRUE(cs->prepareFrame());
        shared->runPreparePass(0);
        CLinearBitmapDC got;
        ASSERT_EQ(got.setSize(1001, 501, true), nullptr);
        // Both bitmaps are cleared to the same value, so pixels that neither side paints compare
        // as equal and a stray pixel counts as a difference.
        std::memset(got.pixels(), 0, size_t(got.stride()) * got.height());
        CSector sector;
        sector.windowWidth = sector.extentWidth = 1001;
        sector.windowHeight = sector.extentHeight = 501;
        sector.clipRect = CRectI{0, 0, 1001, 501};
        CRectI clip;
        // The sector first spans the whole view and is then narrowed to the visible part of the
        // control's clip 1. The assertion fails if that clip does not meet the sector, in which
        // case nothing would be drawn.
        ASSERT_TRUE(getClipInSector(cs->clip(1)->visibleArea, sector, clip));
        sector.clipRect = clip;
        sector.currentTarget = &got;
        cs->drawSector(sector);

        CLinearBitmapDC want;
        ASSERT_EQ(want.setSize(1001, 501, true), nullptr);
        std::memset(want.pixels(), 0, size_t(want.stride()) * want.height());
        const CColor& line = *palette->named["CrosshairLine"];
        // Builds the expected picture from two one-pixel rectangles given as x, y, width and
        // height. The crossing pixel is filled twice with the same colour at alpha 255.
        want.fillRect(CRectI{0, int(at.y), 1001, 1}, line, 255, 1.0);
        want.fillRect(CRectI{int(at.x), 0, 1, 501}, line, 255, 1.0);
        int differ = 0;
        for (int y = 0; y < 501; ++y)
            for (int x = 0; x < 1001; ++x)
                differ += got.row(y)[x] != want.row(y)[x];
        EXPECT_EQ(differ, 0) << at.x << " " << at.y;
        // The crossing pixel must hold some colour. Without this, two blank bitmaps would compare
        // as equal and the test would pass with no line at all.
        EXPECT_NE(got.row(int(at.y))[int(at.x)], 0u);
    }
}

TEST_F(ReadoutTest, TheHoveredBandIsReadAndLeavingHidesTheReadouts)
{
    open(R"(is-gain-shown="true")");
    setBands({1000.0}, {6.0});
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    // A little off the band's centre: the band's own place is read.
    hover(x + 2.0, y - 2.0);
    // The offset has to be small enough to still hit the band yet large enough to show in the
    // text: two pixels to the right is about 1014 Hz, and two pixels up is about 0.2 dB more than
    // the band's 6 dB.
    ASSERT_EQ(cs->pointFocus.hoveredPoint, (CPointRef{0, 0}));
    readouts();
    double value = 0.0, tolerance = 0.0;
    ASSERT_TRUE(parseReadout(text(cs, "curpos-x"), value, tolerance));
    EXPECT_NEAR(value, 1000.0, tolerance);
    EXPECT_EQ(text(cs, "curpos-note"), "B5");
    ASSERT_TRUE(parseReadout(text(cs, "curpos-y"), value, tolerance));
    EXPECT_NEAR(value, 6.0, tolerance);

    ASSERT_EQ(chainText(cs->onMouseExit()), "");
    readouts();
    EXPECT_EQ(cs->getAttrInt("curpos-hide-labels"), 1);
    EXPECT_EQ(cs->getAttrInt("curpos-hide-spectrum"), 1);
    // A hidden line keeps its clip but with an empty area, so either dimension being zero counts
    // as hidden.
    for (int32_t clip : cs->displayModel.crosshairClips)
    {
        const CPixelRect r = clipRect(clip);
        EXPECT_TRUE(r.width == 0 || r.height == 0) << clip;
    }
    // The texts keep their last values.
    EXPECT_EQ(text(cs, "curpos-note"), "B5");
}

TEST_F(ReadoutTest, GainTextOnlyWithTheSettingOrTheCommandKey)
{
    open();
    // Parks the band in the bottom right corner, far from the pointer, so that it is not hovered.
    setBands({20000.0}, {-24.0});
    hover(500.0, 250.0);
    readouts();
    EXPECT_EQ(text(cs, "curpos-y"), "");
    EXPECT_EQ(cs->getAttrDouble("curpos-y-opacity"), 0.0);
    // The pointer does not move between the two updates, so the change in the gain text can come
    // from the modifier alone. It is reset at the end, as the injector would otherwise keep
    // reporting the key as held.
    editor.context->injector().setModifiers(platform::kModCommand);
    readouts();
    EXPECT_NE(text(cs, "curpos-y"), "");
    EXPECT_EQ(cs->getAttrDouble("curpos-y-opacity"), 1.0);
    editor.context->injector().setModifiers(0);
}

TEST_F(ReadoutTest, NothingExportedLeavesNoLines)
{
    open("", "", "", "");
    setBands({1000.0}, {0.0});
    hover(500.0, 250.0);
    // Seeds the attribute with a marker. It survives the update, which shows that without an
    // export the text is not even overwritten with an empty one.
    ASSERT_EQ(chainText(cs->setAttr(CString("curpos-x"), CString("kept"), true)), "");
    readouts();
    EXPECT_EQ(text(cs, "curpos-x"), "kept");
    for (int32_t clip : cs->displayModel.crosshairClips)
    {
        const CPixelRect r = clipRect(clip);
        EXPECT_TRUE(r.width == 0 || r.height == 0) << clip;
    }
}

struct AlignmentCase
{
    const char* name;
    // The alignment set before the update. It matters because a pointer far from the edge leaves
    // the current side as it is, so the result depends on where the read-out was.
    const char* before;
    double pointerY;
    const char* after;
    // With the fixed setting the result is "top" in both cases, whatever the earlier side and the
    // pointer's place.
    bool fixed;
};

// The crosshair's window y is pointerY · 501 / 500 in a 501-pixel view.
const AlignmentCase kAlignmentCases[] = {
    {"BottomNear", "bottom", 471.0, "top", false},   // 29 px above the bottom
    {"BottomFar", "bottom", 469.0, "bottom", false}, // 31 px
    {"TopNear", "top", 29.0, "bottom", false},       // 29 px below the top
    {"TopFar", "top", 31.0, "top", false},           {"FixedBottom", "bottom", 250.0, "top", true},
    {"FixedTop", "top", 10.0, "top", true},
};

class AlignmentTest : public ReadoutTest, public testing::WithParamInterface<AlignmentCase>
{
};

TEST_P(AlignmentTest, SwitchesWithin30PixelsOfTheVisibleEdge)
{
    const AlignmentCase& c = GetParam();
    open(c.fixed ? R"(is-readout-position-fixed="true")" : "");
    setBands({20000.0}, {-24.0});
    ASSERT_EQ(chainText(cs->setAttr(CString("curpos-alignment"), CString(c.before), true)), "");
    hover(500.0, c.pointerY);
    readouts();
    // For "BottomNear", 471 · 501 / 500 is about 471.9, which leaves 29.1 pixels to the bottom and
    // flips the read-out to the top. For "BottomFar", 469 gives about 469.9 and 31.1 pixels, so it
    // stays.
    EXPECT_EQ(text(cs, "curpos-alignment"), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlignmentTest, testing::ValuesIn(kAlignmentCases),
                         [](const testing::TestParamInfo<AlignmentCase>& i)
                         { return std::string(i.param.name); });

TEST_F(ReadoutTest, ActiveColourOfTheCurrentBand)
{
    open(R"(colorized-bands-enable="true")");
    setBands({20.0, 1000.0}, {0.0, 0.0});
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    // The click makes band 0 the current one; the active colour belongs to the current band, not
    // to the one under the pointer.
    click(x, y);
    ASSERT_EQ(cs->currentSelection()->currentPoint, (CPointRef{0, 0}));
    refresh();
    readouts();
    // Hue 0 at the view's left edge.
    EXPECT_EQ(text(cs, "curpos-active-color"), "#ff0000");
    EXPECT_EQ(cs->getAttrInt("curpos-hide-values"), 0);
    EXPECT_EQ(cs->getAttrInt("curpos-hide-td-values"), 1);

    CAttrValue off;
    off.setInt(0);
    ASSERT_EQ(chainText(cs->attrColorizedBandsEnable(off)), "");
    readouts();
    std::string name;
    // The display point is found by its reference, since its position in the list need not match
    // the band's index. With colourising off, the read-out must repeat the colour name stored
    // there.
    for (int i = 0; i < cs->displayModel.displayPoints.count(); ++i)
        if (cs->displayModel.displayPoints[i].ref == CPointRef{0, 0})
            name = cs->displayModel.displayPoints[i].colorName.toNarrow().c_str();
    EXPECT_EQ(text(cs, "curpos-active-color"), name);
    // Proves that the read-out followed the switch: it no longer shows the hue taken from the
    // band's place.
    EXPECT_NE(name, "#ff0000");
}

// \name Spectrum difference

class SpectrumDifferenceTest : public ReadoutTest
{
protected:
    // Two spectra over the control, flat at the given levels.
    void openWithSpectra(double firstDb, double secondDb)
    {
        // Both spectra share these attributes and cover the same 1001 x 501 area as the control,
        // so a column under the pointer means the same frequency in each. The level range of -120
        // to 0 dB contains every level used by the tests.
        const std::string spectrum =
            R"(color-swatch="ui.swatch" group-selector="ui.selector" min-max="ui.levels"
            min-max-freq="ui.mm-x" is-static="true" placement="overlay" width="1001" height="501")";
        const std::string lists = R"(<ui:value-list-manual _name="audio-channel-list"/>
            <ui:value-list-manual _name="audio-channel-names"/><ui:value-list-manual _name="audio-group-name"/>)";
        open(R"(spectrum-container="ui.top.specs")",
             R"(<ui:min-max _name="levels" min="-120" max="0" scale-power="1"/>
                <ui:param-group-selector _name="selector" interface-client="ui.interface-client" group-index="0"/>)",
             R"(<test:bare-spectrum-container _name="specs" placement="overlay" width="1001" height="501">
                <ui:spectrum _name="first" )" +
                 spectrum + ">" + lists + R"(</ui:spectrum><ui:spectrum _name="second" )" + spectrum + ">" +
                 lists + "</ui:spectrum></test:bare-spectrum-container>");
        container = objectAs<CSpectrumContainer>(editor.root->findObject(CString("ui.top.specs")));
        ASSERT_NE(container, nullptr);
        CSpectrum* first = objectAs<CSpectrum>(editor.root->findObject(CString("ui.top.specs.first")));
        CSpectrum* second = objectAs<CSpectrum>(editor.root->findObject(CString("ui.top.specs.second")));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        fill(first, firstDb);
        fill(second, secondDb);
        // Fills the slot by hand, since the bare container does not run CSpectrumContainer's own
        // set-up. Primary is the spectrum subtracted and secondary the one it is subtracted from.
        container->mainSlot().primary = first;
        container->mainSlot().secondary = second;
    }
    static void fill(CSpectrum* s, double db)
    {
        s->setChannelCount(1);
        CAudioVizDataSpectrum& f = s->curve(0).frames[0];
        f.sampleRate = 48000;
        f.fftLength = 2048;
        // A real transform of 2048 samples has 2048 / 2 + 1 = 1025 bins, counting both zero and
        // the Nyquist frequency. All get the same amplitude, so the level does not depend on the
        // column.
        f.setBinCount(1025);
        for (int k = 0; k < 1025; ++k)
            f.bins[k] = amplitude(db);
        // Marks the frame as present and then invalidates the curve, so that the prepareDraw call
        // below has to compute it from the new bins.
        s->curve(0).hasFrame.data()[0] = 1;
        s->invalidateCurves();
        // Computes the curve; without a palette colour it draws nothing, which does not matter here.
        (void)s->prepareDraw();
        ASSERT_TRUE(s->hasData());
        // Confirms the prepared level at one column before any difference is tested, so a later
        // mismatch points to the subtraction or its text and not to this set-up.
        double level = 0.0;
        ASSERT_TRUE(s->getLevelAtColumn(500, level));
        ASSERT_NEAR(level, db, 1e-9);
    }
    // Points into the editor's object tree and does not own the container; each openWithSpectra()
    // call looks it up again.
    CSpectrumContainer* container = nullptr;
};

TEST_F(SpectrumDifferenceTest, TheSecondSpectrumMinusTheFirstUnderThePointer)
{
    const struct
    {
        double first;
        double second;
        // Second minus first, with one decimal: -24 - (-30) gives "6.0". Swapping the two levels
        // flips the sign, which catches a subtraction done the wrong way round.
        const char* delta;
    } cases[] = {
        {-30.0, -24.0, "6.0"}, {-24.0, -30.0, "-6.0"}, {-40.0, -40.0, "0.0"}, {-50.0, -37.5, "12.5"}};
    for (const auto& c : cases)
    {
        openWithSpectra(c.first, c.second);
        // Columns near both edges and in the middle must agree, since the spectra are flat.
        for (double x : {3.0, 500.0, 990.0})
        {
            hover(x, 200.0);
            ASSERT_EQ(chainText(cs->updateSpectrumDifference()), "");
            EXPECT_EQ(text(cs, "curpos-db-delta"), c.delta) << x;
            EXPECT_EQ(cs->getAttrDouble("curpos-db-delta-opacity"), 1.0);
        }
        // Outside the read-out is dimmed and keeps its text.
        ASSERT_EQ(chainText(cs->onMouseExit()), "");
        ASSERT_EQ(chainText(cs->updateSpectrumDifference()), "");
        EXPECT_EQ(cs->getAttrDouble("curpos-db-delta-opacity"), 0.0);
        EXPECT_EQ(text(cs, "curpos-db-delta"), c.delta);
        // Closes the editor so that the next round can open a new one in the same test. The test
        // framework calls TearDown once more at the end, so it has to cope with running again when
        // nothing is open.
        TearDown();
    }
}

TEST_F(SpectrumDifferenceTest, WithoutSecondSpectrumDataNothingIsShown)
{
    openWithSpectra(-30.0, -24.0);
    // Kept so that the slot can be restored before the fixture takes the editor down.
    CSpectrum* second = container->mainSlot().secondary;
    container->mainSlot().secondary = nullptr;
    hover(500.0, 200.0);
    ASSERT_EQ(chainText(cs->updateSpectrumDifference()), "");
    EXPECT_EQ(cs->getAttrDouble("curpos-db-delta-opacity"), 0.0);
    EXPECT_EQ(text(cs, "curpos-db-delta"), "");
    container->mainSlot().secondary = second;
}

// \name Named events

TEST_F(ReadoutTest, ColorizedBandsEnableSendsOnlyOnAChange)
{
    open("", R"(<test:event-counter _name="counter"/>)");
    auto* counter = objectAs<CEventCounter>(editor.root->findObject(CString("ui.counter")));
    ASSERT_NE(counter, nullptr);
    // Has the counter's "seen" event raised whenever the control sends its change event.
    counter->listenObject(cs->getFullName(), CString("colorized-bands-enable-changed"), CString("seen"));
    const struct
    {
        int value;
        bool simpleXY;
        bool enabled;
        // The running total of events after the step, not the number sent by it. Repeating a value
        // must leave it unchanged.
        int events;
    } steps[] = {
        {1, false, true, 1}, {1, false, true, 1}, {0, false, false, 2}, {0, false, false, 2},
        {1, false, true, 3}, {1, true, false, 4}, {1, true, false, 4},
    };
    for (const auto& s : steps)
    {
        // The mode is set directly and takes effect when the attribute is next applied. In the
        // simple mode a request for 1 results in off, which counts as a change the first time
        // (event 4) and not the second.
        cs->editSettings.isSimpleXyParamMode = s.simpleXY;
        CAttrValue v;
        v.setInt(s.value);
        ASSERT_EQ(chainText(cs->attrColorizedBandsEnable(v)), "");
        // Events are queued, so they have to be delivered before the counter is read.
        editor.deliver();
        EXPECT_EQ(cs->modes.colorizedBandsEnable, s.enabled) << s.value << s.simpleXY;
        EXPECT_EQ(counter->count, s.events) << s.value << s.simpleXY;
    }
    cs->editSettings.isSimpleXyParamMode = false;
}

TEST_F(ReadoutTest, CopyGroupPutsTheCurrentGroupsBandsIntoTheTarget)
{
    open();
    // The target is a second group, so the client must offer at least two.
    ASSERT_GE(editor.client->groupCount(), 2u);
    setBands({100.0, 1000.0, 5000.0}, {3.0, -6.0, 9.0});
    const double countBefore = audioItem(w, "eq.band-count", 0, 1);
    const double freqBefore = audioItem(w, "eq.freq", 0, 1);
    // The target must not already hold three bands, or a copy that did nothing would pass. A
    // missing item reads as NaN, which also differs from 3.
    ASSERT_NE(countBefore, 3.0);
    CAttrMap args;
    args["text"].setText("2");
    // The text counts groups from one while audioItem counts from zero, so "2" means the group
    // read with index 1.
    ASSERT_EQ(chainText(cs->runEvent(CString("copy-group"), args)), "");
    editor.deliver();
    EXPECT_EQ(audioItem(w, "eq.band-count", 0, 1), 3.0);
    for (int band = 0; band < 3; ++band)
    {
        // The stored items are compared as they are. The gain is a linear factor and thus
        // positive, so it can serve as the base of its own relative tolerance.
        const double f = audioItem(w, "eq.freq", band, 0), g = audioItem(w, "eq.gain", band, 0);
        EXPECT_NEAR(audioItem(w, "eq.freq", band, 1), f, f * 1e-9) << band;
        EXPECT_NEAR(audioItem(w, "eq.gain", band, 1), g, g * 1e-9) << band;
    }
    // One layer: one entry, named for the target group, and undone as one.
    const std::vector<std::string> entries = newEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].find(std::string("(") + editor.client->getElementText(1).toNarrow().c_str() + ")"),
              std::string::npos)
        << entries[0];
    undoLast(w);
    editor.deliver();
    // NaN: the group held no such item.
    const auto same = [](double a, double b)
    {
        // NaN never equals itself, so a plain comparison would fail for an item that was absent
        // both before the copy and after the undo.
        return (std::isnan(a) && std::isnan(b)) || a == b;
    };
    EXPECT_TRUE(same(audioItem(w, "eq.band-count", 0, 1), countBefore));
    EXPECT_TRUE(same(audioItem(w, "eq.freq", 0, 1), freqBefore));
}

// A group list hands its item whole ("name;N"): the number after the ';'
// names the target, as a bare number does.
TEST_F(ReadoutTest, CopyGroupTakesAListItemsNumber)
{
    open();
    ASSERT_GE(editor.client->groupCount(), 2u);
    setBands({100.0, 1000.0, 5000.0}, {3.0, -6.0, 9.0});
    ASSERT_NE(audioItem(w, "eq.band-count", 0, 1), 3.0);
    CAttrMap args;
    args["text"].setText("Side;2");
    ASSERT_EQ(chainText(cs->runEvent(CString("copy-group"), args)), "");
    editor.deliver();
    EXPECT_EQ(audioItem(w, "eq.band-count", 0, 1), 3.0);
    for (int band = 0; band < 3; ++band)
    {
        const double f = audioItem(w, "eq.freq", band, 0);
        EXPECT_NEAR(audioItem(w, "eq.freq", band, 1), f, f * 1e-9) << band;
    }
    EXPECT_EQ(newEntries().size(), 1u);
}

class PopupResultTest : public ReadoutTest
{
protected:
    void openWithTypes()
    {
        open("", R"(<ui:value-list-manual _name="types"/>)");
        CValueList* list = bindTypeList();
        ASSERT_NE(list, nullptr);
        // The number of items that precede the filter types in the popup list. An index of head +
        // n picks type n, and smaller indices reach the leading items, such as the one that
        // removes a band.
        head = list->headCount();
        setBands({100.0, 1000.0, 5000.0}, {0.0, 0.0, 0.0});
    }
    void choose(int index)
    {
        CAttrMap args;
        args["index"].setInt(index);
        ASSERT_EQ(chainText(cs->runEvent(CString("popup-result"), args)), "");
        editor.deliver();
    }
    int head = 0;
};

TEST_F(PopupResultTest, AChosenTypeGoesToEverySelectedBandOneEntryEach)
{
    openWithTypes();
    selectBands({0, 2});
    choose(head + 3);
    EXPECT_EQ(audioItem(w, "eq.type", 0), 3.0);
    EXPECT_EQ(audioItem(w, "eq.type", 1), 1.0);
    EXPECT_EQ(audioItem(w, "eq.type", 2), 3.0);
    // Each selected band gets its own history entry, so the single undo below takes back band 2,
    // the last one changed, and leaves band 0 at type 3.
    EXPECT_EQ(newEntries().size(), 2u);
    undoLast(w);
    editor.deliver();
    EXPECT_EQ(audioItem(w, "eq.type", 2), 1.0);
    EXPECT_EQ(audioItem(w, "eq.type", 0), 3.0);
}

TEST_F(PopupResultTest, TheRemoveItemRemovesTheFirstSelectedBandOnly)
{
    // Unlike the Delete key, which takes every selected band.
    openWithTypes();
    selectBands({1, 2});
    // The remove item sits two places before the first type. Only the count and the shifted second
    // band are checked, because band 2 of the selection has to survive.
    choose(head - 2);
    EXPECT_EQ(audioItem(w, "eq.band-count", 0), 2.0);
    // Band 1 went; the old band 2 is now band 1.
    EXPECT_NEAR(audioItem(w, "eq.freq", 1), 5000.0, 1e-6);
    EXPECT_EQ(newEntries().size(), 1u);
}

TEST_F(PopupResultTest, OtherLeadingItemsChangeNothing)
{
    openWithTypes();
    selectBands({0});
    // The two neighbours of the remove item are leading items as well; choosing them must neither
    // alter a band nor leave an entry in the history.
    choose(head - 1);
    choose(head - 3);
    EXPECT_EQ(audioItem(w, "eq.band-count", 0), 3.0);
    EXPECT_EQ(audioItem(w, "eq.type", 0), 1.0);
    EXPECT_TRUE(newEntries().empty());
}

// \name Keys

class KeyTest : public PopupResultTest
{
protected:
    // The key as the window hands it over; false when the control leaves it.
    bool key(int32_t code, unsigned flags = 0)
    {
        // The control is asked first, with the Ctrl state alone; Shift does not decide whether a
        // key is taken and travels with the event. A refused key returns here without any event
        // being run.
        if (!cs->takesKey(code, (flags & kCtrl) != 0))
            return false;
        CAttrMap a;
        a["keycode"].setInt(code);
        a["is-shift"].setInt((flags & kShift) ? 1 : 0);
        a["is-ctrl"].setInt((flags & kCtrl) ? 1 : 0);
        EXPECT_EQ(chainText(cs->runEvent(CString("key-press"), a)), "");
        editor.deliver();
        // Brings the displayed points up to date, so that the next key or read-back starts from
        // the moved bands.
        refresh();
        return true;
    }
};

constexpr int32_t kDelete = 0xE003, kBackspace = 0xE004, kLeftKey = 0xE00B, kRightKey = 0xE00C,
                  kUpKey = 0xE00D, kDownKey = 0xE00E;

TEST_F(KeyTest, DeleteRemovesEverySelectedBandAsOneEntry)
{
    openWithTypes();
    selectBands({0, 2});
    ASSERT_TRUE(key(kDelete));
    EXPECT_EQ(audioItem(w, "eq.band-count", 0), 1.0);
    EXPECT_NEAR(freq(0), 1000.0, 1e-6);
    // One entry for both bands, so the single undo below restores all three. The popup's type
    // change, in contrast, writes one entry per band.
    EXPECT_EQ(newEntries().size(), 1u);
    undoLast(w);
    editor.deliver();
    EXPECT_EQ(audioItem(w, "eq.band-count", 0), 3.0);
}

TEST_F(KeyTest, KeysTheCurveDoesNotUseAreLeft)
{
    openWithTypes();
    // Nothing selected: not even Delete and the arrows.
    for (int32_t code : {kDelete, kLeftKey, kUpKey})
    {
        EXPECT_FALSE(key(code)) << code;
    }
    selectBands({1});
    for (int32_t code : {kBackspace, int32_t('a'), int32_t(' '), 0xE001, 0xE005, 0xE006})
    {
        EXPECT_FALSE(key(code)) << code;
    }
    // Keys that are taken on their own are refused with Ctrl held, even though a band is selected.
    EXPECT_FALSE(key(kDelete, kCtrl));
    EXPECT_FALSE(key(kRightKey, kCtrl));
    EXPECT_EQ(audioItem(w, "eq.band-count", 0), 3.0);
    EXPECT_TRUE(newEntries().empty());
}

struct ArrowCase
{
    const char* name;
    int32_t code;
    unsigned flags;
    // A difference in log10 of the frequency, as the axis is logarithmic: 0.03 multiplies by about
    // 1.07, so 100 Hz becomes about 107 Hz.
    double decades; // of the frequency, per press
    double db;      // of the gain, per press
};

// The plot spans three decades and 48 dB; a press moves a hundredth of it,
// Shift a share of that by the fixture's "shift-key-precision" of 0.25
// (1 / (1.5 (20/3)^0.25)).
const double kFine = 1.0 / (1.5 * std::pow(20.0 / 3.0, 0.25));
// kFine is about 0.415, so a press with Shift moves by about 0.0124 decades or 0.2 dB. The sign
// gives the direction, and each case changes one axis while the other must stay put.
const ArrowCase kArrowCases[] = {
    {"Right", kRightKey, 0, 0.03, 0.0},
    {"Left", kLeftKey, 0, -0.03, 0.0},
    {"Up", kUpKey, 0, 0.0, 0.48},
    {"Down", kDownKey, 0, 0.0, -0.48},
    {"ShiftRight", kRightKey, kShift, 0.03 * kFine, 0.0},
    {"ShiftDown", kDownKey, kShift, 0.0, -0.48 * kFine},
};

class ArrowKeyTest : public KeyTest, public testing::WithParamInterface<ArrowCase>
{
};

TEST_P(ArrowKeyTest, TheSelectedBandsMoveOneStepEach)
{
    const ArrowCase& c = GetParam();
    openWithTypes();
    // The bands start far enough from the edges that three presses cannot reach one; 3 dB plus
    // three steps of 0.48 ends at 4.44. A stop at the edge would break the fixed step per press.
    setBands({100.0, 1000.0, 5000.0}, {3.0, -6.0, 0.0});
    selectBands({0, 1});
    for (int press = 1; press <= 3; ++press)
    {
        ASSERT_TRUE(key(c.code, c.flags));
        // Measures from the starting value after each press, so a step that is slightly off adds
        // up and shows by the third.
        EXPECT_NEAR(std::log10(freq(0) / 100.0), press * c.decades, 1e-9) << press;
        EXPECT_NEAR(std::log10(freq(1) / 1000.0), press * c.decades, 1e-9) << press;
        EXPECT_NEAR(gainDb(0), 3.0 + press * c.db, 1e-9) << press;
        EXPECT_NEAR(gainDb(1), -6.0 + press * c.db, 1e-9) << press;
    }
    // The band not selected stays. Quick presses may share one undo entry
    // (the history groups quick edits); undo goes back a whole step at least.
    EXPECT_NEAR(freq(2), 5000.0, 1e-9);
    EXPECT_NEAR(gainDb(2), 0.0, 1e-9);
    const size_t entries = newEntries().size();
    EXPECT_GE(entries, 1u);
    EXPECT_LE(entries, 3u);
    undoLast(w);
    editor.deliver();
    const double back = entries == 3u ? 2.0 : 0.0;
    EXPECT_NEAR(std::log10(freq(1) / 1000.0), back * c.decades, 1e-9);
    EXPECT_NEAR(gainDb(1), -6.0 + back * c.db, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Cases, ArrowKeyTest, testing::ValuesIn(kArrowCases),
                         [](const testing::TestParamInfo<ArrowCase>& i) { return i.param.name; });

TEST_F(KeyTest, ArrowsStopAtThePlotsEdge)
{
    openWithTypes();
    setBands({100.0, 1000.0, 19500.0}, {0.0, 0.0, 23.8});
    selectBands({2});
    // One press would go past both limits: 19500 Hz times 1.07 is about 20.9 kHz, and 23.8 + 0.48
    // is 24.28 dB. The band must land on the limit itself, neither beyond it nor left where it
    // was.
    ASSERT_TRUE(key(kRightKey));
    ASSERT_TRUE(key(kUpKey));
    EXPECT_NEAR(freq(2), 20000.0, 1e-6);
    EXPECT_NEAR(gainDb(2), 24.0, 1e-9);
}

// \name Auto-scroll

class AutoScrollTest : public ReadoutTest
{
protected:
    // The x axis' base view shows half its content: 2002 pixels of content.
    void openZoomed(double offset, const std::string& csAttrs = "")
    {
        open(
            R"(scroller-base-view-x="ui.top.zoom" )" + csAttrs, "",
            R"(<ui:view _name="zoom" is-scrollable="true" placement="overlay" width="1001" height="101" ratio-x="0.5" offset-x=")" +
                std::to_string(offset) + R"("/>)");
        zoom = objectAs<CView>(editor.root->findObject(CString("ui.top.zoom")));
        ASSERT_NE(zoom, nullptr);
        // The areas take their sizes from a layout pass, so it has to run before the scroll state
        // is checked. With a ratio of 0.5 the view's 1001 pixels show half of 1001 / 0.5 = 2002.
        ASSERT_EQ(editor.layout(1.0), "");
        ASSERT_TRUE(zoom->viewArea()->isScrollable());
        ASSERT_NEAR(zoom->viewArea()->totalArea().width, 2002.0, 1e-9);
    }
    // A fraction of the whole content, not pixels: 0.25 puts content pixel 500.5 at the left edge,
    // and 0.5 is the largest value at this ratio.
    double offset() { return zoom->viewArea()->value(CViewArea::kOffsetX); }
    // Runs one animation step by hand, so the tests count frames and do not depend on real time.
    void frame() { ASSERT_EQ(chainText(cs->runEvent(CString("auto-scroll-timer"))), ""); }
    CView* zoom = nullptr;
};

TEST_F(AutoScrollTest, ASelectedBandNearTheEdgeGlidesTwentyPixelsInside)
{
    enum Side
    {
        kRight, // ends 20 px inside the right edge
        kLeft,  // ends 20 px inside the left edge
        kEnd,   // the content ends first: the last offset, 1 - ratio
        kNone,  // already 20 px or more inside: nothing moves
    };
    const struct
    {
        const char* name;
        double startOffset;
        double content; // the band's place in content pixels
        Side side;
    } cases[] = {
        {"NearRight", 0.0, 996.0, kRight},
        {"NearLeft", 0.25, 0.25 * 2002.0 + 5.0, kLeft},
        {"FarRightStopsAtTheEnd", 0.0, 2001.0, kEnd},
        {"Inside", 0.1, 0.1 * 2002.0 + 500.0, kNone},
    };
    for (const auto& c : cases)
    {
        openZoomed(c.startOffset);
        setBands({freqAt(c.content / 2002.0)}, {0.0});
        double x = 0.0, y = 0.0;
        shownAt(0, x, y);
        click(x, y);
        ASSERT_EQ(cs->currentSelection()->points.count(), 1) << c.name;
        // The place is read back from the control after the click, so the target rests on what it
        // actually stores.
        const double p = cs->getPoint(CPointRef{0, 0})->x * 2002.0;
        // For "NearRight", p is 996 and the visible part ends at 1001, so the target is (996 + 20
        // - 1001) / 2002, about 0.0075. For "FarRightStopsAtTheEnd" the same sum gives about 0.51,
        // past the last offset, so 0.5 applies.
        const double target = c.side == kRight  ? (p + 20.0 - 1001.0) / 2002.0
                              : c.side == kLeft ? (p - 20.0) / 2002.0
                              : c.side == kEnd  ? 0.5
                                                : c.startOffset;
        ASSERT_NEAR(offset(), c.startOffset, 1e-12);
        // Starts the pass. It is pending even when the band is already far enough inside, and the
        // first frame then finds nothing to do.
        cs->updateScrollOffsets();
        ASSERT_EQ(cs->autoScroll.isAutoScrollPending, 1);
        frame();
        // 15 % of the way per frame.
        EXPECT_NEAR(offset(), 0.85 * c.startOffset + 0.15 * target, 1e-12) << c.name;
        int frames = 1;
        // The cap keeps a glide that never settles from hanging the test; the check after the loop
        // then reports it as still pending.
        while (cs->autoScroll.isAutoScrollPending && frames < 1000)
        {
            const double before = offset();
            frame();
            ++frames;
            EXPECT_GE(offset(), 0.0);
            EXPECT_LE(offset(), 0.5 + 1e-12);
            // The 15 % rule holds while the pass goes on. The frame that ends it may jump the
            // remaining distance to the target, so its step is left out here.
            if (cs->autoScroll.isAutoScrollPending)
            {
                EXPECT_NEAR(offset(), 0.85 * before + 0.15 * target, 1e-12) << c.name << " " << frames;
            }
        }
        EXPECT_EQ(cs->autoScroll.isAutoScrollPending, 0) << c.name;
        EXPECT_NEAR(offset(), target, 1e-9) << c.name;
        if (c.side == kNone)
        {
            EXPECT_EQ(frames, 1) << "nothing to scroll ends the pass in its first frame";
        }
        if (c.side == kRight || c.side == kLeft)
        {
            // The distance from the band to the nearer visible edge, in content pixels. It takes
            // the smaller of both sides, so one formula serves the left and the right case.
            const double inside = std::min(p - offset() * 2002.0, (offset() + 0.5) * 2002.0 - p);
            EXPECT_NEAR(inside, 20.0, 1e-6) << c.name;
        }
        TearDown();
    }
}

TEST_F(AutoScrollTest, ARubberBandAtTheEdgeScrollsAndFollowsThePointer)
{
    openZoomed(0.0, R"(is-selection-area-enabled="true")");
    // With no bands the press cannot grab one, so it begins a selection area.
    setBands({}, {});
    CAttrMap press = event(100.0, 20.0, kLeft);
    ASSERT_EQ(chainText(cs->onMousePress(press)), "");
    ASSERT_EQ(cs->selectionArea.isSelectionArea, 1);
    CAttrMap move = event(995.0, 300.0, kLeft);
    ASSERT_EQ(chainText(cs->onMouseMove(move)), "");
    // 995 of the control's 1001 pixels is far past the visible half of the
    // 2002-pixel content: the target is the last offset, 1 - ratio.
    double expected = 0.0;
    for (int i = 0; i < 40; ++i)
    {
        // The pointer stays still, so the frames alone drive the scroll. The offset follows 0.075,
        // then 0.85 · 0.075 + 0.075 = 0.13875, and so on toward 0.5.
        frame();
        expected = std::min(0.85 * expected + 0.15 * 0.5, 0.5);
        ASSERT_NEAR(offset(), expected, 1e-12) << i;
        // The area keeps reaching to the pointer, its pixel included.
        EXPECT_DOUBLE_EQ(cs->selectionArea.selectionAreaRect[0], 100.0);
        // The size is 996 - 100 = 896 by 301 - 20 = 281 control pixels. It must not change while
        // the content scrolls underneath.
        EXPECT_DOUBLE_EQ(cs->selectionArea.selectionAreaRect[2], 996.0 - 100.0);
        EXPECT_DOUBLE_EQ(cs->selectionArea.selectionAreaRect[3], 301.0 - 20.0);
    }
    CAttrMap release = event(995.0, 300.0);
    ASSERT_EQ(chainText(cs->onMouseRelease(release)), "");
    EXPECT_EQ(cs->selectionArea.isSelectionArea, 0);
    // The glide that was under way ends at its target, inside the content.
    for (int i = 0; i < 1000 && cs->autoScroll.isAutoScrollPending; ++i)
    {
        frame();
        EXPECT_LE(offset(), 0.5);
    }
    EXPECT_EQ(cs->autoScroll.isAutoScrollPending, 0);
    EXPECT_NEAR(offset(), 0.5, 1e-12);
}

// \name Update timer

TEST_F(ReadoutTest, UpdateFpsMakesChangesAndRemovesOneTimer)
{
    open(R"(timer-tag="fps-tpl")", R"(<template _name="fps-tpl" _data="true"><ui:update-timer/></template>)");
    // The control names its timer after its own full name, which is how the test finds it from the
    // root.
    const CString timerName = cs->getFullName() + CString(".update-timer");
    ASSERT_EQ(chainText(cs->setAttrInt(CString("update-fps"), 30, true)), "");
    CObject* timer = editor.root->findObject(timerName);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getAttrInt("fps"), 30);
    ASSERT_EQ(chainText(cs->setAttrInt(CString("update-fps"), 60, true)), "");
    // The same object is expected again: a new rate changes the running timer and does not create
    // a second one. A rate of 0 then removes it.
    EXPECT_EQ(editor.root->findObject(timerName), timer);
    EXPECT_EQ(timer->getAttrInt("fps"), 60);
    ASSERT_EQ(chainText(cs->setAttrInt(CString("update-fps"), 0, true)), "");
    EXPECT_EQ(editor.root->findObject(timerName), nullptr);

    ASSERT_EQ(chainText(cs->setAttr(CString("timer-tag"), CString("no-such-template"), true)), "");
    // A missing template has to be reported by name and must not leave a half-made timer behind.
    const std::string error = chainText(cs->setAttrInt(CString("update-fps"), 30, true));
    EXPECT_NE(error.find("no-such-template"), std::string::npos) << error;
    EXPECT_EQ(editor.root->findObject(timerName), nullptr);
}

// \name Through the window

// The editor's window as the host shows it: a headless view embedded at the
// desktop's top-left (desktop points are window pixels), the window's content
// view in it, and input only through the desktop's injector.
class WindowInputTest : public ReadoutTest
{
protected:
    void openWindow()
    {
        open();
        auto* top = objectAs<CView>(editor.root->findObject(CString("ui.top")));
        win = objectAs<CWindowRenderer>(editor.root->findObject(CString("ui.top.window")));
        ASSERT_NE(top, nullptr);
        ASSERT_NE(win, nullptr);
        // The sector map, the surface and the embedded view all get the same size and a scale of
        // 1, so desktop points, window pixels and control pixels coincide.
        win->sectorMap()->init(top, 1001, 501, 1.0);
        surface = std::make_unique<platform::CHeadlessSurface>(1001, 501, 1.0);
        // The renderer gets a plain pointer while the fixture owns the surface, so it must be
        // detached before the surface is destroyed.
        win->attachSurface(surface.get());
        view = editor.context->headlessWindows().createEmbeddedView(1, 1001, 501);
        content = CWindowContentView::create(*editor.context, win, false);
        content->moveToView(view.get());
        win->setContentView(content.get());
    }
    void TearDown() override
    {
        // The links are undone before the objects go: the renderer lets go of the content view and
        // the surface, then the content drops the window and leaves its host view, and only then
        // are both destroyed. The base class follows last, as it takes down the editor that owns
        // the renderer. The checks allow for a test that failed before openWindow() had finished.
        if (win)
        {
            win->setContentView(nullptr);
            win->attachSurface(nullptr);
        }
        if (content)
        {
            content->clearZunWindow();
            content->moveToView(nullptr);
        }
        content.reset();
        view.reset();
        win = nullptr;
        ReadoutTest::TearDown();
    }
    platform::CInputInjector& user() { return editor.context->injector(); }

    CWindowRenderer* win = nullptr;
    std::unique_ptr<platform::CHeadlessSurface> surface;
    std::unique_ptr<platform::CPlatformView> view;
    std::unique_ptr<CWindowContentView> content;
};

TEST_F(WindowInputTest, ADraggedBandFollowsTheInverseAxisMapping)
{
    openWindow();
    setBands({1000.0}, {3.0});
    double x = 0.0, y = 0.0;
    shownAt(0, x, y);
    ASSERT_GE(x, 0.0);
    const double dx = 150.0, dy = -80.0;
    user().move(x, y);
    user().press(0);
    // Two moves instead of one: the result must depend on the whole distance, and both must end up
    // in a single history entry.
    user().drag(x + dx / 2, y + dy / 2);
    user().drag(x + dx, y + dy);
    user().release(0);
    editor.deliver();
    // The start is turned into an axis fraction and the drag added as a share of the view's 1001
    // pixels. Here 1000 Hz is at about 0.566, and 150 / 1001 adds 0.150, which comes to about 2.8
    // kHz. Subtracting the negative dy below raises the gain from 3 dB to about 10.7 dB.
    const double fx = std::log(1000.0 / kFreqMin) / std::log(kFreqMax / kFreqMin) + dx / 1001.0;
    const double fy = (3.0 - kGainMin) / (kGainMax - kGainMin) - dy / 501.0;
    EXPECT_NEAR(audioItem(w, "eq.freq", 0), freqAt(fx), freqAt(fx) * 1e-9);
    // The stored gain is a linear factor, so it is converted to decibels before the comparison.
    EXPECT_NEAR(20.0 * std::log10(audioItem(w, "eq.gain", 0)), gainAt(fy), 1e-7);
    EXPECT_EQ(newEntries(), std::vector<std::string>{"Control point position change (1)"});
    // After the release nothing of the drag may remain: no held button, no active point drag, and
    // a hide level back at zero on the desktop.
    EXPECT_EQ(cs->dragState.isButtonHeld, 0);
    EXPECT_FALSE(cs->dragState.pointDrag.isActive());
    EXPECT_EQ(editor.context->headlessDesktop().hideLevel(), 0);
    undoLast(w);
    editor.deliver();
    EXPECT_NEAR(audioItem(w, "eq.freq", 0), 1000.0, 1e-6);
}

} // namespace
