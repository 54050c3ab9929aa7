// Read-outs painted by the renderer as many sectors over worker threads equal
// the same views drawn once into one sector. Run under ThreadSanitizer too:
// draw may only read what prepareDraw and the layout settled.
#include "TextViewTestSupport.h"

#include "UI/Controls/Readouts/CReadOutAlt.h"
#include "UI/Controls/Readouts/UIReadoutsCreators.h"

using namespace zun;
using namespace textviewtest;

namespace
{

// Lays out twelve read-outs in one window, paints them with a worker budget of four and compares
// the surface pixel by pixel with a one-sector reference of the same window. The fixture registers
// the read-out creators before a window loads its markup. Focus and cursors are set before
// painting, so both drawings start from the same settled state.
class ReadOutAltThreadsTest : public TextViewTest
{
protected:
    void SetUp() override
    {
        TextViewTest::SetUp();
        static const bool once = []
        {
            return registerCreatorTable(g_uiReadoutsCreators) == nullptr;
        }();
        ASSERT_TRUE(once);
    }
};

TEST_F(ReadOutAltThreadsTest, SectorsOnWorkerThreadsEqualTheOneSectorDrawing)
{
    std::string body;
    // Columns start at 8, 136 and 264, rows at 8, 78, 148 and 218, so r5 sits at L264 T78. Items
    // 1, 5 and 9 get the overlong title.
    for (int i = 0; i < 12; ++i)
        body +=
            "<ui:readout-alt _name=\"r" + std::to_string(i) + "\" placement=\"overlay\" outer-border=\"L" +
            std::to_string(8 + (i % 3) * 128) + " T" + std::to_string(8 + (i / 3) * 70) +
            "\" width=\"120\" height=\"40\" is-focusable=\"1\" font-name=\"shared::font.base\" "
            "text-color=\"/Text\" text-alignment-v=\"center\" title=\"Read-out " +
            std::to_string(i) + (i % 4 == 1 ? " with a text far too long for its box" : " -6.5 dB") + "\"/>";
    Window w(body, 2.0, 400, 300);
    ASSERT_TRUE(w.win) << w.loadError;
    auto* focused = w.as<CReadOutAlt>("r4");
    ASSERT_TRUE(focused);
    ASSERT_EQ(w.e.shared->setKeyFocus(focused, false), nullptr);
    focused->setCursor(3, 1, 9, false);
    auto* caret = w.as<CReadOutAlt>("r7");
    ASSERT_EQ(w.e.shared->setKeyFocus(caret, false), nullptr);
    caret->setCursor(2, -1, -1, false);
    w.win->setWorkerBudget(4);
    w.paintAll();
    // Without worker jobs the comparison would hold trivially and show nothing about threads.
    EXPECT_GT(w.win->lastWorkerJobs(), 0);
    w.savePng("readout-alt-threads");
    const std::vector<uint32_t> want = w.reference();
    const std::vector<uint32_t>& got = w.surface->pixels();
    // The loop indexes both buffers with one counter, so a size mismatch has to stop the test
    // here.
    ASSERT_EQ(got.size(), want.size());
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
