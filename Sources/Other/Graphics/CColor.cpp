/*
 * Converts colours between hue, sRGB and CIELAB and fills the 256-pixel ramp that drawing code
 * indexes. The setters here raise the change count, get the ramp from ensureRamp and overwrite all
 * its entries. setPerceptual goes through rgbToLab, scales the lightness for each entry and
 * returns through labToRgb, clamping before it packs the pixel. read and write convert between the
 * ramp and separate colour planes.
 */
#include "Other/Graphics/CColor.h"

#include "Core/Memory/CZunMemAllocator.h"
#include "Core/Streams/CInputStream.h"
#include "Core/Streams/COutputStream.h"
#include "Core/Text/CError.h"

#include <cmath>
#include <cstring>

namespace zun
{

namespace
{

// Half away from zero, kept as the low byte.
uint8_t roundByte(double v) noexcept
{
    // 2.5 becomes 3 and -2.5 becomes -3. The cast then wraps, so -3 would be stored as 253 and 256
    // as 0; callers must clamp where that matters.
    const double r = v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
    return uint8_t(int64_t(r));
}

// The straight line replaces the cube root near zero, where the root is too steep; both give about
// 0.207 at the threshold.
double labF(double t) noexcept
{
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

double labFInv(double t) noexcept
{
    // The cube is compared with labF's own threshold, so each branch undoes its counterpart there.
    const double t3 = t * t * t;
    return t3 > 0.008856 ? t3 : (t - 16.0 / 116.0) / 7.787;
}

double srgbEncode(double c) noexcept
{
    // Negative input takes the linear branch, so pow never gets a negative base.
    return (c > 0.0031308 ? 1.055 * std::pow(c, 1.0 / 2.4) - 0.055 : 12.92 * c) * 255.0;
}

} // namespace

void hueToRgb(double hue, double rgb[3]) noexcept
{
    const double h = hue < 0.0 ? 0.0 : (hue > 1.0 ? 1.0 : hue);
    const double sixH = std::floor(6.0 * h);
    // Hue 1.0 gives 6, which wraps to sector 0 with f = 0, the same red as hue 0. Hue 0.25 gives
    // 1.5, so sector 1 with f = 0.5: (0.5, 1, 0).
    const int sector = int(sixH) % 6;
    const double f = 6.0 * h - sixH;
    const double table[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
    for (int c = 0; c < 3; ++c)
        rgb[c] = table[sector][c];
}

void rgbToLab(const double rgb[3], double lab[3]) noexcept
{
    double lin[3];
    for (int c = 0; c < 3; ++c)
    {
        const double v = rgb[c] / 255.0;
        lin[c] = v > 0.04045 ? std::pow((v + 0.055) / 1.055, 2.4) : v / 12.92;
    }
    // X, Y and Z are on a scale of 0 to 100 here and 0 to 1 in labToRgb. The white point is scaled
    // to match in each, so the ratios agree.
    const double X = 41.24 * lin[0] + 35.76 * lin[1] + 18.05 * lin[2];
    const double Y = 21.26 * lin[0] + 71.52 * lin[1] + 7.22 * lin[2];
    const double Z = 1.93 * lin[0] + 11.92 * lin[1] + 95.05 * lin[2];
    const double fx = labF(X / 95.047), fy = labF(Y / 100.0), fz = labF(Z / 108.883);
    lab[0] = 116.0 * fy - 16.0;
    lab[1] = 500.0 * (fx - fy);
    lab[2] = 200.0 * (fy - fz);
}

void labToRgb(const double lab[3], double rgb[3]) noexcept
{
    const double fy = (lab[0] + 16.0) / 116.0;
    const double fx = fy + lab[1] / 500.0;
    const double fz = fy - lab[2] / 200.0;
    const double X = 0.95047 * labFInv(fx), Y = labFInv(fy), Z = 1.08883 * labFInv(fz);
    rgb[0] = srgbEncode(3.2406 * X - 1.5372 * Y - 0.4986 * Z);
    rgb[1] = srgbEncode(-0.9689 * X + 1.8758 * Y + 0.0415 * Z);
    rgb[2] = srgbEncode(0.0557 * X - 0.2040 * Y + 1.0570 * Z);
}

CColor::~CColor()
{
    if (m_ramp)
        CZunMemAllocator::free(m_ramp);
}

// Allocated once and reused by later setters and reads, so a pointer from ramp() stays valid until
// the colour is destroyed, though its contents change.
uint32_t* CColor::ensureRamp() noexcept
{
    if (!m_ramp)
        m_ramp = static_cast<uint32_t*>(CZunMemAllocator::alloc(256 * sizeof(uint32_t)));
    return m_ramp;
}

void CColor::setLinear(int red, int green, int blue) noexcept
{
    ++m_changeCount;
    uint32_t* ramp = ensureRamp();
    opacity = 1.0;
    for (int k = 0; k < 256; ++k)
    {
        // For red 200, entry 128 is 0.50196 x 200 = 100.4, stored as 100.
        const double t = k * (1.0 / 255.0);
        ramp[k] = packPixel(roundByte(t * red), roundByte(t * green), roundByte(t * blue), 255);
    }
}

void CColor::setUniform(int red, int green, int blue) noexcept
{
    ++m_changeCount;
    uint32_t* ramp = ensureRamp();
    opacity = 1.0;
    const uint32_t pixel = packPixel(uint32_t(red), uint32_t(green), uint32_t(blue), 255);
    for (int k = 0; k < 256; ++k)
        ramp[k] = pixel;
}

void CColor::setPerceptual(int red, int green, int blue, double contrast, double newOpacity,
                           double brightness) noexcept
{
    ++m_changeCount;
    uint32_t* ramp = ensureRamp();
    opacity = newOpacity;
    // The exponent is 1 at contrast 0.5, 0 at 1.0, which makes every factor 1, and 4 at 0.0.
    const double e = (2.0 - 2.0 * contrast) * (2.0 - 2.0 * contrast);
    const double rgb[3] = {double(red), double(green), double(blue)};
    double lab[3];
    rgbToLab(rgb, lab);
    const double lightness = lab[0] + brightness;
    for (int k = 0; k < 256; ++k)
    {
        // Entries 0 to 7 share the value of entry 8, so the base never drops below 8/255.
        const double f = std::pow((k < 8 ? 8 : k) / 255.0, e);
        // Only the lightness is scaled. With a* and b* kept, dark entries can fall outside sRGB,
        // hence the clamp below.
        const double scaled[3] = {f * lightness, lab[1], lab[2]};
        double out[3];
        labToRgb(scaled, out);
        uint8_t bytes[3];
        for (int c = 0; c < 3; ++c)
        {
            double v = out[c] / 255.0;
            if (!(v >= 0.0)) // also not a number
                v = 0.0;
            else if (v > 1.0)
                v = 1.0;
            bytes[c] = roundByte(v * 255.0);
        }
        ramp[k] = packPixel(bytes[0], bytes[1], bytes[2], 255);
    }
}

CError* CColor::read(CInputStream& stream)
{
    uint8_t raw[8];
    if (CError* e = stream.read(raw, 8))
        return passError(e);
    // The opacity is stored low byte first, so building it from raw[7] down gives the same value
    // on any byte order.
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | raw[i];
    std::memcpy(&opacity, &bits, 8);
    uint8_t planes[768];
    if (CError* e = stream.read(planes, 768))
        return passError(e);
    // The ramp is touched only once both reads have succeeded.
    uint32_t* ramp = ensureRamp();
    for (int k = 0; k < 256; ++k)
        ramp[k] = packPixel(planes[k], planes[256 + k], planes[512 + k], 255);
    return nullptr;
}

CError* CColor::write(COutputStream& stream) const
{
    uint8_t block[kStreamBytes];
    uint64_t bits;
    std::memcpy(&bits, &opacity, 8);
    for (int i = 0; i < 8; ++i)
        block[i] = uint8_t(bits >> (8 * i));
    for (int k = 0; k < 256; ++k)
    {
        // Copying the word to bytes matches packPixel's memory order, so px[0] is red on any
        // platform. Alpha is not stored, as read sets it to 255.
        uint8_t px[4];
        std::memcpy(px, &m_ramp[k], 4);
        block[8 + k] = px[0];
        block[8 + 256 + k] = px[1];
        block[8 + 512 + k] = px[2];
    }
    if (CError* e = stream.write(block, 8))
        return passError(e);
    if (CError* e = stream.write(block + 8, 768))
        return passError(e);
    return nullptr;
}

} // namespace zun
