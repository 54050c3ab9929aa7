// An editor with a visualisation exchange on the real interface client, linked
// through the in-process connector pair to a scripted audio side: a base
// connector that records what the client sends and lets the test queue "viz-data"
// and "export-slot-names" messages written byte by byte. The exchange's timer is
// a real update timer on the editor's manual clock.
#pragma once

#include "SharedDataTestSupport.h"
#include "VizTestSupport.h"

#include "Core/Streams/CWriteSeqBuffer.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CMessageReceiver.h"
#include "Messages/CParamInterfaceBaseConnectorUni.h"
#include "Messages/CParamInterfaceClientConnectorUni.h"
#include "Messages/MessageCreators.h"
#include "UI/Controls/Analysis/CVizExchange.h"
#include "UI/Controls/Analysis/CVizListener.h"
#include "UI/Controls/Analysis/UIAnalysisCreators.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace viztest
{

using zuntest::PacketBytes;
using zuntest::str;

// The audio side: keeps every client message (name and fields) instead of
// running it.
class CScriptedBase : public zun::CParamInterfaceBaseConnectorUni
{
public:
    struct Sent
    {
        std::string name;
        std::vector<uint8_t> fields;
    };

    static void initHandlerTable(zun::CClassDesc& desc)
    {
        CParamInterfaceBaseConnectorUni::initHandlerTable(desc);
    }

    zun::CError* processClientData(zun::CMessageReader& reader) override
    {
        zun::CString name;
        if (zun::CError* e = reader.readString(name))
            return e;
        const uint8_t* at = reader.data() + reader.position();
        sent.push_back({str(name), std::vector<uint8_t>(at, reader.data() + reader.size())});
        return nullptr;
    }

    std::vector<Sent> named(const std::string& name) const
    {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.name == name)
                out.push_back(s);
        return out;
    }
    // The rates of the "request-viz-data" messages.
    std::vector<double> rates() const
    {
        std::vector<double> out;
        for (const Sent& s : named("request-viz-data"))
        {
            zuntest::Cursor c(s.fields);
            c.get<uint32_t>();
            out.push_back(c.get<double>());
        }
        return out;
    }

    std::vector<Sent> sent;
};

// Journals what it is told as "<name> inactive" and "<name> data <viz> <value>",
// where value is the meter level of the frame; action runs after each entry.
class TestListener : public zun::CVizListener
{
public:
    TestListener(std::string listenerName, std::vector<std::string>& sharedLog)
        : name(std::move(listenerName))
        , log(sharedLog)
    {
    }
    void onVizInactive() override
    {
        log.push_back(name + " inactive");
        ++inactiveCount;
        if (action)
            action(false);
    }
    void onVizData(const zun::CString& vizName, const zun::CAudioVizData& frame) override
    {
        const auto* meter = dynamic_cast<const zun::CAudioVizDataMeter*>(&frame);
        log.push_back(name + " data " + str(vizName) + " " + std::to_string(meter ? int(meter->level) : -1));
        if (action)
            action(true);
    }

    std::string name;
    std::vector<std::string>& log;
    int inactiveCount = 0;
    std::function<void(bool data)> action;
};

inline void registerVizCreators()
{
    static const bool once = []
    {
        sdtest::registerCreators();
        static const zun::CCreatorEntry table[] = {
            zun::creatorEntry<CScriptedBase>("test:scripted-base"),
            zun::creatorEntry<zun::CAudioInterfaceClient>("audio:interface-client"),
            zun::creatorEntry<zun::CParamInterfaceClientConnectorUni>(
                "other:param-interface-client-connector-uni"),
            zun::kEndOfCreators,
        };
        EXPECT_EQ(zun::registerCreatorTable(table), nullptr);
        EXPECT_EQ(zun::registerCreatorTable(zun::g_uiAnalysisCreators), nullptr);
        return true;
    }();
    (void)once;
}

// A meter frame: level carries the test's tag, the selectors and time as given.
inline PacketBytes meter(int tag, double time, int32_t slot = -1, uint32_t group = 0, int32_t channel = 0)
{
    PacketBytes body;
    body.common(uint32_t(channel), group, 0, time, uint32_t(slot)).put(double(tag)).put(0.0);
    return PacketBytes::frame(zun::CAudioVizData::kTypeMeter, body);
}

class VizExchangeTest : public sdtest::SharedDataTest
{
protected:
    void SetUp() override
    {
        SharedDataTest::SetUp();
        registerVizCreators();
        zuntest::XmlElement top = sdtest::element("", "");
        top.children.push_back(sdtest::templateOf("viz-timer", "ui:update-timer", {}));
        m_templates = zuntest::XmlDocBuilder().build(top);
        zun::CString text;
        EXPECT_FALSE(zun::takeErrorText(
            zun::g_sharedObject->loadXMLMemory(m_templates.data(), uint32_t(m_templates.size()), true, false),
            text, true))
            << str(text);
        editor = std::make_unique<sdtest::Editor>();
        base = static_cast<CScriptedBase*>(
            editor->add(editor->tree->root, "test:scripted-base", "base-connector"));
        connector = static_cast<zun::CParamInterfaceClientConnectorUni*>(
            editor->add(editor->ui, "other:param-interface-client-connector-uni", "client-connector",
                        {{"base-connector", "base-connector"}}));
        client = static_cast<zun::CAudioInterfaceClient*>(
            editor->add(editor->ui, "audio:interface-client", "interface-client",
                        {{"client-connector", "ui.client-connector"}}));
    }
    void TearDown() override
    {
        // The editor goes before the audio side, whose connector it still reaches.
        editor->ui->release();
        editor->ui = nullptr;
        editor.reset();
        SharedDataTest::TearDown();
    }

    // The exchange at "ui.viz-exchange"; fps null leaves "fps" unset.
    zun::CVizExchange* makeExchange(const char* fps, const char* timeout = nullptr)
    {
        std::vector<std::pair<const char*, const char*>> attrs = {{"interface-client", "ui.interface-client"},
                                                                  {"timer-tag", "viz-timer"}};
        if (timeout)
            attrs.push_back({"inactive-timeout", timeout});
        if (fps)
            attrs.push_back({"fps", fps});
        exchange = static_cast<zun::CVizExchange*>(
            editor->add(editor->ui, "ui:viz-exchange", "viz-exchange", attrs));
        return exchange;
    }

    // Queues one message of the audio side and lets the client run it.
    void fromAudio(const char* name, const PacketBytes& fields)
    {
        zun::CWriteSeqBuffer writer;
        EXPECT_EQ(writer.writeString(zun::CString(name)), nullptr);
        if (!fields.data.empty())
        {
            EXPECT_EQ(writer.write(fields.data.data(), uint32_t(fields.data.size())), nullptr);
        }
        zun::CByteBuffer message;
        writer.getData(message);
        base->sendToClient(connector->clientId(), message);
        EXPECT_EQ(connector->pollBaseData(), nullptr);
        editor->context->pumpEvents();
    }
    // A "viz-data" payload: now, then the groups of frames by name.
    static PacketBytes vizData(double now,
                               const std::vector<std::pair<std::string, std::vector<PacketBytes>>>& groups)
    {
        PacketBytes b;
        b.put(now);
        for (const auto& [name, frames] : groups)
        {
            b.put(uint32_t(frames.size())).text(name);
            for (const PacketBytes& f : frames)
                b.append(f);
        }
        return b.put(uint32_t(0));
    }

    TestListener& listener(const std::string& name)
    {
        listeners.push_back(std::make_unique<TestListener>(name, log));
        return *listeners.back();
    }

    std::unique_ptr<sdtest::Editor> editor;
    CScriptedBase* base = nullptr;
    zun::CParamInterfaceClientConnectorUni* connector = nullptr;
    zun::CAudioInterfaceClient* client = nullptr;
    zun::CVizExchange* exchange = nullptr;
    std::vector<std::string> log;
    std::vector<std::unique_ptr<TestListener>> listeners;

private:
    std::vector<uint8_t> m_templates;
};

} // namespace viztest
