// What the parameters and the collector need of a parameter registry: its name
// prefix ("hierarchy" and "."), whether it is element-enumerated, the claim of a
// parameter by prefix, the preset-name parameter and the start and preset-index
// steps, which the registry's own subsystem fills in. A registry adds itself to
// the collector named by "param-collector" in init and leaves it in uninit.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Threads/CMutex.h"
#include "Core/Text/CString.h"

namespace zun
{

class CAudioParam;
class CAudioParamCollector;
struct CAudioParamChange;
struct CAudioParamChangeContext;

class CAudioParamRegistry : public CObject
{
public:
    [[nodiscard]] CError* init() override;
    void uninit() override;

    // True when the name is longer than the prefix and starts with it; the
    // registry then holds the parameter. Takes the registry's own mutex.
    virtual bool claimParam(const CString& name, CAudioParam* param);
    // Run once by the collector's startRegistries.
    virtual void start() {}
    // A change of a parameter whose definition names this registry.
    virtual void onPresetIndexChange(const CAudioParamChange&, CAudioParamChangeContext&) {}

    const CString& prefix() const noexcept { return m_prefix; }
    int prefixLength() const noexcept { return m_prefix.length(); }
    bool isEnumerated() const noexcept { return m_isEnumerated; }
    bool isGlobalParamStorable() const noexcept { return m_isGlobalParamStorable; }
    // The string parameter that shows the current preset's name, or null.
    CAudioParam* presetNameParam() const noexcept { return m_presetNameParam; }
    CAudioParamCollector* collector() const noexcept { return m_collector; }
    int paramCount() const;

protected:
    CMutex m_mutex;
    CString m_prefix;
    bool m_isEnumerated = false;
    bool m_isGlobalParamStorable = false;
    CAudioParam* m_presetNameParam = nullptr;
    CAudioParamCollector* m_collector = nullptr;
    CArray<CAudioParam*> m_params;
};

} // namespace zun
