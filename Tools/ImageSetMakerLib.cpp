/*
 * Builds an image set from colon-separated text items. makeImageSet takes them in order: a range
 * item gives a name to a span of image indices, an image item loads a PNG and appends it as a
 * layer of the image at its index, so layers stack in item order. split and parseInt check the
 * fields, readPng delivers RGBA bytes, and these are repacked for the layer's kind. The first bad
 * item or unreadable file ends the run with false and a message; what earlier items added stays in
 * the set.
 */
#include "ImageSetMaker.h"

#include "Other/Graphics/CImage.h"
#include "Other/Graphics/CImageLayer.h"
#include "Other/Graphics/CImageSet.h"

#include <png.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace imagesetmaker
{

namespace
{

constexpr double kScale = 2.0;
constexpr int kMaxSide = 8192;

// The last field takes the rest of the text, separators included, so with eight fields a path such
// as C:/a.png in the last place keeps its colon.
std::vector<std::string> split(const std::string& text, char separator, size_t maxFields)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (fields.size() + 1 < maxFields)
    {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos)
            break;
        fields.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    fields.push_back(text.substr(start));
    return fields;
}

// The whole text must be a number: "12x" stops at the x and fails. out may be written even when
// the result is false.
bool parseInt(const std::string& text, long lo, long hi, long& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == 0 && out >= lo && out <= hi;
}

// Straight (not premultiplied) RGBA pixels of a PNG.
bool readPng(const std::string& path, std::vector<uint8_t>& rgba, int& width, int& height, std::string& error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
    {
        error = "cannot read '" + path + "': " + image.message;
        return false;
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide)
    {
        // A successful begin leaves libpng state in image, and no finish call follows on this path
        // to release it.
        png_image_free(&image);
        error = "'" + path + "' is empty or larger than 8192 pixels a side";
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
    {
        error = "cannot decode '" + path + "': " + image.message;
        png_image_free(&image);
        return false;
    }
    width = int(image.width);
    height = int(image.height);
    return true;
}

} // namespace

bool makeImageSet(const std::vector<std::string>& items, zun::CImageSet& set, std::string& error)
{
    for (const std::string& item : items)
    {
        if (item.rfind("range:", 0) == 0)
        {
            const std::vector<std::string> f = split(item, ':', 4);
            long first, last;
            if (f.size() != 4 || !parseInt(f[2], 0, UINT_MAX, first) ||
                !parseInt(f[3], first, UINT_MAX, last))
            {
                error = "bad range item '" + item + "'";
                return false;
            }
            set.setRange(zun::CString(f[1].c_str()), {uint32_t(first), uint32_t(last)});
            continue;
        }
        const std::vector<std::string> f = split(item, ':', 8);
        long index, kind, colour, offsetX, offsetY, align;
        if (f.size() != 8 || f[0] != "image" || !parseInt(f[1], 0, zun::CImageSet::kMaxImageIndex, index) ||
            !parseInt(f[2], 1, 4, kind) || kind == 3 || !parseInt(f[3], 0, 255, colour) ||
            !parseInt(f[4], -32768, 32767, offsetX) || !parseInt(f[5], -32768, 32767, offsetY) ||
            !parseInt(f[6], 0, 15, align) || f[7].empty())
        {
            error = "bad item '" + item + "'";
            return false;
        }
        std::vector<uint8_t> rgba;
        int width = 0, height = 0;
        if (!readPng(f[7], rgba, width, height, error))
            return false;
        // kind is also the bytes per pixel: 1 stores alpha, 2 stores red as the value plus alpha,
        // 4 stores blue, green, red, alpha. A 10 x 4 picture of kind 2 takes 80 bytes.
        std::vector<uint8_t> pixels(size_t(width) * size_t(height) * size_t(kind));
        for (size_t i = 0, n = size_t(width) * size_t(height); i < n; ++i)
        {
            const uint8_t* s = rgba.data() + 4 * i;
            uint8_t* d = pixels.data() + size_t(kind) * i;
            if (kind == 1)
                d[0] = s[3];
            else if (kind == 2)
            {
                d[0] = s[0];
                d[1] = s[3];
            }
            else
            {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                d[3] = s[3];
            }
        }
        auto layer = std::make_unique<zun::CImageLayer>();
        layer->init(int32_t(colour), width, height, int32_t(offsetX), int32_t(offsetY), 0, 0, int32_t(align),
                    int32_t(kind), -1, pixels.data(), int32_t(kind * 8), kScale, 0.0);
        // The int cast holds: the largest layer is 8192 x 8192 x 4 = 268435456 bytes.
        layer->data.setSize(int(pixels.size()));
        std::memcpy(layer->data.data(), pixels.data(), pixels.size());
        // The first layer for an index creates its image; later items with that index find it and
        // add to it.
        zun::CImage* image = set.image(int(index));
        if (!image)
        {
            image = new zun::CImage;
            set.setImage(int32_t(index), image);
        }
        image->addLayer(layer.release());
    }
    return true;
}

} // namespace imagesetmaker
