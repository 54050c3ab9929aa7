/*
 * Renders a sound file through a plug-in offline and provides the command line around it.
 * runRenderer splits the arguments, then lists presets or parameters, or hands a settings struct
 * to renderFile, first generating an input with writeDemoInput when no files are named. renderFile
 * loads the host, opens the input, starts the host for the file's format, sends the settings and
 * flushes them before it reads latency and tail, because the flush can change the latency. Blocks
 * then go from the file through the host to a temporary file, which replaces the target after it
 * has been finalised. Errors travel up as CError chains, and runRenderer turns them into printed
 * messages and an exit status.
 */
#include "CRenderer.h"

#include "CPluginHost.h"
#include "Core/Text/CError.h"
#include "Core/Tools/CArguments.h"
#include "Other/Wave/CWaveFile.h"
#include "Platform/CClock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace zun
{

namespace
{

// The result goes to a new file beside the target, renamed over it on commit;
// anything not committed is removed, so the target is either the old file or
// the complete new one.
class CSafeOutput
{
public:
    // Runs on each early return of the callers too, so a failed render needs no clean-up code of
    // its own.
    ~CSafeOutput()
    {
        if (!temp.empty())
            ::unlink(temp.c_str());
    }

    // Creates the temporary file in the target's own folder, so that the rename in commit() stays
    // within one directory. For "a/b.wav" the folder is "a/" and the pattern
    // "a/.b.wav.partial-XXXXXX"; for plain "b.wav" the folder is "." and a slash is added. mkstemp
    // replaces the X's in place, which is why the pattern is a writable string. The descriptor is
    // closed again, since the wave writer opens the file by the name in temp.
    [[nodiscard]] CError* create(const CString& targetPath)
    {
        target = targetPath.c_str();
        const size_t slash = target.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
        // A target ending in a slash leaves an empty base name and is refused before anything is
        // created.
        if (base.empty())
            return raiseError("@zunstr_CSafeOutput_create_NoName The output '%1' names a folder, not a file.",
                              {targetPath});
        std::string pattern = folder + (folder.back() == '/' ? "" : "/") + "." + base + ".partial-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            return raiseError(
                "@zunstr_CSafeOutput_create_Failed Unable to write into the folder of '%1' (%2).",
                {targetPath, CString(std::strerror(errno))});
        // From here on the destructor owns the removal of the file.
        temp = pattern;
        // A replaced file keeps its permissions; a new one gets those of any new file.
        struct stat st
        {
        };
        // mkstemp creates its file for the owner alone, so the mode has to be set explicitly or
        // the finished output would keep those narrow permissions.
        mode_t mode = 0;
        if (::stat(target.c_str(), &st) == 0)
            mode = st.st_mode & 07777;
        else
        {
            // The process's mask can be read only by setting it, so it is set to 0 and put back at
            // once. With a mask of 022 a new file gets 0666 & ~022 = 0644.
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(fd, mode);
        ::close(fd);
        return nullptr;
    }

    // Call this after the writer has finalised the file. When the rename fails, temp stays set, so
    // the destructor still removes the partial file; on success temp is cleared, because that name
    // no longer belongs to this object.
    [[nodiscard]] CError* commit()
    {
        if (::rename(temp.c_str(), target.c_str()) != 0)
            return raiseError(
                "@zunstr_CSafeOutput_commit_Failed Unable to replace '%1' (%2); it was left as it "
                "was.",
                {CString(target.c_str()), CString(std::strerror(errno))});
        temp.clear();
        return nullptr;
    }

    std::string target;
    // Empty means there is nothing to remove: either create() has not succeeded or commit() has.
    std::string temp;
};

// Accumulates peak and RMS over several calls. Channels are added one after another into the same
// totals, so the figures cover the channels together, and samples counts single values rather than
// frames. Adding {0.5, -1.0} gives peak 1.0, sumSquares 1.25 and an RMS of sqrt(1.25 / 2) = 0.79.
struct CLevel
{
    double peak = 0.0;
    double sumSquares = 0.0;
    int64_t samples = 0;

    void add(const double* x, int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            peak = std::max(peak, std::fabs(x[i]));
            sumSquares += x[i] * x[i];
        }
        samples += n;
    }
    // With no samples the result is 0, which avoids a division by zero and is printed as "-inf
    // dBFS" by decibels().
    double rms() const { return samples ? std::sqrt(sumSquares / double(samples)) : 0.0; }
};

// All frames asked for unless the file ends first.
CError* readFrames(CWaveFile& file, std::vector<double*>& channels, int32_t frames, int32_t& got)
{
    // Repeats short reads until the request is filled: if 512 frames are wanted and the first read
    // gives 300, the second asks for 212 and writes them from index 300. Reaching the end of the
    // file is no error; the caller recognises it by got being smaller than frames.
    got = 0;
    while (got < frames)
    {
        // The pointers are copied and the copies advanced, so the caller's array keeps pointing at
        // the start of its buffers for the next block.
        std::vector<double*> at(channels);
        for (double*& p : at)
            p += got;
        uint32_t n = 0;
        if (CError* e = file.readSamples(at.data(), uint32_t(frames - got), &n))
            return e;
        if (n == CWaveFileBase::kEndOfData || n == 0)
            break;
        got += int32_t(n);
    }
    return nullptr;
}

struct CProgressBar
{
    // Null turns the display off.
    std::FILE* out = nullptr;
    // The percentage last drawn; -1 matches no real value, so 0% is drawn too.
    int last = -1;

    void show(int64_t done, int64_t total)
    {
        if (!out)
            return;
        // A total of 0 counts as complete, which also avoids dividing by zero.
        const int percent = total > 0 ? int(std::min<int64_t>(100, done * 100 / total)) : 100;
        // Redraws only when the whole percentage changes, so small blocks do not flood the
        // terminal, and the line break at 100% is printed once.
        if (percent == last)
            return;
        last = percent;
        char bar[41];
        std::memset(bar, '.', 40);
        // Integer division rounds the filled part down: 37% gives 37 * 40 / 100 = 14 marks out of
        // 40.
        std::memset(bar, '#', size_t(percent * 40 / 100));
        bar[40] = 0;
        std::fprintf(out, "\r[%s] %3d%%", bar, percent);
        if (percent == 100)
            std::fprintf(out, "\n");
        std::fflush(out);
    }
};

} // namespace

// Settings are applied before the output is created, so a bad name or value leaves the output
// folder untouched. The flags in result tell the caller which kind of failure happened: noInstance
// for a bundle that makes no instance, badSetting for a wrong block size, preset or parameter;
// with neither set it is a general failure.
CError* renderFile(const CRenderSettings& settings, CRenderResult& result)
{
    // Clears flags and figures left from an earlier call.
    result = CRenderResult();
    if (settings.blockSize < 1 || settings.blockSize > 65536)
    {
        result.badSetting = true;
        return raiseError("@zunstr_renderFile_BlockSize The block size %1 is outside 1 to 65536.",
                          {CString(int(settings.blockSize))});
    }
    CPluginHost host;
    if (CError* e = host.load(settings.bundle))
    {
        result.noInstance = host.noInstance;
        return e;
    }
    CWaveFile in;
    if (CError* e = in.openFile(settings.input))
        return addError(e, "@zunstr_renderFile_Input Unable to read the input file '%1'.", {settings.input});
    // The negated comparison also rejects a NaN rate, which "sampleRate < 1.0" would let through.
    if (in.channelCount < 1 || !(in.sampleRate >= 1.0))
        return raiseError(
            "@zunstr_renderFile_InputFormat The input file '%1' has no channels or no sample rate.",
            {settings.input});
    if (CError* e = host.start(in.channelCount, in.sampleRate, settings.blockSize))
        return e;

    // The settings, as a host sends them: the preset first, then what overrides it.
    CError* bad = nullptr;
    // The first failure is kept in bad, and each later step is skipped while it is set, so no
    // later call overwrites that error chain.
    if (!settings.preset.empty())
        bad = host.selectProgram(settings.preset);
    if (!bad && !settings.oversampling.empty())
    {
        const CPluginHost::CParam* p = host.findParamContaining("oversampling");
        double v = 0.0;
        if (!p)
            bad = raiseError("@zunstr_renderFile_NoOversampling The plug-in has no oversampling parameter.");
        else if (!(bad = host.valueFromText(*p, settings.oversampling, v)))
            host.setParam(p->id, v);
    }
    for (size_t i = 0; i < settings.params.size() && !bad; ++i)
    {
        const CPluginHost::CParam* p = nullptr;
        double v = 0.0;
        // The order matters: findParam has to succeed before p is dereferenced for the text
        // conversion, and v is used only after that conversion succeeded.
        if (!(bad = host.findParam(settings.params[i].first, p)) &&
            !(bad = host.valueFromText(*p, settings.params[i].second, v)))
            host.setParam(p->id, v);
    }
    if (bad)
    {
        result.badSetting = true;
        return bad;
    }
    if (CError* e = host.flushParams())
        return e;

    // Latency and tail: the input is followed by latency + tail frames of silence
    // and the first latency frames of output are dropped, so the output lines up
    // with the input and holds everything the plug-in gives.
    result.latency = host.latency;
    // The tail is capped at kMaxTailSeconds at the file's rate. Without this a plug-in reporting
    // an endless tail, the largest 32-bit value, would give about 24.9 hours of output at 48 kHz.
    const double maxTail = kMaxTailSeconds * in.sampleRate;
    result.tailFrames = settings.tail ? int64_t(std::min(double(host.tail), maxTail)) : 0;
    result.inputFrames = in.frameCount;
    // wanted counts the frames to write, total the frames to push through the plug-in. An input of
    // 1000 frames with a tail of 200 and a latency of 64 gives wanted = 1200 and total = 1264.
    const int64_t wanted = in.frameCount + result.tailFrames;
    const int64_t total = wanted + result.latency;

    // safe is declared before out and is therefore destroyed after it: on an early return the wave
    // object goes first, then the temporary file is unlinked.
    CSafeOutput safe;
    CWaveFile out;
    out.copyFormat(in);
    out.channelCount = host.outputChannels;
    // The copied mask assigns speakers for the input's channel count and would not fit a different
    // number of channels.
    if (out.channelCount != in.channelCount)
        out.channelMask = 0;
    if (settings.floatOutput)
    {
        out.isFloat = true;
        out.physicalBits = out.realBits = 32;
    }
    // Bytes per frame, computed after channel count and sample width are final: 2 channels of 32
    // bits give 8.
    out.blockAlign = out.channelCount * out.physicalBits / 8;
    out.copyTexts(in);
    out.copyMarkers(in);
    out.software = "quorvel-render";
    if (CError* e = safe.create(settings.output))
        return e;
    if (CError* e = out.createFile(CString(safe.temp.c_str())))
        return addError(e, "@zunstr_renderFile_Output Unable to write the output file '%1'.",
                        {settings.output});

    const int32_t block = settings.blockSize;
    std::vector<std::vector<double>> fileData(size_t(in.channelCount), std::vector<double>(size_t(block)));
    std::vector<std::vector<double>> outData(size_t(host.outputChannels), std::vector<double>(size_t(block)));
    // filePtrs is where the file is read to and inPtrs is what the plug-in reads; both point into
    // fileData, so no copy is needed between them. For a mono file and a stereo plug-in both input
    // pointers name the same buffer. The buffers must not be resized after this, or the pointers
    // would dangle.
    std::vector<double*> filePtrs, inPtrs, outPtrs;
    for (auto& c : fileData)
        filePtrs.push_back(c.data());
    // A plug-in input beyond the file's channels repeats the file's last channel.
    for (int32_t c = 0; c < host.inputChannels; ++c)
        inPtrs.push_back(fileData[size_t(std::min(c, in.channelCount - 1))].data());
    for (auto& c : outData)
        outPtrs.push_back(c.data());

    CLevel inLevel, outLevel;
    CProgressBar progress;
    if (settings.progress)
        progress.out = settings.out;
    const uint64_t startTime = platform::monotonicNanos();
    int64_t processed = 0, written = 0;
    bool fileEnded = false;
    // Between rounds written equals processed minus latency, or 0 while the latency is still being
    // dropped. So while written is below wanted, processed is below total and n is at least 1.
    // When wanted is 0 the loop does not run and a file without samples is finalised.
    while (written < wanted)
    {
        const int32_t n = int32_t(std::min<int64_t>(block, total - processed));
        int32_t got = 0;
        if (!fileEnded)
        {
            if (CError* e = readFrames(in, filePtrs, n, got))
                return addError(e, "@zunstr_renderFile_Input Unable to read the input file '%1'.",
                                {settings.input});
            // A file that ends exactly on a block boundary is noticed one round later, when the
            // read returns 0 frames. After that got stays 0 and the blocks are pure silence.
            fileEnded = got < n;
        }
        // The level is taken over the frames read, so the added silence does not lower the input's
        // RMS. The fill is needed because the buffers still hold the previous block beyond got.
        for (auto& c : fileData)
        {
            inLevel.add(c.data(), got);
            std::fill(c.begin() + got, c.begin() + n, 0.0);
        }
        if (CError* e = host.process(inPtrs.data(), outPtrs.data(), n))
            return e;
        // The part of this block that still lies within the latency. With a latency of 700 and
        // blocks of 512, the first block skips 512 and keeps 0, the second skips 700 - 512 = 188
        // and keeps 324, and later blocks skip 0. This uses processed as it was before the block,
        // so the increment has to follow.
        const int64_t skip = std::clamp<int64_t>(int64_t(result.latency) - processed, 0, n);
        const int32_t keep = int32_t(std::min<int64_t>(n - skip, wanted - written));
        processed += n;
        if (keep > 0)
        {
            std::vector<const double*> from;
            for (auto& c : outData)
            {
                from.push_back(c.data() + skip);
                outLevel.add(c.data() + skip, keep);
            }
            if (CError* e = out.writeSamples(from.data(), keep))
                return addError(e, "@zunstr_renderFile_Output Unable to write the output file '%1'.",
                                {settings.output});
            written += keep;
        }
        progress.show(written, wanted);
    }
    // Finalising comes before the commit, so that the file renamed over the target is complete.
    if (CError* e = out.finalizeFile())
        return addError(e, "@zunstr_renderFile_Output Unable to write the output file '%1'.",
                        {settings.output});
    if (CError* e = safe.commit())
        return e;
    // The time covers reading, processing, writing and the commit, but not loading the plug-in.
    const double seconds = double(platform::monotonicNanos() - startTime) * 1e-9;
    result.outputFrames = written;
    result.inputPeak = inLevel.peak;
    result.inputRMS = inLevel.rms();
    result.outputPeak = outLevel.peak;
    result.outputRMS = outLevel.rms();
    // Seconds of input per second of work, leaving out the tail: a 10 s file rendered in 0.5 s
    // gives 20. It is 0 when the clock did not advance.
    result.realTimeFactor = seconds > 0.0 ? double(in.frameCount) / in.sampleRate / seconds : 0.0;
    return nullptr;
}

// Writes a stereo 32-bit float file through the same temporary-file steps as renderFile, so a
// failure leaves an existing file at path as it was.
CError* writeDemoInput(const CString& path, double sampleRate, double seconds)
{
    CSafeOutput safe;
    CWaveFile out;
    out.sampleRate = sampleRate;
    out.channelCount = 2;
    out.isFloat = true;
    out.physicalBits = out.realBits = 32;
    out.blockAlign = 8;
    out.name = "Quorvel demonstration";
    out.software = "quorvel-render";
    if (CError* e = safe.create(path))
        return e;
    if (CError* e = out.createFile(CString(safe.temp.c_str())))
        return e;
    // A bass and chord under a slow sweep, with a decaying noise burst every half
    // second: something for an equaliser and its dynamics to act on.
    const int64_t frames = int64_t(seconds * sampleRate);
    // At 48 kHz and 6 s there are 288000 frames: 70 full blocks and a last one of 1280.
    constexpr int32_t kBlock = 4096;
    std::vector<double> left(kBlock), right(kBlock);
    // The fixed seed makes the noise the same on each run.
    uint64_t noise = 0x9E3779B97F4A7C15ull;
    double sweepPhase = 0.0;
    const double pi2 = 6.283185307179586;
    for (int64_t start = 0; start < frames; start += kBlock)
    {
        const int32_t n = int32_t(std::min<int64_t>(kBlock, frames - start));
        for (int32_t i = 0; i < n; ++i)
        {
            const double t = double(start + i) / sampleRate;
            // Rises exponentially from 40 Hz towards 40 * 400 = 16000 Hz at the end, passing 40 *
            // 20 = 800 Hz halfway. The phase is summed sample by sample because the frequency
            // changes; sin(pi2 * sweepHz * t) would not follow the intended pitch.
            const double sweepHz = 40.0 * std::pow(400.0, std::fmod(t, seconds) / seconds);
            sweepPhase = std::fmod(sweepPhase + pi2 * sweepHz / sampleRate, pi2);
            // A linear congruential step that relies on unsigned wrap-around at 64 bits.
            noise = noise * 6364136223846793005ull + 1442695040888963407ull;
            // The upper 53 bits, 0 to 2^53 - 1, are shifted down by 2^52 and divided by 2^52,
            // giving values from -1 up to just below 1 that a double holds exactly.
            const double white = double(int64_t(noise >> 11) - (int64_t(1) << 52)) / double(int64_t(1) << 52);
            // Restarts at 0.3 each half second and has fallen to about 1% of that after 0.25 s, as
            // exp(-4.5) is 0.011.
            const double burst = std::exp(-18.0 * std::fmod(t, 0.5)) * 0.3 * white;
            const double chord =
                0.12 * (std::sin(pi2 * 220.0 * t) + std::sin(pi2 * 277.18 * t) + std::sin(pi2 * 329.63 * t));
            const double bass = 0.25 * std::sin(pi2 * 55.0 * t) * (0.6 + 0.4 * std::sin(pi2 * 0.5 * t));
            const double sweep = 0.1 * std::sin(sweepPhase);
            left[size_t(i)] = bass + chord + sweep + burst;
            // A weaker chord and an inverted, quieter burst make the two channels differ.
            right[size_t(i)] = bass + 0.8 * chord + sweep - 0.7 * burst;
        }
        const double* channels[2] = {left.data(), right.data()};
        if (CError* e = out.writeSamples(channels, n))
            return e;
    }
    if (CError* e = out.finalizeFile())
        return e;
    return safe.commit();
}

namespace
{

// Full scale 1.0 gives "0.00 dBFS" and 0.5 gives "-6.02 dBFS"; zero is handled apart because its
// logarithm is not finite.
std::string decibels(double level)
{
    char text[32];
    if (level <= 0.0)
        return "-inf dBFS";
    std::snprintf(text, sizeof(text), "%.2f dBFS", 20.0 * std::log10(level));
    return text;
}

// The messages of a chain, without the source locations between them.
void printError(std::FILE* err, CError* chain)
{
    CString text;
    takeErrorText(chain, text, true);
    const std::string all = CUTF8Buffer(text).c_str();
    size_t start = 0;
    while (start < all.size())
    {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string line = all.substr(start, end - start);
        start = end + 1;
        const size_t open = line.rfind("( ");
        // A location is a line ending in "( ", digits or spaces, and ")", such as "file.cpp( 120
        // )". The first character after "( " that is neither digit nor space must be the closing
        // bracket itself, so "gain( 3 dB )" is still printed. The empty test comes first because
        // back() needs a character.
        const bool location = !line.empty() && line.back() == ')' && open != std::string::npos &&
                              line.find_first_not_of("0123456789 ", open + 2) == line.size() - 1;
        if (!line.empty() && !location)
            std::fprintf(err, "quorvel-render: %s\n", line.c_str());
    }
}

// States the exit statuses, the defaults and the handling of latency and tail to the user, so it
// has to change together with that behaviour.
const char* const kDescription =
    "Runs a sound file (WAVE, RF64, WAVE64, AIFF, AIFC) through the Quorvel VST3 plug-in offline, as a "
    "host would, and writes the result as a WAVE file. Parameter settings follow the two files as "
    "name=value, with the names and value texts the plug-in shows (see --list-params); a factory preset is "
    "chosen with --preset and the settings apply on top of it. The plug-in's latency is compensated: the "
    "input is followed by latency plus tail samples of silence and the first latency samples of the output "
    "are dropped, so the output lines up with the input sample for sample and ends with the plug-in's tail "
    "(--tail=false keeps the input's length). The output is written to a temporary file beside it and "
    "replaces an existing file only when the render succeeded. Without files, a demonstration signal is "
    "generated into quorvel-demo-input.wav and rendered into quorvel-demo.wav in the working folder through "
    "the first factory preset. Exit status: 0 success, 1 a failed render, 2 bad arguments, 3 the bundle "
    "makes no plug-in instance.";

} // namespace

int runRenderer(int argc, const char* const* argv, const CString& defaultBundle, std::FILE* out,
                std::FILE* err)
{
    // Positional arguments: the input, the output, then name=value settings.
    // Options take their values after '=', so anything else not starting with
    // '-' is positional.
    std::vector<const char*> kept;
    kept.push_back(argc > 0 ? argv[0] : "quorvel-render");
    std::vector<std::pair<std::string, std::string>> params;
    int positional = 0;
    for (int i = 1; i < argc; ++i)
    {
        const char* a = argv[i] ? argv[i] : "";
        if (a[0] == '-')
        {
            kept.push_back(a);
            continue;
        }
        if (positional++ < 2)
        {
            kept.push_back(a);
            continue;
        }
        // The split is at the first '=', so a value may contain more of them and may be empty,
        // while an empty name is refused.
        const char* eq = std::strchr(a, '=');
        if (!eq || eq == a)
        {
            std::fprintf(
                err, "quorvel-render: \"%s\" at position %d is not a parameter setting name=value.\n", a, i);
            return kRenderBadArguments;
        }
        params.emplace_back(std::string(a, size_t(eq - a)), std::string(eq + 1));
    }

    CArguments arguments;
    arguments.setCommandLine(int(kept.size()), kept.data());
    arguments.description = kDescription;
    arguments.buildDate = __DATE__;
    arguments.author = "Quorvel";
    arguments.output = out;
    // The file names are declared as required only when some positional argument was given;
    // otherwise the check would reject the call without files that starts the demonstration.
    if (positional > 0)
    {
        arguments.addRequired("input", CArguments::kFileName, "INPUT: the sound file to render.");
        arguments.addRequired("output", CArguments::kFileName,
                              "OUTPUT: the WAVE file to write (replaced on success).");
    }
    arguments.addOptional(
        "plugin", "", CArguments::kFileName,
        "--plugin=BUNDLE: the VST3 bundle to load; by default Quorvel.vst3 beside the program.",
        defaultBundle);
    arguments.addOptional("preset", "", CArguments::kFileNameOrEmpty,
                          "--preset=NAME: a factory preset by name.", "");
    arguments.addOptional(
        "oversampling", "", CArguments::kFileNameOrEmpty,
        "--oversampling=TEXT: the oversampling parameter's value text, such as the plug-in lists it.", "");
    arguments.addOptional("block-size", "", CArguments::kInt,
                          "--block-size=N: frames per process call, 1 to 65536 (default 512).", "512");
    arguments.addOptional("tail", "", CArguments::kBool,
                          "--tail=BOOL: render the plug-in's tail after the input (default true).", "true");
    arguments.addOptional("float", "", CArguments::kBool,
                          "--float: write 32-bit float samples instead of the input's format.", "false");
    arguments.addOptional("list-presets", "", CArguments::kBool,
                          "--list-presets: list the factory presets and stop.", "false");
    arguments.addOptional("list-params", "", CArguments::kBool,
                          "--list-params: list the parameters with their current value texts and stop.",
                          "false");
    if (CError* e = arguments.check())
    {
        CString text;
        takeErrorText(e, text, false);
        if (text.trimmed().isEmpty())
            return kRenderOk; // the help text was asked for and printed
        std::fprintf(err, "quorvel-render: %s\n", CUTF8Buffer(text.trimmed()).c_str());
        arguments.output = err;
        arguments.printUsage(false);
        return kRenderBadArguments;
    }
    CRenderSettings settings;
    settings.bundle = arguments.findOptional("plugin")->valueText;
    settings.preset = CUTF8Buffer(arguments.findOptional("preset")->valueText).c_str();
    settings.oversampling = CUTF8Buffer(arguments.findOptional("oversampling")->valueText).c_str();
    settings.blockSize = arguments.findOptional("block-size")->value.integer;
    settings.tail = arguments.findOptional("tail")->value.flag;
    settings.floatOutput = arguments.findOptional("float")->value.flag;
    settings.params = std::move(params);
    settings.out = out;
    // The bar redraws its line with a carriage return, which suits a terminal but would clutter a
    // redirected log.
    settings.progress = ::isatty(::fileno(out)) != 0;

    const bool listPresets = arguments.findOptional("list-presets")->value.flag;
    const bool listParams = arguments.findOptional("list-params")->value.flag;
    // Listing needs a loaded instance but no start(), and returns before any sound file is read or
    // written. With both options the presets come first.
    if (listPresets || listParams)
    {
        CPluginHost host;
        if (CError* e = host.load(settings.bundle))
        {
            const bool noInstance = host.noInstance;
            printError(err, e);
            return noInstance ? kRenderNoInstance : kRenderFailed;
        }
        if (listPresets)
        {
            std::fprintf(out, "Factory presets of %s (%zu):\n", host.pluginName.c_str(),
                         host.programs().size());
            for (size_t i = 0; i < host.programs().size(); ++i)
                std::fprintf(out, "  %3zu  %s\n", i, host.programs()[i].c_str());
        }
        if (listParams)
        {
            std::fprintf(out, "Parameters of %s (%zu), as name = value [unit] (default; steps):\n",
                         host.pluginName.c_str(), host.params().size());
            for (const CPluginHost::CParam& p : host.params())
            {
                // A step count of n means n + 1 positions, so a switch with stepCount 1 is shown
                // as "2 values".
                std::string kind =
                    p.stepCount == 0 ? "continuous" : std::to_string(p.stepCount + 1) + " values";
                if (p.flags & 0x8000) // kIsProgramChange: set with --preset
                    kind += ", preset selector";
                if (p.flags & 0x2) // kIsReadOnly
                    kind += ", read-only";
                std::fprintf(out, "  %s = %s%s%s  (default %s; %s)\n", p.title.c_str(),
                             host.valueText(p, host.currentValue(p)).c_str(), p.units.empty() ? "" : " ",
                             p.units.c_str(), host.valueText(p, p.defaultValue).c_str(), kind.c_str());
            }
        }
        return kRenderOk;
    }

    if (positional == 0)
    {
        settings.input = "quorvel-demo-input.wav";
        settings.output = "quorvel-demo.wav";
        // The bundle first, so that nothing is written when it cannot render.
        CPluginHost host;
        if (CError* e = host.load(settings.bundle))
        {
            const bool noInstance = host.noInstance;
            printError(err, e);
            return noInstance ? kRenderNoInstance : kRenderFailed;
        }
        // A preset given with --preset is kept; the first factory program is only the fallback.
        if (settings.preset.empty() && !host.programs().empty())
            settings.preset = host.programs()[0];
        // This instance served to test the bundle and read its programs; renderFile loads its own.
        host.unload();
        std::fprintf(out, "Demonstration: generating %s (6 s, stereo, 48 kHz).\n", settings.input.c_str());
        if (CError* e = writeDemoInput(settings.input, 48000.0, 6.0))
        {
            printError(err, e);
            return kRenderFailed;
        }
    }
    else
    {
        settings.input = arguments.requiredText(*arguments.findRequired("input"));
        settings.output = arguments.requiredText(*arguments.findRequired("output"));
    }

    CRenderResult result;
    if (CError* e = renderFile(settings, result))
    {
        printError(err, e);
        // noInstance is tested before badSetting, so a bundle without an instance keeps its own
        // exit status.
        return result.noInstance   ? kRenderNoInstance
               : result.badSetting ? kRenderBadArguments
                                   : kRenderFailed;
    }
    std::fprintf(out, "Plug-in:  %s\n", settings.bundle.c_str());
    std::fprintf(out, "Preset:   %s\n", settings.preset.empty() ? "(defaults)" : settings.preset.c_str());
    std::fprintf(out, "Latency:  %u samples (compensated; tail %lld samples rendered)\n", result.latency,
                 static_cast<long long>(result.tailFrames));
    std::fprintf(out, "Input:    %s, %lld frames, peak %s, RMS %s\n", settings.input.c_str(),
                 static_cast<long long>(result.inputFrames), decibels(result.inputPeak).c_str(),
                 decibels(result.inputRMS).c_str());
    std::fprintf(out, "Output:   %s, %lld frames, peak %s, RMS %s\n", settings.output.c_str(),
                 static_cast<long long>(result.outputFrames), decibels(result.outputPeak).c_str(),
                 decibels(result.outputRMS).c_str());
    std::fprintf(out, "Speed:    %.1f x real time\n", result.realTimeFactor);
    return kRenderOk;
}

} // namespace zun
