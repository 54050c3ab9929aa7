/*
 * Carries parameter values and log lines from the thread that runs a graph to the main thread of
 * its instance without locks. attach claims an entry in a process-wide table, and the static
 * setValue and log look the mailbox up there by key and either write at once or post. Values go
 * into slots guarded by a sequence number, where a newer value overwrites an older one; lines go
 * into a ring whose head belongs to the writer and whose tail belongs to the reader. publish
 * drains both on the main thread and then reports what was refused.
 */
#include "Audio/Params/CAudioWrapperMailbox.h"

#include "Audio/Params/CAudioParam.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <thread>

namespace zun
{

// An entry is free while key is null: whoever swaps its own key in owns the entry, and only then
// fills box.
struct CAudioWrapperMailbox::CEntry
{
    std::atomic<const void*> key{nullptr};
    std::atomic<CAudioWrapperMailbox*> box{nullptr};
};

// Process-wide: which graph posts to which mailbox. Scanned on audio threads
// (posts are rare: format changes), claimed and freed on main threads. Constant
// initialised: no guard, nothing built at load.
CAudioWrapperMailbox::CEntry* CAudioWrapperMailbox::table() noexcept
{
    static CEntry entries[kMaxInstances];
    return entries;
}

namespace
{

// Copies text into a fixed buffer, cut to fit.
void copyText(char* to, int size, const char* from) noexcept
{
    // Ends with a zero in every case: a null from gives an empty text, and a size of 256 keeps at
    // most 255 bytes.
    int i = 0;
    for (; from && from[i] && i < size - 1; ++i)
        to[i] = from[i];
    to[i] = 0;
}

} // namespace

bool CAudioWrapperMailbox::attach(const void* key) noexcept
{
    // Gives back an entry held from an earlier attach, so a mailbox never occupies two.
    detach();
    m_mainThread = CThreadId::current();
    if (!key)
        return false;
    CEntry* entries = table();
    for (int i = 0; i < kMaxInstances; ++i)
    {
        const void* expected = nullptr;
        // Several instances may attach at once; the exchange lets exactly one take a free entry,
        // and the loser goes on to the next.
        if (entries[i].key.compare_exchange_strong(expected, key, std::memory_order_acq_rel))
        {
            entries[i].box.store(this, std::memory_order_release);
            m_entry = &entries[i];
            return true;
        }
    }
    return false;
}

void CAudioWrapperMailbox::detach() noexcept
{
    if (!m_entry)
        return;
    // box is cleared while key still holds the entry. The other way round, a new owner could claim
    // the entry and store its box, only to have it wiped here.
    m_entry->box.store(nullptr, std::memory_order_release);
    m_entry->key.store(nullptr, std::memory_order_release);
    m_entry = nullptr;
}

bool CAudioWrapperMailbox::isMainThread() const noexcept
{
    return m_mainThread == CThreadId() || CThreadId::current() == m_mainThread;
}

CAudioWrapperMailbox* CAudioWrapperMailbox::find(const void* key) noexcept
{
    if (!key)
        return nullptr;
    CEntry* entries = table();
    for (int i = 0; i < kMaxInstances; ++i)
        if (entries[i].key.load(std::memory_order_acquire) == key)
            return entries[i].box.load(std::memory_order_acquire);
    return nullptr;
}

void CAudioWrapperMailbox::setValue(const void* key, CAudioParam* param, int32_t group, const void* sender,
                                    double value)
{
    if (!param)
        return;
    // With no mailbox for the key, the call falls through and writes on the calling thread, as it
    // does on the main thread.
    if (CAudioWrapperMailbox* box = find(key); box && !box->isMainThread())
    {
        (void)box->postValue(param, group, sender, value);
        return;
    }
    param->setValue(group, sender, nullptr, value);
}

void CAudioWrapperMailbox::log(const void* key, const char* line, const CString& context)
{
    if (CAudioWrapperMailbox* box = find(key); box && !box->isMainThread())
    {
        (void)box->postLog(line, context);
        return;
    }
    logLineWithContext(line, context);
}

bool CAudioWrapperMailbox::postValue(CAudioParam* param, int32_t group, const void* sender,
                                     double value) noexcept
{
    // The writer alone claims slots, so its own reads need no ordering.
    const int32_t count = m_valueCount.load(std::memory_order_relaxed);
    CValueSlot* slot = nullptr;
    // Slots are never given back, so a parameter and group keep theirs for the life of the mailbox
    // and the limit counts all pairs ever posted, not those waiting.
    for (int32_t i = 0; i < count && !slot; ++i)
        if (m_values[i].param.load(std::memory_order_relaxed) == param &&
            m_values[i].group.load(std::memory_order_relaxed) == group)
            slot = &m_values[i];
    if (!slot)
    {
        if (count >= kValueSlots)
        {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        slot = &m_values[count];
        slot->param.store(param, std::memory_order_relaxed);
        slot->group.store(group, std::memory_order_relaxed);
    }
    const uint32_t s = slot->sequence.load(std::memory_order_relaxed);
    // The sequence goes from s to s + 1 (odd) before the value changes and to s + 2 after it: a
    // first post takes it 0, 1, 2. The release fence keeps the new bits and sender from being seen
    // ahead of the odd number.
    slot->sequence.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    slot->bits.store(std::bit_cast<uint64_t>(value), std::memory_order_relaxed);
    slot->sender.store(sender, std::memory_order_relaxed);
    slot->sequence.store(s + 2, std::memory_order_release);
    // A new slot is counted only once it is filled, so the reader, which loads the count with
    // acquire, finds param and group set.
    if (slot == &m_values[count])
        m_valueCount.store(count + 1, std::memory_order_release);
    return true;
}

bool CAudioWrapperMailbox::postLog(const char* line, const CString& context) noexcept
{
    // As the mailbox keeps them: the text cut, the context's low 8 bits per character.
    char text[kLineBytes];
    char narrow[kContextBytes];
    copyText(text, kLineBytes, line);
    int n = 0;
    for (; n < context.length() && n < kContextBytes - 1; ++n)
        narrow[n] = char(uint8_t(context.charAt(n)));
    narrow[n] = 0;
    uint32_t hash = 2166136261u;
    for (const char* part : {text, narrow})
        for (const char* c = part; *c; ++c)
            hash = (hash ^ uint8_t(*c)) * 16777619u;
    // A context character whose low 8 bits are 0 ends the loop above early, so the length is mixed
    // in as well.
    hash = (hash ^ uint32_t(n)) * 16777619u;

    const uint32_t head = m_lineHead.load(std::memory_order_relaxed);
    // Pairs with the release store of the tail in publish: a line behind the tail has been fully
    // read and may be overwritten.
    const uint32_t tail = m_lineTail.load(std::memory_order_acquire);
    for (uint32_t i = tail; i != head; ++i)
    {
        CLine& waiting = m_lines[i % uint32_t(kLines)];
        if (waiting.hash != hash || std::strcmp(waiting.text, text) != 0 ||
            std::strcmp(waiting.context, narrow) != 0)
            continue;
        uint32_t count = waiting.repeats.load(std::memory_order_relaxed);
        // Counts up only from a nonzero value. Once the reader has swapped in 0 an increment would
        // be lost, so the search goes on and the text may take a new line.
        while (count > 0 &&
               !waiting.repeats.compare_exchange_weak(count, count + 1, std::memory_order_relaxed))
        {
        }
        if (count > 0)
            return true;
    }
    // Head and tail run on without being reduced, and the unsigned difference stays right when
    // they wrap. Tail 60 and head 124 make 64 waiting lines: full, as index 124 % 64 = 60 is still
    // in use.
    if (head - tail >= uint32_t(kLines))
    {
        m_dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    CLine& l = m_lines[head % uint32_t(kLines)];
    std::memcpy(l.text, text, std::strlen(text) + 1);
    std::memcpy(l.context, narrow, size_t(n) + 1);
    l.hash = hash;
    l.repeats.store(1, std::memory_order_relaxed);
    // Publishes the line: text, context and hash are plain memory and must be complete before the
    // reader sees the new head.
    m_lineHead.store(head + 1, std::memory_order_release);
    return true;
}

bool CAudioWrapperMailbox::readSlot(CValueSlot& slot, uint64_t& bits, const void*& sender,
                                    uint32_t& sequence) noexcept
{
    // The writer holds a value for a few instructions; one preempted there leaves
    // it to the next publish.
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        const uint32_t before = slot.sequence.load(std::memory_order_acquire);
        if (before & 1u)
        {
            std::this_thread::yield();
            continue;
        }
        bits = slot.bits.load(std::memory_order_relaxed);
        sender = slot.sender.load(std::memory_order_relaxed);
        // Pairs with the release fence in postValue: if either load above saw a newer value, the
        // sequence read next differs and the attempt is repeated.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (slot.sequence.load(std::memory_order_relaxed) == before)
        {
            sequence = before;
            return true;
        }
    }
    return false;
}

int CAudioWrapperMailbox::publish()
{
    int done = 0;
    const int32_t count = m_valueCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i)
    {
        CValueSlot& slot = m_values[i];
        // Unchanged since the last publish. A used slot has a sequence of at least 2, so the
        // initial 0 never hides a first post.
        if (slot.sequence.load(std::memory_order_acquire) == slot.published)
            continue;
        uint64_t bits = 0;
        const void* sender = nullptr;
        uint32_t sequence = 0;
        if (!readSlot(slot, bits, sender, sequence) || sequence == slot.published)
            continue;
        // Noted before the value is written: one posted meanwhile has a later sequence and goes
        // out with the next publish. A failed read leaves published alone and is retried then.
        slot.published = sequence;
        slot.param.load(std::memory_order_relaxed)
            ->setValue(slot.group.load(std::memory_order_relaxed), sender, nullptr,
                       std::bit_cast<double>(bits));
        ++done;
    }

    uint32_t tail = m_lineTail.load(std::memory_order_relaxed);
    // Read once, so lines added while this batch is logged wait for the next call and the loop
    // ends.
    const uint32_t head = m_lineHead.load(std::memory_order_acquire);
    for (; tail != head; ++tail)
    {
        CLine& l = m_lines[tail % uint32_t(kLines)];
        const uint32_t repeats = l.repeats.exchange(0, std::memory_order_acq_rel);
        const CString context(l.context);
        for (uint32_t k = 0; k < repeats; ++k)
        {
            logLineWithContext(l.text, context);
            ++done;
        }
    }
    // Moved only after the whole batch is logged, as the writer may reuse the lines from here on.
    m_lineTail.store(tail, std::memory_order_release);

    const uint32_t dropped = m_dropped.load(std::memory_order_relaxed);
    // Only the increase is reported: 5 refused with 2 already logged gives a line for 3.
    if (dropped != m_droppedLogged)
    {
        char line[128];
        std::snprintf(line, sizeof line, "Audio thread: %u parameter values or log lines lost (mailbox full)",
                      dropped - m_droppedLogged);
        m_droppedLogged = dropped;
        logLine(line);
        ++done;
    }
    return done;
}

} // namespace zun
