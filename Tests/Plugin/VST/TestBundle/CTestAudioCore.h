// A stand-in plug-in core for the test bundle: a gain with a bypass, a fixed
// latency and tail, a sidechain mixed into the output, programs, and a state
// that also records what the binding told it, so that a test host sees every
// call through the bundle's own interfaces. The environment variable
// QUORVEL_TEST_CORE ("channels=2;sidechain=1;symmetric=0;programs=3;fail=0")
// varies the description per instance.
#pragma once

#include "Plugin/CAudioPluginCore.h"

#include <array>
#include <atomic>

// The description (channels, sidechain, symmetry, programs) is fixed by init and only read
// afterwards. The parameter values are atomic and can be read or set while a block renders; the
// event queue, stream format and delay lines are plain members, so calls that touch them must not
// overlap.
class CTestAudioCore final : public zun::CAudioPluginCore
{
public:
    // Both the latency reported to the host and the length of each delay line, so the two cannot
    // drift apart.
    static constexpr int kLatency = 16;
    // Bounds the configured channel count in init and the channels processTyped handles, and sizes
    // m_delay.
    static constexpr int kMaxChannels = 16;
    // Events accepted between two process calls; addHostEvent returns false beyond that.
    static constexpr int kMaxEvents = 1024;
    // Written first by saveState; loadState refuses a state that begins with anything else.
    static constexpr uint32_t kStateTag = 0x54535451; // "QTST"

    [[nodiscard]] zun::CError* init(zun::CAudioPluginHost& host) override;
    void onHostInitialized() override {}

    int32_t internalChannelCount() const override { return m_channels; }
    bool useSidechain() const override { return m_sidechain; }
    bool isSymmetricIO() const override { return m_symmetric; }
    bool useHostBpm() const override { return true; }
    bool useWindowResizing() const override { return true; }
    // A fixed figure for the host. The delay itself runs empty after kLatency samples of silence.
    double tailSeconds() const override { return 0.4; }

    int32_t paramCount() const override { return 3; }
    zun::CString paramName(int32_t index) const override;
    zun::CString paramUnitLabel(int32_t index) const override;
    double paramDefaultNormalized(int32_t index) const override;
    double paramNormalized(int32_t index) const override;
    void setParamNormalized(int32_t index, double normalized) override;
    zun::CString paramToText(int32_t index, double normalized) const override;
    bool paramFromText(int32_t index, const zun::CString& text, double& normalized) const override;

    int32_t programCount() const override { return m_programs; }
    int32_t currentProgram() const override { return m_program; }
    void setCurrentProgram(int32_t index) override;
    zun::CString programName(int32_t index) const override;

    void setSampleRate(double sampleRate) override { m_sampleRate = sampleRate; }
    double sampleRate() const override { return m_sampleRate; }
    void setOffline(bool offline) override { m_offline = offline; }
    void startProcessing() override { m_processing = true; }
    void stopProcessing() override { m_processing = false; }
    uint32_t latencySamples() override { return kLatency; }
    void publishAudioThreadWork() override {}
    // Zero each time: this core never asks the host for a restart.
    uint32_t takeHostRestartRequests() override { return 0; }
    void setHostTrackName(const zun::CString& name) override { m_trackName = name; }
    void setChannelLabels(const zun::CObjArray<zun::CString>& inputLabels,
                          const zun::CObjArray<zun::CString>& sidechainLabels) override;

    void setHostTempo(double bpm) override { m_tempo = bpm; }
    bool addHostEvent(const zun::CAudioHostEvent& event) override;
    void setStreamFormat(const zun::CAudioStreamFormat& format) override;
    void process(void* const* inputs, void* const* outputs, int32_t sampleCount) override;

    [[nodiscard]] zun::CError* loadState(zun::CInputStream& stream) override;
    [[nodiscard]] zun::CError* saveState(zun::COutputStream& stream) override;

    void updateWindowSize() override {}
    int32_t editorWidth() const override { return m_width; }
    int32_t editorHeight() const override { return m_height; }
    bool getMinWindowSize(uint32_t& width, uint32_t& height) const override;
    void setWindowSize(int32_t width, int32_t height) override;

private:
    // A host parameter's point at its sample, as the product's core applies it.
    void apply(const zun::CAudioHostEvent& event);
    // Defined in the source file and instantiated there by process, for float and double.
    template <typename T>
    void processTyped(T* const* inputs, T* const* outputs, int32_t sampleCount);

    // Not owned. Null until init succeeds, and used by loadState to report what a restore moved.
    zun::CAudioPluginHost* m_host = nullptr;
    int32_t m_channels = 2;
    bool m_sidechain = true;
    bool m_symmetric = false;
    int32_t m_programs = 3;
    int32_t m_program = 0;
    // In parameter order: gain, bypass, then a third value that is stored and saved but does not
    // affect the sound.
    std::array<std::atomic<double>, 3> m_values{};
    double m_sampleRate = 44100.0;
    bool m_offline = false;
    bool m_processing = false;
    double m_tempo = 0.0;
    zun::CString m_trackName;
    zun::CString m_inputLabels;
    zun::CString m_sidechainLabels;
    // Also carries the sidechain buffer pointers, which must be valid for the process call that
    // follows.
    zun::CAudioStreamFormat m_format;
    // Counts calls to setStreamFormat that changed a channel count, the first included if it
    // differs from the default format.
    int32_t m_formatChanges = 0;
    // Only the first m_eventCount entries are valid. The fixed size means that queueing never
    // grows a container.
    std::array<zun::CAudioHostEvent, kMaxEvents> m_events{};
    int32_t m_eventCount = 0;
    // One ring per channel, kept in double for float streams too, so 64-bit samples lose nothing
    // in the delay.
    std::array<std::array<double, kLatency>, kMaxChannels> m_delay{};
    // The slot to read and then overwrite next, from 0 to kLatency - 1. It carries over between
    // blocks, so the delay runs on across their borders.
    int32_t m_delayPos = 0;
    int32_t m_width = 400, m_height = 300;
};
