/*
 * Keeps preset programs and moves values between live parameters and stored presets. Parameters
 * claimed by name prefix wait in a pending list until an operation merges them into the map.
 * storePreset reads them out; applyPresetMap checks the entries first, loads them, defaults what
 * the preset left out, and then passes stage values on to list-driven registries. A master
 * registry adds programs, undo histories and an A/B slot, while an enumerated one can turn a list
 * index into a preset. m_nameMutex is taken last, as it is also taken under a parameter's lock.
 */
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/Tools/Numbers.h"

#include "Audio/Params/AudioStream_p.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamChangeRecord.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioRoutingInfoProvider.h"
#include "Core/App/CAppData.h"
#include "Core/Files/CResourceReader.h"
#include "Core/Streams/CMemoryReader.h"

#include <cmath>

namespace zun
{

using namespace audiostream;

namespace
{

// The change list of one operation, made when the caller's context carries none
// and handed to the collector at the end. Whatever is left (also after a failure
// part-way) is freed whole.
class COwnChanges
{
public:
    // The context is borrowed and written to, so it must outlive this object. A nested operation
    // that receives a context with a list already in it adds to that list, and the outermost
    // operation hands everything over once.
    COwnChanges(CAudioParamChangeContext& context, CAudioParamCollector* collector)
        : m_context(context)
        , m_collector(collector)
    {
        // In immediate mode no list is made, and hand() then has nothing to do.
        if (!context.changes && !context.immediate)
        {
            m_list = new CAudioParamChangeList;
            context.changes = m_list;
        }
    }
    COwnChanges(const COwnChanges&) = delete;
    COwnChanges& operator=(const COwnChanges&) = delete;
    // Early returns end here as well: changes recorded before a failure are still offered to the
    // collector.
    ~COwnChanges() { hand(); }

    // The changes made so far reach the audio side in one step.
    void hand()
    {
        if (!m_list)
            return;
        // The context must forget the list before it is given away. Callers go on using the same
        // context, for example for fitRouting after applyPresetMap, and would otherwise write into
        // a list they no longer hold.
        m_context.changes = nullptr;
        // The address of the pointer is passed so that the collector can take the list by clearing
        // it. A pointer that is still set afterwards means the list was not taken and is freed
        // below.
        if (m_collector)
            m_collector->queueChanges(&m_list);
        if (m_list)
        {
            CAudioParamChangeRecord::freeList(*m_list);
            delete m_list;
            m_list = nullptr;
        }
    }

private:
    CAudioParamChangeContext& m_context;
    CAudioParamCollector* m_collector;
    // Null when the context brought its own list or asked for immediate changes, and again after
    // hand(), which makes a second hand() harmless.
    CAudioParamChangeList* m_list = nullptr;
};

// Raises the collector's hold so that host notifications of the changed
// parameters go out once the whole operation is in place, as one bulk change.
class CCollectorHold
{
public:
    // Accepts a null collector, in which case the hold does nothing.
    explicit CCollectorHold(CAudioParamCollector* collector)
        : m_collector(collector)
    {
        if (m_collector)
        {
            m_collector->beginBulkChange();
            m_collector->holdNotifications();
        }
    }
    CCollectorHold(const CCollectorHold&) = delete;
    CCollectorHold& operator=(const CCollectorHold&) = delete;
    ~CCollectorHold()
    {
        if (m_collector)
        {
            // The flush comes before the end of the bulk change, the reverse of the constructor's
            // order, so the held notifications still fall inside the bulk.
            m_collector->flushNotifications(1);
            m_collector->endBulkChange();
        }
    }

private:
    CAudioParamCollector* m_collector;
};

// Half away from zero.
void logAndDrop(CError* e, const CString& context)
{
    // Null is accepted, so a call that returns an error or nothing can be wrapped directly. A real
    // error is reported and deleted here, and the caller must not touch it again.
    if (!e)
        return;
    e = passError(e, context);
    reportAndDeleteErrors(e);
}

// Whether a block reads as a data set into a storage of the parameter's format,
// so that an application can refuse a damaged preset before changing anything.
[[nodiscard]] CError* checkBlock(const CAudioParam& param, const CByteBuffer& block)
{
    // A block starts with a string, followed by the stored values. The string is read just to move
    // the reader on to the values.
    CMemoryReader reader(block.data(), block.size());
    CString path;
    if (CError* e = reader.readString(path))
        return passError(e, param.name());
    // The values go into a scratch storage, so the parameter keeps its own whatever the block
    // holds.
    CAudioParamStorage scratch;
    // A parameter without formatted values takes its format from its definition, so info() must
    // not be null here. collectTargets ensures this by calling takesPart first, which refuses a
    // parameter without a definition.
    scratch.reset(param.values.isFormatted() ? param.values.format() : param.info()->format());
    if (CError* e = scratch.load(reader))
        return passError(e, param.name());
    // A block can have the right shape and still carry a NaN or an infinity, which is refused as
    // well.
    if (!scratch.isFinite())
        return passError(
            raiseError("@zunstr_CAudioParam_load_NotFinite A stored value is not a finite number."),
            param.name());
    return nullptr;
}

} // namespace

// Returns the part after the colon: "Synth:Warm Pad" gives "Warm Pad". Stored program names carry
// the registry id in front, while the preset-name parameter holds just this part.
CString CAudioParamRegistry::presetDisplayName(const CString& fullName)
{
    CString prefix;
    CString rest;
    fullName.splitAtColon(prefix, rest);
    return rest;
}

// Carries an edit of the preset-name parameter over to the current program's name. Updates whose
// source is the registry itself are skipped, because setProgramName writes the parameter with that
// source and has dealt with the name already.
void CAudioParamRegistryNameListener::onUpdate(const CUpdateRecord* record)
{
    CAudioParamRegistry* r = owner();
    const auto* update = static_cast<const CAudioParamUpdate*>(record);
    if (!r || !update || update->source == r || update->param != r->m_presetNameParam || !update->change)
        return;
    // The program name is taken from group 0, so a change confined to another group does not
    // concern it.
    if (update->change->group != 0 && update->change->group != CAudioParamChange::kAllGroups)
        return;
    CString full = r->m_id;
    full.appendChar(':');
    full.append(update->param->getString(0, 0));
    // Runs under the parameter's lock: only the name lock is taken here, never the
    // registry mutex, which program switches hold while they lock parameters.
    r->setProgramName(full, false, true, false, r, nullptr, 0);
}

CAudioParamRegistry::CAudioParamRegistry()
{
    m_nameListener.setOwner(this);
}

// The listener is detached first, so that no name update reaches a registry that is being taken
// apart. The program histories, the shadow preset and its history belong to this object; m_undo
// does not and is left alone.
CAudioParamRegistry::~CAudioParamRegistry()
{
    m_nameListener.setNotifier(nullptr, 0);
    m_presetList.reset();
    for (CAudioParamUndoHistory* h : m_programUndo)
        poolDelete(h);
    poolDelete(m_shadowUndo);
    poolDelete(m_shadow);
}

// ---------------------------------------------------------------------------
// Object life

CError* CAudioParamRegistry::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    // The trailing dot keeps the match on whole name parts: with the hierarchy "a.b" the prefix is
    // "a.b.", which fits "a.b.gain" but not "a.bc.gain".
    m_prefix = getAttrString("hierarchy");
    m_prefix.appendChar('.');
    m_remapFrom.clear();
    m_remapTo.clear();
    const CString& remap = getAttrString("def-name-remap");
    CObjArray<CString> parts;
    remap.split(parts, ' ', true);
    // Pairs are separated by spaces and written as from=to, and the two arrays stay parallel: "x=y
    // p=q" gives from {x, p} and to {y, q}. A part such as "a=b=c" splits into three pieces and
    // makes init fail.
    for (int i = 0; i < parts.count(); ++i)
    {
        CObjArray<CString> pieces;
        parts[i].split(pieces, '=', true);
        if (pieces.count() != 2)
            return passError(
                raiseError("@zunstr_CAudioParamRegistry_init_RemapError Invalid remapping string "
                           "'%1' defined.",
                           {remap}),
                getFullName());
        m_remapFrom.add(pieces[0]);
        m_remapTo.add(pieces[1]);
    }
    m_isMaster = getAttrBool("is-master");
    m_isEnumerated = getAttrBool("is-enumerated");
    m_isElementEnum = getAttrBool("is-element-enum");
    m_id = getAttrString("id");
    m_isGlobalParamStorable = getAttrBool("is-global-param-storable");
    m_defaultPresetLoaded = false;
    if (CError* e = findObjectByAttr(m_collector, CString("param-collector"), true))
        return passError(e, getFullName());
    m_presetNaming = getAttrString("preset-naming");
    // Parameters are asked for before the registry mutex is taken: the collector's
    // start-up enters registries under its own mutex.
    const CString& presetName = getAttrString("preset-name-param");
    m_presetNameParam = presetName.isEmpty() ? nullptr : m_collector->getParam(presetName);
    const CString& groupNames = getAttrString("group-names-param");
    m_groupNamesParam = groupNames.isEmpty() ? nullptr : m_collector->getParam(groupNames);

    CScopedLock<CMutex> guard(m_mutex);
    {
        // m_currentProgram is written with both m_mutex and m_nameMutex held, so a reader needs
        // just one of them.
        CScopedLock<CMutex> names(m_nameMutex);
        m_currentProgram = 0;
    }
    m_undo = nullptr;
    // A missing or unresolved undo object leaves m_undo null. The registry then works without
    // undo: makeUndoEntry returns null and the history exchanges are skipped.
    if (!getAttrString("param-undo").isEmpty())
        if (CObject* found = findObject(getAttrString("param-undo")))
            m_undo = objectAs<CAudioParamUndo>(found);

    // A registry that is not a master leaves init inside this block. The banks, programs and
    // program histories set up further down are for a master.
    if (!m_isMaster)
    {
        const CString& store = getAttrString("store-name");
        if (!m_isEnumerated || store.isEmpty())
            return nullptr;
        // A leading slash selects the global store and is cut off the item name: "/lists" reads
        // "lists" from the global data, while "lists" reads it from the local data.
        const bool global = store.charAt(0) == '/';
        CAppData* appData = global ? static_cast<CAppData*>(appDataGlobal()) : appDataLocal();
        CByteBuffer item;
        // A damaged or unreadable user item costs its list, never the instance:
        // the user's file stays as it is for the editor to report.
        if (appData)
            if (CError* e =
                    appData->readData(global ? store.mid(1) : store, item, CAudioPresetBank::kListTag, false))
            {
                logAndDrop(e, getFullName());
                return nullptr;
            }
        if (item.size() == 0)
            return nullptr;
        CMemoryReader reader(item.data(), item.size());
        int32_t banks = 0;
        if (CError* e = readI32(reader, banks))
        {
            logAndDrop(passError(e, store), getFullName());
            return nullptr;
        }
        // An item that holds no bank leaves the registry without a list, and onPresetIndexChange
        // then ignores index changes.
        if (banks < 1)
            return nullptr;
        // Every instance reads the same list: its bank is read once and shared.
        int64_t at = 0;
        std::shared_ptr<const CAudioPresetBank> list;
        // The bank record begins right behind the count. If the count took 4 bytes of a 100-byte
        // item, the record starts at offset 4 with 96 bytes left. Only the first bank of the item
        // is used.
        CError* e = reader.getPosition(at);
        if (!e)
            e = CAudioPresetBank::sharedBankRecord(item.data() + at, uint32_t(int64_t(item.size()) - at),
                                                   list);
        if (e)
        {
            logAndDrop(passError(e, store), getFullName());
            return nullptr;
        }
        m_presetList = std::move(list);
        return nullptr;
    }

    m_ownFactoryBank.presets.clear();
    // The registry's own bank is the starting choice, so m_factoryBank is valid for a master even
    // when no file is named or loading fails.
    m_factoryBank = &m_ownFactoryBank;
    m_sessionBank.presets.clear();
    m_sessionShared.clear();
    const CString& file = getAttrString("file");
    if (!file.isEmpty())
    {
        // An embedded bank is read once per module; a file is read each time.
        const CAudioPresetBank* shared = nullptr;
        CError* e = resourceRegistry().find(file) ? CAudioPresetBank::sharedFactoryBank(file, shared)
                                                  : m_ownFactoryBank.loadFromFile(file);
        if (e)
        {
            logAndDrop(e, getFullName());
            // A failed load may have filled part of the bank, so it is emptied and counts as
            // having no presets.
            m_ownFactoryBank.presets.clear();
        }
        else if (shared)
            m_factoryBank = shared;
    }
    m_ownFactoryBank.name = "Factory ROM";
    m_sessionBank.name = "Session Bank";
    // The programs start as the factory presets: names of their own, the
    // factory's entries shared until a program is changed.
    {
        const CAudioPresetBank& factory = *m_factoryBank;
        m_sessionBank.presets.setCount(factory.presets.count());
        m_sessionShared.setCountUninitialised(factory.presets.count());
        for (int i = 0; i < factory.presets.count(); ++i)
        {
            m_sessionBank.presets[i].name = factory.presets[i].name;
            // A non-null pointer means that the program still reads its entries from the factory
            // preset; null means that it has entries of its own. The factory array must not change
            // or move while these pointers are in use.
            m_sessionShared[i] = &factory.presets[i];
        }
    }
    // A master has at least one program, so index 0 is valid from here on. With the id "Synth" the
    // program is called "Synth:Default".
    if (m_sessionBank.presets.count() == 0)
    {
        CAudioPreset& first = m_sessionBank.presets.add();
        first.name = m_id;
        first.name.append(":Default");
        m_sessionShared.add(nullptr);
    }
    // Called once the number of programs is settled, so that each program has a history slot,
    // empty at first.
    resizeProgramUndo();

    if (CAppDataLocal* local = appDataLocal())
    {
        CByteBuffer item;
        CError* e = local->readData(CString("default-preset"), item, CAudioPreset::kTag, false);
        if (!e && item.size() > 0)
        {
            CAudioPreset preset;
            CMemoryReader reader(item.data(), item.size());
            e = preset.load(reader);
            if (!e)
            {
                CScopedLock<CMutex> names(m_nameMutex);
                // Program 0 gives up its factory entries and takes those of the user's default
                // preset. activateInitialProgram later applies this program to the parameters.
                CAudioPreset& first = replaceProgram(0);
                first.name = preset.name;
                first.entries.swap(preset.entries);
                // Tells activateInitialProgram to keep the instance name that came with the user's
                // preset.
                m_defaultPresetLoaded = true;
            }
            else
            {
                // The user's file goes aside before a new default is saved over it.
                CString why;
                // The text is taken while the error still exists, since logAndDrop deletes it
                // below. Line breaks become spaces so that the reason fits on one line.
                getErrorText(why, e);
                local->setAsideUnreadable(CString("default-preset"), CAudioPreset::kTag, item,
                                          why.replaceChar('\n', ' ').trimmed());
            }
        }
        // Handles a failed read and a failed load alike, and does nothing when both went well.
        logAndDrop(e, getFullName());
    }
    return nullptr;
}

CError* CAudioParamRegistry::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    // The listener subscribes under the parameter's address as its id, which is why onUpdate
    // compares the reported parameter with m_presetNameParam.
    if (m_presetNameParam && m_collector)
        m_nameListener.setNotifier(m_collector, int64_t(reinterpret_cast<intptr_t>(m_presetNameParam)));
    if (m_collector)
        m_collector->addRegistry(this);
    return nullptr;
}

void CAudioParamRegistry::uninit()
{
    if (m_collector)
    {
        // The same condition under which claimParam adds this registry to a parameter. The two
        // must stay in step, or a parameter would keep a pointer to a registry that has gone.
        if (!m_isEnumerated && !m_isMaster && m_presetNameParam)
        {
            CScopedLock<CMutex> guard(m_mapMutex);
            // Claims still pending must be merged first: claimParam has already added the registry
            // to those parameters, and the loop below walks just the map.
            mergeClaimedParams();
            for (auto& node : m_params)
                if (node.value != m_presetNameParam)
                    node.value->removeRegistry(this);
        }
        m_nameListener.setNotifier(nullptr, 0);
        m_collector->removeRegistry(this);
        // Later calls see a null collector and skip the steps that need one.
        m_collector = nullptr;
    }
    CObject::uninit();
}

// Brings the history slots in line with the number of programs. Going from 5 slots to 3 deletes
// the histories 3 and 4; going from 3 to 5 adds two null slots, which must be cleared by hand
// because the array leaves new elements uninitialised.
void CAudioParamRegistry::resizeProgramUndo()
{
    const int n = m_sessionBank.presets.count();
    for (int i = n; i < m_programUndo.count(); ++i)
        poolDelete(m_programUndo[i]);
    const int old = m_programUndo.count();
    m_programUndo.setCountUninitialised(n);
    for (int i = old; i < n; ++i)
        m_programUndo[i] = nullptr;
}

// ---------------------------------------------------------------------------
// Parameters

bool CAudioParamRegistry::claimParam(const CString& name, CAudioParam* param)
{
    // A name equal to the prefix is refused as well, since nothing would be left to use as its key
    // in the map.
    if (name.length() <= m_prefix.length() || !(name.mid(0, m_prefix.length()) == m_prefix))
        return false;
    // Claims have a small mutex of their own, so a parameter can be claimed while another
    // operation holds m_mapMutex. The map itself is not touched here; mergeClaimedParams brings it
    // up to date.
    CScopedLock<CMutex> guard(m_claimMutex);
    m_pendingClaims.add(param);
    if (!m_isEnumerated && !m_isMaster && m_presetNameParam && param != m_presetNameParam)
        param->addRegistry(this);
    return true;
}

// The caller must hold m_mapMutex. Claims are moved out under m_claimMutex, which is released
// before the map is changed.
void CAudioParamRegistry::mergeClaimedParams()
{
    CArray<CAudioParam*> claims;
    {
        CScopedLock<CMutex> guard(m_claimMutex);
        for (CAudioParam* p : m_pendingClaims)
            claims.add(p);
        m_pendingClaims.clear();
    }
    // Walks backwards so that the earliest claim is written last and wins: if claims 0 and 2 have
    // the same name, the map ends up with claim 0. Keys are names without the prefix, so
    // "a.b.gain" under "a.b." becomes "gain".
    for (int i = claims.count() - 1; i >= 0; --i)
        m_params[claims[i]->name().mid(m_prefix.length())] = claims[i];
}

int CAudioParamRegistry::paramCount()
{
    CScopedLock<CMutex> guard(m_mapMutex);
    mergeClaimedParams();
    return m_params.count();
}

// Decides whether a parameter belongs in a preset operation: storable ones do, persistent ones if
// the caller asks for them, and global ones if this registry is set to store them. A parameter
// without a definition is refused.
bool CAudioParamRegistry::takesPart(const CAudioParam& param, bool withPersistent) const
{
    const CAudioParamInfo* info = param.info();
    return info && (info->isStorable || (withPersistent && info->isPersistent) ||
                    (info->isGlobal && m_isGlobalParamStorable));
}

// ---------------------------------------------------------------------------
// Program queries

int CAudioParamRegistry::getProgramCount()
{
    if (!m_isMaster)
        return 0;
    CScopedLock<CMutex> guard(m_mutex);
    const int n = m_factoryBank->presets.count();
    // An empty factory bank still counts as one program, matching the default program that init
    // adds to the session bank.
    return n > 1 ? n : 1;
}

int CAudioParamRegistry::getCurrentProgram()
{
    CScopedLock<CMutex> guard(m_mutex);
    return m_currentProgram;
}

CString CAudioParamRegistry::getCurrentProgramName()
{
    // The session bank is used by a master alone, and other registries answer with an empty name.
    if (!m_isMaster)
        return CString();
    CScopedLock<CMutex> guard(m_nameMutex);
    return m_currentProgram < m_sessionBank.presets.count() ? m_sessionBank.presets[m_currentProgram].name
                                                            : CString();
}

CString CAudioParamRegistry::getProgramName(int index)
{
    if (!m_isMaster)
        return CString();
    CScopedLock<CMutex> guard(m_nameMutex);
    return index >= 0 && index < m_sessionBank.presets.count() ? m_sessionBank.presets[index].name
                                                               : CString();
}

void CAudioParamRegistry::getProgramNames(bool factory, CObjArray<CString>& names, int& current)
{
    names.clear();
    current = -1;
    if (!m_isMaster)
    {
        // An enumerated registry's preset list is its factory list; it is fixed
        // once init has read it, so no lock is needed.
        if (factory && m_presetList)
            for (int i = 0; i < m_presetList->presets.count(); ++i)
                names.add(m_presetList->presets[i].name);
        return;
    }
    // The banks' preset counts are fixed after init and the names and the current
    // index are guarded by the name lock alone: registry listeners read the lists
    // while a parameter's lock is held (a preset-name change renames the program),
    // where the registry mutex may not be taken.
    CScopedLock<CMutex> nameGuard(m_nameMutex);
    const CAudioPresetBank& bank = factory ? *m_factoryBank : m_sessionBank;
    for (int i = 0; i < bank.presets.count(); ++i)
        names.add(bank.presets[i].name);
    if (!factory)
        current = m_currentProgram;
}

// ---------------------------------------------------------------------------
// Capture and application

void CAudioParamRegistry::storePreset(CAudioPreset& preset, int group)
{
    // The preset may be a session program in use before, so its old entries go first; otherwise
    // values of parameters that no longer take part would survive.
    preset.clearEntries();
    if (m_isMaster)
    {
        // The name lock is released before any parameter is locked below. onUpdate takes it while
        // a parameter's lock is held, and the opposite order here could deadlock.
        CScopedLock<CMutex> names(m_nameMutex);
        preset.name = m_currentProgram < m_sessionBank.presets.count()
                          ? m_sessionBank.presets[m_currentProgram].name
                          : CString();
    }
    else
    {
        // A registry that is not a master builds the name from its id and its name parameter,
        // reading group 0 when the whole preset is wanted.
        CString name = m_id;
        name.appendChar(':');
        if (m_presetNameParam)
        {
            CAudioParamLock lock(m_presetNameParam);
            name.append(m_presetNameParam->getString(group < 0 ? 0 : group, 0));
        }
        preset.name = name;
    }
    CScopedLock<CMutex> guard(m_mapMutex);
    mergeClaimedParams();
    for (auto& node : m_params)
    {
        CAudioParam* p = node.value;
        CAudioParamLock lock(p);
        if (!takesPart(*p, true))
            continue;
        // For a single group, parameters that have nothing in it are left out: those with one
        // shared group, those with too few groups and those whose group is empty. With group 2, a
        // parameter with two groups (0 and 1) is skipped.
        if (group >= 0 && (p->values.format().singleGroup || p->values.groupCount() <= group ||
                           p->values.elementCount(group) < 1))
            continue;
        // Indexing the map creates the entry, so it comes after the checks above; a skipped
        // parameter leaves no empty block behind.
        p->save(preset.entries[node.key], &lock, group);
    }
    if (!m_isMaster || !m_collector)
        return;
    // The list-driven stages' own values, under the names this registry would
    // give them: a program, an A/B slot or a user preset keeps the user's edits of
    // a stage, not only the stage's list choice.
    for (CAudioParamRegistry* r : m_collector->registries())
    {
        CString relative;
        if (!isListedBelow(*r, relative))
            continue;
        // The listed registry's map is locked while this one's is still held. collectTargets and
        // applyPresetMap use the same order, from the master down, and it must not be reversed.
        CScopedLock<CMutex> subGuard(r->m_mapMutex);
        r->mergeClaimedParams();
        for (auto& node : r->m_params)
        {
            CAudioParam* p = node.value;
            CAudioParamLock lock(p);
            if (!r->takesPart(*p, true))
                continue;
            if (group >= 0 && (p->values.format().singleGroup || p->values.groupCount() <= group ||
                               p->values.elementCount(group) < 1))
                continue;
            // With the prefix "p." here and "p.eq." in the listed registry, its parameter "gain"
            // is stored as "eq.gain". listedOwner splits such keys again when the preset is
            // applied.
            CString key = relative;
            key.append(node.key);
            p->save(preset.entries[key], &lock, group);
        }
    }
}

void CAudioParamRegistry::dropListedEntries(CAudioPreset& preset) const
{
    // Keys are gathered first and erased afterwards, because erasing inside the loop could remove
    // the node the loop stands on.
    CObjArray<CString> listed;
    for (const auto& node : preset.entries)
    {
        CString rest;
        if (listedOwner(node.key, rest))
            listed.add(node.key);
    }
    for (int i = 0; i < listed.count(); ++i)
        preset.entries.erase(listed[i]);
}

// True for an enumerated registry with an id whose prefix extends this one's. relative receives
// the extra part, such as "eq." for "p.eq." under "p.", and is left unchanged when the answer is
// no.
bool CAudioParamRegistry::isListedBelow(const CAudioParamRegistry& other, CString& relative) const
{
    if (&other == this || !other.m_isEnumerated || other.m_id.isEmpty() ||
        other.m_prefix.length() <= m_prefix.length() ||
        !(other.m_prefix.mid(0, m_prefix.length()) == m_prefix))
        return false;
    relative = other.m_prefix.mid(m_prefix.length());
    return true;
}

// Finds the list-driven registry that a stored key belongs to and returns the remainder of the key
// in rest. The first match in the collector's order wins. A registry that is not a master gets
// null and treats each key as its own.
CAudioParamRegistry* CAudioParamRegistry::listedOwner(const CString& key, CString& rest) const
{
    if (!m_isMaster || !m_collector)
        return nullptr;
    for (CAudioParamRegistry* r : m_collector->registries())
    {
        CString relative;
        if (isListedBelow(*r, relative) && key.length() > relative.length() &&
            key.mid(0, relative.length()) == relative)
        {
            rest = key.mid(relative.length());
            return r;
        }
    }
    return nullptr;
}

// The checking half of applyPresetMap, also used alone as a dry run. The caller must hold
// m_mapMutex. Parameters may be created and bound to their definitions here, but no stored block
// is loaded into them.
CError* CAudioParamRegistry::collectTargets(const CAudioPreset::CEntries& entries, bool withPersistent,
                                            CAudioParamChangeContext& context, CArray<CPresetTarget>& targets,
                                            CTreeMap<CAudioParam*, bool>& touched, CListed& listed)
{
    // Find (or create) each entry's parameter, bind its definition and check its
    // block, all before the first change.
    for (const auto& node : entries)
    {
        CString rest;
        if (CAudioParamRegistry* owner = listedOwner(node.key, rest))
        {
            // A list-driven stage's value: applied by its registry after this
            // registry's own entries (the stage's list choice among them).
            CListedEntries* target = nullptr;
            for (const std::unique_ptr<CListedEntries>& l : listed)
                if (l->registry == owner)
                    target = l.get();
            if (!target)
            {
                // Held through a pointer, so that target stays valid when the vector grows.
                listed.push_back(std::make_unique<CListedEntries>());
                target = listed.back().get();
                target->registry = owner;
            }
            // The block is copied under the shortened key, so "eq.gain" reaches its registry as
            // "gain", the form used in that registry's own map.
            target->entries[rest] = node.value;
            continue;
        }
        auto* found = m_params.find(node.key);
        if (!found && m_collector)
        {
            // Asking the collector by full name can create the parameter, which then arrives here
            // as a pending claim. Hence the merge and the second search.
            CString full = m_prefix;
            full.append(node.key);
            (void)m_collector->getParam(full);
            mergeClaimedParams();
            found = m_params.find(node.key);
        }
        // An entry whose parameter cannot be found is ignored rather than reported, so presets
        // with unknown parameters still load.
        if (!found)
            continue;
        CAudioParam* p = found->value;
        touched[p] = true;
        CAudioParamLock lock(p);
        // Must come before takesPart and checkBlock, as both depend on the definition that this
        // step binds.
        p->initDef(m_remapFrom, m_remapTo, &lock, context);
        if (!takesPart(*p, withPersistent))
            continue;
        if (CError* e = checkBlock(*p, node.value))
            return e;
        // The target points at the block inside entries and does not copy it, so the map must stay
        // alive and unchanged until the targets have been loaded.
        targets.add(CPresetTarget{p, &node.value});
    }
    // A trial run for the listed registries, so that a damaged stage value is found before this
    // registry loads anything. The collected targets are thrown away; applyPresetMap collects them
    // again when it runs for that registry.
    for (const std::unique_ptr<CListedEntries>& l : listed)
    {
        CAudioParamRegistry& r = *l->registry;
        CScopedLock<CMutex> subGuard(r.m_mapMutex);
        r.mergeClaimedParams();
        CArray<CPresetTarget> subTargets;
        CTreeMap<CAudioParam*, bool> subTouched;
        CListed none;
        if (CError* e = r.collectTargets(l->entries, withPersistent, context, subTargets, subTouched, none))
            return passError(e, r.getFullName());
    }
    return nullptr;
}

// With merge set, just the entries are applied; without it, participating parameters that have no
// entry go to their defaults. A group or element of -1 means no restriction to one.
CError* CAudioParamRegistry::applyPresetMap(const CAudioPreset::CEntries& entries, bool merge,
                                            bool withPersistent, CAudioParamChangeContext& context, int group,
                                            int element, bool last)
{
    // The order of these three objects matters, because they are destroyed in reverse: the changes
    // are handed over, then the map is unlocked, and last the held notifications go out, with
    // m_mapMutex no longer held by this call.
    CCollectorHold hold(m_collector);
    CScopedLock<CMutex> guard(m_mapMutex);
    mergeClaimedParams();
    COwnChanges own(context, m_collector);

    CArray<CPresetTarget> targets;
    CTreeMap<CAudioParam*, bool> touched;
    CListed listed;
    if (CError* e = collectTargets(entries, withPersistent, context, targets, touched, listed))
        return passError(e, getFullName());
    for (const CPresetTarget& t : targets)
    {
        CAudioParamLock lock(t.param);
        // A failure here stops the loop, and the parameters loaded before it keep their new
        // values.
        if (CError* e = t.param->load(*t.block, &lock, merge, context, group, element, last))
            return passError(e, getFullName());
    }
    if (!merge)
        for (auto& node : m_params)
        {
            // Parameters named by an entry have just been loaded and must not be defaulted. The
            // rest get their defaults, so nothing of the former preset shows through.
            CAudioParam* p = node.value;
            if (touched.contains(p))
                continue;
            CAudioParamLock lock(p);
            if (takesPart(*p, withPersistent))
                p->assignDefaults(group, element, last, &lock, context);
        }
    // After the list choices loaded their presets: the stored stage values are
    // the user's edits of them and are set exactly. A preset without them (older
    // ones) leaves each stage as its list choice loaded it.
    for (const std::unique_ptr<CListedEntries>& l : listed)
        if (CError* e =
                l->registry->applyPresetMap(l->entries, merge, withPersistent, context, group, element, last))
            return passError(e, getFullName());
    // The listed registries above shared this context and its list, so their changes go over
    // together with this registry's. Parameters claimed in the meantime are merged afterwards.
    own.hand();
    mergeClaimedParams();
    return nullptr;
}

// Puts program 0 into the parameters in two passes. The first loads its entries, persistent ones
// included, and defaults the rest. The second merges the entries again without the persistent
// ones, so a value that changed during the first pass gets its stored value back.
void CAudioParamRegistry::activateInitialProgram()
{
    if (!m_isMaster)
        return;
    {
        CScopedLock<CMutex> guard(m_mutex);
        if (m_sessionBank.presets.count() == 0)
            return;
        CAudioPreset holder;
        const CAudioPreset::CEntries& entries = copyProgram(0, holder);
        CAudioParamChangeContext first;
        logAndDrop(applyPresetMap(entries, false, true, first, -1, -1, true), getFullName());
        CAudioParamChangeContext second;
        logAndDrop(applyPresetMap(entries, true, false, second, -1, -1, true), getFullName());
        fitRouting(second);
    }
    // Done after m_mutex is released, since the collector is asked for a parameter. Without a user
    // default preset the instance name starts from its default.
    if (!m_defaultPresetLoaded && m_collector)
    {
        CAudioParam* name = m_collector->getParam(CString("plugin.modMain.instance-name"));
        CAudioParamChangeContext context;
        name->assignDefaults(0, 0, true, nullptr, context);
    }
}

// Defaults the same parameters as an apply that leaves persistent ones out. It joins the caller's
// change list if there is one, as when it is called for a list index.
void CAudioParamRegistry::resetParams(CAudioParamChangeContext& context, int group, int element, bool last)
{
    CCollectorHold hold(m_collector);
    CScopedLock<CMutex> guard(m_mapMutex);
    mergeClaimedParams();
    COwnChanges own(context, m_collector);
    for (auto& node : m_params)
    {
        CAudioParam* p = node.value;
        CAudioParamLock lock(p);
        const CAudioParamInfo* info = p->info();
        if (info && (info->isStorable || (info->isGlobal && m_isGlobalParamStorable)))
            p->assignDefaults(group, element, last, &lock, context);
    }
}

// ---------------------------------------------------------------------------
// Programs

CAudioParamUndoData* CAudioParamRegistry::makeUndoEntry(const CString& name) const
{
    // Null stands for "no undo" and can be passed on as it is: contexts accept it and
    // pushUndoEntry copes with it.
    if (!m_undo)
        return nullptr;
    auto* entry = new CAudioParamUndoData;
    entry->name = name;
    return entry;
}

// Takes ownership of the entry in either case, so each entry from makeUndoEntry must end up here,
// after a failed operation too.
void CAudioParamRegistry::pushUndoEntry(CAudioParamUndoData* entry)
{
    if (entry && m_undo)
        m_undo->push(entry);
    else
        delete entry;
}

void CAudioParamRegistry::fitRouting(CAudioParamChangeContext& context)
{
    if (CAudioRoutingInfoProvider* provider = routingProvider())
        provider->updateRouting(context);
}

void CAudioParamRegistry::notifyListeners(const void* source)
{
    CUpdateRecord record;
    // The source lets a listener recognise a change that it made itself.
    record.source = source;
    record.updateId = 0;
    CUpdateNotifier::notifyUpdate(&record);
}

// Returns the factory's entries without copying while the program still shares them, and otherwise
// a copy in holder. The reference may point into holder, so holder must live as long as the
// entries are used. The name is filled in either way.
const CAudioPreset::CEntries& CAudioParamRegistry::copyProgram(int index, CAudioPreset& holder)
{
    {
        CScopedLock<CMutex> names(m_nameMutex);
        holder.name = m_sessionBank.presets[index].name;
    }
    if (const CAudioPreset* shared = m_sessionShared[index])
        return shared->entries;
    holder.copyEntries(m_sessionBank.presets[index]);
    return holder.entries;
}

const CAudioPreset::CEntries& CAudioParamRegistry::programEntries(int index) const
{
    const CAudioPreset* shared = m_sessionShared[index];
    return shared ? shared->entries : m_sessionBank.presets[index].entries;
}

// Gives the program entries of its own and keeps its content: shared factory entries are copied in
// before the link is cut. Use this before changing single entries.
CAudioPreset& CAudioParamRegistry::ownProgram(int index)
{
    CAudioPreset& program = m_sessionBank.presets[index];
    if (const CAudioPreset* shared = m_sessionShared[index])
    {
        program.copyEntries(*shared);
        m_sessionShared[index] = nullptr;
    }
    return program;
}

// Cuts the link to the factory without copying, so the slot may hold nothing or outdated entries.
// The caller must replace the entries straight away; the name stays.
CAudioPreset& CAudioParamRegistry::replaceProgram(int index)
{
    m_sessionShared[index] = nullptr;
    return m_sessionBank.presets[index];
}

// Reads the program's name, so the caller holds m_nameMutex. Shared entries are written from the
// factory preset without being copied into the program.
CError* CAudioParamRegistry::saveProgram(int index, COutputStream& out)
{
    return CAudioPreset::saveRecord(m_sessionBank.presets[index].name, programEntries(index), out);
}

// The session bank's byte form (CAudioPresetBank::save), shared entries included.
CError* CAudioParamRegistry::saveSessionBank(COutputStream& out)
{
    // The order is fixed: the bank's name, the number of programs, then the programs themselves.
    if (CError* e = out.writeString(m_sessionBank.name))
        return passError(e);
    if (CError* e = writeU32(out, uint32_t(m_sessionBank.presets.count())))
        return passError(e);
    for (int i = 0; i < m_sessionBank.presets.count(); ++i)
        if (CError* e = saveProgram(i, out))
            return passError(e);
    return nullptr;
}

void CAudioParamRegistry::exchangeUndoHistory(int outgoing, int incoming)
{
    if (!m_undo)
        return;
    // Going from program 0 to 3, slot 3's history becomes the live one and the former live history
    // moves to slot 0. Slot 3 is then null, as the current program's history lives in m_undo and
    // not in its slot.
    CAudioParamUndoHistory* history = m_programUndo[incoming];
    m_programUndo[incoming] = nullptr;
    m_undo->exchangeHistory(history);
    poolDelete(m_programUndo[outgoing]);
    m_programUndo[outgoing] = history;
}

void CAudioParamRegistry::storeListedValues(int program)
{
    if (!m_collector)
        return;
    // Grows on first use, so programs that were never left have an empty slot or none at all.
    if (m_programListed.size() < size_t(m_sessionBank.presets.count()))
        m_programListed.resize(size_t(m_sessionBank.presets.count()));
    std::vector<CListedValues>& slot = m_programListed[size_t(program)];
    slot.clear();
    for (CAudioParamRegistry* r : m_collector->registries())
    {
        if (r == this || !r->m_isEnumerated || r->m_id.isEmpty())
            continue;
        auto preset = std::make_unique<CAudioPreset>();
        {
            // The values are read under the listed registry's own mutex, taken while this
            // registry's is held. applyListedValues locks in the same order.
            CScopedLock<CMutex> guard(r->m_mutex);
            r->storePreset(*preset, -1);
        }
        slot.push_back(CListedValues{r->m_id, std::move(preset)});
    }
}

void CAudioParamRegistry::applyListedValues(int program)
{
    // A program that has not been left yet has no stored values, and its stages stay as its list
    // choices loaded them.
    if (!m_collector || size_t(program) >= m_programListed.size())
        return;
    // By id: a registry gone since the program was left is skipped.
    for (const CListedValues& listed : m_programListed[size_t(program)])
        for (CAudioParamRegistry* r : m_collector->registries())
            if (r != this && r->m_isEnumerated && r->m_id == listed.id)
            {
                CScopedLock<CMutex> guard(r->m_mutex);
                // The stored preset replaces the stage's values as a whole, without an undo entry.
                // A failure is logged, and the remaining stages are still applied.
                logAndDrop(r->applyPresetChecked(*listed.preset, nullptr, false, -1), r->getFullName());
                break;
            }
}

void CAudioParamRegistry::setCurrentProgram(int index, const void* source)
{
    if (!m_isMaster)
        return;
    CScopedLock<CMutex> guard(m_mutex);
    if (index < 0 || index >= m_sessionBank.presets.count() || index == m_currentProgram)
        return;
    // The live values must be saved before m_currentProgram changes, because storePreset takes the
    // name from the current index. The slot is cleared and refilled, so its factory entries need
    // no copying first.
    storePreset(replaceProgram(m_currentProgram), -1);
    storeListedValues(m_currentProgram);
    exchangeUndoHistory(m_currentProgram, index);
    {
        CScopedLock<CMutex> names(m_nameMutex);
        // The index moves before the parameters are loaded, so that an update from the name
        // parameter renames the new program and not the one just left.
        m_currentProgram = index;
    }
    CAudioPreset program;
    const CAudioPreset::CEntries& entries = copyProgram(index, program);
    CAudioParamChangeContext context;
    // Persistent parameters are left out here, so they keep their values across a program change.
    logAndDrop(applyPresetMap(entries, false, false, context, -1, -1, true), getFullName());
    // After the program's list choices, which apply the listed values.
    applyListedValues(index);
    fitRouting(context);
    if (m_presetNameParam)
    {
        CAudioParamChangeContext none;
        m_presetNameParam->setString(0, 0, presetDisplayName(program.name), source, nullptr, none);
    }
    notifyListeners(source);
}

// Takes the name lock but not m_mutex, because onUpdate calls it under a parameter's lock.
// renameCurrent changes the stored program name of a master, and setParameter writes the display
// name to the parameter. A given undo entry collects that write; without one, recordUndo makes a
// separate step.
void CAudioParamRegistry::setProgramName(const CString& fullName, bool recordUndo, bool renameCurrent,
                                         bool setParameter, const void* source, CAudioParamUndoData* undo,
                                         int group)
{
    if (m_isMaster && renameCurrent)
    {
        {
            CScopedLock<CMutex> names(m_nameMutex);
            if (m_currentProgram < m_sessionBank.presets.count())
                m_sessionBank.presets[m_currentProgram].name = fullName;
        }
        notifyListeners(source);
    }
    if (!setParameter || !m_presetNameParam)
        return;
    const CString display = presetDisplayName(fullName);
    if (!undo && recordUndo && m_undo)
    {
        CAudioParamUndoData* entry = makeUndoEntry(CString("Program name change"));
        CAudioParamChangeContext context{entry, nullptr, false};
        // The registry passes itself as the source, so onUpdate skips the echo of this write.
        m_presetNameParam->setString(group, 0, display, this, nullptr, context);
        pushUndoEntry(entry);
        return;
    }
    CAudioParamChangeContext context{undo, nullptr, false};
    m_presetNameParam->setString(group, 0, display, this, nullptr, context);
}

void CAudioParamRegistry::renameProgram(int index, const CString& text, const void* source)
{
    if (!m_isMaster)
        return;
    CScopedLock<CMutex> guard(m_mutex);
    CString full = m_id;
    full.appendChar(':');
    full.append(text);
    // The current program's name also shows in the name parameter, so that is written too, as an
    // undo step. Other programs just change their stored name, and an index out of range does
    // nothing.
    if (index == m_currentProgram)
        setProgramName(full, true, true, true, source, nullptr, 0);
    else if (index >= 0 && index < m_sessionBank.presets.count())
    {
        {
            CScopedLock<CMutex> names(m_nameMutex);
            m_sessionBank.presets[index].name = full;
        }
        notifyListeners(source);
    }
}

void CAudioParamRegistry::activateFactoryPreset(int index)
{
    CScopedLock<CMutex> guard(m_mutex);
    const CAudioPresetBank* bank = factoryList();
    if (!bank || index < 0 || index >= bank->presets.count())
        return;
    CAudioParamUndoData* entry = makeUndoEntry(CString("ROM preset activate"));
    // The entry is pushed after the values and the name have changed, so a single undo step covers
    // both.
    applyPreset(bank->presets[index], entry, false, -1);
    pushUndoEntry(entry);
}

// ---------------------------------------------------------------------------
// Presets and banks

CError* CAudioParamRegistry::applyPresetChecked(const CAudioPreset& preset, CAudioParamUndoData* undo,
                                                bool withPersistent, int group)
{
    CAudioParamChangeContext context{undo, nullptr, false};
    CError* e = applyPresetMap(preset.entries, false, withPersistent, context, group, -1, true);
    if (e)
        return e; // nothing changed: the preset keeps the program's name out of it
    fitRouting(context);
    setProgramName(preset.name, false, true, true, this, undo, group < 0 ? 0 : group);
    return nullptr;
}

// For callers that have no way to return an error: it is logged instead.
void CAudioParamRegistry::applyPreset(const CAudioPreset& preset, CAudioParamUndoData* undo,
                                      bool withPersistent, int group)
{
    logAndDrop(applyPresetChecked(preset, undo, withPersistent, group), getFullName());
}

// The part of the name before the colon must equal the id: with the id "Synth", "Synth:Pad" fits
// and "Bass:Pad" does not.
bool CAudioParamRegistry::isPresetCompatible(const CAudioPreset& preset) const
{
    CString prefix;
    CString rest;
    preset.name.splitAtColon(prefix, rest);
    return prefix.length() == m_id.length() && CString::compare(prefix, m_id) == 0;
}

CString CAudioParamRegistry::groupName(int group)
{
    if (m_groupNamesParam)
    {
        CAudioParamLock lock(m_groupNamesParam);
        // The names are the elements of group 0, so the group number is used as the element.
        // Without such a parameter groups are numbered from one, and group 0 becomes "1".
        return m_groupNamesParam->getString(0, group);
    }
    return CString(group + 1);
}

CError* CAudioParamRegistry::activatePreset(CInputStream& in, bool withPersistent, int group)
{
    // The preset is read and its id checked before the mutex is taken, so an unreadable or foreign
    // preset is refused without holding up other calls.
    CAudioPreset preset;
    if (CError* e = preset.load(in))
        return passError(e, getFullName());
    if (!isPresetCompatible(preset))
        return passError(
            raiseError("@zunstr_CAudioParamRegistry_activatePreset_Incompatible Incompatible preset."),
            getFullName());
    CString undoName = m_presetNaming;
    if (group < 0)
        undoName.append(" activate");
    else
    {
        undoName.append(" activate (");
        undoName.append(groupName(group));
        undoName.appendChar(')');
    }
    CScopedLock<CMutex> guard(m_mutex);
    CAudioParamUndoData* entry = makeUndoEntry(undoName);
    CError* e = applyPresetChecked(preset, entry, withPersistent, group);
    // Pushed after a failure as well, which hands over the entry and keeps whatever it had
    // recorded by then.
    pushUndoEntry(entry);
    return passError(e, getFullName());
}

CError* CAudioParamRegistry::checkPresetBlocks(const CAudioPreset& preset, bool withPersistent)
{
    CScopedLock<CMutex> guard(m_mutex);
    if (CError* e = checkEntriesApply(preset.entries, withPersistent))
        return passError(e, getFullName());
    return nullptr;
}

CError* CAudioParamRegistry::checkEntriesApply(const CAudioPreset::CEntries& entries, bool withPersistent)
{
    CScopedLock<CMutex> mapGuard(m_mapMutex);
    mergeClaimedParams();
    CArray<CPresetTarget> targets;
    CTreeMap<CAudioParam*, bool> touched;
    CListed listed;
    // No undo and no change list: the context is needed only because binding a definition asks for
    // one.
    CAudioParamChangeContext none{nullptr, nullptr, true};
    return collectTargets(entries, withPersistent, none, targets, touched, listed);
}

CError* CAudioParamRegistry::activateBank(CInputStream& in, bool withPersistent)
{
    if (!m_isMaster)
        return passError(
            raiseError("@zunstr_CAudioParamRegistry_activateBank_NotMaster Activating a bank in a "
                       "non-master registry is an error."),
            getFullName());
    CAudioPresetBank bank;
    if (CError* e = bank.load(in))
        return passError(e, getFullName());
    CScopedLock<CMutex> guard(m_mutex);
    // With 10 presets for 32 programs the first 10 are replaced and 22 stay; with 40 presets the
    // last 8 are ignored. Each preset to be used is checked before the first replacement.
    const int n = bank.presets.count() < m_sessionBank.presets.count() ? bank.presets.count()
                                                                       : m_sessionBank.presets.count();
    for (int k = 0; k < n; ++k)
        if (!isPresetCompatible(bank.presets[k]))
            return passError(
                raiseError("@zunstr_CAudioParamRegistry_activateBank_Incompatible Incompatible bank."),
                getFullName());
    // If the bank does not reach the current program, as with 3 presets while program 5 is
    // current, the live values stay and just the listeners are told.
    if (bank.presets.count() > m_currentProgram)
    {
        // The program that becomes live is checked before any program changes.
        if (CError* e = checkEntriesApply(bank.presets[m_currentProgram].entries, withPersistent))
            return passError(e, getFullName());
    }
    for (int k = 0; k < n; ++k)
    {
        {
            CScopedLock<CMutex> names(m_nameMutex);
            m_sessionBank.presets[k].name = bank.presets[k].name;
        }
        replaceProgram(k).copyEntries(bank.presets[k]);
        // The stored history recorded changes to values that the bank has just replaced.
        poolDelete(m_programUndo[k]);
        m_programUndo[k] = nullptr;
        // The bank's choices stand for the listed values from now on.
        if (size_t(k) < m_programListed.size())
            m_programListed[size_t(k)].clear();
    }
    if (bank.presets.count() > m_currentProgram)
    {
        if (m_undo)
            m_undo->clearHistory();
        // The current program is among those just replaced: it has entries of its own.
        CAudioPreset program;
        {
            CScopedLock<CMutex> names(m_nameMutex);
            // Copied so that the name lock can be released before applying. applyPresetChecked
            // locks parameters and takes the name lock itself, and holding it here would reverse
            // the order that onUpdate relies on.
            program = m_sessionBank.presets[m_currentProgram];
        }
        if (CError* e = applyPresetChecked(program, nullptr, withPersistent, -1))
            return passError(e, getFullName());
    }
    else
        notifyListeners(this);
    return nullptr;
}

// For a master the index selects a factory or session preset and -1 means the current program.
// Other registries ignore the index and save their live values, limited to group if it is not
// negative.
CError* CAudioParamRegistry::acquirePreset(bool fromFactory, int index, int group, COutputStream& out)
{
    const auto invalid = [&]
    {
        return passError(raiseError("@zunstr_CAudioParamRegistry_acquirePreset_Index Invalid preset index %1 "
                                    "specified.",
                                    {CString(index)}),
                         getFullName());
    };
    CScopedLock<CMutex> guard(m_mutex);
    if (m_isMaster && fromFactory)
    {
        if (index < 0 || index >= m_factoryBank->presets.count())
            return invalid();
        return passError(m_factoryBank->presets[index].save(out), getFullName());
    }
    if (m_isMaster)
    {
        if (index == -1)
            index = m_currentProgram;
        if (index < 0 || index >= m_sessionBank.presets.count())
            return invalid();
        // The slot of the current program is out of date while the user edits, so the live values
        // are stored first. This must precede the name lock, because storePreset takes that lock
        // and the parameters' locks.
        if (index == m_currentProgram)
            storePreset(replaceProgram(index), -1);
        CScopedLock<CMutex> names(m_nameMutex);
        return passError(saveProgram(index, out), getFullName());
    }
    CAudioPreset preset;
    storePreset(preset, group);
    return passError(preset.save(out), getFullName());
}

// Stores the live values in the current program and copies the persistent ones into the other
// programs, so each program in the saved bank carries the same persistent values.
void CAudioParamRegistry::storeProgramForBank()
{
    CAudioPreset& current = replaceProgram(m_currentProgram);
    storePreset(current, -1);
    CScopedLock<CMutex> guard(m_mapMutex);
    for (auto& node : m_params)
    {
        const CAudioParamInfo* info = node.value->info();
        const auto* entry = current.entries.find(node.key);
        if (!info || !info->isPersistent || !entry)
            continue;
        for (int k = 0; k < m_sessionBank.presets.count(); ++k)
            if (k != m_currentProgram)
                ownProgram(k).entries[node.key] = entry->value;
    }
}

CError* CAudioParamRegistry::acquireBank(bool fromFactory, COutputStream& out)
{
    if (!m_isMaster)
        return passError(raiseError("@zunstr_CAudioParamRegistry_acquireBank_NotMaster Acquiring bank in a "
                                    "non-master registry is an error."),
                         getFullName());
    CScopedLock<CMutex> guard(m_mutex);
    if (fromFactory)
        return passError(m_factoryBank->save(out), getFullName());
    storeProgramForBank();
    // Taken after storeProgramForBank, which locks parameters and needs the name lock for itself.
    CScopedLock<CMutex> names(m_nameMutex);
    return passError(saveSessionBank(out), getFullName());
}

void CAudioParamRegistry::setDefaultPreset(CInputStream& in)
{
    if (!m_isMaster)
        return;
    CAudioPreset preset;
    if (CError* e = preset.load(in))
    {
        // An unreadable preset is dropped without a report, and the parameters stay as they are.
        deleteError(e);
        return;
    }
    CScopedLock<CMutex> guard(m_mutex);
    CAudioParamChangeContext context;
    // Merged, so parameters that the preset does not name keep their values. The program's name is
    // not changed.
    logAndDrop(applyPresetMap(preset.entries, true, false, context, -1, -1, true), getFullName());
    fitRouting(context);
}

void CAudioParamRegistry::activateDefaultPreset()
{
    if (!m_isMaster)
        return;
    CAudioParamUndoData* entry = makeUndoEntry(CString("Master reset"));
    {
        // The block ends before the routing is fitted, so the resets have been handed over and
        // announced by then. Both parts record into the same undo entry and are undone together.
        CCollectorHold hold(m_collector);
        CScopedLock<CMutex> guard(m_mapMutex);
        CAudioParamChangeContext context{entry, nullptr, false};
        COwnChanges own(context, m_collector);
        for (auto& node : m_params)
        {
            CAudioParam* p = node.value;
            CAudioParamLock lock(p);
            // Persistent or global parameters that are not storable are left alone by the reset.
            if (p->info() && p->info()->isStorable)
                p->reset(-1, -1, &lock, context, false);
        }
        if (m_presetNameParam)
            m_presetNameParam->reset(-1, -1, nullptr, context, false);
    }
    {
        // The defaults are a layout for one configuration: fit it to the host's.
        CAudioParamChangeContext context{entry, nullptr, false};
        fitRouting(context);
    }
    pushUndoEntry(entry);
}

// ---------------------------------------------------------------------------
// A/B comparison

void CAudioParamRegistry::updateShadowPreset()
{
    CScopedLock<CMutex> guard(m_mutex);
    if (!m_shadow)
        m_shadow = poolNew<CAudioPreset>();
    storePreset(*m_shadow, -1);
    if (m_undo)
    {
        poolDelete(m_shadowUndo);
        m_shadowUndo = m_undo->copyHistory();
    }
}

void CAudioParamRegistry::exchangeShadowPreset()
{
    CScopedLock<CMutex> guard(m_mutex);
    // On first use both sides start out equal. updateShadowPreset locks m_mutex again while it is
    // held here, so the same thread must be able to enter this mutex twice.
    if (!m_shadow)
        updateShadowPreset();
    auto* current = poolNew<CAudioPreset>();
    // The live values are captured before the shadow is applied over them, and then become the new
    // shadow. Calling this twice therefore leads back to the first side.
    storePreset(*current, -1);
    applyPreset(*m_shadow, nullptr, false, -1);
    // The histories change places with the values, so undo works on the side that is being heard.
    // The switch itself is not an undo step.
    if (m_undo)
        m_undo->exchangeHistory(m_shadowUndo);
    poolDelete(m_shadow);
    m_shadow = current;
}

// ---------------------------------------------------------------------------
// Preset lists

void CAudioParamRegistry::onPresetIndexChange(const CAudioParamChange& change,
                                              CAudioParamChangeContext& context)
{
    if (!m_presetList)
        return;
    // The changes join the caller's list and follow its immediate mode, but the undo entry is left
    // out: the values that follow from an index are not recorded along with it.
    CAudioParamChangeContext passed{nullptr, context.changes, context.immediate};
    const int count = m_presetList->presets.count();
    if (!m_isElementEnum)
    {
        // Without element-wise lists a group has a single choice, held in element 0, so changes
        // that start further on are ignored. A change without a value counts as index -1 and
        // resets the group.
        if (change.start != 0)
            return;
        const int index = change.count > 0 && change.values ? roundIndex(change.values[0]) : -1;
        if (index < 0 || index >= count)
            resetParams(passed, change.group, -1, true);
        else
            logAndDrop(applyPresetMap(m_presetList->presets[index].entries, false, false, passed,
                                      change.group, -1, true),
                       getFullName());
        return;
    }
    // A change that ends the list at position 0 without elements has emptied it, so the whole
    // group is reset.
    if (change.endsList && change.count == 0 && change.start == 0)
    {
        resetParams(passed, change.group, -1, true);
        return;
    }
    // The index is the first value of each element. With 3 values per element and start 4, step e
    // = 2 reads values[6] and applies it to element 6. A missing or zero count is treated as 1.
    const int stride = change.valuesPerElement > 0 ? change.valuesPerElement : 1;
    for (int e = 0; e < change.count && change.values; ++e)
    {
        const int index = roundIndex(change.values[e * stride]);
        const int element = change.start + e;
        // Just the final element passes on the end of the list. For three elements of a change
        // that ends the list the flags are false, false, true, so the list is not ended while
        // later elements are still to come.
        const bool last = e == change.count - 1 ? change.endsList : false;
        if (index < 0 || index >= count)
            resetParams(passed, change.group, element, last);
        else
            logAndDrop(applyPresetMap(m_presetList->presets[index].entries, false, false, passed,
                                      change.group, element, last),
                       getFullName());
    }
}

bool CAudioParamRegistry::isPresetRoutingCompatible(const CAudioPreset::CEntries& entries, bool msAllowed,
                                                    bool sidechainAvailable)
{
    return CAudioPreset::isRoutingCompatible(entries, msAllowed, sidechainAvailable);
}

} // namespace zun
