// What the text wrapper's layout and caret files share.
#pragma once

namespace zun
{

// The rule image a horizontal rule is drawn with.
inline const char* const kRuleText = "[IMG=is.button#HR:Action]";

} // namespace zun
