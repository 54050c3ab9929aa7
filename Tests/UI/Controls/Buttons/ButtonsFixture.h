// Buttons against a real audio side: the parameters fixture of Params (the
// instance's registry, undo history and message base, reached through the
// in-process connector pair) with bridges on an enable parameter, the A/B state
// and a stored level; the global settings, a plug-in control on the registry
// that records its "on-ab", a plain object as the window whose "render" the
// tests send, and the templates the buttons make their children from.
#pragma once

#include "ParamsFixture.h"
#include "XMLCompiler.h"

#include "Other/Graphics/CColor.h"
#include "UI/Controls/Buttons/CButton.h"
#include "UI/Controls/Buttons/CButtonAB.h"
#include "UI/Controls/Buttons/CButtonOK.h"
#include "UI/Controls/Buttons/UIButtonsCreators.h"
#include "UI/Controls/Panels/UIPanelsCreators.h"
#include "UI/Layout/CViewArea.h"
#include "UI/Lists/UIListsCreators.h"
#include "UI/Params/CPluginControl.h"
#include "UI/Presets/UIPresetsCreators.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"
#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/UIWindowsCreators.h"

#include <string>
#include <vector>

namespace buttonstest
{

using namespace zun;
using namespace paramtest;

// The real plug-in control, counting the "on-ab" it runs.
class CRecordingPluginControl : public CPluginControl
{
public:
    static void initHandlerTable(CClassDesc& desc) { CPluginControl::initHandlerTable(desc); }
    CError* onAb() override
    {
        ++abCount;
        return CPluginControl::onAb();
    }
    int abCount = 0;
};

class CGreyPalette : public CObject, public CViewPalette
{
public:
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CGreyPalette() { grey.setLinear(128, 128, 128); }
    CColor* getColor(const CString&, double) override { return &grey; }
    CColor grey;
};

inline void registerButtonsCreators()
{
    registerParamsTestCreators();
    static const bool once = []
    {
        // Row by row: the parameters fixture already holds a stand-in for the
        // window shared data.
        for (const CCreatorEntry* table : {g_uiViewsCreators, g_uiWindowsCreators, g_uiListsCreators,
                                           g_uiPanelsCreators, g_uiButtonsCreators, g_uiPresetsCreators})
            for (const CCreatorEntry* row = table; row->create; ++row)
                if (!findCreator(CString(row->name)))
                {
                    const CCreatorEntry one[] = {*row, kEndOfCreators};
                    EXPECT_EQ(errorText(registerCreatorTable(one)), "") << row->name;
                }
        static const CCreatorEntry table[] = {
            creatorEntry<CRecordingPluginControl>("test:plugin-control"),
            creatorEntry<CGreyPalette>("test:palette"),
            {"ui:state-data", &CObject::createPlainObject, &CObject::initHandlerTable},
            kEndOfCreators,
        };
        EXPECT_EQ(errorText(registerCreatorTable(table)), "");
        return true;
    }();
    (void)once;
}

inline const char* const kButtonDefinitions = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="2"/>
  </core:object>
  <core:object _name="audio">
    <audio:param _name="param-enable-viz" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="1" def-values="0"/>
  </core:object>
  <core:object _name="defs">
    <audio:param _name="enable" visual-name="Enable" element-size="1" is-single-group="true" is-storable="true"
                 converter="shared::cvt.real" min-values="-1" max-values="1" def-values="0"/>
    <audio:param _name="ab" visual-name="AB" element-size="1" is-single-group="true"
                 converter="shared::cvt.real" min-values="-1" max-values="1" def-values="0"/>
    <audio:param _name="level" visual-name="Level" element-size="1" is-single-group="true" is-storable="true"
                 converter="shared::cvt.real" min-values="0" max-values="10" def-values="0"/>
    <audio:param _name="count" visual-name="Count" element-size="1" is-single-group="true"
                 converter="shared::cvt.real" min-values="0" max-values="8" def-values="0"/>
    <audio:param _name="values" visual-name="Values" element-size="1" is-storable="true"
                 converter="shared::cvt.real" min-values="0" max-values="16" def-values="0"/>
  </core:object>
</shared>)";

inline const char* const kButtonEditor = R"(<editor>
  <ui:ui-event-bridge _name="ui">
    <ui:window-shared-data _name="window-shared-data"/>
    <other:param-interface-client-connector-uni _name="client-connector" base-connector="base-connector"/>
    <audio:interface-client _name="interface-client" client-connector="ui.client-connector"/>
    <ui:param-bridge _name="enable" interface-client="ui.interface-client" param="plugin.enable"/>
    <ui:param-bridge _name="ab" interface-client="ui.interface-client" param="plugin.ab"/>
    <ui:param-bridge _name="level" interface-client="ui.interface-client" param="plugin.level"/>
    <ui:param-bridge _name="count" interface-client="ui.interface-client" param="plugin.count"/>
    <ui:param-bridge _name="values" interface-client="ui.interface-client" param="plugin.values"/>
    <test:palette _name="palette"/>
    <core:object _name="win"/>
    <ui:global-settings _name="global-settings" is-mouse-wheel-on-lists="1"/>
    <test:plugin-control _name="plugin-control" interface-client="ui.interface-client" param-registry="registry"/>
    <test:event-counter _name="counter"/>
    <template _name="dl-tpl" _data="true"><ui:dynlist-value-list/></template>
    <template _name="timer-tpl" _data="true"><ui:interval-timer/></template>
  </ui:ui-event-bridge>
</editor>)";

class ButtonsTest : public ParamsTest
{
protected:
    void SetUp() override
    {
        registerButtonsCreators();
        ParamsTest::SetUp();
    }
    const char* definitionsDocument() const override { return kButtonDefinitions; }
    const char* editorDocument() const override { return kButtonEditor; }
    std::vector<const char*> paramNames() const override
    {
        return {"enable", "ab", "level", "count", "values"};
    }

    // Loads views into a new root view ("top", then "top2", "top3" ..., each on
    // the window "ui.win", 200 x 100 units) and lays it out at the scale.
    CError* tryViews(const std::string& xml, double scale = 1.0)
    {
        const std::string name = m_roots.empty() ? "top" : "top" + std::to_string(m_roots.size() + 1);
        const CXMLCompileResult result =
            compileXML(R"(<ui><ui:view _name=")" + name +
                           R"(" is-root-view="true" window="ui.win" width="200" height="100">)" + xml +
                           "</ui:view></ui>",
                       "buttons.xml");
        EXPECT_TRUE(result.ok) << result.error;
        m_views.push_back(result.bytes);
        const std::vector<uint8_t>& bytes = m_views.back();
        m_roots.push_back(name);
        if (CError* e = ui->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true))
            return e;
        CView* top = objectAs<CView>(ui->findChild(CString(name.c_str())));
        top->viewArea()->setWindowSize(scale, scale);
        return top->updateLayout();
    }
    void views(const std::string& xml, double scale = 1.0) { ASSERT_EQ(errorText(tryViews(xml, scale)), ""); }

    // A view of any of the root views by its path below the root ("" the first root).
    CView* view(const char* name)
    {
        if (!*name)
            return objectAs<CView>(ui->findChild(CString("top")));
        for (const std::string& top : m_roots)
            if (CObject* found = root->findObject(CString(("ui." + top + "." + name).c_str())))
                return objectAs<CView>(found);
        return nullptr;
    }
    template <typename T = CButton>
    T* button(const char* name)
    {
        return objectAs<T>(view(name));
    }
    CEventCounter* counter() { return objectAs<CEventCounter>(root->findObject("ui.counter")); }
    CRecordingPluginControl* pluginControl()
    {
        return objectAs<CRecordingPluginControl>(root->findObject("ui.plugin-control"));
    }

    // An event as the window delivers it to the view.
    CError* send(CObject* target, const char* event, std::vector<std::pair<const char*, double>> args = {})
    {
        CAttrMap map;
        for (auto [key, v] : args)
            map[key].setDouble(v);
        return target->runEvent(CString(event), map);
    }
    void click(CObject* target)
    {
        EXPECT_EQ(errorText(send(target, "mouse-press")), "");
        EXPECT_EQ(errorText(send(target, "mouse-release")), "");
    }
    // The button's view states that the tests look at, in a fixed order.
    static std::string states(CView* v)
    {
        std::string out;
        for (const char* s : {"pushed", "hover", "active", "temp-pushed", "b-state"})
            if (v->isStateActive(CString(s)))
                out += out.empty() ? s : std::string(" ") + s;
        return out;
    }
    // Sets the parameter from elsewhere (a setter on the same bridge) and lets
    // the change travel through the audio side back to the editor.
    void setFromElsewhere(const char* bridgeName, double v)
    {
        const std::string name = std::string("set-") + bridgeName;
        CObject* existing = ui->findChild(CString(name.c_str()));
        CUIParam* p =
            paramOf(existing ? existing
                             : owner(name.c_str(), {{"bridge", (std::string("ui.") + bridgeName).c_str()}}));
        p->setValue(0, -1, value(v));
        deliver();
        deliver();
    }

private:
    std::vector<std::vector<uint8_t>> m_views;
    std::vector<std::string> m_roots;
};

} // namespace buttonstest
