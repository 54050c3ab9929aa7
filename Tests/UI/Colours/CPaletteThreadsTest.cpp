// Drawing threads look colours up while the main thread waits, between
// applications of new settings on the main thread: look-ups only read, also of
// a colour that was never computed. Run under ThreadSanitizer.
#include "PaletteFixture.h"

#include <atomic>
#include <thread>

using namespace palettetest;

namespace
{

class PaletteThreadsTest : public PaletteFixture
{
};

TEST_F(PaletteThreadsTest, WorkersReadBetweenApplications)
{
    std::string colours;
    for (int i = 0; i < 12; ++i)
        colours += colourXml(("C" + std::to_string(i)).c_str(),
                             "gradient-size=\"4\" tone=\"" + std::to_string(100000 + i * 7) +
                                 "\" tone2=\"000000\" contrast=\"0.5\" opacity=\"1\" is-hoverable=\"true\"");
    expectOk(loadPalette(colours));
    ASSERT_NE(palette, nullptr);
    // Made after the palette applied its settings: keeps the stand-in ramp.
    palette->getColorData(CString("Late"), 2, false);
    CDynamicColor* late =
        dynamic_cast<CDynamicColor*>(add(root->findObject("ui.palette"), "ui:dynamic-color", "Late",
                                         {{"palette", "ui.palette"}, {"gradient-size", "2"}}));
    ASSERT_NE(late, nullptr);

    std::atomic<uint64_t> sum{0};
    for (int round = 0; round < 6; ++round)
    {
        // Main thread: new settings recompute every ramp.
        for (int i = 0; i < 12; ++i)
            expectOk(color(("C" + std::to_string(i)).c_str())
                         ->setAttrDouble(CString("brightness"), double(round), true));
        // Paint: the workers draw while the main thread waits for them.
        std::vector<std::thread> workers;
        for (int w = 0; w < 4; ++w)
            workers.emplace_back(
                [&, w]
                {
                    uint64_t local = 0;
                    for (int k = 0; k < 200; ++k)
                    {
                        const std::string name = "C" + std::to_string((k + w) % 12);
                        for (const char* suffix : {"", "_Hover"})
                        {
                            CColor* c = palette->getColor(CString((name + suffix).c_str()), (k % 5) / 4.0);
                            local += c->ramp()[k % 256] + uint64_t(c->opacity * 10);
                        }
                        local += palette->getColor(CString("Late"), 1.0)->ramp()[255];
                    }
                    sum += local;
                });
        for (std::thread& t : workers)
            t.join();
    }
    EXPECT_NE(sum.load(), 0u);
    EXPECT_EQ(channel(*palette->getColor(CString("Late"), 0.0), 255, 0), 64);
}

} // namespace
