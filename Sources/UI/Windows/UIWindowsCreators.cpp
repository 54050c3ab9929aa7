#include "UI/Windows/UIWindowsCreators.h"

#include "UI/Windows/CStdEventBridge.h"
#include "UI/Windows/CURLOpener.h"

namespace zun
{

const CCreatorEntry g_uiWindowsCreators[] = {
    creatorEntry<CStdEventBridge>("ui:ui-event-bridge"),
    creatorEntry<CURLOpener>("ui:url-opener"),
    kEndOfCreators,
};

} // namespace zun
