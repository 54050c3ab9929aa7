// The text-view read-out on the product's band gain in a headless editor with
// the real audio side: typing into its edit box through the injector, drags and
// wheel steps through its drag controller, the element and its fallback texts;
// values and undo entries read at the base.
#include "ValuesFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "Other/Messages/CAudioInterfaceBase.h"
#include "UI/Controls/Readouts/CReadOut.h"
#include "UI/Controls/Readouts/UIReadoutsCreators.h"
#include "UI/Params/CUIParam.h"
#include "UI/Text/UITextCreators.h"
#include "UI/Windows/CWindowSharedData.h"

#include <cmath>
#include <string>
#include <vector>

using namespace zun;
using namespace valuestest;

namespace
{

std::string registerReadoutCreators()
{
    std::string errors = registerValuesCreators();
    static const std::string added = []
    {
        std::string r;
        for (const CCreatorEntry* table : {g_uiTextCreators, g_uiReadoutsCreators})
            for (const CCreatorEntry* row = table; row->create; ++row)
            {
                if (findCreator(CString(row->name)))
                    continue;
                const CCreatorEntry one[] = {*row, kEndOfCreators};
                r += chainText(registerCreatorTable(one));
            }
        return r;
    }();
    return errors + added;
}

// The run-time templates a read-out names: its parameters, its controller and
// the edit box, whose field takes Return as the end of the entry.
constexpr const char* kTemplates =
    R"(<template _name="param-tpl" _data="true"><ui:ui-param/></template>
    <template _name="controller-tpl" _data="true"><ui:ui-param-controller placement="overlay" width="0"
        height="0" is-click-through="1" interface-client="ui.interface-client" sensitivity="1"
        timer-tag="timer-tpl"/></template>
    <template _name="box-tpl" _data="true"><ui:view width="{width}" height="{height}">
      <ui:textview _name="readout" font-name="shared::font.micro" title="{title}" is-focusable="true"
        is-accept-enter="true" paragraph-index="{paragraph-index}" temp-editbox-owner="{temp-editbox-owner}"
        width="100%" height="16"/></ui:view></template>)";

// A read-out "r" at (100, 80), 80 x 20, on the gain's bridge unless attrs name others.
std::string readoutXml(const std::string& attrs)
{
    return std::string("<ui:readout _name=\"r\" placement=\"overlay\" width=\"80\" height=\"20\" "
                       "outer-border=\"L100 T80\" is-intercepting=\"1\" font-name=\"shared::font.micro\" is-editbox-on-dblclick=\"1\" is-read-only=\"1\" "
                       "editbox-popup-tag=\"box-tpl\" editbox-placement=\"overlay\" "
                       "interval-timer-tag=\"timer-tpl\" ui-param-tag=\"param-tpl\" "
                       "ui-param-controller-tag=\"controller-tpl\" ") +
           attrs + "/>";
}

constexpr const char* kGain = "bridge=\"ui.gain\" needs-ui-param-controller=\"1\" is-vertical-controller=\"1\" ";

class ReadOutTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(registerReadoutCreators(), "");
        ASSERT_EQ(w.start(48000.0), "");
        // Two bands at unity gain (0 dB).
        w.setAll("eq.gain", 2, 1.0);
    }
    void open(const std::string& attrs,
              const std::string& settings = "drag-precision=\"1\" mouse-wheel-precision=\"1\" "
                                            "shift-key-precision=\"1\"")
    {
        ASSERT_EQ(ed.open(w, std::string(kTemplates) + readoutXml(attrs), 1.0, 300, 200, settings), "");
        // The text view finds its window through the root view.
        ASSERT_EQ(chainText(ed.top->setAttr(CString("window"), ed.win->getFullName(), true)), "");
        ed.deliver();
        r = ed.find<CReadOut>("top.r");
        ASSERT_TRUE(r);
        ed.paint();
    }
    double baseGain(int element)
    {
        CAudioParam* p = w.param("eq.gain");
        CAudioParamLock lock(p);
        if (p->values.elementCount(0) <= element)
            return -1.0;
        return ed.find<CParamBridge>("gain")->valueToNorm(0, p->values.groupValues(0)[element]);
    }
    double baseDb(int element) { return r->uiParam()->normToDisplay(0, baseGain(element)); }
    int historyCount()
    {
        CObjArray<CString> names;
        int32_t position = 0;
        w.interfaceBase()->getHistory(names, position);
        return names.count();
    }
    std::string title() const { return text(r->getAttrString("title")); }
    std::string gainText(int element) const { return text(r->uiParam()->getValueText(element, -1, -1, 0)); }

    CTextView* boxField() const
    {
        CObject* box = r->findChild(CString("temp-editbox"));
        return box ? dynamic_cast<CTextView*>(box->findChild(CString("readout"))) : nullptr;
    }
    // A double click on the read-out opens its edit box at the next layout.
    void openEditBox()
    {
        ed.user().move(140, 90);
        ed.user().click(0);
        ed.user().click(0);
        ASSERT_EQ(chainText(ed.top->updateLayout()), "");
        ed.advance(0.0);
        ASSERT_TRUE(boxField());
    }
    // Types into the focused field (all of its text selected) and ends with Return.
    void enter(const std::string& typed, bool erase = false)
    {
        if (erase)
            ed.user().tap(51, "\x7f");
        if (!typed.empty())
            ed.user().type(typed);
        ed.user().tap(36, "\r");
        ed.advance(0.0);
        ed.deliver();
    }

    zuntest::ProductInstance w;
    ValuesEditor ed;
    CReadOut* r = nullptr;
};

TEST_F(ReadOutTest, MakesItsChildrenAndShowsItsElementsText)
{
    open(std::string(kGain) + "element=\"1\"");
    ASSERT_TRUE(r->uiParam());
    EXPECT_EQ(r->uiParamDef(), nullptr);
    ASSERT_TRUE(r->controller());
    EXPECT_EQ(r->controller()->getUIParam(), nullptr) << "found on first use";
    EXPECT_EQ(r->element(), 1);
    EXPECT_FALSE(r->sharedIsDisabled());
    EXPECT_EQ(title(), "0.0");
    r->uiParam()->setNormValue(1, -1, CUIParamValue{{0.75, 0.0, 0.0, 0.0}});
    ed.deliver();
    EXPECT_EQ(title(), gainText(1));
    EXPECT_EQ(title(), "15.0");
}

TEST_F(ReadOutTest, TypedValueReachesTheBaseAsOneEntry)
{
    open(kGain);
    const int before = historyCount();
    openEditBox();
    EXPECT_EQ(ed.find<CWindowSharedData>("window-shared-data")->getKeyFocusView(), boxField());
    enter("-6");
    EXPECT_EQ(boxField(), nullptr);
    EXPECT_NEAR(baseDb(0), -6.0, 1e-9);
    EXPECT_EQ(historyCount(), before + 1);
    EXPECT_EQ(title(), "-6.0");
    EXPECT_EQ(title(), gainText(0));
}

} // namespace
