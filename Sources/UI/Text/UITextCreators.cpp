#include "UI/Text/UITextCreators.h"

#include "UI/Text/CTextView.h"

namespace zun
{

const CCreatorEntry g_uiTextCreators[] = {
    creatorEntry<CTextView>("ui:textview"),
    kEndOfCreators,
};

} // namespace zun
