// The undo history of an instance's audio side: undo entries, oldest first, and
// the position (how many of them are applied). Stepping back applies "before"
// states, stepping forward "after" states, through the collector. Base class of
// the parameter interface base, which announces the history to the editor.
//
// Every operation takes the history mutex for its whole duration; values are
// applied under each parameter's lock inside it, so callers that hold a registry
// or parameter-map mutex may enter (registry, map, parameter, history: the order
// every path keeps).
#pragma once

#include "Audio/Params/CAudioParamUndoData.h"
#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"
#include "Core/Threads/CMutex.h"

#include <cstdint>

namespace zun
{

class CAudioParamCollector;

// Entries and position as one unit, so that a registry can keep one per program
// and exchange it whole.
struct CAudioParamUndoHistory : CZunMemAllocator
{
    CAudioParamUndoHistory() noexcept = default;
    CAudioParamUndoHistory(const CAudioParamUndoHistory&) = delete;
    CAudioParamUndoHistory& operator=(const CAudioParamUndoHistory&) = delete;
    ~CAudioParamUndoHistory() { deleteFrom(0); }

    // Deletes the entries at index from and above, newest first.
    void deleteFrom(int from) noexcept;
    // A deep copy of entries and position.
    CAudioParamUndoHistory* clone() const;

    CArray<CAudioParamUndoData*> entries; // owned
    int32_t position = 0;
};

class CAudioParamUndo : public CObject
{
public:
    static constexpr uint32_t kMinLimit = 4;

    CAudioParamUndo() = default;
    ~CAudioParamUndo() override;

    // "undo-count-max" (below 5 gives 4) and, when given, "param-collector".
    [[nodiscard]] CError* init() override;

    // Takes the entry over: merged into the last applied one when both allow it,
    // else appended after cutting the redo side; an entry that recorded nothing is
    // deleted. Either way nothing stays to redo.
    void push(CAudioParamUndoData* entry);
    // "Undo history start" and every entry's name, oldest first; the position.
    void getHistory(CObjArray<CString>& names, int32_t& position);
    // Undoes or redoes entries until the position is reached; a position outside
    // 0..count, or the current one, does nothing.
    void setPosition(int32_t position, bool notify);

    // \name Whole histories (for the programs and the A/B shadow of a registry)
    // Installs saved as the current history and hands the previous one back in
    // saved (null: empty); then announces the change.
    void exchangeHistory(CAudioParamUndoHistory*& saved);
    // A deep copy of the current history, or null when it is empty.
    CAudioParamUndoHistory* copyHistory();
    // Deletes every entry; then announces the change.
    void clearHistory();

    // Runs with the history mutex held; the message base sends the history.
    virtual void onHistoryChanged() ZUN_REQUIRES(m_mutex) {}

    CMutex& historyMutex() noexcept ZUN_RETURN_CAPABILITY(m_mutex) { return m_mutex; }
    void setCollector(CAudioParamCollector* collector) noexcept { m_collector = collector; }
    CAudioParamCollector* collector() const noexcept { return m_collector; }
    uint32_t limit() const noexcept { return m_limit; }
    void setLimit(uint32_t limit) noexcept { m_limit = limit < kMinLimit ? kMinLimit : limit; }
    int32_t entryCount();
    int32_t position();

private:
    // Applies one entry's before-states (undo) or after-states (redo) and hands
    // the audio side its changes in one batch.
    void apply(const CAudioParamUndoData& entry, bool after);

    CMutex m_mutex;
    CAudioParamCollector* m_collector = nullptr;
    uint32_t m_limit = kMinLimit;
    CAudioParamUndoHistory* m_history ZUN_GUARDED_BY(m_mutex) = nullptr;
};

} // namespace zun
