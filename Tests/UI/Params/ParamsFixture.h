// An instance's real audio side (collector, registry, interface base and base
// connector) loaded from a test document, and an editor under the
// "ui:ui-event-bridge" object that talks to it through the in-process connector
// pair: client connector, interface client and one bridge per test parameter.
// The test parameters: a multi-group gain in dB, a single-group enumeration, a
// text, a raw-data parameter, one whose range is stored reversed and a
// single-group group index. Controls are added per test.
#pragma once

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChangeRecord.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamCreators.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Text/CError.h"
#include "Messages/CAudioInterfaceBase.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CParamInterfaceClientConnector.h"
#include "Messages/MessageCreators.h"
#include "Platform/CHeadless.h"
#include "Support/SharedTree.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Params/UIParamsCreators.h"
#include "UI/Views/CViewBaseCtlEvents.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/CStdEventBridge.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace paramtest
{

using namespace zun;
using zuntest::CSharedTreeFixture;

inline std::string str(const CString& s)
{
    // Holds the converted bytes and must outlive the copy made below. A null c_str() becomes "",
    // since std::string must not be built from null.
    CUTF8Buffer utf8(s);
    return std::string(utf8.c_str() ? utf8.c_str() : "");
}

// Takes the chain over; "" for success.
inline std::string errorText(CError* e)
{
    // Success and an error without text both give "", so tests compare the result with "" to mean
    // success.
    if (!e)
        return "";
    CString text;
    // The error is consumed here; the caller must not use e afterwards.
    takeErrorText(e, text, true);
    return str(text);
}

using Attrs = std::vector<std::pair<const char*, const char*>>;

// A legacy-mode owner that records what its parameters tell it.
class CRecordingOwner : public CObject, public CUIParamUpdateHandler
{
public:
    // Adds no events: this owner is told of changes through the virtual calls below.
    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }

    // Keeps the name and not the pointer, so the list can still be read after the parameter is
    // gone.
    void attachUIParam(CUIParam* param) override { attached.push_back(str(param->getName())); }
    void onUIParamActivate(CUIParam* param) override { log.push_back("activate " + str(param->getName())); }
    void onUIParamDeactivate(CUIParam* param) override
    {
        log.push_back("deactivate " + str(param->getName()));
    }
    // Both records are written before the hook runs, so the hook finds its own change at the end
    // of them. A change of one item from index 0 on "p" is logged as "change p 0 1".
    CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override
    {
        changes.push_back({first, count});
        log.push_back("change " + str(param->getName()) + " " + std::to_string(first) + " " +
                      std::to_string(count));
        if (onChange)
            onChange(param);
        return nullptr;
    }

    // Names in the order in which the parameters attached themselves.
    std::vector<std::string> attached;
    std::vector<std::string> log;
    std::vector<std::pair<int32_t, int32_t>> changes;
    // Optional; lets a test act from within a change notification.
    std::function<void(CUIParam*)> onChange;
};

// An id-mode owner that is a view: one required slot ".value"; the attributes
// "test-allow-unbound" and "test-disable-when-inactive" set its flags.
class CParamView : public CViewBaseCtlEvents, public CUIParamUpdateHandler
{
public:
    static void initHandlerTable(CClassDesc& desc) { CViewBaseCtlEvents::initHandlerTable(desc); }

    // The attributes must be set before init(), which is the order that add() keeps. The base goes
    // first, and its error ends the start before a slot is registered.
    CError* init() override
    {
        if (CError* e = CViewBaseCtlEvents::init())
            return e;
        // Set before the slot is registered, so the flag is already in force for the registration.
        m_allowUnbound = getAttrBool("test-allow-unbound");
        // The index is kept so that a test can address the slot later.
        slot = registerUIParam(CString(".value"), true);
        return nullptr;
    }
    // This and the next override do nothing, so the view needs no window that repaints or tracks
    // the mouse.
    void invalidateChildArea(const CAreaRect&, CViewBasePlacement*) override {}
    CError* updateMouseHover() override { return nullptr; }
    // The two lists grow together: entry i of deliveredParams is the parameter of range i in
    // delivered.
    CError* onUIParamChangeById(const CUIParamChange& change) override
    {
        delivered.push_back({change.first, change.count});
        deliveredParams.push_back(change.param);
        return nullptr;
    }
    CError* onUIParamActivityChanged(bool active) override
    {
        activity.push_back(active);
        return nullptr;
    }

    // -1 until init() has registered the slot.
    int32_t slot = -1;
    std::vector<std::pair<int32_t, int32_t>> delivered;
    std::vector<CUIParam*> deliveredParams;
    // One entry per notification, oldest first, so the length also shows repeated ones.
    std::vector<bool> activity;
};

// Counts the events it is subscribed to with the handler "count", and keeps the
// last "index" argument.
class CEventCounter : public CObject
{
public:
    // Ties the name "count" to onCount; countEvents() passes that name as the handler when it
    // subscribes.
    static void initHandlerTable(CClassDesc& desc)
    {
        CObject::initHandlerTable(desc);
        desc.addEventWithArgs<CEventCounter, &CEventCounter::onCount>("count");
    }
    int count = 0;
    // A value no real index would have, so a test can tell that no event has carried one yet.
    int lastIndex = -12345;

private:
    // "index" is optional: an event without it is counted and leaves lastIndex at its earlier
    // value.
    CError* onCount(CAttrMap& args)
    {
        ++count;
        if (CAttrValue* v = findAttr(args, "index"))
            lastIndex = v->getInt();
        return nullptr;
    }
};

// Handed to the shared fixture by each suite. As the function is inline, its static flag is one
// for the whole program, so the tables are registered once however many test files include this
// header.
inline void registerParamsTestCreators()
{
    static const bool once = []
    {
        // A table that fails to register is reported as a test failure, but the remaining tables
        // are still tried.
        auto reg = [](const CCreatorEntry* table)
        {
            EXPECT_EQ(errorText(registerCreatorTable(table)), "");
        };
        reg(g_audioParamCreators);
        reg(g_messageCreators);
        reg(g_uiParamsCreators);
        // "core:object" serves as a plain folder in the test documents. The table is static, so
        // its entries stay valid after the lambda has returned.
        static const CCreatorEntry table[] = {
            {"core:object", &CObject::createPlainObject, &CObject::initHandlerTable},
            // The views look for the window shared data; a plain object stands in.
            {"ui:window-shared-data", &CObject::createPlainObject, &CObject::initHandlerTable},
            creatorEntry<CAudioEnv>("audio:audio-env"),
            creatorEntry<CAudioVizCollector>("audio:viz-collector"),
            creatorEntry<CAudioParamRegistry>("audio:param-registry"),
            creatorEntry<CStdEventBridge>("ui:ui-event-bridge"),
            creatorEntry<CRecordingOwner>("test:owner"),
            creatorEntry<CParamView>("test:param-view"),
            creatorEntry<CEventCounter>("test:event-counter"),
            kEndOfCreators,
        };
        reg(table);
        return true;
    }();
    (void)once;
}

// The converters come first because the parameters refer to them as "shared::cvt.…"; definitions
// loaded later by other suites can use them too. The names under "defs" are the ones that
// ParamsTest::SetUp looks up for kParamNames.
inline const char* const kDefinitions = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-gain _name="db" decimals="1" label="dB"/>
    <audio:cvt-enum _name="enum"/>
    <audio:cvt-text _name="text"/>
    <audio:cvt-real _name="real" decimals="2"/>
  </core:object>
  <core:object _name="audio">
    <audio:param _name="param-enable-viz" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="1" def-values="0"/>
  </core:object>
  <core:object _name="defs">
    <audio:param _name="gain" visual-name="Gain" element-size="1" is-storable="true"
                 converter="shared::cvt.db" min-values="-24" max-values="24" def-values="0,-6,6"/>
    <audio:param _name="mode" visual-name="Mode" element-size="1" is-single-group="true" is-storable="true"
                 converter="shared::cvt.enum" min-values="0" max-values="2" state-names="Off;Soft;Hard"
                 def-values="Soft"/>
    <audio:param _name="label" visual-name="Label" element-size="1" data-type="string" is-storable="true"
                 converter="shared::cvt.text" def-values="none"/>
    <audio:param _name="blob" visual-name="Blob" element-size="1" data-type="raw" is-storable="true"
                 converter="shared::cvt.text" def-values="x"/>
    <audio:param _name="reversed" visual-name="Reversed" element-size="1" is-storable="true"
                 converter="shared::cvt.real" min-values="10" max-values="-10" def-values="0"/>
    <audio:param _name="group" visual-name="Group" element-size="1" is-single-group="true"
                 converter="shared::cvt.real" min-values="-1" max-values="16" def-values="0"/>
  </core:object>
</shared>)";

// Order matters to a reader: each reference names an element further up, from the environment to
// the collector, the interface base and finally the registry. The remap pairs "plugin.gain" with
// "defs.gain", the same pairing that SetUp makes by hand.
inline const char* const kInstanceDocument = R"(<instance>
  <audio:audio-env _name="env"/>
  <audio:param-collector _name="pc" env="env"/>
  <audio:viz-collector _name="viz" env="env" param-collector="pc"/>
  <other:param-interface-base-connector-uni _name="base-connector"/>
  <audio:interface-base _name="interface-base" base-connector="base-connector" param-collector="pc"
                        viz-collector="viz" undo-count-max="100"/>
  <audio:param-registry _name="registry" hierarchy="plugin" def-name-remap="plugin.=defs." is-master="true"
                        id="QZEQ" param-collector="pc" param-undo="interface-base" preset-naming="Preset"/>
</instance>)";

// Objects of the editor are named by their full path from "ui", while "base-connector" lies
// directly under the root, on the audio side. The connectors precede the interface client, and
// that precedes the bridges that use it. The last bridge has no "param" attribute, for tests of an
// unbound one.
inline const char* const kEditorDocument = R"(<editor>
  <ui:ui-event-bridge _name="ui">
    <ui:window-shared-data _name="window-shared-data"/>
    <other:param-interface-client-connector-uni _name="client-connector" base-connector="base-connector"/>
    <audio:interface-client _name="interface-client" client-connector="ui.client-connector"/>
    <ui:param-bridge _name="gain" interface-client="ui.interface-client" param="plugin.gain"/>
    <ui:param-bridge _name="mode" interface-client="ui.interface-client" param="plugin.mode"/>
    <ui:param-bridge _name="label" interface-client="ui.interface-client" param="plugin.label"/>
    <ui:param-bridge _name="blob" interface-client="ui.interface-client" param="plugin.blob"/>
    <ui:param-bridge _name="reversed" interface-client="ui.interface-client" param="plugin.reversed"/>
    <ui:param-bridge _name="group" interface-client="ui.interface-client" param="plugin.group"/>
    <ui:param-bridge _name="unknown" interface-client="ui.interface-client"/>
  </ui:ui-event-bridge>
</editor>)";

// Each name needs a definition under "defs" and a bridge in the editor document, so a new
// parameter has to be added in all three places.
inline const char* const kParamNames[] = {"gain", "mode", "label", "blob", "reversed", "group"};

// Builds a fresh instance and editor for each test. The order is fixed: definitions, audio side,
// parameter definitions, registries, editor and then a first delivery.
class ParamsTest : public CSharedTreeFixture
{
protected:
    ParamsTest()
        : CSharedTreeFixture(registerParamsTestCreators)
    {
    }

    void SetUp() override
    {
        CSharedTreeFixture::SetUp();
        // Comes before the instance document because the parameters need these definitions further
        // down.
        ASSERT_EQ(errorText(loadShared(definitionsDocument())), "");
        // Has to be on the root before the documents are loaded, so that it is there for objects
        // that ask for it while they start.
        context = std::make_unique<platform::CHeadlessPlatformContext>();
        auto* info = new CRootObjectInfo;
        info->init();
        root = new CObject;
        root->initRoot(info);
        ASSERT_EQ(errorText(root->setAttrPtr(CPlatformServices::kContextAttr, context.get(), true)), "");
        // The string returned by instanceDocument() is a temporary that lives until load() has
        // returned, which is long enough to compile it.
        ASSERT_EQ(errorText(load(instanceDocument().c_str())), "");
        pc = objectAs<CAudioParamCollector>(root->findObject("pc"));
        base = objectAs<CAudioInterfaceBase>(root->findObject("interface-base"));
        ASSERT_NE(pc, nullptr);
        ASSERT_NE(base, nullptr);
        CAudioParamChangeContext immediate{nullptr, nullptr, true};
        for (const char* name : paramNames())
        {
            auto* def = objectAs<CAudioParamDef>(
                m_shared->findObject(CString((std::string("defs.") + name).c_str())));
            ASSERT_NE(def, nullptr) << name;
            // Gives "plugin.<name>" the definition "defs.<name>", before the registries start and
            // before a bridge asks for the parameter.
            audioParam(name)->setDef(def->info, nullptr, immediate);
        }
        pc->startRegistries();
        ASSERT_EQ(errorText(load(editorDocument())), "");
        ui = root->findObject("ui");
        client = objectAs<CAudioInterfaceClient>(root->findObject("ui.interface-client"));
        ASSERT_NE(client, nullptr);
        // Without this first delivery a test would start with the bridges still waiting for the
        // data queued while they were set up.
        deliver();
    }
    // Runs in the reverse order of the setup. The editor goes first, then the changes it left on
    // the audio side are freed, then the root. The context goes after the root, which holds a
    // plain pointer to it.
    void TearDown() override
    {
        extraTearDown();
        // root and ui are still null when SetUp stopped early, and TearDown runs even then.
        if (root)
        {
            if (ui)
                ui->release();
            drain();
            root->release();
        }
        context.reset();
        CSharedTreeFixture::TearDown();
    }
    virtual void extraTearDown() {}
    // Suites of other concerns swap in their own parameters and bridges.
    virtual const char* definitionsDocument() const { return kDefinitions; }
    // These functions are called from SetUp and not from the constructor, so overrides in a
    // derived suite take effect.
    virtual const char* editorDocument() const { return kEditorDocument; }
    virtual std::string instanceDocument() const { return kInstanceDocument; }
    // An override must list names that have a definition under "defs", as SetUp stops at the first
    // one it cannot find.
    virtual std::vector<const char*> paramNames() const
    {
        return {std::begin(kParamNames), std::end(kParamNames)};
    }

    CError* load(const char* xml)
    {
        const CXMLCompileResult result = compileXML(xml, "test.xml");
        EXPECT_TRUE(result.ok) << result.error;
        // The bytes are stored in the fixture first and the pointer is taken from that copy, so
        // the memory given to the loader outlasts this call.
        m_documents.push_back(result.bytes);
        const std::vector<uint8_t>& bytes = m_documents.back();
        return root->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true);
    }

    // Runs what the audio side queued for the editor.
    void deliver() { EXPECT_EQ(errorText(client->connector()->pollBaseData()), ""); }
    // The list taken from the collector belongs to the caller: its records are freed first, then
    // the list itself. A null list means nothing was pending.
    void drain()
    {
        if (pc)
            if (CAudioParamChangeList* list = pc->takePendingChanges())
            {
                CAudioParamChangeRecord::freeList(*list);
                delete list;
            }
    }

    CAudioParam* audioParam(const char* name)
    {
        // Adds the registry's prefix, so "gain" finds "plugin.gain".
        return pc->getParam(CString((std::string("plugin.") + name).c_str()));
    }
    // The audio side's value; -12345 when the group does not hold the item.
    double audioValue(const char* name, int group = 0, int item = 0)
    {
        CAudioParam* p = audioParam(name);
        // Held until the return value has been computed, so count and value belong to the same
        // state.
        CAudioParamLock lock(p);
        // A single-group parameter keeps its items in group 0, whatever group is asked for.
        const int g = p->values.format().singleGroup ? 0 : group;
        // The count is tested first, so an item past the end gives the marker and is not read.
        return p->values.elementCount(g) > item ? p->values.groupValues(g)[item] : -12345;
    }
    // Takes the group as given, unlike audioValue(), which turns it into 0 for single-group
    // parameters.
    int audioItemCount(const char* name, int group)
    {
        CAudioParam* p = audioParam(name);
        CAudioParamLock lock(p);
        return p->values.elementCount(group);
    }
    // The audio side's undo history, without its first (initial) entry.
    std::vector<std::string> history()
    {
        CObjArray<CString> names;
        int32_t position = 0;
        // Also fills in the current position, which is not passed on; tests compare the names
        // alone.
        base->getHistory(names, position);
        std::vector<std::string> out;
        for (int i = 1; i < names.count(); ++i)
            out.push_back(str(names[i]));
        return out;
    }

    CParamBridge* bridge(const char* name)
    {
        // Looks below the editor, so "gain" is the bridge "ui.gain" and not the audio parameter.
        return objectAs<CParamBridge>(root->findObject(CString((std::string("ui.") + name).c_str())));
    }

    // A child made and initialised as the document reader would.
    CObject* add(CObject* parent, const char* tag, const char* name, const Attrs& attrs = {})
    {
        // After the first error the remaining steps are skipped and the failure is reported with
        // the child's name. The attributes are set before init() because some classes read them
        // there, as CParamView does.
        CObject* child = nullptr;
        CError* e = parent->addChild(child, CString(tag), CString(name), false);
        for (auto [n, v] : attrs)
            if (!e)
                e = child->setAttr(CString(n), CString(v), false);
        if (!e)
            e = child->init();
        if (!e)
            e = child->initAttrs();
        if (!e)
            e = child->initChilds();
        // Uses up the error. The test goes on after a failure, so the returned child can be null
        // or only partly initialised.
        EXPECT_EQ(errorText(e), "") << name;
        return child;
    }
    // An owner with one UI parameter "p" on a bridge.
    CRecordingOwner* owner(const char* name, const Attrs& paramAttrs)
    {
        // The owner is fully initialised before its parameter is added, so the parameter finds a
        // ready owner to attach to.
        auto* o = objectAs<CRecordingOwner>(add(ui, "test:owner", name));
        add(o, "ui:ui-param", "p", paramAttrs);
        return o;
    }
    // Matches the fixed name "p" that owner() gives its parameter.
    static CUIParam* paramOf(CObject* owner) { return objectAs<CUIParam>(owner->findChild(CString("p"))); }

    // Counts the events of that name sent by the object at senderPath (full name).
    CEventCounter* countEvents(const char* senderPath, const char* event)
    {
        // The running number gives names such as "count-0" and "count-1", so several counters can
        // live side by side under ui.
        auto* counter = objectAs<CEventCounter>(
            add(ui, "test:event-counter", (std::string("count-") + std::to_string(m_counters++)).c_str()));
        // Counting starts here: events sent before this call are not included.
        counter->listenObject(CString(senderPath), CString(event), CString("count"));
        return counter;
    }

    // Fills the first component and leaves the others as CUIParamValue sets them up, which suits
    // parameters with one component per item.
    static CUIParamValue value(double v)
    {
        CUIParamValue out;
        out.v[0] = v;
        return out;
    }

    // Owned by the fixture; the tree sees it through a plain pointer.
    std::unique_ptr<platform::CHeadlessPlatformContext> context;
    // Released in TearDown after ui. The pointers below it lead to objects of this tree and must
    // not be used after that.
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CAudioParamCollector* pc = nullptr;
    CAudioInterfaceBase* base = nullptr;
    CAudioInterfaceClient* client = nullptr;

private:
    // Never reset within a test, so a counter's name is not used twice.
    int m_counters = 0;
};

} // namespace paramtest
