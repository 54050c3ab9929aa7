#include "UI/Windows/UIWindowsCreators.h"

#include "UI/Windows/CStdEventBridge.h"

namespace zun
{

const CCreatorEntry g_uiWindowsCreators[] = {
    creatorEntry<CStdEventBridge>("ui:ui-event-bridge"),
    kEndOfCreators,
};

} // namespace zun
