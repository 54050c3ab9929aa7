/*
 * Divides the input among frequency bands and runs one copy of the defined process for each.
 * update() works out the band count, fits the wiring of the standing bands to the current ports,
 * adds or removes bands at the end of the list and rebuilds the flat run list that process(),
 * reset() and unlink() walk. That list borrows its pointers, so a change to the bands has to be
 * followed by a rebuild before the next process(). New bands are wired from m_portFlags, which
 * update() therefore fills first. While a preparer attends, removed pieces are retired through the
 * spare's hand-off instead of being deleted here.
 */
#include "Audio/Graph/CAudioProcessMB.h"

#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CGraphPreparer.h"

#include <algorithm>
#include <cmath>

namespace zun
{

namespace
{

// Grows the array with nulls up to i, so a port id can index it directly. The returned reference
// lasts until the same array grows again.
CAudioProcessBase*& slotAt(CArray<CAudioProcessBase*>& array, uint32_t i)
{
    while (array.count() <= int(i))
        array.add(nullptr);
    return array[int(i)];
}

// Reads without growing, so looking into the previous band leaves its lists as they are.
CAudioProcessBase* at(const CArray<CAudioProcessBase*>& array, uint32_t i)
{
    return int(i) < array.count() ? array[int(i)] : nullptr;
}

// A null on either side makes no link, so a process that failed to build needs no check at the
// call sites.
void link(CAudioProcessBase* from, CAudioProcessBase* to, uint32_t port)
{
    if (from && to)
        from->addInputLink(to, port, 0);
}

void cut(CAudioProcessBase* from, CAudioProcessBase* to, uint32_t port)
{
    if (from && to)
        from->removeInputLink(to, port, 0);
}

// Null both for an empty attribute and for a path that finds nothing. For "multiband-hp" that null
// selects the other wiring in addBandPort.
const CAudioProcessDefBase* namedDef(const CAudioProcessDefBase* def, const char* attr)
{
    const CString& path = def->getAttrString(attr);
    if (path.isEmpty())
        return nullptr;
    CObject* o = def->findObject(path);
    return o ? objectAs<CAudioProcessDefBase>(o) : nullptr;
}

} // namespace

// The copy of the next band, made before it is wanted.
class CBandSpare : public CKeyedGraphBuild
{
public:
    // Frees a module that was not used. appendBand nulls the pointer when it moves the module into
    // a band, so it is not deleted twice.
    ~CBandSpare() override { delete module; }

    CAudioProcessBase* module = nullptr; // null when the factory failed
};

class CBandSpareRequest : public CGraphBuildRequest<CBandSpare>
{
public:
    CBandSpareRequest(const CAudioProcessDefBase* def, const CString& modName, CAudioProcessContext* context,
                      uint32_t group, CAudioBufferPool* pool)
        : m_def(def)
        , m_modName(modName)
        , m_context(context)
        , m_group(group)
        , m_pool(pool)
    {
    }

protected:
    // The key is the index of the band the copy is for, and becomes the element it reads. A failed
    // build still returns a spare, with a null module; appendBand accepts that and does not try
    // again inline.
    CBandSpare* build(int64_t key) override
    {
        auto* spare = new CBandSpare;
        if (CError* e = m_def->createInstance(&spare->module, &m_modName, m_context, m_group, uint32_t(key),
                                              m_pool, true, true))
        {
            // As the rebuild does: a band process that failed is skipped.
            reportAndDeleteErrors(e);
            delete spare->module;
            spare->module = nullptr;
        }
        return spare;
    }

private:
    // The definition, the context and the pool are borrowed, so they have to outlive the request.
    const CAudioProcessDefBase* m_def;
    // The spare's module keeps a pointer to it: the process lets go of the request after its bands.
    CString m_modName;
    CAudioProcessContext* m_context;
    uint32_t m_group;
    CAudioBufferPool* m_pool;
};

// Deletes without unlinking anything first; takeDownLast cuts the links before it lets a band go.
CAudioProcessMB::CBand::~CBand()
{
    delete module;
    for (CAudioProcessBase* p : highPass)
        delete p;
    for (CAudioProcessBase* p : lowPass)
        delete p;
    for (CAudioProcessBase* p : pre)
        delete p;
}

CAudioProcessMB::CAudioProcessMB() noexcept
{
    isLeaf = false;
}

CAudioProcessMB::~CAudioProcessMB()
{
    m_runList.clear();
    for (int i = m_bands.count() - 1; i >= 0; --i)
        delete m_bands[i];
}

bool CAudioProcessMB::isPassThrough(uint32_t port) const noexcept
{
    return isPassThroughPort(m_passThrough, port);
}

CError* CAudioProcessMB::init()
{
    if (definition->multibandFreqParam->isEmpty())
        return passError(raiseError("@zunstr_CAudioProcessMB_init_NoMBFreqParamDefined No "
                                    "'multiband-freq-param' attribute defined."),
                         processName());
    if (definition->multibandCountParam->isEmpty())
        return passError(raiseError("@zunstr_CAudioProcessMB_init_NoMBCountParamDefined No "
                                    "'multiband-count-param' attribute defined."),
                         processName());
    // The masks bound here and for the count are what update() tests to see whether a parameter
    // calls for a rebuild.
    bindParam(CAudioProcessDefBaseInit::resolvePath(*definition->multibandFreqParam, processName()),
              &m_freqValue, &m_freqMask, false, true);
    bindParam(CAudioProcessDefBaseInit::resolvePath(*definition->multibandCountParam, processName()),
              &m_countValue, &m_countMask, false, false);
    m_runList.clear();
    m_preDef = namedDef(definition, "multiband-pre");
    CAudioProcessDefBase* lp = nullptr;
    // An error from this lookup ends init, whereas a "multiband-pre" or "multiband-hp" that is not
    // found just leaves its pointer null.
    if (CError* e = const_cast<CAudioProcessDefBase*>(definition)
                        ->findObjectByAttr(lp, CString("multiband-lp"), true))
        return passError(e, processName());
    m_lpDef = lp;
    m_hpDef = namedDef(definition, "multiband-hp");
    m_lpName = processName() + ".lp";
    m_hpName = processName() + ".hp";
    m_preName = processName() + ".pre";
    m_modName = processName() + ".mod";
    readPassThroughPorts(definition->getAttrString("multiband-pt-ports"), 0, m_passThrough);
    // Without a preparer or an environment the hand-off stays unattached and every band is built
    // inline. The isAttached test keeps a repeated init from attaching a second request.
    if (context && context->preparer && context->env && !m_spare.isAttached())
        m_spare.attach(new CBandSpareRequest(definition, m_modName, context, groupIndex, pool),
                       context->preparer);
    return nullptr;
}

bool CAudioProcessMB::isAttended() const noexcept
{
    // The order matters: init attaches only when the context and its preparer exist, so the first
    // test guards the dereference.
    return m_spare.isAttached() && context->preparer->isAttended();
}

void CAudioProcessMB::dispose(CRetiredPiece* piece) noexcept
{
    if (isAttended())
        m_spare.retire(piece);
    else
        delete piece;
}

// Unlinks at once, because the deletion may come later on another thread while the neighbours keep
// running. The slot is nulled so that the next run list leaves it out.
void CAudioProcessMB::destroy(CAudioProcessBase*& p) noexcept
{
    if (!p)
        return;
    p->unlink();
    if (isAttended())
        m_spare.retire(new CRetiredObject<CAudioProcessBase>(p));
    else
        delete p;
    p = nullptr;
}

void CAudioProcessMB::wantSpare() noexcept
{
    if (!m_spare.isAttached())
        return;
    m_spare.dropStale();
    m_spare.finish();
    m_spareUnasked = false;
    // Band indices start at 0, so with 3 bands standing the next one is 3. It is recorded even at
    // kMaxBands, where nothing is asked for, so that update() does not come back here until the
    // count changes.
    m_spareFor = m_bands.count();
    if (m_bands.count() >= kMaxBands)
        return;
    // Asked for once a main thread attends.
    m_spareUnasked = !m_spare.begin(m_spareFor);
}

void CAudioProcessMB::reset() noexcept
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase* p : m_runList)
        p->reset();
}

void CAudioProcessMB::unlink()
{
    for (CAudioProcessBase* p : m_runList)
        p->unlink();
    CAudioProcessBase::unlink();
}

// Returns at least 1, even when the count parameter asks for 0: a single band needs no crossover.
int32_t CAudioProcessMB::usableBands() const noexcept
{
    int32_t wanted = 1;
    if (m_countValue && m_countValue->isFormatted())
    {
        const int g = m_countValue->format().singleGroup ? 0 : int(groupIndex);
        const double v = m_countValue->getValue(g, 0, 0, 1.0);
        // The comparisons come before the cast so that no value outside the integer range reaches
        // it. NaN and negatives give 0, 2.5 gives 3, and 32 or more gives kMaxBands.
        wanted = !(v > 0) ? 0 : v >= kMaxBands ? kMaxBands : int32_t(std::floor(v + 0.5));
    }
    CArray<double> freqs;
    if (m_freqValue && m_freqValue->isFormatted())
    {
        const int g = m_freqValue->format().singleGroup ? 0 : int(groupIndex);
        int n = m_freqValue->elementCount(g);
        // With no elements set, the number of crossovers comes from the defaults: 6 values at 2
        // per element make 3. The max keeps the divisor from being zero.
        if (n == 0)
            n = m_freqValue->defaultValueCount() / std::max(m_freqValue->valuesPerElement(), 1);
        for (int e = 0; e < n && e < kMaxBands; ++e)
            freqs.add(m_freqValue->getValue(g, e, 0, 0.0));
    }
    int32_t b = 1;
    // A count of b needs b - 1 crossovers, each below half the sample rate and not lower than the
    // one before. With 200, 2000 and 30000 Hz at 48000 Hz and 4 bands wanted, b reaches 3 and
    // stops, as 30000 is not below 24000. A NaN crossover fails the comparisons and stops the
    // count too.
    while (b - 1 < freqs.count() && b < wanted && freqs[b - 1] < sampleRate / 2 &&
           freqs[b - 1] >= (b == 1 ? 0.0 : freqs[b - 2]))
        ++b;
    return b;
}

void CAudioProcessMB::update() noexcept
{
    // A new format counts as a change because the sample rate limits the usable crossovers and the
    // ports may differ.
    if (!formatChanged && m_freqMask == 0 && m_countMask == 0)
        return;
    const int32_t count = usableBands();
    m_portFlags.clear();
    uint32_t highest = 0;
    for (CAudioProcessPort* p : m_ports)
        highest = std::max(highest, p->id);
    // One flag per id up to the highest, gaps included: ports 0 and 2 give 1, 0, 1.
    for (uint32_t i = 0; i <= highest; ++i)
        m_portFlags.add(0);
    for (CAudioProcessPort* p : m_ports)
        m_portFlags[int(p->id)] = 1;
    for (int b = m_bands.count() - 1; b >= 0; --b)
        syncBandPorts(*m_bands[b], b == m_bands.count() - 1, m_portFlags);
    setBandCount(count);
    rebuildRunList();
    if (m_bands.count() != m_spareFor)
        wantSpare();
}

// Wires or unwires just the ports whose flag differs from the band's own record, so an empty flags
// array takes everything down. isLast has to be the role the band was wired in, because the links
// to cut depend on it. A band holding 1, 0, 1 that is given 1, 1 gains port 1 and loses port 2.
void CAudioProcessMB::syncBandPorts(CBand& band, bool isLast, const CArray<uint8_t>& flags)
{
    const int n = std::max(band.flags.count(), flags.count());
    for (int i = 0; i < n; ++i)
    {
        if (i < flags.count())
        {
            if (i < band.flags.count())
            {
                if (band.flags[i] == flags[i])
                    continue;
                band.flags[i] = flags[i];
                if (flags[i])
                    addBandPort(band, uint32_t(i), isLast);
                else
                    removeBandPort(band, uint32_t(i), isLast);
            }
            else
            {
                band.flags.add(flags[i]);
                if (flags[i])
                    addBandPort(band, uint32_t(i), isLast);
            }
        }
        else if (band.flags[i])
        {
            band.flags[i] = 0;
            removeBandPort(band, uint32_t(i), isLast);
        }
    }
    // Drops trailing zeros, so the record ends at the highest wired port; the filter lists are
    // then brought to the same length.
    int length = band.flags.count();
    while (length > 0 && !band.flags[length - 1])
        --length;
    band.flags.setCountUninitialised(length);
    for (CArray<CAudioProcessBase*>* list : {&band.pre, &band.lowPass, &band.highPass})
    {
        // A list that was never used stays empty instead of being padded with nulls.
        if (list->count() == 0)
            continue;
        while (list->count() > length)
        {
            destroy((*list)[list->count() - 1]);
            list->removeAt(list->count() - 1);
        }
        while (list->count() < length)
            list->add(nullptr);
    }
}

void CAudioProcessMB::addBandPort(CBand& band, uint32_t port, bool isLast)
{
    CAudioProcessBase* module = band.module;
    // A pass-through port, or the only band there is, takes the input directly with no filter
    // between.
    if (isPassThrough(port) || (band.index == 0 && isLast))
    {
        if (module)
            addOutputLink(port, module, port);
        return;
    }
    CAudioProcessBase* previousHp =
        band.index > 0 ? at(m_bands[int(band.index) - 1]->highPass, port) : nullptr;
    // In a cascade the last band has no filter of its own: it takes what the previous band's high
    // pass leaves. Of three bands, band 2 reads the high pass of band 1.
    if (m_hpDef && isLast)
    {
        link(previousHp, module, port);
        return;
    }
    CAudioProcessBase*& lp = slotAt(band.lowPass, port);
    createBandProcess(m_lpDef, m_lpName, lp, band.index);
    // Without a high pass the bands stand side by side: each filter reads the wrapper's input and
    // feeds its own module, the last band included.
    if (!m_hpDef)
    {
        if (lp)
            addOutputLink(port, lp, 0);
        link(lp, module, port);
        return;
    }
    // lp and hp refer into different arrays, so growing this one does not invalidate lp.
    CAudioProcessBase*& hp = slotAt(band.highPass, port);
    createBandProcess(m_hpDef, m_hpName, hp, band.index);
    if (band.index == 0)
    {
        if (lp)
            addOutputLink(port, lp, 0);
        if (hp)
            addOutputLink(port, hp, 0);
    }
    else
    {
        // Both filters split what the band below left over, which is how the cascade narrows from
        // band to band.
        link(previousHp, lp, 0);
        link(previousHp, hp, 0);
    }
    if (m_preDef)
    {
        CAudioProcessBase*& pre = slotAt(band.pre, port);
        createBandProcess(m_preDef, m_preName, pre, band.index);
        link(lp, pre, 0);
        link(pre, module, port);
    }
    else
        link(lp, module, port);
}

// Mirrors the cases of addBandPort and has to change together with it. It cuts links first and
// destroys the band's filters for the port afterwards.
void CAudioProcessMB::removeBandPort(CBand& band, uint32_t port, bool isLast)
{
    CAudioProcessBase* module = band.module;
    if (isPassThrough(port))
    {
        if (module)
            removeOutputLink(port, module, port);
        return;
    }
    CAudioProcessBase* previousHp =
        band.index > 0 ? at(m_bands[int(band.index) - 1]->highPass, port) : nullptr;
    CAudioProcessBase*& lp = slotAt(band.lowPass, port);
    if (m_hpDef)
    {
        if (isLast)
        {
            if (band.index == 0 && module)
                removeOutputLink(port, module, port);
            else
                cut(previousHp, module, port);
            return;
        }
        CAudioProcessBase*& hp = slotAt(band.highPass, port);
        if (band.index == 0)
        {
            if (lp)
                removeOutputLink(port, lp, 0);
            if (hp)
                removeOutputLink(port, hp, 0);
        }
        else
        {
            cut(previousHp, lp, 0);
            cut(previousHp, hp, 0);
        }
        if (CAudioProcessBase*& pre = slotAt(band.pre, port))
        {
            cut(lp, pre, 0);
            cut(pre, module, port);
            destroy(pre);
        }
        else
            cut(lp, module, port);
        destroy(hp);
    }
    else
    {
        if (band.index == 0 && isLast)
        {
            if (module)
                removeOutputLink(port, module, port);
            return;
        }
        if (lp)
            removeOutputLink(port, lp, 0);
        cut(lp, module, port);
    }
    destroy(lp);
}

// The new process may keep the address of bandName, as the spare's module does, so pass a member
// string and not a temporary.
void CAudioProcessMB::createBandProcess(const CAudioProcessDefBase* def, const CString& bandName,
                                        CAudioProcessBase*& slot, uint32_t element)
{
    if (CError* e = def->createInstance(&slot, &bandName, context, groupIndex, element, pool, true, true))
    {
        // A band process that failed is skipped: it gets no links and does not run.
        reportAndDeleteErrors(e);
        delete slot;
        slot = nullptr;
    }
}

// wiredAsLast tells how the band was wired, not where it stands now. The run list still names the
// removed processes afterwards, so nothing may run until rebuildRunList.
void CAudioProcessMB::takeDownLast(bool wiredAsLast)
{
    CBand* band = m_bands[m_bands.count() - 1];
    const CArray<uint8_t> none{};
    syncBandPorts(*band, wiredAsLast, none);
    if (band->module)
    {
        removeForward(band->module);
        band->module->unlink();
    }
    dispose(band);
    m_bands.removeAt(m_bands.count() - 1);
}

void CAudioProcessMB::appendBand(bool isLast, CBandSpare* spare)
{
    auto* band = new CBand;
    // The index is taken before the band joins the list, so it equals the band's position;
    // addBandPort relies on that to find the band below at index - 1.
    band->index = uint32_t(m_bands.count());
    m_bands.add(band);
    if (spare)
    {
        band->module = spare->module;
        spare->module = nullptr;
        // Made on the main thread, so deleted there.
        m_spare.retire(spare);
        ++m_handedOver;
    }
    else
    {
        createBandProcess(definition, m_modName, band->module, band->index);
        ++m_builtInline;
    }
    syncBandPorts(*band, isLast, m_portFlags);
    if (band->module)
        addForward(band->module);
}

// Bands come and go at the end only. The count passed in is at least 1, as usableBands guarantees.
void CAudioProcessMB::setBandCount(int32_t count)
{
    const int32_t current = m_bands.count();
    if (current == count)
        return;
    // Growing a cascade from 2 to 3 takes down band 1, then appends band 1 with filters and band 2
    // as the last. Side-by-side bands need this only when growing from 1, whose single band had no
    // filter.
    if (count > current)
    {
        // The last band is wired differently: rebuilt when it stops being last.
        if (current == 1 || (m_hpDef && current >= 1))
            takeDownLast(true);
        // One more band is what the spare was made for.
        CBandSpare* spare = count == current + 1 && isAttended() ? m_spare.take(current) : nullptr;
        // current still holds the count from before the take-down, which is the index the spare
        // was made for. A band rebuilt below it is therefore built inline.
        while (m_bands.count() < count)
            appendBand(m_bands.count() == count - 1, m_bands.count() == current ? spare : nullptr);
        return;
    }
    // Going from 4 to 2, a cascade keeps 1 band and appends band 1 again as the last, while
    // side-by-side bands simply keep 2. Going to 1 keeps none, since band 0 has to be wired
    // without filters.
    const int32_t keep = (count < 2 || m_hpDef) ? count - 1 : count;
    // Only the first band taken down was wired as the last one.
    for (bool first = true; m_bands.count() > std::max(keep, 0); first = false)
        takeDownLast(first);
    if (count == 1 || m_hpDef)
        appendBand(true, nullptr);
}

// The order is the order of processing: filters before the module they feed, and lower bands
// first, because a cascade's filters read the high pass of the band below.
void CAudioProcessMB::rebuildRunList()
{
    m_runList.clear();
    for (CBand* band : m_bands)
    {
        for (CArray<CAudioProcessBase*>* list : {&band->lowPass, &band->pre, &band->highPass})
            for (CAudioProcessBase* p : *list)
                if (p)
                    m_runList.add(p);
        if (band->module)
            m_runList.add(band->module);
    }
}

void CAudioProcessMB::process() noexcept
{
    gatherInputs();
    // Repeats a request that could not be placed earlier because no main thread attended.
    if (m_spareUnasked && isAttended())
        wantSpare();
    releaseInputs();
    for (CAudioProcessBase* p : m_runList)
        p->process();
}

} // namespace zun
