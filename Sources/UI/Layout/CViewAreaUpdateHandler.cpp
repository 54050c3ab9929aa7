/*
 * Writes a one-line trace of a view's total and clip rectangles when its debug flag is set, and
 * supplies a compact-size hook that succeeds without measuring.
 */
#include "UI/Layout/CViewAreaUpdateHandler.h"

#include "Core/Text/CError.h"
#include "UI/Layout/CViewArea.h"

#include <cstdio>

namespace zun
{

CError* CViewAreaUpdateHandler::handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip)
{
    if (!isDebug)
        return nullptr;
    const CString totalText = CViewArea::areaText(total).toNarrow();
    // The clip is spelled out only when layoutEqual() finds one of its four numbers different from
    // the total; otherwise the line ends in "Clip=no".
    const bool clipDiffers = !layoutEqual(clip.x, total.x) || !layoutEqual(clip.y, total.y) ||
                             !layoutEqual(clip.width, total.width) || !layoutEqual(clip.height, total.height);
    const CString clipText = clipDiffers ? CViewArea::areaText(clip).toNarrow() : CString("no");
    const CString narrowName = name.toNarrow();
    // snprintf cuts a longer line to 1023 characters and still terminates it.
    char line[1024];
    std::snprintf(line, sizeof line, "handleViewAreaUpdate \"%s\" Total=%s Clip=%s", narrowName.c_str(),
                  totalText.c_str(), clipText.c_str());
    logLine(line, true);
    return nullptr;
}

CError* CViewAreaUpdateHandler::updateCompactSize()
{
    return nullptr;
}

} // namespace zun
