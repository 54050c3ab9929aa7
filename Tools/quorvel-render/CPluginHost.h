// The renderer's VST3 host: loads a bundle as a Linux host does (dlopen of
// <name>.vst3/Contents/<machine>-linux/<name>.so, ModuleEntry, GetPluginFactory),
// makes one instance of its first audio effect and drives it offline through the
// SDK's interfaces only: bus arrangements, processing set-up, parameters by their
// titles and the controller's text conversions, the factory programs of its
// program list, latency and tail, and processing in blocks.
//
// One thread: the host calls everything from the thread that made it (an offline
// render needs no separate audio thread).
#pragma once

#include "Core/Text/CString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zun
{

class CError;

class CPluginHost
{
public:
    struct CParam
    {
        uint32_t id = 0;
        std::string title;
        std::string units;
        int32_t stepCount = 0;
        double defaultValue = 0.0; // normalised
        int32_t flags = 0;
    };

    CPluginHost();
    ~CPluginHost();
    CPluginHost(const CPluginHost&) = delete;
    CPluginHost& operator=(const CPluginHost&) = delete;

    // Loads the bundle and makes an initialised instance with its controller.
    // noInstance is set when the bundle loads but makes no instance.
    [[nodiscard]] CError* load(const CString& bundlePath);
    // Buses for a file of fileChannels channels, offline processing at the rate
    // with blocks of at most maxBlock frames; then activates the instance.
    [[nodiscard]] CError* start(int32_t fileChannels, double sampleRate, int32_t maxBlock);
    // Deactivates and releases the instance and unloads the bundle.
    void unload();

    // \name Parameters and programs (after load)
    const std::vector<CParam>& params() const { return m_params; }
    const std::vector<std::string>& programs() const { return m_programs; }
    // An exact title, else a unique title ignoring case.
    [[nodiscard]] CError* findParam(const std::string& name, const CParam*& param) const;
    // The first parameter whose title contains the word, ignoring case; null when none.
    const CParam* findParamContaining(const std::string& word) const;
    // Through the controller's string-to-value conversion, as a host sends texts.
    [[nodiscard]] CError* valueFromText(const CParam& param, const std::string& text,
                                        double& normalized) const;
    std::string valueText(const CParam& param, double normalized) const;
    double currentValue(const CParam& param) const;
    // Selects a factory program by name (exact, else unique ignoring case)
    // through the program-change parameter.
    [[nodiscard]] CError* selectProgram(const std::string& name);
    // A parameter change the processor receives before the first samples (and
    // the controller at once).
    void setParam(uint32_t id, double normalized);

    // \name Processing (after start)
    // Sends the pending parameter changes in a block of no samples and restarts
    // the instance when its latency changed.
    [[nodiscard]] CError* flushParams();
    // frames (up to maxBlock) from inputChannels arrays to outputChannels arrays.
    [[nodiscard]] CError* process(const double* const* inputs, double* const* outputs, int32_t frames);

    bool noInstance = false;
    int32_t inputChannels = 0;
    int32_t outputChannels = 0;
    uint32_t latency = 0;
    uint32_t tail = 0; // kInfiniteTail as the plug-in says it
    std::string pluginName;

private:
    struct CImpl;
    std::unique_ptr<CImpl> m;
    std::vector<CParam> m_params;
    std::vector<std::string> m_programs;
};

} // namespace zun
