// The main of the audio benchmarks. Every figure's label starts with the wide
// vector level the kernels ran at ("avx512", "avx2" or "base"), in the console and
// in the --benchmark_out file. On a processor with AVX-512 the same cases then run
// again at AVX2 in a child process started with ZUN_VECTOR_LEVEL=avx2 (its file,
// when one is named, gets ".avx2" before the extension), as most users' processors
// have no AVX-512. With ZUN_VECTOR_LEVEL set, the program runs that level only
// (never above the processor's).
#include "LevelMain_p.h"

#include "FFT/FFTCpu.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr const char* kLevelVariable = "ZUN_VECTOR_LEVEL";

// Forwards every run to another reporter with the level at the head of its label.
class LevelReporter : public benchmark::BenchmarkReporter
{
public:
    LevelReporter(std::unique_ptr<benchmark::BenchmarkReporter> inner, std::string level)
        : m_inner(std::move(inner))
        , m_level(std::move(level))
    {
    }

    bool ReportContext(const Context& context) override
    {
        // The library points this reporter at its streams (the file's, for a file
        // reporter) after making it.
        m_inner->SetOutputStream(&GetOutputStream());
        m_inner->SetErrorStream(&GetErrorStream());
        return m_inner->ReportContext(context);
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> labelled = runs;
        for (Run& run : labelled)
            run.report_label = run.report_label.empty() ? m_level : m_level + " " + run.report_label;
        m_inner->ReportRuns(labelled);
    }

    void Finalize() override { m_inner->Finalize(); }

private:
    std::unique_ptr<benchmark::BenchmarkReporter> m_inner;
    std::string m_level;
};

// The value of --name=value among the arguments, or fallback.
std::string flag(const std::vector<std::string>& args, const char* name, const char* fallback)
{
    const std::string prefix = std::string("--") + name + "=";
    std::string value = fallback;
    for (const std::string& a : args)
        if (a.compare(0, prefix.size(), prefix) == 0)
            value = a.substr(prefix.size());
    return value;
}

// JSON or the console's table (the library's CSV form is deprecated).
std::unique_ptr<benchmark::BenchmarkReporter> reporterFor(const std::string& format, bool display)
{
    if (format == "json")
        return std::make_unique<benchmark::JSONReporter>();
    const bool colour = display && ::isatty(STDOUT_FILENO);
    return std::make_unique<benchmark::ConsoleReporter>(colour ? benchmark::ConsoleReporter::OO_Defaults
                                                               : benchmark::ConsoleReporter::OO_Tabular);
}

// path with ".avx2" before its extension (or at its end).
std::string withLevel(const std::string& path, const char* level)
{
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + "." + level;
    return path.substr(0, dot) + "." + level + path.substr(dot);
}

// This program again with the same arguments at AVX2; its exit status.
int runAtAvx2(const std::vector<std::string>& args)
{
    std::vector<std::string> childArgs = args;
    for (std::string& a : childArgs)
        if (a.compare(0, 16, "--benchmark_out=") == 0)
            a = "--benchmark_out=" + withLevel(a.substr(16), "avx2");
    std::vector<char*> argv;
    for (std::string& a : childArgs)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
    {
        std::fprintf(stderr, "cannot start the AVX2 run: fork failed\n");
        return 1;
    }
    if (pid == 0)
    {
        ::setenv(kLevelVariable, "avx2", 1);
        ::execv("/proc/self/exe", argv.data());
        std::fprintf(stderr, "cannot start the AVX2 run: exec failed\n");
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::vector<benchlevel::Hook>& hooks()
{
    static std::vector<benchlevel::Hook> list;
    return list;
}

} // namespace

bool benchlevel::atStart(Hook hook)
{
    hooks().push_back(hook);
    return true;
}

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    for (benchlevel::Hook hook : hooks())
        hook();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const int32_t level = zun::fftWideVectorLevel();
    const char* name = zun::fftWideVectorLevelName(level);
    benchmark::AddCustomContext("vector_level", name);
    LevelReporter display(reporterFor(flag(args, "benchmark_format", "console"), true), name);
    const std::string out = flag(args, "benchmark_out", "");
    std::unique_ptr<LevelReporter> file;
    if (!out.empty())
        file = std::make_unique<LevelReporter>(reporterFor(flag(args, "benchmark_out_format", "json"), false),
                                               name);
    benchmark::RunSpecifiedBenchmarks(&display, file.get());
    benchmark::Shutdown();
    if (level == 2 && !std::getenv(kLevelVariable))
        return runAtAvx2(args);
    return 0;
}
