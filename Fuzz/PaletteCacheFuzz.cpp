// Arbitrary bytes as the payload of the palette cache ("ui-palette-cache"),
// read by a palette that has no colours yet, as at its init. A damaged payload
// leaves no record and marks the cache for rewriting; a sound one writes back a
// cache that reads again and writes the same bytes.
#include "FuzzSupport.h"
#include "Core/Containers/CBuffer.h"
#include "UI/Colours/CDynamicColorData.h"
#include "UI/Colours/CDynamicPalette.h"

#include <cstring>

using zunfuzz::check;

using namespace zun;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (4u << 20))
        return 0;
    CDynamicPalette palette;
    CError* e = palette.readCache(data, int32_t(size));
    if (e)
    {
        deleteError(e);
        check(palette.colorDataMap().isEmpty());
        check(palette.isCacheDirty());
        return 0;
    }
    if (size >= 4 && (data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24) != 2u)
    {
        check(palette.colorDataMap().isEmpty());
        return 0;
    }
    for (const auto& entry : palette.colorDataMap())
        check(entry.value->isComputed());
    CByteBuffer first;
    check(palette.buildCache(first) == nullptr);
    CDynamicPalette second;
    check(second.readCache(first.data(), first.size()) == nullptr);
    check(second.colorDataMap().count() == palette.colorDataMap().count());
    CByteBuffer again;
    check(second.buildCache(again) == nullptr);
    check(again.size() == first.size() && std::memcmp(again.data(), first.data(), size_t(first.size())) == 0);
    return 0;
}
