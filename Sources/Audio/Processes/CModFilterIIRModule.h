// "audio:modFilterIIR": one channel through a cascade of recursive sections that
// a generator of the definition's "gen-array" designs. Id 0 selects the
// generator; every other bound parameter (except "count", "index", "points") is a
// design value under its parameter name. Value changes glide inside the update
// kernels; a change of generator restarts the sections from silence.
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Processes/CAudioModule.h"

namespace zun
{

class CAudioFilterGenArray;
struct CKORVAKernelRecord;

class CModFilterIIRModule : public CAudioModule
{
public:
    struct CIIRSection
    {
        void* state; // pooled, owned
        const CKORVAKernelRecord* init;
        const CKORVAKernelRecord* update;
        const CKORVAKernelRecord* process;
        uint32_t stateSize;
    };

    CModFilterIIRModule() noexcept { canPair = true; }
    ~CModFilterIIRModule() override;

    void init() override;
    void update() override;
    void reset() override;
    void process() override;
    // Two channels whose cascades run the same biquad kernels, section by section.
    bool processPair(CAudioModule& other) noexcept override;
    void registerParams() override;

    // \name Runs of bands in series (set by the band stack for one sub-block)
    // next's sections run right after this module's, in the same pass, and next
    // then hands on its input, which is already its output. Audio thread; the stack
    // clears the links after the sub-block (leaveRun), before any module can go.
    void joinRun(CModFilterIIRModule* next) noexcept
    {
        m_runNext = next;
        next->m_runFollows = true;
    }
    // Whether every section could run in a chain now (at least one, no ramp).
    bool runsSteady() const noexcept;
    // Whether this module's sections ran in an earlier module's pass.
    bool leaveRun() noexcept
    {
        const bool done = m_runDone;
        m_runNext = nullptr;
        m_runFollows = false;
        m_runDone = false;
        return done;
    }
    // Whether this module is in no run now (neither leads nor follows one).
    bool isOutsideRuns() const noexcept { return !m_runNext && !m_runFollows; }
    CModFilterIIRModule* runNext() const noexcept { return m_runNext; }
    // The band stack's list of the runs it linked for one sub-block, through
    // their first modules, so that it unlinks exactly those whatever changed in
    // the meantime.
    CModFilterIIRModule* nextRunHead = nullptr;

    int sectionCount() const noexcept { return m_sections.count(); }
    const CIIRSection& section(int i) const noexcept { return m_sections[i]; }
    const CTreeMap<CString, int>& names() const noexcept { return m_names; }
    int32_t currentIndex() const noexcept { return m_currentIndex; }
    CAudioFilterGen* generator() const noexcept { return m_generator; }
    int designCount() const noexcept { return m_designs; }

private:
    // Runs the sections of this module and of the modules linked after it (with
    // other's, when given, on the second channel) into the outputs; false, and no
    // state touched, where the chain kernel does not take them.
    bool runChain(double* outA, CModFilterIIRModule* other, double* outB) noexcept;
    void runSections(double* out) noexcept;
    void dropDesign() noexcept;
    void releaseSections(int from) noexcept;
    void checkDesign();
    void rebuild();
    // A pooled block with the stage's first list then its second list.
    double* coefficientBlock(const CAudioFilterStage& stage, uint32_t& n) noexcept;

    CAudioModuleParam m_index;
    bool m_firstInit = true;
    CAudioFilterGenArray* m_array = nullptr;
    CTreeMap<CString, int> m_names;
    CArray<CAudioModuleParam> m_valueSlots; // sized once, then bound: never moves
    uint8_t m_valuesChanged = 0;
    bool m_firstRun = true;
    int32_t m_currentIndex = 0;
    CAudioFilterGen* m_generator = nullptr;
    CArray<double> m_values;
    CArray<CIIRSection> m_sections;
    CAudioFilterDesign m_design;
    int m_designs = 0; // generate calls that produced stages, for tests
    CModFilterIIRModule* m_runNext = nullptr;
    bool m_runFollows = false;
    bool m_runDone = false; // a module before this one ran its sections
};

} // namespace zun
