// A persistent numbering of named code regions for profiling: ids and names kept
// in the text file "profiler.lst" (UTF-8, one "id;name" line per entry), which
// several processes may share. open with a timeout of 0 or more holds the file
// under its lock until save writes it back, so that the processes take turns.
// The object itself belongs to one thread at a time.
#pragma once

#include "Core/Containers/CTreeMap.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CError;
class CFileReader;

class CProfilerList
{
public:
    static constexpr const char* kDefaultPath = "d:/libzun/Obj/profiler.lst";

    CProfilerList() noexcept;
    ~CProfilerList();
    CProfilerList(const CProfilerList&) = delete;
    CProfilerList& operator=(const CProfilerList&) = delete;

    // Replaces the list with the file's entries; a missing file is created empty.
    // lockTimeoutMs 0: one try at the lock; positive: wait up to that time;
    // negative: wait without limit, read, and release the file at once. With 0 or
    // more the file stays open and locked for save. A failure leaves the list empty.
    [[nodiscard]] CError* open(int32_t lockTimeoutMs, const CString& path = CString(kDefaultPath));
    // Writes every entry in ascending id order and releases the lock: into the
    // file held since open, else into path without a lock. The held file is used
    // once; a second save without a new open fails.
    [[nodiscard]] CError* save(const CString& path = CString(kDefaultPath));

    // The id of a name; a new name takes maxId() + 1.
    int32_t getId(const CString& name);
    // The largest id; -1 for an empty list.
    int32_t maxId() const noexcept { return m_maxId; }

private:
    void clearEntries() noexcept;
    void dropFile() noexcept;
    void addEntry(const CString& name, int32_t id);
    [[nodiscard]] CError* readEntries();

    int32_t m_maxId = -1;
    CFileReader* m_file = nullptr;
    CTreeMap<int32_t, const CString*> m_byId; // points to the keys of m_byName
    CTreeMap<CString, int32_t> m_byName;
};

} // namespace zun
