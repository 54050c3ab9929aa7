/*
 * Connects the tag names used to create panels with the classes that implement them, in one
 * constant table that other code reads through the header's declaration.
 */
#include "UI/Controls/Panels/UIPanelsCreators.h"

#include "UI/Controls/Panels/CCaption.h"
#include "UI/Controls/Panels/CColorFill.h"
#include "UI/Controls/Panels/CFilePathEntry.h"
#include "UI/Controls/Panels/CFrame.h"
#include "UI/Controls/Panels/CFrameBand.h"
#include "UI/Controls/Panels/CGradientBase.h"
#include "UI/Controls/Panels/CGroupLabel.h"
#include "UI/Controls/Panels/CLastCheckDate.h"
#include "UI/Controls/Panels/CMouseMoveNotifier.h"
#include "UI/Controls/Panels/CPicture.h"
#include "UI/Controls/Panels/CProgressBar.h"
#include "UI/Controls/Panels/CSpotlightBase.h"
#include "UI/Controls/Panels/CStatusLineController.h"
#include "UI/Controls/Panels/CWinDrag.h"
#include "UI/Controls/Panels/CWinErrorMessage.h"

namespace zun
{

// The header declares the array without a size, so a reader has to stop at kEndOfCreators; new
// entries belong before it. Two tags may share a class, as "ui:frame-base" and "ui:shadow" do.
// Tags are plain text used elsewhere: CProgressBar::create asks for "ui:progress-bar", so renaming
// that entry alone would break it.
const CCreatorEntry g_uiPanelsCreators[] = {
    creatorEntry<CFrame>("ui:frame-base"),
    creatorEntry<CFrame>("ui:shadow"),
    creatorEntry<CPicture>("ui:picture"),
    creatorEntry<CCaption>("ui:caption"),
    creatorEntry<CColorFill>("ui:color-fill"),
    creatorEntry<CGradientBase>("ui:gradient-base"),
    creatorEntry<CFrameBand>("ui:frame-band"),
    creatorEntry<CSpotlightBase>("ui:spotlight-base"),
    creatorEntry<CStatusLineController>("ui:status-line-controller"),
    creatorEntry<CWinDrag>("ui:window-drag"),
    creatorEntry<CWinErrorMessage>("ui:win-error-message"),
    creatorEntry<CFilePathEntry>("ui:file-path-entry"),
    creatorEntry<CGroupLabel>("ui:group-label"),
    creatorEntry<CLastCheckDate>("ui:last-check-date"),
    creatorEntry<CMouseMoveNotifier>("ui:mouse-move-notifier"),
    creatorEntry<CProgressBar>("ui:progress-bar"),
    kEndOfCreators,
};

} // namespace zun
