// Caption texts as documents and rulers give them: markup of inline image tags,
// broken tags, characters beyond the font. Measuring and preparing must stay
// inside the text and give finite sizes; a text's width never shrinks when a
// plain character is appended.
//
// Input: u8 flags (bit 0 thousandths, bit 1 shadow, bits 2-3 alignment), then the
// caption text as UTF-8.
#include "FuzzFont.h"
#include "FuzzSupport.h"

#include "UI/Text/CCaptionText.h"

#include <cmath>

using namespace zun;
using zunfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    CCaptionText caption;
    caption.fontObject = zunfuzz::microFont();
    check(caption.fontObject->font(CFontObject::kRegular) != nullptr);
    caption.text.assignUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1));
    caption.shadowColorIndex = data[0] & 2 ? 1 : -1;
    caption.alignH = (data[0] >> 2) & 3;
    caption.alignV = (data[0] >> 4) & 3;
    caption.scale = data[0] & 64 ? 2.0 : 1.0;
    caption.areaWidth = 100;
    caption.areaHeight = 20;
    double width = 0, height = 0;
    caption.measure(width, height, data[0] & 1);
    check(std::isfinite(width) && width >= 0 && std::isfinite(height) && height >= 0);
    caption.textWidth = width;
    caption.textHeight = height;
    check(caption.prepare());
    const int copies = caption.shadowColorIndex >= 0 ? 4 + int(caption.scale) + 1 : 1;
    check(caption.drawList.count() <= copies * caption.text.length());
    caption.text.append("a");
    double longer = 0, h2 = 0;
    caption.measure(longer, h2, false);
    check(longer + 1e-9 >= std::floor(width));
    return 0;
}
