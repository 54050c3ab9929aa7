// What the main window shows must be readable whole: every factory preset's
// name fits the header's field (or ends in an ellipsis, its first letter
// never cut), each band's number is drawn whole beside its point, and the
// band points take their own colours from the band swatch.
#include "MainWindowFixture.h"

#include "UI/Controls/CurveEditor/CControlSurface.h"
#include "UI/Controls/Panels/CCaption.h"
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Lists/CColorSwatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace
{

using namespace zun;
using namespace mainwindowtest;

constexpr const char* kNameField = "ui.main-window.header.preset.field.name";
constexpr const char* kCurveEditor = "ui.main-window.curve.plot.curve-editor";

// The factory bank's names as the header shows them (after the registry's
// "id:" prefix), stepping through the programs with the selector's own event.
std::vector<std::string> factoryNames(Editor& e)
{
    std::vector<std::string> names;
    auto* name = e.as<CReadOut>(kNameField);
    CView* selector = e.as<CView>("ui.main-window.header.preset");
    if (!name || !selector)
        return names;
    const std::string first = str(name->getAttrString("title"));
    names.push_back(first);
    for (int k = 0; k < 64; ++k)
    {
        CAttrMap none;
        EXPECT_EQ(chainText(selector->runEvent(CString("next-preset"), none)), "");
        settle(e);
        const std::string shown = str(name->getAttrString("title"));
        if (shown == first)
            break;
        names.push_back(shown);
    }
    return names;
}

// What of a pixel row-major surface differs from a second one inside a box,
// as the bounding box of the changed pixels (width 0 when none changed).
struct Ink
{
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    int width() const { return x1 < x0 ? 0 : x1 - x0 + 1; }
    int height() const { return y1 < y0 ? 0 : y1 - y0 + 1; }
};

class HeaderPresetNames : public testing::TestWithParam<double>
{
};

// Every factory name, at the header's own size: the drawn line starts and ends
// inside the field's inner borders, and a name that had to be cut keeps its
// start and ends in an ellipsis.
TEST_P(HeaderPresetNames, EachFactoryNameFitsItsFieldWithItsStartWhole)
{
    const double scale = GetParam();
    CLogLines log;
    Editor e;
    e.log = &log;
    ASSERT_EQ(e.open(scale), "");
    settle(e);
    auto* name = e.as<CReadOut>(kNameField);
    ASSERT_NE(name, nullptr);
    const std::vector<std::string> names = factoryNames(e);
    ASSERT_EQ(names.size(), 17u);
    const CAreaRect a = name->viewArea()->totalArea();
    const double left = a.x + name->viewArea()->value(CViewArea::kInnerBorderLeft);
    const double right = a.x + a.width - name->viewArea()->value(CViewArea::kInnerBorderRight);
    int cut = 0;
    CView* selector = e.as<CView>("ui.main-window.header.preset");
    for (size_t k = 0; k < names.size(); ++k)
    {
        // The field shows program k.
        ASSERT_EQ(str(name->getAttrString("title")), names[k]);
        name->wrapper()->update();
        const CTextWrapper::CParagraph& shown = name->wrapper()->paragraph(0);
        ASSERT_EQ(shown.lines.count(), 1) << names[k];
        const CTextWrapper::CLine& line = shown.lines[0];
        ASSERT_GT(line.chars.count(), 0) << names[k];
        double x = a.x + line.x;
        const double start = x;
        for (const CTextWrapper::CChar& c : line.chars)
            x += c.advance;
        EXPECT_GE(start, left - 0.01) << names[k] << " at " << scale;
        EXPECT_LE(x, right + 0.01) << names[k] << " at " << scale;
        // The first glyph is the name's first letter.
        EXPECT_EQ(line.chars[0].charIndex, 0u) << names[k];
        const CTextWrapper::CChar& last = line.chars[line.chars.count() - 1];
        bool whole = int(line.chars.count()) == int(names[k].size());
        for (int i = 0; whole && i < line.chars.count(); ++i)
            whole = line.chars[i].charIndex == uint32_t(i);
        if (!whole)
        {
            ++cut;
            // Cut names end in the font's ellipsis or in three full stops.
            const CTextWrapper::CChar& before = line.chars[std::max(0, line.chars.count() - 3)];
            const bool oneGlyph = last.charIndex > 0 && last.image != nullptr;
            EXPECT_TRUE(oneGlyph) << names[k];
            EXPECT_LE(before.charIndex, last.charIndex) << names[k];
        }
        else
            EXPECT_EQ(last.charIndex, uint32_t(names[k].size() - 1)) << names[k];
        // The field's picture for the first and a long name.
        if (k == 0 || names[k] == "Kick & Bass Separation")
        {
            int w = 0, h = 0;
            const std::string png =
                "header-name-" + std::to_string(int(std::lround(scale * 100))) + "-" + std::to_string(k);
            e.savePng(png, w, h, &a);
        }
        CAttrMap none;
        ASSERT_EQ(chainText(selector->runEvent(CString("next-preset"), none)), "");
        settle(e);
    }
    // The long names are the ones cut; the short ones stay whole.
    EXPECT_GT(cut, 0);
    EXPECT_LT(cut, 17);
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Scales, HeaderPresetNames, testing::Values(1.0, 1.5));

// \name Band points

void fourBands(zuntest::ProductInstance& w)
{
    w.set("eq.band-count", 4);
    setList(w, "eq.type", {1, 1, 1, 1});
    setList(w, "eq.freq", {80, 400, 2000, 9000});
    setList(w, "eq.gain", {2.0, 0.5, 1.5, 0.7});
    setList(w, "eq.bw", {1.0, 1.0, 1.0, 1.0});
}

class BandPoints : public testing::TestWithParam<double>
{
};

// Each band's number is drawn whole: its label's area holds the text the
// caption measures, lies inside the plot, and the painted picture has the
// number's ink (what differs from the picture with the label hidden) inside
// the label's area and as wide as the digit's glyph. Each band point takes the
// swatch colour of its band, so four bands show four colours.
TEST_P(BandPoints, NumbersAreWholeAndEachBandHasItsColour)
{
    const double scale = GetParam();
    CLogLines log;
    Editor e;
    e.log = &log;
    e.before = fourBands;
    ASSERT_EQ(e.open(scale), "");
    settle(e);
    auto* cs = e.as<CControlSurface>(kCurveEditor);
    ASSERT_NE(cs, nullptr);
    ASSERT_EQ(cs->displayModel.displayPoints.count(), 4);
    auto* swatch = e.as<CColorSwatch>("ui.band-swatch");
    ASSERT_NE(swatch, nullptr);

    // Colours: band n takes the swatch's colour n + 1 (colour 0 is a band
    // switched off's), all different.
    std::set<std::string> colours;
    for (int n = 0; n < cs->displayModel.displayPoints.count(); ++n)
    {
        const CControlSurfaceDisplayPoint& d = cs->displayModel.displayPoints[n];
        EXPECT_EQ(str(d.colorName), str(swatch->colorName(d.ref.point + 1))) << "band " << d.ref.point;
        EXPECT_NE(str(d.colorName), str(swatch->colorName(0))) << "band " << d.ref.point;
        colours.insert(str(d.colorName));
    }
    EXPECT_EQ(colours.size(), 4u);

    // The labels, by band.
    std::vector<CCaption*> labels;
    const CAreaRect editor = cs->viewArea()->totalArea();
    walk(cs,
         [&](CObject* o)
         {
             auto* c = dynamic_cast<CCaption*>(o);
             if (c && c->parent() == cs && !c->getAttrBool("is-hidden"))
                 labels.push_back(c);
         });
    ASSERT_EQ(labels.size(), 4u);
    struct Label
    {
        std::string title;
        CAreaRect area;
        double needW = 0, needH = 0;
    };
    std::vector<Label> placed;
    for (CCaption* label : labels)
    {
        Label l{str(label->getAttrString("title")), label->viewArea()->totalArea()};
        label->measureText(l.needW, l.needH, false);
        placed.push_back(l);
    }
    int w = 0, h = 0;
    const std::vector<uint32_t> shown = e.paint(w, h);
    int pngW = 0, pngH = 0;
    e.savePng("band-points-" + std::to_string(int(std::lround(scale * 100))), pngW, pngH, &editor);
    for (CCaption* label : labels)
        ASSERT_EQ(chainText(label->setAttrInt(CString("is-hidden"), 1, true)), "");
    ASSERT_EQ(chainText(e.mainView()->updateLayout()), "");
    int w2 = 0, h2 = 0;
    const std::vector<uint32_t> bare = e.paint(w2, h2);
    ASSERT_EQ(w, w2);
    ASSERT_EQ(h, h2);
    for (const Label& l : placed)
    {
        const std::string& title = l.title;
        const CAreaRect& a = l.area;
        EXPECT_GE(a.width + 0.01, l.needW) << title;
        EXPECT_GE(a.height + 0.01, l.needH) << title;
        // Inside the curve editor, which clips its children.
        EXPECT_GE(a.x, editor.x) << title;
        EXPECT_GE(a.y, editor.y) << title;
        EXPECT_LE(a.x + a.width, editor.x + editor.width) << title;
        EXPECT_LE(a.y + a.height, editor.y + editor.height) << title;
        // The ink: looked for around the label too, so that a number cut by
        // its box shows as ink too small, and a number drawn outside it shows.
        Ink ink;
        const int bx0 = std::max(0, int(std::floor(a.x)) - 6), by0 = std::max(0, int(std::floor(a.y)) - 6);
        const int bx1 = std::min(w - 1, int(std::ceil(a.x + a.width)) + 6);
        const int by1 = std::min(h - 1, int(std::ceil(a.y + a.height)) + 6);
        for (int y = by0; y <= by1; ++y)
            for (int x = bx0; x <= bx1; ++x)
            {
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                if (shown[i] != bare[i])
                {
                    ink.x0 = std::min(ink.x0, x);
                    ink.x1 = std::max(ink.x1, x);
                    ink.y0 = std::min(ink.y0, y);
                    ink.y1 = std::max(ink.y1, y);
                }
            }
        // A whole digit is at least 0.4 of the advance the caption measures and
        // 4 units tall; a cut one leaves a mark of a few pixels.
        EXPECT_GE(ink.width(), int(std::floor(l.needW * 0.4))) << title << " at " << scale;
        EXPECT_GE(ink.height(), int(std::floor(4.0 * scale))) << title << " at " << scale;
        EXPECT_GE(ink.x0, int(std::floor(a.x))) << title;
        EXPECT_GE(ink.y0, int(std::floor(a.y))) << title;
        EXPECT_LE(ink.x1, int(std::ceil(a.x + a.width))) << title;
        EXPECT_LE(ink.y1, int(std::ceil(a.y + a.height))) << title;
    }
    EXPECT_TRUE(log.faults().empty()) << log.all();
}

INSTANTIATE_TEST_SUITE_P(Scales, BandPoints, testing::Values(1.0, 1.5));

} // namespace
