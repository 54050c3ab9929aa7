/*
 * Converts between the tool's 0xAARRGGBB pixel words and 8-bit RGB PNG files. Writing drops alpha
 * and hands libpng a table of row pointers, while reading uses libpng's simplified API and sets
 * alpha to 0xFF. An image that was opaque therefore comes back with the same pixels, though its
 * name becomes the path.
 */
#include "CPngFile.h"

#include <png.h>

#include <cstdio>
#include <utility>
#include <vector>

namespace zun::snapshot
{

namespace
{

// libpng reports errors by longjmp; this keeps that inside one plain function
// that holds no C++ objects with destructors.
bool writeRows(FILE* file, int width, int height, png_bytep* rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // An error in a libpng call below jumps back here with a nonzero value, so this one branch
    // cleans up for them. A null info is tested first, as nothing may be armed or freed for it.
    if (!info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::string writePng(const std::string& path, const CImage& image)
{
    // The count must match the sides exactly, or the row pointers below would run past the buffer.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height))
        return "the image of '" + image.name + "' has no pixels";
    // 0xAARRGGBB words to R, G, B bytes.
    std::vector<png_byte> bytes(image.pixels.size() * 3);
    for (size_t i = 0; i < image.pixels.size(); ++i)
    {
        const uint32_t p = image.pixels[i];
        bytes[i * 3] = png_byte(p >> 16);
        bytes[i * 3 + 1] = png_byte(p >> 8);
        bytes[i * 3 + 2] = png_byte(p);
    }
    // The rows point into bytes, which has to live until writeRows returns. At width 1000, row 2
    // starts at byte 6000.
    std::vector<png_bytep> rows(size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[size_t(y)] = bytes.data() + size_t(y) * size_t(image.width) * 3;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return "cannot write '" + path + "'";
    const bool written = writeRows(file, image.width, image.height, rows.data());
    // Closed even after a failed write. Its result matters because buffered data may reach the
    // disk only now, for instance when the disk is full.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed)
    {
        std::remove(path.c_str());
        return "writing '" + path + "' failed";
    }
    return "";
}

std::string readPng(const std::string& path, CImage& image)
{
    constexpr png_uint_32 kMaxSide = 16384;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return "cannot read '" + path + "': " + png.message;
    // Checked from the header before the buffer is allocated, which bounds it to 16384 x 16384 x 3
    // bytes, 768 MiB. The read is abandoned here, so libpng's state has to be freed by hand.
    if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide)
    {
        png_image_free(&png);
        return "'" + path + "' is not 1 to 16384 pixels a side";
    }
    // Set before the size is computed: it makes libpng convert to three bytes a pixel, which the
    // loop below counts on.
    png.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, bytes.data(), 0, nullptr))
        return "cannot read '" + path + "': " + png.message;
    // Filled apart from the caller's image, which is replaced only once reading has succeeded.
    CImage read;
    read.name = path;
    read.width = int(png.width);
    read.height = int(png.height);
    read.pixels.resize(size_t(png.width) * size_t(png.height));
    for (size_t i = 0; i < read.pixels.size(); ++i)
        read.pixels[i] = 0xFF000000u | uint32_t(bytes[i * 3]) << 16 | uint32_t(bytes[i * 3 + 1]) << 8 |
                         uint32_t(bytes[i * 3 + 2]);
    image = std::move(read);
    return "";
}

} // namespace zun::snapshot
