// A rule that recomputes destination parameters whenever a source parameter
// changes. The owning process binds it by name and attaches it to its sources;
// each source then runs it as the last step of every change, on the changing
// thread, under that source's lock. A run takes the other parameters' locks in
// one fixed order: sources in list order, then destinations in list order, and
// releases them in reverse.
#pragma once

#include "Audio/Params/CAudioParamChange.h"
#include "Core/Containers/CArray.h"
#include "Core/Objects/CCheckedObject.h"

#include <cstdint>

namespace zun
{

class CAudioParam;
class CAudioParamCollector;
class CAudioParamInfo;
class CAudioParamLock;
class CAudioParamStorage;
class CError;
class CObject;
class CString;
struct CAudioParamChangeContext;

class CAudioParamFilter : public CCheckedObject
{
public:
    static constexpr int kMaxParams = 9;

    // What a run hands to the rule for each source and destination.
    struct CParamRef
    {
        CAudioParam* param = nullptr;
        const CAudioParamInfo* info = nullptr;
        CAudioParamStorage* values = nullptr;
        CAudioParamLock* lock = nullptr;
    };

    // Removes the filter from its sources when attached.
    ~CAudioParamFilter() override;

    // Checks the counts and binds each name through the collector's remappings.
    [[nodiscard]] virtual CError* init(CObject* def, CAudioParamCollector* collector,
                                       const CObjArray<CString>& srcNames,
                                       const CObjArray<CString>& dstNames);
    virtual int getRequiredSrcCount() const = 0;
    virtual int getRequiredDstCount() const = 0;
    // The rule. The base computes the changed elements with calcValues.
    virtual void apply(CParamRef* sources, CParamRef* destinations, const CAudioParamChange& change,
                       CAudioParamChangeContext& context);
    // Destination values for one element; returns how many it wrote.
    virtual int calcValues(CParamRef* sources, int group, int element, double* out);

    // Registers with every source and brings the destinations up to date.
    void attach();
    // Runs the rule for a change of a source whose lock the caller holds.
    void run(CAudioParamLock* lock, const CAudioParamChange& change, CAudioParamChangeContext& context);

    const CArray<CAudioParam*>& sources() const noexcept { return m_sources; }
    const CArray<CAudioParam*>& destinations() const noexcept { return m_destinations; }

protected:
    // Writes one value to element 0 of a destination group, ending the group there.
    static void writeValue(CParamRef& destination, int32_t group, double value,
                           const CAudioParamChange& cause, CAudioParamChangeContext& context);
    // Value k of group g: stored, else the default of k, else the first default.
    static double readValue(const CAudioParamStorage& values, int group, int element);

    bool m_attached = false;
    CObject* m_def = nullptr;
    CAudioParamCollector* m_collector = nullptr;
    CArray<CAudioParam*> m_sources;
    CArray<CAudioParam*> m_destinations;
};

} // namespace zun
