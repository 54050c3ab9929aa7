// Level meters end to end: a running product instance's input and output meters
// reach level-meter listeners of an editor through the in-process connector
// pair, the interface client and the visualisation exchange, and what arrives
// is the level of the signal played.
#include "ProductModelEditor.h"

#include "Core/Objects/CRootObjectInfo.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CParamInterfaceClientConnector.h"
#include "Platform/CHeadless.h"
#include "UI/Controls/Analysis/CLevelMeterListener.h"
#include "UI/Controls/Analysis/CLevelMeterListenerOwner.h"
#include "UI/Windows/CPlatformServices.h"
#include "XMLCompiler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

// Counts the channel updates its listeners report.
class CMeterOwner : public CObject, public CLevelMeterListenerOwner
{
public:
    using CObject::operator new;
    using CObject::operator delete;

    static void initHandlerTable(CClassDesc& desc) { CObject::initHandlerTable(desc); }
    CError* initChilds() override
    {
        if (CError* e = CObject::initChilds())
            return e;
        return initOwner(this);
    }
    void onChannelUpdate(int32_t, int32_t, double) override { ++updates; }

    int updates = 0;
};

std::string registerCreators()
{
    std::string e = registerModelCreators();
    static const std::string added = []
    {
        static const CCreatorEntry table[] = {creatorEntry<CMeterOwner>("test:meter-owner"), kEndOfCreators};
        return chainText(registerCreatorTable(table));
    }();
    return e + added;
}

// The editor: connector, interface client, exchange and one owner per meter
// source, each with a listener of that source.
class MeterEditor
{
public:
    ~MeterEditor()
    {
        if (ui)
            ui->release();
        if (root)
            root->release();
    }

    std::string open(ProductInstance& w, const std::vector<std::string>& sources)
    {
        context = std::make_unique<platform::CHeadlessPlatformContext>();
        auto* info = new CRootObjectInfo;
        info->init();
        root = new CObject;
        root->initRoot(info);
        std::string doc = R"(<editor><ui:ui-event-bridge _name="ui">
            <other:param-interface-client-connector-uni _name="client-connector" base-connector="plugin.base-connector"/>
            <audio:interface-client _name="interface-client" client-connector="ui.client-connector"/>
            <ui:viz-exchange _name="viz-exchange" interface-client="ui.interface-client"/>)";
        for (size_t i = 0; i < sources.size(); ++i)
            doc += "<test:meter-owner _name=\"owner" + std::to_string(i) +
                   "\" combo-mode=\"max\" combo-mode-peak=\"max\">"
                   "<ui:level-meter-listener _name=\"l\" viz-name=\"" +
                   sources[i] + "\"/></test:meter-owner>";
        doc += "</ui:ui-event-bridge></editor>";
        const CXMLCompileResult compiled = compileXML(doc, "editor.xml");
        if (!compiled.ok)
            return compiled.error;
        m_document = compiled.bytes;
        std::string e = chainText(root->setAttrPtr(CPlatformServices::kContextAttr, context.get(), true));
        e += chainText(root->setAttrPtr(CString("BaseConnectorRootPtr"), w.root(), true));
        e += chainText(root->loadXMLMemory(m_document.data(), uint32_t(m_document.size()), true, true));
        if (!e.empty())
            return e;
        ui = root->findObject(CString("ui"));
        client = objectAs<CAudioInterfaceClient>(root->findObject(CString("ui.interface-client")));
        for (size_t i = 0; i < sources.size(); ++i)
        {
            const std::string path = "ui.owner" + std::to_string(i);
            owners.push_back(objectAs<CMeterOwner>(root->findObject(CString(path.c_str()))));
            listeners.push_back(
                objectAs<CLevelMeterListener>(root->findObject(CString((path + ".l").c_str()))));
            if (!owners.back() || !listeners.back())
                return "meter objects missing";
        }
        if (!client)
            return "interface client missing";
        deliver();
        return "";
    }
    // What the audio side sent reaches the editor.
    void deliver()
    {
        if (client && client->connector())
            EXPECT_EQ(chainText(client->connector()->pollBaseData()), "");
    }
    // One tick of the exchange's pacing: ask for the frames and take them.
    void request()
    {
        client->requestVizData(30.0);
        deliver();
    }

    std::unique_ptr<platform::CHeadlessPlatformContext> context;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    CAudioInterfaceClient* client = nullptr;
    std::vector<CMeterOwner*> owners;
    std::vector<CLevelMeterListener*> listeners;

private:
    std::vector<uint8_t> m_document;
};

TEST(LevelMeterProductTest, MeterFramesOfTheInstanceReachTheListeners)
{
    ASSERT_EQ(registerCreators(), "");
    constexpr double kRate = 48000.0;
    ProductInstance w;
    ASSERT_EQ(w.start(kRate), "");
    MeterEditor editor;
    ASSERT_EQ(editor.open(w, {"plugin.modMain.modMeterIn", "plugin.modMain.modMeterOut"}), "");

    // A 997 Hz sine of amplitude 0.5 on both channels (a frequency that does not
    // divide the rate, so the samples sweep the whole waveform).
    constexpr double kAmplitude = 0.5;
    constexpr int kBlock = 512;
    std::vector<std::vector<double>> in(2, std::vector<double>(kBlock)), out(2, std::vector<double>(kBlock));
    long long n = 0;
    const auto play = [&](int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < kBlock; ++i, ++n)
                in[0][size_t(i)] = in[1][size_t(i)] =
                    kAmplitude * std::sin(2.0 * std::numbers::pi * 997.0 * double(n) / kRate);
            w.block(in, out, 0, kBlock);
        }
    };
    // Two seconds at the exchange's pace: the listening reaches the audio side,
    // the taps join the graph, and their meters settle.
    for (int tick = 0; tick < 60; ++tick)
    {
        play(3);
        editor.request();
    }

    for (size_t s = 0; s < editor.owners.size(); ++s)
    {
        SCOPED_TRACE(s == 0 ? "input meter" : "output meter");
        CLevelMeterListener* l = editor.listeners[s];
        EXPECT_GT(editor.owners[s]->updates, 10);
        ASSERT_EQ(l->channelCount(), 2) << "one meter per channel of the stereo instance";
        for (int32_t c = 0; c < l->channelCount(); ++c)
        {
            ASSERT_TRUE(l->channelHasData[size_t(c)]) << "channel " << c;
            // Peak: the sine's amplitude, within 0.05 dB (the samples may miss the
            // crest by up to 1 - cos(pi f / fs), 0.02 dB here); level: its root mean
            // square, within 0.05 dB of the integrator's ripple. The EQ's default
            // is flat, so the output meter reads the same.
            EXPECT_NEAR(l->channelPeak[size_t(c)], 20.0 * std::log10(kAmplitude), 0.05) << "channel " << c;
            EXPECT_NEAR(l->channelValue[size_t(c)], 20.0 * std::log10(kAmplitude / std::sqrt(2.0)), 0.05)
                << "channel " << c;
        }
    }
}

} // namespace
