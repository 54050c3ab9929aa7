// The style: its derived attributes over every switch combination, the switch
// colours' defaults, and the redraw of the open windows.
#include "PaletteFixture.h"

#include "UI/Colours/CStyle.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CSharedDataWindow.h"
#include "UI/Windows/CWindowSharedData.h"

using namespace palettetest;
using zuntest::str;

namespace
{

// A renderer as the window shared data sees it: the root view is its parent.
class CTestRenderer : public CObject, public CSharedDataWindow
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    // In the test document each renderer is a direct child of its window's view, so a redraw asked
    // for through this root shows up as isDirty on w1, w2 or w3.
    CObject* sharedRootView() const noexcept override { return parent(); }
    platform::CSurfaceRect sharedScreenRect() const override { return {}; }
    double sharedBackingScale() const noexcept override { return 1.0; }
    CWindowInnerBorder sharedInnerBorder() const noexcept override { return {}; }
    CObject* sharedViewAtPixel(double, double, bool, bool) const override { return nullptr; }
    CWindowContentView* sharedContentView() const noexcept override { return nullptr; }
    bool sharedIsEmbedded() const noexcept override { return true; }
    bool sharedIsClosePending() const noexcept override { return false; }
};

void registerStyleCreators()
{
    // The static initialiser runs once per process, although SetUp calls this function before each
    // test, including the 64 runs of the switch table.
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CTestRenderer>("test:renderer"),
            kEndOfCreators,
        };
        EXPECT_EQ(registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

// A colour used as a switch: its brightness carries the on or off state, while the grey tone and
// the other attributes stay the same for each switch.
std::string switchColour(const char* name, double brightness)
{
    return colourXml(
        name, "gradient-size=\"1\" tone=\"808080\" contrast=\"0.5\" opacity=\"1\" editable-features=\"e\" "
              "brightness=\"" +
                  std::to_string(brightness) + "\"");
}

class StyleTest : public PaletteFixture
{
protected:
    void SetUp() override
    {
        PaletteFixture::SetUp();
        registerStyleCreators();
    }

    // Builds the whole document in one string and loads it. The style follows the palette inside
    // ui, and the three root views stand outside it. The load error is returned unchecked, so
    // callers wrap the call in expectOk.
    CError* loadStyle(const std::string& colours, const std::string& styleAttrs = "")
    {
        const std::string xml =
            "<doc><core:object _name=\"ui\">"
            "<ui:window-shared-data _name=\"window-shared-data\"/>"
            "<ui:dynamic-palette _name=\"palette\">" +
            colours +
            "</ui:dynamic-palette>"
            "<ui:style _name=\"style\" " +
            styleAttrs +
            "/></core:object>"
            "<ui:view _name=\"w1\" is-root-view=\"true\"><test:renderer _name=\"r\"/></ui:view>"
            "<ui:view _name=\"w2\" is-root-view=\"true\"><test:renderer _name=\"r\"/></ui:view>"
            "<ui:view _name=\"w3\" is-root-view=\"true\"><test:renderer _name=\"r\"/></ui:view>"
            "</doc>";
        const CXMLCompileResult result = compileXML(xml, "style.xml");
        EXPECT_TRUE(result.ok) << result.error;
        // The bytes are stored in the fixture before the load reads them, so the buffer outlives
        // this call and does not vanish with the local result.
        m_documents.push_back(result.bytes);
        const std::vector<uint8_t>& bytes = m_documents.back();
        CError* e = root->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true);
        palette = dynamic_cast<CDynamicPalette*>(root->findObject("ui.palette"));
        style = dynamic_cast<CStyle*>(root->findObject("ui.style"));
        shared = dynamic_cast<CWindowSharedData*>(root->findObject("ui.window-shared-data"));
        return e;
    }
    CView* window(const char* name) { return dynamic_cast<CView*>(root->findObject(name)); }
    // Gives the windows a clean start, so that a later isDirty can be put down to the change made
    // after this call. It uses each window without a null check, so loadStyle must have run.
    void clearRedraws()
    {
        for (const char* w : {"w1", "w2", "w3"})
            window(w)->clearRedraw();
    }
    std::string text(const char* attr) { return str(style->getAttrString(attr)); }

    CStyle* style = nullptr;
    CWindowSharedData* shared = nullptr;
};

// The attribute values one switch combination should give. Texts are compared exactly as the style
// writes them, flags as 0 or 1, and opacities as doubles.
struct CExpected
{
    const char* frameSpread;
    const char* captionBorder;
    const char* overlaySpread;
    const char* meterBorder;
    const char* meterSpread;
    const char* meterSpread2;
    int globalLightHidden;
    int shadowHidden;
    double overlayGradient;
    double scrollerShadow;
    double texture;
    double textureBg;
    const char* panel;
    const char* panelGradient;
};

// The look table, written out per switch.
CExpected expected(bool flat, bool larger, bool meter, bool shadows, bool spotlight, bool textures)
{
    CExpected e{};
    e.frameSpread = larger ? "0.25" : "1";
    e.captionBorder = larger ? "B4 R0.5" : "B5.5";
    e.overlaySpread = larger ? "-1.75" : "-1";
    e.meterBorder = meter ? "1" : "0";
    e.meterSpread = meter ? "3" : "2";
    e.meterSpread2 = meter ? "5" : "4";
    e.globalLightHidden = spotlight ? 0 : 1;
    e.shadowHidden = shadows ? 0 : 1;
    // Flat panels win over the spotlight: the gradient goes to 0 whichever way the spotlight is
    // set. Otherwise the spotlight lowers it from 1 to 0.66.
    if (flat)
        e.overlayGradient = 0.0;
    else
        e.overlayGradient = spotlight ? 0.66 : 1.0;
    e.scrollerShadow = shadows ? 0.33 : 0.0;
    // Textures and flatness combine into four levels: 1 and 0.75 with textures, 0.33 and 0
    // without, the flat value being the lower of each pair.
    if (textures)
        e.texture = flat ? 0.75 : 1.0;
    else
        e.texture = flat ? 0.0 : 0.33;
    e.textureBg = textures ? 1.0 : 0.0;
    // RealisticPanel needs both switches off. The gradient's name on the next line depends on
    // textures alone, so flat panels without textures pair Panel with RealisticPanelGradient.
    e.panel = textures ? "Panel" : (flat ? "Panel" : "RealisticPanel");
    e.panelGradient = textures ? "PanelGradient" : "RealisticPanelGradient";
    return e;
}

class StyleTableTest : public StyleTest, public testing::WithParamInterface<int>
{
};

TEST_P(StyleTableTest, AttributesFollowTheSwitches)
{
    // Each bit of the parameter is one switch, from flat in bit 0 to textures in bit 5. For
    // example 37 is 32 + 4 + 1: textures, meter border and flat panels on, the other three off.
    const int bits = GetParam();
    const bool flat = bits & 1, larger = bits & 2, meter = bits & 4;
    const bool shadows = bits & 8, spotlight = bits & 16, textures = bits & 32;
    // The three switch colours load at brightness 0 and are changed afterwards, so the values
    // checked below come from updates and not just from the load.
    expectOk(loadStyle(switchColour("FlatPanels", 0.0) + switchColour("LargerPanelBorder", 0.0) +
                       switchColour("MeterInnerBorder", 0.0)));
    ASSERT_NE(style, nullptr);
    // The colours through the palette's update event; the switches as bound settings.
    expectOk(color("FlatPanels")->setAttrDouble(CString("brightness"), flat ? 1.0 : 0.0, true));
    // Being on is a matter of a positive brightness, not of the exact value 1: 0.5 and 2.0 count
    // as on here, 0 and -1.0 as off.
    expectOk(color("LargerPanelBorder")->setAttrDouble(CString("brightness"), larger ? 0.5 : -1.0, true));
    expectOk(color("MeterInnerBorder")->setAttrDouble(CString("brightness"), meter ? 2.0 : 0.0, true));
    expectOk(style->setAttr(CString("ui-shadows"), CString(shadows ? "true" : "false"), true));
    expectOk(style->setAttr(CString("ui-spotlight"), CString(spotlight ? "true" : "false"), true));
    expectOk(style->setAttr(CString("ui-textures"), CString(textures ? "true" : "false"), true));

    const CExpected e = expected(flat, larger, meter, shadows, spotlight, textures);
    EXPECT_EQ(text("frame-spread"), e.frameSpread);
    EXPECT_EQ(text("title-frame-caption-border"), e.captionBorder);
    EXPECT_EQ(text("title-frame-overlay-spread"), e.overlaySpread);
    EXPECT_EQ(text("meter-inner-border"), e.meterBorder);
    EXPECT_EQ(text("meter-inner-border-spread"), e.meterSpread);
    EXPECT_EQ(text("meter-inner-border-spread2"), e.meterSpread2);
    EXPECT_EQ(style->getAttrInt("is-global-light-hidden"), e.globalLightHidden);
    EXPECT_EQ(style->getAttrInt("is-shadow-hidden"), e.shadowHidden);
    EXPECT_DOUBLE_EQ(style->getAttrDouble("overlay-gradient-opacity"), e.overlayGradient);
    EXPECT_DOUBLE_EQ(style->getAttrDouble("scroller-shadow-opacity"), e.scrollerShadow);
    EXPECT_DOUBLE_EQ(style->getAttrDouble("overlay-texture-opacity"), e.texture);
    EXPECT_DOUBLE_EQ(style->getAttrDouble("overlay-texture-opacity-bg"), e.textureBg);
    EXPECT_EQ(text("panel-color"), e.panel);
    EXPECT_EQ(text("panel-gradient-color"), e.panelGradient);
}

// The upper bound is excluded, so this runs 0 to 63, the full set of combinations of six switches.
// A seventh switch would need 128.
INSTANTIATE_TEST_SUITE_P(AllSwitches, StyleTableTest, testing::Range(0, 64));

TEST_F(StyleTest, WithoutSwitchColoursPanelsAreFlat)
{
    expectOk(loadStyle(""));
    // The text is neither true nor false on purpose: with no FlatPanels colour in the palette, the
    // panels stay flat whatever is written here. The larger border and the meter border are off in
    // the same case.
    expectOk(style->setAttr(CString("ui-flat-panels"), CString("anything"), true));
    EXPECT_DOUBLE_EQ(style->getAttrDouble("overlay-gradient-opacity"), 0.0);
    EXPECT_EQ(text("panel-color"), "Panel");
    EXPECT_EQ(text("frame-spread"), "1");
    EXPECT_EQ(text("meter-inner-border"), "0");
    EXPECT_EQ(style->getAttrInt("is-shadow-hidden"), 1);
}

TEST_F(StyleTest, RaisingFlatPanelsRedrawsEachOpenWindowOnce)
{
    CLogCapture log;
    // Switches set while the document loads: no window is open yet.
    expectOk(loadStyle(switchColour("FlatPanels", 0.0), "ui-shadows=\"true\" ui-spotlight=\"false\""));
    EXPECT_EQ(text("panel-color"), "RealisticPanel");
    for (const char* w : {"w1", "w2", "w3"})
        EXPECT_FALSE(window(w)->isDirty()) << w;
    // The palette's timing line is the one message allowed, so a switch set before any window is
    // open must not log a complaint.
    for (const std::string& line : log.lines)
        EXPECT_NE(line.find("Dynamic palette init time"), std::string::npos) << line;

    // Registering a renderer is what makes its window open for the style. w3 is left out, as the
    // control for the checks below.
    expectOk(shared->registerWindow(root->findObject("w1.r")));
    expectOk(shared->registerWindow(root->findObject("w2.r")));
    // Cleared after the registrations, so that the marks checked next come from the colour change.
    clearRedraws();
    palette->setState(CObject::kFinished);
    expectOk(color("FlatPanels")->setAttrDouble(CString("brightness"), 0.75, true));
    EXPECT_EQ(text("panel-color"), "Panel");
    // w3 is not checked at this point, because a root view can also be marked by the palette's own
    // update.
    EXPECT_TRUE(window("w1")->isDirty());
    EXPECT_TRUE(window("w2")->isDirty());
    // (Every root view also hears the palette's update itself.)
    // Turning shadows off redraws the open windows alone and hides the shadows.
    clearRedraws();
    // This switch is set on the style itself and was loaded as true, so it is a real change that
    // does not pass through the palette. That is why w3 can now be expected to stay clean.
    expectOk(style->setAttr(CString("ui-shadows"), CString("false"), true));
    EXPECT_EQ(style->getAttrInt("is-shadow-hidden"), 1);
    EXPECT_DOUBLE_EQ(style->getAttrDouble("scroller-shadow-opacity"), 0.0);
    EXPECT_TRUE(window("w1")->isDirty());
    EXPECT_TRUE(window("w2")->isDirty());
    EXPECT_FALSE(window("w3")->isDirty());
    // A closed window is no longer redrawn.
    expectOk(shared->unregisterWindow(root->findObject("w2.r")));
    clearRedraws();
    expectOk(style->setAttr(CString("ui-textures"), CString("true"), true));
    EXPECT_TRUE(window("w1")->isDirty());
    EXPECT_FALSE(window("w2")->isDirty());
}

} // namespace
