// The snapshot tool's script: one step a line, '#' starts a comment. Parsing
// takes any bytes and never fails other than with an error naming the line and
// the step; running the steps is the runner's.
//
//   move X Y | move PATH         pointer to global points, or a view's centre
//   press [B] | release [B]      Cocoa button number 0-4 (default 0)
//   drag X Y | drag PATH         a move with the button held
//   wheel DY                     one wheel event
//   key CODE [down|up]           a virtual key number or name; both when no direction
//   type TEXT                    the rest of the line, as typed characters
//   open PATH                    clicks the view at PATH (a popup's opener)
//   ticks N | blocks N           render ticks or audio blocks
//   snap NAME.png                writes the window and every open popup
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zun::snapshot
{

enum class CStepKind
{
    kMove,
    kPress,
    kRelease,
    kDrag,
    kWheel,
    kKey,
    kType,
    kOpen,
    kTicks,
    kBlocks,
    kSnap,
};

struct CStep
{
    CStepKind kind = CStepKind::kTicks;
    int line = 0;
    std::string text; // the path, typed text or file name
    double x = 0.0;   // move and drag without a path; wheel's delta in x
    double y = 0.0;
    int number = 0;       // button, key code or count
    int keyDirection = 0; // key: 0 both, 1 down, -1 up
    bool atPath = false;  // move and drag: text is a view's path
};

// Bounds that keep a script's run finite.
inline constexpr int kMaxCount = 100000;
inline constexpr double kMaxCoordinate = 100000.0;
inline constexpr size_t kMaxTextLength = 4096;

struct CScriptResult
{
    std::vector<CStep> steps;
    std::string error; // "line N: STEP: what"; empty when the script parsed
    bool ok() const noexcept { return error.empty(); }
};

[[nodiscard]] CScriptResult parseSnapshotScript(std::string_view text);

// A snap's file name: letters, digits, '.', '_' and '-', ending ".png", never
// starting with '.', so that it stays inside the output folder.
bool isSafeSnapName(std::string_view name) noexcept;
// "ui.main-window.x": dot-separated object names of letters, digits, '_' and '-'.
bool isObjectPath(std::string_view path) noexcept;

} // namespace zun::snapshot
