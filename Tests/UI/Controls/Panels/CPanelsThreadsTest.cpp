// A tree of frames, gradients and spotlights painted by the renderer as many
// sectors over worker threads equals the same tree drawn once into one sector.
// Run under ThreadSanitizer too: draw may only read what prepareDraw settled.
#include "PanelsTestSupport.h"

using namespace zun;
using namespace panelstest;

namespace
{

// Builds a markup tree of overlapping views, paints it at scale 2 with a worker budget of four,
// and compares every pixel with w.reference() taken from the same window. The frames get their
// images before painting. Columns are 120 apart while gradients and spotlights are 150 and 200
// wide, so neighbours overlap and a wrong drawing order can change pixels.
std::string tree()
{
    std::string body;
    for (int i = 0; i < 6; ++i)
    {
        const int x = 20 + 120 * i, y = 30 + 50 * (i % 3);
        const std::string at = "outer-border=\"L" + std::to_string(x) + " T" + std::to_string(y) + "\"";
        body += "<ui:frame-base _name=\"f" + std::to_string(i) + "\" placement=\"overlay\" " + at +
                " width=\"110\" height=\"300\" color=\"frame\" has-borders=\"true\" has-center=\"true\"/>";
        body += "<ui:gradient-base _name=\"g" + std::to_string(i) + "\" placement=\"overlay\" " + at +
                " width=\"150\" height=\"200\" mult-top=\"0.5\" mult-center=\"1.4\" mult-bottom=\"0.8\"/>";
        body += "<ui:spotlight-base _name=\"s" + std::to_string(i) + "\" placement=\"overlay\" " + at +
                " width=\"200\" height=\"250\" color=\"other\" brightness=\"0.7\" center-x=\"40%\" "
                "center-y=\"60%\""
                " radius=\"50%\"/>";
    }
    body +=
        R"(<ui:gradient-base _name="rgb" placement="overlay" outer-border="L300 T380" width="400" height="100"
               is-rgb-mode="true" color-top="0x102030" color-center="0xa0b0c0" color-bottom="0x405060"/>)";
    return body;
}

TEST_F(PanelsTest, SectorsOnWorkerThreadsEqualTheOneSectorDrawing)
{
    Window w(tree(), 2.0, 800, 500);
    ASSERT_TRUE(w.win);
    for (int i = 0; i < 6; ++i)
    {
        std::vector<SolidImage> images;
        // Nine images with levels from 80 to 200 in steps of 15, so two swapped frame parts would
        // differ in colour.
        for (int k = 0; k < 9; ++k)
            images.push_back({12, 12, 80 + 15 * k});
        w.setImages(("f" + std::to_string(i)).c_str(), solidSet(images));
    }
    w.win->setWorkerBudget(4);
    w.paintAll();
    // Without this the comparison could pass although no worker had taken part.
    EXPECT_GT(w.win->lastWorkerJobs(), 0);
    w.savePng("threads");
    const std::vector<uint32_t> want = w.reference();
    const std::vector<uint32_t>& got = w.surface->pixels();
    // Fatal, because the loop indexes want with positions from got.
    ASSERT_EQ(got.size(), want.size());
    size_t differing = 0, first = got.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
        {
            ++differing;
            first = std::min(first, i);
        }
    // The message is evaluated only on failure, when first is a valid index; with no difference it
    // still equals got.size(). Rows lie one after another, so the remainder by the width is x and
    // the quotient is y.
    EXPECT_EQ(differing, 0u) << "first at (" << first % size_t(w.pixelW) << ", " << first / size_t(w.pixelW)
                             << "): " << std::hex << got[first] << ", want " << want[first];
}

} // namespace
