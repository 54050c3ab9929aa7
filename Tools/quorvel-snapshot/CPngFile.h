// Images as 8-bit RGB PNG through libpng. Build-time tool code only.
#pragma once

#include "CEditorHarness.h"

#include <string>

namespace zun::snapshot
{

// "" or what went wrong; the file is removed when writing fails.
[[nodiscard]] std::string writePng(const std::string& path, const CImage& image);
// Any PNG libpng reads, as opaque 0xFFRRGGBB pixels; at most 16384 pixels a
// side. "" or what went wrong (image untouched then).
[[nodiscard]] std::string readPng(const std::string& path, CImage& image);

} // namespace zun::snapshot
