// Arbitrary bytes as text (UTF-8) through CSystem's text parsing: GUID texts
// against a plain reference parser, and the path and pattern functions, whose
// results must keep the properties their callers rely on.
#include "FuzzSupport.h"
#include "Core/App/CSystem.h"
#include "Core/Text/CString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using zunfuzz::check;

using namespace zun;

namespace
{

int hexValue(uint32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

// 32 hex digits at the positions of xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx; the
// separator positions are not looked at. Whole bytes read before a bad digit stay.
bool referenceGUID(const CString& text, uint8_t out[16], int& wholeBytes)
{
    std::memset(out, 0, 16);
    wholeBytes = 0;
    if (text.length() < 36)
        return false;
    int digit = 0;
    for (int i = 0; i < 36; ++i)
    {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            continue;
        const int v = hexValue(text.charAt(i));
        if (v < 0)
            return false;
        out[digit / 2] = uint8_t(out[digit / 2] | ((digit & 1) ? v : v << 4));
        ++digit;
        wholeBytes = digit / 2;
    }
    return true;
}

} // namespace

extern "C" void zunFuzzSeeds(void (*add)(const uint8_t* data, size_t size))
{
    for (const char* seed :
         {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6BA7B810x9DADx11D1x80B4x00C04FD430C8 tail",
          "6ba7b810-9dad-11d1-80b4-00c04fd430cg", "/a/./b/../c//d.Ext", "../../x\\y", "Preset 1.aprs|*.APRS",
          "name|n?m*"})
        add(reinterpret_cast<const uint8_t*>(seed), std::strlen(seed));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    CString text;
    text.assignUtf8(reinterpret_cast<const char*>(data), int(size));

    uint8_t got[16];
    uint8_t want[16];
    int wholeBytes = 0;
    const bool ok = CSystem::parseGUID(text, got);
    check(ok == referenceGUID(text, want, wholeBytes));
    check(std::memcmp(got, want, size_t(ok ? 16 : wholeBytes)) == 0);

    // Paths: normalising twice changes nothing more; an absolute path has no
    // "/./" or "/../" left and starts at the top.
    CString path = text;
    CSystem::normalizePath(path, (size & 1) != 0);
    CString again = path;
    CSystem::normalizePath(again, (size & 1) != 0);
    check(again == path);
    const CString absolute = CSystem::makeAbsolutePath(text);
    check(absolute.find(CString("/./")) < 0 && absolute.find(CString("/../")) < 0);
    (void)CSystem::getFileExtension(text);

    // Patterns: the text split at its first '|' into a text and a pattern; a
    // pattern matches itself when it holds no wildcard, and "*" matches anything.
    const int bar = text.find(CString("|"));
    if (bar >= 0)
    {
        const CString subject = text.mid(0, bar);
        const CString pattern = text.mid(bar + 1);
        (void)matchesWildcard(subject, pattern);
        check(matchesWildcard(subject, CString("*")));
        if (pattern.find(CString("*")) < 0 && pattern.find(CString("?")) < 0)
            check(matchesWildcard(pattern, pattern));
    }
    return 0;
}
