// App-data stores: named items of tagged bytes that outlive the host's run and are
// shared by every plug-in instance of the process. Each item is one file holding
// one zlib block; it is read once, then served from the store's cache, and every
// write notifies the store's update listeners of that item. Three stores exist,
// one per scope: the maker's plug-ins, the plug-in category and this product.
//
// An item file in the written folder that exists but cannot be read is the user's
// data all the same: before anything can write over it, it is renamed aside to
// "<item>.damaged-<date>" (never over an earlier copy) and the item goes on as if
// it had never been stored. Each such copy is recorded once for the process, for
// the editor to tell the user. While a file can be neither read nor moved aside,
// writes of its item are refused.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CBuffer.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Threads/CMutex.h"
#include "Core/Text/CString.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CUpdateNotifier.h"

#include <cstdint>
#include <memory>

namespace zun
{

class CError;

// An item file that could not be read and was renamed aside.
struct CAppDataSetAside
{
    CString item; // the item's name
    CString file; // the path it had
    CString copy; // the path it has now
    CString why;  // why it could not be read
};

// The files set aside since the last call, oldest first: each is given out once
// in the process (any thread). At most kMaxSetAsideKept wait; later ones are
// only counted in dropped.
constexpr int kMaxSetAsideKept = 32;
void takeAppDataSetAside(CObjArray<CAppDataSetAside>& out, int& dropped);
// Whether files set aside wait to be taken: cheap enough for every frame.
bool hasAppDataSetAside() noexcept;
// The text that tells the user of the copies: which file, where the copy is.
CString describeAppDataSetAside(const CObjArray<CAppDataSetAside>& copies, int dropped);

// Makes an item's bytes for writeDataFrom, on whichever thread first needs them
// (the store's writer thread, as a rule). It owns what it makes them from: its
// caller may change or drop its own data at once. Called at most once.
class CAppDataSource
{
public:
    virtual ~CAppDataSource() = default;
    [[nodiscard]] virtual CError* makeBytes(CByteBuffer& out) = 0;
};

class CAppData : public CUpdateNotifier
{
public:
    // Item tags.
    static constexpr uint32_t kTagString = blockTag("dstr"); // one stream string
    static constexpr uint32_t kTagData = blockTag("adat");   // a blob of its owner
    static constexpr uint32_t kTagList = blockTag("alst");   // a list of its owner
    static constexpr uint32_t kTagPreset = blockTag("aprs"); // a preset of its owner

    // scopeFolder is relative to a settings root and ends in '/'; bundleFolderName
    // names a folder beside the plug-in bundle (ending in '/', or empty); the
    // embedded default of an item is the resource resourcePrefix + item name.
    CAppData(const CString& scopeFolder, const CString& bundleFolderName, const CString& resourcePrefix);
    // Only once nothing reads, writes or links any more: getUpdateId uses the
    // store's own members, which go before the notifier part refuses links.
    // Queued writes are finished first.
    ~CAppData() override;

    // \name Items (any thread; one recursive mutex serialises the store)
    // Fills out with the item's data, or leaves it empty when the item is missing
    // or of another tag. The sources are tried in turn (settings folder, the
    // preferences folder behind a settings folder beside the bundle, the folder
    // beside the bundle, the embedded default); a missing file passes on to the
    // next, and so does a damaged one or one of another tag, with a log line that
    // names the item and why; a damaged one in the settings folder is set aside
    // first. A file that exists but cannot be opened (no permission) is an error,
    // and out stays empty. With reload the sources are read again even for a
    // cached item, and the cache answers only when all fail.
    [[nodiscard]] CError* readData(const CString& name, CByteBuffer& out, uint32_t tag, bool reload);
    // Replaces the item's file (a temporary file renamed over it) and then its cache
    // entry, so that cache and disk never disagree; afterwards, with the store's
    // mutex released, notifies the item's listeners on this thread with the record
    // {source, item id}. On failure nothing changes and nobody is notified. The
    // first write of an item the store has not read checks its file first, as a
    // read does: a damaged one is set aside, and one that cannot be is an error.
    [[nodiscard]] CError* writeData(const CString& name, const CByteBuffer& data, const void* source,
                                    uint32_t tag);
    // As writeData for the cache and the listeners, which see the data at once;
    // the file is written afterwards by the store's writer thread, so that a large
    // item costs the caller no disk and compression time. Writes of an item queued
    // before the writer comes to it make one file of the last data. Until the file
    // is written, reads of the item (with reload too) are served from the cache.
    // A failed file write goes to the log with the item's name. Errors only for an
    // invalid name or a store without a settings folder; nothing changes then.
    [[nodiscard]] CError* writeDataLater(const CString& name, const CByteBuffer& data, const void* source,
                                         uint32_t tag);
    // The same, taking the caller's bytes instead of copying them (data is left
    // empty, or as it was on an error): a large item costs the caller no copy.
    [[nodiscard]] CError* writeDataLater(const CString& name, CByteBuffer&& data, const void* source,
                                         uint32_t tag);
    // As writeDataLater, but the bytes are made from source by the writer thread
    // too, so that the caller pays neither for making nor for copying them. The
    // listeners are notified on the writer thread once the bytes are in the cache;
    // a read of the item meanwhile gets them, made on the reading thread if the
    // writer has not begun. Writes of the item queued before the writer comes to
    // it make one file of the last data, and the sources of the others are never
    // called. A source that fails goes to the log, and the item keeps its data
    // from before. Errors as writeDataLater; source is dropped then.
    [[nodiscard]] CError* writeDataFrom(const CString& name, std::unique_ptr<CAppDataSource> source,
                                        const void* sender, uint32_t tag);
    // Returns once every write queued before the call is on disk or has failed.
    void flushWrites();
    // Writes what is queued and ends the writer thread (the next queued write
    // starts another): a process that forks leaves no thread of ours mid-call.
    void stopWriter();
    // The bytes of an item, as this store gave them, are a block its owner cannot
    // read (another version, or damaged inside): the item's file is set aside as a
    // damaged one would be, when it still holds exactly those bytes and no write of
    // the item is queued, and the item goes on as never stored (the next read tries
    // the sources again). True when the file was set aside; false when there was
    // nothing of the user's to keep (the bytes came from elsewhere) or, with a log
    // line, when the file could not be moved (its item's writes are refused then).
    bool setAsideUnreadable(const CString& name, uint32_t tag, const CByteBuffer& data, const CString& why);
    // The item's text ("dstr"); def when the item is missing. Bytes that are no
    // stream string give the empty text and a log line, or, when they came from
    // the item's file, set it aside and give def. Errors as readData; text is def then.
    [[nodiscard]] CError* readString(const CString& name, const CString& def, CString& text);
    [[nodiscard]] CError* writeString(const CString& name, const CString& text, const void* source);

    // \name Update ids
    // Item name -> update id: 1, 2, 3, ... in the order of first use; never reused.
    int64_t getItemId(const CString& name);
    // The key that names an item when a listener links to a store; the name must
    // live until setNotifier returns.
    static int64_t itemKey(const CString& name) noexcept
    {
        return int64_t(reinterpret_cast<intptr_t>(&name));
    }
    // A key made by itemKey; 0 (no item) gives id 0.
    int64_t getUpdateId(int64_t key) override;

    // \name Folders (resolved at the first read or write, once per store)
    CString primaryFolder() const;
    CString fallbackFolder() const;
    CString bundleSideFolder() const;

protected:
    // For tests that check which work is done under the store's lock.
    CMutex& storeMutex() noexcept { return m_mutex; }

private:
    class CMade;
    struct CItem
    {
        uint32_t tag = 0;
        CByteBuffer data;
        // Bytes still to be made; while set, data is the item's data before them.
        std::shared_ptr<CMade> made;
    };
    // An item whose file is behind its cache entry; the cache holds its data.
    struct CPending
    {
        CString name;
        uint64_t generation = 0;
    };
    class CWriter;
    friend class CWriter;

    // Writes one queued item; false when none was left. The caller holds m_fileMutex.
    bool writeOnePending();
    // The callers hold m_mutex.
    [[nodiscard]] CError* prepareWriteLocked(const CString& name, int64_t id, uint32_t tag);
    // What the store knows of an item's file in the written folder.
    enum class EFile : uint8_t
    {
        kUnchecked, // not read nor written in this process
        kSound,     // read, written, missing or set aside: a write loses nothing
        kKept,      // damaged and not movable: no write may replace it
    };
    // Renames the damaged file at path aside and records it; kSound when moved.
    EFile setAsideLocked(const CString& name, const CString& path, const CString& why);
    // Reads the item's file in the written folder, once, before a first write.
    [[nodiscard]] CError* checkFileLocked(const CString& name, int64_t id, uint32_t tag);
    // Queues the item for the writer thread, starting it when needed; false when it
    // could not start (the caller flushes then).
    bool queueWriteLocked(const CString& name, int64_t id);
    // Bytes that will not be made go to the writer thread to be freed there.
    void retireMadeLocked(CItem& item);
    [[nodiscard]] CError* readDataLocked(const CString& name, CByteBuffer& out, uint32_t tag, bool reload,
                                         std::shared_ptr<CMade>& made);
    // Frees the retired sources; called by the writer thread without a lock.
    void freeRetired();
    void resolveFolders();
    int64_t itemIdLocked(const CString& name);
    [[nodiscard]] CError* readFromSources(const CString& name, int64_t id, CByteBuffer& out, uint32_t tag,
                                          bool& found);

    CString m_scopeFolder;
    CString m_bundleFolderName;
    CString m_resourcePrefix;
    CString m_primaryFolder;    // the only folder written
    CString m_fallbackFolder;   // read second; often empty
    CString m_bundleSideFolder; // read third; often empty
    bool m_resolved = false;
    bool m_creationTried = false;
    bool m_usable = false;
    mutable CMutex m_mutex;
    int64_t m_itemCounter = 0;
    CTreeMap<CString, int64_t> m_itemIds;
    CTreeMap<int64_t, CItem> m_cache;      // entries are never removed
    CTreeMap<int64_t, CPending> m_pending; // under m_mutex
    CTreeMap<int64_t, EFile> m_files;      // under m_mutex; missing: kUnchecked
    uint64_t m_generation = 0;             // under m_mutex
    // Taken before m_mutex by every file write, so that an item's files are
    // written in the order of their data.
    CMutex m_fileMutex;
    CWriter* m_writer = nullptr; // started by the first writeDataLater; under m_mutex
    // Sources dropped unmade: what they hold can be large, and is freed on the
    // writer thread rather than on the caller's. Under m_mutex.
    CObjArray<std::shared_ptr<CMade>> m_retired;
};

// Everything of the maker's plug-ins: <maker>/.
class CAppDataGlobal : public CAppData
{
public:
    CAppDataGlobal(const CString& maker, const CString& category);
};

// The plug-in category: <maker>/<category>/.
class CAppDataGroup : public CAppData
{
public:
    CAppDataGroup(const CString& maker, const CString& category);
};

// This product: <maker>/<category>/<product>/, also read from <product>/ beside the bundle.
class CAppDataLocal : public CAppData
{
public:
    CAppDataLocal(const CString& maker, const CString& category, const CString& product);
};

// The update listener of one app-data item; its onUpdate gets {source, item id}.
// Runs on the writer's thread under the store's notifier lock: it only posts work
// to its owner.
template <typename T>
class CAppDataListener : public COwnedUpdateListener<T>
{
public:
    // Follows the named item of a store; a null store unlinks.
    void followItem(CAppData* store, const CString& name)
    {
        this->setNotifier(store, store ? CAppData::itemKey(name) : 0);
    }
};

// The process's three stores. Each is built by its create function (which first
// destroys one built before) and destroyed by its destroy function; the load-time
// start-up calls them at the stores' places among the process globals, global,
// group, then local, and destroys them in the reverse order. Outside that span the
// accessors give null.
void createAppDataGlobal(const CString& maker, const CString& category);
void createAppDataGroup(const CString& maker, const CString& category);
void createAppDataLocal(const CString& maker, const CString& category, const CString& product);
void destroyAppDataGlobal();
void destroyAppDataGroup();
void destroyAppDataLocal();
CAppDataGlobal* appDataGlobal() noexcept;
CAppDataGroup* appDataGroup() noexcept;
CAppDataLocal* appDataLocal() noexcept;
// All three in their order, and back.
void createAppDataStores(const CString& maker, const CString& category, const CString& product);
void destroyAppDataStores();

} // namespace zun
