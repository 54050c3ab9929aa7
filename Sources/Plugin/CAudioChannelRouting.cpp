#include "Plugin/CAudioChannelRouting.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/CAudioParamUndoData.h"
#include "Core/Containers/CBuffer.h"

#include <cmath>
#include <cstdint>

namespace zun
{

namespace
{

// What a value that is no integer at all (NaN) rounds to: equal to no channel,
// group or flag, so such a value never passes for an automatic layout.
constexpr int64_t kNotANumber = INT64_MIN;

// Half away from zero; far-out values are pinned where no comparison matches them.
int64_t roundValue(double v) noexcept
{
    if (v != v)
        return kNotANumber;
    if (v >= 9007199254740992.0)
        return INT64_C(9007199254740992);
    if (v <= -9007199254740992.0)
        return -INT64_C(9007199254740992);
    return v >= 0 ? int64_t(std::floor(v + 0.5)) : -int64_t(std::floor(0.5 - v));
}

bool holdsNumbers(const CAudioParam* p) noexcept
{
    return p && p->values.isFormatted() && p->values.format().dataType == CAudioParamFormat::kNumeric &&
           p->values.valuesPerElement() >= 1;
}

bool holdsTexts(const CAudioParam* p) noexcept
{
    return p && p->values.isFormatted() && p->values.format().dataType == CAudioParamFormat::kString &&
           p->values.valuesPerElement() >= 1 && p->info() &&
           p->info()->dataType == int32_t(CAudioParamFormat::kString);
}

// Element i of group 0 (its first value), rounded; def when the group does not
// hold the element.
int64_t elementValue(const CAudioParam* p, int i, int64_t def) noexcept
{
    const CAudioParamStorage& s = p->values;
    if (i < 0 || s.groupCount() < 1 || i >= s.elementCount(0))
        return def;
    return roundValue(s.groupValues(0)[i * s.valuesPerElement()]);
}

bool isFirstGroupName(const CString& name) noexcept
{
    for (const char* automatic : {"1", "G1", "G-1", "MONO", "STEREO", "ALL CH", "MULTI"})
        if (name == automatic)
            return true;
    return false;
}

// g written in decimal, "G" followed by g, or "G-" followed by g.
bool isNumberedGroupName(const CString& name, int g) noexcept
{
    const CString number(g);
    CString plain("G");
    plain.append(number);
    CString dashed("G-");
    dashed.append(number);
    return name == number || name == plain || name == dashed;
}

// One change of group 0 from element 0 carrying count elements: element e gets
// first(e) in its first position and 0 in the others (a parameter of several
// values per element); items, when given, go with the change.
template <typename First>
void applyFirstValues(CAudioParam* p, CAudioParamLock& lock, int count, First first,
                      const CAudioParamData* items, const void* sender, CAudioParamChangeContext& context)
{
    const int size = p->values.valuesPerElement();
    CBuffer<double> buffer;
    buffer.setCapacity(count * size);
    double* values = buffer.data();
    for (int e = 0; e < count; ++e)
        for (int k = 0; k < size; ++k)
            values[e * size + k] = k == 0 ? first(e) : 0.0;
    CAudioParamChange c;
    c.group = 0;
    c.start = 0;
    c.count = count;
    c.sender = sender;
    c.setFormat(p->values.format());
    c.values = count > 0 ? values : nullptr;
    c.items = items;
    p->applyChange(c, &lock, context);
}

void applyNumbers(CAudioParam* p, CAudioParamLock& lock, const int64_t* v, int count, const void* sender,
                  CAudioParamChangeContext& context)
{
    applyFirstValues(
        p, lock, count, [v](int e) { return double(v[e]); }, nullptr, sender, context);
}

// The texts as new string items, element after element from element 0.
void applyTexts(CAudioParam* p, CAudioParamLock& lock, const CObjArray<CString>& texts, const void* sender,
                CAudioParamChangeContext& context)
{
    CAudioParamData items;
    applyFirstValues(
        p, lock, texts.count(), [&](int e) { return double(items.addString(texts[e])); }, &items, sender,
        context);
}

} // namespace

void CAudioChannelRouting::init(CAudioParamCollector* collector, const void* sender, const CConfig& config)
{
    CScopedLock<CMutex> guard(m_mutex);
    m_collector = collector;
    m_sender = sender;
    m_channelCount = config.internalChannelCount < 1              ? 1
                     : config.internalChannelCount > kMaxChannels ? kMaxChannels
                                                                  : config.internalChannelCount;
    m_useSidechain = config.useSidechain;
    m_useRouting = config.useRouting;
    m_useMidSide = config.useRouting && config.useMidSide;
    m_inChannelNames = m_groupNames = m_inRouting = m_outRouting = m_grouping = nullptr;
    m_msPairs = m_sidechain = m_sidechainMute = nullptr;
    if (!collector)
        return;
    if (m_useSidechain)
    {
        m_sidechain = collector->getParam(CString(kSidechain));
        m_sidechainMute = collector->getParam(CString(kSidechainMute));
    }
    if (m_useRouting)
    {
        m_inChannelNames = collector->getParam(CString(kInChannelNames));
        m_groupNames = collector->getParam(CString(kGroupNames));
        m_inRouting = collector->getParam(CString(kInRouting));
        m_grouping = collector->getParam(CString(kGrouping));
        m_outRouting = collector->getParam(CString(kOutRouting));
        if (m_useMidSide)
            m_msPairs = collector->getParam(CString(kMsPairs));
    }
}

void CAudioChannelRouting::setChannelLabels(const CObjArray<CString>& inputLabels,
                                            const CObjArray<CString>& sidechainLabels,
                                            bool sidechainLabelsPresent)
{
    CScopedLock<CMutex> guard(m_mutex);
    m_inputLabels = inputLabels;
    m_sidechainLabels = sidechainLabels;
    m_sidechainLabelsPresent = sidechainLabelsPresent;
}

bool CAudioChannelRouting::isRoutingConfigured()
{
    CScopedLock<CMutex> guard(m_mutex);
    return m_routingConfigured;
}

void CAudioChannelRouting::updateRouting(CAudioParamChangeContext& context)
{
    CScopedLock<CMutex> guard(m_mutex);
    rebuildRouting(false, m_sender, context);
}

void CAudioChannelRouting::rebuildRouting(bool force, const void* sender, CAudioParamChangeContext& context)
{
    CScopedLock<CMutex> guard(m_mutex);
    if (force)
        m_routingConfigured = true;
    else if (!m_routingConfigured)
        return;
    if (!m_useRouting || !m_inChannelNames || !m_groupNames || !m_inRouting || !m_grouping || !m_outRouting)
        return;
    if ((m_useMidSide && !m_msPairs) || (m_useSidechain && (!m_sidechain || !m_sidechainMute)))
        return;

    // Declared in locking order: they are released in reverse.
    CAudioParamLock inNames(m_inChannelNames);
    CAudioParamLock groupNames(m_groupNames);
    CAudioParamLock inRouting(m_inRouting);
    CAudioParamLock grouping(m_grouping);
    CAudioParamLock outRouting(m_outRouting);
    CAudioParamLock msPairs;
    if (m_useMidSide)
        msPairs.take(m_msPairs);
    CAudioParamLock sidechain;
    CAudioParamLock sidechainMute;
    if (m_useSidechain)
    {
        sidechain.take(m_sidechain);
        sidechainMute.take(m_sidechainMute);
    }

    if (!holdsTexts(m_inChannelNames) || !holdsTexts(m_groupNames) || !holdsNumbers(m_inRouting) ||
        !holdsNumbers(m_grouping) || !holdsNumbers(m_outRouting))
        return;
    if (m_useMidSide && !holdsNumbers(m_msPairs))
        return;
    if (m_useSidechain && (!holdsNumbers(m_sidechain) || !holdsNumbers(m_sidechainMute)))
        return;
    if (m_inputLabels.count() == 0)
        return;
    if (!isAutomaticLayout())
    {
        // A preset, program or state just applied, or the host's layout grown
        // under a routing the user chose: it may be one made for fewer channels
        // than the host's.
        keepHostChannels(sender, context, inRouting, outRouting, grouping);
        // A routing that named no channel comes out as the automatic one: it
        // is written whole now, as the next rebuild would write it.
        if (!isAutomaticLayout())
            return;
    }

    const int n = m_channelCount;
    const int nA = m_inputLabels.count();
    const int nB = m_sidechainLabels.count();
    const int nAB = nA + nB;

    CObjArray<CString> names;
    for (int i = 0; i < nA; ++i)
        names.add(m_inputLabels[i]);
    for (int j = 0; j < nB; ++j)
        names.add(m_sidechainLabels[j]);
    applyTexts(m_inChannelNames, inNames, names, sender, context);

    CObjArray<CString> groups;
    groups.add(nA == 1 ? "MONO" : nA == 2 ? "STEREO" : "MULTI");
    for (int g = 2; g <= kGroupNameCount; ++g)
    {
        CString name("G-");
        name.append(CString(g));
        groups.add(name);
    }
    applyTexts(m_groupNames, groupNames, groups, sender, context);

    int64_t values[kMaxChannels];
    for (int i = 0; i < n; ++i)
        values[i] = i < nAB ? i + 1 : 0;
    applyNumbers(m_inRouting, inRouting, values, n, sender, context);

    // The sidechain run: the internal channels that carry the host's sidechain.
    int runStart = 0;
    int runEnd = 0;
    if (m_useSidechain)
    {
        const int m = nAB < n ? nAB : n;
        int64_t source[kMaxChannels];
        int64_t mute[kMaxChannels];
        if (m_sidechainLabelsPresent && nB > 0 && nA < n)
        {
            runStart = nA;
            runEnd = m;
            for (int i = 0; i < n; ++i)
            {
                if (i < nA)
                    source[i] = m - 1 == nA ? nA : i <= m - 1 - nA ? nA + i : i;
                else
                    source[i] = i < m ? i : 0;
                mute[i] = i >= nA && i < m ? 1 : 0;
            }
        }
        else
            for (int i = 0; i < n; ++i)
            {
                source[i] = i;
                mute[i] = 0;
            }
        applyNumbers(m_sidechain, sidechain, source, n, sender, context);
        applyNumbers(m_sidechainMute, sidechainMute, mute, n, sender, context);
    }

    for (int i = 0; i < n; ++i)
        values[i] = i < nAB && !(i >= runStart && i < runEnd) ? i + 1 : 0;
    applyNumbers(m_outRouting, outRouting, values, n, sender, context);

    for (int i = 0; i < n; ++i)
        values[i] = i < nAB ? 0 : i >> 1;
    applyNumbers(m_grouping, grouping, values, n, sender, context);
}

// A routing made for fewer channels (a stereo preset on a surround instance)
// leaves the host's further channels with no way in or out: digital silence on
// outputs the user never chose to mute. Each host channel whose input the
// routing takes nowhere and whose output it feeds from nowhere passes through a
// free internal channel of its own, in a group the routing does not use (so
// none of its processing applies). Channels the routing names either way are
// left as they are.
void CAudioChannelRouting::keepHostChannels(const void* sender, CAudioParamChangeContext& context,
                                            CAudioParamLock& inRouting, CAudioParamLock& outRouting,
                                            CAudioParamLock& grouping)
{
    const int n = m_channelCount;
    const int hostChannels = m_inputLabels.count() < n ? m_inputLabels.count() : n;
    int64_t in[kMaxChannels], out[kMaxChannels], group[kMaxChannels];
    bool used[kMaxChannels] = {};
    for (int i = 0; i < n; ++i)
    {
        in[i] = elementValue(m_inRouting, i, 0);
        out[i] = elementValue(m_outRouting, i, 0);
        group[i] = elementValue(m_grouping, i, 0);
    }
    for (int i = 0; i < n; ++i)
    {
        if (in[i] >= 1 && in[i] <= n)
            used[in[i] - 1] = true;
        if (out[i] >= 1 && out[i] <= n)
            used[out[i] - 1] = true;
    }
    bool groupUsed[kGroupNameCount] = {};
    for (int k = 0; k < n; ++k)
        if (used[k] && group[k] >= 0 && group[k] < kGroupNameCount)
            groupUsed[group[k]] = true;
    int spare = kGroupNameCount - 1;
    for (int g = kGroupNameCount - 1; g >= 0; --g)
        if (!groupUsed[g])
            spare = g;

    bool changed = false;
    for (int i = 0; i < hostChannels; ++i)
    {
        if (in[i] != 0 || out[i] != 0)
            continue;
        int k = used[i] ? -1 : i;
        for (int j = 0; j < n && k < 0; ++j)
            if (!used[j])
                k = j;
        if (k < 0)
            break;
        used[k] = true;
        in[i] = out[i] = k + 1;
        group[k] = spare;
        changed = true;
    }
    if (!changed)
        return;
    applyNumbers(m_inRouting, inRouting, in, n, sender, context);
    applyNumbers(m_outRouting, outRouting, out, n, sender, context);
    applyNumbers(m_grouping, grouping, group, n, sender, context);
}

bool CAudioChannelRouting::isAutomaticLayout() const
{
    const int n = m_channelCount;

    if (m_useMidSide)
        for (int i = 0; i < n; ++i)
            if (elementValue(m_msPairs, i, -1) != 0)
                return false;

    if (!isFirstGroupName(m_groupNames->getString(0, 0)))
        return false;
    for (int g = 2; g <= kGroupNameCount; ++g)
        if (!isNumberedGroupName(m_groupNames->getString(0, g - 1), g))
            return false;

    // The channels that carry a sidechain input: one contiguous run or none.
    int runStart = -1;
    int runCount = 0;
    if (m_useSidechain)
    {
        for (int i = 0; i < n; ++i)
        {
            if (elementValue(m_sidechainMute, i, 0) == 0)
                continue;
            if (runStart < 0)
                runStart = i;
            else if (runStart + runCount != i)
                return false;
            ++runCount;
        }
        if (runCount > 0 && !m_sidechainLabelsPresent)
            return false;
        if (runCount == 0)
            for (int i = 0; i < n; ++i)
                if (elementValue(m_sidechain, i, -1) != i)
                    return false;
    }
    const auto inRun = [&](int i)
    {
        return runCount > 0 && i >= runStart && i < runStart + runCount;
    };

    // Input i + 1 on channel i up to the routed count T, nothing after it.
    int routed = 0;
    while (routed < n && elementValue(m_inRouting, routed, 0) == routed + 1)
        ++routed;
    for (int i = routed; i < n; ++i)
        if (elementValue(m_inRouting, i, 0) != 0)
            return false;
    for (int i = 0; i < n; ++i)
    {
        const int64_t expected = inRun(i) ? 0 : elementValue(m_inRouting, i, 0);
        if (elementValue(m_outRouting, i, 0) != expected)
            return false;
    }

    for (int i = 0; i < n; ++i)
        if (elementValue(m_grouping, i, -1) != (i < routed ? 0 : i >> 1))
            return false;

    if (runCount > 0)
    {
        if (runStart != routed - runCount)
            return false;
        for (int i = runStart; i < runStart + runCount; ++i)
            if (elementValue(m_sidechain, i, -1) != i)
                return false;
        for (int i = 0; i < runStart; ++i)
        {
            const int64_t expected = runCount == 1 ? runStart : i < runCount ? runStart + i : i;
            if (elementValue(m_sidechain, i, -1) != expected)
                return false;
        }
    }
    return true;
}

void CAudioChannelRouting::importChannelLabels(CAudioParamUndo* undo)
{
    if (!m_collector)
        return;
    CAudioParam* param = m_collector->getParam(CString(kInChannelNames));
    // The labels are copied before the parameter is locked: the routing mutex is
    // never taken inside a parameter lock, as a rebuild takes them the other way.
    CObjArray<CString> labels;
    const void* sender = nullptr;
    {
        CScopedLock<CMutex> guard(m_mutex);
        for (int i = 0; i < m_inputLabels.count(); ++i)
            labels.add(m_inputLabels[i]);
        for (int j = 0; j < m_sidechainLabels.count(); ++j)
            labels.add(m_sidechainLabels[j]);
        sender = m_sender;
    }
    CAudioParamLock lock(param);
    if (!holdsTexts(param) || labels.count() == 0)
        return;
    const int stored = param->values.groupCount() > 0 ? param->values.elementCount(0) : 0;
    bool equal = stored >= labels.count();
    for (int i = 0; equal && i < labels.count(); ++i)
        equal = param->getString(0, i) == labels[i];
    if (equal)
        return;

    CAudioParamUndoData* entry = undo ? new CAudioParamUndoData : nullptr;
    if (entry)
        entry->name = kImportUndoName;
    CAudioParamChangeContext context{entry, nullptr, false};
    applyTexts(param, lock, labels, sender, context);
    // Stepping through the history locks parameters inside the history mutex, so
    // the entry is pushed once the parameter is released.
    lock.release();
    if (entry)
        undo->push(entry);
}

} // namespace zun
