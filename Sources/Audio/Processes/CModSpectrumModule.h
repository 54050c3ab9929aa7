// "audio:modSpectrum": the real-time analyser behind the editor's spectrum
// displays. Collects the first input channel in a ring, transforms overlapping
// windowed blocks of N = 2^k samples and folds the bin magnitudes into a primary
// and an optional secondary spectrum, posted at the editor's frame rate to the
// sources "<process name>" and "<process name>-sec". Passes no audio on.
// Ids: 0 block size (N = 2^(b+6), 5), 1 window (0 Hann, 1 Blackman, 2 Hi-Res,
// 3 Dome), 2 overlap (0.5), 3 averaging time s (0.3), 4 type (0 RT Avg, 1 Max,
// 2 Avg, 3 RT Max, 4 RT Sigma), 5 reset, 6 secondary type, 7 secondary on.
#pragma once

#include "Audio/Processes/CAudioModule.h"
#include "Audio/Processes/CAudioVizFrameSink.h"

namespace zun
{

class CFFTObject;

class CModSpectrumModule : public CAudioModule
{
public:
    // Block sizes stay within 64 to 65536 points, so that a stray value can
    // neither ask the FFT cache for an order it lacks nor a buffer beyond reason.
    static constexpr int32_t kMinOrder = 6;
    static constexpr int32_t kMaxOrder = 16;

    CModSpectrumModule() noexcept = default;
    ~CModSpectrumModule() override;

    // Set by the terminal before init; without one nothing is posted.
    CAudioVizFrameSink* vizSink = nullptr;

    // \name Operations, all on the audio thread
    void init() override;
    void reset() override;
    void update() override;
    void process() override;
    void registerParams() override;

    // Fills values[0..length) with the analysis window of a type (0..3; others
    // give Hann), built with the cosine and sine recurrences.
    static void makeAnalysisWindow(int32_t type, double* values, uint32_t length) noexcept;

    // \name State, for tests
    uint32_t fftSize() const noexcept { return m_n; }
    uint32_t binCount() const noexcept { return m_m; }
    uint32_t hop() const noexcept { return m_hop; }
    int32_t hopsPerFrame() const noexcept { return m_hopsPerFrame; }
    double coef1() const noexcept { return m_c1; }
    double coef2() const noexcept { return m_c2; }
    const double* window() const noexcept { return m_window; }

private:
    void setupBuffers() noexcept;
    void recomputeFramesPerHop() noexcept;
    void transform() noexcept;
    void fold(int32_t type, double* acc, double* aux, uint32_t& frames) noexcept;
    void post(CAudioVizFrameSink::Source source, int32_t type, const double* acc, uint32_t frames) noexcept;

    CAudioModuleParam m_params[8];
    int32_t m_order = 11;
    uint32_t m_n = 2048;
    uint32_t m_m = 1025;
    int32_t m_windowType = 0;
    double m_keep = 0.5;
    double m_avgTime = 0.3;
    int32_t m_type = 0;
    int32_t m_secType = 0;
    bool m_secEnabled = false;

    uint32_t m_hop = 1024;
    double m_c1 = 1.0;
    double m_c2 = 1.0;
    int32_t m_hopsPerFrame = 1;
    int32_t m_hopCounter = 0;
    uint32_t m_countdown = 1024;
    uint32_t m_writePos = 0;
    double m_time = 0.0;
    double m_resetTime = 0.0;
    uint32_t m_frames = 0;
    uint32_t m_secFrames = 0;

    CFFTObject* m_fft = nullptr;
    double* m_buffer = nullptr;
    double* m_window = nullptr;
    double* m_ring = nullptr;
    double* m_acc = nullptr;
    double* m_aux = nullptr;
    double* m_scratch = nullptr;
    double* m_secAcc = nullptr;
    double* m_secAux = nullptr;

    CAudioVizFrameSink::Source m_source = nullptr;
    CAudioVizFrameSink::Source m_secSource = nullptr;
};

} // namespace zun
