/*
 * Holds the LZKQ compressor, its two decoders and the block header functions against results
 * worked out apart from them. referenceDecode is a slow second decoder, encodeOps writes token
 * streams from a list of runs and matches, and applyOps gives the bytes these must decode to.
 * Crafted, random, cut and damaged streams go through expectSameAsReference, which asks for the
 * same code and the same bytes, also on failure. Compressor output is decoded back, checked
 * against the layout rules and counted token by token. Other tests cover refused arguments, small
 * output areas, a missing hash table and header validation.
 */
#include "Core/Streams/LZKQCodec.h"

#include "Streams/LZKQStoredStream.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zun;

namespace
{

using Bytes = std::vector<uint8_t>;

/// \name A plain decoder to hold the product against
/// Byte by byte, bounds-checked with at(), no fixed-size pieces: the product's fast
/// paths must give the same result, the same count of bytes and the same bytes.

struct RefFormat
{
    // Decoding stops once this many packed bytes or fewer are left. With 9, a stream of 9 bytes is
    // too short and one of 10 holds nothing.
    size_t stopLeft;
    uint64_t minDistance;
    // Indexed by the number of offset bytes, 1 to 3; entry 0 is unused because a count of 0 marks
    // a run. The value is the number of distance bits a match holds itself: 8 for each offset byte
    // and 2 from the token, less the spare bits. Two offset bytes in format 3 give 16 + 2 - 3 =
    // 15.
    unsigned ownBits[4];
    // How many top bits of the last offset byte belong to the next match's distance instead of
    // this one's.
    unsigned spareWidth[4];
    // Selects the format 2 rules: long match lengths in one or two plain bytes instead of a
    // varint, and limits on matches that overlap their own output.
    bool legacy;
};

constexpr RefFormat kRef3{9, 8, {0, 10, 15, 21}, {0, 0, 3, 5}, false};
constexpr RefFormat kRef2{6, 4, {0, 10, 18, 23}, {0, 0, 0, 3}, true};

struct Decoded
{
    // The decoded size on success, else one of the kLZKQ codes.
    int32_t code = 0;
    Bytes bytes;            // the bytes produced, also before a failure
    bool rulesKept = false; // runs and matches alternate and a final run of 9+ ends the data
};

// A token's low 4 bits give a length, the next 2 the count of offset bytes and the top 2 are
// distance bits; a count of 0 makes it a run of literals. With m = 5, run token 08 followed by
// match token 95 and offset byte 00 gives length field 5, one offset byte and top bits 2, so the
// length is 5 + 5 - 1 = 9 and the distance 2 << 2 = 8. The format nibble is not looked at; the
// caller chooses f.
Decoded referenceDecode(const RefFormat& f, const Bytes& p, uint32_t u)
{
    Decoded r;
    const size_t s = p.size();
    if (s <= f.stopLeft)
    {
        r.code = kLZKQShortInput;
        return r;
    }
    // One byte above the limit there is still no token to be read: a valid result for empty data,
    // an error where data is expected.
    if (s == f.stopLeft + 1)
    {
        r.code = u == 0 ? 0 : kLZKQIncomplete;
        return r;
    }
    // The low nibble of the first byte is the shortest match length a token can express.
    const unsigned m = p[0] & 15;
    size_t i = 1;
    Bytes& o = r.bytes;
    // Low bits of the next match's distance, gathered from the last match's spare bits and from
    // the run tokens since then; width counts them.
    uint64_t carry = 0;
    unsigned width = 0;
    bool carryHuge = false; // carried bits beyond bit 40: no distance can be that far
    bool previousWasRun = false;
    bool rules = true;
    uint64_t lastRun = 0;
    // Seven bits per byte, low bits first. A fifth byte ends the number even if its top bit is
    // set.
    auto varint = [&]()
    {
        uint64_t v = 0;
        for (int k = 0; k < 5; ++k)
        {
            const uint8_t b = p.at(i++);
            v |= uint64_t(b & 127) << (7 * k);
            if (b < 128)
                break;
        }
        return v;
    };
    // More than stopLeft bytes are left at the start of a round, so the fields of a token are
    // there to be read. In format 3 a token, 3 offset bytes and a varint of 5 take 9 of at least
    // 10 bytes; in format 2 a run token with its varint takes 6 of at least 7. Literals are
    // limited separately by avail.
    for (;;)
    {
        const uint8_t t = p.at(i++);
        const unsigned l = t & 15, b = (t >> 4) & 3, e = t >> 6;
        if (b == 0)
        {
            // Two runs in a row still decode, so this clears a flag and is no error.
            if (previousWasRun)
                rules = false;
            previousWasRun = true;
            uint64_t n = l;
            // A length field of 0 means 16 plus a varint: 00 50 announces 16 + 80 = 96 literals.
            if (n == 0)
                n = 16 + (f.legacy ? (varint() & 0x7FFFFFFF) : varint());
            lastRun = n;
            const uint64_t avail = s - i, room = u - o.size();
            // Copies as much as fits before reporting a failure, because the bytes produced ahead
            // of it are compared too. When both limits are crossed, short input wins over overrun.
            const uint64_t k = std::min({n, avail, room});
            for (uint64_t j = 0; j < k; ++j)
                o.push_back(p.at(i++));
            if (n > avail || n > room)
            {
                r.code = n > avail ? kLZKQShortInput : kLZKQOutputOverrun;
                return r;
            }
            // Each run in a row adds two bits, so a damaged stream could push the shift to 64 or
            // more, which C++ leaves undefined. From bit 40 on it is enough to remember that a bit
            // was set, as the output size is a 32-bit number.
            if (width >= 40)
                carryHuge = carryHuge || e != 0;
            else
                carry |= uint64_t(e) << width;
            width += 2;
        }
        else
        {
            previousWasRun = false;
            uint32_t v = 0;
            for (unsigned k = 0; k < b; ++k)
                v |= uint32_t(p.at(i++)) << (8 * k);
            // The token's two bits lie below the offset bytes, and the mask cuts off the spare
            // bits at the top.
            const uint64_t own = ((uint64_t(v) << 2) | e) & ((uint64_t(1) << f.ownBits[b]) - 1);
            const bool far = carryHuge || (width >= 40 && own != 0);
            // The carried bits are the low end of the distance and the match's own bits go above
            // them. The value of all ones is larger than any output, so the check below refuses
            // it.
            const uint64_t dist = far ? ~uint64_t(0) : (own << width) | carry;
            carryHuge = false;
            // With two offset bytes in format 3, bits 13 to 15 of v go to the next match. Without
            // spare bits the shift moves out the whole field and leaves 0.
            carry = v >> (8 * b - f.spareWidth[b]);
            width = f.spareWidth[b];
            const bool inToken = l != 0;
            uint64_t len = 0;
            // Fields 1 to 15 stand for lengths m to m + 14. A field of 0 means m + 15 or more,
            // with the rest in the bytes after the offset.
            if (inToken)
                len = l + m - 1;
            else if (!f.legacy)
                len = m + 15 + varint();
            else
            {
                const uint8_t x = p.at(i++);
                len = m + 15 + x;
                if (x == 255)
                    len += p.at(i++);
            }
            // Judged after the length bytes are read and before a byte is copied, so a bad
            // distance leaves the output as it was.
            if (dist > o.size() || dist < f.minDistance)
            {
                r.code = kLZKQBadDistance;
                return r;
            }
            const uint64_t room = u - o.size();
            // A format 2 match that overlaps its own output is refused near the end. A length held
            // in the token needs more than 63 bytes of room; a longer one needs a distance of at
            // least 16 and more than 63 bytes of room beyond the match.
            if (f.legacy && len > dist && !(inToken ? room > 63 : dist >= 16 && len + 63 < room))
            {
                r.code = kLZKQBadDistance;
                return r;
            }
            // Copying single bytes lets a match read what it has just written: distance 8 and
            // length 20 repeat the last 8 bytes two and a half times. An overrun is reported after
            // the output has been filled.
            for (uint64_t k = 0; k < len; ++k)
            {
                if (o.size() >= u)
                {
                    r.code = kLZKQOutputOverrun;
                    return r;
                }
                o.push_back(o[o.size() - dist]);
            }
        }
        if (s - i <= f.stopLeft)
            break;
    }
    // The test of i against s makes sure that no ignored bytes trail the final run.
    r.rulesKept = rules && previousWasRun && lastRun >= 9 && i == s;
    // Both kinds of copy stop at u, so a mismatch here means that the data ended too early.
    r.code = o.size() == u ? int32_t(u) : kLZKQIncomplete;
    return r;
}

/// \name Calling the product with exact-size heap areas, so that ASan sees overruns

Decoded productDecode(int format, const Bytes& packed, uint32_t u)
{
    // A vector that was cut down keeps its old capacity, where a read past the end could go
    // unnoticed; the fresh copy does not take that capacity over.
    const Bytes in(packed); // exact size on the heap
    std::unique_ptr<uint8_t[]> out(new uint8_t[std::max<uint32_t>(u, 1)]);
    // Starts at a value other than 0, so that a count the decoder leaves unset shows up. The
    // std::min below keeps the copy inside the area even then.
    uint32_t produced = 12345;
    Decoded r;
    // An empty stream is passed as null, so the decoders are tried with that as well.
    const uint8_t* data = in.empty() ? nullptr : in.data();
    r.code = format == 3 ? lzkqDecompress3(data, int32_t(in.size()), out.get(), u, produced)
                         : lzkqDecompress2(data, int32_t(in.size()), out.get(), u, produced);
    EXPECT_LE(produced, u);
    r.bytes.assign(out.get(), out.get() + std::min(produced, u));
    return r;
}

// The assertions return from this helper alone, so a loop that should end at the first mismatch
// has to ask HasFatalFailure itself.
void expectSameAsReference(int format, const Bytes& packed, uint32_t u)
{
    const Decoded want = referenceDecode(format == 3 ? kRef3 : kRef2, packed, u);
    const Decoded got = productDecode(format, packed, u);
    ASSERT_EQ(got.code, want.code) << "format " << format << ", " << packed.size() << " packed bytes, u "
                                   << u;
    ASSERT_EQ(got.bytes.size(), want.bytes.size());
    ASSERT_TRUE(got.bytes == want.bytes);
}

Bytes compress(const Bytes& in)
{
    const Bytes input(in);
    Bytes out(size_t(lzkqCompressBound(int64_t(in.size()))));
    const int32_t n = lzkqCompress(input.data(), int32_t(input.size()), out.data(), int64_t(out.size()));
    EXPECT_GE(n, 0);
    // After a failure n is negative; the caller then gets an empty vector besides the failed check
    // above.
    out.resize(size_t(std::max(n, 0)));
    return out;
}

// The size of out is the unpacked size asked for, so the caller sets it beforehand. The result is
// the decoded size or an error code.
int32_t decompressInto(const Bytes& packed, Bytes& out)
{
    const Bytes in(packed);
    return lzkqDecompress(in.data(), int32_t(in.size()), out.data(), int32_t(out.size()));
}

Bytes fromHex(const char* hex)
{
    Bytes b;
    // Spaces between bytes are optional, but the digits must come in whole pairs, because two
    // characters are taken at a time.
    for (const char* c = hex; *c;)
    {
        if (*c == ' ')
        {
            ++c;
            continue;
        }
        b.push_back(uint8_t(std::stoi(std::string(c, 2), nullptr, 16)));
        c += 2;
    }
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

/// \name Test data

Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

Bytes textBytes(size_t n, uint32_t seed)
{
    static const char* const kWords[] = {"the",    "band",     "gain",  "frequency", "of",     "a",
                                         "filter", "curve",    "and",   "shelf",     "to",     "is",
                                         "with",   "dynamics", "input", "output",    "preset", "bank",
                                         "value",  "in",       "when",  "threshold", "ratio",  "Q"};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n)
    {
        // The smaller of two draws favours the front of the list, which gives uneven word
        // frequencies as in real text.
        const char* w = kWords[std::min<unsigned>(rng() % 24, rng() % 24)];
        b.insert(b.end(), w, w + std::strlen(w));
        const unsigned r = rng() % 16;
        b.push_back(r == 0 ? '.' : r == 1 ? ',' : r == 2 ? '\n' : ' ');
    }
    b.resize(n);
    return b;
}

// RGBA rows: a gradient, flat spans and a noisy band, as in drawn interface parts.
Bytes imageBytes(size_t n, uint32_t seed)
{
    // The result for a given size and seed must stay as it is, here and in mixedBytes: the stored
    // stream test rebuilds its expected data with both.
    std::mt19937 rng(seed);
    Bytes b(n);
    const size_t rowBytes = 4 * 97;
    for (size_t i = 0; i < n; i += 4)
    {
        const size_t x = (i % rowBytes) / 4, y = i / rowBytes;
        uint8_t px[4] = {uint8_t(x * 2 + y), uint8_t(y * 3), uint8_t(128 + x), 255};
        if (x > 60 && x < 80)
            px[0] = px[1] = px[2] = 40;
        else if (y % 7 == 3)
            px[1] = uint8_t(px[1] + rng() % 5);
        // The last pixel is cut short when n is not a multiple of 4.
        for (size_t c = 0; c < 4 && i + c < n; ++c)
            b[i + c] = px[c];
    }
    return b;
}

Bytes periodicBytes(size_t n, size_t period, uint32_t seed)
{
    const Bytes unit = randomBytes(period, seed);
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = unit[i % period];
    return b;
}

// Random pieces and copies of earlier bytes from near and far.
Bytes mixedBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n)
    {
        const size_t len = 1 + rng() % 40;
        // The first 64 bytes are new, so the near distances of up to 24 below have bytes to refer
        // to.
        if (b.size() < 64 || rng() % 3 == 0)
        {
            for (size_t k = 0; k < len; ++k)
                b.push_back(uint8_t(rng()));
        }
        else
        {
            // Half of the copies come from 1 to 24 bytes back, often less than their length of up
            // to 40, so they overlap themselves; the others come from anywhere in the data so far.
            const size_t dist = rng() % 2 ? 1 + rng() % 24 : 1 + rng() % b.size();
            for (size_t k = 0; k < len; ++k)
                b.push_back(b[b.size() - std::min(dist, b.size())]);
        }
    }
    b.resize(n);
    return b;
}

/// \name A token writer for hand-made streams of either format
/// Distances go in as numbers and are spread over the carried spare bits, the run
/// token's two bits and the match's own field as each format lays them out.

struct Op
{
    // A run without bytes cannot be expressed, as it would be taken for a match.
    Bytes literals; // a run when not empty, else a match
    uint64_t dist = 0;
    uint64_t len = 0;
};

Op run(Bytes bytes)
{
    return Op{std::move(bytes), 0, 0};
}
Op copy(uint64_t dist, uint64_t len)
{
    return Op{{}, dist, len};
}

// The bytes a stream made from these ops must decode to. Distances have to lie within the output
// so far; a match longer than its distance repeats itself.
Bytes applyOps(const std::vector<Op>& ops)
{
    Bytes o;
    for (const Op& op : ops)
    {
        if (!op.literals.empty())
            o.insert(o.end(), op.literals.begin(), op.literals.end());
        else
            for (uint64_t k = 0; k < op.len; ++k)
                o.push_back(o[o.size() - op.dist]);
    }
    return o;
}

void putVarint(Bytes& b, uint64_t v)
{
    // 300 becomes AC 02: its low seven bits 2C with the top bit set, then 300 >> 7 = 2.
    while (v >= 128)
    {
        b.push_back(uint8_t(v | 128));
        v >>= 7;
    }
    b.push_back(uint8_t(v));
}

// With m = 5, copy(8, 9) after a run of 8 puts 8 & 3 = 0 into the run token and keeps 8 >> 2 = 2.
// The match token is then 2 << 6 | 1 << 4 | 5 = 95 and the offset byte 2 >> 2 = 0. A match needs a
// length of at least m, and a run must not follow a run.
Bytes encodeOps(int format, unsigned m, const std::vector<Op>& ops)
{
    const RefFormat& f = format == 3 ? kRef3 : kRef2;
    Bytes b{uint8_t(format << 4 | m)};
    // Where the last match's final offset byte lies. Its top bits can be filled in only when the
    // next distance is known.
    size_t spareAt = 0;
    unsigned width = 0;
    size_t runToken = 0;
    bool afterRun = false;
    for (const Op& op : ops)
    {
        if (!op.literals.empty())
        {
            const size_t n = op.literals.size();
            runToken = b.size();
            // Runs above 15 leave the length field at 0 and store n - 16 after the token.
            b.push_back(n <= 15 ? uint8_t(n) : 0);
            if (n > 15)
                putVarint(b, n - 16);
            b.insert(b.end(), op.literals.begin(), op.literals.end());
            // The decoder takes two distance bits from each run token, while just the latest token
            // is filled in here. Two runs in a row would therefore spoil the next distance.
            afterRun = true;
            continue;
        }
        uint64_t x = op.dist;
        // The distance is given out from its low end: first into the last match's spare bits, then
        // two bits into the run token, and the rest into this match's own field. The decoder joins
        // them in the same order.
        if (width > 0)
            b[spareAt] |= uint8_t((x & ((1u << width) - 1)) << (8 - width));
        x >>= width;
        if (afterRun)
        {
            b[runToken] |= uint8_t((x & 3) << 6);
            x >>= 2;
        }
        unsigned nb = 1;
        // Takes the fewest offset bytes that hold the rest. In format 3 one byte holds values
        // below 1024, two below 32768 and three below 2097152.
        while (nb < 3 && x >= (uint64_t(1) << f.ownBits[nb]))
            ++nb;
        if (x >= (uint64_t(1) << f.ownBits[nb]))
            ADD_FAILURE() << "distance does not fit";
        const bool inToken = op.len >= m && op.len <= m + 14;
        b.push_back(uint8_t((x & 3) << 6 | nb << 4 | (inToken ? op.len - m + 1 : 0)));
        for (unsigned k = 0; k < nb; ++k)
            b.push_back(uint8_t((x >> 2) >> (8 * k)));
        // Noted before the length bytes are appended, as the spare bits lie in the last offset
        // byte.
        spareAt = b.size() - 1;
        width = f.spareWidth[nb];
        if (!inToken)
        {
            // The length must be at least m + 15 here, because the subtraction is unsigned.
            const uint64_t extra = op.len - m - 15;
            if (format == 3)
                putVarint(b, extra);
            else
            {
                // Two bytes hold up to 255 + 255: an extra length of 455 is stored as 255 and 200.
                b.push_back(uint8_t(std::min<uint64_t>(extra, 255)));
                if (extra >= 255)
                    b.push_back(uint8_t(extra - 255));
            }
        }
        afterRun = false;
    }
    return b;
}

/// \name Known vectors

TEST(LZKQVectorTest, TwentySevenBytesDecodeToEightRepeats)
{
    const Bytes packed =
        fromHex("35 08 61 62 63 64 65 66 67 68 95 00 1D 04 10 08 01 09 68 61 62 63 64 65 66 67 68");
    ASSERT_EQ(packed.size(), 27u);
    Bytes want;
    for (int i = 0; i < 8; ++i)
        want.insert(want.end(), {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
    Bytes out(64);
    EXPECT_EQ(decompressInto(packed, out), 64);
    EXPECT_EQ(out, want);
    // The same stream from the token writer: a run of 8, matches 8/9, 16/17, 32/21, a run of 9.
    const Bytes abc{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    EXPECT_EQ(encodeOps(3, 5, {run(abc), copy(8, 9), copy(16, 17), copy(32, 21), run(concat({{'h'}, abc}))}),
              packed);
}

struct ShortFormCase
{
    Bytes input;
    Bytes packed;
};

class LZKQShortFormTest : public testing::TestWithParam<ShortFormCase>
{
};

TEST_P(LZKQShortFormTest, PacksAsTheFixedLayoutAndDecodesBack)
{
    const ShortFormCase& c = GetParam();
    EXPECT_EQ(compress(c.input), c.packed);
    Bytes out(c.input.size());
    EXPECT_EQ(decompressInto(c.packed, out), int32_t(c.input.size()));
    EXPECT_EQ(out, c.input);
}

Bytes iota(size_t n, uint8_t from)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(from + i);
    return b;
}

// Up to 15 bytes fit the token's length field; 16 and 17 use field 0 with the varints 0 and 1.
// Inputs below 9 bytes are padded with zeros to 11 packed bytes, because a stream of 10 decodes to
// nothing: 5 bytes take 2 + 5 + 4. The padding is not read as tokens, since 9 bytes or fewer are
// left after the run.
const ShortFormCase kShortForms[] = {
    {fromHex("68 65 6C 6C 6F"), fromHex("35 05 68 65 6C 6C 6F 00 00 00 00")},
    {fromHex("7F"), fromHex("35 01 7F 00 00 00 00 00 00 00 00")},
    {iota(8, 1), concat({fromHex("35 08"), iota(8, 1), fromHex("00")})},
    {iota(9, 1), concat({fromHex("35 09"), iota(9, 1)})},
    {iota(12, 0x40), concat({fromHex("35 0C"), iota(12, 0x40)})},
    {iota(15, 0x40), concat({fromHex("35 0F"), iota(15, 0x40)})},
    {iota(16, 0x40), concat({fromHex("35 00 00"), iota(16, 0x40)})},
    {iota(17, 0x40), concat({fromHex("35 00 01"), iota(17, 0x40)})},
};

INSTANTIATE_TEST_SUITE_P(Vectors, LZKQShortFormTest, testing::ValuesIn(kShortForms));

/// \name Decoder results on crafted data

struct DecodeCase
{
    const char* name;
    int format;
    Bytes packed;
    uint32_t unpacked;
    int32_t code;
    Bytes produced; // the bytes written before the result
};

class LZKQDecodeCaseTest : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(LZKQDecodeCaseTest, GivesItsCodeAndBytes)
{
    const DecodeCase& c = GetParam();
    const Decoded got = productDecode(c.format, c.packed, c.unpacked);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.bytes, c.produced);
    // The stream also goes through the plain decoder, so the table's fixed results confirm that
    // one as well.
    expectSameAsReference(c.format, c.packed, c.unpacked);
}

const Bytes kAbc = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
const Bytes kNine = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
const Bytes kHundred = randomBytes(100, 7);

// n must not exceed the size of b.
Bytes prefix(const Bytes& b, size_t n)
{
    return Bytes(b.begin(), b.begin() + std::ptrdiff_t(n));
}

Bytes repeatOf(const Bytes& unit, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = unit[i % unit.size()];
    return b;
}

// The stream used most holds 8 letters, then 94 00 for length 4 + 5 - 1 = 8 at distance 8, then 9
// digits: 25 bytes. An output of 12 cuts the match after 4 bytes, 24 cuts the last run by one, and
// 26 or 40 are not filled. In format 2, 5F is a match of 15 + 4 - 1 = 18 at distance 4, accepted
// with 82 - 4 = 78 bytes of room and refused with 62 - 4 = 58.
const DecodeCase kDecodeCases[] = {
    {"NineBytesAreTooShort", 3, fromHex("35 05 68 65 6C 6C 6F 00 00"), 5, kLZKQShortInput, {}},
    {"TenBytesMakeNothing", 3, fromHex("35 05 68 65 6C 6C 6F 00 00 00"), 0, 0, {}},
    {"TenBytesCannotMakeData", 3, fromHex("35 05 68 65 6C 6C 6F 00 00 00"), 5, kLZKQIncomplete, {}},
    // Distance 7: 3 in the run token's bits, 1 above them in the match.
    {"DistanceSevenIsBad", 3, concat({fromHex("35 C8"), kAbc, fromHex("51 00"), kNine}), 22, kLZKQBadDistance,
     kAbc},
    {"DistanceBeyondTheStart", 3, concat({fromHex("35 48"), kAbc, fromHex("91 00"), kNine}), 22,
     kLZKQBadDistance, kAbc},
    {"RunPastThePackedEndCopiesWhatIsThere", 3, concat({fromHex("35 0F"), prefix(kHundred, 12)}), 15,
     kLZKQShortInput, prefix(kHundred, 12)},
    {"LongRunPastThePackedEnd", 3, concat({fromHex("35 00 50"), prefix(kHundred, 30)}), 100, kLZKQShortInput,
     prefix(kHundred, 30)},
    {"RunWithNineBytesLeftIsNotRead", 3, concat({fromHex("35 05"), prefix(kHundred, 5), fromHex("0F"), kAbc}),
     20, kLZKQIncomplete, prefix(kHundred, 5)},
    {"DataEndsBeforeTheOutputDoes", 3, concat({fromHex("35 08"), kAbc, fromHex("94 00 09"), kNine}), 40,
     kLZKQIncomplete, concat({kAbc, kAbc, kNine})},
    {"RunPastTheOutputFillsIt", 3, concat({fromHex("35 0F"), prefix(kHundred, 15)}), 11, kLZKQOutputOverrun,
     prefix(kHundred, 11)},
    {"MatchPastTheOutputFillsIt", 3, concat({fromHex("35 08"), kAbc, fromHex("94 00 09"), kNine}), 12,
     kLZKQOutputOverrun, concat({kAbc, prefix(kAbc, 4)})},
    {"OutputShorterThanTheData", 3, concat({fromHex("35 08"), kAbc, fromHex("94 00 09"), kNine}), 24,
     kLZKQOutputOverrun, concat({kAbc, kAbc, prefix(kNine, 8)})},
    {"OutputOneLongerThanTheData", 3, concat({fromHex("35 08"), kAbc, fromHex("94 00 09"), kNine}), 26,
     kLZKQIncomplete, concat({kAbc, kAbc, kNine})},
    {"ExactOutputSucceeds", 3, concat({fromHex("35 08"), kAbc, fromHex("94 00 09"), kNine}), 25, 25,
     concat({kAbc, kAbc, kNine})},
    {"TrailingNineBytesAreIgnored", 3, concat({fromHex("35 08"), kAbc, fromHex("94 00 09"), kNine, kNine}),
     25, 25, concat({kAbc, kAbc, kNine})},
    {"Format2SixBytesAreTooShort", 2, fromHex("24 04 61 62 63 64"), 4, kLZKQShortInput, {}},
    {"Format2SevenBytesMakeNothing", 2, fromHex("24 04 61 62 63 64 00"), 0, 0, {}},
    {"Format2SevenBytesCannotMakeData", 2, fromHex("24 04 61 62 63 64 00"), 4, kLZKQIncomplete, {}},
    // A run of 4, then distance 4 (1 << 2 above the run's bits 0): 18 bytes repeating
    // their own output, far from the end; a final run of 60.
    {"Format2RepeatsFarFromTheEnd", 2,
     concat({fromHex("24 04 61 62 63 64 5F 00 00 2C"), prefix(kHundred, 60)}), 82, 82,
     concat({repeatOf({'a', 'b', 'c', 'd'}, 22), prefix(kHundred, 60)})},
    {"Format2RepeatNearTheEndIsBad",
     2,
     concat({fromHex("24 04 61 62 63 64 5F 00 00 18"), prefix(kHundred, 40)}),
     62,
     kLZKQBadDistance,
     {'a', 'b', 'c', 'd'}},
    {"Format2DistanceThreeIsBad",
     2,
     concat({fromHex("24 C4 61 62 63 64 1F 00 00 2C"), prefix(kHundred, 60)}),
     82,
     kLZKQBadDistance,
     {'a', 'b', 'c', 'd'}},
};

std::string decodeCaseName(const testing::TestParamInfo<DecodeCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Crafted, LZKQDecodeCaseTest, testing::ValuesIn(kDecodeCases), decodeCaseName);

TEST(LZKQDecodeTest, Format2RepeatedPatternMatchesItsExpansion)
{
    // Fix the hand-made bytes of the case above against the token writer.
    const Bytes abcd{'a', 'b', 'c', 'd'};
    EXPECT_EQ(encodeOps(2, 4, {run(abcd), copy(4, 18), run(prefix(kHundred, 60))}),
              concat({fromHex("24 04 61 62 63 64 5F 00 00 2C"), prefix(kHundred, 60)}));
}

TEST(LZKQDecodeTest, UnknownFormatNibbleIsRefused)
{
    Bytes packed = concat({fromHex("45 08"), kAbc, fromHex("94 00 09"), kNine});
    Bytes out(25);
    EXPECT_EQ(decompressInto(packed, out), kLZKQBadFormat);
    packed[0] = 0x15;
    EXPECT_EQ(decompressInto(packed, out), kLZKQBadFormat);
    // Putting the right first byte back shows that nothing else in the stream caused the refusals.
    packed[0] = 0x35;
    EXPECT_EQ(decompressInto(packed, out), 25);
}

TEST(LZKQDecodeTest, RefusesBadArguments)
{
    const Bytes packed = compress(textBytes(100, 1));
    Bytes out(100);
    const int32_t s = int32_t(packed.size());
    EXPECT_EQ(lzkqDecompress(packed.data(), -1, out.data(), 100), kLZKQRefused);
    EXPECT_EQ(lzkqDecompress(packed.data(), 0, out.data(), 100), kLZKQRefused);
    // Nothing in and nothing out is a success of 0 bytes, even with null pointers, while packed
    // bytes with an output size of 0 are refused below.
    EXPECT_EQ(lzkqDecompress(packed.data(), 0, out.data(), 0), 0);
    EXPECT_EQ(lzkqDecompress(nullptr, 0, nullptr, 0), 0);
    EXPECT_EQ(lzkqDecompress(packed.data(), s, nullptr, 100), kLZKQRefused);
    EXPECT_EQ(lzkqDecompress(nullptr, s, out.data(), 100), kLZKQRefused);
    EXPECT_EQ(lzkqDecompress(packed.data(), s, out.data(), 0), kLZKQRefused);
    EXPECT_EQ(lzkqDecompress(packed.data(), s, out.data(), -5), kLZKQRefused);
    EXPECT_EQ(lzkqDecompress(packed.data(), s, out.data(), 100), 100);

    // The same area, and areas that overlap at either end.
    Bytes both(400);
    // The packed bytes lie from 100 up to 100 + s. An output from 1 covers byte 100 and one from
    // 99 + s covers the last packed byte, so both are refused. Outputs that begin at 100 + s or
    // end at 100 just touch them and are accepted. The last success also shows that the packed
    // bytes came through the earlier calls unchanged.
    std::copy(packed.begin(), packed.end(), both.begin() + 100);
    EXPECT_EQ(lzkqDecompress(both.data() + 100, s, both.data() + 100, 100), kLZKQRefused);
    EXPECT_EQ(lzkqDecompress(both.data() + 100, s, both.data() + 1, 100), kLZKQRefused);
    EXPECT_EQ(lzkqDecompress(both.data() + 100, s, both.data() + 99 + s, 100), kLZKQRefused);
    EXPECT_EQ(lzkqDecompress(both.data() + 100, s, both.data() + 100 + s, 100), 100);
    EXPECT_EQ(lzkqDecompress(both.data() + 100, s, both.data(), 100), 100);

    // Starts at 1, so the check at the end proves that a refused call sets the count to 0.
    uint32_t produced = 1;
    // 0x80000000 is one more than the int32_t result could return.
    EXPECT_EQ(lzkqDecompress3(packed.data(), s, out.data(), 0x80000000u, produced), kLZKQRefused);
    EXPECT_EQ(lzkqDecompress3(nullptr, s, out.data(), 100, produced), kLZKQRefused);
    EXPECT_EQ(lzkqDecompress2(packed.data(), s, nullptr, 100, produced), kLZKQRefused);
    EXPECT_EQ(produced, 0u);
}

/// \name Hand-made streams with the fields each format lays out differently

TEST(LZKQDecodeTest, Format3CarriesSpareBitsIntoTheNextDistance)
{
    // A long run, then a 3-byte match whose 5 spare top bits hold the low bits of the
    // following match's distance, then a 2-byte match doing the same with 3 bits.
    const Bytes start = randomBytes(300000, 11);
    // 262147 puts 3 into the run token and leaves 65536, too much for 15 bits, so it takes three
    // offset bytes. Of 3222 = 100 * 32 + 22, the 22 goes into their 5 spare bits and 100 fits one
    // byte. 20000 takes two bytes, and of 8005 = 1000 * 8 + 5 the 5 goes into their 3 spare bits.
    const std::vector<Op> ops = {run(start),      copy(262147, 19), copy(3222, 7),
                                 copy(20000, 30), copy(8005, 9),    run(prefix(kHundred, 20))};
    const Bytes packed = encodeOps(3, 5, ops);
    const Bytes want = applyOps(ops);
    Bytes out(want.size());
    EXPECT_EQ(decompressInto(packed, out), int32_t(want.size()));
    EXPECT_TRUE(out == want);
    expectSameAsReference(3, packed, uint32_t(want.size()));
}

TEST(LZKQDecodeTest, Format2UsesWiderOffsetFieldsAndByteLengths)
{
    // Distance 160000 needs 18 own bits after a run: format 2 holds it in two offset
    // bytes, which format 3 cuts to 15 bits. Long lengths are one byte, or 255 and one more.
    const Bytes start = randomBytes(170000, 12);
    // After the run's two bits 160000 leaves 40000, which fits the 18 bits of two offset bytes.
    // The extra lengths 254 and 455 lie on both sides of 255, where the second length byte begins.
    // No match here is longer than its distance, so the overlap limits of format 2 do not apply.
    const std::vector<Op> ops = {run(start),
                                 copy(160000, 8),
                                 copy(1000, 4 + 15 + 254),
                                 copy(5000, 4 + 15 + 255 + 200),
                                 run(prefix(kHundred, 9)),
                                 copy(12, 9),
                                 copy(4000000 / 64, 20),
                                 run(prefix(kHundred, 9))};
    const Bytes packed = encodeOps(2, 4, ops);
    const Bytes want = applyOps(ops);
    Bytes out(want.size());
    EXPECT_EQ(decompressInto(packed, out), int32_t(want.size()));
    EXPECT_TRUE(out == want);
    expectSameAsReference(2, packed, uint32_t(want.size()));
    // Read as format 3 the same bytes mean something else, or nothing.
    Bytes as3(packed);
    // Changes the format nibble from 2 to 3 and leaves m at 4.
    as3[0] = 0x34;
    Bytes out3(want.size());
    const int32_t r3 = decompressInto(as3, out3);
    // An error and a wrong result are both acceptable; the exact outcome is left to the comparison
    // with the plain decoder.
    EXPECT_TRUE(r3 < 0 || out3 != want);
    expectSameAsReference(3, as3, uint32_t(want.size()));
}

TEST(LZKQDecodeTest, Format2ThreeByteFieldLeavesThreeSpareBits)
{
    const Bytes start = randomBytes(3000000, 13);
    // 2500005 gives its low bits 1 to the run token and leaves 625001, above the 262143 that two
    // offset bytes can hold, so three are used. The next distance 100 = 12 * 8 + 4 puts 4 into
    // their spare bits and keeps 12.
    const std::vector<Op> ops = {run(start), copy(2500005, 25), copy(100, 6), run(prefix(kHundred, 7))};
    const Bytes packed = encodeOps(2, 4, ops);
    const Bytes want = applyOps(ops);
    Bytes out(want.size());
    EXPECT_EQ(decompressInto(packed, out), int32_t(want.size()));
    EXPECT_TRUE(out == want);
}

TEST(LZKQDecodeTest, Format2ExtendedRepeatNeedsDistanceSixteen)
{
    const Bytes start = randomBytes(32, 14);
    const Bytes tail = randomBytes(70, 15);
    // After the 32 starting bytes 110 are left, more than 40 + 63 = 103, so the room is sufficient
    // in both streams and the distance alone decides.
    const Bytes good = encodeOps(2, 4, {run(start), copy(16, 40), run(tail)});
    const Bytes bad = encodeOps(2, 4, {run(start), copy(15, 40), run(tail)});
    const uint32_t u = 32 + 40 + 70;
    EXPECT_EQ(productDecode(2, good, u).code, int32_t(u));
    EXPECT_EQ(productDecode(2, good, u).bytes, applyOps({run(start), copy(16, 40), run(tail)}));
    EXPECT_EQ(productDecode(2, bad, u).code, kLZKQBadDistance);
    // The same repeat in format 3 is fine anywhere.
    const Bytes in3 = encodeOps(3, 5, {run(start), copy(15, 40), run(tail)});
    EXPECT_EQ(productDecode(3, in3, u).code, int32_t(u));
    EXPECT_EQ(productDecode(3, in3, u).bytes, applyOps({run(start), copy(15, 40), run(tail)}));
}

TEST(LZKQDecodeTest, OtherMinimumLengthsShiftTheLengthFields)
{
    for (unsigned m : {0u, 1u, 3u, 5u, 6u, 7u, 15u})
    {
        const Bytes start = randomBytes(64, 16 + m);
        std::vector<Op> ops = {run(start)};
        // Lengths from m to m + 40 use the length fields 1 to 15 as well as extra lengths of 0 to
        // 25. The distances stay between 8 and 57, within the 64 starting bytes.
        for (uint64_t len = m; len <= m + 40; ++len)
            ops.push_back(copy(8 + len % 50, len)), ops.push_back(run(prefix(kHundred, 1 + len % 3)));
        ops.push_back(run(prefix(kHundred, 40)));
        // Merge the last two runs: a run never follows a run in a written stream.
        ops[ops.size() - 2].literals.insert(ops[ops.size() - 2].literals.end(), ops.back().literals.begin(),
                                            ops.back().literals.end());
        ops.pop_back();
        const Bytes packed = encodeOps(3, m, ops);
        const Bytes want = applyOps(ops);
        const Decoded got = productDecode(3, packed, uint32_t(want.size()));
        EXPECT_EQ(got.code, int32_t(want.size())) << "m " << m;
        EXPECT_TRUE(got.bytes == want) << "m " << m;
        expectSameAsReference(3, packed, uint32_t(want.size()));
    }
}

/// \name Random token streams of both formats against the plain decoder

TEST(LZKQDecodeTest, RandomTokenStreamsMatchThePlainDecoder)
{
    std::mt19937 rng(0x1234u);
    for (int iteration = 0; iteration < 400; ++iteration)
    {
        const int format = iteration % 2 ? 3 : 2;
        // One stream in five gets a random minimum length, the others the usual one of their
        // format.
        const unsigned m = iteration % 5 == 0 ? rng() % 16 : format == 3 ? 5 : 4;
        const RefFormat& f = format == 3 ? kRef3 : kRef2;
        std::vector<Op> ops = {run(randomBytes(1 + rng() % 3000, rng()))};
        uint64_t size = ops[0].literals.size();
        const int count = int(rng() % 60);
        for (int i = 0; i < count; ++i)
        {
            // About a quarter of the distances lie close to the minimum, which makes overlapping
            // matches likely. A distance beyond the bytes made so far would be invalid, so it ends
            // the list.
            const uint64_t dist = rng() % 4 == 0 ? f.minDistance + rng() % 12 : f.minDistance + rng() % size;
            if (dist > size)
                break;
            // At most m + 499, which format 2 can still express, as its two length bytes reach m +
            // 15 + 510.
            const uint64_t len = m + rng() % (rng() % 3 == 0 ? 500 : 16);
            ops.push_back(copy(dist, len));
            size += len;
            if (rng() % 3 != 0)
            {
                ops.push_back(run(randomBytes(1 + rng() % 40, rng())));
                size += ops.back().literals.size();
            }
        }
        // The last run needs 9 literals or more. With 8, its token and literals make 9 bytes, and
        // a format 3 decoder stops there without reading them.
        if (ops.back().literals.empty())
            ops.push_back(run(randomBytes(9 + rng() % 80, rng())));
        else if (ops.back().literals.size() < 9)
            ops.back().literals.resize(9, 0x5A);
        const Bytes want = applyOps(ops);
        const Bytes packed = encodeOps(format, m, ops);
        const uint32_t u = uint32_t(want.size());
        // Besides the right size, one byte too few, one too many and half are tried, so the output
        // may also end inside a token.
        for (uint32_t size2 : {u, u - 1, u + 1, u / 2})
            expectSameAsReference(format, packed, size2);
        // Format 3 streams of this kind are well formed and decode to the ops' bytes.
        if (format == 3)
        {
            const Decoded got = productDecode(3, packed, u);
            EXPECT_EQ(got.code, int32_t(u));
            EXPECT_TRUE(got.bytes == want);
        }
        // Cuts and flipped bytes.
        for (int k = 0; k < 20; ++k)
        {
            Bytes bad = packed;
            // Even rounds cut the stream and odd ones change a byte. The xor value is never 0, so
            // the byte does change, and the first byte is spared because the function called
            // already fixes the format.
            if (k % 2 == 0)
                bad.resize(rng() % bad.size());
            else
                bad[1 + rng() % (bad.size() - 1)] ^= uint8_t(1 + rng() % 255);
            expectSameAsReference(format, bad, u);
        }
    }
}

// The fixed-size moves: match lengths around 16, 32 and 64, distances on both sides
// of 8, 16 and 32, literal runs around 16 and 64 between matches, and output areas
// that end right after the match or cut it short.
TEST(LZKQDecodeTest, MatchesAroundTheFixedMoveSizesMatchThePlainDecoder)
{
    const unsigned m = 5;
    uint32_t seed = 7;
    for (uint64_t dist : {8, 9, 12, 15, 16, 17, 24, 31, 32, 33, 40})
        for (uint64_t len = 14; len <= 66; ++len)
            for (size_t tail : {9, 20, 40})
            {
                // Gives 14 to 67 literals, on both sides of 16 and of 64.
                const size_t between = 14 + (len + dist) % 54;
                const std::vector<Op> ops = {run(randomBytes(48, ++seed)), copy(dist, len),
                                             run(randomBytes(between, ++seed)), copy(dist, 6),
                                             run(randomBytes(tail, ++seed))};
                const Bytes want = applyOps(ops);
                const Bytes packed = encodeOps(3, m, ops);
                const uint32_t u = uint32_t(want.size());
                const Decoded got = productDecode(3, packed, u);
                EXPECT_EQ(got.code, int32_t(u)) << dist << " " << len << " " << tail;
                EXPECT_TRUE(got.bytes == want) << dist << " " << len << " " << tail;
                // The tail is the last run, so u - tail ends right after the second match and one
                // less cuts that match. 17 less goes back over its 6 bytes and 11 literals of the
                // run before it, which has at least 14.
                for (uint32_t size :
                     {u - 1, u - uint32_t(tail), u - uint32_t(tail) - 1, u - uint32_t(tail) - 17, u + 1})
                    expectSameAsReference(3, packed, size);
            }
}

/// \name Round trips

struct DataKind
{
    const char* name;
    std::function<Bytes(size_t n, uint32_t seed)> make;
};

class LZKQRoundTripTest : public testing::TestWithParam<DataKind>
{
};

void expectRoundTrip(const Bytes& input)
{
    const Bytes packed = compress(input);
    ASSERT_LE(int64_t(packed.size()), lzkqCompressBound(int64_t(input.size())));
    // Empty input packs to no bytes at all, not even the first one with the format.
    if (input.empty())
    {
        EXPECT_TRUE(packed.empty());
        return;
    }
    ASSERT_EQ(packed[0], 0x35);
    Bytes out(input.size());
    ASSERT_EQ(decompressInto(packed, out), int32_t(input.size())) << input.size() << " bytes";
    ASSERT_TRUE(out == input) << input.size() << " bytes";
    // Shorter inputs may carry zero padding after their single run, which rulesKept would count as
    // a breach.
    if (input.size() >= 16)
    {
        const Decoded ref = referenceDecode(kRef3, packed, uint32_t(input.size()));
        ASSERT_TRUE(ref.rulesKept) << input.size() << " bytes";
        ASSERT_TRUE(ref.bytes == input);
    }
}

TEST_P(LZKQRoundTripTest, SizesAroundTheCopyThresholds)
{
    std::vector<size_t> sizes;
    for (size_t n = 0; n <= 200; ++n)
        sizes.push_back(n);
    for (size_t n : {255, 256, 257, 511, 1000, 4095, 4096, 4097, 65535, 65536, 65537, 300001})
        sizes.push_back(n);
    for (size_t n : sizes)
    {
        // The size also serves as the seed, so a size that fails can be repeated on its own.
        expectRoundTrip(GetParam().make(n, uint32_t(n)));
        // A failed assertion ends only the helper, so the loop has to stop itself.
        if (HasFatalFailure())
            return;
    }
}

const DataKind kDataKinds[] = {
    {"Random", randomBytes},
    {"Zeros",
     [](size_t n, uint32_t)
     {
         return Bytes(n, 0);
     }},
    {"Text", textBytes},
    {"Image", imageBytes},
    {"Mixed", mixedBytes},
    {"Period3",
     [](size_t n, uint32_t s)
     {
         // A period of 3 lies below the smallest distance of 8, so its repeats have to use a
         // multiple such as 9 or 12.
         return periodicBytes(n, 3, s);
     }},
    {"Period4",
     [](size_t n, uint32_t s)
     {
         // Here the smallest usable multiple of the period is exactly the minimum distance of 8.
         return periodicBytes(n, 4, s);
     }},
    {"Period8",
     [](size_t n, uint32_t s)
     {
         return periodicBytes(n, 8, s);
     }},
    {"Period13",
     [](size_t n, uint32_t s)
     {
         return periodicBytes(n, 13, s);
     }},
    {"Period100",
     [](size_t n, uint32_t s)
     {
         return periodicBytes(n, 100, s);
     }},
    {"Sparse",
     [](size_t n, uint32_t s)
     {
         Bytes b(n, 0);
         std::mt19937 rng(s);
         // Leaves 0 to 49 zeros between two random bytes.
         for (size_t i = 0; i < n; i += 1 + rng() % 50)
             b[i] = uint8_t(rng());
         return b;
     }},
};

std::string dataKindName(const testing::TestParamInfo<DataKind>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Data, LZKQRoundTripTest, testing::ValuesIn(kDataKinds), dataKindName);

TEST(LZKQRoundTripTest, FarRepeatsUseTheCarriedBits)
{
    // Repeats from 2 to 5 MiB back need the spare bits and the run token's bits; a
    // match that takes every literal back must still fit without the run's bits.
    const Bytes half = randomBytes(2300000, 21);
    // A distance of 2300000 is above 2^21 = 2097152, the reach of a three-byte match's own bits,
    // and below 2^23, the reach with the run token's two bits added.
    expectRoundTrip(concat({half, half}));
    EXPECT_LT(compress(concat({half, half})).size(), half.size() + 1000);
    // Zeros end in a match right where a far repeat starts: the repeat, once found,
    // extends back over every literal and must then fit without the run's bits.
    Bytes x = randomBytes(2300000, 25);
    // A first byte other than 0 makes the 1000 zeros end exactly where the second x starts.
    x[0] = 1;
    expectRoundTrip(concat({x, Bytes(1000, 0), x}));
    // The repeated pieces of a start 5100000 and 5301000 bytes after their originals, still below
    // 2^23 = 8388608.
    const Bytes a = randomBytes(5000000, 22);
    expectRoundTrip(
        concat({a, textBytes(100000, 23), prefix(a, 200000), randomBytes(1000, 24), prefix(a, 5000)}));
}

TEST(LZKQRoundTripTest, StoredStreamOfTheEarlierCompressorStillDecodes)
{
    const Bytes packed = fromHex(lzkqtest::kStoredStream);
    // The stored stream was packed from exactly these bytes, so the sizes and seeds belong to it
    // and cannot be changed alone.
    const Bytes want = concat({imageBytes(2000, 62), mixedBytes(3000, 63)});
    Bytes out(want.size());
    ASSERT_EQ(decompressInto(packed, out), int32_t(want.size()));
    EXPECT_TRUE(out == want);
    const Decoded ref = referenceDecode(kRef3, packed, uint32_t(want.size()));
    EXPECT_TRUE(ref.rulesKept);
    EXPECT_TRUE(ref.bytes == want);
}

TEST(LZKQRoundTripTest, CompressesRepeatsWell)
{
    EXPECT_LT(compress(Bytes(1 << 20, 0)).size(), 200u);
    EXPECT_LT(compress(textBytes(100000, 3)).size(), 50000u);
    // Random bytes do not shrink; the packed form may be at most 15 bytes longer than the input.
    EXPECT_LT(compress(randomBytes(100000, 3)).size(), 100000u + 16);
}

// Data made of short repeats between a few new bytes, as in machine code: a match
// of 7 bytes saves too little to pay for the tokens it costs a fast decoder, but
// left out everywhere the data would hardly pack at all. Such stretches take the
// parse that weighs size more, and pack to about two thirds.
TEST(LZKQRoundTripTest, ShortRepeatsEverywhereStillPack)
{
    std::mt19937 rng(77);
    Bytes input = randomBytes(1000, 78);
    while (input.size() < 200000)
    {
        for (int k = 0; k < 3; ++k)
            input.push_back(uint8_t(rng()));
        // Starts 8 to 907 bytes back: far enough for the minimum distance and for 7 bytes without
        // overlap, and never before the beginning, as 1000 bytes are there from the start.
        const size_t from = input.size() - 8 - rng() % 900;
        for (size_t j = 0; j < 7; ++j)
            input.push_back(input[from + j]);
    }
    expectRoundTrip(input);
    EXPECT_LT(compress(input).size(), input.size() * 3 / 4);
}

/// \name Token choice
/// A token costs a decoder time whatever it carries, so a match must pay for its
/// own token and for the run token it splits off.

struct TokenCount
{
    size_t runs = 0;
    size_t matches = 0;
};

// Steps from token to token without decoding and tells runs from matches by the offset count bits.
// It reads up to the last byte, so it suits format 3 streams without padding at the end.
TokenCount countTokens(const Bytes& packed)
{
    TokenCount c;
    size_t i = 1;
    auto varint = [&]()
    {
        uint64_t v = 0;
        for (int k = 0; k < 5; ++k)
        {
            const uint8_t b = packed.at(i++);
            v |= uint64_t(b & 127) << (7 * k);
            if (b < 128)
                break;
        }
        return v;
    };
    while (i < packed.size())
    {
        const uint8_t t = packed.at(i++);
        if ((t & 0x30) == 0)
        {
            i += (t & 15) != 0 ? (t & 15) : 16 + varint();
            ++c.runs;
        }
        else
        {
            i += (t >> 4) & 3;
            // The varint comes after the offset bytes. Its value does not matter, but its bytes
            // must be skipped to reach the next token.
            if ((t & 15) == 0)
                (void)varint();
            ++c.matches;
        }
    }
    return c;
}

// Random bytes with `copies` pieces of `length` bytes repeated from `dist` back.
Bytes withRepeats(size_t n, size_t copies, size_t length, size_t dist, uint32_t seed)
{
    Bytes b = randomBytes(n, seed);
    for (size_t k = 1; k <= copies; ++k)
    {
        // Spreads the copies evenly. With n = 20000, dist = 3000 and 10 copies the step is 17000 /
        // 11 = 1545, so the first copy lies at 4545 and the last at 18450, with random bytes
        // before, between and after them.
        const size_t at = dist + k * ((n - dist) / (copies + 1));
        std::copy_n(b.begin() + ptrdiff_t(at - dist), length, b.begin() + ptrdiff_t(at));
    }
    return b;
}

struct TokenCase
{
    const char* name;
    std::function<Bytes()> make;
    size_t runs;
    size_t matches;
};

class LZKQTokenChoiceTest : public testing::TestWithParam<TokenCase>
{
};

TEST_P(LZKQTokenChoiceTest, TakesMatchesOnlyWhereTheyPayForTheirTokens)
{
    const Bytes input = GetParam().make();
    expectRoundTrip(input);
    const TokenCount c = countTokens(compress(input));
    EXPECT_EQ(c.runs, GetParam().runs);
    EXPECT_EQ(c.matches, GetParam().matches);
}

// A stream here starts and ends with a run, so separate matches always come with one run more: ten
// repeats give 11 and 10, and a periodic input that is a single match gives 2 and 1.
const TokenCase kTokenCases[] = {
    // Six bytes saved cannot pay for a match token, its offset and a second run.
    {"ShortRepeatsStayLiterals", [] { return withRepeats(20000, 300, 6, 200, 71); }, 1, 0},
    {"SevenByteRepeatsStayLiterals", [] { return withRepeats(20000, 300, 7, 200, 72); }, 1, 0},
    // Forty bytes do: every repeat is one match between two runs.
    {"LongRepeatsAreMatches", [] { return withRepeats(20000, 10, 40, 3000, 73); }, 11, 10},
    {"FarLongRepeatsAreMatches", [] { return withRepeats(400000, 10, 300, 300000, 74); }, 11, 10},
    // A run of one short unit is a single match from 8 bytes back.
    {"Zeros", [] { return Bytes(1 << 20, 0); }, 2, 1},
    {"Period8", [] { return periodicBytes(100000, 8, 75); }, 2, 1},
    {"Period4", [] { return periodicBytes(100000, 4, 76); }, 2, 1},
};

std::string tokenCaseName(const testing::TestParamInfo<TokenCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Inputs, LZKQTokenChoiceTest, testing::ValuesIn(kTokenCases), tokenCaseName);

/// \name Damaged compressor output

TEST(LZKQDamageTest, CutsAndFlipsNeverReachOutsideAndMatchThePlainDecoder)
{
    std::mt19937 rng(0x5eed);
    const Bytes inputs[] = {textBytes(3000, 31), imageBytes(4000, 32), mixedBytes(3000, 33),
                            periodicBytes(2000, 8, 34), randomBytes(500, 35)};
    for (const Bytes& input : inputs)
    {
        const Bytes packed = compress(input);
        const uint32_t u = uint32_t(input.size());
        // Tries each length up to 64 and then takes growing steps, which keeps long streams quick.
        // The first cut is the empty stream.
        for (size_t cut = 0; cut < packed.size(); cut += 1 + cut / 64)
            expectSameAsReference(3, prefix(packed, cut), u);
        for (int k = 0; k < 600; ++k)
        {
            Bytes bad = packed;
            const int edits = 1 + int(rng() % 3);
            // Overwrites one to three bytes. Index 0 is spared, since the format 3 decoder is
            // called directly.
            for (int e = 0; e < edits; ++e)
                bad[1 + rng() % (bad.size() - 1)] = uint8_t(rng());
            expectSameAsReference(3, bad, u);
            // A larger output size gives damaged lengths room to produce more bytes than the input
            // had.
            expectSameAsReference(3, bad, u + 1 + rng() % 100);
            if (HasFatalFailure())
                return;
        }
    }
}

/// \name Compressor arguments and failures

TEST(LZKQCompressTest, RefusesBadAreas)
{
    Bytes buf(2000);
    Bytes out(2000);
    EXPECT_EQ(lzkqCompress(buf.data(), 0, out.data(), 2000), 0);
    EXPECT_EQ(lzkqCompress(buf.data(), -1, out.data(), 2000), kLZKQRefused);
    EXPECT_EQ(lzkqCompress(nullptr, 100, out.data(), 2000), kLZKQRefused);
    EXPECT_EQ(lzkqCompress(buf.data(), 100, nullptr, 2000), kLZKQRefused);
    EXPECT_EQ(lzkqCompress(buf.data(), 100, buf.data(), 2000), kLZKQRefused);
    // The output starts on index 99, the last input byte.
    EXPECT_EQ(lzkqCompress(buf.data(), 100, buf.data() + 99, 200), kLZKQRefused);
    // The input starts at 500. An output area of 501 bytes reaches one byte into it and is
    // refused; with 500 bytes, in the next call, the areas just touch.
    EXPECT_EQ(lzkqCompress(buf.data() + 500, 100, buf.data(), 501), kLZKQRefused);
    EXPECT_GT(lzkqCompress(buf.data() + 500, 100, buf.data(), 500), 0);
}

TEST(LZKQCompressTest, TooSmallAnAreaFailsWithoutWritingPastIt)
{
    for (const Bytes& input : {textBytes(5000, 41), randomBytes(3000, 42), Bytes(10, 1), Bytes(20000, 7)})
    {
        const Bytes full = compress(input);
        for (size_t cap = 0; cap < full.size(); cap += 1 + cap / 40)
        {
            // The area is exactly cap bytes long, or 1 for a cap of 0, so a write past it leaves
            // the heap block and a sanitizer can report it.
            std::unique_ptr<uint8_t[]> out(new uint8_t[std::max<size_t>(cap, 1)]);
            const int32_t r = lzkqCompress(input.data(), int32_t(input.size()), out.get(), int64_t(cap));
            ASSERT_EQ(r, kLZKQOutputOverrun) << cap << " of " << full.size();
        }
        // An area of exactly the packed size must be enough and give the same bytes as the larger
        // one, so the capacity must not change how the data is packed.
        std::unique_ptr<uint8_t[]> out(new uint8_t[full.size()]);
        ASSERT_EQ(lzkqCompress(input.data(), int32_t(input.size()), out.get(), int64_t(full.size())),
                  int32_t(full.size()));
        EXPECT_TRUE(std::equal(full.begin(), full.end(), out.get()));
    }
}

TEST(LZKQCompressTest, MissingHashTableIsAnErrorNotAnEmptyResult)
{
    const Bytes input = textBytes(1000, 51);
    Bytes out(size_t(lzkqCompressBound(1000)));
    const LZKQTableAlloc previous = lzkqSetTableAllocator([](size_t) -> void* { return nullptr; });
    const int32_t r = lzkqCompress(input.data(), 1000, out.data(), int64_t(out.size()));
    // The short form needs no table.
    const int32_t shortForm = lzkqCompress(input.data(), 15, out.data(), int64_t(out.size()));
    // Put back before the checks, because the last of them compresses again and needs the table.
    lzkqSetTableAllocator(previous);
    EXPECT_EQ(r, kLZKQNoMemory);
    // One byte for the format, one token and 15 literals.
    EXPECT_EQ(shortForm, 17);
    EXPECT_EQ(lzkqCompress(input.data(), 1000, out.data(), int64_t(out.size())),
              int32_t(compress(input).size()));
}

TEST(LZKQCompressTest, BoundFollowsTheAreaFormula)
{
    EXPECT_EQ(lzkqCompressBound(0), 16);
    EXPECT_EQ(lzkqCompressBound(5), 5 + 16 + 2);
    EXPECT_EQ(lzkqCompressBound(21), 21 + 16 + 2 * 1 - 1);
    // 47 is 1000 / 21 rounded down. The division gives (1000 - 235 + 15) / 16 = 48, so the bound
    // is 1000 + 16 + 96 - 47 = 1065.
    EXPECT_EQ(lzkqCompressBound(1000), 1000 + 16 + 2 * ((1000 - 5 * 47 + 15) / 16) - 47);
}

/// \name Block header

TEST(LZKQBlockHeaderTest, EmptyBlockIsSixteenBytesWithTheKnownCheck)
{
    uint8_t header[kLZKQBlockHeaderSize];
    lzkqWriteBlockHeader(header, 0, 0, 0);
    EXPECT_EQ(Bytes(header, header + 16), fromHex("00000000 00000000 00000000 01000800"));
    CLZKQBlockHeader h;
    EXPECT_EQ(lzkqReadBlockHeader(header, 0, 0, h), ELZKQBlockStatus::kOk);
    EXPECT_EQ(h.unpackedSize, 0u);
    EXPECT_EQ(h.packedSize, 0u);
}

TEST(LZKQBlockHeaderTest, WritesTagSizesAndAdlerOfTheSizes)
{
    uint8_t header[kLZKQBlockHeaderSize];
    lzkqWriteBlockHeader(header, 0x61626364, 123456, 7890);
    // 123456 is 0x0001E240 and 7890 is 0x1ED2; like the tag, they are stored low byte first.
    EXPECT_EQ(Bytes(header, header + 12), fromHex("64636261 40E20100 D21E0000"));
    const uint32_t adler = uint32_t(adler32(adler32(0, nullptr, 0), header + 4, 8));
    uint32_t stored;
    std::memcpy(&stored, header + 12, 4);
    EXPECT_EQ(stored, adler);
    CLZKQBlockHeader h;
    EXPECT_EQ(lzkqReadBlockHeader(header, 0x61626364, 7890, h), ELZKQBlockStatus::kOk);
    EXPECT_EQ(h.tag, 0x61626364u);
    EXPECT_EQ(h.unpackedSize, 123456u);
    EXPECT_EQ(h.packedSize, 7890u);
    // With -1 the number of bytes that follow is unknown, and the packed size is not compared with
    // it.
    EXPECT_EQ(lzkqReadBlockHeader(header, 0x61626364, -1, h), ELZKQBlockStatus::kOk);
}

struct HeaderCase
{
    const char* name;
    uint32_t tag, unpacked, packed;
    // Bytes that follow the header, or -1 when unknown.
    int64_t available;
    int corruptByte; // -1 for none
    ELZKQBlockStatus status;
};

class LZKQBlockHeaderCaseTest : public testing::TestWithParam<HeaderCase>
{
};

TEST_P(LZKQBlockHeaderCaseTest, IsCheckedBeforeAnythingIsAllocated)
{
    const HeaderCase& c = GetParam();
    uint8_t header[kLZKQBlockHeaderSize];
    lzkqWriteBlockHeader(header, c.tag, c.unpacked, c.packed);
    // The damage comes after the header has been written, so the stored check no longer fits.
    // Bytes 4 to 7 hold the unpacked size, 8 to 11 the packed size and 12 to 15 the check.
    if (c.corruptByte >= 0)
        header[c.corruptByte] ^= 0x10;
    CLZKQBlockHeader h;
    EXPECT_EQ(lzkqReadBlockHeader(header, 7, c.available, h), c.status);
}

// The check is judged before the sizes: in PackedSizeDamaged 100 turns into 4196, more than the
// 1000 bytes available, and the result is still kBadCheck. The size limit also applies when the
// available count is unknown, as PackedAtFourGiB shows, and if one size is 0 the other must be
// too.
const HeaderCase kHeaderCases[] = {
    {"Fine", 7, 1000, 100, 100, -1, ELZKQBlockStatus::kOk},
    {"OtherTag", 8, 1000, 100, 100, -1, ELZKQBlockStatus::kBadTag},
    {"UnpackedSizeDamaged", 7, 1000, 100, 1000, 5, ELZKQBlockStatus::kBadCheck},
    {"PackedSizeDamaged", 7, 1000, 100, 1000, 9, ELZKQBlockStatus::kBadCheck},
    {"CheckDamaged", 7, 1000, 100, 1000, 13, ELZKQBlockStatus::kBadCheck},
    {"PackedBytesMissing", 7, 1000, 100, 99, -1, ELZKQBlockStatus::kBadSize},
    {"UnpackedAtTwoGiB", 7, 0x80000000u, 100, 100, -1, ELZKQBlockStatus::kBadSize},
    {"PackedAtFourGiB", 7, 1000, 0xFFFFFFFFu, -1, -1, ELZKQBlockStatus::kBadSize},
    {"UnpackedAboveTheLimit", 7, kLZKQMaxBlockBytes + 1, 100, 100, -1, ELZKQBlockStatus::kBadSize},
    {"UnpackedAtTheLimit", 7, kLZKQMaxBlockBytes, 100, 100, -1, ELZKQBlockStatus::kOk},
    {"DataWithoutPackedBytes", 7, 1000, 0, 100, -1, ELZKQBlockStatus::kBadSize},
    {"PackedBytesWithoutData", 7, 0, 11, 100, -1, ELZKQBlockStatus::kBadSize},
};

std::string headerCaseName(const testing::TestParamInfo<HeaderCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Headers, LZKQBlockHeaderCaseTest, testing::ValuesIn(kHeaderCases), headerCaseName);

TEST(LZKQBlockHeaderTest, ReaderLimitCanBeLowered)
{
    uint8_t header[kLZKQBlockHeaderSize];
    lzkqWriteBlockHeader(header, 0, 5000, 300);
    CLZKQBlockHeader h;
    // The last argument replaces the default limit and is itself still allowed: 5000 fails against
    // 4999 and passes against 5000.
    EXPECT_EQ(lzkqReadBlockHeader(header, 0, 300, h, 4999), ELZKQBlockStatus::kBadSize);
    EXPECT_EQ(lzkqReadBlockHeader(header, 0, 300, h, 5000), ELZKQBlockStatus::kOk);
}

} // namespace
