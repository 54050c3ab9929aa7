// The palette's first form: named colours, the fallback grey with its log line,
// and the update event that reaches the root views.
#include "ObjectFixture.h"
#include "PaletteFixture.h"

#include "Core/Objects/CObjectEventBridge.h"
#include "UI/Colours/CDynamicPalette.h"
#include "UI/Colours/UIColoursCreators.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewColors.h"
#include "UI/Views/UIViewsCreators.h"
#include "XMLCompiler.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zun;
using zuntest::str;

namespace
{

// Collects log lines for as long as it lives. The destructor sets the log console to null and does
// not restore an earlier one, so two captures must not overlap.
class CLogCapture : public CConsole
{
public:
    CLogCapture() { setLogConsole(this); }
    ~CLogCapture() override { setLogConsole(nullptr); }
    void clear() override {}
    // The text is copied into a string, so the caller's buffer need not outlive the call.
    void writeLine(const char* text) override { lines.emplace_back(text); }

    std::vector<std::string> lines;
};

class CLocalBridge : public CObjectEventBridge
{
public:
    // Drops the event and returns null, meaning no error.
    CError* postEvent(CAttrMap&) override { return nullptr; }
};

void registerCreators()
{
    palettetest::registerPaletteCreators();
}

class DynamicPaletteTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        // The bridge and the creators are set up before the document is loaded into the root.
        root->setOwnEventBridge(&bridge, CThreadId::current());
        registerCreators();
        // The tests find these objects by path: "ui.palette", the root view "top" and its child
        // "top.a", which is not a root view.
        const CXMLCompileResult result = compileXML(R"(<doc>
            <core:object _name="ui">
              <ui:window-shared-data _name="window-shared-data"/>
              <ui:dynamic-palette _name="palette"/>
            </core:object>
            <ui:view _name="top" is-root-view="true"><ui:view _name="a"/></ui:view>
          </doc>)",
                                                    "test.xml");
        ASSERT_TRUE(result.ok) << result.error;
        // Kept in a member so that the loaded memory lasts for the whole test, not just for SetUp.
        bytes = result.bytes;
        expectOk(root->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true));
        palette = dynamic_cast<CDynamicPalette*>(root->findObject("ui.palette"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use palette
        // without checking it again.
        ASSERT_NE(palette, nullptr);
    }

    CLocalBridge bridge;
    std::vector<uint8_t> bytes;
    CDynamicPalette* palette = nullptr;
};

// Byte c (0 red, 1 green, 2 blue) of ramp entry k.
int channel(const CColor& color, int k, int c)
{
    uint8_t b[4];
    // Copying the bytes reads them in memory order, so the channel index does not depend on the
    // machine's byte order.
    std::memcpy(b, &color.ramp()[k], 4);
    return b[c];
}

TEST_F(DynamicPaletteTest, UnknownNameGivesTheFallbackGreyAndLogsEachTime)
{
    CLogCapture log;
    CColor* first = palette->getColor("Nope", 0.0);
    CColor* second = palette->getColor("Nope", 1.0);
    // Compares addresses: the two positions, 0.0 and 1.0, must both yield the palette's one
    // fallback object.
    EXPECT_EQ(first, &palette->fallbackColor());
    EXPECT_EQ(second, first);
    // A repeated miss is not suppressed; each lookup writes its own line with the name and the
    // palette's path.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Color not found: 'Nope' // ui.palette",
                                                   "Color not found: 'Nope' // ui.palette"}));
    // The full end of the ramp is the grey 69 itself, at full opacity.
    ASSERT_NE(first->ramp(), nullptr);
    // Allows 68 to 70, leaving room for rounding in the ramp, and leaves out the fourth byte.
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(channel(*first, 255, c) - 69), 1) << c;
    EXPECT_DOUBLE_EQ(first->opacity, 1.0);
}

TEST_F(DynamicPaletteTest, NamedColoursAreFoundWithoutALogLine)
{
    palette->namedColor("Panel").setLinear(10, 20, 30);
    palette->namedColor("Knob").setLinear(200, 100, 50);
    // Capture starts after the two colours are set up, so only the lookups below are counted.
    CLogCapture log;
    CColor* panel = palette->getColor("Panel", 0.5);
    EXPECT_EQ(panel, &palette->namedColor("Panel"));
    EXPECT_NE(palette->getColor("Knob", 0.0), panel);
    EXPECT_EQ(channel(*panel, 255, 2), 30);
    // Names are compared exactly.
    EXPECT_EQ(palette->getColor("panel", 0.0), &palette->fallbackColor());
    // The single line comes from the lower-case "panel"; the lookups of "Panel" and "Knob" added
    // none.
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(DynamicPaletteTest, RootViewsTakeThePaletteAndHearItsUpdates)
{
    auto* top = dynamic_cast<CView*>(root->findObject("top"));
    auto* a = dynamic_cast<CView*>(root->findObject("top.a"));
    ASSERT_TRUE(top && a);
    EXPECT_EQ(top->colors()->palette, static_cast<CViewPalette*>(palette));
    EXPECT_EQ(palette->state(), uint32_t(CObject::kFinished));
    // Both flags are cleared first, so that what is read afterwards comes from onColorChanged and
    // not from loading.
    top->colors()->isChanged = false;
    a->colors()->isChanged = false;
    expectOk(palette->onColorChanged());
    EXPECT_TRUE(palette->isCacheDirty());
    EXPECT_TRUE(top->colors()->isChanged);
    // Only the root listens; the others see the root's palette when they resolve.
    EXPECT_FALSE(a->colors()->isChanged);
}

TEST_F(DynamicPaletteTest, NoUpdateEventBeforeThePaletteIsLoaded)
{
    auto* top = dynamic_cast<CView*>(root->findObject("top"));
    top->colors()->isChanged = false;
    // Puts the palette back to a state before kFinished. A colour change then still marks the
    // cache dirty, but no event goes out to the views.
    palette->setState(CObject::kChildsDone);
    expectOk(palette->onColorChanged());
    EXPECT_TRUE(palette->isCacheDirty());
    EXPECT_FALSE(top->colors()->isChanged);
}

} // namespace
