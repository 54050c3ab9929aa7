#include "Core/App/CAppData.h"

#include "Core/Text/CError.h"
#include "Core/Files/CFileReader.h"
#include "Core/Files/CFileWriter.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Files/CResourceReader.h"
#include "Core/App/CSystem.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Threads/CThread.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zun
{

namespace
{

// An item name is a file name inside the store's folder: nothing that leaves it.
bool isValidItemName(const CString& name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (int i = 0; i < name.length(); ++i)
    {
        const uint32_t c = name.charAt(i);
        if (c == '/' || c == '\\' || c == 0)
            return false;
    }
    return true;
}

// Puts the bytes in the item's file so that it holds either its old or its new contents.
CError* replaceFile(const CString& folder, const CString& name, const CWriteSeqBuffer& bytes)
{
    return passError(
        CFileWriter::replaceFile(folder + name, [&](CFileWriter& writer) { return bytes.writeTo(writer); }));
}

// One valid block of the tag from an opened source; else false, why it is not,
// and out empty. A damaged or foreign block is no error of the store.
bool readBlock(CInputStream& source, CByteBuffer& out, uint32_t tag, CString& why)
{
    if (CError* e = source.readCompressedData(out, tag))
    {
        why.clear();
        (void)takeErrorText(e, why, false);
        why = why.trimmed();
        out.setSize(0);
        return false;
    }
    return true;
}

void logSkipped(const CString& name, const CString& where, const CString& why)
{
    logLine(
        CUTF8Buffer("App-data item '" + name + "' in '" + where + "' is unreadable and was skipped: " + why)
            .c_str());
}

bool sameBytes(const CByteBuffer& a, const CByteBuffer& b) noexcept
{
    return a.size() == b.size() && (a.size() == 0 || std::memcmp(a.data(), b.data(), size_t(a.size())) == 0);
}

// The files set aside in the process, until an editor takes them.
struct CSetAsideLog
{
    CMutex mutex;
    CObjArray<CAppDataSetAside> copies;
    int dropped = 0;
    std::atomic<bool> waiting{false};
};

CSetAsideLog& setAsideLog()
{
    static CSetAsideLog log;
    return log;
}

void recordSetAside(const CString& name, const CString& file, const CString& copy, const CString& why)
{
    CSetAsideLog& log = setAsideLog();
    CScopedLock lock(log.mutex);
    if (log.copies.count() < kMaxSetAsideKept)
    {
        CAppDataSetAside& entry = log.copies.add();
        entry.item = name;
        entry.file = file;
        entry.copy = copy;
        entry.why = why;
    }
    else
        ++log.dropped;
    log.waiting.store(true, std::memory_order_release);
}

// The name a damaged file is kept under: its own, the date and, when a copy of
// that second exists, a number.
CString damagedCopyPath(const CString& path, int attempt)
{
    char stamp[48];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local) ||
        std::strftime(stamp, sizeof stamp, ".damaged-%Y%m%d-%H%M%S", &local) == 0)
        std::snprintf(stamp, sizeof stamp, ".damaged-%lld", static_cast<long long>(now));
    CString copy = path + CString(stamp);
    if (attempt > 1)
    {
        copy.appendChar('-');
        copy.append(CString(int64_t(attempt)));
    }
    return copy;
}

// Renames from to to unless to exists: 0, or the error.
int renameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    const int code = errno;
    if (code != EINVAL && code != ENOSYS && code != ENOTSUP)
        return code;
    // A file system without the flag: a new link fails on an existing name too.
    if (::link(from, to) != 0)
        return errno;
    if (::unlink(from) != 0)
    {
        const int unlinkCode = errno;
        ::unlink(to);
        return unlinkCode;
    }
    return 0;
}

constexpr int kMaxCopyAttempts = 1000;

CAppDataGlobal* s_global = nullptr;
CAppDataGroup* s_group = nullptr;
CAppDataLocal* s_local = nullptr;

} // namespace

// The bytes of a writeDataFrom, made once by the first thread that needs them; a
// thread that comes while another makes them waits for that one.
class CAppData::CMade
{
public:
    CMade(std::unique_ptr<CAppDataSource> source, const void* sender) noexcept
        : m_source(std::move(source))
        , m_sender(sender)
    {
    }
    // The bytes, made now if nobody made them yet; false (and one log line) when
    // the source failed.
    bool bytes(const CString& name, const CByteBuffer*& out)
    {
        CScopedLock lock(m_mutex);
        if (!m_tried)
        {
            m_tried = true;
            if (CError* e = m_source->makeBytes(m_bytes))
            {
                CString why;
                (void)takeErrorText(e, why, true);
                logLine(CUTF8Buffer("App-data item '" + name + "' was not stored: " + why.trimmed()).c_str());
                m_bytes.setSize(0);
            }
            else
                m_ok = true;
            // What the bytes were made from is not needed any more.
            m_source.reset();
        }
        out = &m_bytes;
        return m_ok;
    }
    const void* sender() const noexcept { return m_sender; }

private:
    CMutex m_mutex;
    std::unique_ptr<CAppDataSource> m_source;
    const void* m_sender;
    CByteBuffer m_bytes; // set once, under m_mutex; read-only afterwards
    bool m_tried = false;
    bool m_ok = false;
};

// ---------------------------------------------------------------------------
// Construction

CAppData::CAppData(const CString& scopeFolder, const CString& bundleFolderName, const CString& resourcePrefix)
    : m_scopeFolder(scopeFolder)
    , m_bundleFolderName(bundleFolderName)
    , m_resourcePrefix(resourcePrefix)
{
}

// The store's writer thread: writes the queued items one at a time, taking the
// file lock for each, so that a writeData of another item is never held up by it.
class CAppData::CWriter : public CThread
{
public:
    explicit CWriter(CAppData& store)
        : CThread(CString("app-data-writer"))
        , m_store(store)
    {
    }
    ~CWriter() override { stopThread(); }
    void wake() noexcept { event().set(); }

protected:
    CError* run() override
    {
        while (waitEvent())
        {
            m_store.freeRetired();
            for (;;)
            {
                CScopedLock files(m_store.m_fileMutex);
                if (!m_store.writeOnePending())
                    break;
            }
        }
        return nullptr;
    }

private:
    CAppData& m_store;
};

CAppData::~CAppData()
{
    // The writer may be in the middle of an item: the stop joins after it, and
    // what is still queued is written here.
    delete m_writer;
    m_writer = nullptr;
    flushWrites();
}

CAppDataGlobal::CAppDataGlobal(const CString& maker, const CString&)
    : CAppData(maker + "/", g_emptyString, CString("AppDataGlobal_"))
{
}

CAppDataGroup::CAppDataGroup(const CString& maker, const CString& category)
    : CAppData(maker + "/" + category + "/", g_emptyString, CString("AppDataGroup_"))
{
}

CAppDataLocal::CAppDataLocal(const CString& maker, const CString& category, const CString& product)
    : CAppData(maker + "/" + category + "/" + product + "/", product + "/", CString("AppDataLocal_"))
{
}

// ---------------------------------------------------------------------------
// Items

CError* CAppData::readData(const CString& name, CByteBuffer& out, uint32_t tag, bool reload)
{
    out.setSize(0);
    if (!isValidItemName(name))
        return nullptr;
    std::shared_ptr<CMade> made;
    if (CError* e = readDataLocked(name, out, tag, reload, made))
        return passError(e);
    if (made)
    {
        // Made (or waited for) without the store's lock, which the writer takes.
        const CByteBuffer* bytes = nullptr;
        if (made->bytes(name, bytes))
            out.assign(*bytes);
    }
    return nullptr;
}

CError* CAppData::readDataLocked(const CString& name, CByteBuffer& out, uint32_t tag, bool reload,
                                 std::shared_ptr<CMade>& made)
{
    CScopedLock lock(m_mutex);
    resolveFolders();
    const int64_t id = itemIdLocked(name);
    auto* cached = m_cache.find(id);
    // While its file is behind, the cache is the item's newest data.
    if (cached && (!reload || m_pending.contains(id)))
    {
        if (cached->value.tag == tag)
        {
            // With bytes still to be made, the data before them, should they fail.
            out.assign(cached->value.data);
            made = cached->value.made;
        }
        return nullptr;
    }
    bool found = false;
    if (CError* e = readFromSources(name, id, out, tag, found))
        return passError(e);
    if (found)
    {
        CItem& item = cached ? cached->value : m_cache[id];
        item.tag = tag;
        item.data.assign(out);
        return nullptr;
    }
    // Failures are not cached: a later read tries the sources again. A cached item
    // of another tag is not handed to a caller that asked for this one.
    if (cached && cached->value.tag == tag)
        out.assign(cached->value.data);
    return nullptr;
}

CError* CAppData::readFromSources(const CString& name, int64_t id, CByteBuffer& out, uint32_t tag,
                                  bool& found)
{
    found = false;
    // An empty folder is never tried: the bare name would be read relative to
    // the host's working folder.
    for (const CString* folder : {&m_primaryFolder, &m_fallbackFolder, &m_bundleSideFolder})
    {
        if (folder->isEmpty())
            continue;
        const bool written = folder == &m_primaryFolder;
        const CString path = *folder + name;
        // Only a missing file passes on to the next source: one that exists but
        // cannot be read must not be mistaken for an item never written.
        CString why;
        {
            CFileReader reader;
            bool missing = false;
            if (CError* e = reader.openIfExists(path, missing))
                return passError(e);
            if (missing)
            {
                if (written)
                    m_files[id] = EFile::kSound;
                continue;
            }
            if (readBlock(reader, out, tag, why))
            {
                if (written)
                    m_files[id] = EFile::kSound;
                found = true;
                return nullptr;
            }
        }
        // A damaged file must not hide the sources behind it; the one the store
        // writes goes aside first, so that no write lands on the user's data.
        if (written)
            m_files[id] = setAsideLocked(name, path, why);
        else
            logSkipped(name, path, why);
    }
    // The resource reader opens a name missing from the registry as a file path,
    // relative to the working folder: only registered defaults are read.
    const CString resource = m_resourcePrefix + name;
    if (!resourceRegistry().contains(resource))
        return nullptr;
    CResourceReader reader;
    if (CError* e = reader.open(resource))
        return passError(e);
    CString why;
    found = readBlock(reader, out, tag, why);
    if (!found)
        logSkipped(name, resource, why);
    return nullptr;
}

CAppData::EFile CAppData::setAsideLocked(const CString& name, const CString& path, const CString& why)
{
    const CUTF8Buffer from(path);
    // Only a file holds an item: anything else in its place is no data to keep,
    // and a write fails on it as it is.
    struct stat info
    {
    };
    if (::stat(from.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
    {
        logSkipped(name, path, why);
        return EFile::kSound;
    }
    CString copy;
    int code = EEXIST;
    for (int attempt = 1; attempt <= kMaxCopyAttempts && code == EEXIST; ++attempt)
    {
        copy = damagedCopyPath(path, attempt);
        code = renameNoReplace(from.c_str(), CUTF8Buffer(copy).c_str());
    }
    if (code == ENOENT && !CSystem::fileExists(path))
        return EFile::kSound; // gone meanwhile: nothing left to keep
    if (code != 0)
    {
        logLine(CUTF8Buffer("App-data item '" + name + "' in '" + path + "' is unreadable (" + why +
                            ") and could not be set aside (error " + CString(int64_t(code)) +
                            "): it is kept, and the item is not written.")
                    .c_str());
        return EFile::kKept;
    }
    logLine(CUTF8Buffer("App-data item '" + name + "' in '" + path +
                        "' is unreadable and was set aside as '" + copy + "': " + why)
                .c_str());
    recordSetAside(name, path, copy, why);
    return EFile::kSound;
}

CError* CAppData::checkFileLocked(const CString& name, int64_t id, uint32_t tag)
{
    auto* known = m_files.find(id);
    if (known && known->value == EFile::kSound)
        return nullptr;
    const CString path = m_primaryFolder + name;
    CString why;
    {
        CFileReader reader;
        bool missing = false;
        if (CError* e = reader.openIfExists(path, missing))
            return passError(e);
        CByteBuffer scratch;
        if (missing || readBlock(reader, scratch, tag, why))
        {
            m_files[id] = EFile::kSound;
            return nullptr;
        }
    }
    const EFile state = setAsideLocked(name, path, why);
    m_files[id] = state;
    if (state == EFile::kKept)
        return raiseError(
            "@zunstr_CAppData_writeData_Kept The settings file '%1' can be neither read nor set "
            "aside, and is not written over.",
            {path});
    return nullptr;
}

bool CAppData::setAsideUnreadable(const CString& name, uint32_t tag, const CByteBuffer& data,
                                  const CString& why)
{
    if (!isValidItemName(name))
        return false;
    CScopedLock lock(m_mutex);
    resolveFolders();
    if (m_primaryFolder.isEmpty())
        return false;
    const int64_t id = itemIdLocked(name);
    // A queued write is this process's own newer data: the file is behind it.
    if (m_pending.contains(id))
        return false;
    const CString path = m_primaryFolder + name;
    {
        CFileReader reader;
        bool missing = false;
        if (CError* e = reader.openIfExists(path, missing))
        {
            deleteError(e);
            return false;
        }
        CByteBuffer onDisk;
        CString ignored;
        if (missing || !readBlock(reader, onDisk, tag, ignored) || !sameBytes(onDisk, data))
            return false;
    }
    const EFile state = setAsideLocked(name, path, why);
    m_files[id] = state;
    if (state != EFile::kSound)
        return false;
    // The item goes on as never stored.
    if (auto* cached = m_cache.find(id))
    {
        retireMadeLocked(cached->value);
        m_cache.eraseNode(cached);
    }
    return true;
}

CError* CAppData::prepareWriteLocked(const CString& name, int64_t id, uint32_t tag)
{
    resolveFolders();
    if (!m_creationTried)
    {
        m_creationTried = true;
        m_usable = CSystem::createFolderPath(m_primaryFolder);
    }
    if (!m_usable)
        return raiseError("@zunstr_CAppData_writeData_NoFolder The settings folder '%1' for item '%2' is not "
                          "available.",
                          {m_primaryFolder, name});
    // A file never read in this process may hold what the user cannot lose.
    return passError(checkFileLocked(name, id, tag));
}

CError* CAppData::writeData(const CString& name, const CByteBuffer& data, const void* source, uint32_t tag)
{
    if (!isValidItemName(name))
        return raiseError("@zunstr_CAppData_writeData_InvalidName Invalid settings item name '%1'.", {name});
    // Compressed before the lock is taken: only the file work needs it.
    CWriteSeqBuffer bytes;
    if (CError* e = bytes.writeCompressedData(data, tag))
        return passError(e);

    int64_t id = 0;
    m_mutex.lock();
    id = itemIdLocked(name);
    // An item with queued data waits for the writer thread, so that the older
    // data cannot land over this; the file lock goes before the store's.
    const auto commit = [&]() -> CError*
    {
        CError* err = prepareWriteLocked(name, id, tag);
        if (!err)
            err = replaceFile(m_primaryFolder, name, bytes);
        if (!err)
        {
            CItem& item = m_cache[id];
            item.tag = tag;
            item.data.assign(data);
            retireMadeLocked(item);
            m_pending.erase(id);
        }
        return err;
    };
    CError* e = nullptr;
    if (m_pending.contains(id))
    {
        m_mutex.unlock();
        CScopedLock file(m_fileMutex);
        m_mutex.lock();
        e = commit();
        m_mutex.unlock();
    }
    else
    {
        e = commit();
        m_mutex.unlock();
    }
    if (e)
        return passError(e);
    const CUpdateRecord update{source, id};
    notifyUpdate(&update);
    return nullptr;
}

CError* CAppData::writeDataLater(const CString& name, const CByteBuffer& data, const void* source,
                                 uint32_t tag)
{
    CByteBuffer copy(data);
    return passError(writeDataLater(name, std::move(copy), source, tag));
}

CError* CAppData::writeDataLater(const CString& name, CByteBuffer&& data, const void* source, uint32_t tag)
{
    if (!isValidItemName(name))
        return raiseError("@zunstr_CAppData_writeData_InvalidName Invalid settings item name '%1'.", {name});
    int64_t id = 0;
    bool started = true;
    {
        CScopedLock lock(m_mutex);
        id = itemIdLocked(name);
        if (CError* e = prepareWriteLocked(name, id, tag))
            return passError(e);
        CItem& item = m_cache[id];
        item.tag = tag;
        item.data.swap(data);
        data.setSize(0);
        retireMadeLocked(item);
        started = queueWriteLocked(name, id);
    }
    if (!started)
        flushWrites();
    const CUpdateRecord update{source, id};
    notifyUpdate(&update);
    return nullptr;
}

CError* CAppData::writeDataFrom(const CString& name, std::unique_ptr<CAppDataSource> source,
                                const void* sender, uint32_t tag)
{
    if (!isValidItemName(name))
        return raiseError("@zunstr_CAppData_writeData_InvalidName Invalid settings item name '%1'.", {name});
    if (!source)
        return raiseError("@zunstr_CAppData_writeDataFrom_NoSource Settings item '%1' has nothing to write.",
                          {name});
    bool started = true;
    {
        CScopedLock lock(m_mutex);
        const int64_t id = itemIdLocked(name);
        if (CError* e = prepareWriteLocked(name, id, tag))
            return passError(e);
        CItem& item = m_cache[id];
        if (item.tag != tag)
            item.data.setSize(0);
        item.tag = tag;
        retireMadeLocked(item);
        item.made = std::make_shared<CMade>(std::move(source), sender);
        started = queueWriteLocked(name, id);
    }
    if (!started)
        flushWrites();
    return nullptr;
}

bool CAppData::queueWriteLocked(const CString& name, int64_t id)
{
    CPending& pending = m_pending[id];
    pending.name = name;
    pending.generation = ++m_generation;
    if (!m_writer)
    {
        m_writer = new CWriter(*this);
        if (CError* e = m_writer->runThread(false))
        {
            logLine(CUTF8Buffer("App-data item '" + name +
                                "' is written at once: the writer thread did not start.")
                        .c_str());
            deleteError(e);
            delete m_writer;
            m_writer = nullptr;
            return false;
        }
    }
    m_writer->wake();
    return true;
}

void CAppData::retireMadeLocked(CItem& item)
{
    if (!item.made)
        return;
    m_retired.add(std::move(item.made));
    item.made.reset();
}

void CAppData::freeRetired()
{
    CObjArray<std::shared_ptr<CMade>> retired;
    {
        CScopedLock lock(m_mutex);
        retired.takeFrom(m_retired);
    }
}

bool CAppData::writeOnePending()
{
    int64_t id = 0;
    uint64_t generation = 0;
    CString name;
    CString folder;
    uint32_t tag = 0;
    CByteBuffer data;
    std::shared_ptr<CMade> made;
    {
        CScopedLock lock(m_mutex);
        auto* node = m_pending.first();
        if (!node)
            return false;
        id = node->key;
        generation = node->value.generation;
        name = node->value.name;
        // The writer's own copy: the cache entry may be replaced while it works.
        const CItem& item = m_cache[id];
        tag = item.tag;
        made = item.made;
        if (!made)
            data.assign(item.data);
        folder = m_primaryFolder;
    }
    const CByteBuffer* bytes = &data;
    if (made)
    {
        const bool ok = made->bytes(name, bytes);
        bool current = false;
        {
            CScopedLock lock(m_mutex);
            auto* node = m_pending.find(id);
            current = node && node->value.generation == generation;
            CItem& item = m_cache[id];
            if (current && item.made == made)
            {
                if (ok)
                    item.data.assign(*bytes);
                item.made.reset();
            }
            // Superseded, or failed (the file keeps the data before): nothing to write.
            if (current && !ok)
                m_pending.eraseNode(node);
        }
        if (!current || !ok)
            return true;
        const CUpdateRecord update{made->sender(), id};
        notifyUpdate(&update);
    }
    // Compressed and written without the store's lock, which readers take.
    CWriteSeqBuffer compressed;
    CError* e = compressed.writeCompressedData(*bytes, tag);
    if (!e)
        e = replaceFile(folder, name, compressed);
    if (e)
    {
        CString why;
        (void)takeErrorText(e, why, true);
        logLine(CUTF8Buffer("App-data item '" + name + "' could not be written: " + why.trimmed()).c_str());
    }
    CScopedLock lock(m_mutex);
    // Newer data queued meanwhile stays for the next round.
    auto* node = m_pending.find(id);
    if (node && node->value.generation == generation)
        m_pending.eraseNode(node);
    return true;
}

void CAppData::flushWrites()
{
    CScopedLock files(m_fileMutex);
    while (writeOnePending())
    {
    }
    freeRetired();
}

void CAppData::stopWriter()
{
    CWriter* writer = nullptr;
    {
        CScopedLock lock(m_mutex);
        writer = m_writer;
        m_writer = nullptr;
    }
    // The stop joins after the item in hand; the rest is written here.
    delete writer;
    flushWrites();
}

CError* CAppData::readString(const CString& name, const CString& def, CString& text)
{
    text = def;
    CByteBuffer data;
    if (CError* e = readData(name, data, kTagString, false))
        return passError(e);
    if (data.size() == 0)
        return nullptr;
    text.clear();
    CMemoryReader reader(data.data(), data.size());
    if (CError* e = reader.readString(text))
    {
        CString why;
        (void)takeErrorText(e, why, false);
        why = why.trimmed();
        text.clear();
        // The user's own file goes aside, and the item reads as never stored.
        if (setAsideUnreadable(name, kTagString, data, why))
        {
            text = def;
            if (CError* again = readData(name, data, kTagString, false))
                return passError(again);
            if (data.size() == 0)
                return nullptr;
            CMemoryReader next(data.data(), data.size());
            text.clear();
            e = next.readString(text);
            if (!e)
                return nullptr;
            why.clear();
            (void)takeErrorText(e, why, false);
            why = why.trimmed();
            text.clear();
        }
        logLine(CUTF8Buffer("App-data item '" + name + "' holds no text and reads as empty: " + why).c_str());
    }
    return nullptr;
}

CError* CAppData::writeString(const CString& name, const CString& text, const void* source)
{
    CWriteSeqBuffer buffer;
    if (CError* e = buffer.writeString(text))
        return passError(e);
    CByteBuffer data;
    buffer.getData(data);
    return passError(writeData(name, data, source, kTagString));
}

// ---------------------------------------------------------------------------
// Files set aside

void takeAppDataSetAside(CObjArray<CAppDataSetAside>& out, int& dropped)
{
    CSetAsideLog& log = setAsideLog();
    CScopedLock lock(log.mutex);
    out.takeFrom(log.copies);
    dropped = log.dropped;
    log.dropped = 0;
    log.waiting.store(false, std::memory_order_release);
}

bool hasAppDataSetAside() noexcept
{
    return setAsideLog().waiting.load(std::memory_order_acquire);
}

CString describeAppDataSetAside(const CObjArray<CAppDataSetAside>& copies, int dropped)
{
    CString text(copies.count() + dropped == 1
                     ? "A stored file of yours could not be read. It was kept under a new "
                       "name, and the plug-in goes on without it."
                     : "Stored files of yours could not be read. They were kept under new "
                       "names, and the plug-in goes on without them.");
    for (int i = 0; i < copies.count(); ++i)
        text.append("\n\n" + copies[i].file + "\nis now " + copies[i].copy);
    if (dropped > 0)
        text.append("\n\n" + CString(int64_t(dropped)) + " more, named in the log.");
    return text;
}

// ---------------------------------------------------------------------------
// Update ids

int64_t CAppData::getItemId(const CString& name)
{
    CScopedLock lock(m_mutex);
    return itemIdLocked(name);
}

int64_t CAppData::getUpdateId(int64_t key)
{
    if (key == 0)
        return 0;
    return getItemId(*reinterpret_cast<const CString*>(static_cast<intptr_t>(key)));
}

int64_t CAppData::itemIdLocked(const CString& name)
{
    auto* node = m_itemIds.find(name);
    if (!node)
    {
        node = m_itemIds.findOrInsert(name);
        node->value = ++m_itemCounter;
    }
    return node->value;
}

// ---------------------------------------------------------------------------
// Folders

// A folder named after the maker plus " Settings" beside the bundle makes the
// store portable: it is written there and reads the user's preferences second.
void CAppData::resolveFolders()
{
    if (m_resolved)
        return;
    m_resolved = true;
    const CString bundleFolder = g_bundleFolder;
    if (!bundleFolder.isEmpty())
    {
        if (!m_bundleFolderName.isEmpty())
        {
            m_bundleSideFolder = bundleFolder + m_bundleFolderName;
            if (!CSystem::folderExists(m_bundleSideFolder))
                m_bundleSideFolder.clear();
        }
        const int slash = m_scopeFolder.find(CString("/"));
        m_primaryFolder =
            bundleFolder + (slash < 0 ? m_scopeFolder : m_scopeFolder.mid(0, slash)) + " Settings";
        if (CSystem::folderExists(m_primaryFolder))
            m_primaryFolder.append(slash < 0 ? CString("/") : m_scopeFolder.mid(slash));
        else
            m_primaryFolder.clear();
    }
    const CString preferences = CSystem::getUserPreferencesFolder();
    if (m_primaryFolder.isEmpty())
    {
        if (preferences.isEmpty())
        {
            // Nowhere to write, and no second attempt.
            m_creationTried = true;
            m_usable = false;
            return;
        }
        m_primaryFolder = preferences + m_scopeFolder;
    }
    else if (!preferences.isEmpty())
        m_fallbackFolder = preferences + m_scopeFolder;
}

CString CAppData::primaryFolder() const
{
    CScopedLock lock(m_mutex);
    return m_primaryFolder;
}

CString CAppData::fallbackFolder() const
{
    CScopedLock lock(m_mutex);
    return m_fallbackFolder;
}

CString CAppData::bundleSideFolder() const
{
    CScopedLock lock(m_mutex);
    return m_bundleSideFolder;
}

// ---------------------------------------------------------------------------
// Process stores

void createAppDataGlobal(const CString& maker, const CString& category)
{
    destroyAppDataGlobal();
    s_global = new CAppDataGlobal(maker, category);
}

void createAppDataGroup(const CString& maker, const CString& category)
{
    destroyAppDataGroup();
    s_group = new CAppDataGroup(maker, category);
}

void createAppDataLocal(const CString& maker, const CString& category, const CString& product)
{
    destroyAppDataLocal();
    s_local = new CAppDataLocal(maker, category, product);
}

void destroyAppDataGlobal()
{
    delete s_global;
    s_global = nullptr;
}

void destroyAppDataGroup()
{
    delete s_group;
    s_group = nullptr;
}

void destroyAppDataLocal()
{
    delete s_local;
    s_local = nullptr;
}

CAppDataGlobal* appDataGlobal() noexcept
{
    return s_global;
}

CAppDataGroup* appDataGroup() noexcept
{
    return s_group;
}

CAppDataLocal* appDataLocal() noexcept
{
    return s_local;
}

void createAppDataStores(const CString& maker, const CString& category, const CString& product)
{
    destroyAppDataStores();
    createAppDataGlobal(maker, category);
    createAppDataGroup(maker, category);
    createAppDataLocal(maker, category, product);
}

void destroyAppDataStores()
{
    destroyAppDataLocal();
    destroyAppDataGroup();
    destroyAppDataGlobal();
}

} // namespace zun
