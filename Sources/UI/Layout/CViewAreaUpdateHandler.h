// The interface through which a view area reaches its view: the layout tells the
// view that its rectangles changed and asks it to measure its content. Every view
// carries it as the second base of its placement layer. Main thread only.
#pragma once

#include "Core/Objects/CCheckedObject.h"
#include "Core/Text/CString.h"

namespace zun
{

class CError;

// A rectangle in window pixels.
struct CAreaRect
{
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    // Width or height below 1e-5.
    bool isEmpty() const noexcept { return width < 1e-5 || height < 1e-5; }
};

class CViewAreaUpdateHandler : public CCheckedObject
{
public:
    CViewAreaUpdateHandler() noexcept = default;
    ~CViewAreaUpdateHandler() override = default;

    // The view's rectangles changed (both read-only, valid for the call). The default
    // writes the trace line when the view's "debug" attribute is set.
    [[nodiscard]] virtual CError* handleViewAreaUpdate(const CAreaRect& total, const CAreaRect& clip);
    // Views that show content of their own measure it here and set their compact
    // size; the default does nothing.
    [[nodiscard]] virtual CError* updateCompactSize();

    uint8_t isDebug = 0;
    CString name; // the view's full name
};

} // namespace zun
