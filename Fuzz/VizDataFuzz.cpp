// Arbitrary bytes as a stream of visualisation frames, read through a reader that
// knows its size and one that does not. Every frame that reads must write back
// and read again to the same bytes; a failed read ends the stream and must leave
// the previous record in place.
#include "FuzzSupport.h"
#include "Audio/Runtime/CAudioVizData.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/CMemoryReader.h"
#include "Core/Streams/CWriteSeqBuffer.h"
#include "Core/Text/CError.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using zunfuzz::CBlindReader;
using zunfuzz::check;

namespace
{

std::vector<uint8_t> frameBytes(const zun::CAudioVizData& record)
{
    zun::CWriteSeqBuffer out;
    zun::CError* e = record.writeFrame(out);
    check(e == nullptr);
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

void readAll(zun::CInputStream& in)
{
    zun::CAudioVizData* record = nullptr;
    for (int frames = 0; frames < 64; ++frames)
    {
        zun::CAudioVizData* before = record;
        zun::CError* e = zun::CAudioVizData::create(in, record);
        if (e)
        {
            zun::deleteError(e);
            check(record == before);
            break;
        }
        if (!record)
            continue;
        // Pointers of a scope never leave its cells.
        if (record->type == zun::CAudioVizData::kTypeVScope)
        {
            auto* scope = static_cast<zun::CAudioVizDataVScope*>(record);
            for (int i = 0; i < scope->grids.count(); ++i)
            {
                if (!scope->grids[i])
                    continue;
                const int64_t side = scope->gridSizes[i];
                const int64_t start = scope->grids[i] - scope->cells.data();
                check(start >= 0 && start + side * side <= scope->cells.count());
            }
        }
        const std::vector<uint8_t> bytes = frameBytes(*record);
        zun::CMemoryReader again(bytes.data(), int32_t(bytes.size()));
        zun::CAudioVizData* copy = nullptr;
        e = zun::CAudioVizData::create(again, copy);
        check(e == nullptr && copy != nullptr);
        check(frameBytes(*copy) == bytes);
        zun::CAudioVizData* cloned = zun::CAudioVizData::clone(*record);
        check(frameBytes(*cloned) == bytes);
        delete cloned;
        delete copy;
    }
    delete record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    zun::CMemoryReader sized(data, int32_t(size));
    readAll(sized);
    CBlindReader blind(data, size);
    readAll(blind);
    return 0;
}
