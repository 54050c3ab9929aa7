// "audio:modFilterIIR": one channel through a cascade of recursive sections that
// a generator of the definition's "gen-array" designs. Id 0 selects the
// generator; every other bound parameter (except "count", "index", "points") is a
// design value under its parameter name. Value changes glide inside the update
// kernels; a change of generator restarts the sections from silence. A value
// change whose design has no stage (a frequency above half the rate) or only flat
// ones (a bell at unity gain) fades the running sections out to the plain input
// before they go, and a design that has stages again fades its fresh sections in
// from the plain input (raised cosine, kDryFadeSeconds), instead of stepping
// between the two. With "warm-up-length" (seconds) a fresh module that the
// terminal crossfades in runs unheard until its impulse response has fallen
// kWarmUpDecayDb under its peak for good, at most that long: a start from rest
// would otherwise ring against its own output while heard (a steep low-pass
// far under a tone).
#pragma once

#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Processes/CAudioModule.h"

#include <cmath>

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

    static constexpr double kDryFadeSeconds = 0.010;
    static constexpr double kWarmUpDecayDb = 60.0;

    CModFilterIIRModule() noexcept { canPair = true; }
    ~CModFilterIIRModule() override;

    void init() override;
    void update() override;
    void reset() override;
    void process() override;
    // Two channels whose cascades run the same biquad kernels, section by section.
    bool processPair(CAudioModule& other) noexcept override;
    void registerParams() override;
    // A type change alone warms up; one that comes with other values of the
    // band (a program, a preset, a state moving other bands and stages in the
    // same sub-block) crossfades at once, in step with them.
    void continueFrom(CAudioModule& previous) noexcept override;
    int32_t warmUpSamples() const noexcept override;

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
    // Whether an earlier module's pass ran this module's sections in this
    // sub-block: its process() only hands its input on.
    bool ranInRun() const noexcept { return m_runDone; }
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
    // The sections' share of the output, 0 (the plain input) to 1, at the end of
    // the last block, and where it moves.
    double wetShare() const noexcept { return 0.5 - 0.5 * std::cos(3.14159265358979323846 * m_wetPhase); }
    bool fadesDry() const noexcept { return m_wetPhase != m_wetTarget; }

private:
    // Runs the sections of this module and of the modules linked after it (with
    // other's, when given, on the second channel) into the outputs; false, and no
    // state touched, where the chain kernel does not take them.
    bool runChain(double* outA, CModFilterIIRModule* other, double* outB) noexcept;
    void runSections(double* out) noexcept;
    // Moves the sections' share along its raised cosine over the block, mixing
    // the plain input into out.
    void mixDry(double* out) noexcept;
    void dropDesign() noexcept;
    void releaseSections(int from) noexcept;
    void checkDesign();
    // snap: no fade to or from the plain input (a fresh start, another generator).
    void rebuild(bool snap);
    // A pooled block with the stage's first list then its second list.
    double* coefficientBlock(const CAudioFilterStage& stage, uint32_t& n) noexcept;

    CAudioModuleParam m_index;
    bool m_firstInit = true;
    double m_warmUpSeconds = 0.0; // "warm-up-length": 0, none
    bool m_changeAlone = false;   // continueFrom: only the generator moved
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
    // The fade between the sections and the plain input: the phase (0 dry, 1
    // wet) moves by m_dryStep a sample towards the target.
    double m_wetPhase = 1.0;
    double m_wetTarget = 1.0;
    double m_dryStep = 1.0;
    CModFilterIIRModule* m_runNext = nullptr;
    bool m_runFollows = false;
    bool m_runDone = false; // a module before this one ran its sections
};

} // namespace zun
