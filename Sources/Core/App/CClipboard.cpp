/*
 * Copies plain text between the platform clipboard and a CString. Reading walks the items and
 * their flavours in the backend's order, sorts each flavour into one of three encodings, and stops
 * at the first one whose data can be fetched. The decoders size the string before they write its
 * characters straight into its buffer, so their count and their fill must agree. Writing clears
 * the clipboard first and then puts a single UTF-8 flavour.
 */
#include "Core/App/CClipboard.h"

#include "Platform/CClipboardBackend.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zun
{

namespace
{

constexpr size_t kMaxBytes = 0x7FFFFFFF; // what a CString's length can count

bool isHighSurrogate(uint32_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}

bool isLowSurrogate(uint32_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Units in host byte order; a trailing odd byte is ignored. A lone surrogate
// stays one character of its own code.
void decodeUtf16(CString& text, const std::vector<uint8_t>& data)
{
    // Capping before halving keeps the character count within an int.
    const size_t units = std::min(data.size(), kMaxBytes) / 2;
    auto unitAt = [&](size_t i)
    {
        // The bytes have no promised 16-bit alignment, so the unit is copied out instead of read
        // through a cast pointer.
        uint16_t u;
        std::memcpy(&u, data.data() + 2 * i, 2);
        return uint32_t(u);
    };
    // First pass: the length in characters and the width the text needs.
    int length = 0;
    bool wide = false;
    for (size_t i = 0; i < units; ++i, ++length)
    {
        const uint32_t u = unitAt(i);
        // Both halves of a surrogate pair are above 0xFF, so a text with a pair is wide and the
        // narrow branch below stores codes up to 0xFF.
        wide = wide || u > 0xFF;
        if (isHighSurrogate(u) && i + 1 < units && isLowSurrogate(unitAt(i + 1)))
            ++i;
    }
    text = g_emptyString;
    if (wide)
        text.makeWide(0);
    text.setLength(length, false);
    int at = 0;
    for (size_t i = 0; i < units; ++i, ++at)
    {
        uint32_t c = unitAt(i);
        // This test must pair units just as the first pass did, or the index would leave the
        // length set above. The units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (isHighSurrogate(c) && i + 1 < units && isLowSurrogate(unitAt(i + 1)))
            c = 0x10000 + ((c - 0xD800) << 10) + (unitAt(++i) - 0xDC00);
        if (wide)
            text.data32()[at] = c;
        else
            text.data8()[at] = char(c);
    }
}

void decodeLatin1(CString& text, const std::vector<uint8_t>& data)
{
    const int n = int(std::min(data.size(), kMaxBytes));
    text = g_emptyString;
    text.setLength(n, false);
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (n > 0)
        std::memcpy(text.data8(), data.data(), size_t(n));
}

} // namespace

void getClipboardText(CString& text)
{
    text = g_emptyString;
    platform::CClipboardBackend& clipboard = platform::clipboardBackend();
    int count = 0;
    if (!clipboard.itemCount(count) || count <= 0)
        return;
    std::vector<std::string> flavours;
    std::vector<uint8_t> data;
    for (int item = 0; item < count; ++item)
    {
        if (!clipboard.itemFlavours(item, flavours))
            continue;
        for (const std::string& flavour : flavours)
        {
            enum class Kind
            {
                kUtf16,
                kUtf8,
                kLatin1
            } kind;
            // Plain text is tested last, so a flavour that conforms to it and also to a Unicode
            // type is decoded as Unicode.
            if (platform::flavourConformsTo(flavour, platform::kFlavourUtf16Text))
                kind = Kind::kUtf16;
            else if (platform::flavourConformsTo(flavour, platform::kFlavourUtf8Text))
                kind = Kind::kUtf8;
            else if (platform::flavourConformsTo(flavour, platform::kFlavourPlainText))
                kind = Kind::kLatin1;
            else
                continue;
            // A flavour that cannot be fetched is passed over; the next flavour or item gets its
            // turn.
            if (!clipboard.flavourData(item, flavour, data))
                continue;
            switch (kind)
            {
            case Kind::kUtf16: decodeUtf16(text, data); break;
            case Kind::kUtf8:
                text.assignUtf8(reinterpret_cast<const char*>(data.data()),
                                int(std::min(data.size(), kMaxBytes)));
                break;
            case Kind::kLatin1: decodeLatin1(text, data); break;
            }
            // A successful fetch ends the search even when it brought no bytes.
            return;
        }
    }
}

void setClipboardText(const CString& text)
{
    platform::CClipboardBackend& clipboard = platform::clipboardBackend();
    if (!clipboard.clear())
        return;
    const CUTF8Buffer utf8(text);
    // Without the terminating 0 byte.
    (void)clipboard.putFlavour(0, platform::kFlavourUtf8Text, utf8.data(), size_t(utf8.size() - 1));
}

} // namespace zun
