// "ui:window-resizer": keeps a window's root view as large as the UI parameter
// ".ui-param-winsize" says, so that the editor size is kept with the user's
// settings and comes back when the editor opens. The parameter holds the width
// and the height in design units (pixels over the window's total scale): as its
// components 0 and 1, or, for a parameter of one component, as its items 0 and 1.
// A parameter change is applied at the next tick of the interval timer named by
// "update-timer"; the sizes the resizer applies itself are limited by the root
// view's "min-window-*" and "max-window-*" (design units, absent = 0) and
// announced to the window renderer with "update-window-bounds". Main thread only.
#pragma once

#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "UI/Params/CUIParamUpdateHandler.h"

#include <cstdint>

namespace zun
{

class CIntervalTimer;
class CView;

class CWindowResizer : public CObject, public CUIParamUpdateHandler
{
public:
    CWindowResizer() noexcept = default;
    ~CWindowResizer() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // Registers the size slot and binds "root-view" and "update-timer".
    [[nodiscard]] CError* init() override;
    // Applies the host's "AUWindowWidth" x "AUWindowHeight" (UI root, pixels,
    // both at least 2; stored into the parameter), then the parameter's size.
    [[nodiscard]] CError* initChilds() override;

    // "update-timer": applies the size that waits, if any.
    [[nodiscard]] virtual CError* onUpdateTimer();
    // A parameter change waits for the next tick and is not written back.
    [[nodiscard]] CError* onUIParamChangeById(const CUIParamChange& change) override;

    // Asks for a size in pixels, snapped to whole design units and pixels: at
    // once (now) or at the next tick; with store the applied size is written into
    // the parameter. A size that is not finite or not above 0 is ignored, as is
    // a request while a size is being applied.
    [[nodiscard]] CError* requestSize(bool now, bool store, double width, double height);

    bool isPending() const noexcept { return m_pending != 0; }
    double requestedWidth() const noexcept { return m_requestedWidth; }
    double requestedHeight() const noexcept { return m_requestedHeight; }

private:
    CError* applySize(bool store, double width, double height);
    CError* runWindowEvent(const char* name, CAttrMap* args);
    // The total scale of the root view's tree; 0 when unknown.
    double totalScale();

    double m_requestedWidth = 0.0;
    double m_requestedHeight = 0.0;
    uint8_t m_busy = 0;
    uint8_t m_pending = 0;
    uint8_t m_pendingStore = 0;
    int32_t m_sizeSlot = -1;
    CTarget<CView*> m_rootView;
    CTarget<CIntervalTimer*> m_updateTimer;
};

} // namespace zun
