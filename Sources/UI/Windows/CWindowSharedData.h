// "ui:window-shared-data" (at "ui.window-shared-data"): what all windows of one
// editor share: UI time, the open windows with the main and the popup window,
// modality, the pointer state (HID record, view under the mouse, hover chain,
// hint, hide count), the key focus, the event pump of modal waits and the
// update-timer groups, and the image draws of a frame: the pool of draw records
// and the per-scale cache of resampled layers with its prepare pass. Objects are named by full name and
// looked up again at each use, so a name whose object has gone finds nothing. Views and window renderers are
// read through their attributes, events and the CSharedDataView and CSharedDataWindow interfaces. Main thread
// only; re-entry is handled by flags, not locks.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Objects/CObject.h"
#include "Core/Objects/CTarget.h"
#include "Core/Threads/CMutex.h"
#include "UI/Views/CViewWindowServices.h"
#include "UI/Windows/CHIDInfo.h"

#include <cstdint>

namespace zun
{

class CSharedDataWindow;
class CColor;
class CImageLayer;
struct CLayerDraw;
class CUpdateTimer;
class CUpdateTimerGroup;

class CWindowSharedData : public CObject, public CViewSharedServices
{
public:
    // Hover requests served one after another within one update; a longer run
    // (handlers that keep asking each other) is cut with a log line.
    static constexpr int kMaxDeferredHovers = 64;

    // Draw records come in pages of this many.
    static constexpr int kBlitPageSize = 2048;

    CWindowSharedData() noexcept = default;
    ~CWindowSharedData() override;

    static void initHandlerTable(CClassDesc& desc);

    // Binds ".window-closer" and ".window-opener" (required) and starts the UI time.
    [[nodiscard]] CError* initChilds() override;
    // Forgets the update-timer groups: they are children and may go before the
    // timers below the other children (the opener's), which then find no group.
    void uninit() override;

    // \name UI time: seconds since the library was loaded, on the editor's clock
    // The renderers call it at every paint and render tick.
    void updateTime();
    double uiTime() const noexcept { return m_uiTime; }

    // \name Event pump of modal waits
    // Runs the editor's own pending events (not the host's) up to count times,
    // each a bounded turn of its loop; with wait, a first turn that finds nothing
    // gives false. A call from inside a pumped event returns true at once.
    // Otherwise: whether some registered window is open and not closing.
    bool processEvents(bool wait, int count);

    // \name Window registry (renderers by full name, in registration order)
    [[nodiscard]] CError* registerWindow(CObject* renderer);
    // Unregisters, updates the modality; the main window of a free-standing
    // application asks the application to quit (never in a host).
    [[nodiscard]] CError* unregisterWindow(CObject* renderer);
    void setMainWindow(CObject* renderer);
    CObject* getMainWindow() const;
    // Popups stack only on the popup that opened them (a list opened from a
    // dialog); any other popup replaces the whole stack. The getters answer for
    // the top one that still exists.
    void setPopup(CObject* opener, CObject* popup);
    CObject* getPopupWindow() const;
    CObject* getPopupRootView() const;
    CObject* getPopupOpener() const;
    // The opener recorded for that popup window; null when it is not stacked.
    CObject* getOpenerOfPopup(CObject* popup) const;
    // Takes the popup and every popup stacked on it off the stack; false when
    // it was not on it.
    bool removePopup(CObject* popup);
    void setLastPressWindow(CObject* renderer);
    CObject* getLastPressWindow() const;
    // The first open window whose "unique-name" is the text.
    CObject* findWindowByUniqueName(const CString& name) const;
    int openWindowCount() const noexcept { return m_openWindows.count(); }
    // Whether an event of processEvents' pump is being dispatched now.
    bool isPumping() const noexcept { return m_pumping; }
    // The popup counter: every created popup is named "popup-" and the next value.
    uint32_t nextPopupNumber() noexcept { return ++m_popupCounter; }
    uint32_t popupCounter() const noexcept { return m_popupCounter; }
    const CString& openWindowName(int i) const noexcept { return m_openWindows[i]; }

    // \name Modality
    // Sets "is-blocked" on every open window's root view: with a modal window open
    // (the newest with "is-modal-window"), every window outside its root view is
    // blocked; then the hint and the hover are cleared.
    [[nodiscard]] CError* updateModality();

    // \name Pointer
    // The view under the HID record's pointer: in the popup when the pointer is
    // inside it, else in the given window unless it is blocked; null on the root
    // view's inner border.
    CObject* getViewUnderMouse(CObject* window, bool hintMode, bool skipClickThrough);
    // Moves the hover chain to the view (null: none) with "mouse-exit",
    // "mouse-enter", "mouse-top-exit", "mouse-exit-top" and "mouse-enter-top". A
    // call from a handler of these is served after the running update.
    [[nodiscard]] CError* updateHover(CObject* view);
    // Records the hint source and shows its hint in the window's status line.
    [[nodiscard]] CError* setHintSource(CObject* view, CObject* window);
    // Sets the status object's "title" ("window-status-path" of the root view) to
    // the first non-empty "hint" from the hint source up.
    [[nodiscard]] CError* setHintView();
    // One step of the balanced hide/show count of the pointer.
    void showCursor(bool show);
    // Makes a pointer that hides visible again and resets the count.
    void showCursorForced();

    // \name Key focus
    // Moves the key focus with "blur" and "focus" ("is-tab"); the window of the
    // focused view becomes the process's key window.
    [[nodiscard]] CError* setKeyFocus(CObject* view, bool isTab);
    CObject* getKeyFocusView() const;
    const CString& keyFocusWindowName() const noexcept { return m_keyFocusWindow; }

    // \name Opening and closing windows (through the children "window-opener"
    // and "window-closer")
    // Hands the request to the opener; check shows creation errors to the user
    // instead of returning them.
    [[nodiscard]] CError* openWindow(const CString& owner, const CString& templateTag,
                                     const CString& childName, const CAttrMap& attributes,
                                     const CString& waitFor, bool check);
    // Asks the window and every window opened inside its root view, modal ones
    // first, each group newest first; the renderer gets "perform-close-window"
    // when all agree.
    [[nodiscard]] CError* closeWindow(CObject* renderer);

    // \name Update-timer groups, one per interval in milliseconds
    // Joins the group of the timer's interval, made from the template
    // "ui:update-timer-group" as the child "group-timer" when missing.
    [[nodiscard]] CError* addUpdateTimer(CUpdateTimer* timer);
    // Leaves the group; an emptied group is released (after its tick, when the
    // last timer left from inside one) and a new timer of that interval gets a new group.
    void removeUpdateTimer(CUpdateTimer* timer);
    // The group of an interval, or null.
    CUpdateTimerGroup* timerGroup(int32_t ms) const;
    int timerGroupCount() const noexcept { return m_timerGroups.count(); }

    // \name Image draws of a frame
    // Main thread, while no prepare pass runs. A record from the pool (grown by
    // one when none is free), listed as used in this frame.
    CLayerDraw* takeBlitRecord();
    // Fills the record now when the layer is scale-independent or its copy at the
    // scale (compared exactly) is cached; otherwise queues it, with its colour,
    // flag and opacity, for the prepare pass and counts the layer's cost.
    void prepareImageBlit(CLayerDraw& record, CImageLayer& layer, const CColor& colour,
                          bool ignoreColorOpacity, double opacity, double scale);
    // Main thread, once per frame after the views' preparation: resamples every
    // queued layer once per scale, on this thread and on up to maxThreads worker
    // threads when the estimate is worth it, and completes the waiting records;
    // then recycles every record of the frame. Returns after all jobs ended.
    void runPreparePass(int maxThreads);
    // Extra threads for a scale's pending work: about 800,000 cost units each,
    // never more than the budget nor than the pending layers minus one.
    static int preparePassWorkers(int64_t pixelCost, int64_t resampleCost, int maxThreads,
                                  int layers) noexcept;

    // \name Inspection of the cache and the pool
    int scaleEntryCount() const noexcept { return m_scaleCache.count(); }
    double scaleEntryScale(int i) const noexcept;
    int scaleEntryReadyCount(int i) const noexcept;
    int scaleEntryPendingCount(int i) const noexcept;
    int64_t scaleEntryPixelCost(int i) const noexcept;
    int64_t scaleEntryResampleCost(int i) const noexcept;
    // Worker jobs the last prepare pass started, over all its scales.
    int lastPassJobs() const noexcept { return m_lastPassJobs; }
    int blitRecordCount() const noexcept { return m_blitCount; }
    int usedBlitCount() const noexcept;

    // \name State the window input keeps here
    CHIDInfo& hid() noexcept { return m_hid; }
    int hoverChainLength() const noexcept { return m_hoverChain.count(); }
    const CString& hoverChainName(int i) const noexcept { return m_hoverChain[i]; }
    const CString& hintViewName() const noexcept { return m_hintView; }
    CString pressedView;
    CString capturedView;
    uint8_t rightClickSimulated = 0;
    int32_t pressedButton = '?';
    // A host that forwards the wheel the windows also get from the server: once
    // any window of the editor has seen its own wheel, the host's copies are
    // dropped (the host hands them to the main window whichever window the
    // pointer is over).
    bool nativeWheelSeen = false;
    int64_t lastHostWheelMs = -1;

    // \name CViewSharedServices
    double viewFrameTime() const noexcept override { return m_uiTime; }
    void viewPointerPosition(double& x, double& y) const noexcept override
    {
        x = m_hid.x;
        y = m_hid.y;
    }
    void viewShowCursor(bool show) override { showCursor(show); }
    CObject* viewUnderMouse(CObject* window, bool hintMode, bool skipClickThrough) override
    {
        return getViewUnderMouse(window, hintMode, skipClickThrough);
    }
    [[nodiscard]] CError* viewUpdateHover(CObject* view) override { return updateHover(view); }
    CLayerDraw* viewTakeBlitRecord() override { return takeBlitRecord(); }
    void viewPrepareImageBlit(CLayerDraw& record, CImageLayer& layer, const CColor& colour,
                              bool ignoreColorOpacity, double opacity, double scale) override
    {
        prepareImageBlit(record, layer, colour, ignoreColorOpacity, opacity, scale);
    }
    uint32_t viewNextPopupNumber() override { return nextPopupNumber(); }
    // Hands the request to the window opener.
    [[nodiscard]] CError* viewOpenWindow(const CString& owner, const CString& templateTag,
                                         const CString& childName, CAttrMap& attributes,
                                         const CString& waitFor, bool showErrors) override;

private:
    struct CScaleEntry;
    struct CBlitNode;
    class CPrepareThread;

    // Takes one pending layer, resamples it, completes its records; false when
    // it took the last one (or none). Any thread during the pass.
    bool prepareNextLayer(CScaleEntry& entry);
    CObject* resolve(const CString& name) const;
    int topPopupIndex() const;
    // One update of the hover chain (steps 2 to 9); clears hoverBusy at its end.
    CError* moveHover(CObject* view);

    CString m_keyFocusView;
    CString m_keyFocusWindow;
    CTreeMap<int32_t, CUpdateTimerGroup*> m_timerGroups; // children; not owned by the map
    CHIDInfo m_hid;
    CString m_hintView;
    CString m_hintWindow;
    CObjArray<CString> m_hoverChain; // hovered view first, then its ancestors
    bool m_hoverBusy = false;
    bool m_hoverPending = false;
    bool m_pumping = false;
    CString m_mainWindow;
    // The popup stack, bottom first: openers and windows by full name.
    CObjArray<CString> m_popupOpeners;
    CObjArray<CString> m_popupWindows;
    CString m_hoverPendingTarget;
    CString m_lastPressWindow;
    double m_uiTime = 0.0;
    CTarget<CObject*> m_closer;
    CTarget<CObject*> m_opener;
    CObjArray<CString> m_openWindows;
    uint32_t m_popupCounter = 0;

    CSpinLock m_prepareLock; // the ready and pending maps of every scale entry during a pass
    CArray<CScaleEntry*> m_scaleCache;
    CArray<CBlitNode*> m_blitPages;
    int m_blitCount = 0;
    CBlitNode* m_freeBlits = nullptr;
    CBlitNode* m_usedHead = nullptr;
    CBlitNode* m_usedTail = nullptr;
    int m_lastPassJobs = 0;
};

} // namespace zun
