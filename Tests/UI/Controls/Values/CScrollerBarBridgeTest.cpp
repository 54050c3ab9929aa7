// The scroll bar's UI parameters on audio parameters: the user's changes reach
// the audio side's interface base through the bridges, and a whole change from
// there moves the scrolled view.
#include "ParamsFixture.h"

#include "UI/Controls/Values/CScrollerBar.h"
#include "UI/Controls/Values/UIValuesCreators.h"
#include "UI/Layout/CViewArea.h"
#include "Other/Graphics/CColor.h"
#include "UI/Views/CView.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"

#include <gtest/gtest.h>

namespace
{

using namespace paramtest;

// Both parameters run from 0 to 1 and share one converter with 4 decimals. The defaults, offset 0
// and ratio 1, describe a view that shows its whole content, and the tests' arithmetic starts from
// there.
const char* const kScrollDefinitions = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="4"/>
  </core:object>
  <core:object _name="audio">
    <audio:param _name="param-enable-viz" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="1" def-values="0"/>
  </core:object>
  <core:object _name="defs">
    <audio:param _name="offset" visual-name="Offset" element-size="1" is-single-group="true" is-storable="true"
                 converter="shared::cvt.real" min-values="0" max-values="1" def-values="0"/>
    <audio:param _name="ratio" visual-name="Ratio" element-size="1" is-single-group="true" is-storable="true"
                 converter="shared::cvt.real" min-values="0" max-values="1" def-values="1"/>
  </core:object>
</shared>)";

// The names form a chain: each ui-param of the bar names a bridge, and each bridge names a plugin
// parameter from the definitions above. The bar finds the view it scrolls through its parent's
// scrolled-view path, which leads to the sibling "content". The lowest ratio allowed there, 0.01,
// is well below the 0.25 the tests zoom to.
const char* const kScrollEditor = R"(<editor>
  <ui:ui-event-bridge _name="ui">
    <ui:window-shared-data _name="window-shared-data"/>
    <other:param-interface-client-connector-uni _name="client-connector" base-connector="base-connector"/>
    <audio:interface-client _name="interface-client" client-connector="ui.client-connector"/>
    <ui:param-bridge _name="offset" interface-client="ui.interface-client" param="plugin.offset"/>
    <ui:param-bridge _name="ratio" interface-client="ui.interface-client" param="plugin.ratio"/>
    <test:grey-palette _name="palette"/>
    <ui:view _name="root" is-root-view="true" width="500" height="500">
      <ui:view _name="content" placement="overlay" width="300" height="300" is-scrollable="1"
               min-ratio-y="0.01"/>
      <ui:view _name="scroller-v" placement="overlay" width="20" height="400" outer-border="L400 T50"
               scrolled-view="^.content">
        <ui:scroller-bar _name="bar" placement="overlay" width="20" height="400" is-vertical="1"
                         is-resizeable="1">
          <ui:ui-param _name="ui-param-offset" bridge="ui.offset"/>
          <ui:ui-param _name="ui-param-ratio" bridge="ui.ratio"/>
        </ui:scroller-bar>
      </ui:view>
    </ui:view>
  </ui:ui-event-bridge>
</editor>)";

// The views' colours; the bar draws nothing here.
class CGreyPalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    // Every name gets the same colour object, which belongs to the palette, so the pointer is good
    // only as long as the palette lives.
    CColor* getColor(const CString&, double) override { return &grey; }
    CColor grey;
};

class ScrollerBridgeTest : public ParamsTest
{
protected:
    void SetUp() override
    {
        // SetUp runs before each test, but the initialiser of a local static runs once per
        // process, so the creators are registered just the first time.
        static const bool once = []
        {
            registerParamsTestCreators();
            // An error from this table does not fail the test, unlike one from the two tables
            // below.
            deleteError(registerCreatorTable(g_uiViewsCreators));
            // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
            // returns a bool.
            EXPECT_EQ(errorText(registerCreatorTable(g_uiValuesCreators)), "");
            // The name must match the palette's tag in kScrollEditor.
            static const CCreatorEntry table[] = {creatorEntry<CGreyPalette>("test:grey-palette"),
                                                  kEndOfCreators};
            EXPECT_EQ(errorText(registerCreatorTable(table)), "");
            return true;
        }();
        (void)once;
        // The creators are registered before this call, and the objects are looked up in root only
        // after it.
        ParamsTest::SetUp();
        auto* rootView = dynamic_cast<CView*>(root->findObject(CString("ui.root")));
        ASSERT_NE(rootView, nullptr);
        rootView->viewArea()->setWindowSize(1.0, 1.0);
        ASSERT_EQ(errorText(rootView->updateLayout()), "");
        bar = dynamic_cast<CScrollerBar*>(root->findObject(CString("ui.root.scroller-v.bar")));
        content = dynamic_cast<CView*>(root->findObject(CString("ui.root.content")));
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(content, nullptr);
        // Changes left over from the setup are delivered here, so that a test's own deliver()
        // starts from a settled state.
        deliver();
    }
    const char* definitionsDocument() const override { return kScrollDefinitions; }
    const char* editorDocument() const override { return kScrollEditor; }
    std::vector<const char*> paramNames() const override { return {"offset", "ratio"}; }

    // Reads the scrolled view itself, not the bar, so a test can tell whether the two agree.
    double viewValue(int var) const { return content->viewArea()->value(var); }

    // Both pointers are borrowed from the tree under root and are looked up anew for each test.
    CScrollerBar* bar = nullptr;
    CView* content = nullptr;
};

TEST_F(ScrollerBridgeTest, UserChangesReachTheAudioSide)
{
    // Without active parameters the audio values checked below would say nothing about the bar.
    ASSERT_TRUE(bar->isUIParamActive());
    // A zoom by the user writes the offset and then the ratio.
    CAttrMap zoom;
    // From ratio 1 and offset 0 the ratio falls to 0.5. The centre stays at 0.5, so the offset
    // becomes 0.5 - 0.25 = 0.25.
    zoom["delta"].setDouble(-0.5);
    ASSERT_EQ(errorText(bar->runEvent(CString("change-ratio-by"), zoom)), "");
    EXPECT_NEAR(bar->ratio(), 0.5, 1e-12);
    EXPECT_NEAR(bar->offset(), 0.25, 1e-12);
    // The bar has its new values at once; the audio side is read only after delivery.
    deliver();
    EXPECT_NEAR(audioValue("ratio"), 0.5, 1e-9);
    EXPECT_NEAR(audioValue("offset"), 0.25, 1e-9);
    // A wheel step scrolls nothing on a resizeable bar but zooms out again.
    CAttrMap wheel;
    // One step adds 0.1 to the ratio, giving 0.6, and again keeps the centre: 0.5 - 0.3 = 0.2.
    wheel["delta"].setInt(1);
    ASSERT_EQ(errorText(bar->runEvent(CString("mouse-wheel"), wheel)), "");
    deliver();
    EXPECT_NEAR(audioValue("ratio"), 0.6, 1e-9);
    EXPECT_NEAR(audioValue("offset"), 0.2, 1e-9);
    // The echo of the bar's own writes leaves the view where the bar put it.
    EXPECT_NEAR(viewValue(CViewArea::kRatioY), 0.6, 1e-12);
    EXPECT_NEAR(viewValue(CViewArea::kOffsetY), 0.2, 1e-12);
}

TEST_F(ScrollerBridgeTest, RebindingTheParametersMovesTheView)
{
    CAttrMap zoom;
    // Ratio 1 - 0.75 = 0.25, and offset 0.5 - 0.125 = 0.375 around the same centre.
    zoom["delta"].setDouble(-0.75);
    ASSERT_EQ(errorText(bar->runEvent(CString("change-ratio-by"), zoom)), "");
    deliver();
    // The view is moved elsewhere; binding the parameters again is a change of
    // the whole parameters, which sets the view back from them.
    ASSERT_EQ(errorText(content->setAttrDouble(CString("offset-y"), 0.0, true)), "");
    // Set after the offset, since a ratio of 1 fits the content only at offset 0.
    ASSERT_EQ(errorText(content->setAttrDouble(CString("ratio-y"), 1.0, true)), "");
    CObject* offsetParam = root->findObject(CString("ui.root.scroller-v.bar.ui-param-offset"));
    ASSERT_NE(offsetParam, nullptr);
    // The bridge is the same as before and only the offset is bound again, yet the ratio is
    // expected back too. No deliver() follows, so the view must have moved by the time this call
    // returns.
    ASSERT_EQ(errorText(offsetParam->setAttr(CString("bridge"), CString("ui.offset"), true)), "");
    EXPECT_NEAR(viewValue(CViewArea::kRatioY), 0.25, 1e-9);
    EXPECT_NEAR(viewValue(CViewArea::kOffsetY), 0.375, 1e-9);
    EXPECT_NEAR(bar->ratio(), 0.25, 1e-9);
    EXPECT_NEAR(bar->offset(), 0.375, 1e-9);
}

} // namespace
