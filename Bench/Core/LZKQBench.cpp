// LZKQ decode and encode throughput on generated interface images and text, beside
// LZ4 (fast and high-compression streams) and zlib at the level the blocks use.
// Throughput counts unpacked bytes; "ratio" is packed / unpacked.
#include "Core/Streams/LZKQCodec.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<uint8_t>;

void putPixel(Bytes& img, int w, int x, int y, double r, double g, double b, double a)
{
    uint8_t* p = &img[(size_t(y) * size_t(w) + size_t(x)) * 4];
    p[0] = uint8_t(std::clamp(r, 0.0, 255.0));
    p[1] = uint8_t(std::clamp(g, 0.0, 255.0));
    p[2] = uint8_t(std::clamp(b, 0.0, 255.0));
    p[3] = uint8_t(std::clamp(a, 0.0, 255.0));
}

// An image set frame sheet: a dark gradient backdrop, rows of shaded knobs with
// soft edges and shadows, a brushed-metal panel, flat buttons and a transparent
// margin, as RGBA.
Bytes interfaceImage(int w, int h)
{
    std::mt19937 rng(0x1234u);
    std::uniform_int_distribution<int> grain(-3, 3);
    Bytes img(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
    {
        const int streak = grain(rng) * 2;
        for (int x = 0; x < w; ++x)
        {
            if (x >= w - w / 8)
            {
                putPixel(img, w, x, y, 0, 0, 0, 0);
                continue;
            }
            double r = 30 + 30.0 * y / h, g = r + 2, b = r + 6, a = 255;
            if (y >= h * 3 / 4)
            {
                const double base = 150 + streak + grain(rng);
                r = g = b = base;
                if ((x / 64 + y / 32) % 3 == 0 && x % 64 > 6 && y % 32 > 4)
                    r = 200, g = 120, b = 40;
            }
            else
            {
                const double cx = (x / 128) * 128 + 64, cy = (y / 128) * 128 + 64;
                const double d = std::hypot(x - cx, y - cy), radius = 44;
                const double shadow = std::hypot(x - cx - 4, y - cy - 6);
                if (shadow < radius + 6 && d >= radius)
                {
                    const double k = std::clamp((radius + 6 - shadow) / 8, 0.0, 1.0);
                    r *= 1 - 0.5 * k, g *= 1 - 0.5 * k, b *= 1 - 0.5 * k;
                }
                if (d < radius + 1)
                {
                    const double light = 90 + 110 * (1 - d / radius) - 0.6 * (x - cx) - 0.6 * (y - cy);
                    const double edge = std::clamp(radius + 1 - d, 0.0, 1.0);
                    r = r * (1 - edge) + light * edge;
                    g = g * (1 - edge) + (light + 4) * edge;
                    b = b * (1 - edge) + (light + 10) * edge;
                }
            }
            putPixel(img, w, x, y, r, g, b, a);
        }
    }
    return img;
}

// A photograph-like picture: smooth colour fields under sensor noise, the hard case.
Bytes noisyImage(int w, int h)
{
    std::mt19937 rng(0x5678u);
    std::normal_distribution<double> noise(0, 4);
    Bytes img(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            putPixel(img, w, x, y, 120 + 80 * std::sin(x * 0.01) + noise(rng),
                     100 + 60 * std::cos(y * 0.013) + noise(rng), 90 + 0.05 * (x + y) + noise(rng), 255);
    return img;
}

// English-like text: the words of a vocabulary of a few thousand, drawn with
// Zipf-shaped frequencies, in sentences, lines and paragraphs.
Bytes generatedText(size_t n)
{
    static const char* const kCommon[] = {"the",  "of",  "and",  "to",   "a",      "in",   "is",
                                          "that", "for", "it",   "with", "as",     "was",  "on",
                                          "be",   "by",  "this", "are",  "filter", "band", "gain"};
    static const char* const kSyllables[] = {"ta",  "re",  "mi",  "so",   "lo",   "ven",  "ka",  "der",
                                             "in",  "al",  "pro", "cess", "ing",  "tion", "en",  "ter",
                                             "qu",  "ist", "ro",  "ple",  "ment", "ab",   "ver", "sa",
                                             "com", "pre", "ly",  "ous",  "an",   "ge",   "ri",  "na"};
    constexpr int kSyllableCount = int(sizeof(kSyllables) / sizeof(kSyllables[0]));
    constexpr int kVocabulary = 4000;
    std::mt19937 rng(0x9abcu);
    std::vector<std::string> words(std::begin(kCommon), std::end(kCommon));
    while (int(words.size()) < kVocabulary)
    {
        std::string w;
        for (int k = 1 + int(rng() % 3); k >= 0; --k)
            w += kSyllables[rng() % kSyllableCount];
        words.push_back(w);
    }
    std::vector<double> weights(words.size());
    for (size_t i = 0; i < words.size(); ++i)
        weights[i] = 1.0 / double(i + 1);
    std::discrete_distribution<size_t> word(weights.begin(), weights.end());
    Bytes text;
    size_t column = 0;
    bool capital = true;
    while (text.size() < n)
    {
        std::string w = words[word(rng)];
        if (capital)
            w[0] = char(std::toupper(w[0]));
        capital = false;
        if (rng() % 11 == 0)
        {
            w += rng() % 3 ? "." : ",";
            capital = w.back() == '.';
        }
        if (column + w.size() > 78)
        {
            text.push_back('\n');
            column = 0;
            if (rng() % 8 == 0)
                text.push_back('\n');
        }
        else if (column > 0)
        {
            text.push_back(' ');
            ++column;
        }
        text.insert(text.end(), w.begin(), w.end());
        column += w.size();
    }
    text.resize(n);
    return text;
}

struct DataSet
{
    const char* name;
    Bytes raw;
    Bytes lzkq, lz4, lz4hc, zlib;
};

DataSet makeDataSet(const char* name, Bytes raw)
{
    DataSet d{name, std::move(raw), {}, {}, {}, {}};
    const int n = int(d.raw.size());
    d.lzkq.resize(size_t(zun::lzkqCompressBound(n)));
    d.lzkq.resize(size_t(zun::lzkqCompress(d.raw.data(), n, d.lzkq.data(), int64_t(d.lzkq.size()))));
    d.lz4.resize(size_t(LZ4_compressBound(n)));
    d.lz4.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(d.raw.data()),
                                             reinterpret_cast<char*>(d.lz4.data()), n, int(d.lz4.size()))));
    d.lz4hc.resize(size_t(LZ4_compressBound(n)));
    d.lz4hc.resize(
        size_t(LZ4_compress_HC(reinterpret_cast<const char*>(d.raw.data()),
                               reinterpret_cast<char*>(d.lz4hc.data()), n, int(d.lz4hc.size()), 9)));
    uLongf zlen = compressBound(uLong(n));
    d.zlib.resize(zlen);
    compress2(d.zlib.data(), &zlen, d.raw.data(), uLong(n), 5);
    d.zlib.resize(zlen);
    return d;
}

const std::vector<DataSet>& dataSets()
{
    static const std::vector<DataSet> sets = []
    {
        std::vector<DataSet> s;
        s.push_back(makeDataSet("interface-rgba-4MiB", interfaceImage(1024, 1024)));
        s.push_back(makeDataSet("noisy-rgba-2MiB", noisyImage(1024, 512)));
        s.push_back(makeDataSet("text-2MiB", generatedText(2u << 20)));
        return s;
    }();
    return sets;
}

enum Codec
{
    kLZKQ,
    kLZ4,
    kLZ4HC,
    kZlib
};

const Bytes& packedOf(const DataSet& d, Codec c)
{
    return c == kLZKQ ? d.lzkq : c == kLZ4 ? d.lz4 : c == kLZ4HC ? d.lz4hc : d.zlib;
}

bool decode(Codec c, const Bytes& packed, Bytes& out)
{
    const int n = int(out.size());
    switch (c)
    {
    case kLZKQ: return zun::lzkqDecompress(packed.data(), int32_t(packed.size()), out.data(), n) == n;
    case kLZ4:
    case kLZ4HC:
        return LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                                   reinterpret_cast<char*>(out.data()), int(packed.size()), n) == n;
    case kZlib:
    {
        uLongf len = uLongf(n);
        return uncompress(out.data(), &len, packed.data(), uLong(packed.size())) == Z_OK && len == uLongf(n);
    }
    }
    return false;
}

void decodeBench(benchmark::State& state, Codec codec)
{
    const DataSet& d = dataSets()[size_t(state.range(0))];
    const Bytes& packed = packedOf(d, codec);
    Bytes out(d.raw.size());
    if (!decode(codec, packed, out) || out != d.raw)
    {
        state.SkipWithError("decoded data differ");
        return;
    }
    for (auto _ : state)
    {
        decode(codec, packed, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(d.name);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.raw.size()));
    state.counters["ratio"] = double(packed.size()) / double(d.raw.size());
}

void encodeBench(benchmark::State& state, Codec codec)
{
    const DataSet& d = dataSets()[size_t(state.range(0))];
    const int n = int(d.raw.size());
    Bytes out(size_t(std::max<int64_t>(zun::lzkqCompressBound(n), compressBound(uLong(n)))));
    const char* src = reinterpret_cast<const char*>(d.raw.data());
    char* dst = reinterpret_cast<char*>(out.data());
    int64_t packedSize = 0;
    for (auto _ : state)
    {
        switch (codec)
        {
        case kLZKQ: packedSize = zun::lzkqCompress(d.raw.data(), n, out.data(), int64_t(out.size())); break;
        case kLZ4: packedSize = LZ4_compress_default(src, dst, n, int(out.size())); break;
        case kLZ4HC: packedSize = LZ4_compress_HC(src, dst, n, int(out.size()), 9); break;
        case kZlib:
        {
            uLongf len = uLongf(out.size());
            compress2(out.data(), &len, d.raw.data(), uLong(n), 5);
            packedSize = int64_t(len);
            break;
        }
        }
        benchmark::DoNotOptimize(packedSize);
    }
    state.SetLabel(d.name);
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
    state.counters["ratio"] = double(packedSize) / double(n);
}

void dataArgs(benchmark::internal::Benchmark* b)
{
    b->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(decodeBench, LZKQ, kLZKQ)->Apply(dataArgs);
BENCHMARK_CAPTURE(decodeBench, LZ4, kLZ4)->Apply(dataArgs);
BENCHMARK_CAPTURE(decodeBench, LZ4HC, kLZ4HC)->Apply(dataArgs);
BENCHMARK_CAPTURE(decodeBench, zlib, kZlib)->Apply(dataArgs);
BENCHMARK_CAPTURE(encodeBench, LZKQ, kLZKQ)->Apply(dataArgs);
BENCHMARK_CAPTURE(encodeBench, LZ4, kLZ4)->Apply(dataArgs);
BENCHMARK_CAPTURE(encodeBench, LZ4HC, kLZ4HC)->Apply(dataArgs);
BENCHMARK_CAPTURE(encodeBench, zlib, kZlib)->Apply(dataArgs);

} // namespace

BENCHMARK_MAIN();
