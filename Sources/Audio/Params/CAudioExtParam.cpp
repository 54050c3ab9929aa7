/*
 * Shows one element of an internal parameter to a host as a number from 0 to 1. Changes inside the
 * program arrive through onUpdate, which converts the element again and tells the host bridge if
 * the number moved. Host values arrive through setNormalizedValue, under the parameter's lock, or
 * through setNormalizedFromAudio, which takes no lock, queues the change for the audio side and
 * parks the value until publishHostValue applies it to the parameter. The shown value, the parked
 * value and its state are atomics shared by these paths. The list class at the end puts the
 * externalized parameters in id order.
 */
#include "Audio/Params/CAudioExtParam.h"

#include "Audio/Params/CAudioExtParamHostBridge.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioParamStorage.h"

#include <cstdint>

namespace zun
{

CError* CAudioExtParam::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    m_hostBridge = nullptr;
    m_normalizedValue.store(0.0, std::memory_order_relaxed);
    if (CError* e = findObjectByAttr(m_collector, CString("param-collector"), true))
        return passError(e, getFullName());
    m_extName = getAttrString("ext-name");
    // Names of 1 to 7 characters pass; an empty one gets the same error as a long one.
    if (m_extName.length() == 0 || m_extName.length() >= 8)
        return passError(raiseError("@zunstr_CAudioExtParam_attrExtName_LongName Externalized parameter name "
                                    "'%1' is too long",
                                    {m_extName}),
                         getFullName());
    m_extTitle = getAttrString("ext-title");
    // -1 stands for no id; CAudioExtParamList looks for ids of 0 and up.
    m_extId = readAttr("ext-id") ? int32_t(getAttrInt("ext-id")) : -1;
    m_unitName = getAttrString("unit");
    m_elementIndex = getAttrInt("element-index");
    m_group = getAttrInt("group");
    // Indices come from the document; a negative one would address nothing.
    if (m_elementIndex < 0 || m_group < 0)
        return passError(raiseError("@zunstr_CAudioExtParam_init_BadIndex Invalid group %1 or element %2.",
                                    {CString(m_group), CString(m_elementIndex)}),
                         getFullName());
    m_param = m_collector->getParam(getAttrString("param-name"));
    // The parameter's address is the subscription key. Subscribing comes before the first read
    // below, so that a change between the two is not missed.
    setNotifier(m_collector, int64_t(reinterpret_cast<intptr_t>(m_param)));
    CAudioParamLock lock(m_param);
    refreshFromParam();
    return nullptr;
}

// The subscription is dropped before the base class tears down, so that no update reaches a
// half-dismantled object.
void CAudioExtParam::uninit()
{
    setNotifier(nullptr, 0);
    CObject::uninit();
}

// Returns null unless the parameter has a record, one value per element and formatted storage;
// callers then leave the value alone. A null m_param leaves info null, which ends the test before
// m_param is dereferenced.
const CAudioParamConverter* CAudioExtParam::converter(const CAudioParamInfo*& info) const
{
    info = m_param ? m_param->info() : nullptr;
    if (!info || info->elementSize != 1 || !m_param->values.isFormatted())
        return nullptr;
    return info->converter(0);
}

// Does not test m_param: call it only after converter() has returned non-null.
double CAudioExtParam::currentValue() const
{
    return m_param->values.getValue(m_group, m_elementIndex, 0, 0.0);
}

// An element beyond the list of defaults takes the first one. With s = 2 and n = 6 there are three
// defaults: element 2 reads index 4, element 5 reads index 0. An empty list gives 0.
double CAudioExtParam::defaultValue() const
{
    const CAudioParamStorage& v = m_param->values;
    const int s = v.valuesPerElement();
    const int n = v.defaultValueCount();
    if (n < 1 || s < 1)
        return 0.0;
    return n / s > m_elementIndex ? v.defaultValues()[s * m_elementIndex] : v.defaultValues()[0];
}

// Stores the new position before looking at the bridge, so a host that attaches later still reads
// the right value. Takes no lock itself.
void CAudioExtParam::refreshFromParam()
{
    const CAudioParamInfo* info = nullptr;
    const CAudioParamConverter* c = converter(info);
    if (!c)
        return;
    const double n = c->plainToNormalized(*info, 0, currentValue());
    // A change that left this element reading as before (a list grown past it
    // with its value unchanged) moves nothing the host shows.
    if (m_normalizedValue.exchange(n, std::memory_order_relaxed) == n)
        return;
    if (!m_hostBridge)
        return;
    // A bridge that takes notifications gets this value with its index through the collector's
    // queue; another is only told that something moved.
    if (m_hostBridge->takesHostNotifications())
        m_collector->queueNotification(m_hostBridge, uint32_t(m_extIndex), n);
    else
        m_hostBridge->hostParamsMoved();
}

// For element 5, a change with start 2 and count 3 covers 2 to 4 and is ignored, unless it ends
// the list. A change whose source is this object is skipped, since applyNormalized stores the
// resulting value itself; one for all groups is taken from any source.
void CAudioExtParam::onUpdate(const CUpdateRecord* update)
{
    const auto* u = static_cast<const CAudioParamUpdate*>(update);
    if (!u || !u->change)
        return;
    const CAudioParamChange& c = *u->change;
    // A change that ends the list also moves every element after it (back to its
    // default), so an element past the end is touched too.
    if (c.group == CAudioParamChange::kAllGroups ||
        (u->source != this && c.group == m_group && c.start <= m_elementIndex &&
         (m_elementIndex < c.start + c.count || c.endsList)))
        refreshFromParam();
}

// Builds the change that sets this element. If the group is too short, the change starts at its
// end and fills the gap with defaults: with 2 elements and index 5, start is 2, count is 4, three
// defaults come first and plain last. The result points into inline_ or spill and into the
// storage's items, so these must outlive its use.
CAudioParamChange CAudioExtParam::elementChange(const CAudioParamStorage& storage, double plain,
                                                double* inline_, CArray<double>& spill) const
{
    const int k = storage.elementCount(m_group);
    const int start = m_elementIndex <= k ? m_elementIndex : k;
    const int count = m_elementIndex - start + 1;
    double* values = inline_;
    // Only an element far past the end needs the array; the usual single value fits the caller's
    // stack buffer.
    if (count > kInlineElements)
    {
        spill.setCountUninitialised(count);
        values = spill.data();
    }
    const int s = storage.valuesPerElement();
    const int n = storage.defaultValueCount();
    for (int j = start; j < m_elementIndex; ++j)
        values[j - start] = n / s > j ? storage.defaultValues()[s * j] : storage.defaultValues()[0];
    values[count - 1] = plain;
    CAudioParamChange change;
    change.group = m_group;
    change.start = start;
    change.count = count;
    change.sender = this;
    change.setFormat(storage.format());
    change.values = values;
    change.items = &storage.items();
    return change;
}

// A host value that reads as the element's value now (a missing element reads
// as its default) leaves the element as it is: the converter's way back may
// land a last bit off, and a missing element would be stored from then on. A
// host that sends what it read (many send every value when playback starts)
// would otherwise move the setting, and store other bytes than a host that
// sent nothing.
bool CAudioExtParam::readsAs(const CAudioParamInfo& info, const CAudioParamConverter& c,
                             const CAudioParamStorage& storage, double normalized) const noexcept
{
    // Compared on the normalized side with exact equality, because a host that echoes a value
    // sends back the very number this conversion gave it.
    return c.plainToNormalized(info, 0, storage.getValue(m_group, m_elementIndex, 0, 0.0)) == normalized;
}

void CAudioExtParam::setNormalizedValue(double value)
{
    applyNormalized(value, false);
}

// Clamps, converts, writes the parameter if the element would read differently, then stores what
// it reads as now. On a linear range of 0 to 4 in whole steps, 0.3 means 1.2, is held as 1 and
// shows as 0.25. Without a converter the parameter stays untouched. audioHolds says the audio side
// already has the value.
void CAudioExtParam::applyNormalized(double value, bool audioHolds)
{
    if (!m_param)
        return;
    CAudioParamLock lock(m_param);
    const double v = value < 0 ? 0.0 : value > 1 ? 1.0 : value;
    // A value the audio side holds shows its rounded form already.
    if (!audioHolds)
        m_normalizedValue.store(v, std::memory_order_relaxed);
    const CAudioParamInfo* info = nullptr;
    const CAudioParamConverter* c = converter(info);
    if (!c)
        return;
    if (!readsAs(*info, *c, m_param->values, v))
    {
        double inline_[kInlineElements];
        CArray<double> spill;
        const CAudioParamChange change =
            elementChange(m_param->values, c->normalizedToPlain(*info, 0, v), inline_, spill);
        CAudioParamChangeContext context;
        // Names the parameter whose audio side already took this value through queueChange.
        if (audioHolds)
            context.audioHolds = m_param;
        m_param->applyChange(change, &lock, context);
    }
    // What the element holds now (a stepped value rounded, a range clamped) is
    // what the host reads back, as it would after a restore of that value. A
    // newer host value parked meanwhile has set its own already.
    if (!audioHolds || m_hostValueState.load(std::memory_order_acquire) == kNoHostValue)
        m_normalizedValue.store(c->plainToNormalized(*info, 0, currentValue()), std::memory_order_relaxed);
}

// Counterpart of applyNormalized for the audio thread: works on audioValues instead of values and
// takes no parameter lock, leaving the locked half to publishHostValue.
void CAudioExtParam::setNormalizedFromAudio(double value) noexcept
{
    if (!m_param)
        return;
    const double v = value < 0 ? 0.0 : value > 1 ? 1.0 : value;
    // The audio side's storage belongs to this thread; its format and the
    // parameter's record change only while the graph is built.
    const CAudioParamInfo* info = m_param->info();
    CAudioParamStorage& audio = m_param->audioValues;
    // Formats with items are not changed from here. Their value is only parked as waiting, and
    // publishHostValue later applies it in full.
    const CAudioParamConverter* c =
        info && info->elementSize == 1 && audio.isFormatted() && !audio.format().hasItems() && m_collector
            ? info->converter(0)
            : nullptr;
    uint8_t state = kHostValueWaiting;
    double shown = v;
    if (c)
    {
        if (!readsAs(*info, *c, audio, v))
        {
            double inline_[kInlineElements];
            CArray<double> spill; // pooled, for an element far past the group's end
            const CAudioParamChange change =
                elementChange(audio, c->normalizedToPlain(*info, 0, v), inline_, spill);
            m_collector->queueChange(m_param, change, true);
        }
        shown = c->plainToNormalized(*info, 0, audio.getValue(m_group, m_elementIndex, 0, 0.0));
        state = kHostValueOnAudioSide;
    }
    m_normalizedValue.store(shown, std::memory_order_relaxed);
    m_hostValue.store(v, std::memory_order_relaxed);
    // Stored last and with release order: a reader that acquires this state also sees the
    // m_hostValue written before it. The bridge is told after that, so whoever it wakes finds the
    // value.
    m_hostValueState.store(state, std::memory_order_release);
    if (m_hostBridge)
        m_hostBridge->hostValueParked();
}

// Applies the parked host value, if there is one, and returns whether it did. Several values
// parked between two calls collapse into the last. With toAudioAgain the change is applied as if
// the audio side had never received it.
bool CAudioExtParam::publishHostValue(bool toAudioAgain)
{
    // A cheap look that spares the exchange when nothing is parked; the exchange below decides
    // which caller gets the value.
    if (m_hostValueState.load(std::memory_order_relaxed) == kNoHostValue)
        return false;
    // The state is cleared before the value is read. A value parked in between sets the state
    // again, so the next call picks it up; the reverse order could wipe that mark and lose it.
    const uint8_t state = m_hostValueState.exchange(kNoHostValue, std::memory_order_acq_rel);
    if (state == kNoHostValue)
        return false;
    applyNormalized(m_hostValue.load(std::memory_order_relaxed),
                    state == kHostValueOnAudioSide && !toAudioAgain);
    return true;
}

bool CAudioExtParam::selectsPreset() const noexcept
{
    return m_param && m_param->presetRegistry();
}

// 0.5 is the answer when nothing can be converted; a parameter with an empty default list instead
// gives the position of plain 0.
double CAudioExtParam::getDefaultNormalized()
{
    if (!m_param)
        return 0.5;
    CAudioParamLock lock(m_param);
    const CAudioParamInfo* info = nullptr;
    const CAudioParamConverter* c = converter(info);
    return c ? c->plainToNormalized(*info, 0, defaultValue()) : 0.5;
}

CString CAudioExtParam::getUnitLabel()
{
    if (!m_param)
        return CString();
    CAudioParamLock lock(m_param);
    const CAudioParamInfo* info = nullptr;
    const CAudioParamConverter* c = converter(info);
    return c ? c->label() : CString();
}

// Formats the value last shown to the host, which may be parked and not yet in the parameter.
CString CAudioExtParam::getValueText()
{
    return normalizedToText(normalizedValue());
}

namespace
{

// The preset list an index parameter selects from, or null.
const CAudioPresetBank* presetListOf(const CAudioParam& param)
{
    const CAudioParamRegistry* registry = param.presetRegistry();
    return registry && registry->isEnumerated() ? registry->presetList() : nullptr;
}

} // namespace

// Preset names take precedence for an index parameter. An index outside the list, such as 5 with
// five presets, falls through to the converter's own text.
CString CAudioExtParam::normalizedToText(double value)
{
    if (!m_param)
        return CString();
    CAudioParamLock lock(m_param);
    const CAudioParamInfo* info = nullptr;
    const CAudioParamConverter* c = converter(info);
    if (!c)
        return CString();
    const double v = value < 0 ? 0.0 : value > 1 ? 1.0 : value;
    const double plain = c->normalizedToPlain(*info, 0, v);
    if (const CAudioPresetBank* list = presetListOf(*m_param))
    {
        const int64_t index = CAudioParamConverter::round64(plain);
        if (index >= 0 && index < list->presets.count())
            return CAudioParamRegistry::presetDisplayName(list->presets[int(index)].name);
    }
    return c->valueToText(*info, 0, m_param->values.items(), CAudioParamConverter::kStandard, plain);
}

// Always sets value: to the parsed position, to the default's position when the text does not
// parse, or to 0.5 without a converter. Only the return value tells success.
bool CAudioExtParam::textToNormalized(const CString& text, double& value)
{
    value = 0.5;
    if (!m_param)
        return false;
    CAudioParamLock lock(m_param);
    const CAudioParamInfo* info = nullptr;
    const CAudioParamConverter* c = converter(info);
    if (!c)
        return false;
    // Tried before the converter, matching the display names normalizedToText returns. Of presets
    // with equal names the first is chosen.
    if (const CAudioPresetBank* list = presetListOf(*m_param))
        for (int i = 0; i < list->presets.count(); ++i)
            if (CAudioParamRegistry::presetDisplayName(list->presets[i].name) == text)
            {
                value = c->plainToNormalized(*info, 0, double(i));
                return true;
            }
    bool ok = false;
    double plain = c->textToValue(*info, 0, text, &ok);
    if (!ok)
        plain = defaultValue();
    value = c->plainToNormalized(*info, 0, plain);
    return ok;
}

// Counts the steps between values, not the values: a range of 0 to 4 gives 4. 0 means continuous
// or unavailable. A range stored high to low counts the same.
int32_t CAudioExtParam::stepCount()
{
    if (!m_param)
        return 0;
    CAudioParamLock lock(m_param);
    const CAudioParamInfo* info = nullptr;
    const CAudioParamConverter* c = converter(info);
    if (!c || !c->isDiscrete())
        return 0;
    const int64_t lo = CAudioParamConverter::round64(CAudioParamConverter::minOf(*info, 0));
    const int64_t hi = CAudioParamConverter::round64(CAudioParamConverter::maxOf(*info, 0));
    const int64_t steps = hi > lo ? hi - lo : lo - hi;
    return steps > INT32_MAX ? INT32_MAX : int32_t(steps);
}

// Both lists start in order of adding. m_listed keeps that order, while initChilds may rearrange
// m_params by id.
CError* CAudioExtParamList::onChildAdded(CObject* child)
{
    if (auto* p = dynamic_cast<CAudioExtParam*>(child))
    {
        m_params.add(p);
        m_listed.add(p);
    }
    return nullptr;
}

CError* CAudioExtParamList::initChilds()
{
    if (CError* e = CObject::initChilds())
        return passError(e, getFullName());
    const int n = m_listed.count();
    bool anyId = false;
    // A single id makes ids compulsory for all; with none, m_params keeps the order of adding.
    for (const CAudioExtParam* p : m_listed)
        anyId = anyId || p->extId() >= 0;
    if (!anyId)
        return nullptr;
    // Hosts store these ids: a gap or a double would move a saved value elsewhere.
    CArray<CAudioExtParam*>& byId = m_params;
    byId.setCountUninitialised(n);
    // The nulls are needed: the slots are uninitialised, and the loop below detects a double id by
    // finding its slot filled.
    for (int i = 0; i < n; ++i)
        byId[i] = nullptr;
    for (CAudioExtParam* p : m_listed)
    {
        const int32_t id = p->extId();
        // n parameters with distinct ids below n fill every slot, so no separate search for gaps
        // is needed. Ids 2, 0, 1 pass; 0, 2 fail, as 2 is not below 2.
        if (id < 0 || id >= n || byId[id])
            return passError(raiseError("@zunstr_CAudioExtParamList_initChilds_BadId Externalized parameter "
                                        "'%1' has the id %2, which is missing, taken or not below %3.",
                                        {p->extName(), CString(id), CString(n)}),
                             getFullName());
        byId[id] = p;
    }
    return nullptr;
}

void CAudioExtParamList::removeChild(CObject* child)
{
    // Both lists drop the pointer before the base class removes the child, so neither keeps one
    // that may no longer be valid.
    if (auto* p = dynamic_cast<CAudioExtParam*>(child))
        for (CArray<CAudioExtParam*>* list : {&m_params, &m_listed})
            for (int i = 0; i < list->count(); ++i)
                if ((*list)[i] == p)
                {
                    list->removeAt(i);
                    break;
                }
    CObject::removeChild(child);
}

} // namespace zun
