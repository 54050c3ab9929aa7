/*
 * Finds the platform context of an object's tree and passes each call on to its desktop, clock,
 * post channel or run loop. The context is looked up afresh on every call, so no pointer to it is
 * kept here. Without one, queries give empty values and commands do nothing; only the clock has a
 * fallback.
 */
#include "UI/Windows/CPlatformServices.h"

#include "Core/Objects/CObject.h"
#include "Core/Threads/CTime.h"
#include "Platform/CClock.h"
#include "Platform/CPlatformContext.h"
#include "Platform/CPostChannel.h"

#include <utility>

namespace zun
{

platform::CPlatformContext* CPlatformServices::contextOf(const CObject* object)
{
    // An object without a root is taken as its own root, and a null object gives a null context.
    const CObject* root = object ? object->root() : nullptr;
    if (!root)
        root = object;
    // The cast is unchecked, so this attribute must hold nothing but a CPlatformContext pointer.
    return root ? static_cast<platform::CPlatformContext*>(root->getAttrPtr(kContextAttr)) : nullptr;
}

uint64_t CPlatformServices::uiClockNanos(const CObject* object)
{
    const platform::CPlatformContext* c = contextOf(object);
    if (!c)
        return platform::monotonicNanos() - startTimeNanos();
    const uint64_t now = c->clock().nowNanos();
    // The system clock does not start at the library's load, so the load time is subtracted: 5 s
    // on the clock with a load at 3 s gives 2 s. Any other clock is returned as it stands.
    if (dynamic_cast<const platform::CSystemClock*>(&c->clock()))
        return now - startTimeNanos();
    return now;
}

platform::CPoint CPlatformServices::pointerLocation(const CObject* object)
{
    auto* c = contextOf(object);
    // The empty point looks the same as a pointer at the origin; callers who must tell them apart
    // ask contextOf.
    return c ? c->desktop().pointerLocation() : platform::CPoint{};
}

uint32_t CPlatformServices::pressedMouseButtons(const CObject* object)
{
    auto* c = contextOf(object);
    return c ? c->desktop().pressedMouseButtons() : 0;
}

uint32_t CPlatformServices::currentKeyModifiers(const CObject* object)
{
    auto* c = contextOf(object);
    return c ? c->desktop().currentKeyModifiers() : 0;
}

uint32_t CPlatformServices::currentButtonState(const CObject* object)
{
    auto* c = contextOf(object);
    return c ? c->desktop().currentButtonState() : 0;
}

double CPlatformServices::mainDisplayHeight(const CObject* object)
{
    auto* c = contextOf(object);
    return c ? c->desktop().mainDisplayBounds().height : 0.0;
}

bool CPlatformServices::screenContaining(const CObject* object, double x, double y,
                                         platform::CScreenInfo& out)
{
    auto* c = contextOf(object);
    // Without a context out is left untouched, so it may be read only after true.
    return c && c->desktop().screenContaining(x, y, out);
}

void CPlatformServices::warpPointer(const CObject* object, double x, double y)
{
    if (auto* c = contextOf(object))
        c->desktop().warpPointer(x, y);
}

void CPlatformServices::hidePointer(const CObject* object)
{
    if (auto* c = contextOf(object))
        c->desktop().hidePointer();
}

void CPlatformServices::showPointer(const CObject* object)
{
    if (auto* c = contextOf(object))
        c->desktop().showPointer();
}

bool CPlatformServices::post(const CObject* object, std::function<void()> task)
{
    auto* c = contextOf(object);
    // False also when the channel refuses the task.
    return c && c->postChannel()->post(std::move(task));
}

int CPlatformServices::pumpEvents(const CObject* object)
{
    auto* c = contextOf(object);
    return c ? c->pumpEvents() : 0;
}

void CPlatformServices::terminate(const CObject* object)
{
    if (auto* c = contextOf(object))
        c->requestQuit();
}

} // namespace zun
