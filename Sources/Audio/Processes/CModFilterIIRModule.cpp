#include "Audio/Processes/CModFilterIIRModule.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/KORVA/CKORVAContextTable.h"
#include "Audio/KORVA/CKORVAKernelRecord.h"
#include "Audio/Processes/FilterModuleSetup_p.h"
#include "Core/Objects/CObject.h"

#include <algorithm>
#include <cmath>

namespace zun
{
namespace
{

bool isIirDesignParameter(const CString& name)
{
    return !(name == "count" || name == "index" || name == "points");
}

// A general biquad whose numerator is its denominator: no filter at all (a bell
// or shelf at unity gain), though its recursion would still round.
bool isFlatStage(const CAudioFilterStage& stage) noexcept
{
    const CKORVAKernelRecord* p = stage.kernelSet ? stage.kernelSet->process : nullptr;
    if ((p != &g_korvaFltBiqCommon && p != &g_korvaOstrelBiqCommon) || stage.first.count() != 3 ||
        stage.second.count() != 2)
        return false;
    return stage.first[0] == 1.0 && stage.first[1] == stage.second[0] && stage.first[2] == stage.second[1];
}

bool isFlat(const CAudioFilterDesign& design) noexcept
{
    for (const CAudioFilterStage* stage : design.stages)
        if (!isFlatStage(*stage))
            return false;
    return true;
}

} // namespace

CModFilterIIRModule::~CModFilterIIRModule()
{
    dropDesign();
    releaseSections(0);
}

void CModFilterIIRModule::registerParams()
{
    bindParam(0, m_index);
}

void CModFilterIIRModule::init()
{
    if (m_firstInit)
    {
        m_firstInit = false;
        m_array = findGenArray(*this);
        CObject* def = owner ? owner->definitionObject() : nullptr;
        m_warmUpSeconds = def ? std::max(def->getAttrDouble("warm-up-length"), 0.0) : 0.0;
        bindDesignParams(*this, isIirDesignParameter, m_valueSlots, m_names, m_valuesChanged);
    }
    dropDesign();
    releaseSections(0);
    m_firstRun = true;
}

void CModFilterIIRModule::update()
{
    if (reinit)
    {
        dropDesign();
        releaseSections(0);
        m_firstRun = true;
    }
    checkDesign();
}

void CModFilterIIRModule::dropDesign() noexcept
{
    m_design.clear();
}

void CModFilterIIRModule::releaseSections(int from) noexcept
{
    for (int i = m_sections.count() - 1; i >= from; --i)
        CAudioBufferPool::release(m_sections[i].state);
    m_sections.setCountUninitialised(from < m_sections.count() ? from : m_sections.count());
}

void CModFilterIIRModule::checkDesign()
{
    for (const CAudioModuleParam& slot : m_valueSlots)
        if (!slot.storage || !slot.storage->isFormatted())
            return;
    if (!m_array)
        return;
    const int32_t index = paramInt(m_index, 0);
    bool redesign = false;
    // A fresh start or another generator steps (the terminal crossfades a
    // generator change); a value change fades to or from the plain input.
    bool snap = false;
    if (m_firstRun)
    {
        m_firstRun = false;
        m_currentIndex = index;
        m_generator = m_array->getGen(index);
        m_values.setCountUninitialised(m_valueSlots.count());
        for (int k = 0; k < m_valueSlots.count(); ++k)
            m_values[k] = paramValue(m_valueSlots[k], 0.0);
        redesign = true;
        snap = true;
    }
    else
    {
        if (index != m_currentIndex)
        {
            m_currentIndex = index;
            m_generator = m_array->getGen(index);
            dropDesign();
            releaseSections(0);
            redesign = true;
            snap = true;
        }
        for (int k = 0; k < m_valueSlots.count(); ++k)
        {
            const double v = paramValue(m_valueSlots[k], 0.0);
            if (v != m_values[k])
            {
                m_values[k] = v;
                redesign = true;
            }
        }
    }
    if (!m_generator)
    {
        dropDesign();
        releaseSections(0);
        m_wetPhase = m_wetTarget = 1.0;
        return;
    }
    if (redesign)
        rebuild(snap);
}

double* CModFilterIIRModule::coefficientBlock(const CAudioFilterStage& stage, uint32_t& n) noexcept
{
    n = uint32_t(stage.first.count() + stage.second.count());
    auto* block =
        static_cast<double*>(CAudioBufferPool::acquire(pool, int32_t((n ? n : 1) * sizeof(double))));
    int i = 0;
    for (double v : stage.first)
        block[i++] = v;
    for (double v : stage.second)
        block[i++] = v;
    return block;
}

void CModFilterIIRModule::rebuild(bool snap)
{
    dropDesign();
    const CAudioFilterValues values{uint32_t(m_values.count()), m_values.data()};
    const CAudioFilterGenParams params{&m_names, &values, nullptr};
    m_generator->generate(m_design, params, context, sampleRate);
    m_dryStep = 1.0 / double(std::max<int32_t>(1, korvaRampLength(kDryFadeSeconds, sampleRate)));
    // A flat design is no stage: the input passes untouched, which no section's
    // rounding does, and the filter fades to it as to any other.
    if (m_design.stages.count() > 0 && isFlat(m_design))
        dropDesign();
    if (m_design.stages.count() == 0)
    {
        // With no stage at all the signal passes: running sections fade out to
        // it and go when it is whole (process).
        if (snap || m_sections.count() == 0)
        {
            releaseSections(0);
            m_wetPhase = 0.0;
        }
        m_wetTarget = 0.0;
        return;
    }
    // Sections a shorter design no longer covers would go on filtering with stale
    // coefficients: they are released.
    releaseSections(m_design.stages.count());
    // Sections made below start from silence: from the plain input (a design
    // that had no stage) they fade in.
    if (snap)
        m_wetPhase = 1.0;
    m_wetTarget = 1.0;
    ++m_designs;
    for (const CAudioFilterStage* stage : m_design.stages)
    {
        if (!stage->kernelSet)
        {
            dropDesign();
            releaseSections(0);
            return;
        }
    }
    for (int i = 0; i < m_design.stages.count(); ++i)
    {
        const CAudioFilterStage& stage = *m_design.stages[i];
        const CKORVAKernelSet& set = *stage.kernelSet;
        uint32_t n = 0;
        double* block = coefficientBlock(stage, n);
        if (i == m_sections.count())
        {
            CIIRSection& s = m_sections.add();
            s = CIIRSection{CAudioBufferPool::acquire(pool, int32_t(set.stateSize)), set.init, set.update,
                            set.process, set.stateSize};
            context->runParamKernel(s.init, n, s.state, block, sampleRate);
        }
        else
        {
            context->runParamKernel(set.update, n, m_sections[i].state, block, sampleRate);
        }
        CAudioBufferPool::release(block);
    }
}

void CModFilterIIRModule::continueFrom(CAudioModule& previous) noexcept
{
    // A terminal makes modules of its one type only.
    const auto& p = static_cast<const CModFilterIIRModule&>(previous);
    m_changeAlone = p.m_values.count() == m_values.count();
    for (int k = 0; m_changeAlone && k < m_values.count(); ++k)
        m_changeAlone = p.m_values[k] == m_values[k];
}

int32_t CModFilterIIRModule::warmUpSamples() const noexcept
{
    if (m_warmUpSeconds <= 0.0 || m_sections.count() == 0 || !m_changeAlone)
        return 0;
    // What a start from rest lacks is the input's past seen through the impulse
    // response's tail, so the warm-up lasts until that tail has fallen
    // kWarmUpDecayDb under the response's peak: the cascade's impulse response
    // in plain arithmetic, twice (the peak, then the last sample over the bound).
    struct Section
    {
        double b0, b1, b2, a1, a2;
    };
    Section sections[kKORVAChainMaxSections];
    int count = 0;
    for (const CAudioFilterStage* stage : m_design.stages)
    {
        const CArray<double>& b = stage->first;
        const CArray<double>& a = stage->second;
        if (count == int(kKORVAChainMaxSections))
            break;
        if (b.count() == 3 && a.count() == 2)
            sections[count++] = Section{b[0], b[1], b[2], a[0], a[1]};
        else if (b.count() == 2 && a.count() == 1)
            sections[count++] = Section{b[0], b[1], 0.0, a[0], 0.0};
    }
    // Each pass ends early once the sections hold next to nothing (1e-9 of the
    // bound's scale): nothing after can come near the bound.
    const auto respond = [&](int32_t length, double scale, auto&& take)
    {
        double state[kKORVAChainMaxSections][4] = {};
        for (int32_t n = 0; n < length; ++n)
        {
            double v = n == 0 ? 1.0 : 0.0, held = 0.0;
            for (int i = 0; i < count; ++i)
            {
                const Section& q = sections[i];
                double* z = state[i]; // x1, x2, y1, y2
                const double y = q.b0 * v + q.b1 * z[0] + q.b2 * z[1] - q.a1 * z[2] - q.a2 * z[3];
                z[1] = z[0], z[0] = v, z[3] = z[2], z[2] = y;
                v = y;
                held = std::max({held, std::fabs(z[0]), std::fabs(z[1]), std::fabs(z[2]), std::fabs(z[3])});
            }
            take(n, std::fabs(v));
            if (n > 0 && held < 1e-9 * scale)
                break;
        }
    };
    const auto most = int32_t(std::ceil(m_warmUpSeconds * sampleRate));
    double top = 0.0;
    respond(most, 1.0, [&](int32_t, double v) { top = std::max(top, v); });
    if (!std::isfinite(top))
        return most;
    const double bound = top * std::pow(10.0, -kWarmUpDecayDb / 20.0);
    int32_t last = -1;
    respond(most, bound, [&](int32_t n, double v) { last = v > bound ? n : last; });
    return std::min(last + 1, most);
}

void CModFilterIIRModule::reset()
{
    // Whatever fade ran is over: at its end.
    m_wetPhase = m_wetTarget;
    if (m_wetTarget == 0.0)
        releaseSections(0);
    for (int i = 0; i < m_design.stages.count() && i < m_sections.count(); ++i)
    {
        const CAudioFilterStage& stage = *m_design.stages[i];
        CIIRSection& s = m_sections[i];
        if (CAudioBufferPool::capacity(s.state) < int32_t(s.stateSize))
        {
            CAudioBufferPool::release(s.state);
            s.state = CAudioBufferPool::acquire(pool, int32_t(s.stateSize));
        }
        uint32_t n = 0;
        double* block = coefficientBlock(stage, n);
        context->runParamKernel(s.init, n, s.state, block, sampleRate);
        CAudioBufferPool::release(block);
    }
}

void CModFilterIIRModule::process()
{
    if (m_runDone)
    {
        passInput(0, inputs[0]);
        return;
    }
    if (m_sections.count() == 0)
    {
        passInput(0, inputs[0]);
        return;
    }
    // The input is not ours to write: the first section writes a buffer of its
    // own, and the sections after it work in place there (the recursive kernels
    // read each sample before they write it).
    auto* out = static_cast<double*>(
        CAudioBufferPool::acquire(pool, int32_t((blockLength ? blockLength : 1) * sizeof(double))));
    // A fade to or from the plain input mixes this module's own output: it runs
    // no run of bands.
    const bool fading = m_wetPhase != 1.0 || m_wetTarget != 1.0;
    if (!(!fading && m_runNext && !m_runFollows && runChain(out, nullptr, nullptr)))
        runSections(out);
    if (fading)
        mixDry(out);
    outputs[0].buffer = out;
    // Faded out whole: the sections go, and the input passes from the next block.
    if (m_wetPhase == 0.0 && m_wetTarget == 0.0)
        releaseSections(0);
}

void CModFilterIIRModule::mixDry(double* out) noexcept
{
    const double* x = inputs[0]->buffer;
    for (uint32_t i = 0; i < blockLength; ++i)
    {
        if (m_wetPhase < m_wetTarget)
            m_wetPhase = std::min(m_wetTarget, m_wetPhase + m_dryStep);
        else if (m_wetPhase > m_wetTarget)
            m_wetPhase = std::max(m_wetTarget, m_wetPhase - m_dryStep);
        const double wet = 0.5 - 0.5 * std::cos(3.14159265358979323846 * m_wetPhase);
        out[i] = x[i] + wet * (out[i] - x[i]);
    }
}

bool CModFilterIIRModule::runsSteady() const noexcept
{
    if (m_wetPhase != 1.0 || m_wetTarget != 1.0)
        return false;
    for (const CIIRSection& s : m_sections)
        if (!korvaBiquadIsSteady(s.process, s.state))
            return false;
    return m_sections.count() > 0;
}

void CModFilterIIRModule::runSections(double* out) noexcept
{
    const double* previous = inputs[0]->buffer;
    for (int i = 0; i < m_sections.count(); ++i)
    {
        context->runSignalKernel(m_sections[i].process, blockLength, out, m_sections[i].state,
                                 const_cast<double*>(previous));
        previous = out;
    }
}

bool CModFilterIIRModule::runChain(double* outA, CModFilterIIRModule* other, double* outB) noexcept
{
    CKORVABiquadLink links[kKORVAChainMaxSections];
    uint32_t n = 0;
    const CModFilterIIRModule* b = other;
    for (const CModFilterIIRModule* a = this; a; a = a->m_runNext)
    {
        const int count = a->m_sections.count();
        if (count == 0 || n + uint32_t(count) > kKORVAChainMaxSections)
            return false;
        if (other && (!b || b->m_sections.count() != count))
            return false;
        for (int i = 0; i < count; ++i)
        {
            const CIIRSection& s = a->m_sections[i];
            if (other && b->m_sections[i].process != s.process)
                return false;
            links[n++] = CKORVABiquadLink{s.process, s.state, other ? b->m_sections[i].state : nullptr};
        }
        if (other)
            b = b->m_runNext;
    }
    if (other && b)
        return false;
    if (!korvaRunBiquadChain(links, n, blockLength, outA, inputs[0]->buffer, outB,
                             other ? other->inputs[0]->buffer : nullptr))
        return false;
    for (CModFilterIIRModule* f = m_runNext; f; f = f->m_runNext)
        f->m_runDone = true;
    if (other)
        for (CModFilterIIRModule* f = other->m_runNext; f; f = f->m_runNext)
            f->m_runDone = true;
    return true;
}

bool CModFilterIIRModule::processPair(CAudioModule& other) noexcept
{
    // canPair is set by this class only, so other is a filter module too.
    auto& b = static_cast<CModFilterIIRModule&>(other);
    // In a run of bands each channel goes its own way unless both lead a run.
    const bool leadsA = m_runNext && !m_runFollows, leadsB = b.m_runNext && !b.m_runFollows;
    const bool fading =
        m_wetPhase != 1.0 || m_wetTarget != 1.0 || b.m_wetPhase != 1.0 || b.m_wetTarget != 1.0;
    if (m_runDone || b.m_runDone || leadsA != leadsB || fading)
    {
        process();
        b.process();
        return true;
    }
    const int n = m_sections.count();
    if (n == 0 || b.m_sections.count() != n || b.blockLength != blockLength)
        return false;
    for (int i = 0; i < n; ++i)
        if (m_sections[i].process != b.m_sections[i].process)
            return false;
    const int32_t bytes = int32_t((blockLength ? blockLength : 1) * sizeof(double));
    auto* outA = static_cast<double*>(CAudioBufferPool::acquire(pool, bytes));
    auto* outB = static_cast<double*>(CAudioBufferPool::acquire(b.pool, bytes));
    if (leadsA)
    {
        if (runChain(outA, &b, outB))
        {
            outputs[0].buffer = outA;
            b.outputs[0].buffer = outB;
            return true;
        }
        // Chains of another shape on the two channels: each channel's own chain.
        if (runChain(outA, nullptr, nullptr))
        {
            outputs[0].buffer = outA;
            CAudioBufferPool::release(outB);
            b.process();
            return true;
        }
    }
    const double* previousA = inputs[0]->buffer;
    const double* previousB = b.inputs[0]->buffer;
    // One half-band section before a decimator: only the outputs it keeps.
    if (const int parity = owner ? owner->decimatedParity() : -1;
        parity >= 0 && n == 1 && b.owner == owner &&
        korvaRunHalfBandPairThinned(m_sections[0].process, blockLength, parity, outA, m_sections[0].state,
                                    previousA, outB, b.m_sections[0].state, previousB))
    {
        outputs[0].buffer = outA;
        b.outputs[0].buffer = outB;
        return true;
    }
    for (int i = 0; i < n;)
    {
        const CKORVAKernelRecord* record = m_sections[i].process;
        // Two sections of the same biquad record run in one pass.
        if (i + 1 < n && m_sections[i + 1].process == record)
        {
            void* const statesA[2] = {m_sections[i].state, m_sections[i + 1].state};
            void* const statesB[2] = {b.m_sections[i].state, b.m_sections[i + 1].state};
            if (korvaRunBiquadPair2(record, blockLength, outA, statesA, previousA, outB, statesB, previousB))
            {
                previousA = outA;
                previousB = outB;
                i += 2;
                continue;
            }
        }
        if (!korvaRunBiquadPair(record, blockLength, outA, m_sections[i].state, previousA, outB,
                                b.m_sections[i].state, previousB) &&
            !korvaRunHalfBandPair(record, blockLength, outA, m_sections[i].state, previousA, outB,
                                  b.m_sections[i].state, previousB))
        {
            // Neither kind: the kernels run alone (the records are the same).
            context->runSignalKernel(record, blockLength, outA, m_sections[i].state,
                                     const_cast<double*>(previousA));
            b.context->runSignalKernel(record, blockLength, outB, b.m_sections[i].state,
                                       const_cast<double*>(previousB));
        }
        previousA = outA;
        previousB = outB;
        ++i;
    }
    outputs[0].buffer = outA;
    b.outputs[0].buffer = outB;
    return true;
}

} // namespace zun
