// Stand-in for libFuzzer's main when the compiler has none. Replays the files and
// folders (every file below them) named on the command line; with --runs=N, or when
// nothing is named, it then feeds N inputs mutated from those files and the
// target's own seeds, or random ones. --write-seeds=DIR writes the target's seeds
// as files (how the checked-in corpus starts) and exits.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// A target may offer valid inputs to start the mutations from.
extern "C" __attribute__((weak)) void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size));

namespace
{

std::vector<std::vector<uint8_t>> g_seeds;

void addSeed(const uint8_t* data, size_t size)
{
    g_seeds.emplace_back(data, data + size);
}

bool readInput(const std::filesystem::path& path, std::vector<std::vector<uint8_t>>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Every file of a folder, in name order so that a replay is repeatable.
bool readFolder(const std::filesystem::path& folder, std::vector<std::vector<uint8_t>>& out)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_regular_file())
            files.push_back(it->path());
    if (error)
    {
        std::fprintf(stderr, "cannot list %s\n", folder.c_str());
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files)
        if (!readInput(file, out))
            return false;
    return true;
}

int writeSeeds(const char* folder)
{
    if (zunFuzzSeeds)
        zunFuzzSeeds(&addSeed);
    std::filesystem::create_directories(folder);
    for (size_t i = 0; i < g_seeds.size(); ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "seed-%02zu", i);
        std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(g_seeds[i].data()), std::streamsize(g_seeds[i].size()));
        if (!out)
            return 2;
    }
    std::printf("%zu seeds written to %s\n", g_seeds.size(), folder);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    long runs = -1;
    std::vector<std::vector<uint8_t>> corpus;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
        {
            runs = std::strtol(argv[i] + 7, nullptr, 10);
            continue;
        }
        if (std::strncmp(argv[i], "--write-seeds=", 14) == 0)
            return writeSeeds(argv[i] + 14);
        const std::filesystem::path path(argv[i]);
        if (!(std::filesystem::is_directory(path) ? readFolder(path, corpus) : readInput(path, corpus)))
            return 2;
    }
    for (const auto& input : corpus)
        LLVMFuzzerTestOneInput(input.data(), input.size());
    std::printf("%zu inputs replayed\n", corpus.size());
    if (runs < 0)
        runs = argc > 1 ? 0 : 10000;

    if (zunFuzzSeeds)
        zunFuzzSeeds(&addSeed);
    for (const auto& seed : g_seeds)
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    g_seeds.insert(g_seeds.end(), corpus.begin(), corpus.end());

    std::mt19937_64 rng(0x1234u);
    std::vector<uint8_t> previous;
    for (long r = 0; r < runs; ++r)
    {
        std::vector<uint8_t> input;
        const bool fromSeed = !g_seeds.empty() && rng() % 4 != 0;
        if (fromSeed || (!previous.empty() && rng() % 2 == 0))
        {
            // Mutate a seed or the previous input: flips, edge bytes, cuts and repeats.
            input = fromSeed ? g_seeds[rng() % g_seeds.size()] : previous;
            const int edits = 1 + int(rng() % 8);
            for (int e = 0; e < edits && !input.empty(); ++e)
            {
                const size_t at = rng() % input.size();
                switch (rng() % 5)
                {
                case 0: input[at] ^= uint8_t(1u << (rng() % 8)); break;
                case 1: input[at] = (rng() % 2) ? 0x00 : 0xFF; break;
                case 2: input.resize(at); break;
                case 3: input.insert(input.begin() + at, input.begin(), input.begin() + at); break;
                default: input[at] = uint8_t(rng()); break;
                }
            }
        }
        else
        {
            input.resize(rng() % 4096);
            for (auto& b : input)
                b = uint8_t(rng());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
        previous = std::move(input);
    }
    std::printf("%ld runs\n", runs);
    return 0;
}
