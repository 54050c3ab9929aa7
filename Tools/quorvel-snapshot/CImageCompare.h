// Snapshots against reviewed golden images. Builds with other compilers or
// optimisation round a little differently (anti-aliased edges, blended
// gradients), so a match allows a few levels per channel on every pixel and
// more than that on a small share of them only.
#pragma once

#include "CEditorHarness.h"

#include <cstddef>
#include <string>

namespace zun::snapshot
{

struct CTolerance
{
    int channelLevels = 6;  // a pixel is off when one of R, G, B differs by more
    double offShare = 1e-4; // of the golden's pixels, that may be off: small
                            // enough that a band's point drawn elsewhere fails
};

struct CImageDifference
{
    bool sameSize = false;
    size_t pixelCount = 0; // the golden's
    size_t offPixels = 0;  // beyond the tolerance's levels
    size_t allowedOff = 0;
    int worstChannel = 0; // the largest difference of one channel, 0-255
    // The golden dimmed to grey, pixels off in red and smaller differences in
    // blue; empty when the sizes differ.
    CImage picture;
    bool matches() const noexcept { return sameSize && offPixels <= allowedOff; }
};

// Alpha is ignored: snapshots are written as RGB.
CImageDifference compareImages(const CImage& golden, const CImage& actual, const CTolerance& tolerance = {});

// One snap against DIR/snap.file. The snap itself is already written to
// outDir (by the run); on a mismatch the difference picture goes beside it as
// NAME.diff.png. "" when it matches, else the message to show: the golden, the
// pixels off, the worst channel and where the actual and difference images are.
[[nodiscard]] std::string checkGolden(const std::string& goldenDir, const std::string& outDir,
                                      const std::string& file, const CImage& actual,
                                      const CTolerance& tolerance = {});

} // namespace zun::snapshot
