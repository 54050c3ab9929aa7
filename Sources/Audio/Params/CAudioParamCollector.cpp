/*
 * Creates parameters on first use, publishes them for lock-free lookup by name, and carries their
 * changes to the audio side, to the consumers and to the host. A queued change becomes a record in
 * the pending list, which is detached as a whole and then stored into the parameters' audio values
 * before their bindings are marked. Parameter locks are counted, so that host notifications queued
 * under them go out once the last lock or hold ends. Shared parameters sit on top, copying one
 * value to and from a stored item. Allocation and freeing are mostly moved outside the spin locks,
 * which explains the retry loops.
 */
#include "Audio/Params/CAudioParamCollector.h"

#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioExtParamHostBridge.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/AudioStream_p.h"

#include <algorithm>
#include <utility>

namespace zun
{

namespace
{

// The first record of a block links the blocks, so a block yields 255 usable bindings.
constexpr int kBindingBlock = 256;
// Has to be a power of two: the index turns a hash into a slot by masking with size - 1, and
// growth by doubling keeps that true.
constexpr uint32_t kFirstIndexSize = 1024;

// FNV-1a over the character codes, so that 8-bit and 32-bit storage of one text agree.
uint32_t hashName(const CString& name) noexcept
{
    uint32_t h = 2166136261u;
    for (int i = 0; i < name.length(); ++i)
    {
        h ^= name.charAt(i);
        h *= 16777619u;
    }
    return h;
}

// Bytes a copy of the text takes, its terminator included.
int copyBytes(const CString& text) noexcept
{
    // Five characters take 6 bytes in 8-bit storage and 24 in 32-bit storage.
    return text.is32() ? 4 * text.length() + 4 : text.length() + 1;
}

// Whether a copy of the text fits the storage `into` has: assigning it then
// neither allocates nor frees.
bool fitsWithoutAllocating(const CString& into, const CString& text) noexcept
{
    const int bytes = copyBytes(text);
    return into.isInline() ? bytes <= CString::kInlineBytes : bytes <= into.capacity();
}

} // namespace

// A hash table with one writer at a time, under the collector's mutex, and any number of readers
// without a lock. Entries are never taken out or moved within a table, so a reader can treat the
// first null slot as the end of its probe.
struct CAudioParamCollector::CParamIndex
{
    explicit CParamIndex(uint32_t size)
        : mask(size - 1)
        , slots(new std::atomic<CAudioParam*>[size])
    {
        // Relaxed stores are enough here: the table is unknown to other threads until indexParam
        // publishes it with a release store.
        for (uint32_t i = 0; i < size; ++i)
            slots[i].store(nullptr, std::memory_order_relaxed);
    }
    CParamIndex(const CParamIndex&) = delete;
    CParamIndex& operator=(const CParamIndex&) = delete;
    ~CParamIndex() { delete[] slots; }

    // Open addressing, linear probing; kept at most half full.
    void insert(CAudioParam* param) noexcept
    {
        // Ends because a table at most half full has null slots. With mask 1023, a hash of 5000
        // starts at slot 904, tries 905 next, and wraps from 1023 to 0. Duplicates are not checked
        // for; getParam inserts a parameter once.
        for (uint32_t i = hashName(param->name()) & mask;; i = (i + 1) & mask)
            if (!slots[i].load(std::memory_order_relaxed))
            {
                // Pairs with the acquire load in findParam: a reader that sees the pointer also
                // sees the name and collector set before it.
                slots[i].store(param, std::memory_order_release);
                ++count;
                return;
            }
    }

    const uint32_t mask;
    // Not atomic, since it is touched just by the writer; readers rely on null slots instead.
    uint32_t count = 0;
    std::atomic<CAudioParam*>* const slots;
    // The smaller table this one replaced, kept for readers still probing it and freed by the
    // collector's destructor.
    CParamIndex* previous = nullptr;
};

// ---------------------------------------------------------------------------
// Locks

void CAudioParamLock::take(CAudioParam* param)
{
    // Counted before waiting for the mutex, so a thread that is still waiting already keeps other
    // releases from delivering the notification batch.
    if (param->m_collector)
        param->m_collector->countHolder();
    m_locked.clear();
    m_locked.add(param);
    for (CAudioParam* peer : param->m_lockPeers)
        m_locked.add(peer);
    // Sorting gives threads with overlapping sets one common locking order, whichever parameter
    // they started from.
    std::sort(m_locked.begin(), m_locked.end());
    for (CAudioParam* p : m_locked)
        p->m_mutex.lock();
    mutex = param;
}

void CAudioParamLock::release()
{
    // A null mutex also covers a second call, such as the destructor running after an explicit
    // release.
    if (borrowed || !mutex)
        return;
    CAudioParam* param = mutex;
    mutex = nullptr;
    for (int i = m_locked.count() - 1; i >= 0; --i)
        m_locked[i]->m_mutex.unlock();
    m_locked.clear();
    // Comes after the unlocking, so the listeners called from here run without the mutexes this
    // lock held. The 0 takes back the one holder counted in take().
    if (param->m_collector)
        param->m_collector->flushNotifications(0);
}

void CAudioParamCollector::countHolder()
{
    CScopedLock<CSpinLock> guard(m_notificationLock);
    ++m_holderCount;
}

// ---------------------------------------------------------------------------
// Life

CAudioParamCollector::~CAudioParamCollector()
{
    // Walks from the newest table to the oldest; the link is read before its table is deleted.
    for (CParamIndex* index = m_index.load(std::memory_order_relaxed); index;)
    {
        CParamIndex* previous = index->previous;
        delete index;
        index = previous;
    }
    // Done in the body because the shared parameters detach from this notifier and point into
    // m_params, both of which still exist at this point.
    for (int i = m_sharedParams.count() - 1; i >= 0; --i)
        delete m_sharedParams[i];
    delete m_notifications;
    for (CAudioParamBinding* block = m_bindingBlocks; block;)
    {
        // The records live in raw memory made by allocBinding, so a block is freed as one piece
        // and its link has to be read first.
        CAudioParamBinding* next = block->next;
        CZunMemAllocator::free(block);
        block = next;
    }
    if (m_pendingChanges)
    {
        // freeList releases the records but leaves the list head, which is deleted separately.
        CAudioParamChangeRecord::freeList(*m_pendingChanges);
        delete m_pendingChanges;
    }
}

CError* CAudioParamCollector::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    // The pending list is guarded by the environment's spin lock, so no change may be queued
    // before this lookup has succeeded.
    if (CError* e = findObjectByAttr(m_env, CString("env"), true))
        return passError(e, getFullName());
    {
        CScopedLock<CMutex> guard(m_mutex);
        m_isStarted = false;
    }
    CScopedLock<CSpinLock> guard(m_notificationLock);
    m_holdCount = 0;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Parameters

CAudioParam* CAudioParamCollector::getParam(const CString& name)
{
    // Fast path without the mutex. A miss is not final, as another thread may be creating the same
    // name; the tree is asked again under the mutex.
    if (CAudioParam* known = findParam(name))
        return known;
    CScopedLock<CMutex> guard(m_mutex);
    auto* node = m_params.findOrInsert(name);
    CAudioParam* param = &node->value;
    // A set collector marks a node that was completed earlier, by a thread that got here first; a
    // fresh node has none yet.
    if (param->m_collector)
        return param;
    // Points at the key inside the tree node, so it stays valid as long as the node does.
    param->m_name = &node->key;
    param->m_collector = this;
    // Before the start, parameters just gather in the tree and startRegistries offers them
    // together.
    if (m_isStarted)
        offer(node->key, param);
    // Last on purpose: once indexed, the parameter can be found without a lock, so its name,
    // collector and registry claim must be in place.
    indexParam(param);
    return param;
}

CAudioParam* CAudioParamCollector::findParam(const CString& name) const noexcept
{
    // Pairs with the release store in indexParam. A reader may hold a table that has just been
    // replaced; it can then miss a newer name, which getParam makes good under the mutex.
    const CParamIndex* index = m_index.load(std::memory_order_acquire);
    if (!index)
        return nullptr;
    for (uint32_t i = hashName(name) & index->mask;; i = (i + 1) & index->mask)
    {
        CAudioParam* p = index->slots[i].load(std::memory_order_acquire);
        if (!p)
            return nullptr;
        // The name is the tree node's key, fixed before the parameter was published.
        if (*p->m_name == name)
            return p;
    }
}

void CAudioParamCollector::indexParam(CAudioParam* param)
{
    CParamIndex* index = m_index.load(std::memory_order_relaxed);
    // Keeps the table at most half full, counting the new entry. With 1024 slots the 512th entry
    // still fits (1024 > 1024 fails), while the 513th gives 1026 > 1024 and a table of 2048 slots.
    if (!index || (index->count + 1) * 2 > index->mask + 1)
    {
        auto* grown = new CParamIndex(index ? 2 * (index->mask + 1) : kFirstIndexSize);
        if (index)
            for (uint32_t i = 0; i <= index->mask; ++i)
                if (CAudioParam* p = index->slots[i].load(std::memory_order_relaxed))
                    grown->insert(p);
        // The old entries are copied before the store below, so a reader that moves to the new
        // table finds every earlier parameter in it.
        grown->previous = index;
        m_index.store(grown, std::memory_order_release);
        index = grown;
    }
    index->insert(param);
}

CAudioParam* CAudioParamCollector::getParamRemapped(const CString& name, CError** error)
{
    // The name found is copied out under the lock into storage sized before it:
    // a name that grew meanwhile sends the copy round again.
    CString found;
    const CString* resolved = &name;
    bool cycle = false;
    for (;;)
    {
        // Stays 0 when the name was resolved; otherwise it holds the bytes needed, at least 1
        // because the terminator counts.
        int missing = 0;
        {
            CScopedLock<CSpinLock> guard(m_remapLock);
            const CString* at = followRemapsLocked(name, cycle);
            // Compares addresses, not text: the walk returns the caller's own string when it ends
            // there, and no copy is needed.
            if (at == &name)
                resolved = &name;
            else if (fitsWithoutAllocating(found, *at))
            {
                // Copied because the replacement belongs to a map node that another thread may
                // free once the lock is gone.
                found = *at;
                resolved = &found;
            }
            else
                missing = copyBytes(*at);
        }
        if (!missing)
            break;
        CString sized;
        // Sized in bytes less the terminator: a name of 40 8-bit characters asks for 41 bytes, so
        // length 40. The text is not kept; the next round looks the name up again and copies it.
        sized.setLength(missing - 1, false);
        found = std::move(sized);
    }
    // Runs after the remap lock is released, as getParam may allocate and take the collector's
    // mutex.
    if (!cycle)
        return getParam(*resolved);
    CError* e = raiseError("@zunstr_CAudioParamCollector_getParamRemapped_Cycle Parameter name "
                           "remapping of '%1' comes back to '%2'.",
                           {name, *resolved});
    if (error)
        *error = e;
    else
    {
        reportAndDeleteErrors(e);
    }
    return nullptr;
}

const CString* CAudioParamCollector::followRemapsLocked(const CString& name, bool& cycle) const noexcept
{
    // Requires that the name has an entry, since the result of find is used unchecked. That holds
    // below, where the walk has shown that no name on the chain lacks one.
    const auto next = [this](const CString* at) ZUN_REQUIRES(m_remapLock)
    {
        return &m_remaps.find(*at)->value.replacement;
    };
    // A walk of more steps than there are entries has met a name twice.
    const CString* at = &name;
    cycle = false;
    // With entries A to B and B to C, the walk ends at C after 2 steps because C has no entry.
    // With A to B and B to A, it finds an entry again at step 2, equal to the count, and reports a
    // cycle.
    for (int steps = 0; const auto* entry = m_remaps.find(*at); ++steps)
    {
        if (steps == m_remaps.count())
        {
            cycle = true;
            break;
        }
        at = &entry->value.replacement;
    }
    if (!cycle)
        return at;
    // `at` is on the loop by now. Two walks a loop's length apart meet where the
    // first name comes back: the name a walk that remembers every name would report.
    int length = 1;
    // Measures the loop by going round once. For A to B, B to C, C to B, the walk above stops at B
    // and the length becomes 2.
    for (const CString* p = next(at); !(*p == *at); p = next(p))
        ++length;
    const CString* first = &name;
    const CString* ahead = &name;
    while (length-- > 0)
        ahead = next(ahead);
    // In that example `ahead` starts 2 steps on, at C, and `first` at A. One step each brings both
    // to B, the name returned.
    while (!(*first == *ahead))
    {
        first = next(first);
        ahead = next(ahead);
    }
    return first;
}

bool CAudioParamCollector::isNameRemapped(const CString& name) const
{
    CScopedLock<CSpinLock> guard(m_remapLock);
    const auto* entry = m_remaps.find(name);
    // An entry that replaces a name by itself does not count as a remapping here.
    return entry && !(entry->value.replacement == name);
}

void CAudioParamCollector::addRemap(const CString& name, const CString& replacement)
{
    // Made before the lock, freed after it: the lock only links and unlinks.
    auto* made = CTreeMap<CString, CRemap>::makeNode(name);
    made->value.replacement = replacement;
    made->value.useCount = 1;
    {
        CScopedLock<CSpinLock> guard(m_remapLock);
        // Returns the made node when the name was new, else the entry already there, in which case
        // the made node is still unlinked.
        auto* entry = m_remaps.link(made);
        if (entry == made)
            made = nullptr;
        else if (entry->value.replacement == replacement)
            ++entry->value.useCount;
        else
        {
            // A new replacement: the made node takes the entry's place and count.
            made->value.useCount = entry->value.useCount + 1;
            // The old entry has to go first, because link keeps an existing entry of the same
            // name. If two uses led to X and a third asks for Y, the count becomes 3 and all three
            // now lead to Y.
            m_remaps.unlink(entry);
            (void)m_remaps.link(made);
            // Hands the replaced node to the code after the lock, which frees it there.
            made = entry;
        }
    }
    if (made)
        CTreeMap<CString, CRemap>::freeNode(made);
}

void CAudioParamCollector::releaseRemap(const CString& name)
{
    CTreeMap<CString, CRemap>::Node* gone = nullptr;
    {
        CScopedLock<CSpinLock> guard(m_remapLock);
        auto* entry = m_remaps.find(name);
        if (!entry)
            return;
        // The last use removes the entry; earlier releases just lower the count. The node is
        // unlinked under the lock and freed after it.
        if (entry->value.useCount <= 1)
        {
            m_remaps.unlink(entry);
            gone = entry;
        }
        else
            --entry->value.useCount;
    }
    if (gone)
        CTreeMap<CString, CRemap>::freeNode(gone);
}

int CAudioParamCollector::paramCount() const
{
    CScopedLock<CMutex> guard(m_mutex);
    return m_params.count();
}

void CAudioParamCollector::paramNames(CObjArray<CString>& out) const
{
    out.clear();
    CScopedLock<CMutex> guard(m_mutex);
    for (const auto& node : m_params)
        out.add(node.key);
}

// ---------------------------------------------------------------------------
// Registries

void CAudioParamCollector::offer(const CString& name, CAudioParam* param)
{
    // Enumerated registries go first and the first claim ends the offer. If none claims, every
    // other registry is offered the parameter, whatever the earlier ones answered.
    for (CAudioParamRegistry* r : m_registries)
        if (r->isEnumerated() && r->claimParam(name, param))
            return;
    for (CAudioParamRegistry* r : m_registries)
        if (!r->isEnumerated())
            (void)r->claimParam(name, param);
}

void CAudioParamCollector::rebuildRegistries()
{
    // The flat list is rebuilt from the map: grouped by prefix length, and in order of addition
    // within one length. offer() depends on this order.
    m_registries.clear();
    for (const auto& entry : m_registriesByKey)
        for (CAudioParamRegistry* r : entry.value)
            m_registries.add(r);
}

void CAudioParamCollector::addRegistry(CAudioParamRegistry* registry)
{
    CScopedLock<CMutex> guard(m_mutex);
    m_registriesByKey[registry->prefixLength()].add(registry);
    rebuildRegistries();
}

void CAudioParamCollector::removeRegistry(CAudioParamRegistry* registry)
{
    CScopedLock<CMutex> guard(m_mutex);
    // Looks under the current prefix length, so that length must not change between adding and
    // removing a registry.
    auto* entry = m_registriesByKey.find(registry->prefixLength());
    if (!entry)
        return;
    for (int i = 0; i < entry->value.count(); ++i)
        if (entry->value[i] == registry)
        {
            entry->value.removeAt(i);
            break;
        }
    rebuildRegistries();
}

CAudioParamRegistry* CAudioParamCollector::findRegistry(const CString& fullName) const
{
    CScopedLock<CMutex> guard(m_mutex);
    for (CAudioParamRegistry* r : m_registries)
        if (r->getFullName() == fullName)
            return r;
    return nullptr;
}

void CAudioParamCollector::startRegistries()
{
    // The registries start outside this mutex: a registry applies its program
    // under its own mutex, inside which it asks this collector for parameters.
    CArray<CAudioParamRegistry*> started;
    {
        CScopedLock<CMutex> guard(m_mutex);
        if (m_isStarted)
            return;
        // The flag and the offers share one hold of the mutex, so a parameter is offered either
        // here or by getParam, not by both and not by neither.
        m_isStarted = true;
        for (auto& node : m_params)
            offer(node.key, &node.value);
        for (CAudioParamRegistry* r : m_registries)
            started.add(r);
    }
    // Walks the copy, so a registry list changed during a start does not disturb the loop.
    for (CAudioParamRegistry* r : started)
        r->start();
}

// ---------------------------------------------------------------------------
// Pending changes

void CAudioParamCollector::signalConsumers(CAudioParam* param, const CAudioParamChange& c)
{
    const bool all = c.group == CAudioParamChange::kAllGroups;
    // One bit per group, modulo 32: group 3 and group 35 both give bit 3, value 8. A change of all
    // groups sets every bit.
    const uint32_t mask = all ? 0xFFFFFFFFu : 1u << (uint32_t(c.group) % 32u);
    CScopedLock<CSpinLock> guard(m_bindingLock);
    // This thread stored the change just now; a binding made from here on
    // counts its groups, one made before is marked below.
    const CAudioParamStorage& audio = param->audioValues;
    param->m_signalledGroupCount = audio.isFormatted() ? audio.groupCount() : -1;
    for (CAudioParamBinding* b = param->m_firstBinding; b; b = b->next)
    {
        bool match = all;
        if (!match)
        {
            // A binding to group -1 follows all groups, and a single-group change at group 0
            // reaches bindings of any group.
            const bool groupMatches =
                b->group == c.group || b->group == -1 || (c.singleGroup && c.group == 0);
            // A change with start 2 and count 3 reaches elements 2 to 4, and 5 onwards too when it
            // ends the list. A single-element change at 0 reaches every element, and a binding to
            // element -1 takes any change.
            const bool elementMatches =
                b->element == -1 || (c.singleElement && c.start == 0) ||
                (b->element >= c.start && (c.endsList || b->element < c.start + c.count));
            match = groupMatches && elementMatches;
        }
        if (match)
        {
            *b->dirty = 1;
            *b->groupMask = mask;
        }
    }
}

void CAudioParamCollector::queueChange(CAudioParam* param, const CAudioParamChange& change, bool immediate)
{
    if (immediate)
    {
        // Stored before signalling, since signalConsumers reads the group count from the values
        // just written. This path skips the hook and the pending list.
        param->audioValues.setValues(change);
        signalConsumers(param, change);
        return;
    }
    // Called before the record can be seen, so the audio side cannot take this change until the
    // hook has returned.
    if (m_changeHook)
        m_changeHook(m_changeHookOwner, param, change);
    // Built before the lock is taken because it copies values and items. It is made even if a
    // merge then turns out to suffice.
    auto* record = new CAudioParamChangeRecord(param, change);
    CAudioParamChangeRecord* unused = nullptr;
    // A list is made outside the lock (the audio thread takes it every block)
    // when the audio side took the last one.
    CAudioParamChangeList* spare = nullptr;
    // Needs at most two rounds: the second always has a spare list, even if another thread
    // installed or took one in between.
    for (;;)
    {
        {
            CScopedLock<CSpinLock> guard(m_env->spinLock);
            if (m_pendingChanges || spare)
            {
                if (!m_pendingChanges)
                    std::swap(m_pendingChanges, spare);
                // The processing check comes first, so a merge, which may allocate, is not tried
                // while the audio side is running.
                if (!m_env->isProcessing &&
                    CAudioParamChangeRecord::mergeIntoList(*m_pendingChanges, param, change))
                    unused = record;
                else
                    m_pendingChanges->append(record);
                break;
            }
        }
        spare = new CAudioParamChangeList;
    }
    // Both are freed after the lock. The spare is left over if another thread installed a list
    // first, the record if its change was merged.
    delete spare;
    delete unused;
}

void CAudioParamCollector::queueChanges(CAudioParamChangeList** list)
{
    if (!list || !*list)
        return;
    if (m_changeHook)
        for (CAudioParamChangeRecord* r = (*list)->first; r; r = r->next)
            m_changeHook(m_changeHookOwner, r->param, r->asChange());
    CScopedLock<CSpinLock> guard(m_env->spinLock);
    if (!m_pendingChanges)
    {
        // The whole list, head included, passes to the collector and the caller's pointer becomes
        // null. In the other two cases the caller keeps an emptied head to free.
        m_pendingChanges = *list;
        *list = nullptr;
    }
    else if (m_env->isProcessing)
        m_pendingChanges->appendList(**list);
    else
        m_pendingChanges->mergeList(**list);
}

CAudioParamChangeList* CAudioParamCollector::takePendingChanges()
{
    CScopedLock<CSpinLock> guard(m_env->spinLock);
    // Just moves a pointer, so the lock is held briefly however many records wait. The caller owns
    // the list from here on.
    CAudioParamChangeList* list = m_pendingChanges;
    m_pendingChanges = nullptr;
    return list;
}

void CAudioParamCollector::applyChanges(CAudioParamChangeList** list)
{
    if (!list || !*list)
        return;
    // Goes first to last, so of two records for the same element the later one wins.
    for (CAudioParamChangeRecord* r = (*list)->first; r; r = r->next)
    {
        const CAudioParamChange c = r->asChange();
        r->param->audioValues.setValues(c);
        signalConsumers(r->param, c);
    }
}

// ---------------------------------------------------------------------------
// Notifications

void CAudioParamCollector::queueNotification(CAudioExtParamHostBridge* listener, uint32_t index, double value)
{
    CScopedLock<CSpinLock> guard(m_notificationLock);
    if (!m_notifications)
        m_notifications = new CArray<CNotification>;
    // The listener is kept as a bare pointer and must live until the batch is delivered.
    m_notifications->add(CNotification{listener, index, value});
}

void CAudioParamCollector::holdNotifications()
{
    CScopedLock<CSpinLock> guard(m_notificationLock);
    ++m_holdCount;
}

void CAudioParamCollector::flushNotifications(int endHold)
{
    for (;;)
    {
        CArray<CNotification>* batch = nullptr;
        {
            CScopedLock<CSpinLock> guard(m_notificationLock);
            // endHold picks which count drops by one: 1 the holds, 0 the lock holders. For a lock
            // inside a hold (1 and 1), the lock's end leaves 1 and 0, so the batch waits; the
            // hold's end then gives 0 and 0 and delivers it.
            const int32_t newHold = m_holdCount - endHold;
            const int32_t newHolders = m_holderCount - (1 - endHold);
            if (newHold > 0 || newHolders > 0 || !m_notifications)
            {
                // The lowered counts are stored just on the way out. During delivery the old ones
                // stand, so a listener that locks and releases a parameter does not start a nested
                // delivery.
                m_holdCount = newHold;
                m_holderCount = newHolders;
                return;
            }
            batch = m_notifications;
            // Listeners may queue more while the batch is delivered. That goes into a new array,
            // which the next round of the loop picks up.
            m_notifications = nullptr;
        }
        // Delivered with no lock held; this thread still counts as a holder, so
        // releases elsewhere meanwhile only decrement.
        for (const CNotification& n : *batch)
            n.listener->notifyHostParamChange(n.index, n.value);
        delete batch;
    }
}

// ---------------------------------------------------------------------------
// Binding pool (callers hold the binding lock)

CAudioParamBinding* CAudioParamCollector::allocBinding()
{
    // Loops because other threads may use up a fresh block before this one gets back to the free
    // list.
    for (;;)
    {
        {
            CScopedLock<CSpinLock> guard(m_bindingLock);
            if (CAudioParamBinding* b = m_freeBindings)
            {
                m_freeBindings = b->next;
                return b;
            }
        }
        // A new block is made outside the binding lock: the audio thread takes that
        // lock for every change it signals and must not spin behind an allocation.
        auto* block = static_cast<CAudioParamBinding*>(
            CZunMemAllocator::alloc(sizeof(CAudioParamBinding) * size_t(kBindingBlock)));
        for (int i = 0; i < kBindingBlock; ++i)
            new (block + i) CAudioParamBinding;
        // Links records 1 to 254 to their successors. Record 0 stays out as the block link, and
        // record 255 is joined to the free list below.
        for (int i = 1; i < kBindingBlock - 1; ++i)
            block[i].next = &block[i + 1];
        {
            // The first record links the blocks: nothing grows under this lock.
            CScopedLock<CSpinLock> guard(m_bindingBlocksLock);
            block[0].next = m_bindingBlocks;
            m_bindingBlocks = block;
        }
        CScopedLock<CSpinLock> guard(m_bindingLock);
        block[kBindingBlock - 1].next = m_freeBindings;
        m_freeBindings = block + 1;
    }
}

void CAudioParamCollector::freeBinding(CAudioParamBinding* binding)
{
    // The same `next` field links a parameter's consumers, so the binding must be out of that list
    // before it comes here.
    binding->next = m_freeBindings;
    m_freeBindings = binding;
}

// ---------------------------------------------------------------------------
// Shared parameters

CAudioParamCollector::CSharedParam*
CAudioParamCollector::createSharedParam(const CString& paramName, CAppData* store, const CString& itemName)
{
    auto* shared = new CSharedParam;
    // Owned from here on and deleted by the collector's destructor.
    m_sharedParams.add(shared);
    shared->init(this, paramName, store, itemName);
    return shared;
}

CAudioParamCollector::CSharedParam* CAudioParamCollector::findSharedParam(const CString& paramName) const
{
    // With several shared parameters for one name, the first one created is returned.
    for (CSharedParam* shared : m_sharedParams)
        if (shared->param() && shared->param()->name() == paramName)
            return shared;
    return nullptr;
}

CAudioParamCollector::CSharedParam::CSharedParam() noexcept = default;

CAudioParamCollector::CSharedParam::~CSharedParam()
{
    // Drops both links, to the store and to the collector, before the members go, so that neither
    // can call into a half-destroyed object.
    m_dataListener.setNotifier(nullptr, 0);
    setNotifier(nullptr, 0);
}

void CAudioParamCollector::CSharedParam::init(CAudioParamCollector* collector, const CString& paramName,
                                              CAppData* store, const CString& itemName)
{
    m_store = store;
    m_itemName = itemName;
    m_param = collector->getParam(paramName);
    {
        // The braces end this hold before the store is linked below.
        CAudioParamLock lock(m_param);
        initLocked(collector);
    }
    // Linked to the store once the parameter's lock is released: the store
    // notifies under its own mutex and the data listener then takes the
    // parameter's lock, so linking under that lock would take the two in the
    // opposite order.
    m_dataListener.setOwner(this);
    m_dataListener.followItem(store, m_itemName);
}

void CAudioParamCollector::CSharedParam::initLocked(CAudioParamCollector* collector)
{
    const CAudioParamInfo* info = m_param->info();
    const CAudioParamStorage& v = m_param->values;
    // Without a format, an info and a default value, the default text stays empty. It is also left
    // empty for raw data.
    if (v.isFormatted() && info && v.defaultValueCount() > 0)
    {
        const double first = v.defaultValues()[0];
        if (info->dataType == int32_t(CAudioParamFormat::kNumeric) && info->converter(0))
            m_defaultText =
                info->converter(0)->valueToText(*info, 0, v.items(), CAudioParamConverter::kStandard, first);
        else if (info->dataType == int32_t(CAudioParamFormat::kString))
            m_defaultText = v.items().getString(audiostream::valueToId(first));
    }
    // Listens under the parameter's address as update id, so changes of other parameters do not
    // arrive here.
    setNotifier(collector, int64_t(reinterpret_cast<intptr_t>(m_param)));
    // Locks the parameter again on the thread that already holds it, so its mutex has to permit
    // nested locking.
    load();
}

void CAudioParamCollector::CSharedParam::load()
{
    CAudioParamLock lock(m_param);
    const CAudioParamInfo* info = m_param->info();
    if (!m_param->values.isFormatted() || !info || !m_store)
        return;
    CAudioParamChangeContext none;
    switch (info->dataType)
    {
    case int32_t(CAudioParamFormat::kNumeric):
    {
        CString text;
        if (CError* e = m_store->readString(m_itemName, m_defaultText, text))
        {
            // An unreadable item leaves the parameter as it is.
            reportAndDeleteErrors(e);
            break;
        }
        // Stays false without a converter or when the text cannot be converted, and the parameter
        // then keeps its value.
        bool ok = false;
        const CAudioParamConverter* c = info->converter(0);
        const double value = c ? c->textToValue(*info, 0, text, &ok) : 0.0;
        // Passing `this` as the source lets onUpdate recognise the change and not write it back to
        // the store.
        if (ok)
            m_param->setValue(0, this, &lock, value);
        break;
    }
    case int32_t(CAudioParamFormat::kString):
    {
        CString text;
        if (CError* e = m_store->readString(m_itemName, m_defaultText, text))
        {
            reportAndDeleteErrors(e);
            break;
        }
        m_param->setString(0, 0, text, this, &lock, none);
        break;
    }
    case int32_t(CAudioParamFormat::kRaw):
    {
        CByteBuffer data;
        if (CError* e = m_store->readData(m_itemName, data, CAppData::kTagData, false))
        {
            reportAndDeleteErrors(e);
            break;
        }
        // Empty data counts as no stored value and leaves the parameter alone.
        if (data.size() > 0)
            m_param->setRawData(0, 0, data, this, &lock, none);
        break;
    }
    default: break;
    }
}

void CAudioParamCollector::CSharedParam::onUpdate(const CUpdateRecord* update)
{
    const auto* u = static_cast<const CAudioParamUpdate*>(update);
    // Skips the changes made by load(), which name this object as their source.
    if (!u || u->source == this || !m_store)
        return;
    CAudioParam* p = u->param;
    const CAudioParamInfo* info = p->info();
    // Guards the read of element 0 below; a group 0 without elements has nothing to store.
    if (!info || !p->values.isFormatted() || p->values.elementCount(0) < 1)
        return;
    const double v = p->values.groupValues(0)[0];
    CError* e = nullptr;
    switch (info->dataType)
    {
    case int32_t(CAudioParamFormat::kRaw):
        // The store passes `this` on as the source, which the data listener compares with its
        // owner to ignore its own writes.
        e = m_store->writeData(m_itemName, p->values.items().getRaw(audiostream::valueToId(v)), this,
                               CAppData::kTagData);
        break;
    case int32_t(CAudioParamFormat::kString):
        e = m_store->writeString(m_itemName, p->values.items().getString(audiostream::valueToId(v)), this);
        break;
    case int32_t(CAudioParamFormat::kNumeric):
        if (const CAudioParamConverter* c = info->converter(0))
            e = m_store->writeString(
                m_itemName, c->valueToText(*info, 0, p->values.items(), CAudioParamConverter::kStandard, v),
                this);
        break;
    default: break;
    }
    // The store's write failures are its own concern; the value stays set.
    deleteError(e);
}

void CAudioParamCollector::CSharedParam::CDataListener::onUpdate(const CUpdateRecord* update)
{
    // An update without a record cannot be traced to a source and leads to a reload.
    if (update && update->source == owner())
        return;
    if (owner())
        owner()->load();
}

} // namespace zun
