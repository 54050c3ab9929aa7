// The in-process client connector: registers with the base connector named by
// its "base-connector" attribute and collects its mailbox on a main-loop timer
// made from the run-time template named by "timer-tag" at "fps" ticks a second.
#pragma once

#include "Messages/CParamInterfaceClientConnector.h"

namespace zun
{

class CParamInterfaceBaseConnectorUni;

class CParamInterfaceClientConnectorUni : public CParamInterfaceClientConnector
{
public:
    CParamInterfaceClientConnectorUni() noexcept = default;
    ~CParamInterfaceClientConnectorUni() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // Finds the base connector (from the audio side's root when the editor's root
    // carries "BaseConnectorRootPtr") and registers with it.
    [[nodiscard]] CError* init() override;
    // Unregisters, deleting the messages not yet fetched.
    void detachFromParent() override;

    // Runs the message on the base at once; false without a base connector or
    // when the base reports an error (the error itself is dropped).
    bool sendToBase(CByteBuffer& buffer) override;
    [[nodiscard]] CError* pollBaseData() override;

    // Creates the timer child, or changes the rate of the one it has.
    [[nodiscard]] virtual CError* attrFps(CAttrValue& value);
    [[nodiscard]] virtual CError* onTimer();

    CParamInterfaceBaseConnectorUni* baseConnector() const noexcept { return m_baseConnector; }
    CObject* timer() const noexcept { return m_timer; }

private:
    CParamInterfaceBaseConnectorUni* m_baseConnector = nullptr;
    CObject* m_timer = nullptr;
    CAttrMap m_timerScheme; // read by the timer's initialisation
};

} // namespace zun
