/*
 * Decides whether a freshly drawn snapshot still looks like its stored golden PNG and puts the
 * verdict into words. The golden is read from disk, both images are walked pixel by pixel, and the
 * counts and the difference picture from that walk feed either an empty string or a message. The
 * picture is written to disk only on a mismatch of equal-sized images.
 */
#include "CImageCompare.h"

#include "CPngFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zun::snapshot
{

namespace
{

int channel(uint32_t pixel, int shift)
{
    return int(pixel >> shift & 0xFFu);
}

std::string sizeText(const CImage& image)
{
    return std::to_string(image.width) + " x " + std::to_string(image.height);
}

} // namespace

CImageDifference compareImages(const CImage& golden, const CImage& actual, const CTolerance& tolerance)
{
    CImageDifference d;
    d.pixelCount = golden.pixels.size();
    // Rounded down: 1000 x 600 gives 600000 pixels and 60 allowed, while 9900 pixels give 0.99 and
    // so none.
    d.allowedOff = size_t(std::floor(double(d.pixelCount) * tolerance.offShare));
    // The pixel counts are compared as well as the sides, because the loop below indexes both
    // arrays by the golden's count.
    d.sameSize = golden.width == actual.width && golden.height == actual.height &&
                 golden.pixels.size() == actual.pixels.size();
    if (!d.sameSize)
        return d;
    d.picture.name = "difference";
    d.picture.width = golden.width;
    d.picture.height = golden.height;
    d.picture.pixels.resize(d.pixelCount);
    for (size_t i = 0; i < d.pixelCount; ++i)
    {
        const uint32_t a = golden.pixels[i], b = actual.pixels[i];
        int worst = 0;
        for (const int shift : {16, 8, 0})
            worst = std::max(worst, std::abs(channel(a, shift) - channel(b, shift)));
        d.worstChannel = std::max(d.worstChannel, worst);
        // Dividing the sum by 12 is the mean at a quarter brightness: white gives 765 / 12 = 63,
        // so the red and blue marks stand out.
        const uint32_t grey = uint32_t((channel(a, 16) + channel(a, 8) + channel(a, 0)) / 12);
        uint32_t shown = 0xFF000000u | grey << 16 | grey << 8 | grey;
        // Strictly more: with 6 levels, a difference of 6 is shown blue and 7 counts as off.
        if (worst > tolerance.channelLevels)
        {
            ++d.offPixels;
            shown = 0xFFFF0000u;
        }
        else if (worst > 0)
            shown = 0xFF000000u | grey << 16 | grey << 8 | 0xC0u;
        d.picture.pixels[i] = shown;
    }
    return d;
}

std::string checkGolden(const std::string& goldenDir, const std::string& outDir, const std::string& file,
                        const CImage& actual, const CTolerance& tolerance)
{
    const std::string goldenPath = goldenDir + "/" + file;
    const std::string actualPath = outDir + "/" + file;
    CImage golden;
    if (std::string e = readPng(goldenPath, golden); !e.empty())
        return file + ": no golden image (" + e + "); the actual image is " + actualPath +
               ", review it and make the golden with --update";
    const CImageDifference d = compareImages(golden, actual, tolerance);
    if (!d.sameSize)
        return file + ": the actual image " + actualPath + " is " + sizeText(actual) + ", the golden " +
               goldenPath + " " + sizeText(golden);
    if (d.matches())
        return "";
    // "main.png" becomes "main", then "main.diff.png".
    const std::string stem = file.size() > 4 ? file.substr(0, file.size() - 4) : file;
    const std::string picturePath = outDir + "/" + stem + ".diff.png";
    std::string where = "difference image " + picturePath;
    // A failed write only changes the end of the message; the mismatch is still reported.
    if (std::string e = writePng(picturePath, d.picture); !e.empty())
        where = "no difference image: " + e;
    char share[32];
    // The count is not zero here, since a mismatch of equal sizes needs at least one pixel off.
    std::snprintf(share, sizeof share, "%.3f", 100.0 * double(d.offPixels) / double(d.pixelCount));
    return file + ": " + std::to_string(d.offPixels) + " of " + std::to_string(d.pixelCount) + " pixels (" +
           share + " %) differ from the golden " + goldenPath + " by more than " +
           std::to_string(tolerance.channelLevels) + " levels (at most " + std::to_string(d.allowedOff) +
           " may); the worst channel differs by " + std::to_string(d.worstChannel) + ". Actual image " +
           actualPath + ", " + where;
}

} // namespace zun::snapshot
