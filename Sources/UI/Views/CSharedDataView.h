// What the window shared data, the interval timer and the key-focus handling read
// of a view beyond its attributes and events: its parent view, whether it is
// disabled, and the window renderer that shows it. The view class implements it;
// anything else that passes for a view (test objects) may too. Main thread only.
#pragma once

namespace zun
{

class CObject;

class CSharedDataView
{
public:
    virtual ~CSharedDataView() = default;

    // The parent view along the placement link; null for a root view.
    virtual CObject* sharedParentView() const noexcept = 0;
    // Whether the view or one of its ancestors along the placement parents is disabled.
    virtual bool sharedIsDisabled() const noexcept = 0;
    // The window renderer of the view's tree (the root view's "window"), or null.
    virtual CObject* sharedWindow() const noexcept = 0;
};

} // namespace zun
