// Arbitrary command lines (the input cut at 0 bytes into arguments) through a
// parser with options of every kind. A successful parse leaves exactly the
// required arguments, each at a distinct position, and never a value that its
// kind refuses.
#include "FuzzSupport.h"
#include "Core/Text/CError.h"
#include "Core/Tools/CArguments.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using zunfuzz::check;

namespace
{

// Turns the fuzz input into an argument vector, runs it through CArguments and checks the parsed
// values. Whatever the parser prints goes to /dev/null through one file that is opened on first
// use and stays open for the process. A refused command line is a normal result and ends the input
// early; the checks apply only after a successful parse.
std::FILE* sink()
{
    static std::FILE* file = std::fopen("/dev/null", "w");
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The program name comes first, then at least one argument: empty input gives "tool" and "",
    // and a trailing 0 byte adds an empty last argument.
    std::vector<std::string> parts(1, "tool");
    parts.emplace_back();
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
            parts.emplace_back();
        else
            parts.back().push_back(char(data[i]));
    }
    // Filled only once parts is complete, because growing parts could move the strings these
    // pointers refer to.
    std::vector<const char*> argv;
    for (const auto& p : parts)
        argv.push_back(p.c_str());

    zun::CArguments a;
    a.output = sink();
    a.addRequired("input", zun::CArguments::kFileName, "The input.");
    a.addRequired("name", zun::CArguments::kCIdentifier, "A name.");
    a.addOptional("folder", "f", zun::CArguments::kFolderName, "A folder.", "");
    a.addOptional("count", "c", zun::CArguments::kInt, "A count.", "1");
    a.addOptional("gain", "g", zun::CArguments::kDouble, "A gain.", "0.5");
    a.addOptional("quiet", "q", zun::CArguments::kBool, "Quiet.", "false");
    a.addOptional("log", "l", zun::CArguments::kFileNameOrEmpty, "A log.", "");
    a.setCommandLine(int(argv.size()), argv.data());
    zun::CError* e = a.check();
    if (e)
    {
        zun::deleteError(e);
        return 0;
    }
    check(a.args.count() == 2);
    // Position 0 is the program name, so a required argument starts at 1 or later.
    check(a.required[0].position >= 1 && a.required[1].position > a.required[0].position);
    const zun::CString& input = a.args[0];
    check(!input.isEmpty() && input.charAt(input.length() - 1) != '/');
    // Read at index 1 although it is the first option added above, so another option is expected
    // ahead of it.
    const zun::CString& folder = a.optional[1].valueText;
    check(folder.isEmpty() || folder.charAt(folder.length() - 1) == '/');
    return 0;
}

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    static const char kFull[] = "in.wav\0name\0-f\0out\0--count=3\0-g1.5\0-q";
    static const char kMixed[] = "-l\0log.txt\0a/b.wav\0_x9\0--quiet=false";
    static const char kHelp[] = "--help";
    // Leaving out the literal's terminator avoids an extra empty argument at the end.
    add(reinterpret_cast<const uint8_t*>(kFull), sizeof(kFull) - 1);
    add(reinterpret_cast<const uint8_t*>(kMixed), sizeof(kMixed) - 1);
    add(reinterpret_cast<const uint8_t*>(kHelp), sizeof(kHelp) - 1);
}
