// The rich-text wrapper with the built font: fuzzed paragraph texts, key codes
// with Ctrl and Shift, clicks and pastes of fuzzed clipboard text. After every
// step the caret stays inside its paragraph, lines carry their paragraph
// numbers and the line index finds every line that has height.
//
// Input: u8 flags (bit 0 wrapped, bits 1-2 alignment, bit 3 password), u8 width,
// then steps: a byte whose low two bits pick 0 a paragraph text (to the next 0
// byte), 1 a key (two more bytes: the code; bits 2-3 Ctrl and Shift), 2 a paste of
// the text to the next 0 byte, 3 a press at (next byte, next byte).
#include "FuzzFont.h"
#include "FuzzSupport.h"

#include "Core/App/CClipboard.h"
#include "UI/Text/CTextWrapper.h"

using namespace zun;
using zunfuzz::check;

namespace
{

CString chunk(const uint8_t* data, size_t size, size_t& at)
{
    const size_t start = at;
    while (at < size && data[at] != 0)
        ++at;
    CString text;
    text.assignUtf8(reinterpret_cast<const char*>(data + start), int(at - start));
    if (at < size)
        ++at;
    return text;
}

void checkInvariants(CTextWrapper& w)
{
    const int32_t count = w.getParagraphCount();
    for (int32_t k = 0; k < count; ++k)
    {
        const CTextWrapper::CParagraph& p = w.paragraph(k);
        for (int32_t j = 0; j < p.lines.count(); ++j)
        {
            const CTextWrapper::CLine& line = p.lines[j];
            check(line.paragraph == uint32_t(k));
            if (line.fullHeight >= 1.0)
                check(w.findLineAtY(true, line.y) == &line);
        }
    }
    if (const CTextWrapper::CLine* line = w.findLineAtY(true, w.caret.lineY))
        check(int64_t(w.caret.charIndex) <= w.paragraph(int32_t(line->paragraph)).text.length());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    CTextWrapper w(nullptr);
    check(w.setFontObject(zunfuzz::microFont()) == nullptr);
    w.setWrapped(data[0] & 1);
    w.setAlignment((data[0] >> 1) & 3);
    w.isPassword = (data[0] >> 3) & 1;
    w.setWidth(double(data[1]) * 2.0);
    w.addParagraph(CString());
    w.placePositionAtIndex(0, 0, w.caret, false, true, false);
    w.resetSelection(false);
    size_t at = 2;
    int steps = 0;
    while (at < size && steps++ < 64)
    {
        const uint8_t op = data[at++];
        switch (op & 3)
        {
        case 0: w.addParagraph(chunk(data, size, at)); break;
        case 1:
        {
            uint32_t code = 0;
            for (int i = 0; i < 2 && at < size; ++i)
                code = code << 8 | data[at++];
            // Mostly the editing keys, else characters.
            if (code >= 0x8000)
                code = 0xE000 + (code & 0x1F);
            bool handled = false;
            w.onKeyPress(int32_t(code), op & 4, op & 8, handled);
            break;
        }
        case 2:
        {
            setClipboardText(chunk(data, size, at));
            bool handled = false;
            w.onKeyPress(0xE017, false, false, handled);
            break;
        }
        default:
        {
            const double x = at < size ? data[at++] : 0;
            const double y = at < size ? data[at++] : 0;
            w.onMousePress(op & 4, x, y);
            w.onMouseMove(true, x + 5, y);
            break;
        }
        }
        checkInvariants(w);
    }
    return 0;
}
