/*
 * Binds a filter to its parameters and carries changes of its sources over to its destinations.
 * init turns names into parameters, attach registers the filter with each source, and run then
 * gathers references and locks for both sides and hands them to apply. The base apply asks
 * calcValues for one element at a time and sends the results on through applyChange, while derived
 * rules can replace either step. init has to succeed before attach, and the destructor undoes the
 * registration.
 */
#include "Audio/Params/CAudioParamFilter.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamInfo.h"

#include <new>

namespace zun
{

CAudioParamFilter::~CAudioParamFilter()
{
    if (!m_attached)
        return;
    // Every source stays locked until the filter is off all of them, so a change of one source,
    // which runs its filters under that source's lock, can't meet a half-removed filter.
    CAudioParamLock locks[kMaxParams];
    for (int i = 0; i < m_sources.count(); ++i)
        locks[i].take(m_sources[i]);
    for (CAudioParam* source : m_sources)
    {
        source->removeFilter(this);
        for (CAudioParam* other : m_sources)
            if (other != source)
                source->removeLockPeer(other);
    }
    for (int i = m_sources.count() - 1; i >= 0; --i)
        locks[i].release();
}

CError* CAudioParamFilter::init(CObject* def, CAudioParamCollector* collector,
                                const CObjArray<CString>& srcNames, const CObjArray<CString>& dstNames)
{
    m_def = def;
    m_collector = collector;
    // Counts are checked before any name is looked up. More parameters than the rule requires are
    // accepted, but no more than kMaxParams, the size of the fixed tables in attach, run and
    // apply.
    if (srcNames.count() < getRequiredSrcCount())
        return raiseError("@zunstr_CAudioParamFilter_init_NotEnoughSrcParams Not enough source parameters %1 "
                          "defined in the param filter (required %2).",
                          {CString(srcNames.count()), CString(getRequiredSrcCount())});
    if (srcNames.count() > kMaxParams)
        return raiseError(
            "@zunstr_CAudioParamFilter_init_TooManySrcParams Too many source parameters %1 defined "
            "in the param filter.",
            {CString(srcNames.count())});
    if (dstNames.count() < getRequiredDstCount())
        return raiseError(
            "@zunstr_CAudioParamFilter_init_NotEnoughDstParams Not enough destination parameters "
            "%1 defined in the param filter (required %2).",
            {CString(dstNames.count()), CString(getRequiredDstCount())});
    if (dstNames.count() > kMaxParams)
        return raiseError(
            "@zunstr_CAudioParamFilter_init_TooManyDstParams Too many destination parameters %1 "
            "defined in the param filter.",
            {CString(dstNames.count())});
    // Names are resolved into local lists first, so one that can't be found leaves the parameter
    // lists of an earlier init unchanged.
    CArray<CAudioParam*> sources, destinations;
    for (int side = 0; side < 2; ++side)
    {
        const CObjArray<CString>& names = side == 0 ? srcNames : dstNames;
        CArray<CAudioParam*>& params = side == 0 ? sources : destinations;
        for (int i = 0; i < names.count(); ++i)
        {
            CError* error = nullptr;
            CAudioParam* p = collector->getParamRemapped(names[i], &error);
            if (!p)
                return passError(error);
            params.add(p);
        }
    }
    m_sources.clear();
    m_destinations.clear();
    for (CAudioParam* p : sources)
        m_sources.add(p);
    for (CAudioParam* p : destinations)
        m_destinations.add(p);
    return nullptr;
}

void CAudioParamFilter::attach()
{
    // Sources of one filter are locked together from now on (see CAudioParamLock).
    for (CAudioParam* source : m_sources)
        for (CAudioParam* other : m_sources)
            if (other != source)
                source->addLockPeer(other);
    CAudioParamLock sourceLocks[kMaxParams];
    CAudioParamLock destinationLocks[kMaxParams];
    for (int i = 0; i < m_sources.count(); ++i)
        sourceLocks[i].take(m_sources[i]);
    for (int i = 0; i < m_destinations.count(); ++i)
        destinationLocks[i].take(m_destinations[i]);
    // Both sides are locked by now, and each source is given the lock already held on it.
    for (int i = 0; i < m_sources.count(); ++i)
        m_sources[i]->addFilter(this, &sourceLocks[i]);
    // Set only after registration, since the destructor skips its cleanup while this is false.
    m_attached = true;
    for (int i = m_destinations.count() - 1; i >= 0; --i)
        destinationLocks[i].release();
    for (int i = m_sources.count() - 1; i >= 0; --i)
        sourceLocks[i].release();
}

void CAudioParamFilter::run(CAudioParamLock* lock, const CAudioParamChange& change,
                            CAudioParamChangeContext& context)
{
    CAudioParamLock sourceLocks[kMaxParams];
    CAudioParamLock destinationLocks[kMaxParams];
    CParamRef sources[kMaxParams];
    CParamRef destinations[kMaxParams];
    // With no lock passed in, nothing counts as held and every parameter is locked here.
    CAudioParam* held = lock ? lock->param() : nullptr;
    const auto fill = [&](CArray<CAudioParam*>& params, CParamRef* refs, CAudioParamLock* locks)
    {
        for (int i = 0; i < params.count(); ++i)
        {
            CAudioParam* p = params[i];
            // The caller already holds the changing parameter, so its entry borrows that lock
            // instead of taking it. If the caller's lock is itself borrowed, the entry points at
            // the underlying one, which keeps the chain one step deep.
            if (p == held)
                locks[i].borrowed = lock->borrowed ? lock->borrowed : lock;
            else
                locks[i].take(p);
            refs[i] = CParamRef{p, p->info(), &p->values, &locks[i]};
            // A parameter without a format or information record ends the run before the rule sees
            // it; the locks taken so far are released as the tables go out of scope.
            if (!p->values.isFormatted() || !p->info())
                return false;
        }
        return true;
    };
    // The locks release themselves in reverse order of construction: the
    // destinations' table was built after the sources', and each table is
    // destroyed from its last element.
    if (!fill(m_sources, sources, sourceLocks))
        return;
    if (!fill(m_destinations, destinations, destinationLocks))
        return;
    // The rule gets a fresh context with a null first member; changes and immediate are carried
    // over from the caller.
    CAudioParamChangeContext ruleContext{nullptr, context.changes, context.immediate};
    apply(sources, destinations, change, ruleContext);
}

void CAudioParamFilter::apply(CParamRef* sources, CParamRef* destinations, const CAudioParamChange& change,
                              CAudioParamChangeContext& context)
{
    // A change of all groups is calculated from group 0 alone; the copies sent below keep the
    // original group, so the result still goes to all of them.
    const int g = change.group == CAudioParamChange::kAllGroups ? 0 : change.group;
    const int f = change.start;
    int n = change.count;
    // When the change ends the list, another source may reach further, and its remaining elements
    // need recalculating too. With start 2, count 1 and a longest source of 5 elements, 5 > 3
    // makes the count 3, covering elements 2 to 4.
    if (change.endsList)
    {
        int m = 0;
        for (int i = 0; i < m_sources.count(); ++i)
            m = m > sources[i].values->elementCount(g) ? m : sources[i].values->elementCount(g);
        if (m > f + n)
            n = m - f;
    }
    const int dstCount = m_destinations.count();
    CArray<double> gathered[kMaxParams];
    double out[kMaxParams] = {};
    for (int e = f; e < f + n; ++e)
    {
        const int c = calcValues(sources, g, e, out);
        // Destinations beyond the number calcValues reports keep the value they have, so the base
        // version, which returns 0, sends each one its own values back.
        for (int j = 0; j < dstCount; ++j)
            gathered[j].add(j < c ? out[j] : readValue(*destinations[j].values, g, e));
    }
    for (int j = 0; j < dstCount; ++j)
    {
        // The copy keeps the group, start, end-of-list flag and sender of the cause; only the
        // count, format and values are replaced.
        CAudioParamChange d = change;
        d.count = n;
        d.setFormat(destinations[j].info->format());
        d.values = n > 0 ? gathered[j].data() : nullptr;
        destinations[j].param->applyChange(d, destinations[j].lock, context);
    }
}

int CAudioParamFilter::calcValues(CParamRef*, int, int, double*)
{
    return 0;
}

void CAudioParamFilter::writeValue(CParamRef& destination, int32_t group, double value,
                                   const CAudioParamChange& cause, CAudioParamChangeContext& context)
{
    CAudioParamChange d;
    d.group = group;
    d.start = 0;
    d.count = 1;
    d.endsList = true;
    d.sender = cause.sender;
    d.setFormat(destination.info->format());
    // This points at the by-value argument, so it is valid only until this call returns.
    d.values = &value;
    destination.param->applyChange(d, destination.lock, context);
}

double CAudioParamFilter::readValue(const CAudioParamStorage& values, int group, int element)
{
    return values.getValue(group, element, 0, 0.0);
}

} // namespace zun
