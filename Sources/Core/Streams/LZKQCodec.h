// LZKQ: the framework's own LZ block compression, built for fast decoding of large
// read-only data (the embedded image sets and fonts are decoded on every load).
// Packed data is a format byte (token format in the high nibble, minimum match
// length in the low one) and tokens; the compressor writes format 3, the decoders
// read formats 3 and 2. A block in a stream is a 16-byte header and the packed data.
//
// Every function here may run on any thread; none keeps state between calls.
// Decoders take untrusted data: they never read outside the packed bytes nor write
// outside the output area, whatever the input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zun
{

// Results below 0 of the decoders and the compressor.
enum ELZKQResult : int32_t
{
    kLZKQRefused = -1,       // arguments refused (sizes, null or overlapping areas)
    kLZKQShortInput = -2,    // packed data too short, or a literal run passes its end
    kLZKQOutputOverrun = -3, // the data would pass the end of the output area
    kLZKQBadDistance = -4,   // a match reaches before the output or below the format's minimum
    kLZKQIncomplete = -5,    // the packed data ended before the output was complete
    kLZKQBadFormat = -6,     // the format nibble is neither 2 nor 3
    kLZKQNoMemory = -7,      // the compressor could not get its working memory
};

// Output area that lzkqCompress always fits into for an input of `size` bytes.
[[nodiscard]] constexpr int64_t lzkqCompressBound(int64_t size) noexcept
{
    const int64_t q = size / 21;
    return size + 16 + 2 * ((size - 5 * q + 15) / 16) - q;
}

// Packs `size` bytes in format 3 into `output` (at most `capacity` bytes are
// written). Returns the packed size, 0 for an empty input, or a negative result:
// kLZKQRefused for a null or overlapping area or a negative size,
// kLZKQOutputOverrun when the packed data does not fit (never with a capacity of
// lzkqCompressBound(size) or more), kLZKQNoMemory when its working memory (a
// hash table of up to 8 MiB and about 4 MiB for choosing tokens, from the system
// heap) cannot be had. Tokens are chosen for decoding speed as well as size: a
// match is taken only where the bytes it saves pay for the time a token costs,
// unless that costs much more room than a parse that weighs size more.
[[nodiscard]] int32_t lzkqCompress(const uint8_t* input, int32_t size, uint8_t* output,
                                   int64_t capacity) noexcept;

// Decodes packed data of either format into exactly `unpackedSize` bytes. Returns
// unpackedSize on success, else a negative result. kLZKQRefused: a negative packed
// size, packed size 0 with a non-empty output, unpacked size below 1 with packed
// data, a null output area, or packed and output areas that overlap.
[[nodiscard]] int32_t lzkqDecompress(const uint8_t* packed, int32_t packedSize, uint8_t* output,
                                     int32_t unpackedSize) noexcept;

// The decoders of one token format, without the refusals of lzkqDecompress (they
// still refuse null areas and output sizes above 2^31 - 1). `produced` receives the
// count of output bytes written before a failure (0 when the data is too short),
// or unpackedSize on success. Bytes of the output beyond `produced` are undefined
// after a failure.
[[nodiscard]] int32_t lzkqDecompress3(const uint8_t* packed, int32_t packedSize, uint8_t* output,
                                      uint32_t unpackedSize, uint32_t& produced) noexcept;
[[nodiscard]] int32_t lzkqDecompress2(const uint8_t* packed, int32_t packedSize, uint8_t* output,
                                      uint32_t unpackedSize, uint32_t& produced) noexcept;

/// \name Block header
/// Tag, unpacked size, packed size and the Adler-32 of the 8 size bytes as stored,
/// each a little-endian u32; the packed data follows (none for an empty block).

constexpr int kLZKQBlockHeaderSize = 16;
// Largest unpacked or packed size a reader accepts unless told otherwise: far above
// any image set, far below what a corrupt size field could make us allocate.
constexpr uint32_t kLZKQMaxBlockBytes = 256u << 20;

struct CLZKQBlockHeader
{
    uint32_t tag = 0;
    uint32_t unpackedSize = 0;
    uint32_t packedSize = 0;
    uint32_t storedCheck = 0;   // the check field as read
    uint32_t computedCheck = 0; // Adler-32 of the size fields as read
};

enum class ELZKQBlockStatus
{
    kOk,
    kBadTag,   // the tag differs from the expected one
    kBadCheck, // the check differs from the Adler-32 of the size fields
    kBadSize,  // a size above the limit or 2^31 - 1, packed bytes missing from the
               // stream, or exactly one of the two sizes 0
};

// Adler-32 (start value 1) of the 8 size bytes at `sizeFields`.
[[nodiscard]] uint32_t lzkqSizeCheck(const uint8_t* sizeFields) noexcept;

void lzkqWriteBlockHeader(uint8_t* out, uint32_t tag, uint32_t unpackedSize, uint32_t packedSize) noexcept;

// Parses the 16 header bytes at `in` into `header` and checks them in the order tag,
// check, sizes. `packedAvailable` is the count of bytes the stream holds after the
// header, or negative when it cannot tell; the packed size must not exceed it, so a
// caller that decodes in place never runs past the data it was given. Both sizes
// must stay within `maxBlockBytes` (and 2^31 - 1) before anything is allocated.
[[nodiscard]] ELZKQBlockStatus lzkqReadBlockHeader(const uint8_t* in, uint32_t expectedTag,
                                                   int64_t packedAvailable, CLZKQBlockHeader& header,
                                                   uint32_t maxBlockBytes = kLZKQMaxBlockBytes) noexcept;

/// \name Test seam
/// The compressor takes its working memory from this function (std::malloc unless
/// replaced) and gives it back with std::free. Returns the previous function; null
/// restores std::malloc. Only for tests of the out-of-memory path.
using LZKQTableAlloc = void* (*)(size_t bytes);
LZKQTableAlloc lzkqSetTableAllocator(LZKQTableAlloc alloc) noexcept;

} // namespace zun
