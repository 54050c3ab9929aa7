// Runs a parsed script on a fresh headless editor and collects (and optionally
// writes) its snapshots. Two runs of one script must give the same pixels; the
// comparison says where they differ. Main thread only.
#pragma once

#include "CEditorHarness.h"
#include "CSnapshotScript.h"

#include <string>
#include <vector>

namespace zun::snapshot
{

struct CSnap
{
    std::string file; // NAME.png for the window, NAME-popupN.png for popups
    CImage image;
};

struct CRunResult
{
    std::vector<CSnap> snaps;
    std::string error; // "line N: STEP: what", or the editor's own error
    bool ok() const noexcept { return error.empty(); }
};

// outDir empty: nothing is written.
[[nodiscard]] CRunResult runSnapshotScript(const std::vector<CStep>& steps, const CEditorOptions& options,
                                           const std::string& outDir);

// "" when the runs have the same snapshots in every pixel, else where they first
// differ and in how many pixels.
std::string compareRuns(const CRunResult& first, const CRunResult& second);

} // namespace zun::snapshot
