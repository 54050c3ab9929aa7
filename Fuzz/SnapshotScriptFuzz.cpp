// The snapshot tool's script parser on any bytes: it never crashes, and what it
// accepts keeps the bounds the runner relies on.
#include "CSnapshotScript.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace zun::snapshot;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The view carries the length, so zero bytes inside the input reach the parser too.
    const CScriptResult r = parseSnapshotScript(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!r.ok())
    {
        // A rejected script must come back with a message starting with "line " and no steps, so
        // that nothing read before the error can be run. rfind at position 0 tests the prefix
        // alone.
        if (r.error.rfind("line ", 0) != 0 || !r.steps.empty())
            std::abort();
        return 0;
    }
    for (const CStep& s : r.steps)
    {
        // Steps of every kind are held to the coordinate bound. The finite tests come first
        // because a NaN compares false with the bound and would pass.
        if (!std::isfinite(s.x) || !std::isfinite(s.y) || std::fabs(s.x) > kMaxCoordinate ||
            std::fabs(s.y) > kMaxCoordinate)
            std::abort();
        switch (s.kind)
        {
        case CStepKind::kTicks:
        case CStepKind::kBlocks:
            if (s.number < 1 || s.number > kMaxCount)
                std::abort();
            break;
        case CStepKind::kPress:
        case CStepKind::kRelease:
            if (s.number < 0 || s.number > 4)
                std::abort();
            break;
        case CStepKind::kSnap:
            if (!isSafeSnapName(s.text) || s.text.find('/') != std::string::npos)
                std::abort();
            break;
        case CStepKind::kOpen:
            if (!isObjectPath(s.text))
                std::abort();
            break;
        case CStepKind::kType:
            if (s.text.empty() || s.text.size() > kMaxTextLength)
                std::abort();
            break;
        // Other kinds have only their coordinates checked.
        default: break;
        }
    }
    return 0;
}
