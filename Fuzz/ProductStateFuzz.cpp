// Whole host states of the real product through loadState, as setState hands
// them over: the first byte chooses how the rest is read. Even: the stream as
// it stands. 1: the payload of a valid 'aprs' block (to reach past zlib).
// 3: records of (entry, element, 8-byte number) written into the master preset
// of a valid state, to reach the stored numbers themselves. A refused state
// must change nothing; an accepted one must leave every stored number inside
// its parameter's range, every host value in 0..1 and the audio finite.
#include "FuzzSupport.h"
#include "ProductInstance.h"
#include "StateParts.h"

#include <cmath>
#include <cstring>
#include <vector>

using namespace zun;
using namespace zuntest;

namespace
{

ProductInstance* instance()
{
    static ProductInstance* made = []
    {
        zunfuzz::check(productSharedErrors().empty());
        auto* w = new ProductInstance;
        zunfuzz::check(w->start(48000.0).empty());
        return w;
    }();
    return made;
}

std::vector<uint8_t> saveOf(CAudioWrapper& w)
{
    CWriteSeqBuffer out;
    zunfuzz::check(w.saveState(out) == nullptr);
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

// A state with moved values, so that the seeds hold every list at full length.
const std::vector<uint8_t>& baseState()
{
    static const std::vector<uint8_t> state = []
    {
        (void)instance(); // the shared document first
        ProductInstance w;
        zunfuzz::check(w.start(48000.0).empty());
        for (int32_t i = 0; i < w.paramCount(); ++i)
            w.setParamNormalized(i, std::fmod(0.37 * (i + 1), 1.0));
        return saveOf(w);
    }();
    return state;
}

std::vector<uint8_t> payloadOf(const std::vector<uint8_t>& state)
{
    CMemoryReader in(state.data(), int32_t(state.size()));
    CByteBuffer payload;
    zunfuzz::check(in.readCompressedData(payload, CAudioWrapper::kStateTag) == nullptr);
    return std::vector<uint8_t>(payload.data(), payload.data() + payload.size());
}

std::vector<uint8_t> wrapPayload(const uint8_t* data, size_t size)
{
    CByteBuffer payload{int(size)};
    if (size)
        std::memcpy(payload.data(), data, size);
    CWriteSeqBuffer out;
    zunfuzz::check(out.writeCompressedData(payload, CAudioWrapper::kStateTag) == nullptr);
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

// Records of 10 bytes: entry index (of the master preset's entries, wrapping),
// element, the number's 8 bytes.
std::vector<uint8_t> patchValues(const uint8_t* data, size_t size)
{
    StateParts parts = split(baseState());
    zunfuzz::check(parts.ok);
    std::vector<CString> keys;
    for (const auto& node : parts.master.entries)
        keys.push_back(node.key);
    for (size_t at = 0; at + 10 <= size && !keys.empty(); at += 10)
    {
        double value = 0;
        std::memcpy(&value, data + at + 2, 8);
        (void)setStored(*instance(), parts.master, keys[data[at] % keys.size()].c_str(), data[at + 1] % 32,
                        value);
    }
    return join(parts);
}

} // namespace

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    std::vector<uint8_t> stream = baseState();
    stream.insert(stream.begin(), 0);
    add(stream.data(), stream.size());
    std::vector<uint8_t> payload = payloadOf(baseState());
    payload.insert(payload.begin(), 1);
    add(payload.data(), payload.size());
    const double odd[] = {std::nan(""), INFINITY, -INFINITY, 2147483648.0, 1e300, -1e300, 0.0, 1.0};
    std::vector<uint8_t> patches = {3};
    for (int k = 0; k < 8; ++k)
    {
        patches.push_back(uint8_t(k * 5));
        patches.push_back(uint8_t(k));
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&odd[k]);
        patches.insert(patches.end(), bytes, bytes + 8);
    }
    add(patches.data(), patches.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int seeded = zunfuzz::writeSeedsFromEnv(zunFuzzSeeds);
    (void)seeded;
    if (size < 1 || size > 262144)
        return 0;
    ProductInstance& w = *instance();
    std::vector<uint8_t> state;
    switch (data[0] & 3)
    {
    case 1: state = wrapPayload(data + 1, size - 1); break;
    case 3: state = patchValues(data + 1, size - 1); break;
    default: state.assign(data + 1, data + size); break;
    }

    const std::vector<uint8_t> before = saveOf(w);
    zunfuzz::CBlindReader in(state.data(), state.size());
    if (CError* e = w.loadState(in))
    {
        deleteError(e);
        zunfuzz::check(saveOf(w) == before);
        return 0;
    }
    zunfuzz::check(outOfRange(w).empty());
    for (int32_t i = 0; i < w.paramCount(); ++i)
    {
        const double v = w.paramNormalized(i);
        zunfuzz::check(v >= 0.0 && v <= 1.0);
    }
    std::vector<std::vector<double>> x(2, std::vector<double>(256)), y(2, std::vector<double>(256));
    for (size_t i = 0; i < 256; ++i)
    {
        x[0][i] = std::sin(0.05 * double(i));
        x[1][i] = i % 7 == 0 ? 0.9 : -0.1;
    }
    w.block(x, y, 0, 256);
    for (const auto& channel : y)
        for (double v : channel)
            zunfuzz::check(std::isfinite(v));
    return 0;
}
