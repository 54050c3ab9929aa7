// Filter generators: stateless objects of the shared tree that turn named design
// values (frequency, gain, bandwidth, ...) and a sample rate into filter stages.
// generate may run at once on the audio thread (with the instance's KORVA
// context) and on editor threads (without one); it keeps no state, never fails
// and allocates only pooled stages and lists.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

#include <cstdint>

namespace zun
{

class CKORVAContextTable;
struct CKORVAKernelSet;

// One designed section.
struct CAudioFilterStage
{
    // The context's kernel set that runs the stage; null without a context and for FIR stages.
    CKORVAKernelSet* kernelSet = nullptr;
    CArray<double> first;     // b0, b1, b2 (biquad); b0, b1 (first order); "a" (half-band); taps (FIR)
    CArray<double> second;    // a1, a2 (biquad); a1 (first order); "b" (half-band); empty (FIR)
    void* prepared = nullptr; // pooled coefficient block made ready for a kernel, owned
    uint32_t preparedLength = 0;

    CAudioFilterStage() noexcept = default;
    CAudioFilterStage(const CAudioFilterStage&) = delete;
    CAudioFilterStage& operator=(const CAudioFilterStage&) = delete;
    ~CAudioFilterStage();
};

// What one generate call produced: the stages in cascade order and the latency.
struct CAudioFilterDesign
{
    uint32_t latency = 0; // samples
    CArray<CAudioFilterStage*> stages;

    CAudioFilterDesign() noexcept = default;
    CAudioFilterDesign(const CAudioFilterDesign&) = delete;
    CAudioFilterDesign& operator=(const CAudioFilterDesign&) = delete;
    ~CAudioFilterDesign() { clear(); }

    CAudioFilterStage* addStage();
    // Latency 0, every stage deleted.
    void clear() noexcept;
};

struct CAudioFilterValues
{
    uint32_t count = 0;
    const double* data = nullptr;
};

// The design values by name: names map to an index into values.
struct CAudioFilterGenParams
{
    const CTreeMap<CString, int>* names = nullptr;
    const CAudioFilterValues* values = nullptr;
    void* passThrough = nullptr; // handed on unchanged by serial generators

    // False when the name is missing or its index is outside the values.
    bool read(const char* name, double& out) const noexcept;
    // "freq", false when missing or above half the sample rate.
    bool readFreq(double sampleRate, double& freq) const noexcept;
    // "freq" as readFreq, then "gain" and "bw"; false when any is missing.
    bool readFreqGainBw(double sampleRate, double& freq, double& gain, double& bw) const noexcept;
};

class CAudioFilterGen : public CObject
{
public:
    // Appends this generator's stages (never fewer than nothing, never an error).
    // With a context each stage points at its kind's kernel set in the context's
    // filter workspace; without one the kernel sets stay null.
    virtual void generate(CAudioFilterDesign& design, const CAudioFilterGenParams& params,
                          CKORVAContextTable* context, double sampleRate) const = 0;

protected:
    // The kernel set of id in the context's filter workspace, filled when new; null without a context.
    static CKORVAKernelSet* kernelSetFor(CKORVAContextTable* context, uint32_t id,
                                         const CKORVAKernelSet& fill);
};

// Parses a comma-separated list of numbers (empty parts skipped); a part that is
// not a number gives bad.
void parseNumberList(const CString& text, CArray<double>& out, double bad);

} // namespace zun
