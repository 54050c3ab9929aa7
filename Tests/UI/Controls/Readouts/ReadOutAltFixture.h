// The read-out with its own text entry in the value controls' headless editor
// on a real product instance: read-outs on the band gain (or on nothing), a
// tab-group template, a cursor timer, the product's fonts from the shared
// tree, and the user acting through the injector.
#pragma once

#include "ValuesFixture.h"

#include "Audio/Params/CAudioParam.h"
#include "Core/App/CClipboard.h"
#include "Messages/CAudioInterfaceBase.h"
#include "Platform/CDesktop.h"
#include "UI/Controls/Readouts/CReadOutAlt.h"
#include "UI/Controls/Readouts/UIReadoutsCreators.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Windows/CWindowSharedData.h"

#include <string>
#include <vector>

namespace readoutalttest
{

using namespace valuestest;

// Counts the "editbox-text-changed" notices a read-out sends, with their texts.
class CNoticeRecorder : public zun::CObject
{
public:
    static void initHandlerTable(zun::CClassDesc& desc)
    {
        zun::CObject::initHandlerTable(desc);
        desc.addEventWithArgs<CNoticeRecorder, &CNoticeRecorder::onChanged>("on-changed");
    }
    zun::CError* onChanged(zun::CAttrMap& args)
    {
        zun::CAttrValue* t = zun::findAttr(args, "text");
        texts.push_back(t ? text(t->getString()) : std::string("?"));
        return nullptr;
    }
    std::vector<std::string> texts;
};

inline std::string registerReadOutCreators()
{
    std::string errors = registerValuesCreators();
    static const std::string added = []
    {
        std::string r;
        static const zun::CCreatorEntry tests[] = {zun::creatorEntry<CNoticeRecorder>("test:roa-recorder"),
                                                   zun::kEndOfCreators};
        for (const zun::CCreatorEntry* table : {zun::g_uiReadoutsCreators, &tests[0]})
            for (const zun::CCreatorEntry* row = table; row->create; ++row)
            {
                if (zun::findCreator(zun::CString(row->name)))
                    continue;
                const zun::CCreatorEntry one[] = {*row, zun::kEndOfCreators};
                r += chainText(zun::registerCreatorTable(one));
            }
        return r;
    }();
    return errors + added;
}

// A read-out at (x, y) of the root, w x h units; on the gain's item 0 unless
// attrs say otherwise (bridge="" leaves it without a parameter).
inline std::string readOut(const std::string& name, int x, int y, int w, int h, const std::string& attrs = "",
                           bool onGain = true)
{
    return "<ui:readout-alt _name=\"" + name + "\" placement=\"overlay\" width=\"" + std::to_string(w) +
           "\" height=\"" + std::to_string(h) + "\" outer-border=\"L" + std::to_string(x) + " T" +
           std::to_string(y) +
           "\" is-focusable=\"1\" font-name=\"shared::font.base\" text-color=\"/Text\" "
           "value-list-manual-tag=\"tabs-tpl\" ui-param-tag=\"param-tpl\" " +
           (onGain ? "bridge=\"ui.gain\" group-selector=\"ui.top.sel\" " : "") + attrs + "/>";
}

// The templates, the group selector, the cursor timer and a notice recorder.
inline std::string commonXml()
{
    return R"(<ui:param-group-selector _name="sel" interface-client="ui.interface-client" active-groups-list="ui.groups" group-index="0"/>
        <template _name="param-tpl" _data="true"><ui:ui-param/></template>
        <template _name="tabs-tpl" _data="true"><ui:value-list-manual/></template>
        <core:object _name="window-renderer"><core:object _name="cursor-timer"/></core:object>
        <test:roa-recorder _name="rec"/>)";
}

class ReadOutAltTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(registerReadOutCreators(), "");
        ASSERT_EQ(w.start(48000.0), "");
        zun::setClipboardText(zun::CString());
        CValuesPalette::table["Text"] = {230, 230, 230};
        CValuesPalette::table["Text_Hover"] = {250, 200, 40};
    }

    void open(const std::string& body, double scale = 1.0, int width = 300, int height = 120)
    {
        ASSERT_EQ(ed.open(w, commonXml() + body, scale, width, height), "");
        ed.setGroups({"Main;1", "Side;2"});
        ed.deliver();
        // The window ignores "focus-lost" until its clock has moved past the guard.
        ed.advance(0.5);
        ed.paint();
    }

    zun::CReadOutAlt* find(const std::string& name) { return ed.find<zun::CReadOutAlt>("top." + name); }
    zun::CWindowSharedData* shared() { return ed.find<zun::CWindowSharedData>("window-shared-data"); }
    zun::CObject* focus() { return shared()->getKeyFocusView(); }
    CNoticeRecorder* recorder() { return ed.find<CNoticeRecorder>("top.rec"); }
    void listen(zun::CReadOutAlt* r)
    {
        recorder()->listenObject(r->getFullName(), zun::CString("editbox-text-changed"),
                                 zun::CString("on-changed"));
    }

    // The user: a click at a point of the root view (units).
    void clickAt(double x, double y, bool twice = false)
    {
        ed.user().move(x, y);
        ed.user().click(0);
        if (twice)
            ed.user().click(0);
        ed.deliver();
    }
    // A key through the window's key routing, as the content view hands it on.
    zun::CError* key(int32_t code, bool ctrl = false, bool shift = false)
    {
        zun::CAttrMap args;
        args["keycode"].setInt(code);
        args["is-ctrl"].setBool(ctrl);
        args["is-shift"].setBool(shift);
        zun::CError* e = ed.win->runEvent(zun::CString("key-press"), args);
        ed.deliver();
        return e;
    }
    void type(const std::string& s)
    {
        ed.user().type(s);
        ed.deliver();
    }

    std::string valueText(zun::CReadOutAlt* r) { return text(r->getAttrString("title")); }
    double gainDb(int element)
    {
        zun::CAudioParam* p = w.param("eq.gain");
        double v = 0.0;
        {
            zun::CAudioParamLock lock(p);
            v = p->values.groupValues(0)[element];
        }
        auto* bridge = ed.find<zun::CParamBridge>("gain");
        return bridge->normToDisplay(0, bridge->valueToNorm(0, v));
    }
    int historyCount()
    {
        zun::CObjArray<zun::CString> names;
        int32_t position = 0;
        w.interfaceBase()->getHistory(names, position);
        return names.count();
    }

    zuntest::ProductInstance w;
    ValuesEditor ed;
};

} // namespace readoutalttest
