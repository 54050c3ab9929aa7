// Stand-in for libFuzzer's main when the compiler has none: replays the files
// named on the command line, or feeds a seeded mix of random and mutated inputs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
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
} // namespace

int main(int argc, char** argv)
{
    long runs = 10000;
    std::vector<std::vector<uint8_t>> corpus;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp(argv[i], "--runs=", 7) == 0)
        {
            runs = std::strtol(argv[i] + 7, nullptr, 10);
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        if (!in)
        {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (const auto& input : corpus)
        LLVMFuzzerTestOneInput(input.data(), input.size());
    if (!corpus.empty() && runs == 10000)
        return 0;

    if (zunFuzzSeeds)
        zunFuzzSeeds(&addSeed);
    for (const auto& seed : g_seeds)
        LLVMFuzzerTestOneInput(seed.data(), seed.size());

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
