// "ui:sample-rate-monitor": knows the audio side's sample rate and the rate the
// equaliser's filters run at (the sample rate times the oversampling factor
// that "quality-param" and "host-quality-param" pick), and sends "update" to
// its listeners when either changed. A negative rate is not yet known.
// Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"

namespace zun
{

class CAudioInterfaceClient;

class CSampleRateMonitor : public CObject, public CUIParamUpdateHandler
{
public:
    CSampleRateMonitor() noexcept = default;
    ~CSampleRateMonitor() override;

    static void initHandlerTable(CClassDesc& desc);

    // Binds "interface-client" (required) and publishes the first rates.
    [[nodiscard]] CError* init() override;

    // Recomputes both rates; "update" only when one changed. Without a client
    // the last published rates stay.
    [[nodiscard]] virtual CError* onSampleRateChange();

    // \name UI parameters ("quality-param", "host-quality-param")
    void attachUIParam(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChange(CUIParam* param, int32_t first, int32_t count) override;

    double sampleRate = 0.0;
    double filterSampleRate = 0.0;

private:
    void recomputeLogged();

    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    CUIParam* m_quality = nullptr;
    CUIParam* m_hostQuality = nullptr;
    bool m_initDone = false;
};

} // namespace zun
