/*
 * Passes visualisation frames from the audio client to the listeners registered under each name.
 * Every timer tick asks the client for data at a smoothed estimate of the tick rate; the answer
 * arrives in onVizData, which delivers the frames that are due and holds later ones in m_pending,
 * ordered by time. Ticks also count how long a listener has gone without a frame and tell it once
 * it falls silent. When all listeners are silent the timer drops to a slow poll, until a frame
 * that finds a listener, a new listener or a start wakes it.
 */
#include "UI/Controls/Analysis/CVizExchange.h"

#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Containers/CArray.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Objects/CMakeChild.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Text/CError.h"
#include "UI/Controls/Analysis/CVizListener.h"
#include "UI/Windows/CPlatformServices.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace zun
{

namespace
{

const char* const kExchangeTimerName = "timer";

int32_t asSigned(uint32_t field) noexcept
{
    return int32_t(field); // 0xFFFFFFFF reads as -1
}

bool matches(const CVizExchange::CListenerEntry& entry, const CAudioVizData& frame) noexcept
{
    // A slot of 0xFFFFFFFF becomes -1, the value addListener stores for any negative slot, so the
    // two compare directly.
    const int32_t slot = asSigned(frame.slot);
    if (slot != entry.exportSlot)
        return false;
    // Frames of an export slot were already picked by group on the audio side.
    if (entry.group != -1 && entry.group != asSigned(frame.group) && slot < 0)
        return false;
    const int32_t index = asSigned(frame.channel);
    // -1 on either side matches everything: an entry with index 1 takes frames of channel 1 and
    // frames whose channel reads as -1.
    return entry.index == -1 || index == -1 || entry.index == index;
}

// A frame whose time, or whose message's time, is not finite could never come
// due in order; it is handed over at once.
bool isDue(double now, double frameTime) noexcept
{
    return !std::isfinite(now) || !std::isfinite(frameTime) || now >= frameTime;
}

struct CListenerRef
{
    CString name;
    CVizListener* listener;
};

// A listener told of its silence may remove itself or others, so the walk goes
// over a copy and skips the pairs that left meanwhile.
template <typename Listeners, typename Visit>
void walkListeners(Listeners& listeners, Visit visit)
{
    // The copy holds names and pointers, not entries, because an entry may be erased during the
    // walk. For the same reason a visitor has to finish with its entry before it calls the
    // listener.
    std::vector<CListenerRef> walk;
    for (auto& name : listeners)
        for (auto& entry : name.value)
            walk.push_back({name.key, entry.key});
    for (const CListenerRef& ref : walk)
    {
        auto* names = listeners.find(ref.name);
        auto* node = names ? names->value.find(ref.listener) : nullptr;
        if (node)
            visit(ref.listener, node->value);
    }
}

} // namespace

CVizExchange::~CVizExchange()
{
    // The waiting frames are raw pointers owned by m_pending, so erasing the map alone would leak
    // them.
    dropPending();
}

void CVizExchange::initHandlerTable(CClassDesc& desc)
{
    CObject::initHandlerTable(desc);
    desc.addAttr<CVizExchange, &CVizExchange::attrFps>("fps");
    desc.addEvent<CVizExchange, &CVizExchange::onOnTimer>("on-timer");
}

CError* CVizExchange::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_lastTick = clockNanos();
    m_lastNews = m_lastTick;
    const double f = getAttrDouble("fps");
    m_fps = std::isfinite(f) && f >= 1.0 ? f : 1.0;
    m_rate = m_fps;
    // Both smoothing stages start at the nominal interval, so the first measured rates begin near
    // the configured one instead of climbing from zero.
    m_interval1 = m_interval2 = 1.0 / m_fps;
    m_client.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_client.isRequired = true;
    m_started = true;
    if (CAudioInterfaceClient* c = client())
    {
        // Registered last, when clock, rate and started flag already have their values.
        c->setVizProcessor(this);
        c->requestExportSlotNames();
    }
    return nullptr;
}

void CVizExchange::uninit()
{
    if (CAudioInterfaceClient* c = client())
    {
        // The processor is cleared only if it is still this object, so another one set meanwhile
        // stays in place.
        if (c->vizProcessor() == this)
            c->setVizProcessor(nullptr);
        // The client may hand a cancelled id out again: a listener that removes
        // itself later must not cancel someone else's.
        for (auto& name : m_listeners)
            for (auto& entry : name.value)
                if (entry.value.listenId != 0)
                {
                    c->unlistenViz(entry.value.listenId);
                    entry.value.listenId = 0;
                }
    }
    // The client is released after the loop above, which still needs it to cancel the
    // registrations.
    m_client.release();
    CObject::uninit();
}

CAudioInterfaceClient* CVizExchange::client()
{
    return m_client.get();
}

uint64_t CVizExchange::clockNanos() const
{
    return CPlatformServices::uiClockNanos(this);
}

CObject* CVizExchange::timer() const
{
    return findChild(CString(kExchangeTimerName));
}

CError* CVizExchange::attrFps(CAttrValue& value)
{
    const double f = value.getDouble();
    // NaN, infinity and rates below 1 all become 1, so divisions by m_fps are sound.
    m_fps = std::isfinite(f) && f >= 1.0 ? f : 1.0;
    double timeout = getAttrDouble("inactive-timeout");
    // The negated test sends NaN, negative and very small timeouts to half a second.
    if (!(timeout >= 0.01))
        timeout = 0.5;
    // The timeout is kept in ticks: 0.5 s at 60 fps is 30. The cap avoids converting a double that
    // is too large for uint32_t, which would be undefined.
    const double ticks = std::ceil(timeout * m_fps);
    constexpr double kMaxTicks = double(std::numeric_limits<uint32_t>::max());
    m_inactiveTicks = ticks >= kMaxTicks ? std::numeric_limits<uint32_t>::max() : uint32_t(ticks);

    // An existing timer only gets the new rate; the code below runs when there is none yet and
    // creates it with its tick connected to onOnTimer.
    if (CObject* t = timer())
        return passError(t->setAttrDouble(CString("fps"), m_fps, true), getFullName());

    CAttrMap scheme;
    scheme["fps"].setDouble(m_fps);
    scheme["order-asc"].setInt(kTimerOrder);
    CObject* created = nullptr;
    CError* e = makeChild(this, created, getAttrString("timer-tag"), CString(kExchangeTimerName), &scheme);
    if (e)
        return passError(e, getFullName());
    m_lastTick = clockNanos();
    listenObject(created->getFullName(), CString("tick"), CString("on-timer"));
    return nullptr;
}

void CVizExchange::wake()
{
    // The flag is set even when the loop is not resting, as the next tick uses it to restart the
    // quiet period.
    m_news = true;
    if (!m_resting)
        return;
    m_resting = false;
    // The rest's long gaps say nothing of the loop's rate.
    m_lastTick = clockNanos();
    if (CObject* t = timer())
        if (CError* e = t->setAttrDouble(CString("rest"), -1.0, true))
            reportAndDeleteErrors(e);
}

CError* CVizExchange::onOnTimer()
{
    if (m_started)
        walkListeners(m_listeners,
                      [this](CVizListener* listener, CListenerEntry& entry)
                      {
                          // With a limit of 30, ticks 1 to 30 without a frame raise the count and
                          // the 31st reports the silence. The inactive flag keeps later ticks from
                          // reporting it again.
                          if (entry.ticks < m_inactiveTicks)
                              ++entry.ticks;
                          else if (!entry.inactive)
                          {
                              // Set before the call, since the listener may remove itself and take
                              // the entry with it.
                              entry.inactive = true;
                              listener->onVizInactive();
                          }
                      });

    const uint64_t now = clockNanos();
    if (m_resting)
    {
        // A poll: ask at the last rate known, and keep the rate as it was.
        m_lastTick = now;
        if (CAudioInterfaceClient* c = client())
            c->requestVizData(std::max(1.0, std::round(m_rate)));
        return nullptr;
    }
    if (m_news)
    {
        m_news = false;
        m_lastNews = now;
    }
    // A rate slower than the poll has nothing to gain from a rest.
    bool quiet = m_fps * kRestPoll > 1.0 && m_pending.count() == 0 &&
                 double(now - m_lastNews) * 1e-9 >= kRestAfterQuiet;
    for (auto& name : m_listeners)
        for (auto& entry : name.value)
            quiet = quiet && entry.value.inactive;
    if (quiet)
    {
        if (CObject* t = timer())
        {
            m_resting = true;
            if (CError* e = t->setAttrDouble(CString("rest"), kRestPoll, true))
                return passError(e, getFullName());
        }
    }
    // The signed conversion turns a clock that stepped back into a small negative interval instead
    // of a huge positive one.
    const double dt = double(int64_t(now - m_lastTick)) * 1e-9;
    m_lastTick = now;
    const double th = std::tanh(m_rate / 60.0);
    // The smoothing weight falls as the rate rises: about 0.35 near 1 fps, 0.176 at 60 and 0.06 at
    // 144. Single intervals thus count for less when ticks come fast.
    const double a = 0.35 - 0.3 * th * th;
    m_interval1 += (dt - m_interval1) * a;
    m_interval2 += (m_interval1 - m_interval2) * a;
    // The tiny addend avoids a division by zero. The negated test below also catches NaN and
    // negative intervals, and the result stays between 1 and 144.
    double measured = 1.0 / (m_interval2 + 1e-15);
    if (!(measured >= 1.0))
        measured = 1.0;
    else if (measured > 144.0)
        measured = 144.0;
    const double d = measured - m_rate;
    // Small differences hardly move the rate while large ones are followed quickly: a difference
    // of 1 gets a factor of about 0.14, one of 8 about 0.77, each times a. This keeps jitter out
    // of the requested rate.
    m_rate += (0.02 + 0.98 * std::tanh(std::fabs(d) * 0.125)) * a * d;
    double n = std::round(m_rate);
    if (!(n >= 2.0))
        n = 1.0;
    if (CAudioInterfaceClient* c = client())
        c->requestVizData(n);
    return nullptr;
}

void CVizExchange::onStartViz()
{
    m_started = true;
    wake();
}

void CVizExchange::onStopViz()
{
    // While stopped, onOnTimer no longer counts silent ticks, so listeners are not reported
    // inactive for a pause; the data requests go on.
    m_started = false;
}

void CVizExchange::onClearClient()
{
    dropPending();
    walkListeners(m_listeners,
                  [](CVizListener* listener, CListenerEntry& entry)
                  {
                      // Unlike the timer, this tells listeners that were already inactive as well.
                      entry.inactive = true;
                      listener->onVizInactive();
                  });
}

void CVizExchange::dropPending()
{
    while (auto* node = m_pending.first())
    {
        // The frames are taken out and the node erased before anything is deleted, so the map
        // never holds a pointer to a deleted frame.
        std::vector<CPendingFrame> frames = std::move(node->value);
        m_pending.eraseNode(node);
        for (CPendingFrame& p : frames)
            delete p.frame;
    }
}

void CVizExchange::deliverDue(double now)
{
    for (;;)
    {
        auto* node = m_pending.first();
        // Relies on first() being the earliest time. With frames waiting at 1.0, 1.5 and 2.0 and
        // now at 1.6, the first two go out and the loop stops at 2.0. A NaN now delivers nothing.
        if (!node || !(node->key <= now))
            return;
        // Out of the map before any listener runs: a listener may cause another
        // delivery or a clear.
        std::vector<CPendingFrame> frames = std::move(node->value);
        m_pending.eraseNode(node);
        for (CPendingFrame& p : frames)
        {
            deliverFrame(p.name, *p.frame);
            delete p.frame;
            p.frame = nullptr;
        }
    }
}

// The message is a time, then blocks of a count, a name and that many frames, ended by a count of
// 0. Frames delivered before a read error stay delivered.
CError* CVizExchange::onVizData(CInputStream& reader)
{
    double now = 0.0;
    if (CError* e = reader.read(&now, sizeof now))
        return passError(e, getFullName());
    // Waiting frames that have come due go first, ahead of the ones in this message.
    deliverDue(now);
    for (;;)
    {
        uint32_t count = 0;
        if (CError* e = reader.read(&count, sizeof count))
            return passError(e, getFullName());
        if (count == 0)
            return nullptr;
        CString name;
        if (CError* e = reader.readString(name))
            return passError(e, getFullName());
        for (uint32_t i = 0; i < count; ++i)
        {
            CAudioVizData* frame = nullptr;
            if (CError* e = CAudioVizData::create(reader, frame))
                return passError(e, getFullName());
            // A null frame without an error is passed over, and reading goes on with the next one.
            if (!frame)
                continue;
            // A due frame is deleted right after delivery, so listeners must not keep a reference
            // to it. A later one passes into the ownership of m_pending until a following message
            // reaches its time.
            if (isDue(now, frame->time))
            {
                deliverFrame(name, *frame);
                delete frame;
            }
            else
                m_pending[frame->time].push_back({name, frame});
        }
    }
}

void CVizExchange::deliverFrame(const CString& vizName, const CAudioVizData& frame)
{
    auto* names = m_listeners.find(vizName);
    if (!names)
        return;
    // Listeners may add or remove listeners from their callbacks: walk a copy and
    // look each one up again before it is served.
    std::vector<CVizListener*> walk;
    for (auto& entry : names->value)
        walk.push_back(entry.key);
    for (CVizListener* listener : walk)
    {
        names = m_listeners.find(vizName);
        auto* node = names ? names->value.find(listener) : nullptr;
        if (!node || !matches(node->value, frame))
            continue;
        // The entry is updated before the callback, which may erase it. A frame that matches no
        // listener neither resets a count nor wakes the timer.
        node->value.ticks = 0;
        node->value.inactive = false;
        wake();
        listener->onVizData(vizName, frame);
    }
}

CError* CVizExchange::onExportSlotNames(CInputStream& reader)
{
    uint32_t count = 0;
    if (CError* e = reader.read(&count, sizeof count))
        return passError(e, getFullName());
    // The new list replaces the old one entirely, and a slot listed twice keeps its last name.
    // Listeners of the event are told only after the whole list was read.
    m_slotNames.clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t slot = 0;
        if (CError* e = reader.read(&slot, sizeof slot))
            return passError(e, getFullName());
        CString name;
        if (CError* e = reader.readString(name))
            return passError(e, getFullName());
        m_slotNames[slot] = name;
    }
    return passError(sendEvent(CString("export-slot-names-changed"), false), getFullName());
}

void CVizExchange::addListener(CVizListener* listener, const CString& vizName, int32_t exportSlot,
                               int32_t group, int32_t index)
{
    if (!listener)
        return;
    CEntries& entries = m_listeners[vizName];
    // A second call for the same listener and name changes nothing: the first slot, group and
    // index stay, and the client gets no second registration.
    if (entries.contains(listener))
        return;
    CListenerEntry entry;
    if (CAudioInterfaceClient* c = client())
    {
        // A negative slot means the source: the client is given its own constant for it, while the
        // entry stores -1 for the comparison in matches.
        const uint32_t slot = exportSlot < 0 ? CAudioInterfaceClient::kSourceSlot : uint32_t(exportSlot);
        entry.listenId = c->listenViz(slot, vizName);
    }
    entry.exportSlot = exportSlot < 0 ? -1 : exportSlot;
    entry.group = group;
    entry.index = index;
    // The client may have run messages meanwhile; look the name up again.
    m_listeners[vizName][listener] = entry;
    wake();
}

void CVizExchange::removeListener(CVizListener* listener, const CString& vizName)
{
    auto* names = m_listeners.find(vizName);
    auto* node = names ? names->value.find(listener) : nullptr;
    if (!node)
        return;
    // The id is copied before the entry is erased, and the client is called last, when the maps
    // are already consistent. An id of 0 means there is nothing to cancel, as after uninit.
    const uint32_t id = node->value.listenId;
    names->value.eraseNode(node);
    if (names->value.count() == 0)
        m_listeners.eraseNode(names);
    if (id != 0)
        if (CAudioInterfaceClient* c = client())
            c->unlistenViz(id);
}

const CString* CVizExchange::exportSlotText(uint32_t slot) const noexcept
{
    auto* node = m_slotNames.find(slot);
    return node ? &node->value : nullptr;
}

// Splits a stored text such as "Main`opt1=3`opt2=1" into the name "Main" and the options 3 and 1.
// An unknown slot gives an empty name, and options that are not in the text are -1.
void CVizExchange::getExportSlotName(int32_t slot, CString& name, int32_t* option1, int32_t* option2) const
{
    const CString* stored = exportSlotText(uint32_t(slot));
    const CString text = stored ? *stored : CString();
    name = text;
    if (option1)
        *option1 = -1;
    if (option2)
        *option2 = -1;
    CObjArray<CString> parts;
    text.split(parts, '`', true);
    // Without a separator the whole text is the name, which was set above.
    if (parts.count() < 2)
        return;
    name = parts[0];
    const CString opt1("opt1=");
    const CString opt2("opt2=");
    for (int i = 1; i < parts.count(); ++i)
    {
        const CString& part = parts[i];
        // A part counts only if it begins with the key. The target is null for other parts and for
        // an option the caller did not ask for.
        int32_t* target = part.find(opt1) == 0 ? option1 : part.find(opt2) == 0 ? option2 : nullptr;
        // Both keys are five characters long, so the value starts at position 5.
        if (target)
            *target = part.mid(5).toInt(-1);
    }
}

int CVizExchange::listenerNameCount() const noexcept
{
    return m_listeners.count();
}

// The result points into m_listeners, so it must not be used after that listener is removed.
const CVizExchange::CListenerEntry* CVizExchange::findEntry(CVizListener* listener,
                                                            const CString& vizName) const noexcept
{
    auto* names = m_listeners.find(vizName);
    auto* node = names ? names->value.find(listener) : nullptr;
    return node ? &node->value : nullptr;
}

int CVizExchange::pendingFrameCount() const noexcept
{
    int n = 0;
    // Several frames can wait under the same time, so the sizes of the lists are added up instead
    // of counting the keys.
    for (auto& time : m_pending)
        n += int(time.value.size());
    return n;
}

} // namespace zun
