// The view's drawing against hand-computed pixels: translucency, the cross-fade
// of a colour morph, clips, tiling, image lists, lines and the gradient phase;
// and one morphing translucent view painted on parallel threads.
#include "ViewsTestSupport.h"

#include "Core/Objects/CObjectEventBridge.h"
#include "Other/Graphics/CCurveDraw.h"
#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageSet.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/CViewStateData.h"
#include "XMLCompiler.h"

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace zun;
using viewtest::CLogCapture;
using viewtest::CTestSharedData;
using zuntest::str;

namespace
{

struct Rgb
{
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The palette below hands these colours out and the expected pixels are computed from them, so
// both sides follow a change made here.
const Rgb kBackground{10, 20, 30};
const Rgb kPanel{200, 40, 0};
const Rgb kPanelHot{0, 60, 220};
const Rgb kSlot{90, 180, 250};
// Half a gradient period in seconds, about 0.4935.
const double kPiSquaredOver20 = 3.141592653589793 * 3.141592653589793 / 20.0;

// The documented rounding blend of one byte at weight o (1/32768).
int blendByte(int old, int source, int o)
{
    // From this weight, about 0.996, the source replaces the old byte completely.
    if (o >= 32640)
        return source;
    // Adding 16384, half of 32768, rounds to nearest. From 10 towards 200 at weight 16384: (190 x
    // 16384 + 16384) >> 15 = 95, which gives 105.
    const int v = old + (((source - old) * o + 16384) >> 15);
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

Rgb blend(Rgb old, Rgb source, double opacity)
{
    // Rounds the opacity to the nearest 1/32768. 0.995 becomes 32604, still below the limit of
    // 32640, so such a colour is blended and not copied.
    const int o = int(std::floor(opacity * 32768.0 + 0.5));
    return {blendByte(old.r, source.r, o), blendByte(old.g, source.g, o), blendByte(old.b, source.b, o)};
}

// Fixed colours for the names the tests use; anything else is a dark grey.
class CRgbPalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    CColor* getColor(const CString& name, double) override
    {
        // The lookup adds an empty entry for a new name, which is filled once. The map owns the
        // colours, so a returned pointer lasts as long as the palette, and asking for the same
        // name again gives the same object.
        auto& c = colours[str(name)];
        if (!c)
        {
            c = std::make_unique<CColor>();
            const Rgb rgb = name == "Panel"       ? kPanel
                            : name == "Panel_hot" ? kPanelHot
                            : name == "PanelRing" ? kSlot
                                                  : Rgb{9, 9, 9};
            c->setLinear(rgb.r, rgb.g, rgb.b);
        }
        return c.get();
    }

    std::map<std::string, std::unique_ptr<CColor>> colours;
};

// Fills its clip with colour entry 0 of its row, draws its prepared image tiled
// across from x = 5, and a line in slot 0.
class CPaintView : public CView
{
public:
    static void initHandlerTable(CClassDesc& desc) { CView::initHandlerTable(desc); }

    bool prepareDraw() override
    {
        // The list is built here and only read in draw(), which ParallelSectorsEqualSerialOnes
        // runs on four threads at once.
        if (withImage)
            prepareImageList(list, 0, false, false, nullptr, 1.0);
        return true;
    }
    void draw(CSector& sector) override
    {
        // The fill goes first, since it would cover the image and the line. Both of these are
        // placed from the top of the view's area, the image on its first row and the line two
        // pixels below, so they follow the layout.
        if (CColor* c = colors()->getColor(0))
            fillClipArea(sector, 1, *c, 255);
        if (withImage)
            drawImageList(sector, list, 5, lastTotalArea().y, 1, true, false);
        if (withLine)
            if (CColor* c = colors()->getSlotColor(0))
                drawLine(sector, 0, int32_t(lastTotalArea().y) + 2, 190, int32_t(lastTotalArea().y) + 2, *c,
                         255, 1.0);
    }

    CImageList list;
    bool withImage = false;
    bool withLine = false;
};

void registerDrawCreators()
{
    // SetUp() runs for every test, but the static initialiser registers the table only once per
    // process. The table is static as well and so stays valid afterwards.
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CRgbPalette>("test:rgb-palette"),
            creatorEntry<CPaintView>("test:paint-view"),
            kEndOfCreators,
        };
        deleteError(registerCreatorTable(table));
        return true;
    }();
    (void)once;
}

// Listeners on the test's thread run at once; nothing is posted.
class CLocalBridge : public CObjectEventBridge
{
public:
    CError* postEvent(CAttrMap&) override { return nullptr; }
};

// A sector of the window at (x, y), size w x h, whose clip is the whole sector,
// filled with the background.
std::unique_ptr<CSector> makeSector(int32_t x, int32_t y, uint32_t w, uint32_t h)
{
    auto s = std::make_unique<CSector>();
    // The bitmap must have its size before the fill at the end of this function.
    deleteError(s->context.setSize(w, h, true));
    s->windowX = x;
    s->windowY = y;
    s->windowWidth = w;
    s->windowHeight = h;
    s->clipRect = CRectI{0, 0, int32_t(w), int32_t(h)};
    // Points into the sector itself, so a sector must not be copied or moved after this. Handing
    // it around by unique_ptr keeps its address fixed.
    s->currentTarget = &s->context;
    CColor bg;
    bg.setLinear(kBackground.r, kBackground.g, kBackground.b);
    s->context.fillRect(s->clipRect, bg, 255, 1.0);
    return s;
}

Rgb pixel(const CSector& s, int x, int y)
{
    // Rows are stride() bytes apart and pixels take 4 bytes, with red first; the fourth byte is
    // not read. The coordinates are sector pixels and are not checked against the size.
    const uint8_t* p = s.context.pixels() + size_t(y) * s.context.stride() + size_t(x) * 4;
    return {p[0], p[1], p[2]};
}

// A one-row alpha-mask layer of width w, opaque at the marked columns.
std::unique_ptr<CImageLayer> maskLayer(int32_t w, std::vector<int> marked, int32_t colorIndex = 0)
{
    // Marked columns must lie within 0 to w - 1, because they index the buffer unchecked.
    std::vector<uint8_t> alpha(size_t(w), 0);
    for (int m : marked)
        alpha[size_t(m)] = 255;
    auto layer = std::make_unique<CImageLayer>();
    layer->init(colorIndex, w, 1, 0, 0, 0, 0, 0, 1, -1, alpha.data(), 8, 1.0, 0.0);
    layer->encodePixels(alpha.data(), 8);
    return layer;
}

// A set whose image 0 holds the layers (the set owns them).
std::unique_ptr<CImageSet> imageSetOf(std::vector<std::unique_ptr<CImageLayer>> layers)
{
    auto set = std::make_unique<CImageSet>();
    // Ownership passes from each unique_ptr to the image and from there to the set. The layers
    // keep the order of the vector, which the tint test relies on.
    auto* image = new CImage;
    for (auto& layer : layers)
        image->addLayer(layer.release());
    set->setImage(0, image);
    return set;
}

class ViewDrawTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because root is used below. The creators have to be
        // registered before loadView() meets their tags.
        ObjectTreeFixture::SetUp();
        viewtest::registerViewCreators();
        registerDrawCreators();
        root->setOwnEventBridge(&bridge, CThreadId::current());
    }

    // A 200 x 100 root in window "ui.win" at scale 1 (or the given one), with
    // the body; then laid out.
    void loadView(const std::string& body, double scale = 1.0)
    {
        const std::string text = std::string(R"(<doc><core:object _name="ui">
            <ui:window-shared-data _name="window-shared-data"/>
            <test:rgb-palette _name="palette"/>
            <test:window _name="win"/>
          </core:object>
          <ui:view _name="top" is-root-view="true" window="ui.win" width="200" height="100">)") +
                                 body + "</ui:view></doc>";
        const CXMLCompileResult result = compileXML(text, "test.xml");
        // A failing ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(result.ok) << result.error;
        // The loader gets just a pointer and a size, so the bytes are kept for the life of the
        // fixture.
        documents.push_back(result.bytes);
        expectOk(root->loadXMLMemory(documents.back().data(), uint32_t(documents.back().size()), true, true));
        CView* top = v("top");
        ASSERT_TRUE(top);
        // The scale is set before the layout runs, so the clips the tests read are already in
        // scaled window pixels.
        top->viewArea()->setWindowSize(scale, scale);
        expectOk(top->updateLayout());
    }

    // Returns null if the path leads nowhere or to an object that is not a CView.
    CView* v(const char* path) { return dynamic_cast<CView*>(root->findObject(path)); }
    CPaintView* paint(const char* path) { return dynamic_cast<CPaintView*>(root->findObject(path)); }
    CTestSharedData* shared()
    {
        return dynamic_cast<CTestSharedData*>(root->findObject("ui.window-shared-data"));
    }
    void frame(double t)
    {
        // The time is set before the event, since the render handlers work from it.
        shared()->frameTime = t;
        expectOk(root->findObject("ui.win")->sendEvent("render", false));
    }
    // Paints the view into the sector, its clip cut to the view's clip 1 as the
    // renderer does.
    static void paintInto(CView* view, CSector& s)
    {
        CRectI clip;
        if (!getClipInSector(view->clip(1)->visibleArea, s, clip))
            return;
        // The sector keeps the cut clip afterwards, so each sector is meant for one view only.
        s.clipRect = clip;
        view->drawSector(s);
    }
    // A view morphing from its own colour state to "hot", at fraction f.
    void morphTo(CView* view, double f)
    {
        // Starts the state change at a known time and then overwrites the fraction, so a test can
        // pick any point of the morph without running frames. The view needs a state "hot" with a
        // morph duration, or no morph becomes active.
        shared()->frameTime = 0.0;
        expectOk(view->setState("hot", false));
        ASSERT_TRUE(view->stateData()->colorMorphActive);
        view->stateData()->fraction = f;
    }

    std::vector<std::vector<uint8_t>> documents;
    CLocalBridge bridge;
};

// The %s takes the opacity. The state changes nothing but the colour state, so any difference in
// the pixels comes from the colour morph.
const char* const kMorphView = R"(<test:paint-view _name="a" placement="left" width="50" height="30"
      has-view-states="true" opacity="%s">
      <ui:view-state _name="s" state-name="hot" state-attrs="color-state" color-state="hot" morph-duration="1"/>
    </test:paint-view>)";

std::string morphView(const char* opacity)
{
    // snprintf() cuts the text at the buffer's end, so the template and opacity together must stay
    // under 1024 characters.
    char text[1024];
    std::snprintf(text, sizeof text, kMorphView, opacity);
    return text;
}

struct DrawCase
{
    const char* name;
    const char* opacity;
    double fraction; // < 0: no morph
    Rgb expected;
};

class DrawSectorTest : public ViewDrawTest, public testing::WithParamInterface<DrawCase>
{
};

TEST_P(DrawSectorTest, PaintsTheHandComputedPixel)
{
    const DrawCase& c = GetParam();
    loadView(morphView(c.opacity));
    CView* a = v("top.a");
    ASSERT_TRUE(a);
    // Placed left, the view is centred vertically: (100 - 30) / 2 = 35.
    ASSERT_EQ(a->clip(1)->visibleArea, (CPixelRect{0, 35, 50, 30}));
    // The morph has to start before prepareFrame(), which adds the colour row of the new state.
    if (c.fraction >= 0.0)
        morphTo(a, c.fraction);
    ASSERT_TRUE(a->prepareFrame());
    auto s = makeSector(0, 0, 100, 50);
    paintInto(a, *s);
    // The sector ends at row 50 and the view starts at row 35, so (10, 40) is inside it. Of the
    // two points below, one is to the right of the view and the other above it.
    EXPECT_EQ(pixel(*s, 10, 40), c.expected) << c.name;
    // Outside the view nothing changed, and the target is the sector's own again.
    EXPECT_EQ(pixel(*s, 60, 40), kBackground);
    EXPECT_EQ(pixel(*s, 10, 30), kBackground);
    EXPECT_EQ(s->currentTarget, &s->context);
}

// Expected result of painting the from-state at 1 - f and then the hot state at f on top of it. A
// share of 0.01 or less is skipped. At 0.5, red goes from 10 to 105 and then towards 0 to 53, so
// the background still shows through a little.
Rgb crossFade(Rgb under, double f)
{
    Rgb c = under;
    if (1.0 - f > 0.01)
        c = blend(c, kPanel, 1.0 - f);
    if (f > 0.01)
        c = blend(c, kPanelHot, f);
    return c;
}

// At 0.005 and 0.995 only one state is drawn, yet at its weight of 0.995 and not fully opaque. In
// the translucent case the whole cross-fade is made over a copy of the background first, and that
// result is then blended in at 0.5; applying the opacity to each state separately would give other
// values.
const DrawCase kDrawCases[] = {
    {"opaque at 0.99 paints directly", "0.99", -1.0, kPanel},
    {"0.989 goes through the opacity layer", "0.989", -1.0, blend(kBackground, kPanel, 0.989)},
    {"morph at 0.005 draws the from-state only", "1", 0.005, blend(kBackground, kPanel, 0.995)},
    {"morph at 0.5 draws both", "1", 0.5, crossFade(kBackground, 0.5)},
    {"morph at 0.995 draws the to-state only", "1", 0.995, blend(kBackground, kPanelHot, 0.995)},
    {"translucent morph", "0.5", 0.5, blend(kBackground, crossFade(kBackground, 0.5), 0.5)},
};

INSTANTIATE_TEST_SUITE_P(Cases, DrawSectorTest, testing::ValuesIn(kDrawCases));

TEST_F(ViewDrawTest, DebugAreaXorsTheViewsClip)
{
    loadView(R"(<test:paint-view _name="a" placement="left" width="50" height="30" debug-area="true"/>)");
    CView* a = v("top.a");
    ASSERT_TRUE(a->prepareFrame());
    auto s = makeSector(0, 0, 100, 50);
    paintInto(a, *s);
    // Red and green are inverted and blue is combined with 64: (200, 40, 0) becomes (55, 215, 64).
    EXPECT_EQ(pixel(*s, 10, 40), (Rgb{kPanel.r ^ 255, kPanel.g ^ 255, kPanel.b ^ 64}));
}

struct ClipRectCase
{
    double scale;
    int32_t index;
    double x, y, w, h;
    // Both rectangles are in window pixels, while x, y, w and h are layout units relative to the
    // view. Rows whose index is refused expect them empty.
    CPixelRect requested;
    CPixelRect visible;
};

class ClipRectTest : public ViewDrawTest, public testing::WithParamInterface<ClipRectCase>
{
};

TEST_P(ClipRectTest, SetsAndCutsTheClip)
{
    const ClipRectCase& c = GetParam();
    loadView(R"(<ui:view _name="a" placement="left" width="50" height="30"/>)", c.scale);
    CView* a = v("top.a");
    // Clips 0 and 1 exist already, so the first added one has index 2.
    EXPECT_EQ(a->addClip(), 2);
    const CPixelRect clip0 = a->clip(0)->visibleArea, clip1 = a->clip(1)->visibleArea;
    // The index comes from the row, but the checks look at clip 2 each time. A refused index must
    // leave it as empty as it was when added.
    a->setClipRect(c.index, c.x, c.y, c.w, c.h);
    EXPECT_EQ(a->clip(0)->visibleArea, clip0);
    EXPECT_EQ(a->clip(1)->visibleArea, clip1);
    EXPECT_EQ(a->clip(2)->requestedArea, c.requested);
    EXPECT_EQ(a->clip(2)->visibleArea, c.visible);
    a->resetClip(2);
    EXPECT_EQ(a->clip(2)->visibleArea.width, 0);
    EXPECT_EQ(a->clip(2)->requestedArea, (CPixelRect{}));
}

// The position is relative to the view at (0, 35), so 5 becomes row 40. In the second row the
// right edge 70 is cut to 50 and the bottom 85 to 65, which leaves 10 x 10. At scale 2 the edges
// 20.5 and 60.5 round to 21 and 61, so the width remains 40.
const ClipRectCase kClipRects[] = {
    {1.0, 2, 10, 5, 20, 10, {10, 40, 20, 10}, {10, 40, 20, 10}},
    // Partly outside clip 0 (0, 35, 50, 30): requested as set, visible cut.
    {1.0, 2, 40, 20, 30, 30, {40, 55, 30, 30}, {40, 55, 10, 10}},
    // Layout units: at scale 2 the view is (0, 70, 100, 60); edges round half away.
    {2.0, 2, 10.25, 5, 20, 10, {21, 80, 40, 20}, {21, 80, 40, 20}},
    // Clips 0 and 1 and an index beyond the list change nothing.
    {1.0, 0, 1, 1, 2, 2, {}, {}},
    {1.0, 1, 1, 1, 2, 2, {}, {}},
    {1.0, 9, 1, 1, 2, 2, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ClipRectTest, testing::ValuesIn(kClipRects));

TEST_F(ViewDrawTest, TilesAcrossFromTheLastGridPositionLeftOfTheSector)
{
    loadView(R"(<ui:view _name="a" placement="left" width="200" height="30"/>)");
    CView* a = v("top.a");
    CColor red;
    red.setLinear(255, 0, 0);
    // 16 wide, marked at its last column: a tile at k lights column k + 15.
    auto layer = maskLayer(16, {15});
    CLayerDraw record;
    record.set(*layer, red, false, 1.0);
    CImageList list;
    // The list is filled by hand with the address of a local record, so the record has to outlive
    // the drawing calls.
    list.blits.add(&record);
    list.count = 1;
    list.size[0] = 16;
    list.size[1] = 1;
    auto s = makeSector(100, 35, 240, 4);
    // Tiles lie at 5 + 16n, and 85 is the last such position not beyond the sector's left edge at
    // 100. Window row 36 is row 1 of the sector.
    a->drawImageList(*s, list, 5, 36, 1, true, false);
    std::vector<int> lit;
    for (int x = 0; x < 240; ++x)
        if (pixel(*s, x, 1) == (Rgb{255, 0, 0}))
            lit.push_back(x);
    // Tiles at 85, 101, ..., 325: the first reaches the sector's column 0, the
    // last ends at its right edge.
    std::vector<int> expected;
    // The tile at 325 has its marked column at window x 340, one past the sector, so the condition
    // drops it and 15 columns remain: 0, 16 and so on up to 224.
    for (int k = 85; k <= 325; k += 16)
        if (k + 15 - 100 < 240)
            expected.push_back(k + 15 - 100);
    EXPECT_EQ(lit, expected);
    EXPECT_EQ(lit.size(), 15u);
    // Only the image's row; without tiling one copy at x.
    EXPECT_EQ(pixel(*s, 0, 0), kBackground);
    auto once = makeSector(100, 35, 240, 4);
    a->drawImageList(*once, list, 110, 36, 1, false, false);
    // 110 + 15 - 100 = 25. A second tile would light column 41.
    EXPECT_EQ(pixel(*once, 25, 1), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(*once, 41, 1), kBackground);
    // A clip index outside the list draws nothing.
    auto none = makeSector(100, 35, 240, 4);
    a->drawImageList(*none, list, 110, 36, 7, false, false);
    // A negative index and one past the end are both covered here.
    a->fillClipArea(*none, -1, red, 255);
    a->highlightClip(*none, 99);
    EXPECT_EQ(pixel(*none, 25, 1), kBackground);
}

TEST_F(ViewDrawTest, AnImageListTintsOnlyItsFirstLayerWithTheGivenColour)
{
    // The bars separate the slots: slot 0 has no name, and slots 1 and 2 are both "Ring". Layer i
    // is made with colour index i, so each layer asks for its own slot.
    loadView(
        R"(<test:paint-view _name="a" placement="left" width="50" height="30" color-slots="|Ring|Ring"/>)");
    CPaintView* a = paint("top.a");
    std::vector<std::unique_ptr<CImageLayer>> layers;
    for (int i = 0; i < 3; ++i)
        layers.push_back(maskLayer(16, {0, 1}, i));
    auto set = imageSetOf(std::move(layers));
    a->setImageSet(set.get());
    CColor tint;
    tint.setLinear(1, 2, 3);
    ASSERT_TRUE(a->prepareFrame());
    a->prepareImageList(a->list, 0, false, false, &tint, 1.0);
    ASSERT_EQ(a->list.count, 3);
    // The given colour replaces the slot colour for layer 0 only.
    EXPECT_EQ(a->list.blits[0]->ramp, tint.ramp());
    CColor* ring = a->colors()->getSlotColor(1);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(a->list.blits[1]->ramp, ring->ramp());
    // Slot 2 can be compared with slot 1's ramp because the palette keeps one colour object per
    // name.
    EXPECT_EQ(a->list.blits[2]->ramp, ring->ramp());
    EXPECT_EQ(a->list.size[0], 16);
    EXPECT_EQ(a->list.size[1], 1);
    // An image index outside the set prepares nothing.
    a->prepareImageList(a->list, 1, false, false, &tint, 1.0);
    EXPECT_EQ(a->list.count, 0);
    // The set is local and is destroyed at the end of the test, while the view lives on in the
    // fixture's tree, so the view has to let go of it first.
    a->setImageSet(nullptr);
}

TEST_F(ViewDrawTest, WithoutAColourARecordDrawsNothing)
{
    loadView(R"(<test:paint-view _name="a" placement="left" width="50" height="30"/>)");
    CPaintView* a = paint("top.a");
    auto layer = maskLayer(4, {0, 1, 2, 3});
    CLayerDraw* record = nullptr;
    // Given a null record, the call creates one and stores it through the reference.
    a->prepareImageBlit(record, *layer, nullptr, false, false, 1.0);
    ASSERT_NE(record, nullptr);
    // Without a colour the record gets opacity 0, and drawLayer() then leaves the pixels
    // untouched.
    EXPECT_EQ(record->opacity, 0);
    auto s = makeSector(0, 35, 50, 30);
    s->context.drawLayer(*record, 0, 0, s->clipRect);
    EXPECT_EQ(pixel(*s, 0, 0), kBackground);
}

// Alignment for each axis, with -1 for the near edge, 0 for the centre and 1 for the far edge, and
// the window position expected. Vertically the centre is 35 + (30 - 1) / 2 = 49.5, which rounds to
// 50, and the far edge is 35 + 30 - 1 = 64.
struct AlignCase
{
    int32_t h, v;
    int32_t x, y;
};

class AlignTest : public ViewDrawTest, public testing::WithParamInterface<AlignCase>
{
};

TEST_P(AlignTest, PlacesTheImageInTheClip)
{
    loadView(R"(<ui:view _name="a" placement="left" width="50" height="30"/>)");
    CView* a = v("top.a");
    std::vector<std::unique_ptr<CImageLayer>> layers;
    layers.push_back(maskLayer(15, {0}));
    auto set = imageSetOf(std::move(layers));
    a->setImageSet(set.get());
    // Start values no row expects, so an unwritten position shows up.
    int32_t at[2] = {-7, -7};
    a->getAlignedImageCoords(0, false, GetParam().h, GetParam().v, 1, at);
    EXPECT_EQ(at[0], GetParam().x);
    EXPECT_EQ(at[1], GetParam().y);
    // Unknown clips and images leave the position as it is.
    int32_t kept[2] = {-7, -7};
    a->getAlignedImageCoords(0, false, 0, 0, 5, kept);
    a->getAlignedImageCoords(3, false, 0, 0, 1, kept);
    EXPECT_EQ(kept[0], -7);
    a->setImageSet(nullptr);
}

// Clip (0, 35, 50, 30), image 15 x 1: centre (50 - 15) / 2 = 17.5 rounds to 18.
const AlignCase kAligns[] = {{-1, -1, 0, 35}, {1, 1, 35, 64}, {0, 0, 18, 50}};

INSTANTIATE_TEST_SUITE_P(Cases, AlignTest, testing::ValuesIn(kAligns));

TEST_F(ViewDrawTest, LinesRunAlongRowsAndColumns)
{
    loadView(R"(<ui:view _name="a" placement="left" width="50" height="30"/>)");
    CView* a = v("top.a");
    CColor red;
    red.setLinear(255, 0, 0);
    auto s = makeSector(0, 0, 40, 20);
    // The end points differ in both axes, but the line stays on the row of the first point and the
    // second y is ignored. Both end columns are included.
    a->drawLine(*s, 10, 5, 20, 9, red, 255, 1.0);
    for (int x = 0; x < 40; ++x)
        EXPECT_EQ(pixel(*s, x, 5) == (Rgb{255, 0, 0}), x >= 10 && x <= 20) << x;
    EXPECT_EQ(pixel(*s, 15, 9), kBackground);
    auto col = makeSector(0, 0, 40, 20);
    // Equal x values make it a column. The end points are given from bottom to top, and the order
    // makes no difference.
    a->drawLine(*col, 10, 9, 10, 5, red, 255, 1.0);
    for (int y = 0; y < 20; ++y)
        EXPECT_EQ(pixel(*col, 10, y) == (Rgb{255, 0, 0}), y >= 5 && y <= 9) << y;
    // Below 129/32768 nothing; a ramp index past 255 draws white.
    auto faint = makeSector(0, 0, 40, 20);
    // An opacity of 128 / 32768 is one step below the lowest weight that draws.
    a->drawLine(*faint, 0, 1, 30, 1, red, 255, 128.0 / 32768.0);
    EXPECT_EQ(pixel(*faint, 5, 1), kBackground);
    a->drawLine(*faint, 0, 2, 30, 2, red, 256, 1.0);
    EXPECT_EQ(pixel(*faint, 5, 2), (Rgb{255, 255, 255}));
}

TEST_F(ViewDrawTest, PrepareFillChoosesTheMemberAndSetsTheGradientOfFilledCurves)
{
    loadView(R"(<ui:view _name="a" placement="left" width="50" height="30" draw-opacity="0.5"/>)");
    CView* a = v("top.a");
    // Pairs of x and y, so count below is a number of points and not of values. The curves hold a
    // pointer to this array, which must outlive them.
    const double points[] = {0, 40, 10, 45, 20, 50};
    CCurveDraw one;
    one.points = points;
    one.count = 1;
    a->prepareFill(one, true, true, true, true, 0.1, 0.2, 0.3);
    // A single point makes no curve, so the member that draws nothing is chosen, and the view's
    // draw-opacity of 0.5 is not applied.
    EXPECT_EQ(one.draw, &CLinearBitmap::drawNothing);
    EXPECT_EQ(one.opacity, 1.0);
    CCurveDraw fill;
    fill.points = points;
    fill.count = 3;
    a->prepareFill(fill, true, true, true, true, 0.1, 0.2, 0.3);
    EXPECT_EQ(fill.draw, &CLinearBitmap::fillSampledCurve);
    // Comes from the view's draw-opacity attribute.
    EXPECT_DOUBLE_EQ(fill.opacity, 0.5);
    // The view's total area (0, 35, 50, 30): height, then top.
    EXPECT_EQ(fill.gradient[0], 30.0);
    EXPECT_EQ(fill.gradient[1], 35.0);
    EXPECT_EQ(fill.gradient[2], 0.1);
    EXPECT_EQ(fill.gradient[3], 0.2);
    EXPECT_EQ(fill.gradient[4], 0.3);
    EXPECT_TRUE(fill.perRowOpacity);
    CCurveDraw line;
    line.points = points;
    line.count = 3;
    // With the second and third flags off, the curve is drawn as a line. The gradient values are
    // still passed in, but they are not stored.
    a->prepareFill(line, true, false, false, true, 0.1, 0.2, 0.3);
    EXPECT_EQ(line.draw, &CLinearBitmap::drawPolyline);
    EXPECT_EQ(line.gradient[0], 0.0);
    EXPECT_FALSE(line.perRowOpacity);
}

TEST_F(ViewDrawTest, GradientPhaseRunsFromZeroToOneInHalfAPeriod)
{
    loadView(R"(<ui:view _name="a" placement="left" width="50" height="30"><ui:view _name="b"/></ui:view>)");
    CView* a = v("top.a");
    // Set before the animation is switched on, because the phase is measured from that moment: the
    // frame at 3.0 gives 0.
    shared()->frameTime = 3.0;
    expectOk(a->setAttr("is-gradient-animated", "true", true));
    // The attribute was set on the parent only; the child takes it over.
    EXPECT_TRUE(v("top.a.b")->isGradientAnimated());
    frame(3.0);
    EXPECT_EQ(a->colors()->gradientPhase, 0.0);
    const double half = kPiSquaredOver20;
    frame(3.0 + half);
    EXPECT_NEAR(a->colors()->gradientPhase, 1.0, 1e-12);
    EXPECT_NEAR(half, 0.4935, 1e-4);
    // The time steps back here, and the phase follows. It depends on the frame time alone and does
    // not add up from frame to frame.
    frame(3.0 + half / 2.0);
    EXPECT_NEAR(a->colors()->gradientPhase, 0.5, 1e-12);
    expectOk(a->setAttr("is-gradient-animated", "false", true));
    frame(4.0);
    EXPECT_EQ(a->colors()->gradientPhase, 0.0);
    // Unsubscribed: a later frame changes nothing.
    a->colors()->gradientPhase = 0.25;
    frame(4.1);
    EXPECT_EQ(a->colors()->gradientPhase, 0.25);
}

// One translucent view in the middle of a cross-fade, over four sectors painted
// on four threads after the main thread's preparation, against the same view
// painted sector by sector on one thread.
TEST_F(ViewDrawTest, ParallelSectorsEqualSerialOnes)
{
    loadView(R"(<test:paint-view _name="a" placement="left" width="190" height="80" opacity="0.7"
        has-view-states="true" color-slots="Ring">
        <ui:view-state _name="s" state-name="hot" state-attrs="color-state" color-state="hot" morph-duration="1"/>
      </test:paint-view>)");
    CPaintView* a = paint("top.a");
    std::vector<std::unique_ptr<CImageLayer>> layers;
    layers.push_back(maskLayer(16, {0, 3, 7}));
    auto set = imageSetOf(std::move(layers));
    a->setImageSet(set.get());
    a->withImage = true;
    a->withLine = true;
    // Must come before prepareFrame(), which adds the "hot" colour row this morph needs.
    morphTo(a, 0.4);
    // Rows must be added by the preparation only.
    ASSERT_EQ(a->colors()->findState("hot"), -1);
    ASSERT_TRUE(a->prepareFrame());
    ASSERT_NE(a->colors()->findState("hot"), -1);
    // Compared again after painting: a row added by a painting thread would change the table while
    // the others read it.
    const int rows = a->colors()->stateNames.count();

    auto sectors = []
    {
        std::vector<std::unique_ptr<CSector>> list;
        // Four sectors of 100 x 50 cover the whole 200 x 100 root, so the view crosses all the
        // borders between them.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                list.push_back(makeSector(x * 100, y * 50, 100, 50));
        return list;
    };
    // Two separate sets with the same start content, one for each way of painting.
    auto parallel = sectors();
    auto serial = sectors();
    std::vector<std::thread> threads;
    // Each thread captures its own sector pointer by value. The view is the only thing they share,
    // and all its preparation is finished by now.
    for (auto& s : parallel)
        threads.emplace_back([a, sector = s.get()] { paintInto(a, *sector); });
    // All threads must have ended before the pixels are compared or the view is painted again.
    for (std::thread& t : threads)
        t.join();
    for (auto& s : serial)
        paintInto(a, *s);
    EXPECT_EQ(a->colors()->stateNames.count(), rows);
    // ASSERT stops at the first difference, which otherwise could be reported for up to 20000
    // pixels.
    for (size_t i = 0; i < parallel.size(); ++i)
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_EQ(pixel(*parallel[i], x, y), pixel(*serial[i], x, y)) << i << " " << x << "," << y;
    // The fill is the translucent cross-fade of the two rows.
    const Rgb fill = blend(kBackground, crossFade(kBackground, 0.4), 0.7);
    EXPECT_EQ(pixel(*serial[0], 50, 40), fill);
    // The line (slot "Ring" of each row) and the image were drawn too.
    EXPECT_NE(pixel(*serial[0], 50, 12), fill);
    // The view starts at row (100 - 80) / 2 = 10, which is the image's row. The first tile at x =
    // 5 marks columns 5, 8 and 12, so 5 is tinted and 6 below shows the plain fill. The line
    // checked above lies two rows further down, at 12.
    EXPECT_NE(pixel(*serial[0], 5, 10), fill);
    EXPECT_EQ(pixel(*serial[0], 6, 10), fill);
    // The local image set is destroyed before the view, so it is detached first.
    a->setImageSet(nullptr);
}

} // namespace
