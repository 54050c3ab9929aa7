// Positioning and reading samples: blocks of whole frames through the buffer,
// converted channel by channel to f64.
#include "Other/Wave/CWaveFile.h"

#include "Other/Wave/CWaveFile_p.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace zun
{

using namespace wave;

// Grows the buffer to kBufferFrames frames of the current blockAlign and leaves a larger one as it
// is. readSamples and writeSamples use the buffer without enlarging it, so this has to run after a
// change of blockAlign and before samples move.
void CWaveFile::sizeBuffer() noexcept
{
    const int bytes = blockAlign * kBufferFrames;
    // Only whole blocks of the current layout are ever held, so old contents
    // need not survive a growth.
    if (buffer.size() < bytes)
        buffer.setSize(bytes);
}

CError* CWaveFile::setSamplePos(int64_t pos)
{
    // A position equal to frameCount is accepted: the next readSamples then finds no frames left
    // and reports kEndOfData.
    if (pos < 0 || pos > frameCount)
        return raiseError("@zunstr_CWaveFile_setSamplePos_BeyondEndError Changing read position (%1) beyond "
                          "available sample data (%2) is not allowed.",
                          {decimal(pos), decimal(frameCount)});
    sizeBuffer();
    // Equal bufferPos and bufferFrames mean an empty buffer, which makes the next read load from
    // the stream. While reading, framePos is the frame after the buffered block, not the next one
    // to be delivered.
    bufferFrames = 0;
    bufferPos = 0;
    framePos = pos;
    return passError(seekTo(dataPos + blockAlign * pos));
}

// Reverses each sample in place, so that convertBlock needs to know only little-endian data: the
// 24-bit bytes 12 34 56 become 56 34 12. Single-byte samples have no order and are left alone.
void CWaveFile::swapBlockToLittleEndian(uint8_t* data, uint32_t frames) noexcept
{
    const int width = physicalBits / 8;
    if (width < 2)
        return;
    const int samplesPerFrame = blockAlign / width;
    for (uint32_t f = 0; f < frames; ++f)
    {
        uint8_t* p = data + size_t(f) * size_t(blockAlign);
        for (int s = 0; s < samplesPerFrame; ++s, p += width)
            std::reverse(p, p + width);
    }
}

namespace
{

int32_t loadS24(const uint8_t* p) noexcept
{
    // Only the top byte is sign-extended before its shift, which gives the whole value its sign:
    // FF FF FF becomes -1, and 00 00 80 becomes -8388608.
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(int8_t(p[2])) << 16);
}

} // namespace

// Converts count frames from bufferPos on and stores them from index delivered in each output, so
// one request can be filled from several blocks. The caller keeps count within the buffered
// frames; a null output skips that channel.
void CWaveFile::convertBlock(double* const* channels, uint32_t delivered, uint32_t count) noexcept
{
    const size_t step = size_t(blockAlign);
    const int width = physicalBits / 8;
    const uint8_t* frames = buffer.data() + size_t(bufferPos) * step;
    for (int c = 0; c < channelCount; ++c)
    {
        double* out = channels[c];
        if (!out)
            continue;
        out += delivered;
        const uint8_t* p = frames + size_t(c) * size_t(width);
        if (isFloat)
        {
            // Samples are copied bytewise because a frame may start at an address that is not
            // aligned for float or double. Float values are passed on without scaling or clipping.
            if (width == 4)
            {
                for (uint32_t i = 0; i < count; ++i, p += step)
                {
                    float v;
                    std::memcpy(&v, p, 4);
                    out[i] = double(v);
                }
            }
            else
            {
                for (uint32_t i = 0; i < count; ++i, p += step)
                    std::memcpy(&out[i], p, 8);
            }
            continue;
        }
        switch (width)
        {
        case 1:
            if (isUnsigned8)
            {
                // Subtracting 128 moves the unsigned midpoint to zero: byte 0 gives -1.0, 128
                // gives 0.0 and 255 gives 127/128.
                for (uint32_t i = 0; i < count; ++i, p += step)
                    out[i] = double(int8_t(uint8_t(*p - 128))) * 0x1p-7;
            }
            else
            {
                for (uint32_t i = 0; i < count; ++i, p += step)
                    out[i] = double(int8_t(*p)) * 0x1p-7;
            }
            break;
        case 2:
            // Dividing by 2^15 maps -32768 to exactly -1.0, while 32767 stays just below 1.0. The
            // wider formats follow the same rule.
            for (uint32_t i = 0; i < count; ++i, p += step)
                out[i] = double(int16_t(loadU16(p, false))) * 0x1p-15;
            break;
        case 3:
            for (uint32_t i = 0; i < count; ++i, p += step)
                out[i] = double(loadS24(p)) * 0x1p-23;
            break;
        default:
            for (uint32_t i = 0; i < count; ++i, p += step)
                out[i] = double(int32_t(loadU32(p, false))) * 0x1p-31;
            break;
        }
    }
}

// Delivers up to frames frames, reloading the buffer whenever it runs empty. A null channels
// consumes the frames without converting them. On an error framesRead is not set.
CError* CWaveFile::readSamples(double* const* channels, uint32_t frames, uint32_t* framesRead)
{
    assert(frames < 0x80000000u);
    uint32_t delivered = 0;
    uint32_t wanted = frames;
    for (;;)
    {
        if (bufferPos == bufferFrames)
        {
            bufferPos = 0;
            const uint32_t n = uint32_t(std::min<int64_t>(frameCount - framePos, kBufferFrames));
            bufferFrames = n;
            // Frames already delivered are reported as a short count first; only a call that
            // delivers none gets kEndOfData. This check precedes the one for wanted, so a request
            // for 0 frames also reports the end.
            if (n == 0)
            {
                *framesRead = delivered > 0 ? delivered : kEndOfData;
                return nullptr;
            }
            if (CError* e = stream->read(buffer.data(), n * uint32_t(blockAlign)))
            {
                // Forget the block, and go back to where it starts, so that a
                // later read retries it instead of delivering stale bytes.
                bufferFrames = 0;
                deleteError(seekTo(dataPos + blockAlign * framePos));
                return passError(e);
            }
            if (!isLittleEndian)
                swapBlockToLittleEndian(buffer.data(), n);
            // Advanced only after a successful read, because the error path above needs framePos
            // to be the start of the failed block.
            framePos += n;
        }
        if (wanted == 0)
        {
            *framesRead = delivered;
            return nullptr;
        }
        const uint32_t count = std::min(wanted, bufferFrames - bufferPos);
        if (channels)
            convertBlock(channels, delivered, count);
        bufferPos += count;
        delivered += count;
        wanted -= count;
        // Done: the next block is loaded by the next call, so that its read error
        // cannot fail a request whose frames were all delivered.
        if (wanted == 0)
        {
            *framesRead = delivered;
            return nullptr;
        }
    }
}

// Uses up buffered frames first and moves the stream only for the rest. A negative count is
// treated as 0.
CError* CWaveFile::skipSamples(int32_t frames, uint32_t* framesSkipped)
{
    int64_t toSkip = frames > 0 ? frames : 0;
    uint32_t taken = 0;
    if (bufferPos < bufferFrames && toSkip > 0)
    {
        taken = uint32_t(std::min<int64_t>(toSkip, bufferFrames - bufferPos));
        bufferPos += taken;
        toSkip -= taken;
    }
    // Frames still buffered mean the request was met from memory. Otherwise the buffer is used up,
    // and moving the stream cannot leave unread frames behind in it.
    if (bufferPos < bufferFrames)
    {
        *framesSkipped = taken;
        return nullptr;
    }
    const int64_t left = frameCount - framePos;
    if (left == 0)
    {
        *framesSkipped = taken > 0 ? taken : kEndOfData;
        return nullptr;
    }
    const int64_t n = std::min(left, toSkip);
    // The stream skips at most 2^31 - 1 bytes at once.
    constexpr int64_t kPiece = int64_t(1) << 30;
    // A skip of 2.5 * 2^30 bytes is made as 2^30, 2^30 and 2^29; the last subtraction takes bytes
    // below zero and ends the loop.
    for (int64_t bytes = n * blockAlign; bytes > 0; bytes -= kPiece)
    {
        if (CError* e = stream->skip(int32_t(std::min(bytes, kPiece))))
        {
            // framePos has not moved yet, so this undoes pieces already skipped. Frames taken from
            // the buffer remain consumed.
            deleteError(seekTo(dataPos + blockAlign * framePos));
            return passError(e);
        }
    }
    framePos += n;
    *framesSkipped = taken + uint32_t(n);
    return nullptr;
}

} // namespace zun
