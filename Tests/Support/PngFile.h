// PNG files beside a test binary (its ZUN_TEST_PNG_DIR), for a person to look
// at. The binary links cairo; the fourth byte of a pixel is not shown.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace zuntest
{

// `rgb(x, y)` gives the pixel as 0xRRGGBB.
template <class Rgb>
void writePng(int width, int height, Rgb rgb, const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(ZUN_TEST_PNG_DIR);
    std::filesystem::create_directories(folder);
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
    std::vector<uint8_t> bytes(size_t(stride) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const uint32_t word = rgb(x, y);
            std::memcpy(bytes.data() + size_t(y) * size_t(stride) + size_t(x) * 4, &word, 4);
        }
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(bytes.data(), CAIRO_FORMAT_RGB24, width, height, stride);
    const std::string path = (folder / (name + ".png")).string();
    EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
    cairo_surface_destroy(surface);
}

// A bitmap whose rows hold R, G, B and a fourth byte per pixel.
template <class Bitmap>
void writeBitmapPng(const Bitmap& bitmap, const std::string& name)
{
    writePng(
        int(bitmap.width()), int(bitmap.height()),
        [&](int x, int y)
        {
            const uint8_t* p = bitmap.pixels() + size_t(y) * bitmap.stride() + size_t(x) * 4;
            return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        },
        name);
}

} // namespace zuntest
