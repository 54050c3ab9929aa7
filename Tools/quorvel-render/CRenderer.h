// quorvel-render: runs a sound file through the VST3 plug-in offline and writes
// the result, or with no file arguments renders a built-in demonstration.
// runRenderer is the whole program (main only passes its arguments), so that the
// tests run it in-process with their own output streams.
#pragma once

#include "Core/Text/CString.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace zun
{

class CError;

// Exit statuses of the program.
enum ERenderExit : int
{
    kRenderOk = 0,
    kRenderFailed = 1,       // the input, the output or the plug-in failed
    kRenderBadArguments = 2, // the command line, a parameter or preset name, a value text
    kRenderNoInstance = 3,   // the bundle loads but makes no instance (its core is missing)
};

struct CRenderSettings
{
    CString bundle;
    CString input;
    CString output;
    std::string preset;                                      // empty: the plug-in's defaults
    std::vector<std::pair<std::string, std::string>> params; // name, value text
    std::string oversampling;                                // empty: as the preset or default has it
    int32_t blockSize = 512;
    bool tail = true;         // render the plug-in's tail after the input
    bool floatOutput = false; // 32-bit float output instead of the input's format
    bool progress = false;    // a progress bar on out
    std::FILE* out = stdout;
};

struct CRenderResult
{
    uint32_t latency = 0;
    int64_t tailFrames = 0;
    int64_t inputFrames = 0;
    int64_t outputFrames = 0;
    double inputPeak = 0.0, inputRMS = 0.0;
    double outputPeak = 0.0, outputRMS = 0.0;
    double realTimeFactor = 0.0; // seconds of audio per second of rendering
    bool noInstance = false;
    bool badSetting = false; // an unknown parameter or preset, or a value text refused
};

// The longest tail rendered, for plug-ins that ring for ever.
constexpr double kMaxTailSeconds = 30.0;

// Renders settings.input into settings.output. The output is written to a new
// file in the output's folder and renamed over the output only when everything
// succeeded, so a failed render leaves an existing file as it was.
[[nodiscard]] CError* renderFile(const CRenderSettings& settings, CRenderResult& result);

// The demonstration's input: a generated stereo signal written to path.
[[nodiscard]] CError* writeDemoInput(const CString& path, double sampleRate, double seconds);

// The program: parses argv, prints to out and err, returns an ERenderExit.
// defaultBundle is used when --plugin is not given.
int runRenderer(int argc, const char* const* argv, const CString& defaultBundle, std::FILE* out,
                std::FILE* err);

} // namespace zun
