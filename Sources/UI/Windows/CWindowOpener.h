// "ui:window-opener" (the child "window-opener" of the window shared data):
// creates windows and popups from run-time templates as children of the views
// that ask for them. A request may wait until an earlier object (typically the
// popup the same control showed before, still closing) has gone: it is then kept
// and looked at again at each tick of an interval timer that the opener holds
// only while requests wait, and dropped after "wait-timeout" seconds. Times are
// the editor's clock. Main thread only; handlers run from here may ask for more
// windows.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CObject.h"
#include "UI/Windows/CWindowOpenerService.h"

namespace zun
{

class CWindowOpener : public CObject, public CWindowOpenerService
{
public:
    CWindowOpener() noexcept = default;
    ~CWindowOpener() override = default;

    static void initHandlerTable(CClassDesc& desc);

    // Queues the request, replacing one of the same owner and template, and
    // serves what can be served at once: a request with nothing to wait for has
    // opened (or failed) when this returns. The owner is the view's full name;
    // waitFor the full name of the object that must be gone first (empty: none).
    // With showErrors a creation error goes to the user, not to the caller.
    [[nodiscard]] CError* requestOpen(const CString& owner, const CString& templateTag,
                                      const CString& childName, const CAttrMap& attributes,
                                      const CString& waitFor, bool showErrors) override;

    // "update-timer": opens every request whose waitFor has gone, drops those
    // that waited too long, then holds or releases the timer. A request whose
    // opening fails is dropped and its error returned; the others stay.
    [[nodiscard]] virtual CError* onUpdateTimer();

    int requestCount() const noexcept { return m_requests.count(); }
    // The interval timer while requests wait, else null.
    CObject* timer() const noexcept { return m_timer; }

private:
    struct CRequest
    {
        CString owner;
        CString templateTag;
        CString childName;
        CAttrMap attributes;
        bool showErrors = false;
        CString waitFor;
        double time = 0.0;
        double waitTimeout = 0.0;
    };

    CError* onTimerTick();
    CError* openNow(CRequest& request);
    CError* updateTimerState();
    double now() const;

    CObjArray<CRequest> m_requests; // oldest first
    CObject* m_timer = nullptr;     // the child "update-timer"; owned by the tree
    bool m_inTick = false;
};

} // namespace zun
