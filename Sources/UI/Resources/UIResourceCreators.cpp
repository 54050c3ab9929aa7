/*
 * Builds the creator table that maps two element names to their classes, closed by kEndOfCreators.
 */
#include "UI/Resources/UIResourceCreators.h"

#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace zun
{

const CCreatorEntry g_uiResourceCreators[] = {
    creatorEntry<CFontObject>("font"),
    creatorEntry<CImageSetObject>("imageset"),
    kEndOfCreators,
};

} // namespace zun
