// A long text view list painted by the renderer as many sectors over worker
// threads equals the same view drawn once into one sector. Run under
// ThreadSanitizer too: draw may only read what prepareDraw settled.
#include "TextViewTestSupport.h"

using namespace zun;
using namespace textviewtest;

namespace
{

TEST_F(TextViewTest, SectorsOnWorkerThreadsEqualTheOneSectorDrawing)
{
    std::string items;
    // Of the sixty items, 3, 10, 17 and so on carry the first colour tag and 1, 6, 11 and so on
    // the second. Item 31 has both, as 31 % 7 is 3 and 31 % 5 is 1.
    for (int i = 0; i < 60; ++i)
        items += "<ui:textview-p content=\"Item " + std::to_string(i) + (i % 7 == 3 ? " [C1]gold[/C1]" : "") +
                 (i % 5 == 1 ? " [C2]blue[/C2]" : "") + "\"/>";
    const std::string body =
        "<ui:value-list-manual _name=\"list\">" + items +
        "</ui:value-list-manual><ui:textview _name=\"v\" font-name=\"shared::font.micro\" "
        "text-source=\"^list\" text-source-single-value=\"-1\" placement=\"overlay\" outer-border=\"L8 T4\" "
        "width=\"380\" height=\"290\" text-alignment=\"left\" is-paragraph-selectable=\"true\" "
        "selected-paragraph=\"7\" is-paragraph-hoverable=\"true\" text-color=\"/Text\" "
        "text-color1=\"/Text1\" text-color2=\"/Text2\" paragraph-hover-color=\"/Hover\" "
        "paragraph-select-color=\"/Select\" paragraph-select-text-color=\"/SelText\" "
        "is-text-wrapped=\"true\"/>";
    Window w(body, 2.0, 400, 300);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* v = w.as("v");
    ASSERT_TRUE(v);
    // The hovered paragraph is written straight into the wrapper, so no mouse event runs; the clip
    // areas and the repaint have to be asked for by hand before painting.
    v->wrapper()->hoveredParagraph = 11;
    v->updateClipAreas();
    v->invalidate();
    w.win->setWorkerBudget(4);
    w.paintAll();
    // Without a worker job the comparison below would prove nothing about threads.
    EXPECT_GT(w.win->lastWorkerJobs(), 0);
    w.savePng("textview-threads");
    const std::vector<uint32_t> want = w.reference();
    const std::vector<uint32_t>& got = w.surface->pixels();
    ASSERT_EQ(got.size(), want.size());
    // Starting from the size, the minimum ends on the lowest differing index. Index 1605 in a
    // surface 800 wide is reported as (5, 2).
    size_t differing = 0, first = got.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
        {
            ++differing;
            first = std::min(first, i);
        }
    EXPECT_EQ(differing, 0u) << "first at (" << first % size_t(w.pixelW) << ", " << first / size_t(w.pixelW)
                             << ")";
}

} // namespace
