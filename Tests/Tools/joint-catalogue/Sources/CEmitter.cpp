#include "CEmitter.h"

#define FIXTURE_EVENT "macro-event"

CError* CEmitter::fire(bool down, const CString& chosen)
{
    CAttrMap args;
    args["count"].setInt(2);
    scheme[CString("colour")].setText("red");
    if (CError* e = sendEvent(CString("fired"), args, false))
        return e;
    if (CError* e = target->runEvent(CString(down ? "went-down" : "went-up")))
        return e;
    listenObject(findObject("ui.timer")->getFullName(), "tick", "on-tick");
    (void)runEvent(chosen);
    CMessageFieldWriter request("ping");
    send(request);
    const int32_t n = argInt(args, "count") + getAttrInt("size");
    return setAttrInt(CString("size"), n, true);
}

int32_t freeHelper(CAttrMap& args)
{
    return findAttr(args, "depth") ? argInt(args, "depth") : 0;
}
