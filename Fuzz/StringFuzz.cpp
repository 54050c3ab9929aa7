// Decodes arbitrary bytes as UTF-8 and as number texts. Encoding a decoded text
// and decoding it again must give the same text back.
#include "Core/Text/CString.h"

#include <cstdint>
#include <cstdlib>

using namespace zun;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    CString text;
    text.assignUtf8(reinterpret_cast<const char*>(data), int(size));
    bool ok = false;
    (void)text.toInt(7, &ok);
    (void)text.toDouble(&ok);
    (void)text.toBool(false, &ok);
    (void)text.trimmed();

    // Surrogates and values above U+10FFFF are dropped on encoding, so compare
    // once the text has been through one round.
    CUTF8Buffer once(text);
    CString first;
    first.assignUtf8(once.c_str(), once.size() - 1);
    CUTF8Buffer twice(first);
    CString second;
    second.assignUtf8(twice.c_str(), twice.size() - 1);
    if (!(first == second))
        std::abort();
    return 0;
}
