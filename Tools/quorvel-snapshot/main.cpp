// quorvel-snapshot [options] SCRIPT: draws the real editor headless, runs the
// script's steps and writes its snaps as PNG. The script runs twice; any
// difference between the runs is reported as a bug (exit 3). With --golden DIR
// each snap is compared with DIR's image of that name (exit 1 when one does
// not match); with --update as well, the snaps are written to DIR instead.
#include "CImageCompare.h"
#include "CSnapshotRunner.h"
#include "CSnapshotScript.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

constexpr size_t kMaxScriptBytes = 1 << 20;

// Returns the exit code so that main can report and leave in one statement. 2 also stands for a
// script that does not parse and for a first run that fails.
int usage(const char* why)
{
    std::fprintf(stderr,
                 "quorvel-snapshot: %s\n"
                 "usage: quorvel-snapshot [--size WxH] [--scale S] [--backing 1|2] [--preset NAME]\n"
                 "                        [--input noise|silence] [--seed N] [--out DIR]\n"
                 "                        [--golden DIR [--update]] SCRIPT\n",
                 why);
    return 2;
}

// errno is cleared first because strtod sets it only on failure. The text must be used up: "" and
// "1.5x" fail, and "inf" parses but is refused as not finite.
bool parseDouble(const char* text, double& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return errno == 0 && end != text && *end == 0 && std::isfinite(out);
}

// Base 10 is fixed, so "010" is 10 and "0x10" fails at the x.
bool parseInt(const char* text, long& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == 0;
}

// "1000x600" or "1000×600".
bool parseSize(const std::string& text, int& width, int& height)
{
    // The sign × takes two bytes in UTF-8 and x takes one, hence skip. The height starts at index
    // 5 in "1000x600" and at 6 in "1000×600".
    size_t split = text.find('x'), skip = 1;
    if (split == std::string::npos)
    {
        split = text.find("\xC3\x97");
        skip = 2;
    }
    if (split == std::string::npos)
        return false;
    long w = 0, h = 0;
    // Only the first x splits, so "10x20x30" fails on "20x30". The range is checked while the
    // values are still long, before the narrowing to int, and the outputs are written only on
    // success.
    if (!parseInt(text.substr(0, split).c_str(), w) || !parseInt(text.substr(split + skip).c_str(), h) ||
        w < 1 || h < 1 || w > 16384 || h > 16384)
        return false;
    width = int(w);
    height = int(h);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    zun::snapshot::CEditorOptions options;
    std::string outDir = ".";
    std::string scriptPath;
    std::string goldenDir;
    bool update = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Handled before the value is looked up, since this option takes none and may be the last
        // argument.
        if (arg == "--update")
        {
            update = true;
            continue;
        }
        const bool hasValue = i + 1 < argc;
        const char* value = hasValue ? argv[i + 1] : "";
        // Comes before the names are compared, so an unknown option at the very end is reported as
        // missing its value.
        if (arg.rfind("--", 0) == 0 && !hasValue)
            return usage(("missing the value of " + arg).c_str());
        if (arg == "--size")
        {
            if (!parseSize(value, options.width, options.height))
                return usage("--size takes WxH, each 1 to 16384");
        }
        else if (arg == "--scale")
        {
            if (!parseDouble(value, options.scale) || options.scale < 0.25 || options.scale > 4.0)
                return usage("--scale takes a number from 0.25 to 4");
        }
        else if (arg == "--backing")
        {
            // The whole text is compared, so "2.0" is refused and the first character is enough to
            // choose below.
            if (std::strcmp(value, "1") != 0 && std::strcmp(value, "2") != 0)
                return usage("--backing takes 1 or 2");
            options.backing = value[0] == '2' ? 2.0 : 1.0;
        }
        else if (arg == "--preset")
            options.preset = value;
        else if (arg == "--input")
        {
            // "noise" changes nothing: the options' default input level stays.
            if (std::strcmp(value, "silence") == 0)
                options.inputLevel = 0.0;
            else if (std::strcmp(value, "noise") != 0)
                return usage("--input takes noise or silence");
        }
        else if (arg == "--seed")
        {
            long seed = 0;
            if (!parseInt(value, seed) || seed < 0 || seed > 0xFFFFFFFFL)
                return usage("--seed takes a number from 0 to 4294967295");
            options.seed = uint32_t(seed);
        }
        else if (arg == "--out")
            outDir = value;
        else if (arg == "--golden")
            goldenDir = value;
        else if (arg.rfind("--", 0) == 0)
            return usage(("unknown option " + arg).c_str());
        else if (scriptPath.empty())
        {
            // The script's path is a single argument, so this skips the extra step at the loop's
            // end.
            scriptPath = arg;
            continue;
        }
        else
            return usage("one script only");
        // Steps over the value; the branches that get here have each used one.
        ++i;
    }
    if (scriptPath.empty())
        return usage("no script");
    if (update && goldenDir.empty())
        return usage("--update needs --golden DIR");

    // Binary, so the parser sees the file's bytes and line ends as they are.
    std::ifstream file(scriptPath, std::ios::binary);
    if (!file)
        return usage(("cannot read " + scriptPath).c_str());
    std::ostringstream text;
    text << file.rdbuf();
    if (text.str().size() > kMaxScriptBytes)
        return usage("the script is larger than 1 MB");
    const zun::snapshot::CScriptResult script = zun::snapshot::parseSnapshotScript(text.str());
    if (!script.ok())
    {
        std::fprintf(stderr, "quorvel-snapshot: %s: %s\n", scriptPath.c_str(), script.error.c_str());
        return 2;
    }

    // With --update the first run writes straight into the golden folder. Its files are written
    // while the steps run, so they are already there if the second run then differs.
    const std::string writeTo = update ? goldenDir : outDir;
    const zun::snapshot::CRunResult first = zun::snapshot::runSnapshotScript(script.steps, options, writeTo);
    if (!first.ok())
    {
        std::fprintf(stderr, "quorvel-snapshot: %s: %s\n", scriptPath.c_str(), first.error.c_str());
        return 2;
    }
    // The empty folder keeps this run from writing, so the files on disk are the first run's. An
    // error here counts as a difference too, because the same steps have just succeeded.
    const zun::snapshot::CRunResult second = zun::snapshot::runSnapshotScript(script.steps, options, "");
    std::string difference = second.ok() ? zun::snapshot::compareRuns(first, second) : second.error;
    if (!difference.empty())
    {
        std::fprintf(stderr, "quorvel-snapshot: bug: two runs of %s differ: %s\n", scriptPath.c_str(),
                     difference.c_str());
        return 3;
    }
    for (const zun::snapshot::CSnap& snap : first.snaps)
        std::printf("%s/%s %d x %d\n", writeTo.c_str(), snap.file.c_str(), snap.image.width,
                    snap.image.height);
    // After an update the goldens are the images just written, so there is nothing to compare.
    if (goldenDir.empty() || update)
        return 0;
    // The loop goes on after a mismatch, so one call of the tool reports each image that fails.
    // The default tolerance applies.
    int mismatches = 0;
    for (const zun::snapshot::CSnap& snap : first.snaps)
        if (std::string e = zun::snapshot::checkGolden(goldenDir, outDir, snap.file, snap.image); !e.empty())
        {
            std::fprintf(stderr, "quorvel-snapshot: %s: %s\n", scriptPath.c_str(), e.c_str());
            ++mismatches;
        }
    if (mismatches)
        return 1;
    // A script without snaps also ends here, with 0 images and exit code 0.
    std::printf("%zu images match their goldens in %s\n", first.snaps.size(), goldenDir.c_str());
    return 0;
}
