#include "Side/CReceiver.h"

namespace fixture
{

constexpr const char* kNamedAttr = "named-attr";

void CReceiverBase::initHandlerTable(CClassDesc& desc)
{
    desc.addEvent<CReceiverBase, &CReceiverBase::onPing>("ping");
}

void CReceiver::initHandlerTable(CClassDesc& desc)
{
    using R = CReceiver;
    desc.addEventWithArgs<R, &R::onPong>("pong");
    desc.addAttr<R, &R::attrSpeed>("speed");
    desc.attrSetters["legacy-speed"] = &attrSpeed;
    addFieldAttr<&R::m_gain>(desc, "gain");
    addFieldAttrHook<&R::m_width, &R::relayout, CAttrHookWhen::kOnChange>(desc, "width");
    addHookAttr<&R::relayout>(desc, "style");
    addForwardAttr<&R::m_peer, &CPeer::setDepth>(desc, "depth");
    addGuardedFieldAttr<&R::isReady, &R::m_gain>(desc, "guarded-gain");
    // A comparison inside a lambda among the template arguments.
    addFieldAttr<&R::m_gain, [](CAttrValue& v)
                 {
                     return v.getDouble() >= 1.0 ? 1.0 : 0.0;
                 }>(desc, "limit");
}

// A helper that passes its parameter on is seen at its calls.
void CReceiver::sendEmpty(const char* event, uint32_t target)
{
    CMessageFieldWriter out(event);
    sendMessage(target, out);
}

CReceiver::CReceiver()
    : m_items{1, 2}
    , m_name("x")
{
    sendEmpty("empty-message", 0);
    // "commented-event" and runEvent("commented") are comments, not calls.
    (void)getAttrString(kNamedAttr);
}

} // namespace fixture
