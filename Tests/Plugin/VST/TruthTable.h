// What "right" means for the product's bundle held against independent truth,
// in one place: the references each check compares with and the tolerances it
// allows. VSTTruthTest (band responses, dynamic band gains) and
// VSTSoundTruthTest (polarity, bursts, keys, channels, parameters, stages, the
// factory bank) read their figures from here and from nowhere else.
#pragma once

#include <vector>

namespace truth_table
{

// \name Band responses: each type against its analog prototype

// The prototype's shape, in closed form at the normalised frequency f / f0.
enum class Shape
{
    LowPass2,
    HighPass2,
    LowPass4,
    HighPass4,
    Peak,
    LowShelf,
    HighShelf,
    Notch,
    BandPass,
    LowPass1,
    HighPass1
};

// How a type's digital section relates to its prototype at the rate it runs at.
enum class Mapping
{
    Bilinear, // cookbook section: the prototype at tan(pi f / fr) / tan(pi f0 / fr)
    Matched,  // matched section: the prototype at f / f0
    OnePole   // y += k (x - y), 3 dB down at f0 (the high-pass: its complement, scaled to -3 dB at f0)
};

enum class Pass
{
    None,
    Low, // a low-pass: flat below f0
    High // a high-pass: flat above f0
};

struct BandTruth
{
    const char* type; // as the host shows it
    Shape shape;
    Mapping mapping;
    double gainDb;    // the band's Gain
    double atCorner;  // what the type defines at f0 (dB)
    Pass pass;        // the cut filters' pass band, flat within kFlat from flatFrom into it
    double flatFrom;  // octaves from f0 (a first-order or fourth-order slope is still
                      // -1 or -0.5 dB one octave away by its own definition)
    double tolerance; // against the prototype (dB); matched sections below a quarter of the rate
    std::vector<double> frequencies; // f0 as a share of the base rate (so every rate sees its top)
};

// Every band at the default width (1.9 octaves, Q = 0.707), at f0 up to the
// top of the frequency range.
constexpr double kTopHz = 30000.0;
constexpr double kDefaultWidth = 1.9;
// At f0, and across the pass band of the cut filters (dB).
constexpr double kAtCorner = 0.5;
constexpr double kFlat = 0.5;
// 1X against 8X where both are within 12 dB of unity (dB).
constexpr double kFactors = 0.5;
// Below this the prototype is not compared: the stop band is the truncation's.
constexpr double kFloorDb = -30.0;

const std::vector<double> kTops{0.0021, 0.021, 0.104, 0.25, 0.4167, 0.458, 0.479};
// The one-pole sections' own design: at 1X with f0 at 0.479 of the rate, their
// pass band two octaves down falls by some 0.52 dB (the analog slope gives
// 0.25), so their top f0 stays at 0.458 of the rate.
const std::vector<double> kTopsOnePole{0.0021, 0.021, 0.104, 0.25, 0.4167, 0.458};
const std::vector<double> kMids{0.0021, 0.021, 0.104};

const BandTruth kBandTruth[] = {
    // type          shape              mapping            gain  at f0  pass  flat from  tol  f0 / fs
    {"Lo-pass 12", Shape::LowPass2, Mapping::Bilinear, 0, -3.0, Pass::Low, 1.0, 0.1, kTops},
    {"Lo-pass 24", Shape::LowPass4, Mapping::Bilinear, 0, -6.0, Pass::Low, 1.1, 0.1, kTops},
    {"Hi-pass 12", Shape::HighPass2, Mapping::Bilinear, 0, -3.0, Pass::High, 1.0, 0.1, kTops},
    {"Hi-pass 24", Shape::HighPass4, Mapping::Bilinear, 0, -6.0, Pass::High, 1.1, 0.1, kTops},
    {"Lo-pass 6", Shape::LowPass1, Mapping::OnePole, 0, -3.0, Pass::Low, 2.0, 0.1, kTopsOnePole},
    {"Hi-pass 6", Shape::HighPass1, Mapping::OnePole, 0, -3.0, Pass::High, 2.0, 0.1, kTopsOnePole},
    {"Lo-shelf", Shape::LowShelf, Mapping::Bilinear, 12, 6.0, Pass::None, 0, 0.1, kMids},
    {"Hi-shelf", Shape::HighShelf, Mapping::Bilinear, -12, -6.0, Pass::None, 0, 0.1, kMids},
    {"Notch", Shape::Notch, Mapping::Bilinear, 0, -100.0, Pass::None, 0, 0.1, kMids},
    {"Peaking", Shape::Peak, Mapping::Matched, 9, 9.0, Pass::None, 0, 0.5, kMids},
    {"Peaking", Shape::Peak, Mapping::Matched, -15, -15.0, Pass::None, 0, 1.0, kMids},
    {"Bandpass", Shape::BandPass, Mapping::Matched, 0, 0.0, Pass::None, 0, 1.0, kMids},
};

// The rates each band is measured at (one test each).
const double kRates[3] = {44100.0, 48000.0, 96000.0};

// \name Dynamic bands: a Peaking band at kToneHz moves from Gain to Gain + Dyn

struct DynamicTruth
{
    double gainDb, dynDb;
};

// A Peaking band at 1 kHz: a quiet tone hears Gain, a loud one Gain + Dyn.
const DynamicTruth kDynamicTruth[] = {{0, -12}, {-12, -12}, {-20, -20}, {-9, 9}, {6, -6}, {6, 6}, {0, 9}};
constexpr double kDynamicTolerance = 1.0; // dB
constexpr double kToneHz = 1000.0;
// -80 dBFS and -6 dBFS peaks against a threshold of -60 dB at 20:1 without a
// knee: below the threshold, and 50 dB over it (a cut of 48 dB, saturated).
constexpr double kQuietPeak = 1e-4;
constexpr double kLoudPeak = 0.5;

// \name Sound checks from outside: properties of the signal itself

struct Tolerances
{
    // Polarity: the output's correlation with the input stays above this.
    double minCorrelation = 0.0;
    // Burst: from a second after the burst's end, or from 25 turns of the
    // saturation's RMS window (its level's release: the burst drives the level
    // to its bound, from where it falls by a steady factor per turn), whichever
    // is later, the output differs from a fresh instance's by less than this
    // (absolute, on a signal peaking near 0.25).
    double burstRecoverySeconds = 1.0;
    double burstReleaseTurns = 25.0;
    double burstMaxDifference = 1e-6;
    // An absent key: the keyed band's gain stays within this of 0 dB.
    double absentKeyDb = 0.1;
    // A loud key on a covered channel cuts by at least this (the test's own
    // check that the band is keyed at all).
    double presentKeyCutDb = 6.0;
    // Every channel sounding: its output level over its input's at least this.
    double minChannelDb = -40.0;
    // A stage's host parameter acts: its lowest and highest values give outputs
    // that differ by at least this, under the output's level (dB).
    double paramActsDb = -60.0;
    // The saturation's drive: 12 dB more of it raises the harmonics of a tone
    // at -12 dBFS by at least this (dB; a curve of the second order takes them
    // up by the drive itself), to at least the second figure (dB under the tone).
    double driveRaisesDistortionDb = 6.0;
    double drivenDistortionDb = -80.0;
    // A level parameter (a makeup gain in dB): the output's level moves by its
    // value within this (dB).
    double levelParamDb = 0.5;
    // A compander preset on a step from -40 to -6 dBFS: its gain goes past the
    // new steady gain by no more than this (dB).
    double companderOvershootDb = 1.0;
    // A render's first period (1 ms): the compander's gain is unity within this
    // for a quiet start, and no more than this above it for a loud one (dB).
    double companderStartDb = 1.0;
    // The factory bank on the demonstration: no sample above this (dBFS).
    double demoPeakDbfs = 0.0;
    // Any two programs on the demonstration: their outputs' difference at least
    // this under the louder output (dB); a 0.3 dB level change is about -30.
    double programsDifferDb = -30.0;
    // ... and not in phase alone (a resampler's filters): the level of some
    // third-octave band, as the rms over the demonstration's frames of the
    // two programs' difference, at least this apart (dB).
    double programsSoundApartDb = 0.5;
};
constexpr Tolerances kRight;

} // namespace truth_table
