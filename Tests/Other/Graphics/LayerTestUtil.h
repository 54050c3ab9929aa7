// Raw test layers and the reference drawing of raw pixels, written from the
// pixel-kind and run-kind rules without the encoded rows.
#pragma once

#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CLinearBitmap.h"
#include "GraphicsTestUtil.h"

#include <vector>

namespace gfxtest
{

// Raw pixels of one kind: stretches of transparent, translucent, one-colour
// opaque and varying opaque pixels, and a fully transparent row. Alphas avoid
// the values that the encoder rounds (1..3, 254), so that they can be compared
// with other renderers as they are.
inline std::vector<uint8_t> makeRawLayer(int kind, int width, int height)
{
    std::vector<uint8_t> raw(size_t(width) * height * kind);
    for (int y = 0; y < height; ++y)
    {
        int x = 0;
        while (x < width)
        {
            const int stretch = 1 + int(rng()() % 40);
            const int what = (y == 2) ? 0 : int(rng()() % 4);
            const uint8_t one[4] = {randomByte(), randomByte(), randomByte(), 255};
            for (int i = 0; i < stretch && x < width; ++i, ++x)
            {
                uint8_t* p = raw.data() + (size_t(y) * width + x) * kind;
                uint8_t alpha = what == 0 ? 0 : what == 1 ? uint8_t(4 + rng()() % 250) : 255;
                for (int c = 0; c < kind; ++c)
                    p[c] = what == 2 ? one[c] : randomByte();
                p[kind == 1 ? 0 : kind == 2 ? 1 : 3] = alpha;
            }
        }
    }
    return raw;
}

inline int alphaOf(const uint8_t* p, int kind)
{
    return p[kind == 1 ? 0 : kind == 2 ? 1 : 3];
}

inline int classOf(int alpha)
{
    return alpha < 4 ? 0 : alpha < 254 ? 1 : 2;
}

// The source word of a raw pixel: ramp entry 255, ramp[value], or red, green,
// blue (from the stored blue, green, red) and alpha.
inline uint32_t sourceWord(const uint8_t* p, int kind, const uint32_t* ramp)
{
    if (kind == 1)
        return ramp[255];
    if (kind == 2)
        return ramp[p[0]];
    return zun::packPixel(p[2], p[1], p[0], p[3]);
}

inline void floorBlendRef(uint8_t* d, uint32_t s, int64_t w, int n)
{
    for (int c = 0; c < 3; ++c)
    {
        const int64_t sc = (s >> (8 * c)) & 255;
        const int64_t diff = (sc - d[c]) * w;
        // floor division by 2^n, written without a shift
        int64_t q = diff / (int64_t(1) << n);
        if (diff % (int64_t(1) << n) != 0 && diff < 0)
            --q;
        d[c] = uint8_t(d[c] + q);
    }
}

inline void roundBlendRef(uint8_t* d, uint32_t s, int o)
{
    for (int c = 0; c < 4; ++c)
    {
        const int sc = (s >> (8 * c)) & 255;
        const int diff = (sc - d[c]) * o + 16384;
        int q = diff / 32768;
        if (diff % 32768 != 0 && diff < 0)
            --q;
        int v = d[c] + q;
        d[c] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// Draws raw pixels of a layer at (left, top) inside clip, by the rules of the
// record: o is the record's opacity.
inline void referenceDraw(zun::CLinearBitmap& bitmap, const std::vector<uint8_t>& raw, int kind, int width,
                          int height, int left, int top, const zun::CRectI& clip, int o, const uint32_t* ramp)
{
    const bool translucent = o < 32640;
    for (int y = 0; y < height; ++y)
    {
        // Opaque runs of one colour (split at the longest run) draw as run kind 3.
        std::vector<bool> oneColour(size_t(width), false);
        for (int x = 0; x < width;)
        {
            const uint8_t* p = raw.data() + (size_t(y) * width + x) * kind;
            const int cls = classOf(alphaOf(p, kind));
            int end = x;
            bool same = true;
            while (end < width && end - x < 8191 &&
                   classOf(alphaOf(raw.data() + (size_t(y) * width + end) * kind, kind)) == cls)
            {
                const uint8_t* q = raw.data() + (size_t(y) * width + end) * kind;
                if (kind == 2 && q[0] != p[0])
                    same = false;
                if (kind == 4 && (q[0] != p[0] || q[1] != p[1] || q[2] != p[2]))
                    same = false;
                ++end;
            }
            for (int i = x; i < end; ++i)
                oneColour[size_t(i)] = cls == 2 && same;
            x = end;
        }
        for (int x = 0; x < width; ++x)
        {
            const int dx = left + x, dy = top + y;
            if (dx < clip.x || dx >= clip.x + clip.width || dy < clip.y || dy >= clip.y + clip.height)
                continue;
            const uint8_t* p = raw.data() + (size_t(y) * width + x) * kind;
            const int alpha = alphaOf(p, kind);
            const int cls = classOf(alpha);
            if (cls == 0)
                continue;
            uint8_t* d = bitmap.pixels() + size_t(dy) * bitmap.stride() + size_t(dx) * 4;
            const uint32_t s = sourceWord(p, kind, ramp);
            if (kind == 1)
            {
                if (cls == 1)
                    translucent ? floorBlendRef(d, s, int64_t(alpha) * o, 23) : floorBlendRef(d, s, alpha, 8);
                else if (translucent)
                    floorBlendRef(d, s, o, 15);
                else
                    std::memcpy(d, &s, 4);
            }
            else if (kind == 2)
            {
                if (cls == 1)
                    translucent ? roundBlendRef(d, s, alpha * (o >> 8)) : floorBlendRef(d, s, alpha, 8);
                else if (!translucent)
                    std::memcpy(d, &s, 4);
                else if (oneColour[size_t(x)])
                    floorBlendRef(d, s, o, 15);
                else
                    roundBlendRef(d, s, o);
            }
            else
            {
                if (cls == 1)
                    roundBlendRef(d, s, translucent ? alpha * (o >> 8) : alpha * 128);
                else
                {
                    const uint32_t opaque = s | 0xFF000000u;
                    if (translucent)
                        roundBlendRef(d, opaque, o);
                    else
                        std::memcpy(d, &opaque, 4);
                }
            }
        }
    }
}

// A raw layer of kind 1, 2 or 4 with the given geometry, built and encoded.
inline void buildLayer(zun::CImageLayer& layer, const std::vector<uint8_t>& raw, int kind, int width,
                       int height, int offsetX, int offsetY, double scale = 2.0)
{
    layer.init(0, width, height, offsetX, offsetY, 0, 0, 0, kind, -1, raw.data(), kind * 8, scale, 0.0);
    layer.data.setSize(int(raw.size()));
    if (!raw.empty())
        std::memcpy(layer.data.data(), raw.data(), raw.size());
}

} // namespace gfxtest
