/*
 * Holds what the generators share: pooled stages owned by a design, lookup of design values by
 * name, and access to a context's kernel sets. A generator reads its values first and calls
 * addStage only when they are usable, so a failed read simply leaves the design shorter.
 */
#include "Audio/Filters/CAudioFilterGen.h"

#include "Audio/Runtime/CAudioBufferPool.h"
#include "Audio/KORVA/CKORVAContextTable.h"

namespace zun
{

CAudioFilterStage::~CAudioFilterStage()
{
    if (prepared)
        CAudioBufferPool::release(prepared);
}

CAudioFilterStage* CAudioFilterDesign::addStage()
{
    return stages.add(poolNew<CAudioFilterStage>());
}

void CAudioFilterDesign::clear() noexcept
{
    latency = 0;
    // The array holds bare pointers, so the stages are deleted one by one before it is emptied;
    // pointers from addStage are dead afterwards.
    for (CAudioFilterStage* stage : stages)
        poolDelete(stage);
    stages.clear();
}

bool CAudioFilterGenParams::read(const char* name, double& out) const noexcept
{
    if (!names || !values)
        return false;
    const auto* node = names->find(name);
    // The sign is tested before the cast, since -1 would turn into a huge unsigned index. On
    // failure out keeps its old value.
    if (!node || node->value < 0 || uint32_t(node->value) >= values->count)
        return false;
    out = values->data[node->value];
    return true;
}

bool CAudioFilterGenParams::readFreq(double sampleRate, double& freq) const noexcept
{
    // Not "<=": a frequency that is no number still designs, as it always did.
    return read("freq", freq) && !(2 * freq > sampleRate);
}

bool CAudioFilterGenParams::readFreqGainBw(double sampleRate, double& freq, double& gain,
                                           double& bw) const noexcept
{
    return readFreq(sampleRate, freq) && read("gain", gain) && read("bw", bw);
}

CKORVAKernelSet* CAudioFilterGen::kernelSetFor(CKORVAContextTable* context, uint32_t id,
                                               const CKORVAKernelSet& fill)
{
    if (!context)
        return nullptr;
    return context->getFilterWorkspace()->kernelSet(id, fill);
}

void parseNumberList(const CString& text, CArray<double>& out, double bad)
{
    CObjArray<CString> parts;
    text.split(parts, ',', true);
    for (int i = 0; i < parts.count(); ++i)
    {
        bool ok = false;
        const double v = parts[i].toDouble(&ok);
        // A bad part still takes its place, so later numbers keep their positions: "1,x,3" with
        // bad 0 gives 1, 0, 3.
        out.add(ok ? v : bad);
    }
}

} // namespace zun
