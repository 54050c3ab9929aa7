/*
 * Picks the desktop's chooser: the portal back end, handed the loop and the parent resolver.
 */
#include "Platform/CFileChooser.h"

#include "Platform/CPortalFileChooser.h"

namespace zun::platform
{

std::unique_ptr<CFileChooser> makeSystemFileChooser(CRunLoop& loop, CParentResolver resolver)
{
    return std::make_unique<CPortalFileChooser>(loop, std::move(resolver));
}

} // namespace zun::platform
