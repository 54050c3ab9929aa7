// Decodes arbitrary bytes as UTF-8 and as number texts. Encoding a decoded text
// and decoding it again must give the same text back. The same text as an
// attribute value must read the same twice (the conversions are cached) and the
// readers that promise a finite or whole number keep that promise.
#include "Core/Objects/CAttrFields.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CString.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace zun;

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    for (const char* seed :
         {"  -12345 ", "0x7fffffff", "1.5e-3", "-0,25", "true", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
          "\xED\xA0\x80 \xF4\x90\x80\x80 \xC0\x80 \xFF", "1e400"})
        add(reinterpret_cast<const uint8_t*>(seed), std::strlen(seed));
}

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

    CAttrValue value;
    value.setText(text);
    const double finite = attrFiniteOrZero(value);
    const double number = attrNumberOrZero(value);
    const int32_t whole = attrIntTextOrZero(value);
    if (!std::isfinite(finite) || std::isnan(number))
        std::abort();
    if (attrFiniteOrZero(value) != finite || attrIntTextOrZero(value) != whole ||
        value.getInt() != value.getInt())
        std::abort();
    // A whole number the text reader accepts is what an integer value reads back as.
    CAttrValue asInt;
    asInt.setInt(whole);
    if (attrIntTextOrZero(asInt) != whole)
        std::abort();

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
