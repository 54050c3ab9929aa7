// The parameters fixture with the parameters and bridges that the lists read:
// the routing parameters (grouping, group and channel names, input routing,
// mid/side pairs, sidechain, mute, group colour), two enumerations, a plain
// value and a group index. Editor fragments load under "ui"; a setter owner
// writes item values and texts as a control would.
#pragma once

#include "ParamsFixture.h"

#include "Other/Graphics/CColor.h"
#include "UI/Lists/UIListsCreators.h"
#include "UI/Params/CValueList.h"
#include "UI/Views/CViewPalette.h"
#include "UI/Views/UIViewsCreators.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace liststest
{

using namespace paramtest;

// Builds test editors for the list controls from two XML documents, one with the parameter
// definitions and one with a bridge for each of those parameters. The test class returns both
// documents and the parameter names through overrides of its base fixture, and registers the
// element creators before the base set-up runs. A test then loads its own fragment under "ui",
// writes values or texts through setter owners attached to the bridges, and reads the lists back
// as plain strings. Channel and group counts do not take that path: they go to the client as a
// binary message.
inline const char* const kListDefinitions = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="2"/>
    <audio:cvt-text _name="text"/>
    <audio:cvt-enum _name="enum"/>
  </core:object>
  <core:object _name="audio">
    <audio:param _name="param-enable-viz" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="1" def-values="0"/>
  </core:object>
  <core:object _name="defs">
    <audio:param _name="grouping" element-size="1" is-single-group="true" converter="shared::cvt.real"
                 min-values="-1" max-values="16" def-values="0"/>
    <audio:param _name="group-names" element-size="1" data-type="string" is-single-group="true"
                 converter="shared::cvt.text" def-values=""/>
    <audio:param _name="in-channel-names" element-size="1" data-type="string" is-single-group="true"
                 converter="shared::cvt.text" def-values=""/>
    <audio:param _name="in-routing" element-size="1" is-single-group="true" converter="shared::cvt.real"
                 min-values="0" max-values="16" def-values="0"/>
    <audio:param _name="ms-pairs" element-size="1" is-single-group="true" converter="shared::cvt.real"
                 min-values="0" max-values="16" def-values="0"/>
    <audio:param _name="sidechain" element-size="1" is-single-group="true" converter="shared::cvt.real"
                 min-values="-1" max-values="16" def-values="-1"/>
    <audio:param _name="mute" element-size="1" is-single-group="true" converter="shared::cvt.real"
                 min-values="0" max-values="1" def-values="0"/>
    <audio:param _name="group-color" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="16" def-values="0"/>
    <audio:param _name="reserved" visual-name="Reserved" element-size="1" is-single-group="true"
                 converter="shared::cvt.enum" min-values="0" max-values="3" state-names="Reserve;Low;Mid;High"
                 def-values="Low"/>
    <audio:param _name="slots" visual-name="Slots" element-size="1" is-single-group="true"
                 converter="shared::cvt.enum" min-values="0" max-values="4"
                 state-names="Off;Low;Reserve;High;Top" def-values="Off"/>
    <audio:param _name="value" visual-name="Value" element-size="1" is-storable="true"
                 converter="shared::cvt.real" min-values="1" max-values="16" def-values="1"/>
    <audio:param _name="level" visual-name="Level" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="10" def-values="0"/>
    <audio:param _name="signed" visual-name="Signed" element-size="1" is-single-group="true"
                 converter="shared::cvt.real" min-values="-8" max-values="8" def-values="0"/>
    <audio:param _name="group" visual-name="Group" element-size="1" is-single-group="true"
                 converter="shared::cvt.real" min-values="-1" max-values="16" def-values="0"/>
  </core:object>
</shared>)";

// Bridge names, not parameter names, are what find() and setter() take, and the two can differ:
// "sidechain-mute-bridge" is bound to the parameter "mute", while "level" has the same name on
// both sides. The bridge "unknown" has no param attribute at all.
inline const char* const kListEditor = R"(<editor>
  <ui:ui-event-bridge _name="ui">
    <ui:window-shared-data _name="window-shared-data"/>
    <other:param-interface-client-connector-uni _name="client-connector" base-connector="base-connector"/>
    <audio:interface-client _name="interface-client" client-connector="ui.client-connector"/>
    <ui:param-bridge _name="grouping-bridge" interface-client="ui.interface-client" param="plugin.grouping"/>
    <ui:param-bridge _name="group-names-bridge" interface-client="ui.interface-client" param="plugin.group-names"/>
    <ui:param-bridge _name="in-channel-names-bridge" interface-client="ui.interface-client"
                     param="plugin.in-channel-names"/>
    <ui:param-bridge _name="in-routing-bridge" interface-client="ui.interface-client" param="plugin.in-routing"/>
    <ui:param-bridge _name="ms-pairs-bridge" interface-client="ui.interface-client" param="plugin.ms-pairs"/>
    <ui:param-bridge _name="sidechain-bridge" interface-client="ui.interface-client" param="plugin.sidechain"/>
    <ui:param-bridge _name="sidechain-mute-bridge" interface-client="ui.interface-client" param="plugin.mute"/>
    <ui:param-bridge _name="group-color" interface-client="ui.interface-client" param="plugin.group-color"/>
    <ui:param-bridge _name="reserved" interface-client="ui.interface-client" param="plugin.reserved"/>
    <ui:param-bridge _name="slots" interface-client="ui.interface-client" param="plugin.slots"/>
    <ui:param-bridge _name="value" interface-client="ui.interface-client" param="plugin.value"/>
    <ui:param-bridge _name="level" interface-client="ui.interface-client" param="plugin.level"/>
    <ui:param-bridge _name="signed" interface-client="ui.interface-client" param="plugin.signed"/>
    <ui:param-bridge _name="group" interface-client="ui.interface-client" param="plugin.group"/>
    <ui:param-bridge _name="unknown" interface-client="ui.interface-client"/>
    <test:palette _name="palette"/>
    <template _name="ui-param-tpl" _data="true"><ui:ui-param/></template>
  </ui:ui-event-bridge>
</editor>)";

// The palette a root view asks for: every name is one grey.
class CGreyPalette : public CObject, public CViewPalette
{
public:
    // Adds no handlers to those of CObject.
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CGreyPalette() { grey.setLinear(128, 128, 128); }
    // Ignores both arguments and returns the address of the member, so the pointer is valid only
    // as long as the palette lives, and a write through it would change the colour for every name.
    CColor* getColor(const CString&, double) override { return &grey; }

    CColor grey;
};

// The initialiser of the static local runs once per process, so the tables are registered a single
// time however many tests call this. A failed registration is therefore reported in the first test
// that gets here and not in the later ones.
inline void registerListsCreators()
{
    static const bool once = []
    {
        EXPECT_EQ(errorText(registerCreatorTable(g_uiListsCreators)), "");
        EXPECT_EQ(errorText(registerCreatorTable(g_uiViewsCreators)), "");
        // The table is passed without a count, so the end marker has to stay last. Being static,
        // the entries remain valid after the lambda returns. "ui:state-data" is created as a plain
        // CObject.
        static const CCreatorEntry table[] = {
            creatorEntry<CGreyPalette>("test:palette"),
            {"ui:state-data", &CObject::createPlainObject, &CObject::initHandlerTable},
            kEndOfCreators,
        };
        EXPECT_EQ(errorText(registerCreatorTable(table)), "");
        return true;
    }();
    (void)once;
}

class ListsTest : public ParamsTest
{
protected:
    // Registration has to come first because the editor document uses elements such as
    // "test:palette", which is known only through the table registered here.
    void SetUp() override
    {
        registerListsCreators();
        ParamsTest::SetUp();
    }
    const char* definitionsDocument() const override { return kListDefinitions; }
    const char* editorDocument() const override { return kListEditor; }
    // These are the names inside the "defs" object of the definitions, in the same order. A
    // parameter added there needs its entry here too; "param-enable-viz" belongs to the "audio"
    // object and is not listed.
    std::vector<const char*> paramNames() const override
    {
        return {"grouping",  "group-names", "in-channel-names", "in-routing", "ms-pairs",
                "sidechain", "mute",        "group-color",      "reserved",   "slots",
                "value",     "level",       "signed",           "group"};
    }

    // Loads an editor fragment under "ui".
    CError* tryFragment(const std::string& xml)
    {
        // XML allows one root element, so the wrapper lets a fragment hold several siblings.
        const CXMLCompileResult result = compileXML("<ui>" + xml + "</ui>", "fragment.xml");
        // An ASSERT macro returns without a value and cannot be used in a function that returns
        // one, hence EXPECT.
        EXPECT_TRUE(result.ok) << result.error;
        // The bytes are stored in the fixture before loading, and the loader is given that stored
        // buffer rather than the local result, so the memory outlives this call.
        m_documents.push_back(result.bytes);
        const std::vector<uint8_t>& bytes = m_documents.back();
        return ui->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true);
    }
    // For fragments that must load. A failure ends only this helper and the test goes on; a test
    // that expects an error calls tryFragment() and looks at the result.
    void fragment(const std::string& xml) { ASSERT_EQ(errorText(tryFragment(xml)), ""); }

    template <typename T = CObject>
    T* find(const char* name)
    {
        // The name is completed to a path, so find("palette") looks up "ui.palette".
        return objectAs<T>(ui->findObject(CString((std::string("ui.") + name).c_str())));
    }
    static std::vector<std::string> texts(const CObjArray<CString>& list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.count(); ++i)
            out.push_back(str(list[i]));
        return out;
    }
    // The list must already be loaded under "ui", because the found pointer is used at once.
    std::vector<std::string> values(const char* list) { return texts(find<CValueList>(list)->values()); }

    // The UI parameter of a setter on that bridge (in group 0 unless told).
    CUIParam* setter(const char* bridgeName, const char* group = "0")
    {
        // Each pair of bridge and group gets its own owner: "value" with group "2" becomes
        // "set-value-2". Later calls for the same pair find that child and reuse it.
        const std::string name = std::string("set-") + bridgeName + "-" + group;
        if (CObject* existing = ui->findChild(CString(name.c_str())))
            return paramOf(existing);
        return paramOf(owner(name.c_str(), {{"bridge", (std::string("ui.") + bridgeName).c_str()},
                                            {"group-selector", group}}));
    }
    // Writes one item per call, counting up from item 0. With {3, 1}, item 0 receives 3 and item 1
    // receives 1; no call is made for item 2 or later, so a shorter list does not ask for the rest
    // to be removed.
    void setItems(const char* bridgeName, std::initializer_list<double> items, const char* group = "0")
    {
        CUIParam* p = setter(bridgeName, group);
        int i = 0;
        for (double v : items)
            p->setValue(i++, -1, value(v));
    }
    // Works like setItems() but goes to the setter of group 0 in every case.
    void setTexts(const char* bridgeName, std::initializer_list<const char*> items)
    {
        CUIParam* p = setter(bridgeName);
        int i = 0;
        for (const char* t : items)
            p->setValueText(i++, CString(t), 0);
    }

    // Runs a count message of the audio side on the client.
    void counts(const char* event, std::initializer_list<uint32_t> fields)
    {
        std::vector<uint8_t> b;
        // Writes the lowest byte first whatever the byte order of the machine: 258 becomes 2, 1,
        // 0, 0.
        auto u32 = [&b](uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(v >> (8 * i)));
        };
        u32(uint32_t(std::string(event).size()));
        b.insert(b.end(), event, event + std::string(event).size());
        for (uint32_t v : fields)
            u32(v);
        ASSERT_EQ(errorText(client->runMessage(b.data(), int32_t(b.size()), 0)), "");
    }
};

} // namespace liststest
