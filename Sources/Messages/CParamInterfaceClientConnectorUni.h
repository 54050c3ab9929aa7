// The in-process client connector: registers with the base connector named by
// its "base-connector" attribute and collects its mailbox on a main-loop timer
// made from the run-time template named by "timer-tag" at "fps" ticks a second.
// Between messages the timer rests with a poll of kRestPoll (for messages sent
// from other threads): a message sent on the connector's own thread wakes it
// for a collection at once.
#pragma once

#include "Core/Threads/CThreadId.h"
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
    // Forgets the timer, which goes before the connector leaves the base: a
    // message meanwhile wakes nothing.
    void uninit() override;
    void detachFromParent() override;

    // Runs the message on the base at once; false without a base connector or
    // when the base reports an error (the error itself is dropped).
    bool sendToBase(CByteBuffer& buffer) override;
    [[nodiscard]] CError* pollBaseData() override;

    // Creates the timer child, or changes the rate of the one it has.
    [[nodiscard]] virtual CError* attrFps(CAttrValue& value);
    [[nodiscard]] virtual CError* onTimer();

    // Seconds between collections while no message comes from the connector's
    // own thread.
    static constexpr double kRestPoll = 0.1;
    // The base put a message in the mailbox on the connector's own thread: the
    // timer wakes for the next collection.
    void onMailFromOwnThread();
    // Whether the caller runs on the thread that made the connector.
    bool isOwnThread() const noexcept;

    CParamInterfaceBaseConnectorUni* baseConnector() const noexcept { return m_baseConnector; }
    CObject* timer() const noexcept { return m_timer; }

private:
    CParamInterfaceBaseConnectorUni* m_baseConnector = nullptr;
    CObject* m_timer = nullptr;
    CAttrMap m_timerScheme; // read by the timer's initialisation
    bool m_timerResting = false;
    CThreadId m_thread = CThreadId::current();
};

} // namespace zun
