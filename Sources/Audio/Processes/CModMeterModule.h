// "audio:modMeter": the level meters of the editor. Measures its first input (and
// a second signal for the difference meter) and posts, at a frame rate, a reading
// of two values to the source named by its process: a level and the extreme held
// over the hold time. The definition's flags choose the meter: level (default,
// optionally loudness-weighted over a sliding window), "is-compression" (the input
// is a gain), "is-diff" (the ratio of two levels); "is-inverted" reports 1/value.
// "fps" fixes the frame rate; without it the rate follows the editor. Passes no
// audio on, and measures nothing while its sink says nobody listens.
// Ids: 0 hold s (1), 1 integration s (0.15), 2 scale (1), 3 relative-mode time s
// (1), 4 relative mode, 5 release s (0), 6 extreme scale (1), 7 alternative
// integration s (0.15), 8 alternative release s (0), 9 use 7 and 8, 10 loudness
// weighting.
#pragma once

#include "Audio/Processes/CModStatsModule.h"

namespace zun
{

// The state of one meter; the module drives it span by span.
struct CMeterBallistics
{
    enum Kind : uint8_t
    {
        kLevel,
        kWeightedLevel,
        kGainReduction,
        kDifference,
    };
    // Weighted readings carry this factor (the loudness offset as an amplitude).
    static constexpr double kWeightedScale = 0.927414538975768;

    bool isDiff = false, isGainReduction = false, isInverted = false;
    bool relative = false, weighting = false;
    double s1 = 1.0, s2 = 1.0;
    uint32_t holdBlocks = 1;  // Nh
    uint32_t blockLength = 1; // Lb
    double t1 = 0.15, t2 = 0.0, t3 = 1.0;
    Kind kind = kLevel;
    double z = 0.0;
    double c1 = 1.0, c2 = 1.0, c3 = 1.0;

    // Level, gain reduction: ms, level, g (relative mean). Difference: m1, m2, sl, q.
    double ms = 0, level = 0, g = 0, m1 = 0, m2 = 0, sl = 0;
    double windowExtreme = 0, blockExtreme = 0;

    double* blockRing = nullptr; // holdBlocks values, pooled
    uint32_t ringIndex = 0;
    double running = 0;
    uint32_t life = 0;
    uint32_t blockCountdown = 1;

    // Loudness weighting: high-pass then high shelf, each {b0, b1, b2, a1, a2} and
    // two direct-form-II state words.
    double hp[5] = {}, hs[5] = {};
    double hpState[2] = {}, hsState[2] = {};
    double* window = nullptr;  // windowLength squares, pooled
    uint32_t windowLength = 1; // L
    uint32_t windowIndex = 0;
    uint32_t fill = 0;
    uint32_t resum = 0;
    double sum = 0;     // S
    double partial = 0; // the exact sum of the values since the last re-summation

    // The weighting biquads for a sample rate.
    void makeWeighting(double fs) noexcept;
    // Every state back to its start value.
    void restart() noexcept;
    // Runs the kernel over n samples, in runs that end at block boundaries.
    void run(const double* x, const double* y, uint32_t n) noexcept;
    void values(double& first, double& second) const noexcept;

private:
    void runKernel(const double* x, const double* y, uint32_t n) noexcept;
    void endBlock() noexcept;
};

class CModMeterModule : public CModStatsModule
{
public:
    static constexpr uint32_t kMaxHoldBlocks = 1u << 20;
    static constexpr uint32_t kMaxWindow = 1u << 24;

    CModMeterModule() noexcept = default;
    ~CModMeterModule() override;

    // \name Operations, all on the audio thread
    void init() override;
    void reset() override;
    void update() override;
    void process() override;
    void registerParams() override;
    void configure() override;
    void measure(uint32_t offset, uint32_t count) noexcept override;
    void createVizData(CAudioVizMeterFrame& frame) const noexcept override;

    // \name State, for tests
    const CMeterBallistics& ballistics() const noexcept { return m_b; }
    uint32_t framePeriod() const noexcept { return m_period; }
    double frameRate() const noexcept { return m_rate; }
    bool fixedRate() const noexcept { return m_fixedRate; }
    const CAudioInputSlot* secondSignal() const noexcept { return m_second; }

private:
    void computePeriod() noexcept;

    CAudioModuleParam m_params[11];
    double m_rate = 30.0;
    bool m_fixedRate = false;
    uint32_t m_period = 1600;
    uint32_t m_countdown = 1600;
    double m_time = 0.0;
    CAudioVizFrameSink::Source m_source = nullptr;
    bool m_configured = false;
    bool m_resting = false; // skipped sub-blocks while nobody listened
    CAudioInputSlot* m_second = nullptr;
    CMeterBallistics m_b;
};

} // namespace zun
