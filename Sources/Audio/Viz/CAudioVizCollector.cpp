/*
 * Carries meter and spectrum frames from the audio modules to viewers, in this instance or,
 * through shared export slots, in others. Modules post through the frame sink into named sources;
 * postData queues a frame for the instance's own viewers, files it in a claimed slot, or both.
 * Listener changes are collected under a lock, applied by update, and turn a source on or off
 * through its enable parameter. writeVizData sets those parameters, then sends the queued frames
 * and those fetched from listened slots. Short spin locks separate the threads, so allocation and
 * freeing are mostly kept outside them.
 */
#include "Audio/Viz/CAudioVizCollector.h"
#include "Core/Tools/Numbers.h"

#include "Audio/Graph/CGraphPreparer.h"

#include "Audio/Runtime/CAudioEnv.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Runtime/CAudioVizData.h"
#include "Audio/Runtime/CAudioVizTimeSource.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Text/CError.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zun
{

namespace
{

// Writes the value's bytes as they lie in memory, so T has to be plain data and the reader must
// expect the same size and byte order.
template <typename T>
CError* put(COutputStream& out, const T& value)
{
    return out.write(&value, sizeof(T));
}

// A parameter's value for a group, rounded; 0 while it has no definition.
// The caller holds the parameter's lock.
int32_t roundedValue(CAudioParam* param, int group)
{
    if (!param || !param->info())
        return 0;
    const double v = roundHalfAway(param->values.getValue(group, 0, 0, 0.0));
    // Written as a negated range test so that NaN also ends up as 0. The strict lower bound leaves
    // -2147483647 as the smallest result, so readWantedSlots can subtract 1 from it without
    // overflow.
    if (!(v > -2147483648.0 && v < 2147483647.0))
        return 0;
    return int32_t(v);
}

// Keeps the slot beside the frame because the frame's reference count may be changed only under
// that slot's entry lock.
struct CTakenFrame
{
    CAudioVizSlotManager::CSlot* slot;
    CAudioVizData* frame;
};

// The caller holds the slot's entry lock.
bool deliveredTo(const CAudioVizSlotManager::CEntry& entry, uint32_t ownerId) noexcept
{
    for (uint32_t id : entry.deliveredTo)
        if (id == ownerId)
            return true;
    return false;
}

} // namespace

CAudioVizCollector::CAudioVizCollector() noexcept
{
    // -1 stands for no slot in all three arrays, so a fresh collector wants and holds nothing
    // until setUpExport reads the parameter.
    for (int g = 0; g < kGroupCount; ++g)
        m_slotOfGroup[g] = m_wantedPending[g] = m_wantedAudio[g] = -1;
    m_exportSlotListener.setOwner(this);
    m_namesRefresh.collector = this;
    m_frameSink.collector = this;
    for (CNameParamListener& listener : m_nameListeners)
        listener.setOwner(this);
}

CAudioVizCollector::~CAudioVizCollector()
{
    // Listeners are detached before the pending data is freed, so no update can arrive at a
    // half-destroyed collector. Claimed slots and slot names are given back in uninit, not here.
    m_exportSlotListener.setNotifier(nullptr, 0);
    for (CNameParamListener& listener : m_nameListeners)
        listener.setNotifier(nullptr, 0);
    poolDelete(m_pendingSlotListens);
    destroyPendingData(m_pendingData);
    freeListenerChanges(m_pendingListenerChanges);
}

// \name Set-up and teardown

CError* CAudioVizCollector::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    // Enable parameters live in the instance's tree, their definition in the shared one.
    if (CError* e = findObjectChecked(m_enableDef, CString("shared::audio.param-enable-viz")))
        return passError(e, getFullName());
    if (CError* e = findObjectByAttr(m_env, CString("env"), true))
        return passError(e, getFullName());
    // The same attribute is looked up a second time because the environment object also serves as
    // the time source.
    if (CError* e = findObjectByAttr(m_times, CString("env"), true))
        return passError(e, getFullName());
    if (CError* e = findObjectByAttr(m_paramCollector, CString("param-collector"), true))
        return passError(e, getFullName());
    // Without this attribute no slot manager is acquired, and the export steps elsewhere are
    // skipped by testing m_slotManager.
    if (getAttrString("export-slot-param").isEmpty())
        return nullptr;
    return passError(setUpExport(), getFullName());
}

CError* CAudioVizCollector::setUpExport()
{
    m_slotManager = CAudioVizSlotManager::acquire(m_ownerId);
    // Start value chosen to differ from an ordinary counter reading, so the first comparison
    // counts as a change.
    m_lastNamesChange = m_lastClaimChange = 0xFFFFFFFFu;
    watchParam(m_exportSlotListener, m_exportSlotParam, getAttrString("export-slot-param"));
    watchParam(m_nameListeners[0], m_groupNamesParam, CString("plugin.modMain.io-params.group-names"));
    watchParam(m_nameListeners[1], m_instanceNameParam, CString("plugin.modMain.instance-name"));
    watchParam(m_nameListeners[2], m_trackNameParam, CString("plugin.modMain.host-track-name"));
    watchParam(m_nameListeners[3], m_optParam1, getAttrString("export-opt-param1"));
    watchParam(m_nameListeners[4], m_optParam2, getAttrString("export-opt-param2"));
    int32_t wanted[kGroupCount];
    readWantedSlots(wanted);
    {
        CScopedLock<CSpinLock> hold(m_env->spinLock);
        // The wanted slots are handed over as if the parameter had just changed. The first
        // takeExportParamChanged then picks them up, and the slots are claimed without waiting for
        // a user edit.
        for (int g = 0; g < kGroupCount; ++g)
            m_wantedPending[g] = wanted[g];
        m_exportParamChanged = true;
    }
    updateExportNames();
    return nullptr;
}

void CAudioVizCollector::watchParam(COwnedUpdateListener<CAudioVizCollector>& listener, CAudioParam*& param,
                                    const CString& name)
{
    param = m_paramCollector->getParam(name);
    // The parameter's address is the id under which the listener is registered, so it hears about
    // this parameter and not the others sharing the notifier.
    listener.setNotifier(m_paramCollector->notifier(), int64_t(reinterpret_cast<intptr_t>(param)));
}

void CAudioVizCollector::uninit()
{
    // Detached first, so that no parameter update asks for slots or names while they are being
    // given back.
    m_exportSlotListener.setNotifier(nullptr, 0);
    for (CNameParamListener& listener : m_nameListeners)
        listener.setNotifier(nullptr, 0);
    if (m_slotManager)
    {
        for (int g = 0; g < kGroupCount; ++g)
        {
            if (!m_claimedSlots[g])
                continue;
            m_slotManager->releaseSlot(m_slotOfGroup[g], m_ownerId);
            m_claimedSlots[g] = nullptr;
        }
        m_claimedCount = 0;
        // Texts of slots this instance only wanted would otherwise stay listed
        // after it is gone.
        m_slotManager->removeOwnerNames(m_ownerId);
    }
    CObject::uninit();
}

// \name Producers

CAudioVizCollector::CSource* CAudioVizCollector::getSource(const CString& name)
{
    {
        // Finds or creates the record for a name. Callers keep the returned pointer after the lock
        // is released, and pending queues use it as their key, so a linked record has to stay in
        // place.
        CScopedLock<CSpinLock> hold(m_sourcesLock);
        if (auto* node = m_sources.find(name))
            return &node->value;
    }
    // The audio thread takes the lock: the record is made before it and linked
    // there, and freed after it when another thread linked the name meanwhile.
    CSourceMap::Node* made = CSourceMap::makeNode(name);
    made->value.collector = this;
    // Points at the key inside the node itself, which spares a string copy but relies on the node
    // not moving.
    made->value.name = &made->key;
    CSource* source = nullptr;
    {
        CScopedLock<CSpinLock> hold(m_sourcesLock);
        CSourceMap::Node* node = m_sources.link(made);
        if (node == made)
            made = nullptr;
        source = &node->value;
    }
    if (made)
        CSourceMap::freeNode(made);
    return source;
}

// Takes ownership of the frame. With export listeners alone the frame itself goes into the slot;
// with own listeners too, the slot gets a clone and the original is queued; with neither it is
// deleted. The listener counts read here are changed by update, so both belong to the audio
// thread.
void CAudioVizCollector::postData(CSource* source, CAudioVizData* frame)
{
    const uint32_t g = frame->group;
    // listeners counts both kinds, so the difference is the instance's own viewers: 3 listeners of
    // which 2 are export listeners leave one own viewer.
    const bool ownListeners = source->listeners > source->exportListeners;
    // The range test comes first because g indexes both arrays. A group whose slot is wanted but
    // not yet claimed fails the last test and exports nothing.
    if (g < uint32_t(kGroupCount) && source->groupListeners[g] > 0 && m_claimedSlots[g])
    {
        CAudioVizData* copy = ownListeners ? CAudioVizData::clone(*frame) : frame;
        copy->slot = uint32_t(m_slotOfGroup[g]);
        copy->time = 0.0;
        copy->next = nullptr;
        m_slotManager->addEntry(*m_claimedSlots[g], *source->name, copy, source->groupListeners[g],
                                m_times->vizAudioTime());
        if (!ownListeners)
            return;
    }
    else if (!ownListeners)
    {
        delete frame;
        return;
    }

    frame->slot = CAudioVizData::kOwnSlot;
    frame->next = nullptr;
    CAudioVizData* dropped = nullptr;
    {
        CScopedLock<CSpinLock> hold(m_pendingDataLock);
        if (!m_pendingData)
            m_pendingData = poolNew<CPendingData>();
        CFrameQueue& queue = m_pendingData->findOrInsert(source)->value;
        // A viewer that stops polling must not let the queue grow without end, so the oldest frame
        // makes room for the new one. It is unlinked under the lock but deleted after it, to keep
        // the lock short.
        if (queue.count >= kMaxQueuedFrames)
        {
            dropped = queue.head;
            queue.head = dropped->next;
            if (!queue.head)
                queue.tail = nullptr;
            --queue.count;
        }
        (queue.tail ? queue.tail->next : queue.head) = frame;
        // The expression above hooks the frame behind the old tail, or makes it the head of an
        // empty queue; the tail may move only after that.
        queue.tail = frame;
        ++queue.count;
    }
    delete dropped;
}

// \name The modules' sink

namespace
{

void copyCommon(CAudioVizData& to, const CAudioVizFrameCommon& from) noexcept
{
    to.channel = from.channel;
    to.group = from.group;
    to.element = from.element;
    to.time = from.time;
}

} // namespace

CAudioVizFrameSink::Source CAudioVizCollector::CFrameSink::vizSource(const CString& name)
{
    return collector->getSource(name);
}

void CAudioVizCollector::CFrameSink::postMeterFrame(Source source, const CAudioVizMeterFrame& frame) noexcept
{
    // A null source, or one without listeners, ends here before anything is allocated, so posting
    // to an unwatched meter costs almost nothing.
    auto* s = static_cast<CSource*>(source);
    if (!s || s->listeners == 0)
        return;
    auto* record = new CAudioVizDataMeter;
    copyCommon(*record, frame.common);
    record->level = frame.level;
    record->peak = frame.peak;
    collector->postData(s, record);
}

void CAudioVizCollector::CFrameSink::postSpectrumFrame(Source source,
                                                       const CAudioVizSpectrumFrame& frame) noexcept
{
    auto* s = static_cast<CSource*>(source);
    // Nobody would see it: skip the copy of the bins.
    if (!s || s->listeners == 0)
        return;
    auto* record = new CAudioVizDataSpectrum;
    copyCommon(*record, frame.common);
    // A null bin pointer counts as zero bins, and bins beyond kMaxBins are cut off, so the copy
    // below stays inside the record's fixed limit.
    const int count =
        frame.bins ? int(std::min<uint32_t>(frame.binCount, CAudioVizDataSpectrum::kMaxBins)) : 0;
    record->setBinCount(count);
    if (count > 0)
        std::memcpy(record->bins.data(), frame.bins, size_t(count) * sizeof(double));
    record->sampleRate = frame.sampleRate;
    record->fftLength = frame.fftLength;
    record->mode = frame.mode;
    record->span = frame.span;
    record->window = frame.window;
    collector->postData(s, record);
}

bool CAudioVizCollector::CFrameSink::vizListened(Source source) const noexcept
{
    // The count is written on the audio thread only, as postMeterFrame reads it.
    const auto* s = static_cast<const CSource*>(source);
    return s && s->listeners > 0;
}

double CAudioVizCollector::CFrameSink::vizTime() const noexcept
{
    return collector->m_times ? collector->m_times->vizAudioTime() : 0.0;
}

double CAudioVizCollector::CFrameSink::vizFrameRate() const noexcept
{
    const double fps = collector->m_times ? collector->m_times->vizFrameRate() : 30.0;
    // Keeps the rate at 1 or more so callers can divide by it: 60 stays 60, 0.5 becomes 1, and 0,
    // a negative rate or NaN becomes 30.
    return fps >= 1.0 ? fps : (fps > 0.0 ? 1.0 : 30.0);
}

// \name Own listeners

void CAudioVizCollector::retainListener(CSource* source)
{
    addListenerChange(source, 1);
}

void CAudioVizCollector::releaseListener(CSource* source)
{
    addListenerChange(source, -1);
}

// Adds a change to the pending list that the block loop takes over. Changes to the same source are
// summed, so a retain and a release between two blocks become a delta of 0, which later switches
// nothing.
void CAudioVizCollector::addListenerChange(CSource* source, int32_t delta)
{
    // The audio thread takes the environment's lock: a list with room is made
    // before it when the pending one is full, swapped in there, and the old
    // one freed after it.
    CListenerChanges* made = nullptr;
    CListenerChanges* replaced = nullptr;
    for (;;)
    {
        int needed = 0;
        {
            CScopedLock<CSpinLock> hold(m_env->spinLock);
            CListenerChanges* changes = m_pendingListenerChanges;
            CListenerChange* known = nullptr;
            if (changes)
            {
                for (CListenerChange& change : *changes)
                    if (change.source == source)
                        known = &change;
            }
            if (known)
            {
                known->delta += delta;
                break;
            }
            const int count = changes ? changes->count() : 0;
            if (changes && count < changes->capacity())
            {
                changes->add(CListenerChange{source, delta});
                break;
            }
            // Reached on a later pass, with the spare list ready. If the audio thread took the
            // pending list meanwhile, changes is null and the spare simply becomes the new list.
            // If other threads filled the list further, the spare may be too small and the loop
            // makes a larger one.
            if (made && count < made->capacity())
            {
                if (changes)
                    for (const CListenerChange& change : *changes)
                        made->add(change);
                made->add(CListenerChange{source, delta});
                replaced = changes;
                m_pendingListenerChanges = made;
                made = nullptr;
                break;
            }
            needed = count + 1;
        }
        poolDelete(made);
        made = poolNew<CListenerChanges>();
        made->ensureRoomFor(needed);
    }
    poolDelete(made);
    poolDelete(replaced);
}

void CAudioVizCollector::listen(uint32_t slot, const CString& name)
{
    if (slot >= uint32_t(CAudioVizSlotManager::kSlotCount))
        return;
    // The listen is recorded twice. The slot manager's count tells the slot's owner to produce
    // frames, while the local list tells writeExportBlocks which slots and names to fetch.
    // unlisten has to mirror both, with the same slot and name.
    if (m_slotManager)
        m_slotManager->listenSlot(int(slot), name);
    addPendingSlotListen(slot, name, 1);
}

void CAudioVizCollector::unlisten(uint32_t slot, const CString& name)
{
    if (slot >= uint32_t(CAudioVizSlotManager::kSlotCount))
        return;
    if (m_slotManager)
        m_slotManager->unlistenSlot(int(slot), name);
    addPendingSlotListen(slot, name, -1);
}

void CAudioVizCollector::addPendingSlotListen(uint32_t slot, const CString& name, int32_t delta)
{
    // Counts are kept per name and slot until the next message. They may reach 0 or go negative,
    // as with an unlisten for a listen already merged; writeExportBlocks adds them to the active
    // counts.
    CScopedLock<CSpinLock> hold(m_pendingSlotListensLock);
    if (!m_pendingSlotListens)
        m_pendingSlotListens = poolNew<CSlotListenMap>();
    CArray<CSlotListen>& array = m_pendingSlotListens->findOrInsert(name)->value;
    for (CSlotListen& item : array)
        if (item.slot == slot)
        {
            item.count += delta;
            return;
        }
    array.add(CSlotListen{slot, delta});
}

// \name Block loop

CAudioVizCollector::CListenerChanges* CAudioVizCollector::takePendingListenerChanges() noexcept
{
    // Takes no lock itself. The pointer is changed elsewhere under the environment's spin lock, so
    // the caller must hold that lock. The list then belongs to the caller, who frees it with
    // freeListenerChanges.
    CListenerChanges* taken = m_pendingListenerChanges;
    m_pendingListenerChanges = nullptr;
    return taken;
}

bool CAudioVizCollector::takeExportParamChanged() noexcept
{
    // Needs the environment's spin lock held by the caller, like the method above. Copying the
    // pending slots into m_wantedAudio lets updateExportSlots work on them later without that
    // lock.
    if (!m_slotManager || !m_exportParamChanged)
        return false;
    m_exportParamChanged = false;
    for (int g = 0; g < kGroupCount; ++g)
        m_wantedAudio[g] = m_wantedPending[g];
    return true;
}

void CAudioVizCollector::freeListenerChanges(CListenerChanges* changes) noexcept
{
    poolDelete(changes);
}

void CAudioVizCollector::update(CListenerChanges* changes, bool exportParamChanged)
{
    if (m_slotManager)
        serveExport(exportParamChanged);
    // The list is read but not freed here. Group -1 marks these as the instance's own listeners,
    // so the export counts stay untouched.
    if (changes)
        for (const CListenerChange& change : *changes)
            changeListenerCount(change.source, change.delta, -1);
}

void CAudioVizCollector::changeListenerCount(CSource* source, int32_t delta, int32_t group)
{
    const int32_t old = source->listeners;
    // -1 means no switch. Just the steps between zero and non-zero matter: 0 plus 2 switches on, 2
    // minus 2 switches off, and 1 to 2 changes nothing but the count.
    int8_t switchTo = -1;
    if (delta > 0 && old == 0)
        switchTo = 1;
    else if (delta != 0 && old + delta == 0)
        switchTo = 0;
    source->listeners = old + delta;
    if (group >= 0)
    {
        source->exportListeners += delta;
        source->groupListeners[group] += delta;
    }
    if (source->listeners < 0)
        source->listeners = 0;
    if (switchTo < 0)
        return;
    // With the last listener gone, nobody would read the queued frames. The queue is copied out
    // and its node erased under the lock, which moves ownership of the frames here, and they are
    // deleted after it.
    if (switchTo == 0)
    {
        CFrameQueue queue;
        {
            CScopedLock<CSpinLock> hold(m_pendingDataLock);
            if (m_pendingData)
            {
                if (auto* node = m_pendingData->find(source))
                {
                    queue = node->value;
                    m_pendingData->eraseNode(node);
                }
            }
        }
        while (CAudioVizData* frame = queue.head)
        {
            queue.head = frame->next;
            delete frame;
        }
    }
    // The parameter is changed on the main thread: its lock and notifications
    // are no business of the audio thread.
    source->enableWanted.store(switchTo, std::memory_order_release);
    // Set after the source's own value, so a thread that sees this flag also sees the wanted state
    // behind it.
    m_switchesPending.store(true, std::memory_order_release);
}

void CAudioVizCollector::applyEnableSwitches()
{
    // The flag is cleared before the sources are scanned. A switch posted during the scan sets it
    // again and is picked up by the next call instead of being lost.
    if (!m_switchesPending.exchange(false, std::memory_order_acq_rel))
        return;
    // Room for every source is made before the lock the audio thread takes.
    CArray<CSource*> switched;
    for (;;)
    {
        int sources = 0;
        {
            CScopedLock<CSpinLock> hold(m_sourcesLock);
            sources = m_sources.count();
            // If there are more sources than room, the lock is dropped, the array grown and the
            // count taken again, since sources may have been added in between.
            if (sources <= switched.capacity())
            {
                for (auto& node : m_sources)
                {
                    const int8_t wanted = node.value.enableWanted.load(std::memory_order_acquire);
                    if (wanted >= 0 && wanted != node.value.enableApplied)
                        switched.add(&node.value);
                }
                break;
            }
        }
        switched.ensureRoomFor(sources);
    }
    for (CSource* source : switched)
    {
        // Read again because the audio thread may have changed its mind since the scan; the latest
        // wish wins. Recording it in enableApplied lets a later scan skip a source that went off
        // and on again between two calls.
        const int8_t wanted = source->enableWanted.load(std::memory_order_acquire);
        source->enableApplied = wanted;
        CAudioParam* param = m_paramCollector->getParam(*source->name + "-enable");
        // The tap's processes are made here, not on the audio thread that links them.
        if (m_preparer)
            m_preparer->prepareChange(param, wanted ? 1.0 : 0.0);
        CAudioParamLock lock(param);
        // An enable parameter that has no definition yet gets the shared one before its value is
        // set.
        if (!param->info())
        {
            CAudioParamChangeContext context;
            param->setDef(m_enableDef->info, &lock, context);
        }
        param->setValue(0, this, &lock, wanted ? 1.0 : 0.0);
        lock.release();
    }
}

// \name Consumers

void CAudioVizCollector::destroyPendingData(CPendingData* data) noexcept
{
    // Owns what it is given: frames first, then the map. Null is accepted, which lets callers pass
    // on a queue map that was never made.
    if (!data)
        return;
    for (auto& node : *data)
    {
        while (CAudioVizData* frame = node.value.head)
        {
            node.value.head = frame->next;
            delete frame;
        }
    }
    poolDelete(data);
}

// Writes one message: the time as a double, then for each own source a frame count, its name and
// its frames, then the exported frames, then a zero count as the end mark. postData never leaves
// an empty queue behind, so a zero count cannot be mistaken for a source.
CError* CAudioVizCollector::writeVizData(COutputStream& out, double fps)
{
    applyEnableSwitches();
    double vizTime = 0.0;
    {
        CScopedLock<CSpinLock> hold(m_env->spinLock);
        vizTime = m_times->vizTime();
        m_times->setRequestedFrameRate(fps);
    }
    CPendingData* taken = nullptr;
    {
        // Swapping the map out keeps the lock brief: the audio thread goes on queueing into a new
        // map while this one is written.
        CScopedLock<CSpinLock> hold(m_pendingDataLock);
        taken = m_pendingData;
        m_pendingData = nullptr;
    }

    CError* e = put(out, vizTime);
    if (!e && taken)
    {
        for (auto& node : *taken)
        {
            const uint32_t count = uint32_t(node.value.count);
            e = put(out, count);
            if (!e)
                e = out.writeString(*node.key->name);
            for (CAudioVizData* frame = node.value.head; frame && !e; frame = frame->next)
                e = frame->writeFrame(out);
            if (e)
                break;
        }
    }
    bool namesChanged = false;
    if (!e && m_slotManager)
        writeExportBlocks(out, namesChanged);
    if (!e)
        e = put(out, uint32_t(0));
    // Sent once the message is complete and the export mutex is released, so a listener that asks
    // for the slot names in response does not run into that mutex.
    if (!e && namesChanged)
        notifyUpdate(nullptr);
    // Runs on failure as well: after a write error the frames taken but not sent are lost, not
    // queued again.
    destroyPendingData(taken);
    return passError(e);
}

void CAudioVizCollector::writeExportBlocks(COutputStream& out, bool& namesChanged)
{
    CScopedLock<CMutex> hold(m_exportMutex);
    const uint32_t counter = m_slotManager->changeCounter();
    // Any change of the slot manager's counter since the last message is reported once, as the new
    // reading is stored right away.
    namesChanged = counter != m_lastNamesChange;
    m_lastNamesChange = counter;

    CSlotListenMap* taken = nullptr;
    {
        CScopedLock<CSpinLock> lock(m_pendingSlotListensLock);
        taken = m_pendingSlotListens;
        m_pendingSlotListens = nullptr;
    }
    if (taken)
    {
        for (auto& node : *taken)
        {
            // Merges the changes into the lasting counts. An active count of 1 with a change of -1
            // reaches 0 and is removed, and a negative change for a slot that is not active is
            // ignored.
            CArray<CSlotListen>& active = m_activeSlotListens.findOrInsert(node.key)->value;
            for (const CSlotListen& change : node.value)
            {
                if (change.count == 0)
                    continue;
                int found = -1;
                for (int i = 0; i < active.count() && found < 0; ++i)
                    if (active[i].slot == change.slot)
                        found = i;
                if (found >= 0)
                {
                    active[found].count += change.count;
                    if (active[found].count <= 0)
                        active.removeAt(found);
                }
                else if (change.count > 0)
                    active.add(change);
            }
            // Dropping names without slots keeps the walk below to names still listened to. The
            // reference to the array is dead after this.
            if (active.count() == 0)
                m_activeSlotListens.erase(node.key);
        }
        poolDelete(taken);
    }

    CArray<CTakenFrame> frames;
    for (auto& node : m_activeSlotListens)
    {
        frames.clear();
        for (const CSlotListen& listen : node.value)
        {
            CAudioVizSlotManager::CSlot& slot = m_slotManager->slot(int(listen.slot));
            CAudioVizSlotManager::CEntryList setAside;
            // The owner's audio thread takes the entry lock: room for the frames
            // is made before it (the entries made room for the deliveries).
            int needed = 0;
            // The first pass counts under the lock, and if room is short the continue jumps to the
            // loop condition, releases the lock and comes round to grow the array. needed includes
            // frames already taken from earlier slots, so it is the total size. Once the frames
            // fit it is set to 0, which ends the loop.
            do
            {
                if (needed > 0)
                    frames.ensureRoomFor(needed);
                CScopedLock<CSpinLock> lock(slot.entryLock);
                auto* list = slot.entries ? slot.entries->find(node.key) : nullptr;
                CAudioVizSlotManager::CEntry* newest = list ? list->value.tail : nullptr;
                needed = frames.count();
                for (CAudioVizSlotManager::CEntry* entry = newest; entry && !deliveredTo(*entry, m_ownerId);
                     entry = entry->prev)
                    ++needed;
                if (needed > frames.capacity())
                    continue;
                needed = 0;
                CAudioVizSlotManager::CEntry* entry = newest;
                // Goes from the newest entry back and stops at the first one this instance has
                // already received, so a frame is not sent to it twice.
                while (entry && !deliveredTo(*entry, m_ownerId))
                {
                    CAudioVizSlotManager::CEntry* older = entry->prev;
                    frames.add(CTakenFrame{&slot, entry->frame});
                    // This reference keeps the frame alive while it is written without the lock,
                    // even if the slot's owner drops the entry in the meantime.
                    ++entry->frame->refCount;
                    // The last expected delivery removes the entry instead of noting it: with 2
                    // expected and one delivery recorded, 1 + 1 reaches 2. Otherwise the owner is
                    // noted so the next walk stops here.
                    if (entry->deliveredTo.count() + 1 >= entry->expected)
                    {
                        list->value.unlink(entry);
                        setAside.append(entry);
                    }
                    else
                        entry->deliveredTo.add(m_ownerId);
                    entry = older;
                }
            } while (needed > 0);
            while (CAudioVizSlotManager::CEntry* entry = setAside.head)
            {
                // Entries are released after the lock, so the owner's audio thread does not wait
                // for that work.
                setAside.unlink(entry);
                CAudioVizSlotManager::releaseEntry(slot, entry);
            }
        }
        CError* e = nullptr;
        for (const CTakenFrame& taken : frames)
        {
            // Each exported frame goes out as a block of its own with a count of 1, in the same
            // form as the own sources' blocks, so the reader needs no second format.
            e = put(out, uint32_t(1));
            if (!e)
                e = out.writeString(node.key);
            if (!e)
                e = taken.frame->writeFrame(out);
            if (e)
                break;
        }
        // A consumer's write error costs only this name's frames; the message goes on.
        deleteError(e);
        // Runs for the frames that were not written too, since each holds a reference. The count
        // is changed under the slot's lock, and whoever drops the last reference deletes the frame
        // outside it.
        for (const CTakenFrame& taken : frames)
        {
            bool last = false;
            {
                CScopedLock<CSpinLock> lock(taken.slot->entryLock);
                last = CAudioVizSlotManager::dropFrameRef(taken.frame);
            }
            if (last)
                delete taken.frame;
        }
    }
}

CError* CAudioVizCollector::writeExportSlotNames(COutputStream& out)
{
    // Without export a single zero is written in place of the name list, so the reader still gets
    // a well-formed answer.
    if (!m_slotManager)
        return passError(put(out, uint32_t(0)));
    return passError(m_slotManager->writeSlotNames(out));
}

void CAudioVizCollector::clearData()
{
    CPendingData* taken = nullptr;
    {
        CScopedLock<CSpinLock> hold(m_pendingDataLock);
        taken = m_pendingData;
        m_pendingData = nullptr;
    }
    // Waiting frames are cleared from the slots this instance has claimed; those in slots it
    // merely listens to belong to other instances and stay.
    if (m_claimedCount > 0)
    {
        for (CAudioVizSlotManager::CSlot* slot : m_claimedSlots)
            if (slot)
                m_slotManager->releaseEntries(*slot, m_slotManager->takeEntries(*slot));
    }
    destroyPendingData(taken);
}

// \name Export side

void CAudioVizCollector::readWantedSlots(int32_t wanted[kGroupCount])
{
    // The parameter is 1-based with 0 for none: 0 gives -1, 1 gives slot 0, and a value past the
    // last slot falls back to -1.
    CAudioParamLock lock(m_exportSlotParam);
    for (int g = 0; g < kGroupCount; ++g)
    {
        // Values outside 0..48 address no slot.
        const int32_t slot = roundedValue(m_exportSlotParam, g) - 1;
        wanted[g] = slot >= -1 && slot < CAudioVizSlotManager::kSlotCount ? slot : -1;
    }
}

void CAudioVizCollector::updateExportNames()
{
    if (!m_slotManager)
        return;
    int32_t wanted[kGroupCount];
    int32_t option1[kGroupCount];
    int32_t option2[kGroupCount];
    readWantedSlots(wanted);
    {
        CAudioParamLock lock(m_optParam1);
        for (int g = 0; g < kGroupCount; ++g)
            option1[g] = roundedValue(m_optParam1, g);
    }
    {
        CAudioParamLock lock(m_optParam2);
        for (int g = 0; g < kGroupCount; ++g)
            option2[g] = roundedValue(m_optParam2, g);
    }
    CString name;
    {
        CAudioParamLock lock(m_instanceNameParam);
        name = m_instanceNameParam->getString(0, 0);
    }
    // The host's track name stands in when the instance has no name of its own.
    if (name.isEmpty())
    {
        CAudioParamLock lock(m_trackNameParam);
        // The backquote separates the options in the slot text.
        name = m_trackNameParam->getString(0, 0).replaceChar('`', '\'');
    }
    CTreeMap<int32_t, CString> texts;
    {
        CAudioParamLock lock(m_groupNamesParam);
        for (int g = 0; g < kGroupCount; ++g)
        {
            if (wanted[g] == -1)
                continue;
            // For slot 2, name Bass, group name Main and options 1 and 0 the text is "3: Bass
            // (Main)`opt1=1`opt2=0", stored under key 2. The shown number is one higher than the
            // key. If two groups want the same slot, the later group's text replaces the earlier
            // one.
            CString text(wanted[g] + 1);
            text.append(": ");
            text.append(name);
            text.append(" (");
            text.append(m_groupNamesParam->getString(0, g));
            text.append(")`opt1=");
            text.append(CString(option1[g]));
            text.append("`opt2=");
            text.append(CString(option2[g]));
            texts[wanted[g]] = text;
        }
    }
    m_slotManager->setSlotNames(texts, m_ownerId);
}

void CAudioVizCollector::serveExport(bool exportParamChanged)
{
    bool redo = exportParamChanged;
    // A wanted slot was not available at the last attempt. Trying again just when the manager's
    // counter has moved avoids a claim attempt in each block.
    if (m_claimPending)
    {
        const uint32_t counter = m_slotManager->changeCounter();
        if (counter != m_lastClaimChange)
            redo = true;
        m_lastClaimChange = counter;
    }
    if (redo)
        updateExportSlots();
    if (m_claimedCount == 0)
        return;
    const double now = m_times->vizAudioTime();
    for (int g = 0; g < kGroupCount; ++g)
    {
        CAudioVizSlotManager::CSlot* slot = m_claimedSlots[g];
        if (!slot)
            continue;
        m_slotManager->expireEntries(*slot, now);
        // These are the changes that viewers, here or in other instances, have made through
        // listenSlot and unlistenSlot since the last block. Taking the map makes this side its
        // owner, hence the poolDelete at the end.
        CAudioVizSlotManager::CListenMap* taken = m_slotManager->takePendingListens(*slot);
        if (!taken)
            continue;
        if (!slot->activeListens)
            slot->activeListens = poolNew<CAudioVizSlotManager::CListenMap>();
        for (auto& node : *taken)
        {
            auto* active = slot->activeListens->findOrInsert(node.key);
            // The slot keeps the running total while the source gets the difference. A name whose
            // total returns to 0 is removed, so a later owner does not inherit an empty entry.
            active->value += node.value;
            if (active->value == 0)
                slot->activeListens->eraseNode(active);
            CSource* source = getSource(node.key);
            changeListenerCount(source, node.value, g);
            // With no export listener left, entries still waiting under this name would find no
            // taker, so they are dropped under the lock the readers use.
            if (source->exportListeners == 0)
            {
                CScopedLock<CSpinLock> hold(slot->entryLock);
                m_slotManager->dropEntries(*slot, node.key);
            }
        }
        poolDelete(taken);
    }
}

void CAudioVizCollector::updateExportSlots()
{
    m_claimPending = false;
    for (int g = 0; g < kGroupCount; ++g)
    {
        const int32_t current = m_slotOfGroup[g];
        const int32_t wanted = m_wantedAudio[g];
        // An unchanged group is skipped if it has its slot or wants none. One that wants a slot
        // without having it goes on, which is how a failed claim is repeated.
        if (wanted == current && (m_claimedSlots[g] || current == -1))
            continue;
        if (CAudioVizSlotManager::CSlot* owned = m_claimedSlots[g])
        {
            --m_claimedCount;
            // The slot's listeners stay with the slot, but their counts must leave this
            // collector's sources before it is released. The claim below does the reverse: giving
            // up a slot with 2 listeners on a name and claiming one with 3 applies -2 and then +3.
            if (owned->activeListens)
                for (auto& node : *owned->activeListens)
                    changeListenerCount(getSource(node.key), -node.value, g);
            m_slotManager->releaseSlot(current, m_ownerId);
            m_claimedSlots[g] = nullptr;
        }
        m_slotOfGroup[g] = wanted;
        if (wanted == -1)
            continue;
        CAudioVizSlotManager::CSlot* claimed = m_slotManager->claimSlot(wanted, m_ownerId);
        if (!claimed)
        {
            // Makes serveExport watch the counter and try again; m_slotOfGroup already holds the
            // wanted slot, but nothing is exported until the claim succeeds.
            m_claimPending = true;
            continue;
        }
        m_claimedSlots[g] = claimed;
        ++m_claimedCount;
        if (claimed->activeListens)
            for (auto& node : *claimed->activeListens)
                changeListenerCount(getSource(node.key), node.value, g);
    }
}

void CAudioVizCollector::CExportSlotParamListener::onUpdate(const CUpdateRecord*)
{
    CAudioVizCollector* collector = owner();
    int32_t wanted[kGroupCount];
    // The parameter is read before the spin lock is taken, so the audio thread never waits behind
    // the parameter's lock. Values and flag are then set together, so the block loop sees a
    // complete set.
    collector->readWantedSlots(wanted);
    {
        CScopedLock<CSpinLock> hold(collector->m_env->spinLock);
        for (int g = 0; g < kGroupCount; ++g)
            collector->m_wantedPending[g] = wanted[g];
        collector->m_exportParamChanged = true;
    }
    collector->queueNamesRefresh();
}

void CAudioVizCollector::CNameParamListener::onUpdate(const CUpdateRecord*)
{
    owner()->queueNamesRefresh();
}

void CAudioVizCollector::queueNamesRefresh()
{
    // Several changes in a row queue a single refresh: the exchange returns true while one is
    // still waiting, and the later changes are covered by it.
    if (!m_namesRefreshQueued.exchange(true, std::memory_order_acq_rel))
        m_paramCollector->queueNotification(&m_namesRefresh, 0, 0.0);
}

void CAudioVizCollector::CNamesRefresh::notifyHostParamChange(uint32_t, double)
{
    // The mark is cleared before the names are read. A change that arrives during the update then
    // queues another refresh; clearing it afterwards could lose that change.
    collector->m_namesRefreshQueued.store(false, std::memory_order_release);
    collector->updateExportNames();
}

} // namespace zun
