/*
 * Empties each sender's subscription list while keeping the senders' entries.
 */
#include "Core/CObject.h"

namespace zun
{

void CObject::dropSubscriptions()
{
    for (auto& sender : m_subscriptions)
        sender.value.clear();
}

void CObject::releaseBridged()
{
}

} // namespace zun
