/*
 * Stores text as one byte per character, or as 32-bit units once a character above 255 has to be
 * held. Short texts sit in a buffer inside the object and longer ones in a heap block, with m_data
 * pointing at whichever is in use. Growth goes through setLength, which moves the storage and
 * writes the terminator, and makeWide changes the width in place. Because both can move the bytes,
 * functions handed text from their own storage copy it first. Searching, slicing and number
 * parsing build on these parts, and CUTF8Buffer turns the result into UTF-8.
 */
#include "Core/Text/CString.h"
#include "Core/Text/AsciiChars.h"

#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Text/UTF8.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <utility>

namespace zun
{

// Initialised at compile time, so constructors of other globals can use it whatever order they run
// in.
constinit const CString g_emptyString;

namespace
{

// Texts needing this many bytes or more leave the inline buffer.
constexpr int kHeapFrom = CString::kInlineBytes + 1;

uint8_t* allocBytes(int n) noexcept
{
    return static_cast<uint8_t*>(CZunMemAllocator::alloc(size_t(n)));
}

// Tab, line feed, carriage return and space; other white space, such as the no-break space 160,
// doesn't count.
bool isBlank(uint32_t c) noexcept
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}
// Writes the text of an integer magnitude into out (room for 130 bytes); returns its length.
int formatInteger(char* out, uint64_t magnitude, bool negative, int minWidth, int radix) noexcept
{
    // Digits beyond 36 have no letter, and a radix of 0 or 1 would break the division loop below.
    if (radix < 2 || radix > 36)
        radix = 10;
    // Keeps the padded text within the 130 bytes that out provides.
    if (minWidth > 129)
        minWidth = 129;
    // The longest case is a 64-bit magnitude in radix 2, which takes exactly 64 digits.
    char digits[64];
    int count = 0;
    do
    {
        const int d = int(magnitude % uint64_t(radix));
        digits[count++] = char(d < 10 ? '0' + d : 'A' + (d - 10));
        magnitude /= uint64_t(radix);
    } while (magnitude != 0);

    int n = 0;
    if (negative)
        out[n++] = '-';
    // The sign counts towards the width: -42 with minWidth 6 has 2 digits and a sign, so 3 zeros
    // are added and the text is "-00042".
    for (int pad = minWidth - count - (negative ? 1 : 0); pad > 0; --pad)
        out[n++] = '0';
    while (count > 0)
        out[n++] = digits[--count];
    return n;
}

// value * 10^e. The powers up to 10^22 are exact doubles; dividing by them rounds
// once, where the C library's exp10 is an ulp off even at small integer powers
// (0.5 read as 0.49999999999999994). Beyond one power's range the scaling is
// split in two, so '0.001e310' or '1e-310' neither overflow nor flush on the way.
double scaleByPowerOf10(double value, int e) noexcept
{
    static constexpr double kExact[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (value == 0.0 || std::isinf(value) || e == 0)
        return value; // also keeps 0 times an overflowing power from giving NaN
    if (e > 0 && e <= 22)
        return value * kExact[e];
    if (e < 0 && e >= -22)
        return value / kExact[-e];
    if (e > 0 && e <= 308)
        return value * std::pow(10.0, double(e));
    if (e < 0 && e >= -308)
        return value / std::pow(10.0, double(-e));
    // Each half is scaled on its own: -310 becomes -155 twice, and 309 becomes 154 and 155. Larger
    // exponents split again until the parts fit one power.
    const int half = e / 2;
    return scaleByPowerOf10(scaleByPowerOf10(value, half), e - half);
}

// Bytes that follow a lead byte, or -1 for a byte that cannot lead.
int trailCount(uint8_t b0) noexcept
{
    // Bytes 0x80 to 0xBF continue a sequence and 0xF8 upwards lead nothing, so both fall through
    // to -1.
    if (b0 < 0x80)
        return 0;
    if (b0 >= 0xC0 && b0 <= 0xDF)
        return 1;
    if (b0 >= 0xE0 && b0 <= 0xEF)
        return 2;
    if (b0 >= 0xF0 && b0 <= 0xF7)
        return 3;
    return -1;
}

// Keeps the payload bits of a lead byte: 0xE2 with 2 trailing bytes gives 2. The trail count
// indexes the table, so the -1 of trailCount must be filtered out first.
uint32_t leadBits(uint8_t b0, int trail) noexcept
{
    static constexpr uint8_t kMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
    return b0 & kMask[trail];
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and assignment

void CString::initCopy(const void* chars, int n, bool wide) noexcept
{
    // Doesn't release earlier storage, so it is for objects that are still in their inline state.
    // The width is set first because bytesFor depends on it.
    m_is32 = wide ? 1 : 0;
    m_length = n;
    const int need = bytesFor(n);
    if (need >= kHeapFrom)
    {
        m_data = allocBytes(need);
        m_capacity = need;
    }
    else
    {
        m_data = m_inline;
    }
    // Copies the characters without a terminator, since the source may have none: mid passes a
    // pointer into the middle of a text. With n of 0 the source may be null.
    if (n > 0)
        std::memcpy(m_data, chars, size_t(need - (wide ? 4 : 1)));
    writeTerminator();
}

CString::CString(const CString& other) noexcept
{
    initCopy(other.m_data, other.m_length, other.m_is32 != 0);
}

CString::CString(CString&& other) noexcept
    : m_capacity(other.m_capacity)
    , m_length(other.m_length)
    , m_is32(other.m_is32)
{
    // A heap block changes hands and the source returns to its inline buffer. An inline text has
    // to be copied, because its pointer refers to the other object's own bytes.
    if (other.onHeap())
    {
        m_data = other.m_data;
        other.m_data = other.m_inline;
        other.m_capacity = 0;
    }
    else
    {
        m_data = m_inline;
        std::memcpy(m_inline, other.m_inline, sizeof(m_inline));
    }
    other.m_length = 0;
    other.m_is32 = 0;
    other.m_inline[0] = 0;
}

CString::CString(const char* text) noexcept
{
    // A null pointer gives an empty text.
    initCopy(text, text ? int(std::strlen(text)) : 0, false);
}

CString::CString(int value, int minWidth, int radix) noexcept
{
    char text[132];
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(int64_t(value)) : uint64_t(value);
    initCopy(text, formatInteger(text, magnitude, value < 0, minWidth, radix), false);
}

CString::CString(int64_t value, int minWidth, int radix) noexcept
{
    char text[132];
    // Negated as unsigned, because the smallest value has no positive int64_t counterpart; its
    // magnitude comes out as 2^63.
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    initCopy(text, formatInteger(text, magnitude, value < 0, minWidth, radix), false);
}

CString::~CString()
{
    if (onHeap())
        CZunMemAllocator::free(m_data);
}

// Places a decimal point in an integer: 1234 with 2 decimals gives "12.34", and -5 gives "-0.05".
// Without decimals the plain integer is returned.
CString CString::fromFixedPoint(int64_t value, int decimals) noexcept
{
    if (decimals <= 0)
        return CString(value, 0, 10);
    // With this limit at most 21 digits are produced, which fit digits, and with sign and point
    // they fit text.
    if (decimals > 20)
        decimals = 20;
    const bool negative = value < 0;
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);

    // Least significant digit first, padded so that one digit stands before the point.
    char digits[24];
    int count = 0;
    // Runs at least once, so that 0 still yields a digit.
    do
    {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count <= decimals)
        digits[count++] = '0';

    char text[28];
    int n = 0;
    if (negative)
        text[n++] = '-';
    while (count > decimals)
        text[n++] = digits[--count];
    text[n++] = '.';
    while (count > 0)
        text[n++] = digits[--count];

    CString result;
    result.initCopy(text, n, false);
    return result;
}

CString& CString::operator=(const CString& other) noexcept
{
    if (this == &other)
        return *this;
    m_length = 0;
    // The width has to change before setLength, which computes the bytes needed from it. A heap
    // block that is large enough is reused.
    m_is32 = other.m_is32;
    setLength(other.m_length, false);
    std::memcpy(m_data, other.m_data, size_t(bytesFor(m_length)));
    return *this;
}

CString& CString::operator=(CString&& other) noexcept
{
    if (this == &other)
        return *this;
    // An inline source is copied and keeps its text, so after a move assignment the source is
    // empty only if it owned a heap block.
    if (!other.onHeap())
        return *this = static_cast<const CString&>(other);
    if (onHeap())
        CZunMemAllocator::free(m_data);
    m_data = other.m_data;
    m_capacity = other.m_capacity;
    m_length = other.m_length;
    m_is32 = other.m_is32;
    other.m_data = other.m_inline;
    other.m_capacity = 0;
    other.m_length = 0;
    other.m_is32 = 0;
    other.m_inline[0] = 0;
    return *this;
}

CString& CString::operator=(const char* text) noexcept
{
    const int n = text ? int(std::strlen(text)) : 0;
    if (holds(text))
    {
        // Part of our own bytes: the resize below may move them.
        CString copy(text);
        return *this = std::move(copy);
    }
    // The result is 8-bit even if the string was wide before; each byte of the text becomes one
    // character, without UTF-8 decoding.
    m_length = 0;
    m_is32 = 0;
    setLength(n, false);
    if (n > 0)
        std::memmove(m_data, text, size_t(n));
    return *this;
}

// Here m_length is the reserved size and count the characters really stored, so storage grows once
// per 32 characters. The caller must finish with setLength(count, true) to drop the unused rest.
void CString::pushDecoded(uint32_t c, int& count) noexcept
{
    if (count == m_length)
        setLength(m_length + 32, true);
    // The first character above 255 widens everything stored so far. For the euro sign after "ab",
    // count is 2 while m_length is 32, so just two characters are converted.
    if (!m_is32 && c > 0xFF)
        makeWide(count);
    if (m_is32)
        data32()[count] = c;
    else
        m_data[count] = uint8_t(c);
    ++count;
}

void CString::assignUtf8(const char* bytes) noexcept
{
    if (holds(bytes))
    {
        // Decoding our own storage: the growth may move it while it is read.
        const CString copy(*this);
        // The same offset into the copy: bytes may point anywhere inside this text, not just at
        // its start.
        assignUtf8(reinterpret_cast<const char*>(copy.m_data) +
                   (bytes - reinterpret_cast<const char*>(m_data)));
        return;
    }
    m_length = 0;
    m_is32 = 0;
    int count = 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    // Tests for a null pointer; for other input the loop ends at the breaks below.
    while (p)
    {
        const uint8_t b0 = *p++;
        const int trail = trailCount(b0);
        // A byte that can't start a sequence is skipped and decoding resumes at the next one.
        if (trail < 0)
            continue;
        // Six bits are added per trailing byte. For E2 82 AC the value goes from 2 to 2 * 64 + 2 =
        // 130 and then to 130 * 64 + 44 = 8364, the euro sign.
        uint32_t c = leadBits(b0, trail);
        bool cut = false;
        for (int k = 0; k < trail; ++k)
        {
            // The terminating 0 byte ends the text even inside a sequence.
            if (*p == 0)
            {
                cut = true;
                break;
            }
            c = (c << 6) | (*p++ & 0x3F);
        }
        // A sequence cut off by the end of the text is dropped rather than stored in part.
        if (cut || c == 0)
            break;
        pushDecoded(c, count);
    }
    setLength(count, true);
}

void CString::assignUtf8(const char* bytes, int size) noexcept
{
    if (holds(bytes))
    {
        const CString copy(*this);
        assignUtf8(reinterpret_cast<const char*>(copy.m_data) +
                       (bytes - reinterpret_cast<const char*>(m_data)),
                   size);
        return;
    }
    m_length = 0;
    m_is32 = 0;
    int count = 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
    // A negative size counts as 0, and a null pointer makes both ends equal, so either gives an
    // empty text.
    const uint8_t* end = p ? p + (size > 0 ? size : 0) : p;
    while (p < end)
    {
        const uint8_t b0 = *p++;
        const int trail = trailCount(b0);
        if (trail < 0)
            continue;
        // An incomplete sequence at the end is left out, and its missing bytes aren't read past
        // end.
        if (end - p < trail)
            break;
        uint32_t c = leadBits(b0, trail);
        for (int k = 0; k < trail; ++k)
            c = (c << 6) | (*p++ & 0x3F);
        // A zero character ends the text here too, even if size reaches further.
        if (c == 0)
            break;
        pushDecoded(c, count);
    }
    setLength(count, true);
}

// ---------------------------------------------------------------------------
// Storage

bool CString::holds(const void* p) const noexcept
{
    // Compared as integers, because ordering pointers to unrelated objects has no defined result.
    // The range covers the whole storage, not just the current text.
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto begin = reinterpret_cast<uintptr_t>(m_data);
    return p && at >= begin && at < begin + uintptr_t(onHeap() ? m_capacity : kInlineBytes);
}

void CString::writeTerminator() noexcept
{
    if (m_is32)
        data32()[m_length] = 0;
    else
        m_data[m_length] = 0;
}

// Sets the length and makes room for it. With keep the old characters survive; without it the
// contents are unspecified. New positions aren't filled, so the caller must write them. Storage
// isn't given back when the text gets shorter.
void CString::setLength(int n, bool keep) noexcept
{
    if (n < 0)
        n = 0;
    const int need = bytesFor(n);
    if (onHeap())
    {
        if (need > m_capacity)
        {
            // Adds a quarter of the old capacity so that repeated appends seldom reallocate: a
            // narrow block of 100 bytes that needs 101 grows to 101 + 25 + 8 = 134. For wide text
            // the quarter is rounded down to a multiple of 4.
            const int grown = m_is32 ? need + ((m_capacity / 4) & ~3) + 32 : need + m_capacity / 4 + 8;
            if (keep)
            {
                m_data = static_cast<uint8_t*>(CZunMemAllocator::realloc(m_data, size_t(grown)));
            }
            else
            {
                // The old text isn't wanted, so freeing first saves the copy that realloc could
                // make.
                CZunMemAllocator::free(m_data);
                m_data = allocBytes(grown);
            }
            m_capacity = grown;
        }
    }
    else if (need >= kHeapFrom)
    {
        uint8_t* block = allocBytes(need);
        // Uses the old m_length, which is why the new length is stored only after the move.
        if (keep)
            std::memcpy(block, m_inline, size_t(bytesFor(m_length)));
        m_data = block;
        m_capacity = need;
    }
    m_length = n;
    writeTerminator();
}

// Converts to 32-bit units in place without changing the length. The first n characters are kept,
// and the rest, reserved by pushDecoded but not yet written, become 0.
void CString::makeWide(int n) noexcept
{
    if (m_is32)
        return;
    // Never beyond the text: the storage is sized for the current length.
    if (n > m_length)
        n = m_length;
    if (n < 0)
        n = 0;
    const int need = 4 * m_length + 4;
    if (onHeap())
    {
        if (m_capacity < need)
        {
            m_data = static_cast<uint8_t*>(CZunMemAllocator::realloc(m_data, size_t(need)));
            m_capacity = need;
        }
    }
    else if (need >= kHeapFrom)
    {
        uint8_t* block = allocBytes(need);
        std::memcpy(block, m_inline, size_t(m_length + 1));
        m_data = block;
        m_capacity = need;
    }
    // Last character first, so the units never overwrite bytes still to be read.
    uint32_t* units = data32();
    // Offset 4 * m_length lies beyond the narrow characters, so none of them is lost. In "ab" the
    // 'b' at byte 1 then moves to bytes 4 to 7 before 'a' spreads over bytes 0 to 3.
    units[m_length] = 0;
    for (int i = m_length - 1; i >= n; --i)
        units[i] = 0;
    for (int i = n - 1; i >= 0; --i)
        units[i] = m_data[i];
    m_is32 = 1;
}

void CString::clear() noexcept
{
    // Storage and width are kept, so a wide text stays wide after clearing.
    m_length = 0;
    writeTerminator();
}

// ---------------------------------------------------------------------------
// Concatenation, extraction and search

void CString::appendMid(const CString& other, int start, int count) noexcept
{
    // Growing could move the block that is being read, so a string is appended to itself by way of
    // a copy.
    if (&other == this)
    {
        const CString copy(other);
        appendMid(copy, start, count);
        return;
    }
    if (start < 0)
        start = 0;
    if (start > other.m_length)
        start = other.m_length;
    const int available = other.m_length - start;
    // Either -1 or too large a count takes what is left: from "hello", start 3 and count 10 append
    // "lo". Other negative counts append nothing.
    if (count == -1 || count > available)
        count = available;
    if (count < 0)
        count = 0;

    // Must precede setLength, so that the added room is measured in 32-bit units. A wide source
    // widens this text even when no character is taken from it.
    if (other.m_is32 && !m_is32)
        makeWide(m_length);
    const int old = m_length;
    setLength(old + count, true);
    if (!m_is32)
    {
        std::memcpy(m_data + old, other.m_data + start, size_t(count));
    }
    else if (other.m_is32)
    {
        std::memcpy(data32() + old, other.data32() + start, size_t(count) * 4);
    }
    else
    {
        uint32_t* units = data32() + old;
        for (int i = 0; i < count; ++i)
            units[i] = other.m_data[start + i];
    }
}

void CString::append(const CString& other) noexcept
{
    appendMid(other, 0, -1);
}

// The bytes must not lie in this string's own storage, since setLength may move it before they are
// read; append(const char*) makes a copy for that case.
void CString::appendBytes(const uint8_t* bytes, int n) noexcept
{
    const int old = m_length;
    setLength(old + n, true);
    if (!m_is32)
    {
        std::memmove(m_data + old, bytes, size_t(n));
        return;
    }
    uint32_t* units = data32() + old;
    for (int i = 0; i < n; ++i)
        units[i] = bytes[i];
}

void CString::append(const char* text) noexcept
{
    if (!text)
        return;
    const int n = int(std::strlen(text));
    if (holds(text))
    {
        // Our own bytes: the growth below may move them.
        const CString copy(text);
        appendBytes(copy.m_data, n);
        return;
    }
    appendBytes(reinterpret_cast<const uint8_t*>(text), n);
}

void CString::appendChar(char c) noexcept
{
    const uint8_t byte = uint8_t(c);
    appendBytes(&byte, 1);
}

CString CString::mid(int start, int count) const noexcept
{
    if (start < 0)
        start = 0;
    if (start > m_length)
        start = m_length;
    const int available = m_length - start;
    if (count == -1 || count > available)
        count = available;
    CString result;
    if (count < 1)
        return result;
    // The piece keeps the width of the whole text, even if its characters would fit in bytes.
    result.initCopy(m_is32 ? static_cast<const void*>(data32() + start) : m_data + start, count, m_is32 != 0);
    return result;
}

int CString::findChar(uint32_t c, int from) const noexcept
{
    if (from < 0)
        from = 0;
    if (!m_is32)
    {
        // Byte text can't hold a character above 255, and memchr would compare its low byte alone.
        // The test on from keeps the search length positive.
        if (c > 0xFF || from >= m_length)
            return -1;
        const void* hit = std::memchr(m_data + from, int(c), size_t(m_length - from));
        return hit ? int(static_cast<const uint8_t*>(hit) - m_data) : -1;
    }
    const uint32_t* units = data32();
    for (int i = from; i < m_length; ++i)
        if (units[i] == c)
            return i;
    return -1;
}

int CString::find(const CString& needle, int start) const noexcept
{
    // An empty needle is reported as not found, unlike with strstr.
    if (needle.m_length == 0 || start >= m_length)
        return -1;
    if (start < 0)
        start = 0;
    if (!m_is32 && !needle.m_is32)
    {
        const char* hit = std::strstr(c_str() + start, needle.c_str());
        return hit ? int(hit - c_str()) : -1;
    }
    if (m_is32 && needle.m_is32)
    {
        // Depends on wchar_t being 32 bits wide, like the units stored here.
        const wchar_t* text = reinterpret_cast<const wchar_t*>(data32());
        const wchar_t* hit = std::wcsstr(text + start, reinterpret_cast<const wchar_t*>(needle.data32()));
        return hit ? int(hit - text) : -1;
    }
    // Mixed widths are compared character by character. If the needle is longer than the text, the
    // bound is negative and the loop doesn't run.
    for (int i = start; i <= m_length - needle.m_length; ++i)
    {
        int k = 0;
        while (k < needle.m_length && charAt(i + k) == needle.charAt(k))
            ++k;
        if (k == needle.m_length)
            return i;
    }
    return -1;
}

int CString::compare(const CString& a, const CString& b) noexcept
{
    // Common prefix first, then the shorter text: the order of strcmp and wcscmp,
    // and still right when a text holds a 0 character.
    const int common = a.m_length < b.m_length ? a.m_length : b.m_length;
    int order = 0;
    if (!a.m_is32 && !b.m_is32)
    {
        order = std::memcmp(a.m_data, b.m_data, size_t(common));
    }
    else if (a.m_is32 && b.m_is32)
    {
        order = std::wmemcmp(reinterpret_cast<const wchar_t*>(a.data32()),
                             reinterpret_cast<const wchar_t*>(b.data32()), size_t(common));
    }
    else
    {
        // Characters are compared by value, so an 8-bit and a 32-bit text with the same characters
        // are equal.
        for (int i = 0; i < common && order == 0; ++i)
        {
            const uint32_t x = a.charAt(i);
            const uint32_t y = b.charAt(i);
            order = x < y ? -1 : (x > y ? 1 : 0);
        }
    }
    if (order != 0)
        return order;
    return a.m_length < b.m_length ? -1 : (a.m_length > b.m_length ? 1 : 0);
}

int CString::compare(const CString& a, const char* b) noexcept
{
    // Null compares like an empty text, and unsigned bytes make codes from 128 to 255 match the
    // 32-bit units.
    const uint8_t* y = reinterpret_cast<const uint8_t*>(b ? b : "");
    if (!a.m_is32)
        return std::strcmp(a.c_str(), reinterpret_cast<const char*>(y));
    const uint32_t* x = a.data32();
    for (int i = 0;; ++i)
    {
        // If one text ends first, its 0 differs from the other's character and the loop stops
        // here, so neither terminator is passed.
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
        if (x[i] == 0)
            return 0;
    }
}

// Splitting "a,,b," at ',' gives "a", "", "b" and "", or just "a" and "b" with skipEmpty. An empty
// text adds no element in either mode.
void CString::split(CObjArray<CString>& list, uint32_t separator, bool skipEmpty, bool clearFirst) const
{
    if (clearFirst)
        list.clear();
    int p = 0;
    for (int i = findChar(separator, 0); i >= 0; i = findChar(separator, p))
    {
        if (i > p)
            list.adopt(poolNew<CString>(mid(p, i - p)));
        else if (!skipEmpty)
            list.add();
        p = i + 1;
    }
    // The piece after the last separator. When p is at least 1 and nothing follows, the text ended
    // with a separator, which stands for one more empty element.
    if (p < m_length)
        list.adopt(poolNew<CString>(mid(p)));
    else if (p >= 1 && !skipEmpty)
        list.add();
}

void CString::splitAtColon(CString& prefix, CString& rest) const noexcept
{
    // Just the first colon counts: "a:b:c" gives "a" and "b:c". Without a colon the prefix is
    // empty and rest is the whole text. Both parts are built before either output is assigned, so
    // an output may be this string itself.
    const int colon = findChar(':', 0);
    CString head;
    CString tail = colon < 0 ? *this : mid(colon + 1);
    if (colon > 0)
        head = mid(0, colon);
    prefix = std::move(head);
    rest = std::move(tail);
}

// ---------------------------------------------------------------------------
// Transformation

CString CString::trimmed() const noexcept
{
    int first = 0;
    while (first < m_length && isBlank(charAt(first)))
        ++first;
    int last = m_length - 1;
    // The bound at first ends the scan in an all-blank text, which leaves last below first and
    // returns an empty string.
    while (last >= first && isBlank(charAt(last)))
        --last;
    if (last < first)
        return CString();
    return mid(first, last - first + 1);
}

CString CString::toLower() const noexcept
{
    // Characters above 127 are left alone, so the result never depends on the locale
    // for 8-bit codes and tolower is never asked about code points outside its range.
    CString result(*this);
    for (int i = 0; i < m_length; ++i)
    {
        const uint32_t c = charAt(i);
        if (c >= 0x80)
            continue;
        const uint32_t lower = uint32_t(std::tolower(int(c)));
        if (m_is32)
            result.data32()[i] = lower;
        else
            result.m_data[i] = uint8_t(lower);
    }
    return result;
}

CString CString::toNarrow() const noexcept
{
    if (!m_is32)
        return *this;
    CString result;
    result.setLength(m_length, false);
    const uint32_t* units = data32();
    // Keeps the low byte of each unit, so characters above 255 are changed: 0x20AC becomes 0xAC.
    for (int i = 0; i < m_length; ++i)
        result.m_data[i] = uint8_t(units[i]);
    return result;
}

CString CString::replaceChar(char from, char to) const noexcept
{
    // Converted to unsigned so that a negative char matches its code: -23 is looked for as 233.
    const uint8_t f = uint8_t(from);
    const uint8_t t = uint8_t(to);
    CString result(*this);
    for (int i = 0; i < m_length; ++i)
    {
        if (charAt(i) != f)
            continue;
        if (m_is32)
            result.data32()[i] = t;
        else
            result.m_data[i] = t;
    }
    return result;
}

CString CString::replaced(const CString& what, const CString& with) const noexcept
{
    if (what.isEmpty())
        return *this;
    CString result;
    int p = 0;
    // The search resumes after the replaced part, so matches don't overlap and inserted text isn't
    // searched again: replacing "aa" by "b" in "aaa" gives "ba".
    for (int i = find(what, 0); i >= 0; i = find(what, p))
    {
        result.appendMid(*this, p, i - p);
        result.append(with);
        p = i + what.m_length;
    }
    result.appendMid(*this, p, -1);
    return result;
}

void CString::replaceAll(const char* pattern, const char* replacement) noexcept
{
    if (!pattern || !*pattern)
        return;
    const CString what(pattern);
    if (find(what, 0) < 0)
        return;
    // The result is finished before this string changes, so both arguments may point into it. A
    // null replacement deletes the matches.
    CString result = replaced(what, CString(replacement));
    *this = static_cast<CString&&>(result);
}

void CString::replace(int pos, int count, const CString& other) noexcept
{
    if (&other == this)
    {
        const CString copy(other);
        replace(pos, count, copy);
        return;
    }
    if (pos < 0)
        pos = 0;
    if (count < 0)
        count = 0;
    // Saved before the cut below discards it: replacing 3 characters at 2 in "abcdef" by "X" keeps
    // "f" and gives "abXf". The 64-bit sum can't overflow for large counts. With pos beyond the
    // end, other is simply appended.
    const CString tail = pos + int64_t(count) < m_length ? mid(pos + count) : CString();
    if (m_length > pos)
        setLength(pos, true);
    append(other);
    append(tail);
}

// ---------------------------------------------------------------------------
// Numbers

int CString::toInt(int def, bool* ok) const noexcept
{
    const auto fail = [&]
    {
        if (ok)
            *ok = false;
        return def;
    };
    // Accepts an optional '-', then decimal digits, or hexadecimal ones after "0x", "#" or "$":
    // "-0x1F" gives -31 and "#ff" gives 255. A '+', a blank or other trailing text makes it fail.
    int i = 0;
    const bool negative = m_length > 0 && charAt(0) == '-';
    if (negative)
        ++i;
    uint32_t radix = 10;
    if (i + 1 < m_length && charAt(i) == '0' && (charAt(i + 1) == 'x' || charAt(i + 1) == 'X'))
    {
        radix = 16;
        i += 2;
    }
    else if (i < m_length && (charAt(i) == '#' || charAt(i) == '$'))
    {
        radix = 16;
        ++i;
    }
    // Catches the empty text as well as a lone sign or prefix, such as "-" or "0x".
    if (i >= m_length)
        return fail();

    uint32_t value = 0;
    for (; i < m_length; ++i)
    {
        const uint32_t c = charAt(i);
        uint32_t digit;
        if (ascii::isDigit(c))
            digit = c - '0';
        else if (radix == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (radix == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return fail();
        value = value * radix + digit; // wraps, as documented
    }
    // Negating the unsigned value also covers "-2147483648", whose magnitude doesn't fit an int.
    if (negative)
        value = 0u - value;
    if (ok)
        *ok = true;
    return int(value);
}

double CString::toDouble(bool* ok) const noexcept
{
    int i = 0;
    bool negative = false;
    // The sign is applied on every way out, failures included, so the caller gets the part read so
    // far: "-12px" returns -12 with ok set to false.
    const auto finish = [&](double value, bool good)
    {
        if (ok)
            *ok = good;
        return negative ? -value : value;
    };

    if (m_length > 0 && (charAt(0) == '-' || charAt(0) == '+'))
    {
        negative = charAt(0) == '-';
        ++i;
    }

    double value = 0.0;
    int digits = 0;
    for (; i < m_length && ascii::isDigit(charAt(i)); ++i, ++digits)
        value = value * 10.0 + double(charAt(i) - '0');
    if (i == m_length)
        return finish(value, digits > 0);

    uint32_t c = charAt(i);
    // A point and a comma both separate the fraction. Digits may be missing before it but not
    // after it: ".5" is accepted, "1." and "1.e5" are not.
    if (c == '.' || c == ',')
    {
        ++i;
        if (i == m_length || charAt(i) == 'e' || charAt(i) == 'E')
            return finish(value, false);
        double fraction = 0.0;
        int k = 0;
        bool fractionDigits = false;
        for (; i < m_length && ascii::isDigit(charAt(i)); ++i)
        {
            fractionDigits = true;
            // Past this a double cannot use more digits, and the fraction must stay finite.
            if (fraction < 1e300)
            {
                fraction = fraction * 10.0 + double(charAt(i) - '0');
                ++k;
            }
        }
        if (i < m_length)
        {
            c = charAt(i);
            if (!fractionDigits || (c != 'e' && c != 'E'))
                return finish(value, false);
        }
        // The fraction is collected as a whole number and scaled once, which avoids a rounding
        // error per digit: "1.25" has fraction 25 and k 2, so 25 / 100 is added to 1.
        value += scaleByPowerOf10(fraction, -k);
        if (i == m_length)
            return finish(value, true);
    }
    else if (c != 'e' && c != 'E')
    {
        return finish(value, false);
    }
    else if (digits == 0)
    {
        return finish(0.0, false);
    }

    // Exponent: charAt(i) is 'e' or 'E'.
    ++i;
    bool negativeExponent = false;
    if (i < m_length && (charAt(i) == '-' || charAt(i) == '+'))
    {
        negativeExponent = charAt(i) == '-';
        ++i;
    }
    int exponent = 0;
    int exponentDigits = 0;
    for (; i < m_length && ascii::isDigit(charAt(i)); ++i, ++exponentDigits)
    {
        // Held where 10^exponent is already out of range, instead of wrapping.
        if (exponent < 100000)
            exponent = exponent * 10 + int(charAt(i) - '0');
    }
    if (exponentDigits == 0)
        return finish(value, false);
    if (exponent != 0)
        value = scaleByPowerOf10(value, negativeExponent ? -exponent : exponent);
    // Text left after the exponent clears ok, though the value is still returned: "1e5x" gives
    // 100000.
    return finish(value, i == m_length);
}

bool CString::toBool(bool def, bool* ok) const noexcept
{
    // The words are matched with case, so "True" reaches the number parser, fails there and yields
    // def.
    if (*this == "0" || *this == "false")
    {
        if (ok)
            *ok = true;
        return false;
    }
    if (*this == "1" || *this == "true")
    {
        if (ok)
            *ok = true;
        return true;
    }
    bool parsed = false;
    const double value = toDouble(&parsed);
    if (ok)
        *ok = parsed;
    if (!parsed)
        return def;
    // Numbers count as true from a magnitude of one half: "0.4" is false and "-2" is true, both
    // with ok set.
    return value >= 0.5 || value <= -0.5;
}

// ---------------------------------------------------------------------------
// Operators

CString operator+(const CString& a, const char* b) noexcept
{
    CString result(a);
    result.append(b);
    return result;
}

CString operator+(const char* a, const CString& b) noexcept
{
    CString result(a);
    result.append(b);
    return result;
}

CString operator+(const CString& a, const CString& b) noexcept
{
    CString result(a);
    result.append(b);
    return result;
}

// ---------------------------------------------------------------------------
// UTF-8 out

CUTF8Buffer::CUTF8Buffer(const CString& text) noexcept
{
    // Starts with one byte per character, enough for plain ASCII; put enlarges the buffer when
    // longer sequences need it.
    setSize(text.length());
    int written = 0;
    const auto put = [&](const uint8_t* bytes, int n)
    {
        if (written + n > m_capacity)
        {
            int size = m_capacity;
            while (size < written + n)
                size = growCapacity(size);
            setCapacity(size);
        }
        std::memcpy(m_data + written, bytes, size_t(n));
        written += n;
    };
    uint8_t sequence[4];
    for (int i = 0; i < text.length(); ++i)
    {
        const int n = encodeUtf8(text.charAt(i), sequence);
        // A character for which encodeUtf8 gives no bytes is left out.
        if (n > 0)
            put(sequence, n);
    }
    const uint8_t zero = 0;
    // The closing zero byte lets the data be passed to C functions, as printErrors does with
    // fputs.
    put(&zero, 1);
    // From here m_capacity is the number of bytes written, terminator included, not the size that
    // was allocated.
    m_capacity = written;
}

// Puts the separator between elements but not after the last: "a" and "b" with ", " give "a, b". A
// null separator joins them directly. The output is emptied first, so it must not be an element of
// the list.
template <>
void CObjArray<CString>::join(CString& out, const CObjArray<CString>& list, const char* separator) noexcept
{
    out.setLength(0, false);
    const int separatorLength = separator ? int(std::strlen(separator)) : 0;
    for (int i = 0; i < list.count(); ++i)
    {
        out.append(list[i]);
        if (i + 1 == list.count() || separatorLength == 0)
            continue;
        const int at = out.length();
        out.setLength(at + separatorLength, true);
        // Byte by byte: a 32-bit output takes each byte as one character.
        for (int k = 0; k < separatorLength; ++k)
        {
            const auto byte = static_cast<uint8_t>(separator[k]);
            // Tested for each separator, because appending a wide element can have widened the
            // output since the last one.
            if (out.is32())
                out.data32()[at + k] = byte;
            else
                out.data8()[at + k] = char(byte);
        }
    }
}

} // namespace zun
