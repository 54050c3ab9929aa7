// An editor on a real product instance: a UI tree whose root points at the
// instance's tree ("BaseConnectorRootPtr"), with the event bridge object, the
// in-process client connector, the interface client, one bridge on the EQ band gain
// and owners whose UI parameters sit on that bridge. Shared by the thread test
// and the benchmark (no test framework here). Main thread only.
#pragma once

#include "ProductInstance.h"

#include "Core/Objects/CRootObjectInfo.h"
#include "Messages/CAudioInterfaceClient.h"
#include "Messages/CParamInterfaceClientConnector.h"
#include "Platform/CHeadless.h"
#include "XMLCompiler.h"
#include "UI/Params/CParamBridge.h"
#include "UI/Params/CUIParam.h"
#include "UI/Params/CUIParamUpdateHandler.h"
#include "UI/Params/UIParamsCreators.h"
#include "UI/Windows/CPlatformServices.h"

#include <memory>
#include <string>
#include <vector>

namespace zuntest
{

// Counts the changes its UI parameter reports.
class CCountingOwner : public zun::CObject, public zun::CUIParamUpdateHandler
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }
    zun::CError* onUIParamChange(zun::CUIParam*, int32_t, int32_t) override
    {
        ++changes;
        return nullptr;
    }
    int changes = 0;
};

// The product's own tables (loaded by productSharedErrors) come first; what the
// product does not register yet is added here.
inline std::string registerEditorCreators()
{
    std::string errors = productSharedErrors();
    static const std::string added = []
    {
        std::string r;
        if (!zun::findCreator(zun::CString("ui:ui-param")))
            r += chainText(zun::registerCreatorTable(zun::g_uiParamsCreators));
        static const zun::CCreatorEntry table[] = {zun::creatorEntry<CCountingOwner>("test:counting-owner"),
                                                   zun::kEndOfCreators};
        r += chainText(zun::registerCreatorTable(table));
        return r;
    }();
    return errors + added;
}

class ProductEditor
{
public:
    ~ProductEditor() { close(); }

    // The editor on instance w with `owners` UI parameters on the gain's bridge.
    std::string open(ProductInstance& w, int owners)
    {
        if (std::string e = registerEditorCreators(); !e.empty())
            return e;
        context = std::make_unique<zun::platform::CHeadlessPlatformContext>();
        auto* info = new zun::CRootObjectInfo;
        info->init();
        root = new zun::CObject;
        root->initRoot(info);
        std::string doc = R"(<editor><ui:ui-event-bridge _name="ui">
            <other:param-interface-client-connector-uni _name="client-connector" base-connector="plugin.base-connector"/>
            <audio:interface-client _name="interface-client" client-connector="ui.client-connector"/>
            <ui:param-bridge _name="gain" interface-client="ui.interface-client" param="plugin.modMain.eq.gain"/>)";
        for (int i = 0; i < owners; ++i)
            doc += "<test:counting-owner _name=\"knob" + std::to_string(i) +
                   "\"><ui:ui-param _name=\"p\" bridge=\"ui.gain\"/></test:counting-owner>";
        doc += "</ui:ui-event-bridge></editor>";
        const zun::CXMLCompileResult compiled = zun::compileXML(doc, "editor.xml");
        if (!compiled.ok)
            return compiled.error;
        m_document = compiled.bytes;
        std::string e =
            chainText(root->setAttrPtr(zun::CPlatformServices::kContextAttr, context.get(), true));
        e += chainText(root->setAttrPtr(zun::CString("BaseConnectorRootPtr"), w.root(), true));
        e += chainText(root->loadXMLMemory(m_document.data(), uint32_t(m_document.size()), true, true));
        if (!e.empty())
            return e;
        ui = root->findObject(zun::CString("ui"));
        client =
            zun::objectAs<zun::CAudioInterfaceClient>(root->findObject(zun::CString("ui.interface-client")));
        bridge = zun::objectAs<zun::CParamBridge>(root->findObject(zun::CString("ui.gain")));
        for (int i = 0; i < owners; ++i)
        {
            auto* o = zun::objectAs<CCountingOwner>(
                root->findObject(zun::CString(("ui.knob" + std::to_string(i)).c_str())));
            this->owners.push_back(o);
            params.push_back(zun::objectAs<zun::CUIParam>(o->findChild(zun::CString("p"))));
        }
        if (!client || !bridge)
            return "editor objects missing";
        deliver();
        if (!bridge->hasInfo())
            return "the gain's information did not arrive (listener " + std::to_string(bridge->listenId()) +
                   ", client " + std::to_string(client->clientId()) + ", listening " +
                   std::to_string(client->isParamListener(bridge->listenId())) + ")";
        return "";
    }
    void deliver()
    {
        if (client && client->connector())
            chainText(client->connector()->pollBaseData());
    }
    void close()
    {
        if (!root)
            return;
        if (ui)
            ui->release();
        root->release();
        root = nullptr;
        ui = nullptr;
        client = nullptr;
        bridge = nullptr;
        owners.clear();
        params.clear();
        context.reset();
    }

    std::unique_ptr<zun::platform::CHeadlessPlatformContext> context;
    zun::CObject* root = nullptr;
    zun::CObject* ui = nullptr;
    zun::CAudioInterfaceClient* client = nullptr;
    zun::CParamBridge* bridge = nullptr;
    std::vector<CCountingOwner*> owners;
    std::vector<zun::CUIParam*> params;

private:
    std::vector<uint8_t> m_document;
};

} // namespace zuntest
