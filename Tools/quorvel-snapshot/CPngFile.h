// Writes an image as an 8-bit RGB PNG through libpng. Build-time tool code only.
#pragma once

#include "CEditorHarness.h"

#include <string>

namespace zun::snapshot
{

// "" or what went wrong; the file is removed when writing fails.
[[nodiscard]] std::string writePng(const std::string& path, const CImage& image);

} // namespace zun::snapshot
