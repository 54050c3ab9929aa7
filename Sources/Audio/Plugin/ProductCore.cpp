// The product bundle's plug-in core: the instance core (CAudioWrapper) behind
// the binding's narrow interface. The binding's calls go to the core; the
// core's host operations go back to the binding.
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Plugin/CAudioWrapper.h"
#include "Audio/Plugin/CAudioPluginCore.h"
#include "Core/Objects/CClassDesc.h"

namespace zun
{

namespace
{

class CProductCore final : public CAudioWrapper, public CAudioPluginCore
{
public:
    using CAudioWrapper::init;

    // \name The binding's side
    CError* init(CAudioPluginHost& host) override
    {
        m_host = &host;
        return passError(CAudioWrapper::init());
    }
    void onHostInitialized() override { CAudioWrapper::onHostInitialized(); }

    int32_t internalChannelCount() const override { return getInternalChannelCount(); }
    bool useSidechain() const override { return CAudioWrapper::useSidechain(); }
    bool isSymmetricIO() const override { return CAudioWrapper::isSymmetricIO(); }
    bool useHostBpm() const override { return CAudioWrapper::useHostBpm(); }
    bool useWindowResizing() const override { return CAudioWrapper::useWindowResizing(); }
    double tailSeconds() const override { return hasTail() ? CAudioWrapper::tailSeconds() : 0.0; }

    int32_t paramCount() const override { return extParamList() ? extParamList()->params().count() : 0; }
    CString paramName(int32_t index) const override
    {
        CAudioExtParam* p = ext(index);
        return p ? p->extName() : CString();
    }
    CString paramUnitLabel(int32_t index) const override
    {
        CAudioExtParam* p = ext(index);
        return p ? p->getUnitLabel() : CString();
    }
    double paramDefaultNormalized(int32_t index) const override
    {
        CAudioExtParam* p = ext(index);
        return p ? p->getDefaultNormalized() : 0.0;
    }
    double paramNormalized(int32_t index) const override
    {
        CAudioExtParam* p = ext(index);
        return p ? p->normalizedValue() : 0.0;
    }
    void setParamNormalized(int32_t index, double normalized) override
    {
        if (CAudioExtParam* p = ext(index))
            p->setNormalizedValue(normalized);
    }
    CString paramToText(int32_t index, double normalized) const override
    {
        CAudioExtParam* p = ext(index);
        return p ? p->normalizedToText(normalized) : CString();
    }
    bool paramFromText(int32_t index, const CString& text, double& normalized) const override
    {
        CAudioExtParam* p = ext(index);
        double value = 0.0;
        if (!p || !p->textToNormalized(text, value))
            return false;
        normalized = value;
        return true;
    }

    int32_t programCount() const override { return paramRegistry() ? paramRegistry()->getProgramCount() : 0; }
    int32_t currentProgram() const override
    {
        return paramRegistry() ? paramRegistry()->getCurrentProgram() : 0;
    }
    void setCurrentProgram(int32_t index) override
    {
        // This core as the source: the program listener does not call back.
        if (paramRegistry() && index >= 0 && index < programCount())
            paramRegistry()->setCurrentProgram(index, static_cast<CAudioWrapper*>(this));
    }
    CString programName(int32_t index) const override
    {
        return paramRegistry() ? paramRegistry()->getProgramName(index) : CString();
    }

    void setSampleRate(double rate) override { CAudioWrapper::setSampleRate(rate); }
    double sampleRate() const override { return getSampleRate(); }
    void setOffline(bool offline) override { CAudioWrapper::setOffline(offline); }
    void startProcessing() override { CAudioWrapper::startProcessing(); }
    void stopProcessing() override { CAudioWrapper::stopProcessing(); }
    uint32_t latencySamples() override { return onLatencyQueried(); }
    void setHostTrackName(const CString& name) override { CAudioWrapper::setHostTrackName(name); }
    void setChannelLabels(const CObjArray<CString>& inputLabels,
                          const CObjArray<CString>& sidechainLabels) override
    {
        CAudioWrapper::setChannelLabels(inputLabels, sidechainLabels);
    }

    void setHostTempo(double bpm) override { CAudioWrapper::setHostTempo(bpm); }
    bool addHostEvent(const CAudioHostEvent& event) override { return CAudioWrapper::addHostEvent(event); }
    void setStreamFormat(const CAudioStreamFormat& format) override
    {
        setChannelConfig(format.mainInputs, format.sidechainInputs, format.outputs, format.is64,
                         format.sidechainBuffers);
    }
    void process(void* const* inputs, void* const* outputs, int32_t sampleCount) override
    {
        CAudioWrapper::process(inputs, outputs, sampleCount);
    }

    CError* loadState(CInputStream& stream) override { return passError(CAudioWrapper::loadState(stream)); }
    CError* saveState(COutputStream& stream) override { return passError(CAudioWrapper::saveState(stream)); }

    void updateWindowSize() override { CAudioWrapper::updateWindowSize(); }
    int32_t editorWidth() const override { return CAudioWrapper::editorWidth(); }
    int32_t editorHeight() const override { return CAudioWrapper::editorHeight(); }
    bool getMinWindowSize(uint32_t& width, uint32_t& height) const override
    {
        return CAudioWrapper::getMinWindowSize(width, height);
    }
    void setWindowSize(int32_t width, int32_t height) override
    {
        CAudioWrapper::setWindowSize(width, height);
    }

    // \name The core's host operations
    void notifyHostParamChange(uint32_t index, double normalized) override
    {
        if (m_host)
            m_host->notifyHostParamChange(int32_t(index), normalized);
    }
    void onHostProgramChange() override
    {
        if (m_host)
            m_host->onHostProgramChange();
    }
    void hostBeginEdit(int32_t index) override
    {
        if (m_host)
            m_host->hostBeginEdit(index);
    }
    void hostEndEdit(int32_t index) override
    {
        if (m_host)
            m_host->hostEndEdit(index);
    }
    // The binding's parameter object takes the value and hands it to the core.
    void onHostParamEvent(const CAudioHostEvent& event) override
    {
        if (m_host)
            m_host->onHostParamEvent(event);
    }

private:
    CAudioExtParam* ext(int32_t index) const
    {
        CAudioExtParamList* list = extParamList();
        return list && index >= 0 && index < list->params().count() ? list->params()[index] : nullptr;
    }

    CAudioPluginHost* m_host = nullptr;
};

} // namespace

CAudioPluginCore* createAudioPluginCore()
{
    return new CProductCore;
}

} // namespace zun
