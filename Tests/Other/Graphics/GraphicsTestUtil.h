// Shared helpers of the graphics tests: seeded pixels, pixman images over our
// bitmaps (the independent reference), per-channel comparison and PNG output for
// a person to look at.
#pragma once

#include "Other/Graphics/CLinearBitmap.h"
#include "Support/PngFile.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <pixman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace gfxtest
{

inline std::mt19937& rng()
{
    static std::mt19937 generator(0x1234u);
    return generator;
}

// Random bytes with 0 and 255 injected now and then.
inline uint8_t randomByte()
{
    const uint32_t r = rng()();
    if ((r & 15) == 0)
        return 0;
    if ((r & 15) == 1)
        return 255;
    return uint8_t(r >> 8);
}

// Opaque random pixels (the fourth byte 255).
inline void fillRandomOpaque(zun::CLinearBitmap& bitmap)
{
    for (uint32_t y = 0; y < bitmap.height(); ++y)
        for (uint32_t x = 0; x < bitmap.width(); ++x)
        {
            uint8_t* p = bitmap.pixels() + y * bitmap.stride() + x * 4;
            p[0] = randomByte();
            p[1] = randomByte();
            p[2] = randomByte();
            p[3] = 255;
        }
}

// A pixman view of a bitmap: its bytes red, green, blue, alpha are a8b8g8r8 on a
// little-endian machine.
struct PixmanView
{
    explicit PixmanView(zun::CLinearBitmap& bitmap)
        : image(pixman_image_create_bits(PIXMAN_a8b8g8r8, int(bitmap.width()), int(bitmap.height()),
                                         reinterpret_cast<uint32_t*>(bitmap.pixels()), int(bitmap.stride())))
    {
    }
    PixmanView(const PixmanView&) = delete;
    ~PixmanView() { pixman_image_unref(image); }
    pixman_image_t* image;
};

struct PixmanSolid
{
    PixmanSolid(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        const pixman_color_t colour{uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257),
                                    uint16_t(a * 257)};
        image = pixman_image_create_solid_fill(&colour);
    }
    PixmanSolid(const PixmanSolid&) = delete;
    ~PixmanSolid() { pixman_image_unref(image); }
    pixman_image_t* image;
};

// Largest difference of red, green and blue between two bitmaps of one size.
inline int maxChannelDiff(const zun::CLinearBitmap& a, const zun::CLinearBitmap& b, bool withAlpha = false)
{
    int worst = 0;
    for (uint32_t y = 0; y < a.height(); ++y)
        for (uint32_t x = 0; x < a.width() * 4; ++x)
        {
            if (!withAlpha && x % 4 == 3)
                continue;
            const int d = std::abs(int(a.pixels()[y * a.stride() + x]) - int(b.pixels()[y * b.stride() + x]));
            worst = d > worst ? d : worst;
        }
    return worst;
}

inline bool samePixelsOutside(const zun::CLinearBitmap& a, const zun::CLinearBitmap& b, const zun::CRectI& r)
{
    for (int32_t y = 0; y < int32_t(a.height()); ++y)
        for (int32_t x = 0; x < int32_t(a.width()); ++x)
        {
            if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
                continue;
            if (a.row(y)[x] != b.row(y)[x])
                return false;
        }
    return true;
}

inline void copyBitmap(zun::CLinearBitmap& to, const zun::CLinearBitmap& from)
{
    to.assign(from);
}

// Writes the bitmap as a PNG beside the test binary (folder "png"), for a person
// to look at; the fourth byte is not shown.
inline void writePng(const zun::CLinearBitmap& bitmap, const std::string& name)
{
    zuntest::writeBitmapPng(bitmap, name);
}

} // namespace gfxtest
