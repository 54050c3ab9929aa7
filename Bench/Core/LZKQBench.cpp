// LZKQ decode and encode throughput beside LZ4 (fast and high-compression streams)
// and zlib at the level the blocks use, on real files of this machine (the largest
// text and HTML page under /usr/share, an executable from /usr/bin, a photo decoded
// to RGBA) and on a generated interface image of the kind the image sets hold.
// Throughput counts unpacked bytes; "ratio" is packed / unpacked. walkTokens/LZKQ
// only reads the token headers, the least work of any LZKQ decoder, and counts them
// beside LZ4's and LZ4 HC's sequences (a literal run and a match each).
// decodePaired/LZKQ-LZ4 decodes both in turns and reports LZ4's time over LZKQ's
// ("lz4OverLZKQ", the figure to read on a shared machine). A file that
// this machine lacks is left out, and its name says so in the list printed first.
//
// The photo is the largest JPEG under /usr/share, or the file that the environment
// variable LZKQ_BENCH_PHOTO names (JPEG or PNG), decoded by gdk-pixbuf-csource.
#include "Core/Streams/LZKQCodec.h"

#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

namespace fs = std::filesystem;

constexpr uintmax_t kMaxFileBytes = 16u << 20; // keeps every run short and in 32-bit sizes

Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The largest regular file below `root` (not following links) whose name ends in one
// of the extensions (all files when none is given), up to kMaxFileBytes.
fs::path largestFile(const fs::path& root, std::initializer_list<const char*> extensions, bool recursive)
{
    fs::path best;
    uintmax_t bestSize = 0;
    std::error_code ec;
    auto consider = [&](const fs::directory_entry& e)
    {
        std::error_code fileEc;
        if (!e.is_regular_file(fileEc) || e.is_symlink(fileEc))
            return;
        const uintmax_t size = e.file_size(fileEc);
        if (fileEc || size > kMaxFileBytes || size <= bestSize)
            return;
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        bool wanted = extensions.size() == 0;
        for (const char* x : extensions)
            wanted = wanted || ext == x;
        if (wanted)
            best = e.path(), bestSize = size;
    };
    if (recursive)
    {
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec))
            consider(*it);
    }
    else
    {
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            consider(*it);
    }
    return best;
}

// The standard output of a program run without a shell, or nothing when it fails.
Bytes runProgram(std::vector<std::string> args)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid < 0)
    {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    if (pid == 0)
    {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    Bytes out;
    uint8_t chunk[65536];
    for (ssize_t got; (got = read(fds[0], chunk, sizeof chunk)) != 0;)
    {
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            break;
        }
        out.insert(out.end(), chunk, chunk + got);
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : Bytes{};
}

// The bytes of the C string literals between the braces of a gdk-pixbuf-csource
// dump (comments skipped, octal and single-character escapes undone).
Bytes cStringBytes(const Bytes& source)
{
    Bytes out;
    size_t i = 0;
    while (i < source.size() && source[i] != '{')
        ++i;
    while (i < source.size() && source[i] != '}')
    {
        if (source[i] == '/' && i + 1 < source.size() && source[i + 1] == '*')
        {
            i += 2;
            while (i + 1 < source.size() && !(source[i] == '*' && source[i + 1] == '/'))
                ++i;
            i += 2;
            continue;
        }
        if (source[i++] != '"')
            continue;
        while (i < source.size() && source[i] != '"')
        {
            if (source[i] != '\\')
            {
                out.push_back(source[i++]);
                continue;
            }
            ++i;
            if (i < source.size() && source[i] >= '0' && source[i] <= '7')
            {
                int v = 0;
                for (int k = 0; k < 3 && i < source.size() && source[i] >= '0' && source[i] <= '7'; ++k)
                    v = v * 8 + (source[i++] - '0');
                out.push_back(uint8_t(v));
            }
            else if (i < source.size())
                out.push_back(source[i++]);
        }
        ++i;
    }
    return out;
}

uint32_t bigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A JPEG or PNG as tightly packed RGBA, through gdk-pixbuf-csource's raw pixel dump.
Bytes decodedImage(const fs::path& path)
{
    const Bytes pixdata =
        cStringBytes(runProgram({"gdk-pixbuf-csource", "--raw", "--name=image", path.string()}));
    if (pixdata.size() < 24 || std::memcmp(pixdata.data(), "GdkP", 4) != 0)
        return {};
    const uint32_t type = bigEndian32(&pixdata[8]), stride = bigEndian32(&pixdata[12]);
    const uint32_t width = bigEndian32(&pixdata[16]), height = bigEndian32(&pixdata[20]);
    const uint32_t channels = (type & 0xFF) == 2 ? 4 : 3;
    if (width == 0 || height == 0 || stride < width * channels ||
        pixdata.size() < 24 + size_t(stride) * height)
        return {};
    Bytes rgba(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint8_t* p = &pixdata[24 + size_t(y) * stride + size_t(x) * channels];
            uint8_t* q = &rgba[(size_t(y) * width + x) * 4];
            q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = channels == 4 ? p[3] : 255;
        }
    return rgba;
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

struct Source
{
    const char* name;
    Bytes raw;
    std::string origin;
};

std::vector<Source> sources()
{
    std::vector<Source> s;
    const fs::path text = largestFile("/usr/share", {".txt"}, true);
    s.push_back({"text", text.empty() ? Bytes{} : readFile(text), text.string()});
    const fs::path html = largestFile("/usr/share", {".html", ".htm"}, true);
    s.push_back({"html", html.empty() ? Bytes{} : readFile(html), html.string()});
    const fs::path exe = largestFile("/usr/bin", {}, false);
    s.push_back({"executable", exe.empty() ? Bytes{} : readFile(exe), exe.string()});
    const char* chosen = std::getenv("LZKQ_BENCH_PHOTO");
    const fs::path photo = chosen ? fs::path(chosen) : largestFile("/usr/share", {".jpg", ".jpeg"}, true);
    s.push_back({"photo-rgba", photo.empty() ? Bytes{} : decodedImage(photo), photo.string()});
    s.push_back({"interface-rgba", interfaceImage(1024, 1024), "generated"});
    return s;
}

const std::vector<DataSet>& dataSets()
{
    static const std::vector<DataSet> sets = []
    {
        std::vector<DataSet> s;
        for (Source& source : sources())
        {
            if (source.raw.empty())
            {
                std::fprintf(stderr, "%-15s left out: none found\n", source.name);
                continue;
            }
            std::fprintf(stderr, "%-15s %9zu bytes  %s\n", source.name, source.raw.size(),
                         source.origin.c_str());
            s.push_back(makeDataSet(source.name, std::move(source.raw)));
        }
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

double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// LZKQ and LZ4 decode the same data in turns, each pair in both orders alike, timed
// in this thread's CPU time: "lz4OverLZKQ" is the median over pairs of LZ4's time
// divided by LZKQ's (above 1, LZKQ decodes faster). A busy machine slows both sides
// of a pair alike, so the ratio holds where the separate runs above drift apart.
void pairedBench(benchmark::State& state)
{
    const DataSet& d = dataSets()[size_t(state.range(0))];
    Bytes out(d.raw.size());
    if (!decode(kLZKQ, d.lzkq, out) || out != d.raw || !decode(kLZ4, d.lz4, out) || out != d.raw)
    {
        state.SkipWithError("decoded data differ");
        return;
    }
    std::vector<double> ratios;
    for (auto _ : state)
    {
        double seconds[2] = {};
        for (int k = 0; k < 2; ++k)
        {
            const Codec codec = (k + ratios.size()) % 2 == 0 ? kLZKQ : kLZ4;
            const double start = threadSeconds();
            decode(codec, packedOf(d, codec), out);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
            seconds[codec == kLZKQ ? 0 : 1] = threadSeconds() - start;
        }
        ratios.push_back(seconds[0] > 0 ? seconds[1] / seconds[0] : 0);
    }
    std::sort(ratios.begin(), ratios.end());
    state.SetLabel(d.name);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.raw.size()) * 2);
    state.counters["lz4OverLZKQ"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}

// 1 to 5 bytes, 7 bits each, lowest group first (the fifth ends the number).
uint64_t readVarint(const uint8_t*& ip)
{
    uint64_t v = 0;
    for (int shift = 0; shift < 35; shift += 7)
    {
        const uint32_t b = *ip++;
        v |= uint64_t(b & 127) << shift;
        if (b < 128)
            break;
    }
    return v;
}

// The unpacked size of format-3 LZKQ data, found by reading every token header and
// skipping what it carries: no copy, no distance, no check. Every decoder of the
// format does at least this work, so its time beside LZ4's whole decode shows how
// far a faster decoder alone could close the gap on each kind of data.
__attribute__((noinline)) uint64_t walkTokens(const Bytes& packed, uint64_t* tokens = nullptr)
{
    const uint8_t* ip = packed.data() + 1;
    const uint8_t* const end = packed.data() + packed.size();
    const uint64_t m = packed[0] & 15;
    uint64_t size = 0;
    uint64_t count = 0;
    while (ip < end)
    {
        ++count;
        const uint32_t t = *ip++;
        const uint64_t field = t & 15;
        if ((t & 0x30) == 0)
        {
            const uint64_t n = field != 0 ? field : 16 + readVarint(ip);
            ip += n;
            size += n;
        }
        else
        {
            ip += (t >> 4) & 3;
            size += field != 0 ? field + m - 1 : m + 15 + readVarint(ip);
        }
    }
    if (tokens)
        *tokens = count;
    return size;
}

// Sequences of LZ4 block data (a literal run and the match after it, the last
// without a match): LZ4's tokens, beside LZKQ's.
uint64_t lz4Sequences(const Bytes& packed)
{
    const uint8_t* p = packed.data();
    const uint8_t* const end = p + packed.size();
    uint64_t count = 0;
    auto length = [&](uint64_t n)
    {
        if (n == 15)
            for (uint32_t x = 255; x == 255 && p < end; n += x)
                x = *p++;
        return n;
    };
    while (p < end)
    {
        const uint32_t t = *p++;
        p += length(t >> 4);
        ++count;
        if (p >= end)
            break;
        p += 2;
        (void)length(t & 15);
    }
    return count;
}

void walkBench(benchmark::State& state)
{
    const DataSet& d = dataSets()[size_t(state.range(0))];
    if (d.lzkq.empty() || d.lzkq[0] >> 4 != 3 || walkTokens(d.lzkq) != d.raw.size())
    {
        state.SkipWithError("the walk does not account for the unpacked size");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(walkTokens(d.lzkq));
    uint64_t tokens = 0;
    (void)walkTokens(d.lzkq, &tokens);
    state.SetLabel(d.name);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.raw.size()));
    state.counters["tokens"] = double(tokens);
    state.counters["lz4Seqs"] = double(lz4Sequences(d.lz4));
    state.counters["lz4hcSeqs"] = double(lz4Sequences(d.lz4hc));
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
    b->DenseRange(0, int(dataSets().size()) - 1)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(decodeBench, LZKQ, kLZKQ)->Apply(dataArgs);
BENCHMARK_CAPTURE(decodeBench, LZ4, kLZ4)->Apply(dataArgs);
BENCHMARK_CAPTURE(decodeBench, LZ4HC, kLZ4HC)->Apply(dataArgs);
BENCHMARK_CAPTURE(decodeBench, zlib, kZlib)->Apply(dataArgs);
BENCHMARK(pairedBench)->Name("decodePaired/LZKQ-LZ4")->Apply(dataArgs);
BENCHMARK(walkBench)->Name("walkTokens/LZKQ")->Apply(dataArgs);
BENCHMARK_CAPTURE(encodeBench, LZKQ, kLZKQ)->Apply(dataArgs);
BENCHMARK_CAPTURE(encodeBench, LZ4, kLZ4)->Apply(dataArgs);
BENCHMARK_CAPTURE(encodeBench, LZ4HC, kLZ4HC)->Apply(dataArgs);
BENCHMARK_CAPTURE(encodeBench, zlib, kZlib)->Apply(dataArgs);

} // namespace

BENCHMARK_MAIN();
