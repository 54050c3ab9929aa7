// The framework's text value. Characters are stored 8-bit (codes 0..255) until a
// wider character or a 32-bit operand arrives, then 32-bit (one code point per
// unit). Short texts live inside the value; longer ones take a pooled block that
// is kept for the life of the string (it never shrinks or returns inline).
// A CString belongs to one thread at a time; concurrent readers of an unchanging
// string are safe.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CBuffer.h"

#include <cstdint>

namespace zun
{

class CString
{
public:
    // Bytes of the inline buffer: 26 8-bit or 5 32-bit characters plus the terminator.
    static constexpr int kInlineBytes = 27;

    // \name Construction and assignment
    constexpr CString() noexcept
        : m_data(m_inline)
        , m_inline{}
    {
    }
    CString(const CString& other) noexcept;
    // Takes a heap block over; an inline text is copied.
    CString(CString&& other) noexcept;
    // Byte for byte, no UTF-8 decoding; null reads as empty.
    CString(const char* text) noexcept;
    // Integer text: digits of the magnitude in radix 2..36 (capital letters above 9),
    // '-' for negatives, padded with leading '0' until the whole text (sign included)
    // has minWidth characters (at most 129). Another radix is taken as 10.
    explicit CString(int value, int minWidth = 0, int radix = 10) noexcept;
    explicit CString(int64_t value, int minWidth = 0, int radix = 10) noexcept;
    ~CString();

    // A value scaled by 10^decimals, written with a '.' before the last decimals
    // digits ("-0.05" for -5 with 2). decimals is 1..20; 0 or less gives the integer
    // text, more than 20 is taken as 20.
    [[nodiscard]] static CString fromFixedPoint(int64_t value, int decimals) noexcept;

    // Takes the source's storage width.
    CString& operator=(const CString& other) noexcept;
    CString& operator=(CString&& other) noexcept;
    // 8-bit copy of the bytes; null reads as empty.
    CString& operator=(const char* text) noexcept;

    // Decodes UTF-8 up to the terminating 0 byte, never past it. Stray bytes are
    // skipped, continuation bytes are not checked, a decoded 0 ends the text.
    void assignUtf8(const char* bytes) noexcept;
    // The same over exactly size bytes (a sequence cut by the end ends the text).
    void assignUtf8(const char* bytes, int size) noexcept;

    // \name Storage
    // Sets the length in characters and writes the terminator. Without keep the
    // characters are undefined until written. Heap growth adds a quarter of the old
    // capacity and 8 bytes (32 in 32-bit storage) to what is needed.
    void setLength(int n, bool keep = true) noexcept;
    // Converts the first n characters (n is at most the length) of 8-bit text to
    // 32-bit storage in place; callers pass the current length.
    void makeWide(int n) noexcept;
    // Length 0; storage and width kept.
    void clear() noexcept;

    int length() const noexcept { return m_length; }
    bool isEmpty() const noexcept { return m_length == 0; }
    bool is32() const noexcept { return m_is32 != 0; }
    // Heap block size in bytes; meaningful only while the text is not inline.
    int capacity() const noexcept { return m_capacity; }
    bool isInline() const noexcept { return m_data == m_inline; }

    // The zero-terminated bytes of 8-bit text; only meaningful while !is32().
    const char* c_str() const noexcept { return reinterpret_cast<const char*>(m_data); }
    char* data8() noexcept { return reinterpret_cast<char*>(m_data); }
    // The zero-terminated units of 32-bit text; only meaningful while is32().
    const uint32_t* data32() const noexcept { return reinterpret_cast<const uint32_t*>(m_data); }
    uint32_t* data32() noexcept { return reinterpret_cast<uint32_t*>(m_data); }
    // Character i (0 <= i <= length, the terminator included) in either width.
    uint32_t charAt(int i) const noexcept { return m_is32 ? data32()[i] : m_data[i]; }

    // \name Concatenation, extraction and search (positions and counts in characters)
    // The result is 32-bit when either operand is. Appending a string to itself is allowed.
    void append(const CString& other) noexcept;
    // Bytes of a C string as 8-bit characters.
    void append(const char* text) noexcept;
    // One character code 0..255 (callers pass ASCII).
    void appendChar(char c) noexcept;
    // count characters of other from start; count -1 means to its end.
    void appendMid(const CString& other, int start, int count = -1) noexcept;

    // count -1 means to the end; a non-empty result keeps this string's width.
    [[nodiscard]] CString mid(int start, int count = -1) const noexcept;
    // First index at or after start where needle occurs, else -1 (also for an empty needle).
    int find(const CString& needle, int start = 0) const noexcept;

    // Lexicographic by character code, whatever the widths; only the sign counts.
    static int compare(const CString& a, const CString& b) noexcept;
    // Against the bytes of a C string as 8-bit text (string-keyed look-ups).
    static int compare(const CString& a, const char* b) noexcept;
    static int compare(const char* a, const CString& b) noexcept { return -compare(b, a); }

    // Cuts the text at every separator into list (appending unless clearFirst).
    // An empty text gives no part; a trailing separator gives a last empty part.
    void split(CObjArray<CString>& list, uint32_t separator, bool skipEmpty = false,
               bool clearFirst = true) const;
    // 'prefix:rest' at the first ':'; without one prefix is empty and rest the whole text.
    void splitAtColon(CString& prefix, CString& rest) const noexcept;

    // \name Transformation (new strings; only replace works in place)
    // Without leading and trailing tab, line feed, carriage return and space.
    [[nodiscard]] CString trimmed() const noexcept;
    // Same width; only A..Z change.
    [[nodiscard]] CString toLower() const noexcept;
    // 8-bit copy; 32-bit characters cut to their low 8 bits.
    [[nodiscard]] CString toNarrow() const noexcept;
    [[nodiscard]] CString replaceChar(char from, char to) const noexcept;
    // Every occurrence of what, left to right and never overlapping, replaced by with.
    [[nodiscard]] CString replaced(const CString& what, const CString& with) const noexcept;
    // Replaces count characters at pos by other; pos at or past the end appends.
    void replace(int pos, int count, const CString& other) noexcept;
    // In place, every occurrence of pattern left to right; the search goes on behind
    // each inserted replacement, so one that holds the pattern is not replaced
    // again. An empty or null pattern changes nothing. Both are bytes taken as
    // 8-bit characters, compared by code against either width.
    void replaceAll(const char* pattern, const char* replacement) noexcept;

    // \name Numbers (ok may be null)
    // Decimal, or hexadecimal after "0x", "0X", '#' or '$'; an optional leading '-'.
    // 32-bit arithmetic that wraps; bad text gives def with ok cleared.
    int toInt(int def = 0, bool* ok = nullptr) const noexcept;
    // Decimal with '.' or ',' as separator and an optional exponent. Bad text clears
    // ok and returns the value read so far.
    double toDouble(bool* ok = nullptr) const noexcept;
    // "0", "false", "1", "true", or a number (true when its magnitude is at least 0.5).
    bool toBool(bool def = false, bool* ok = nullptr) const noexcept;

private:
    int bytesFor(int n) const noexcept { return m_is32 ? 4 * n + 4 : n + 1; }
    bool onHeap() const noexcept { return m_data != m_inline; }
    // Whether p points into this string's own storage.
    bool holds(const void* p) const noexcept;
    void writeTerminator() noexcept;
    // Exact-size copy for constructors: 8-bit bytes or 32-bit units.
    void initCopy(const void* chars, int n, bool wide) noexcept;
    void appendBytes(const uint8_t* bytes, int n) noexcept;
    int findChar(uint32_t c, int from) const noexcept;
    void pushDecoded(uint32_t c, int& count) noexcept;

    uint8_t* m_data;
    int32_t m_capacity = 0;
    int32_t m_length = 0;
    alignas(4) uint8_t m_inline[kInlineBytes];
    uint8_t m_is32 = 0;
};

template <>
void CObjArray<CString>::join(CString& out, const CObjArray<CString>& list, const char* separator) noexcept;

inline bool operator==(const CString& a, const CString& b) noexcept
{
    return CString::compare(a, b) == 0;
}
inline bool operator==(const CString& a, const char* b) noexcept
{
    return CString::compare(a, b) == 0;
}
inline bool operator<(const CString& a, const CString& b) noexcept
{
    return CString::compare(a, b) < 0;
}

CString operator+(const CString& a, const char* b) noexcept;
CString operator+(const char* a, const CString& b) noexcept;
CString operator+(const CString& a, const CString& b) noexcept;

// The UTF-8 bytes of a string followed by one 0 byte; size() counts that byte.
// Surrogates and values above 0x10FFFF are left out.
class CUTF8Buffer : public CByteBuffer
{
public:
    explicit CUTF8Buffer(const CString& text) noexcept;

    const char* c_str() const noexcept { return reinterpret_cast<const char*>(data()); }
};

// The empty string handed out where there is no text; never changed.
extern const CString g_emptyString;

} // namespace zun
