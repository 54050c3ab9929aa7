// Draws an image set from a readable description (Gfx/Imagesets/<name>.xml), in
// the XML compiler's dialect and read with its parser.
//
// Sizes and positions are in design units; every layer is drawn for backing
// scale 2.0 (two pixels per unit) and stored raw. Shapes are filled at four times
// that raster and reduced with the Lanczos resampler; each reduced pixel is then
// held within the range of its own 4 x 4 source block, so flat areas keep their
// exact value and hard edges do not ring. Noise, text and the colour picker's
// closed forms are drawn on the 2.0 raster after the reduction.
//
// <imageset>
//   <range name first last/>
//   <image index width height>                    one picture
//     <layer colour kind align tint rotate> shapes </layer>   (one or two layers)
//   </image>
//   <frame first corner radius border bevel fill rim light dark colour alpha
//          shadow inset texture-seed texture-amount range/>   nine parts: images
//          first + 0..8 (bottom, left, right, top edge, four units long and
//          uniform along their tiling axis; bottom-left, bottom-right, top-left,
//          top-right corner; the centre, a noise tile when textured). Every part
//          meets the centre with the fill value.
//   <sequence first count width height from to range> layers </sequence>
//          count frames rotated clockwise from `from` to `to` degrees about the
//          centre (layers with rotate="0" stay put)
// Shapes (value 0..255 and alpha 0..255 on each; angles in degrees,
// anticlockwise from the right; repeat="n" [step="deg"] draws a shape n times,
// each turned clockwise by step, 360 / n by default; an arc with sweep="1" in a
// sequence grows clockwise by the frame's angle):
//   rect x y w h; roundrect x y w h r; disc cx cy r; ring cx cy r w;
//   arc cx cy r w from to; polygon points; polyline points width (at most 2);
//   linear x y w h v0 v1 vertical; radial cx cy r v0 v1; blur radius;
//   noise seed cell amount; text x y font text anchor; satval; huestrip
// Kind-2 layers store (value, alpha); kind-4 layers store the value times the
// layer's tint (r,g,b) as blue, green, red, alpha, except for satval and huestrip,
// which are colours of their own.
#pragma once

#include <string>
#include <string_view>

namespace zun
{
class CImageSet;
}

namespace imagesetmaker
{

// Bounds on the work one description may ask for. The defaults hold every set
// we draw; a fuzzer passes smaller ones.
struct DrawLimits
{
    int maxSide = 512;    // units of an image's width or height
    int maxFrames = 1000; // frames of one sequence
    int maxRepeat = 720;  // copies of one repeated shape
};

// Draws the description into the (empty) set. Fonts named by text shapes are read
// from fontDir. False with "<file>:<line>: error: <message>" for a description
// that cannot be drawn: unknown element or attribute, missing attribute, bad
// number, duplicate image, a range naming an image the description does not draw.
bool drawImageSet(std::string_view text, std::string_view fileName, const std::string& fontDir,
                  zun::CImageSet& set, std::string& error, const DrawLimits& limits = {});

bool drawImageSetFile(const std::string& path, const std::string& fontDir, zun::CImageSet& set,
                      std::string& error);

} // namespace imagesetmaker
