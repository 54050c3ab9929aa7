// The mark of the paragraph text view class, which lives a floor above the
// windows: the window's input treats text views apart (no key focus on a right
// press, the automatic click), and finds them, and every class derived from
// them, through this base.
#pragma once

namespace zun
{

class CTextViewMark
{
public:
    virtual ~CTextViewMark() = default;
};

} // namespace zun
