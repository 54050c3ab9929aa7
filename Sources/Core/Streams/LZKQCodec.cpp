#include "Core/Streams/LZKQCodec.h"

#include "Core/Streams/LittleEndian.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

static_assert(std::endian::native == std::endian::little, "the codec loads little-endian fields directly");

namespace zun
{
namespace
{

constexpr uint32_t kInt32Max = uint32_t(std::numeric_limits<int32_t>::max());

inline uint64_t load64(const uint8_t* p) noexcept
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void copy8(uint8_t* d, const uint8_t* s) noexcept
{
    std::memcpy(d, s, 8);
}
inline void copy16(uint8_t* d, const uint8_t* s) noexcept
{
    std::memcpy(d, s, 16);
}

inline bool overlaps(const void* a, uint64_t aSize, const void* b, uint64_t bSize) noexcept
{
    const uintptr_t x = reinterpret_cast<uintptr_t>(a);
    const uintptr_t y = reinterpret_cast<uintptr_t>(b);
    return x == y || (x < y ? y - x < aSize : x - y < bSize);
}

/// \name Decoding

// 1 to 5 bytes, 7 bits each, lowest group first; the fifth byte ends it whatever
// its top bit says.
inline uint64_t readVarint(const uint8_t*& ip) noexcept
{
    uint64_t v = 0;
    for (int shift = 0; shift < 28; shift += 7)
    {
        const uint32_t b = *ip++;
        v |= uint64_t(b & 127) << shift;
        if (b < 128)
            return v;
    }
    return v | uint64_t(*ip++ & 127) << 28;
}

// Literal runs put their two spare token bits above the carried ones. Runs in a row
// never occur in a written stream; past 40 bits any further bit only has to keep
// the distance out of range, so it collapses into bit 39 and nothing overflows.
inline void addCarry(uint64_t& carry, uint32_t& width, uint32_t bits) noexcept
{
    if (width < 40) [[likely]]
    {
        carry |= uint64_t(bits) << width;
        width += 2;
    }
    else if (bits != 0)
    {
        carry |= uint64_t(1) << 39;
    }
}

// The offset field of a match token with B offset bytes (B = 1 to 3): the mask of
// its bytes, the bits of its own distance part, and where its spare bits start.
struct COffsetField
{
    uint32_t byteMask;
    uint32_t ownMask;
    uint32_t spareShift;
    uint32_t spareWidth;
};

// What the two token formats differ in; offset fields are indexed by B.
struct CFormat3
{
    static constexpr bool kLegacy = false;
    static constexpr ptrdiff_t kStopLeft = 9; // stop once this many bytes or fewer are left
    static constexpr uint64_t kMinDistance = 8;
    static constexpr COffsetField kFields[4] = {{0, 0, 0, 0},
                                                {0xFF, (1u << 10) - 1, 8, 0},
                                                {0xFFFF, (1u << 15) - 1, 13, 3},
                                                {0xFFFFFF, (1u << 21) - 1, 19, 5}};

    static uint64_t literalCount(const uint8_t*& ip) noexcept { return 16 + readVarint(ip); }
    static uint64_t longLength(const uint8_t*& ip, uint32_t m) noexcept { return m + 15 + readVarint(ip); }
};

struct CFormat2
{
    static constexpr bool kLegacy = true;
    static constexpr ptrdiff_t kStopLeft = 6;
    static constexpr uint64_t kMinDistance = 4;
    static constexpr COffsetField kFields[4] = {{0, 0, 0, 0},
                                                {0xFF, (1u << 10) - 1, 8, 0},
                                                {0xFFFF, (1u << 18) - 1, 16, 0},
                                                {0xFFFFFF, (1u << 23) - 1, 21, 3}};

    static uint64_t literalCount(const uint8_t*& ip) noexcept { return 16 + (readVarint(ip) & 0x7FFFFFFF); }
    static uint64_t longLength(const uint8_t*& ip, uint32_t m) noexcept
    {
        const uint32_t b = *ip++;
        uint64_t len = m + 15 + b;
        if (b == 255)
            len += *ip++;
        return len;
    }
};

// Forward copy of k bytes from dist back, exact to the byte: chunks no longer than
// the distance never overlap their own source, and each repeats the one before.
inline void copyMatchExact(uint8_t* op, uint64_t dist, uint64_t k) noexcept
{
    while (k > 0)
    {
        const size_t c = size_t(std::min(k, dist));
        std::memcpy(op, op - dist, c);
        op += c;
        k -= c;
    }
}

// Forward copy with a distance of at least 8 that may write up to 31 bytes past
// op + len: pieces never longer than the distance keep overlapping matches right.
inline void copyMatchWide(uint8_t* op, uint64_t dist, uint64_t len) noexcept
{
    const uint8_t* src = op - dist;
    uint8_t* const end = op + len;
    if (dist >= 32)
    {
        do
        {
            copy16(op, src);
            copy16(op + 16, src + 16);
            op += 32;
            src += 32;
        } while (op < end);
    }
    else if (dist >= 16)
    {
        do
        {
            copy16(op, src);
            op += 16;
            src += 16;
        } while (op < end);
    }
    else
    {
        do
        {
            copy8(op, src);
            op += 8;
            src += 8;
        } while (op < end);
    }
}

// Both decoders. Each token is read with more than kStopLeft bytes left, which is
// enough for the longest token header (token, offset bytes and length field), so
// headers are read without checks; only the copies watch the ends. Away from the
// ends they move fixed pieces (16 bytes for a short literal run, 32 or 48 for a
// match of up to 48 bytes, 32-byte steps for longer copies); near them they copy
// exactly.
template <class F>
int32_t decode(const uint8_t* packed, int32_t packedSize, uint8_t* output, uint32_t unpackedSize,
               uint32_t& produced) noexcept
{
    produced = 0;
    if (unpackedSize > kInt32Max || (packedSize > 0 && !packed) || (unpackedSize > 0 && !output))
        return kLZKQRefused;
    if (packedSize <= F::kStopLeft)
        return kLZKQShortInput;
    if (packedSize == F::kStopLeft + 1)
        return unpackedSize == 0 ? 0 : kLZKQIncomplete;

    const uint32_t m = packed[0] & 15;
    const uint64_t lengthBias = uint64_t(m) - 1; // in-token length L counts from m
    const uint8_t* ip = packed + 1;
    const uint8_t* const iend = packed + packedSize;
    const uint8_t* const ipStop = iend - F::kStopLeft;
    uint8_t* op = output;
    uint8_t* const oend = output + unpackedSize;
    uint64_t carry = 0;
    uint32_t width = 0;
    int32_t failure = 0;

    for (;;)
    {
        uint32_t t = *ip++;
        if ((t & 0x30) == 0)
        {
            uint64_t n = t & 15;
            if (n != 0 && iend - ip >= 16 && oend - op >= 16) [[likely]]
            {
                copy16(op, ip);
            }
            else
            {
                if (n == 0)
                    n = F::literalCount(ip);
                const uint64_t avail = uint64_t(iend - ip);
                const uint64_t room = uint64_t(oend - op);
                if (n <= 64 && avail >= 64 && room >= 64)
                {
                    copy16(op, ip);
                    copy16(op + 16, ip + 16);
                    copy16(op + 32, ip + 32);
                    copy16(op + 48, ip + 48);
                }
                else if (n + 32 <= avail && n + 32 <= room)
                {
                    for (uint64_t i = 0; i < n; i += 32)
                    {
                        copy16(op + i, ip + i);
                        copy16(op + i + 16, ip + i + 16);
                    }
                }
                else if (n <= avail && n <= room)
                {
                    std::memcpy(op, ip, size_t(n));
                }
                else
                {
                    const size_t k = size_t(std::min({n, avail, room}));
                    std::memcpy(op, ip, k);
                    op += k;
                    failure = n > avail ? kLZKQShortInput : kLZKQOutputOverrun;
                    break;
                }
            }
            ip += n;
            op += n;
            addCarry(carry, width, t >> 6);
            if (ip >= ipStop)
                break;
            // A match follows a run in every written stream: read it here, so that
            // the kind of token is only guessed after matches.
            t = *ip++;
            if ((t & 0x30) == 0) [[unlikely]]
            {
                --ip;
                continue;
            }
        }
        {
            const uint32_t b = (t >> 4) & 3;
            const COffsetField& field = F::kFields[b];
            const uint32_t v = load32(ip) & field.byteMask;
            ip += b;
            const uint64_t dist = (uint64_t(((v << 2) | (t >> 6)) & field.ownMask) << width) | carry;
            carry = v >> field.spareShift;
            width = field.spareWidth;

            uint64_t len = t & 15;
            const bool inToken = len != 0;
            if constexpr (F::kLegacy)
            {
                if (inToken) [[likely]]
                    len += lengthBias;
                else
                    len = F::longLength(ip, m);
            }
            else
            {
                // Long matches are common enough that guessing the kind of length
                // costs more than reading its first byte every time (in bounds: the
                // header fits before the stop).
                const uint32_t first = *ip;
                len = inToken ? len + lengthBias : m + 15 + first;
                ip += inToken ? 0 : 1;
                if (!inToken && first >= 128) [[unlikely]]
                {
                    --ip;
                    len = F::longLength(ip, m);
                }
            }

            if (dist > uint64_t(op - output) || dist < F::kMinDistance) [[unlikely]]
            {
                failure = kLZKQBadDistance;
                break;
            }
            const uint64_t room = uint64_t(oend - op);
            if constexpr (F::kLegacy)
            {
                // The old format repeats its own output only far from the end, and
                // extended lengths only from 16 bytes back.
                if (len > dist && !(inToken ? room > 63 : dist >= 16 && room >= len && room - len > 63))
                {
                    failure = kLZKQBadDistance;
                    break;
                }
            }

            const uint8_t* const src = op - dist;
            if (len <= 64 && room >= 64 && (F::kMinDistance >= 8 || dist >= 8)) [[likely]]
            {
                if (dist >= 16) [[likely]]
                {
                    copy16(op, src);
                    copy16(op + 16, src + 16);
                    if (len > 32)
                    {
                        copy16(op + 32, src + 32);
                        copy16(op + 48, src + 48);
                    }
                }
                else
                {
                    copy8(op, src);
                    copy8(op + 8, src + 8);
                    copy8(op + 16, src + 16);
                    copy8(op + 24, src + 24);
                    if (len > 32)
                    {
                        copy8(op + 32, src + 32);
                        copy8(op + 40, src + 40);
                        copy8(op + 48, src + 48);
                        copy8(op + 56, src + 56);
                    }
                }
            }
            else if (len + 32 <= room && (F::kMinDistance >= 8 || dist >= 8))
            {
                copyMatchWide(op, dist, len);
            }
            else
            {
                const uint64_t k = std::min(len, room);
                copyMatchExact(op, dist, k);
                if (len > room)
                {
                    op += k;
                    failure = kLZKQOutputOverrun;
                    break;
                }
            }
            op += len;
        }
        if (ip >= ipStop)
            break;
    }

    produced = uint32_t(op - output);
    if (failure != 0)
        return failure;
    return produced == unpackedSize ? int32_t(unpackedSize) : kLZKQIncomplete;
}

/// \name Compression
//
// The compressor chooses its tokens by cost: every token costs its bytes plus a
// fixed charge for the time a decoder spends on a token whatever it carries (the
// next token's position depends on this one's, so token count bounds decode speed).
// Over each stretch of the input the cheapest sequence of literal runs and matches is
// found from the matches at every position (a shortest path), then written; a match
// is taken only where it pays for its token and for the run token it splits off.

constexpr uint8_t kFormatByte = 0x35; // format 3, matches counted from 5 bytes
constexpr size_t kMinMatch = 5;
constexpr size_t kMaxTableBytes = 8u << 20;
constexpr uint8_t kSpareWidth3[4] = {0, 0, 3, 5};

// Costs in sixteenths of a packed byte.
constexpr uint32_t kByteCost = 16;
// What a token costs a decoder beyond its bytes. After a match a decoder guesses
// the kind of the next token: another match is the usual guess, so a literal run
// there costs it more than a match does.
struct CTokenCharge
{
    uint32_t run;
    uint32_t match;
};
// Each stretch is parsed twice over the same matches: charging 4 bytes a run and
// 1.75 a match, and charging a quarter of that. Where the lower charge saves more
// than kChargeGainPercent of the bytes (executables, where short matches abound),
// the second parse is taken; text and images lose little and keep the first. One
// charge for all data left executables either larger than LZ4 packs them or images
// slower to decode than LZ4's.
constexpr CTokenCharge kCharges[2] = {{64, 28}, {16, 8}};
constexpr uint32_t kChargeGainPercent = 16;
constexpr size_t kLongMatch = 96;               // taken as soon as found, without comparing
constexpr size_t kAlwaysFits = size_t(1) << 21; // distances that fit whatever is carried
constexpr uint32_t kBucketWords = 32;
constexpr uint32_t kBucketPairs = kBucketWords / 2 - 1;
constexpr size_t kStretch = size_t(1) << 16; // positions per shortest-path stretch
constexpr uint32_t kUnreached = 0xFFFFFFFFu;

std::atomic<LZKQTableAlloc> g_tableAlloc{nullptr};

struct CTableFree
{
    void operator()(void* table) const noexcept { std::free(table); }
};

constexpr size_t varintSize(uint64_t v) noexcept
{
    size_t n = 1;
    while (v >= 128 && n < 5)
    {
        v >>= 7;
        ++n;
    }
    return n;
}

// Equal bytes of a and b from the start, at most cap; 8 at a time.
inline size_t matchLength(const uint8_t* a, const uint8_t* b, size_t cap) noexcept
{
    size_t len = 0;
    while (len + 8 <= cap)
    {
        const uint64_t diff = load64(a + len) ^ load64(b + len);
        if (diff != 0)
            return len + size_t(std::countr_zero(diff) >> 3);
        len += 8;
    }
    while (len < cap && a[len] == b[len])
        ++len;
    return len;
}

struct CMatch
{
    size_t pos = 0;
    size_t len = 0;
    size_t dist = 0;
};

// One position of a stretch: the cheapest way to reach it ending with a match, and
// ending inside a literal run, with what the next token needs to know of each.
struct CNode
{
    uint32_t matchCost;
    uint32_t runCost;
    uint32_t matchFrom; // where the match ending here starts (stretch index)
    uint32_t matchDist;
    uint32_t runFrom;   // where the run open here starts (stretch index)
    uint32_t runLength; // bytes in that run, counting those before the stretch
    uint8_t matchWidth; // carried spare bits after the match ending here
    uint8_t runWidth;   // carried spare bits at the start of the run open here
    uint8_t matchAfterRun;
};

// Working memory of one compression: the hash table, the nodes of a stretch for
// each parse (the second parse's start nodeStride after the first's) and the
// matches chosen in it.
struct CWorkspace
{
    uint32_t* table;
    size_t tableBytes;
    CNode* nodes;
    size_t nodeStride;
    CMatch* chosen;
};

// The bytes a run of `length` literals adds to one of length - 1: the token with
// the first, a varint byte whenever the count beyond 15 needs one more.
constexpr uint32_t runStepCost(uint32_t length) noexcept
{
    const uint32_t v = length - 16;
    return kByteCost *
           (1 + (length == 1) +
            (length >= 16 && (v == 0 || v == 128 || v == 16384 || v == (1u << 21) || v == (1u << 28))));
}

// One compression: the scan over the input with its hash table and the writer of
// the packed bytes. Buckets are two cache lines: fifteen {value, position} pairs,
// an unused entry and the index of the newest pair.
class CCompressor
{
public:
    CCompressor(const uint8_t* in, size_t n, uint8_t* out, size_t capacity, const CWorkspace& work) noexcept
        : m_in(in)
        , m_n(n)
        , m_out(out)
        , m_capacity(capacity)
        , m_work(work)
        , m_table(work.table)
        , m_bucketMask(uint32_t((work.tableBytes - 1) & ~size_t(4 * kBucketWords - 1)))
    {
        const uint32_t first = load32(in);
        for (size_t i = 0; i < work.tableBytes / 4; i += kBucketWords)
        {
            for (size_t j = 0; j + 2 < kBucketWords; j += 2)
            {
                m_table[i + j] = first;
                m_table[i + j + 1] = 0;
            }
            m_table[i + kBucketWords - 2] = 0;
            m_table[i + kBucketWords - 1] = 0;
        }
    }

    int32_t run() noexcept;

private:
    uint32_t* bucketOf(size_t p) const noexcept
    {
        const uint32_t h = (uint32_t(m_in[p + 4]) ^ 0x85A308D3u) * (load32(m_in + p) ^ 0x243F6A88u);
        return m_table + (((h >> 8) & m_bucketMask) >> 2);
    }

    // Positions in a run of one repeated short unit would fill a bucket with
    // distances below the format's minimum; keeping one in eight keeps them usable.
    static void insert(uint32_t* bucket, uint32_t value, size_t p) noexcept
    {
        const uint32_t newest = bucket[kBucketWords - 1];
        if (bucket[newest] == value && p - bucket[newest + 1] < 8 && p > bucket[newest + 1])
            return;
        const uint32_t i = bucket[kBucketWords - 1] == 0 ? kBucketWords - 4 : bucket[kBucketWords - 1] - 2;
        bucket[i] = value;
        bucket[i + 1] = uint32_t(p);
        bucket[kBucketWords - 1] = i;
    }

    // A distance must fit the 21-bit field above the carried spare bits and, when
    // literals come first, the two bits of their token.
    bool fits(size_t dist, bool afterLiterals) const noexcept
    {
        return dist < (size_t(1) << (21 + m_width + (afterLiterals ? 2 : 0)));
    }

    void writeVarint(uint64_t v) noexcept
    {
        while (v >= 128)
        {
            m_out[m_pos++] = uint8_t(v | 128);
            v >>= 7;
        }
        m_out[m_pos++] = uint8_t(v);
    }

    size_t parseStretch(size_t start, size_t end, CMatch& longMatch) noexcept;
    bool emit(const CMatch& match) noexcept;
    bool emitFinalRun() noexcept;

    const uint8_t* m_in;
    size_t m_n;
    uint8_t* m_out;
    size_t m_capacity;
    CWorkspace m_work;
    uint32_t* m_table;
    uint32_t m_bucketMask;
    size_t m_anchor = 0;
    size_t m_pos = 1;
    size_t m_spareAt = 1; // output byte whose top m_width bits await the next distance
    uint32_t m_width = 0;
    size_t m_lastDist = 0;
};

// The literals from the anchor, then the match; false when they do not fit.
bool CCompressor::emit(const CMatch& match) noexcept
{
    const size_t lits = match.pos - m_anchor;
    size_t x = match.dist >> m_width;
    const size_t xOwn = lits > 0 ? x >> 2 : x;
    const uint32_t b = 1 + (xOwn >= 1024) + (xOwn >= 32768);
    const size_t lenField = match.len - 4;
    const size_t litBytes = lits == 0 ? 0 : lits + 1 + (lits <= 15 ? 0 : varintSize(lits - 16));
    const size_t matchBytes = 1 + b + (lenField <= 15 ? 0 : varintSize(match.len - 20));
    if (litBytes + matchBytes > m_capacity - m_pos)
        return false;

    if (m_width > 0)
        m_out[m_spareAt] |= uint8_t(match.dist << (8 - m_width));
    if (lits > 0)
    {
        const uint8_t bits = uint8_t((x & 3) << 6);
        if (lits <= 15)
        {
            m_out[m_pos++] = uint8_t(bits | lits);
        }
        else
        {
            m_out[m_pos++] = bits;
            writeVarint(lits - 16);
        }
        std::memcpy(m_out + m_pos, m_in + m_anchor, lits);
        m_pos += lits;
        x >>= 2;
    }
    const uint32_t word = uint32_t(x << 6) | (b << 4) | uint32_t(lenField <= 15 ? lenField : 0);
    for (uint32_t i = 0; i <= b; ++i)
        m_out[m_pos++] = uint8_t(word >> (8 * i));
    m_spareAt = m_pos - 1;
    if (lenField > 15)
        writeVarint(match.len - 20);
    m_width = kSpareWidth3[b];
    m_anchor = match.pos + match.len;
    m_lastDist = match.dist;
    return true;
}

bool CCompressor::emitFinalRun() noexcept
{
    const size_t count = m_n - m_anchor;
    const size_t header = count < 16 ? 1 : 1 + varintSize(count - 16);
    if (header + count > m_capacity - m_pos)
        return false;
    if (count < 16)
    {
        m_out[m_pos++] = uint8_t(count);
    }
    else
    {
        m_out[m_pos++] = 0;
        writeVarint(count - 16);
    }
    std::memcpy(m_out + m_pos, m_in + m_anchor, count);
    m_pos += count;
    return true;
}

// The cheapest tokens for the input from `start` (everything before it is written,
// a run may be open) to `end`, where no match may pass. Fills the workspace's chosen
// matches and returns their count. Stops early, at the start of a match of
// kLongMatch bytes or more that always fits; `longMatch` then holds it (else its
// length is 0) and the stretch ends where it starts.
size_t CCompressor::parseStretch(size_t start, size_t end, CMatch& longMatch) noexcept
{
    CNode* const paths[2] = {m_work.nodes, m_work.nodes + m_work.nodeStride};
    const size_t last = end - start;
    // Nodes are cleared only as far as the parse looks ahead: a stretch that a long
    // match ends early would otherwise pay for all of them.
    size_t ready = 0;
    auto prepare = [&](size_t upTo)
    {
        for (; ready < upTo; ++ready)
            for (CNode* nodes : paths)
            {
                nodes[ready + 1].matchCost = kUnreached;
                nodes[ready + 1].runCost = kUnreached;
            }
    };
    for (CNode* nodes : paths)
    {
        nodes[0].matchCost = kUnreached;
        nodes[0].runCost = kUnreached;
        if (m_anchor < start)
        {
            nodes[0].runCost = 0;
            nodes[0].runFrom = 0;
            nodes[0].runLength = uint32_t(start - m_anchor);
            nodes[0].runWidth = uint8_t(m_width);
        }
        else
        {
            nodes[0].matchCost = 0;
            nodes[0].matchWidth = uint8_t(m_width);
        }
    }
    longMatch.len = 0;
    const size_t scanEnd = m_n - 15;
    size_t stop = last;
    for (size_t k = 0; k < last; ++k)
    {
        prepare(k + 1);
        // One more literal: the open run grows, or a run starts after a match.
        for (size_t p = 0; p < 2; ++p)
        {
            const CNode& node = paths[p][k];
            CNode& next = paths[p][k + 1];
            if (node.runCost != kUnreached)
            {
                const uint32_t length = node.runLength + 1;
                next.runCost = node.runCost + runStepCost(length);
                next.runFrom = node.runFrom;
                next.runLength = length;
                next.runWidth = node.runWidth;
            }
            if (node.matchCost != kUnreached)
            {
                const uint32_t c = node.matchCost + runStepCost(1) + kCharges[p].run;
                if (c < next.runCost)
                {
                    next.runCost = c;
                    next.runFrom = uint32_t(k);
                    next.runLength = 1;
                    next.runWidth = node.matchWidth;
                }
            }
        }

        const size_t i = start + k;
        if (i >= scanEnd)
            continue;
        uint32_t* const bucket = bucketOf(i);
        if (i + 1 < scanEnd)
        {
            // The table is far larger than the caches: ask for the next bucket early.
            const uint32_t* const next = bucketOf(i + 1);
            __builtin_prefetch(next);
            __builtin_prefetch(next + 16);
        }
        const uint32_t value = load32(m_in + i);
        const size_t reach = end - i;
        size_t bestLen = kMinMatch - 1;
        // Each candidate adds the lengths it reaches beyond the nearer ones: a
        // farther source never costs less for the same length.
        auto consider = [&](size_t dist) -> bool
        {
            size_t len = matchLength(m_in + i, m_in + i - dist, reach);
            if (len <= bestLen)
                return false;
            if (len >= kLongMatch)
            {
                // Taken at once and followed past the stretch, when it fits after
                // the tokens the first parse chose up to here (the writer checks
                // again for the parse it takes); else no longer than this.
                const CNode& node = paths[0][k];
                const bool afterRun = node.runCost < node.matchCost;
                const uint32_t width = afterRun ? node.runWidth : node.matchWidth;
                if (((dist >> width) >> (2 * afterRun)) < kAlwaysFits)
                {
                    if (len == reach)
                        len += matchLength(m_in + end, m_in + end - dist, m_n - 9 - end);
                    longMatch = CMatch{i, len, dist};
                    return true;
                }
                len = kLongMatch - 1;
                if (len <= bestLen)
                    return false;
            }
            prepare(k + len);
            // From each way of arriving here: after a match, or after literals.
            for (size_t p = 0; p < 2; ++p)
            {
                const CNode& node = paths[p][k];
                for (uint32_t afterRun = 0; afterRun < 2; ++afterRun)
                {
                    const uint32_t base = afterRun ? node.runCost : node.matchCost;
                    if (base == kUnreached)
                        continue;
                    const uint32_t width = afterRun ? node.runWidth : node.matchWidth;
                    const size_t x = (dist >> width) >> (2 * afterRun);
                    if (x >= kAlwaysFits)
                        continue;
                    const uint32_t b = 1 + (x >= 1024) + (x >= 32768);
                    const uint32_t head = base + kByteCost * (1 + b) + kCharges[p].match;
                    for (size_t l = bestLen + 1; l <= len; ++l)
                    {
                        const uint32_t c = head + (l < 20 ? 0 : kByteCost * uint32_t(varintSize(l - 20)));
                        CNode& to = paths[p][k + l];
                        if (c < to.matchCost)
                        {
                            to.matchCost = c;
                            to.matchFrom = uint32_t(k);
                            to.matchDist = uint32_t(dist);
                            to.matchWidth = kSpareWidth3[b];
                            to.matchAfterRun = uint8_t(afterRun);
                        }
                    }
                }
            }
            bestLen = len;
            return false;
        };
        uint32_t slot = bucket[kBucketWords - 1];
        for (uint32_t w = 0; w < kBucketPairs && !longMatch.len; ++w)
        {
            if (bucket[slot] == value && bucket[slot + 1] + 8 <= i)
                if (consider(i - bucket[slot + 1]))
                    stop = k;
            slot = slot == kBucketWords - 4 ? 0 : slot + 2;
        }
        // The last distance written often goes on where the table has lost it.
        if (!longMatch.len && m_lastDist >= 8 && m_lastDist <= i && consider(m_lastDist))
            stop = k;
        if (longMatch.len != 0)
            break;
        insert(bucket, value, i);
    }

    // Back from the cheaper end state to the stretch start, through the parse that
    // is taken: its matches into the workspace, in order. Counting alone gives the
    // bytes of a parse (its cost less the charges of its tokens).
    auto walkBack = [&](const CNode* nodes, bool fill, const CTokenCharge& charge) -> uint64_t
    {
        size_t count = 0;
        size_t k = stop;
        bool inRun = nodes[k].runCost < nodes[k].matchCost;
        const uint64_t cost = std::min(nodes[k].runCost, nodes[k].matchCost);
        uint64_t charged = 0;
        while (k > 0)
        {
            if (inRun)
            {
                k = nodes[k].runFrom;
                inRun = false;
                // A run that goes on from before the stretch was not charged.
                if (k > 0 || nodes[0].matchCost == 0)
                    charged += charge.run;
                continue;
            }
            const CNode& node = nodes[k];
            if (fill)
                m_work.chosen[count] = CMatch{start + node.matchFrom, k - node.matchFrom, node.matchDist};
            ++count;
            charged += charge.match;
            inRun = node.matchAfterRun != 0;
            k = node.matchFrom;
        }
        if (fill)
            std::reverse(m_work.chosen, m_work.chosen + count);
        return fill ? count : cost - charged;
    };
    const uint64_t fast = walkBack(paths[0], false, kCharges[0]);
    const uint64_t small = walkBack(paths[1], false, kCharges[1]);
    const size_t taken = fast * 100 > small * (100 + kChargeGainPercent) ? 1 : 0;
    return walkBack(paths[taken], true, kCharges[taken]);
}

int32_t CCompressor::run() noexcept
{
    m_out[0] = kFormatByte;
    // Matches end 9 bytes before the input does, so the final run is long enough.
    const size_t matchEnd = m_n - 9;
    size_t start = 0;
    while (start < matchEnd)
    {
        CMatch longMatch;
        const size_t count = parseStretch(start, std::min(start + kStretch, matchEnd), longMatch);
        for (size_t j = 0; j < count; ++j)
        {
            const CMatch& match = m_work.chosen[j];
            // The carried bits are tracked along the chosen path, so every match fits.
            if (!fits(match.dist, match.pos > m_anchor))
                continue;
            if (!emit(match))
                return kLZKQOutputOverrun;
        }
        const size_t found = longMatch.pos;
        if (longMatch.len != 0)
        {
            // Back over the literals not yet written where they repeat too (the
            // table may have lost the first positions of a far repeat), keeping
            // one when the distance needs the run token's bits.
            while (longMatch.pos > m_anchor && longMatch.pos > longMatch.dist &&
                   m_in[longMatch.pos - 1] == m_in[longMatch.pos - 1 - longMatch.dist])
            {
                --longMatch.pos;
                ++longMatch.len;
            }
            if (longMatch.pos == m_anchor && longMatch.pos < found && !fits(longMatch.dist, false))
            {
                ++longMatch.pos;
                --longMatch.len;
            }
        }
        if (longMatch.len != 0 && !fits(longMatch.dist, longMatch.pos > m_anchor))
        {
            start = found + 1;
        }
        else if (longMatch.len != 0)
        {
            if (!emit(longMatch))
                return kLZKQOutputOverrun;
            start = m_anchor;
            // A few positions inside it, so that what follows can refer back.
            for (size_t p = start - std::min<size_t>(longMatch.len, 16); p < start && p < m_n - 15; p += 4)
                insert(bucketOf(p), load32(m_in + p), p);
        }
        else
        {
            start = std::min(start + kStretch, matchEnd);
        }
    }
    if (!emitFinalRun())
        return kLZKQOutputOverrun;
    return int32_t(m_pos);
}

} // namespace

int32_t lzkqDecompress3(const uint8_t* packed, int32_t packedSize, uint8_t* output, uint32_t unpackedSize,
                        uint32_t& produced) noexcept
{
    return decode<CFormat3>(packed, packedSize, output, unpackedSize, produced);
}

int32_t lzkqDecompress2(const uint8_t* packed, int32_t packedSize, uint8_t* output, uint32_t unpackedSize,
                        uint32_t& produced) noexcept
{
    return decode<CFormat2>(packed, packedSize, output, unpackedSize, produced);
}

int32_t lzkqDecompress(const uint8_t* packed, int32_t packedSize, uint8_t* output,
                       int32_t unpackedSize) noexcept
{
    if (packedSize < 0)
        return kLZKQRefused;
    if (packedSize == 0)
        return unpackedSize == 0 ? 0 : kLZKQRefused;
    if (!packed || !output || unpackedSize < 1)
        return kLZKQRefused;
    // Decoding over its own input would read bytes it has already overwritten.
    if (overlaps(packed, uint64_t(packedSize), output, uint64_t(unpackedSize)))
        return kLZKQRefused;
    uint32_t produced = 0;
    switch (packed[0] >> 4)
    {
    case 3: return lzkqDecompress3(packed, packedSize, output, uint32_t(unpackedSize), produced);
    case 2: return lzkqDecompress2(packed, packedSize, output, uint32_t(unpackedSize), produced);
    default: return kLZKQBadFormat;
    }
}

int32_t lzkqCompress(const uint8_t* input, int32_t size, uint8_t* output, int64_t capacity) noexcept
{
    if (size == 0)
        return 0;
    if (size < 0 || !input || !output || capacity < 0)
        return kLZKQRefused;
    if (overlaps(input, uint64_t(size), output, uint64_t(capacity)))
        return kLZKQRefused;
    const size_t n = size_t(size);
    // A packed size must fit the signed sizes of the block reader.
    const size_t room = size_t(std::min<int64_t>(capacity, kInt32Max));

    if (n < 16)
    {
        // The run is padded to the 9 bytes that a final run must have.
        const size_t packedSize = n < 9 ? 11 : n + 2;
        if (packedSize > room)
            return kLZKQOutputOverrun;
        output[0] = kFormatByte;
        output[1] = uint8_t(n);
        std::memcpy(output + 2, input, n);
        if (n < 9)
            std::memset(output + 2 + n, 0, 9 - n);
        return int32_t(packedSize);
    }
    if (room < 1)
        return kLZKQOutputOverrun;

    size_t tableBytes = 8192;
    while (tableBytes < 4 * n && tableBytes < kMaxTableBytes)
        tableBytes *= 2;
    const size_t stretch = std::min(n, kStretch);
    const size_t nodeStride = stretch + 1;
    const size_t nodeBytes = (2 * nodeStride * sizeof(CNode) + 63) & ~size_t(63);
    const size_t chosenBytes = (stretch / kMinMatch + 1) * sizeof(CMatch);
    const size_t bytes = tableBytes + nodeBytes + chosenBytes;
    const LZKQTableAlloc alloc = g_tableAlloc.load(std::memory_order_acquire);
    std::unique_ptr<void, CTableFree> memory(alloc ? alloc(bytes) : std::malloc(bytes));
    if (!memory)
        return kLZKQNoMemory;
    uint8_t* const base = static_cast<uint8_t*>(memory.get());
    const CWorkspace work{reinterpret_cast<uint32_t*>(base), tableBytes,
                          reinterpret_cast<CNode*>(base + tableBytes), nodeStride,
                          reinterpret_cast<CMatch*>(base + tableBytes + nodeBytes)};
    CCompressor compressor(input, n, output, room, work);
    return compressor.run();
}

uint32_t lzkqSizeCheck(const uint8_t* sizeFields) noexcept
{
    return uint32_t(adler32(1, sizeFields, 8));
}

void lzkqWriteBlockHeader(uint8_t* out, uint32_t tag, uint32_t unpackedSize, uint32_t packedSize) noexcept
{
    store32(out, tag);
    store32(out + 4, unpackedSize);
    store32(out + 8, packedSize);
    store32(out + 12, lzkqSizeCheck(out + 4));
}

ELZKQBlockStatus lzkqReadBlockHeader(const uint8_t* in, uint32_t expectedTag, int64_t packedAvailable,
                                     CLZKQBlockHeader& header, uint32_t maxBlockBytes) noexcept
{
    header.tag = load32(in);
    header.unpackedSize = load32(in + 4);
    header.packedSize = load32(in + 8);
    header.storedCheck = load32(in + 12);
    header.computedCheck = lzkqSizeCheck(in + 4);
    if (header.tag != expectedTag)
        return ELZKQBlockStatus::kBadTag;
    if (header.storedCheck != header.computedCheck)
        return ELZKQBlockStatus::kBadCheck;
    const uint32_t limit = std::min(maxBlockBytes, kInt32Max);
    if (header.unpackedSize > limit || header.packedSize > limit)
        return ELZKQBlockStatus::kBadSize;
    if ((header.unpackedSize == 0) != (header.packedSize == 0))
        return ELZKQBlockStatus::kBadSize;
    if (packedAvailable >= 0 && int64_t(header.packedSize) > packedAvailable)
        return ELZKQBlockStatus::kBadSize;
    return ELZKQBlockStatus::kOk;
}

LZKQTableAlloc lzkqSetTableAllocator(LZKQTableAlloc alloc) noexcept
{
    return g_tableAlloc.exchange(alloc, std::memory_order_acq_rel);
}

} // namespace zun
