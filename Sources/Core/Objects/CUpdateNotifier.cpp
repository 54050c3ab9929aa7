#include "Core/Objects/CUpdateNotifier.h"

#include <array>
#include <thread>

namespace zun
{

namespace
{

using CNotifierSet = CTreeMap<const CUpdateNotifier*, uint32_t>;

// The registry of live notifiers: stripe i is mutex i of g_notifierMutexes and the
// address set i of g_notifierLinks. A stripe mutex is a leaf lock: nothing else is
// locked or called while it is held, so stripes shared by unrelated notifiers can
// never take part in a deadlock.
struct CNotifierRegistry
{
    std::array<CMutex, CUpdateNotifier::kStripeCount> mutexes;     // g_notifierMutexes
    std::array<CNotifierSet, CUpdateNotifier::kStripeCount> links; // g_notifierLinks
};

// Built on first use, which is before any notifier exists; the one place to change
// when the load-time initialiser takes over the process globals.
CNotifierRegistry*& notifierRegistryHolder()
{
    static CNotifierRegistry* registry = new CNotifierRegistry; // released by releaseNotifierRegistry
    return registry;
}

CNotifierRegistry& notifierRegistry()
{
    return *notifierRegistryHolder();
}

// First listener of a set whose address is above the given one, or null.
CUpdateListener* listenerAbove(const CTreeMap<CUpdateListener*, uint32_t>& set, CUpdateListener* after)
{
    using CNode = CTreeMap<CUpdateListener*, uint32_t>::Node;
    const CTreeNodeBase* at = set.rootNode();
    CUpdateListener* best = nullptr;
    while (at)
    {
        CUpdateListener* key = static_cast<const CNode*>(at)->key;
        if (CTreeMapOrder<CUpdateListener*>::compare(after, key) < 0)
        {
            best = key;
            at = at->left;
        }
        else
            at = at->right;
    }
    return best;
}

} // namespace

int CUpdateNotifier::stripeOf(const void* address) noexcept
{
    using u128 = unsigned __int128;
    const uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(address)) ^ 0x01D2EE0AE40A48DCull;
    const u128 p = u128(x) * 0x4EF2E8526FEA8BC8ull;
    const uint64_t b = uint64_t(p >> 64) + 0x4EF2E8526FEA8BC9ull;
    const uint64_t c = uint64_t(p) ^ b;
    const u128 q = u128(c) * b;
    return int((uint64_t(q) ^ (b + uint64_t(q >> 64))) & (kStripeCount - 1));
}

CUpdateNotifier::CUpdateNotifier() noexcept
{
    CNotifierRegistry& registry = notifierRegistry();
    const int stripe = stripeOf(this);
    CScopedLock lock(registry.mutexes[stripe]);
    registry.links[stripe].findOrInsert(this)->value = 0;
}

// Listeners never keep the notifier alive by holding a stripe: they pin it. So the
// destructor first stops new links, lets the links in flight finish, unlinks every
// listener it holds and leaves the registry only when no pin is left. Until then a
// listener being destroyed elsewhere still finds this notifier and takes itself out
// of the set, so the unlinking below never touches a listener that is gone.
CUpdateNotifier::~CUpdateNotifier()
{
    {
        CNotifierRegistry& registry = notifierRegistry();
        CScopedLock lock(registry.mutexes[stripeOf(this)]);
        m_dying = true;
    }
    waitForPins(false);
    {
        CScopedLock lock(m_mutex);
        for (const auto& idNode : m_listeners)
            for (const auto& listenerNode : idNode.value)
                listenerNode.key->clearNotifier(this);
        m_listeners.clear();
    }
    waitForPins(true);
}

int64_t CUpdateNotifier::getUpdateId(int64_t key)
{
    return key;
}

void CUpdateNotifier::notifyUpdate(const CUpdateRecord* update)
{
    const int64_t id = update ? update->updateId : 0;
    CScopedLock lock(m_mutex);
    // Each step looks the set up again: an onUpdate may have changed it.
    CUpdateListener* last = nullptr;
    for (bool first = true;; first = false)
    {
        const auto* idNode = m_listeners.find(id);
        if (!idNode)
            return;
        CUpdateListener* next = first ? idNode->value.first()->key : listenerAbove(idNode->value, last);
        if (!next) // the walk is past the last listener
            return;
        last = next;
        next->onUpdate(update);
    }
}

int CUpdateNotifier::countListeners(int64_t updateId) const
{
    CScopedLock lock(m_mutex);
    const auto* idNode = m_listeners.find(updateId);
    return idNode ? idNode->value.count() : 0;
}

int CUpdateNotifier::countUpdateIds() const
{
    CScopedLock lock(m_mutex);
    return m_listeners.count();
}

bool CUpdateNotifier::isAlive(const CUpdateNotifier* notifier)
{
    CNotifierRegistry& registry = notifierRegistry();
    const int stripe = stripeOf(notifier);
    CScopedLock lock(registry.mutexes[stripe]);
    return registry.links[stripe].contains(notifier) && !notifier->m_dying;
}

bool CUpdateNotifier::pin(CUpdateNotifier* notifier, bool forLink)
{
    CNotifierRegistry& registry = notifierRegistry();
    const int stripe = stripeOf(notifier);
    CScopedLock lock(registry.mutexes[stripe]);
    // Only a registered address may be dereferenced: it may name freed memory.
    if (!registry.links[stripe].contains(notifier) || (forLink && notifier->m_dying))
        return false;
    ++notifier->m_pins;
    return true;
}

void CUpdateNotifier::unpin(CUpdateNotifier* notifier)
{
    CNotifierRegistry& registry = notifierRegistry();
    CScopedLock lock(registry.mutexes[stripeOf(notifier)]);
    --notifier->m_pins;
}

// Pins are held only across a short map change (and getUpdateId for a link taken
// before the destruction began), so yielding until they are gone is brief.
void CUpdateNotifier::waitForPins(bool leaveRegistry)
{
    CNotifierRegistry& registry = notifierRegistry();
    const int stripe = stripeOf(this);
    for (;;)
    {
        {
            CScopedLock lock(registry.mutexes[stripe]);
            if (m_pins == 0)
            {
                if (leaveRegistry)
                    registry.links[stripe].erase(this);
                return;
            }
        }
        std::this_thread::yield();
    }
}

void CUpdateNotifier::addListener(CUpdateListener* listener, int64_t updateId)
{
    CScopedLock lock(m_mutex);
    m_listeners.findOrInsert(updateId)->value.findOrInsert(listener)->value = 0;
}

void CUpdateNotifier::removeListener(CUpdateListener* listener, int64_t updateId)
{
    CScopedLock lock(m_mutex);
    auto* idNode = m_listeners.find(updateId);
    if (!idNode)
        return;
    idNode->value.erase(listener);
    if (idNode->value.isEmpty())
        m_listeners.eraseNode(idNode);
}

CUpdateListener::~CUpdateListener()
{
    leaveNotifier();
}

// The listener's own mutex is never held while a notifier's mutex is taken: a link
// changed from inside onUpdate runs under the notifying notifier's mutex, so this
// keeps one lock order (notifier, then listener) on every path.
void CUpdateListener::setNotifier(CUpdateNotifier* notifier, int64_t key)
{
    leaveNotifier();
    // Kept even when the notifier turns out to be gone: the link then stays stale.
    m_notifier.store(notifier, std::memory_order_release);
    if (notifier && CUpdateNotifier::pin(notifier, true))
    {
        const int64_t id = notifier->getUpdateId(key);
        {
            CScopedLock lock(m_mutex);
            m_updateId = id;
        }
        notifier->addListener(this, id);
        CUpdateNotifier::unpin(notifier);
    }
}

int64_t CUpdateListener::updateId() const
{
    CScopedLock lock(m_mutex);
    return m_updateId;
}

void CUpdateListener::clearNotifier(CUpdateNotifier* dying) noexcept
{
    CUpdateNotifier* expected = dying;
    m_notifier.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
}

void CUpdateListener::leaveNotifier()
{
    CUpdateNotifier* old = m_notifier.load(std::memory_order_acquire);
    if (old && CUpdateNotifier::pin(old, false))
    {
        old->removeListener(this, updateId());
        CUpdateNotifier::unpin(old);
    }
}

void initNotifierRegistry()
{
    (void)notifierRegistry();
}

void releaseNotifierRegistry()
{
    CNotifierRegistry* registry = notifierRegistryHolder();
    for (int i = CUpdateNotifier::kStripeCount - 1; i >= 0; --i)
        registry->links[size_t(i)].clear();
    delete registry;
    notifierRegistryHolder() = nullptr;
}

} // namespace zun
