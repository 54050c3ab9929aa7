// What the audio thread of a plug-in instance leaves for the instance's main
// thread: parameter values (per parameter and group only the latest counts) and
// log lines. The audio thread may neither wait for a parameter's lock nor write
// the log, so code that runs inside the graph writes through setValue and log
// below: on the instance's main thread, or in a graph that belongs to no
// instance, they write at once; on any other thread they post here, and the
// instance's main thread publishes the posts with the same values and texts.
// The graph finds its instance's mailbox by the graph's KORVA context table.
// One writer at a time (the thread that runs the instance's blocks), one reader
// (the main thread); neither side locks or allocates.
#pragma once

#include "Core/Threads/CThreadId.h"

#include <atomic>
#include <cstdint>

namespace zun
{

class CAudioParam;
class CString;

class CAudioWrapperMailbox
{
public:
    // Distinct parameter-and-group pairs one instance can post.
    static constexpr int kValueSlots = 64;
    // Distinct log lines waiting at a time; a line keeps its first kLineBytes - 1
    // bytes and the context (the process name) its first kContextBytes - 1. A line
    // equal to one still waiting (text and context) is counted there instead: the
    // log gets every line, a repeat next to its first, so that a rebuild that says
    // the same few things for every band it makes does not fill the mailbox.
    static constexpr int kLines = 64;
    static constexpr int kLineBytes = 256;
    static constexpr int kContextBytes = 256;
    // Instances of the process that can have a mailbox at a time; the graphs of
    // further instances write at once, as if they had none.
    static constexpr int kMaxInstances = 256;

    CAudioWrapperMailbox() noexcept = default;
    CAudioWrapperMailbox(const CAudioWrapperMailbox&) = delete;
    CAudioWrapperMailbox& operator=(const CAudioWrapperMailbox&) = delete;
    ~CAudioWrapperMailbox() { detach(); }

    // \name The instance's side (main thread)
    // The calling thread becomes the main thread; the graph whose context table is
    // key posts here from every other thread. False when the process-wide table is
    // full. A second attach moves the mailbox to the new key.
    bool attach(const void* key) noexcept;
    void detach() noexcept;
    // True on the main thread, and on every thread before the first attach.
    bool isMainThread() const noexcept;
    // Writes every value posted since the last call (each parameter and group once,
    // with its latest value and sender), then logs the posted lines in order and a
    // line for what a full mailbox refused. Returns how many it wrote and logged.
    int publish();
    // Posts refused because the mailbox was full, since it was made.
    uint32_t droppedCount() const noexcept { return m_dropped.load(std::memory_order_relaxed); }

    // \name For code in the graph (any thread; no lock, no allocation when posting)
    // CAudioParam::setValue(group, sender, value), or the post of it.
    static void setValue(const void* key, CAudioParam* param, int32_t group, const void* sender,
                         double value);
    // logLineWithContext(line, context), or the post of it.
    static void log(const void* key, const char* line, const CString& context);
    // The mailbox attached to key, or null.
    static CAudioWrapperMailbox* find(const void* key) noexcept;

    // \name Posting (the writer; false when full: the value or line is lost and counted)
    bool postValue(CAudioParam* param, int32_t group, const void* sender, double value) noexcept;
    bool postLog(const char* line, const CString& context) noexcept;

private:
    struct CValueSlot
    {
        std::atomic<CAudioParam*> param{nullptr};
        std::atomic<int32_t> group{0};
        std::atomic<const void*> sender{nullptr};
        std::atomic<uint64_t> bits{0};
        // Odd while the writer changes the value; the reader takes a value whose
        // sequence was even and unchanged around the read.
        std::atomic<uint32_t> sequence{0};
        uint32_t published = 0; // reader only
    };
    struct CLine
    {
        char text[kLineBytes];
        char context[kContextBytes];
        uint32_t hash = 0; // of text and context; the writer's quick compare
        // Posts of this line waiting; the reader takes them by setting 0, after
        // which the writer counts no more here.
        std::atomic<uint32_t> repeats{0};
    };
    struct CEntry;
    static CEntry* table() noexcept;

    bool readSlot(CValueSlot& slot, uint64_t& bits, const void*& sender, uint32_t& sequence) noexcept;

    CValueSlot m_values[kValueSlots];
    std::atomic<int32_t> m_valueCount{0};
    CLine m_lines[kLines];
    std::atomic<uint32_t> m_lineHead{0}; // written by the writer
    std::atomic<uint32_t> m_lineTail{0}; // written by the reader
    std::atomic<uint32_t> m_dropped{0};
    uint32_t m_droppedLogged = 0; // reader only
    CThreadId m_mainThread;
    CEntry* m_entry = nullptr;
};

} // namespace zun
