// The latency uniformer's "latencies" text, and the routing, pairing and
// oversampling values that presets and the host state hand the router, the
// mid/side coder and the resampler: any bytes must give tables inside their
// bounds. The first byte picks the part ('L' the text, anything else the values);
// the rest is the text, or channel counts, doubles and channel codes.
#include "Audio/Params/CAudioParamStorage.h"
#include "Audio/Processes/CDSPResampler.h"
#include "Audio/Processes/CLatencyDef.h"
#include "Audio/Processes/CMSPairing.h"
#include "Audio/Processes/CRouteTable.h"
#include "Core/Text/CString.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace zun;

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    // The leading L picks the text part. The seeds hold a plain list, malformed entries and
    // numbers at the edges of 32-bit integers.
    for (const char* seed : {"L44100=64;96000=128", "L48000=abc;x=5;96000=-1;;=;0x10=7=8",
                             "L2147483647=2147483647;-2147483648=1"})
        add(reinterpret_cast<const uint8_t*>(seed), std::strlen(seed));
    // 277 bytes: the selector, the four header bytes that routing() takes off, and 34 doubles. The
    // second header byte stays 0, so the map is empty and all 34 values go to the grouping.
    std::vector<uint8_t> routing(1 + 4 + 8 * 34, 0);
    routing[0] = 'R';
    routing[1] = 8; // input channels
    for (int i = 0; i < 34; ++i)
    {
        const double v = i % 17 == 0 ? 1e300 : double(i % 9) - 1;
        std::memcpy(&routing[size_t(5 + 8 * i)], &v, 8);
    }
    add(routing.data(), routing.size());
}

namespace
{

// Makes one group of count numeric values, one number per element; count may be 0. The format and
// the group are set up before setValues() fills them.
std::unique_ptr<CAudioParamStorage> storageOf(const double* values, int count)
{
    auto s = std::make_unique<CAudioParamStorage>();
    const CAudioParamFormat format{1, CAudioParamFormat::kNumeric, false, false};
    s->reset(format);
    s->setGroupCount(1);
    CAudioParamChange change;
    change.group = 0;
    change.count = count;
    change.setFormat(format);
    change.values = values;
    s->setValues(change);
    return s;
}

void latencies(const uint8_t* data, size_t size)
{
    CString text;
    text.assignUtf8(reinterpret_cast<const char*>(data), int(size));
    CLatencyDef d;
    d.readLatencies(text);
    for (const CLatencyEntry& e : d.latencies())
        if (e.sampleRate <= 0 || e.latency < 0)
            std::abort();
    for (double rate : {1.0, 44100.0, 48000.4, 1e12, -5.0, std::nan("")})
    {
        // There may be no hit. A hit must not lie below the rate rounded to the nearest integer:
        // for 48000.4 an entry of 48000 passes and 47999 aborts. The rate is capped at 1e9 here,
        // so for 1e12 an entry of 1e9 is enough; NaN has no order and is left out.
        const CLatencyEntry* e = d.find(rate);
        if (e && !std::isnan(rate) && double(e->sampleRate) < std::floor(std::fmin(rate, 1e9) + 0.5))
            std::abort();
    }
}

void routing(const uint8_t* data, size_t size)
{
    if (size < 4)
        return;
    const int inputs = data[0] % 40;
    const int split = data[1] % 40;
    data += 4;
    size -= 4;
    std::vector<double> values(size / 8);
    // Copied rather than cast, since the input bytes need not be aligned for doubles.
    if (!values.empty())
        std::memcpy(values.data(), data, values.size() * 8);
    // The split is clamped, so both parts stay inside values; either may be empty.
    const int mapCount = std::min(split, int(values.size()));
    auto map = storageOf(values.data(), mapCount);
    auto grouping = storageOf(values.data() + mapCount, int(values.size()) - mapCount);
    // One spare element, so the array is not empty when there are no inputs. The codes reuse the
    // bytes of the doubles; inputs past the data get their own index.
    std::vector<uint32_t> codes(size_t(inputs) + 1);
    for (int i = 0; i < inputs; ++i)
        codes[size_t(i)] = uint32_t(i < int(size) ? data[i] % 24 : i);

    for (int run = 0; run < 4; ++run)
    {
        // Both directions, with maps counted from 1 (stored routing) and from 0 (sidechain).
        const bool isOutput = run & 1;
        CRouteTable t;
        t.build(isOutput, map.get(), grouping.get(), codes.data(), inputs, run < 2 ? 1 : 0);
        if (t.count() > CRouteTable::kMaxRoutes)
            std::abort();
        int total = 0;
        for (int g = 0; g < CRouteTable::kGroups; ++g)
            total += t.channelsInGroup(g);
        // Each route counts in one group, and a silent output adds one more: 8 inputs without a
        // route give a total of 1. Without inputs there is no silent output, and the total is 0.
        if (total != t.count() + (t.hasSilentOutput() ? 1 : 0) ||
            t.hasSilentOutput() != (t.count() == 0 && inputs > 0))
            std::abort();
        for (int i = 0; i < t.count(); ++i)
        {
            const CRoute& r = t.route(i);
            if (r.code >= uint32_t(CRouteTable::kMaxRoutes) || r.inputCount < 1 ||
                r.inputCount > CRouteTable::kMaxInputs || r.group < 0 || r.group >= CRouteTable::kGroups)
                std::abort();
            for (int k = 0; k < r.inputCount; ++k)
                if (r.inputs[k] >= uint32_t(inputs))
                    std::abort();
        }
    }

    // Each channel up to kMaxChannels is either in a pair or passed through: 5 channels with 2
    // pairs leave 1.
    CMSPairing p;
    p.rebuild(codes.data(), inputs, map.get(), grouping.get(), 0, 0);
    if (p.pairCount() * 2 + p.passCount() != std::min(inputs, CMSPairing::kMaxChannels))
        std::abort();
    (void)CMSPairing::routineFor(grouping.get());

    // The raw doubles, which may be NaN or infinite, are taken two by two; an odd last one is left
    // out.
    for (size_t i = 0; i + 1 < values.size(); i += 2)
    {
        const int s = CDSPResampler::stageCount(values[i], values[i + 1]);
        if (s < 0 || s > CDSPResampler::kMaxStages)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 14)
        return 0;
    if (data[0] == 'L')
        latencies(data + 1, size - 1);
    else
        routing(data + 1, size - 1);
    return 0;
}
