// The preset, history and group controls against a real audio side: the
// buttons' fixture (the instance's registry, undo history and message base
// through the in-process connector pair, views on a window) with three
// multi-group parameters and group names, a base connector that records the
// name and fields of every client message before the base runs it, a data
// provider that reports three groups, and a fresh product store.
#pragma once

#include "ButtonsFixture.h"

#include "Audio/Params/CAudioInterfaceDataProvider.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/App/CAppData.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Messages/CMessageReceiver.h"
#include "Messages/CParamInterfaceBaseConnectorUni.h"
#include "Support/ConfigFolder.h"
#include "UI/Presets/CHistory.h"
#include "UI/Presets/CParamGroupController.h"
#include "UI/Params/CPluginControl.h"

#include <cstring>
#include <string>
#include <vector>

namespace presetstest
{

using namespace zun;
using namespace paramtest;

// Builds a headless instance and editor from three XML documents and lets tests see what the
// editor sends. A client message reaches the recording connector first, which keeps its name and
// payload and then passes it on to the real handler. SetUp attaches the data provider, waits for
// the group count and empties the record, so a test starts with no messages listed. The value
// helpers write through a bridge and deliver to the audio side; the query helpers then read the
// record, the registry or the stores.
struct Message
{
    std::string event;
    std::vector<uint8_t> fields;

    // Reads four bytes at a byte offset, not a word index, so the third word is u32(8). An offset
    // whose four bytes do not fit gives 0: with 10 bytes of fields, u32(4) reads but u32(8)
    // returns 0. A test therefore cannot tell a short message from a zero field without checking
    // fields.size().
    uint32_t u32(size_t at) const
    {
        uint32_t v = 0;
        if (at + 4 <= fields.size())
            std::memcpy(&v, fields.data() + at, 4);
        return v;
    }
};

class CRecordingBaseConnector : public CParamInterfaceBaseConnectorUni
{
public:
    static void initHandlerTable(CClassDesc& desc)
    {
        CParamInterfaceBaseConnectorUni::initHandlerTable(desc);
    }
    // Records first and delegates last, because the base consumes the same reader. The result is
    // the base's own, so recording does not change how errors are reported.
    CError* processClientData(CMessageReader& reader) override
    {
        // Looks at the bytes from the current position without advancing the reader, so the base
        // still finds the name where it expects it.
        const uint8_t* at = reader.data() + reader.position();
        uint32_t length = 0;
        std::memcpy(&length, at, 4);
        Message m;
        m.event.assign(reinterpret_cast<const char*>(at) + 4, length);
        // The layout is a 4-byte length, the name, then the fields up to the end of the reader's
        // data. With a 6-character name at position 0, the fields begin at byte 10.
        m.fields.assign(at + 4 + length, reader.data() + reader.size());
        messages.push_back(m);
        return CParamInterfaceBaseConnectorUni::processClientData(reader);
    }
    std::vector<Message> messages;
};

// Fixed answers for the audio side. The group count of 3 is what SetUp waits for and matches the
// three names in the definitions' "group-names" default; change them together.
class CThreeGroups : public CAudioInterfaceDataProvider
{
public:
    int32_t getInternalChannelCount() override { return 6; }
    int32_t getGroupCount() override { return 3; }
    int32_t getInputChannelCount() override { return 2; }
    int32_t getOutputChannelCount() override { return 2; }
    int32_t getSidechainChannelCount() override { return 0; }
    double getSampleRate() override { return 48000.0; }
    void beginParamEdit(CAudioParam*, int32_t, int32_t) override {}
    void endParamEdit(CAudioParam*, int32_t, int32_t) override {}
    void importChannelLabels() override {}
};

// Receives log lines for as long as it lives. The destructor leaves no console set instead of
// putting an earlier one back, so use one at a time.
class CLogCapture : public CConsole
{
public:
    CLogCapture() { setLogConsole(this); }
    ~CLogCapture() override { setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

inline void registerPresetControlsCreators()
{
    buttonstest::registerButtonsCreators();
    // The static initializer runs on the first call only, so later tests in the same process do
    // not register the name a second time.
    static const bool once = []
    {
        static const CCreatorEntry table[] = {
            creatorEntry<CRecordingBaseConnector>("test:recording-base-connector"),
            kEndOfCreators,
        };
        EXPECT_EQ(errorText(registerCreatorTable(table)), "");
        return true;
    }();
    (void)once;
}

// "level" and "group-names" are single-group, so they hold one set of values whatever the group
// count, while "gain" and "freq" have values for each group. Only "group-names" lacks is-storable
// among these four.
inline const char* const kPresetDefinitions = R"(<shared>
  <core:object _name="cvt">
    <audio:cvt-real _name="real" decimals="2"/>
    <audio:cvt-text _name="text"/>
  </core:object>
  <core:object _name="audio">
    <audio:param _name="param-enable-viz" element-size="1" converter="shared::cvt.real"
                 min-values="0" max-values="1" def-values="0"/>
  </core:object>
  <core:object _name="defs">
    <audio:param _name="gain" visual-name="Gain" element-size="1" is-storable="true"
                 converter="shared::cvt.real" min-values="-24" max-values="24" def-values="0"/>
    <audio:param _name="freq" visual-name="Freq" element-size="1" is-storable="true"
                 converter="shared::cvt.real" min-values="0" max-values="100" def-values="50"/>
    <audio:param _name="level" visual-name="Level" element-size="1" is-single-group="true" is-storable="true"
                 converter="shared::cvt.real" min-values="0" max-values="10" def-values="0"/>
    <audio:param _name="group-names" visual-name="Group names" element-size="1" data-type="string"
                 is-single-group="true" converter="shared::cvt.text" def-values="Bass,Mid,Top"/>
  </core:object>
</shared>)";

// The registry's def-name-remap ties instance names to the definitions: "plugin.gain" takes its
// definition from "defs.gain". The recording connector stands under the name "base-connector",
// which is how the interface base, the editor's client connector and connector() find it.
inline const char* const kPresetInstance = R"(<instance>
  <audio:audio-env _name="env"/>
  <audio:param-collector _name="pc" env="env"/>
  <audio:viz-collector _name="viz" env="env" param-collector="pc"/>
  <test:recording-base-connector _name="base-connector"/>
  <audio:interface-base _name="interface-base" base-connector="base-connector" param-collector="pc"
                        viz-collector="viz" undo-count-max="100"/>
  <audio:param-registry _name="registry" hierarchy="plugin" def-name-remap="plugin.=defs." is-master="true"
                        id="QZEQ" param-collector="pc" param-undo="interface-base" preset-naming="Preset"/>
</instance>)";

// Each bridge carries the last part of its parameter's name, which is the name setValue() and
// edit() take. The selector starts on group index 1, so a test can tell the selected group from
// group 0.
inline const char* const kPresetEditor = R"(<editor>
  <ui:ui-event-bridge _name="ui">
    <ui:window-shared-data _name="window-shared-data"/>
    <other:param-interface-client-connector-uni _name="client-connector" base-connector="base-connector"/>
    <audio:interface-client _name="interface-client" client-connector="ui.client-connector"
                            group-names-param="plugin.group-names"/>
    <ui:param-bridge _name="gain" interface-client="ui.interface-client" param="plugin.gain"/>
    <ui:param-bridge _name="freq" interface-client="ui.interface-client" param="plugin.freq"/>
    <ui:param-bridge _name="level" interface-client="ui.interface-client" param="plugin.level"/>
    <test:palette _name="palette"/>
    <core:object _name="win"/>
    <ui:global-settings _name="global-settings"/>
    <ui:param-group-selector _name="sel" interface-client="ui.interface-client" group-index="1"/>
  </ui:ui-event-bridge>
</editor>)";

class PresetControlsTest : public buttonstest::ButtonsTest
{
protected:
    void SetUp() override
    {
        // The stores' folder has to be open, and the test's creators registered, before the base
        // SetUp builds the documents that depend on them.
        ASSERT_TRUE(config.open());
        registerPresetControlsCreators();
        ButtonsTest::SetUp();
        // A fatal failure inside the base SetUp returns only from that function, so it must be
        // checked here before base and client are used.
        if (HasFatalFailure())
            return;
        base->setDataProvider(&groups);
        client->requestGroupCount();
        deliver();
        ASSERT_EQ(client->groupCount(), 3u);
        // Drops what start-up and the group count request sent, so counts in a test cover its own
        // messages.
        connector()->messages.clear();
    }
    void TearDown() override
    {
        // base may still be null when SetUp stopped early. The provider is a member of this
        // fixture, so it is detached before the base tears the instance down.
        if (base)
            base->setDataProvider(nullptr);
        ButtonsTest::TearDown();
    }
    const char* definitionsDocument() const override { return kPresetDefinitions; }
    std::string instanceDocument() const override { return kPresetInstance; }
    const char* editorDocument() const override { return kPresetEditor; }
    std::vector<const char*> paramNames() const override { return {"gain", "freq", "level", "group-names"}; }

    CRecordingBaseConnector* connector()
    {
        return objectAs<CRecordingBaseConnector>(root->findObject("base-connector"));
    }
    CAudioParamRegistry* registry() { return objectAs<CAudioParamRegistry>(root->findObject("registry")); }
    std::vector<std::string> events()
    {
        std::vector<std::string> out;
        for (const Message& m : connector()->messages)
            out.push_back(m.event);
        return out;
    }
    int countOf(const char* event)
    {
        int n = 0;
        // The comparison adds 1 for a match and 0 otherwise; names must match in full.
        for (const Message& m : connector()->messages)
            n += m.event == event;
        return n;
    }

    // Objects loaded from a fragment under "ui", as the document reader makes them.
    CError* tryFragment(const std::string& xml)
    {
        // The added root element lets a fragment hold several sibling elements, since a document
        // needs a single root.
        const CXMLCompileResult result = compileXML("<ui>" + xml + "</ui>", "presets.xml");
        EXPECT_TRUE(result.ok) << result.error;
        // The compiled bytes stay with the fixture after loading. When the outer vector grows it
        // moves the inner ones, so pointers into earlier fragments remain valid.
        m_fragments.push_back(result.bytes);
        const std::vector<uint8_t>& bytes = m_fragments.back();
        return ui->loadXMLMemory(bytes.data(), uint32_t(bytes.size()), true, true);
    }
    void fragment(const std::string& xml) { ASSERT_EQ(errorText(tryFragment(xml)), ""); }

    // One value of a bridge, set without an undo entry and carried to the audio side.
    void setValue(const char* bridgeName, int group, double v)
    {
        bridge(bridgeName)->setValues(group, 0, 1, &v, false, true);
        deliver();
        deliver();
    }
    // The same as one undo entry of the bridge.
    void edit(const char* bridgeName, int group, double v)
    {
        CParamBridge* b = bridge(bridgeName);
        b->beginChangeUndo(group, false, CParamBridge::kNone, nullptr, false);
        b->setValues(group, 0, 1, &v, false, true);
        b->endUndo();
        deliver();
        deliver();
    }

    // The registry's current state as the bytes of the "default-preset" item.
    CByteBuffer currentStateItem()
    {
        CAudioPreset preset;
        registry()->storePreset(preset, -1);
        // Set after storePreset() fills the preset; the part before the colon is the registry's id
        // from the instance document.
        preset.name = "QZEQ:My Default";
        CWriteSeqBuffer out;
        EXPECT_EQ(errorText(preset.save(out)), "");
        CByteBuffer bytes(int(out.getSize()));
        out.copyTo(bytes.data());
        return bytes;
    }
    void writeDefaultItem(const CByteBuffer& bytes)
    {
        ASSERT_EQ(errorText(appDataLocal()->writeData(CString("default-preset"), bytes, nullptr,
                                                      CAppData::kTagPreset)),
                  "");
    }

    zuntest::CConfigFolder config;
    CThreeGroups groups;

private:
    std::vector<std::vector<uint8_t>> m_fragments;
};

} // namespace presetstest
