#include "UI/Windows/UIWindowsCreators.h"

#include "UI/Windows/CGlobalSettings.h"
#include "UI/Windows/CIntervalTimer.h"
#include "UI/Windows/CStdEventBridge.h"
#include "UI/Windows/CURLOpener.h"
#include "UI/Windows/CUpdateTimer.h"
#include "UI/Windows/CUpdateTimerGroup.h"
#include "UI/Windows/CWindowCloser.h"
#include "UI/Windows/CWindowOpener.h"
#include "UI/Windows/CWindowRenderer.h"
#include "UI/Windows/CWindowResizer.h"
#include "UI/Windows/CWindowSharedData.h"

namespace zun
{

const CCreatorEntry g_uiWindowsCreators[] = {
    creatorEntry<CStdEventBridge>("ui:ui-event-bridge"),
    creatorEntry<CURLOpener>("ui:url-opener"),
    creatorEntry<CUpdateTimer>("ui:update-timer"),
    creatorEntry<CUpdateTimerGroup>("ui:update-timer-group"),
    creatorEntry<CIntervalTimer>("ui:interval-timer"),
    creatorEntry<CGlobalSettings>("ui:global-settings"),
    creatorEntry<CWindowSharedData>("ui:window-shared-data"),
    creatorEntry<CWindowRenderer>("ui:window-renderer"),
    creatorEntry<CWindowOpener>("ui:window-opener"),
    creatorEntry<CWindowCloser>("ui:window-closer"),
    creatorEntry<CWindowResizer>("ui:window-resizer"),
    kEndOfCreators,
};

} // namespace zun
