/*
 * Maps the names "ui:textview" and "ui:textview-auto-scroll" to the view classes they create,
 * closed by kEndOfCreators.
 */
#include "UI/Text/UITextCreators.h"

#include "UI/Text/CTextView.h"
#include "UI/Text/CTextViewAutoScroll.h"

namespace zun
{

const CCreatorEntry g_uiTextCreators[] = {
    creatorEntry<CTextView>("ui:textview"),
    creatorEntry<CTextViewAutoScroll>("ui:textview-auto-scroll"),
    kEndOfCreators,
};

} // namespace zun
