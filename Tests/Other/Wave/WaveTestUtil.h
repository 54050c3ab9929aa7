// Byte images of sound files for the wave-file tests, and the helpers that open,
// read and write through the project's reader and writer.
#pragma once

#include "Core/Streams/CMemoryReader.h"
#include "Other/Wave/CWaveFile.h"

#include "../../Core/StreamTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wavetest
{

using zuntest::Bytes;

// Appends the low byte first, the order the RIFF and WAVE64 builders need, whatever the byte order
// of the host. For example 0xFFFE becomes FE FF.
inline void put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

inline void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// The low half goes first and put32 is itself low byte first, so the eight bytes come out fully
// little-endian.
inline void put64(Bytes& b, uint64_t v)
{
    put32(b, uint32_t(v));
    put32(b, uint32_t(v >> 32));
}

inline void put16BE(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// Counts the shift down from 24 to 0, so the top byte comes first, as AIFF requires. Mixing this
// up with put32 in a COMM or SSND chunk would give byte-swapped sizes.
inline void put32BE(Bytes& b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// Copies exactly four characters without a terminator, so the id must have at least four. Short
// ids carry their own blanks, as in "fmt ".
inline void putId(Bytes& b, const char* id)
{
    b.insert(b.end(), id, id + 4);
}

inline void append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// Does no bounds check, so at + 4 must not exceed the size of the image. Each byte is widened to
// uint32_t before the shift; otherwise a top byte of 0x80 or more would be shifted into the sign
// bit of an int.
inline uint32_t get32(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline uint16_t get16(const Bytes& b, size_t at)
{
    return uint16_t(b[at] | b[at + 1] << 8);
}

inline std::string idAt(const Bytes& b, size_t at)
{
    return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// A RIFF-style chunk: id, u32 size, payload, pad byte after an odd payload.
inline Bytes chunk(const char* id, const Bytes& payload, bool pad = true)
{
    Bytes b;
    putId(b, id);
    // The size field holds the payload length without the pad byte. A 3-byte payload stores 3 but
    // takes 12 bytes in the file: 8 of header, 3 of data and 1 of padding.
    put32(b, uint32_t(payload.size()));
    append(b, payload);
    // Passing pad as false leaves an odd payload unpadded, which lets a test build a chunk that
    // breaks the even-length rule.
    if (pad && payload.size() % 2 == 1)
        b.push_back(0);
    return b;
}

inline Bytes chunkBE(const char* id, const Bytes& payload)
{
    Bytes b;
    putId(b, id);
    put32BE(b, uint32_t(payload.size()));
    append(b, payload);
    if (payload.size() % 2 == 1)
        b.push_back(0);
    return b;
}

// A RIFF WAVE file around the chunks; size -1 computes the RIFF size.
inline Bytes riff(const Bytes& chunks, int64_t size = -1, const char* id = "RIFF", const char* form = "WAVE")
{
    Bytes b;
    putId(b, id);
    // The computed size counts the form id and the chunks but not the 8 bytes of id and size
    // before them. A non-negative argument is written as it is, even if it disagrees with the
    // content. The parameter is 64 bits wide so that 0xFFFFFFFF can still be told apart from -1.
    put32(b, size < 0 ? uint32_t(chunks.size() + 4) : uint32_t(size));
    putId(b, form);
    append(b, chunks);
    return b;
}

inline Bytes fmtPCM(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits)
{
    Bytes p;
    put16(p, tag);
    put16(p, channels);
    put32(p, rate);
    // The byte rate is derived, not passed in: 44100 with an align of 4 gives 176400. The product
    // is 32-bit unsigned and wraps for very large rates.
    put32(p, rate * align);
    put16(p, align);
    put16(p, bits);
    return chunk("fmt ", p);
}

inline const uint8_t kSubPCM[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
inline const uint8_t kSubFloat[16] = {3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};

// The payload is 40 bytes whatever extSize says, because extSize is just written into its field. A
// test can therefore declare an extension length that differs from the bytes present. The sub
// pointer must lead to 16 readable bytes.
inline Bytes fmtExtensible(uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits, uint16_t extSize,
                           uint16_t valid, uint32_t mask, const uint8_t* sub)
{
    Bytes p;
    put16(p, 0xFFFE);
    put16(p, channels);
    put32(p, rate);
    put32(p, rate * align);
    put16(p, align);
    put16(p, bits);
    put16(p, extSize);
    put16(p, valid);
    put32(p, mask);
    p.insert(p.end(), sub, sub + 16);
    return chunk("fmt ", p);
}

// WAVE64 GUIDs in file form.
inline Bytes guid(uint32_t d1, uint16_t d2, uint16_t d3, std::initializer_list<uint8_t> d4)
{
    // The first three fields are stored little-endian and the last group is copied in the order
    // given. The list must hold eight bytes for the result to be the 16 that a GUID takes.
    Bytes b;
    put32(b, d1);
    put16(b, d2);
    put16(b, d3);
    b.insert(b.end(), d4.begin(), d4.end());
    return b;
}

inline Bytes guidRiff()
{
    return guid(0x66666972, 0x912E, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00});
}

inline Bytes guidW64(uint32_t d1)
{
    return guid(d1, 0xACF3, 0x11D3, {0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A});
}

inline Bytes guidWave()
{
    return guidW64(0x65766177);
}

// A WAVE64 chunk: GUID, u64 size with the 24 header bytes, payload, pad to 8.
inline Bytes chunk64(const Bytes& id, const Bytes& payload, uint64_t size = UINT64_MAX)
{
    Bytes b = id;
    // UINT64_MAX stands for "compute it", so that one value cannot be written as a deliberately
    // wrong size. The computed size leaves out the padding: a 10-byte payload stores 34, and the
    // chunk then fills up to 40 bytes.
    put64(b, size == UINT64_MAX ? uint64_t(payload.size() + 24) : size);
    append(b, payload);
    // Aligning the chunk's own length is enough to align the next chunk in the file, since the
    // header wave64 writes is 40 bytes, also a multiple of 8.
    while (b.size() % 8 != 0)
        b.push_back(0);
    return b;
}

inline Bytes wave64(const Bytes& chunks, int64_t size = -1)
{
    Bytes b = guidRiff();
    // Unlike the RIFF size, this one covers the whole file: 16 bytes of GUID, 8 of size and 16 of
    // form GUID make the 40 added to the chunks.
    put64(b, size < 0 ? uint64_t(chunks.size() + 40) : uint64_t(size));
    append(b, guidWave());
    append(b, chunks);
    return b;
}

// The payload of a fmt chunk (without its header) for WAVE64.
inline Bytes fmtPayload(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits)
{
    Bytes c = fmtPCM(tag, channels, rate, align, bits);
    // Skips the 4-byte id and 4-byte size that chunk put in front. The 16-byte payload is even, so
    // there is no pad byte left at the end.
    return Bytes(c.begin() + 8, c.end());
}

// An 80-bit extended rate as AIFF stores it (positive integers only).
inline Bytes float80(uint32_t rate)
{
    Bytes b(10, 0);
    // Zero has no set bit, so the normalising loop below would not end; ten zero bytes are the
    // encoding of zero.
    if (rate == 0)
        return b;
    int exponent = 31;
    // The format stores its leading 1 bit explicitly, so the value is shifted until bit 31 is set
    // and the exponent drops by one per shift. 44100 is 0xAC44: after 16 shifts it is 0xAC440000
    // with exponent 15, and with the bias e is 0x400E. The bytes are 40 0E AC 44, then zeros.
    while (!(rate & 0x80000000u))
    {
        rate <<= 1;
        --exponent;
    }
    const int e = exponent + 16383;
    b[0] = uint8_t(e >> 8);
    b[1] = uint8_t(e);
    for (int i = 0; i < 4; ++i)
        b[2 + i] = uint8_t(rate >> (24 - 8 * i));
    return b;
}

// Without a compression id the payload is the 18 bytes of a plain AIFF; with one it grows to 24,
// the AIFF-C form. The caller must pair it with the matching form id in aiff.
inline Bytes comm(uint16_t channels, uint32_t frames, uint16_t bits, uint32_t rate,
                  const char* compression = nullptr)
{
    Bytes p;
    put16BE(p, channels);
    put32BE(p, frames);
    put16BE(p, bits);
    append(p, float80(rate));
    if (compression)
    {
        putId(p, compression);
        p.push_back(0); // empty compression name (a Pascal string)
        p.push_back(0);
    }
    return chunkBE("COMM", p);
}

inline Bytes ssnd(const Bytes& samples, uint32_t offset = 0)
{
    Bytes p;
    put32BE(p, offset);
    put32BE(p, 0);
    // Filler bytes put the first sample where the offset field says it is, and they count towards
    // the chunk size along with the two 4-byte fields.
    p.insert(p.end(), offset, 0);
    append(p, samples);
    return chunkBE("SSND", p);
}

inline Bytes aiff(const Bytes& chunks, const char* form = "AIFF", int64_t size = -1)
{
    Bytes b;
    putId(b, "FORM");
    put32BE(b, size < 0 ? uint32_t(chunks.size() + 4) : uint32_t(size));
    putId(b, form);
    append(b, chunks);
    return b;
}

// Opens an image through a memory reader kept beside the file object.
struct CMemoryWave
{
    explicit CMemoryWave(Bytes data)
        : bytes(std::move(data))
        , reader(bytes.data(), int32_t(bytes.size()))
    {
    }

    zuntest::ErrorInfo open() { return zuntest::takeError(wave.openFile(reader)); }

    // Must stay declared before reader. Members are initialised in declaration order, and reader
    // is built from the pointer and size of this vector, not from the moved-from parameter.
    Bytes bytes;
    zun::CMemoryReader reader;
    zun::CWaveFile wave;
};

// Every frame of an open file, channel by channel.
inline std::vector<std::vector<double>> readAll(zun::CWaveFile& wave, uint32_t block = 1000)
{
    // The channel count is read here, so the file must already be open.
    std::vector<std::vector<double>> out(size_t(wave.channelCount));
    std::vector<std::vector<double>> scratch(size_t(wave.channelCount), std::vector<double>(block));
    std::vector<double*> pointers;
    for (auto& s : scratch)
        pointers.push_back(s.data());
    for (;;)
    {
        uint32_t got = 0;
        zuntest::ErrorInfo e = zuntest::takeError(wave.readSamples(pointers.data(), block, &got));
        EXPECT_FALSE(e.failed) << e.message;
        // The end marker arrives in got, so it has to be tested before got is used as a frame
        // count. After an error the frames read so far are still returned, with the test already
        // marked as failed.
        if (e.failed || got == zun::CWaveFile::kEndOfData)
            break;
        for (size_t c = 0; c < out.size(); ++c)
            out[c].insert(out[c].end(), scratch[c].begin(), scratch[c].begin() + got);
    }
    return out;
}

// Sets an integer or float format on a writer.
inline void setFormat(zun::CWaveFile& wave, int channels, double rate, int physical, int real, bool isFloat,
                      uint64_t mask = 0)
{
    wave.channelCount = channels;
    wave.sampleRate = rate;
    wave.physicalBits = physical;
    wave.realBits = real;
    wave.isFloat = isFloat;
    // Bytes per frame: 2 channels of 24 physical bits give 6. The real bit count plays no part in
    // it.
    wave.blockAlign = channels * physical / 8;
    wave.channelMask = mask;
}

// Writes channel-major samples and finishes the file; fails the test on errors.
inline void writeFile(zun::CWaveFile& wave, const std::string& path,
                      const std::vector<std::vector<double>>& data, int32_t block = 777)
{
    // A failed ASSERT returns from this helper but not from the test that called it, so the caller
    // runs on with an unfinished file unless it checks for the failure.
    ASSERT_EQ(zuntest::takeError(wave.createFile(zuntest::cs(path))).message, "");
    // The length comes from the first channel, so the others must be at least as long. Empty data
    // still creates and finalises a file, with no samples written.
    const int32_t frames = data.empty() ? 0 : int32_t(data[0].size());
    for (int32_t at = 0; at < frames; at += block)
    {
        std::vector<const double*> pointers;
        for (const auto& channel : data)
            pointers.push_back(channel.data() + at);
        // The last block may be short: 2000 frames at the default block go out as 777, 777 and
        // 446.
        const int32_t n = std::min(block, frames - at);
        ASSERT_EQ(zuntest::takeError(wave.writeSamples(pointers.data(), n)).message, "");
    }
    ASSERT_EQ(zuntest::takeError(wave.finalizeFile()).message, "");
}

// A deterministic test signal: a sine per channel with some seeded noise, within ±amplitude.
inline std::vector<std::vector<double>> testSignal(int channels, int frames, double amplitude = 0.9,
                                                   uint32_t seed = 0x1234u)
{
    std::vector<std::vector<double>> out(size_t(channels), std::vector<double>(static_cast<size_t>(frames)));
    // The state runs on from one channel to the next, so the channels get different noise.
    // Unsigned arithmetic wraps in a defined way, which makes the noise sequence repeatable for a
    // given seed.
    uint32_t state = seed;
    for (int c = 0; c < channels; ++c)
    {
        for (int i = 0; i < frames; ++i)
        {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^24 lie in [0, 1), which is stretched to [-1, 1). The
            // weights 0.7 and 0.3 below add up to 1, which keeps the sum within the amplitude.
            const double noise = (double(state >> 8) / double(1u << 24)) * 2.0 - 1.0;
            out[size_t(c)][size_t(i)] = amplitude * (0.7 * std::sin(0.013 * (c + 1) * i) + 0.3 * noise);
        }
    }
    return out;
}

} // namespace wavetest
