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

    int sectionCount() const noexcept { return m_sections.count(); }
    const CIIRSection& section(int i) const noexcept { return m_sections[i]; }
    const CTreeMap<CString, int>& names() const noexcept { return m_names; }
    int32_t currentIndex() const noexcept { return m_currentIndex; }
    CAudioFilterGen* generator() const noexcept { return m_generator; }
    int designCount() const noexcept { return m_designs; }

private:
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
};

} // namespace zun
