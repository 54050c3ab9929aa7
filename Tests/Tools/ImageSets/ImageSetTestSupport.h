// Shared by the image-set tests: the set names, range look-up, the payload of a
// set, and the contact sheets (PNG files for a person to look at).
#pragma once

#include "Core/Containers/CBuffer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zun
{
class CFont;
class CImageSet;
struct CImageRange;
} // namespace zun

namespace istest
{

inline constexpr const char* kSetNames[] = {
    "autoscroll",   "brelmont",     "button",  "buttonab",   "checkbox",    "colorpicker", "csurface",
    "csurfacebg2",  "csurfacebg2b", "editbox", "framedecor", "framex1",     "framex2",     "groupcaption",
    "instancename", "knob3",        "knob4",   "knoblabels", "multichange", "popup",       "popup2",
    "ruler",        "scroller",     "shadow",  "shadowhard", "shadowknob",  "statusbar",   "texture"};

const zun::CImageRange* findRange(const zun::CImageSet& set, const char* name);

// The unpacked payload of the set's stream form.
std::vector<uint8_t> payloadOf(zun::CImageSet& set);

// Writes <folder>/sets-<scale>.png; returns its path, or "" on failure.
std::string writeContactSheet(const std::vector<std::pair<std::string, const zun::CImageSet*>>& sets,
                              const zun::CFont& font, double scale, const std::string& folder);

// Frames at three sizes, buttons in every state and knobs at 0, 25, 50, 75 and
// 100 %, at 1.0 and 2.0; writes <folder>/controls.png.
std::string writeControlSheet(const zun::CImageSet& button, const zun::CImageSet& frame,
                              const zun::CImageSet& knob3, const zun::CImageSet& knob4,
                              const zun::CFont& font, const std::string& folder);

} // namespace istest
