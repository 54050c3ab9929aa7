// A host's side of the Linux VST3 run loop for tests: it keeps what the plug-in
// registers and runs it only when the test says so. Also the plug-in frame that
// hands the loop to an editor view. Counted, never deleted by releases: the test
// owns both and checks that every reference came back.
#pragma once

#include "pluginterfaces/gui/iplugview.h"

#include <poll.h>

#include <algorithm>
#include <vector>

class FakeHostRunLoop : public Steinberg::Linux::IRunLoop
{
public:
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        Steinberg::Linux::TimerInterval ms;
        // Counts registrations: a handler registered anew at a freed one's
        // address is another timer.
        unsigned long serial = 0;
    };
    struct Watch
    {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) SMTG_OVERRIDE
    {
        if (!handler || fd < 0)
            return Steinberg::kInvalidArgument;
        handler->addRef();
        watches.push_back({handler, fd});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler)
        SMTG_OVERRIDE
    {
        auto it = std::find_if(watches.begin(), watches.end(),
                               [&](const Watch& w) { return w.handler == handler; });
        if (it == watches.end())
            return Steinberg::kInvalidArgument;
        it->handler->release();
        watches.erase(it);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval ms) SMTG_OVERRIDE
    {
        if (!handler || ms == 0)
            return Steinberg::kInvalidArgument;
        handler->addRef();
        timers.push_back({handler, ms, ++registrations});
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) SMTG_OVERRIDE
    {
        auto it =
            std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.handler == handler; });
        if (it == timers.end())
            return Steinberg::kInvalidArgument;
        it->handler->release();
        timers.erase(it);
        return Steinberg::kResultOk;
    }

    // Calls the handler of every descriptor that is readable now; returns how many.
    // A hung-up or failed descriptor counts as readable, as select() reports it:
    // a pipe whose data was read before its writer closed shows only POLLHUP,
    // and its reader must still see the end. A handler unregistered by an
    // earlier one in the same pass is not called.
    int pumpFiles()
    {
        int calls = 0;
        // Held for the pass: a handler may unregister (and so release) another.
        const std::vector<Watch> snapshot = watches;
        for (const Watch& w : snapshot)
            w.handler->addRef();
        for (const Watch& w : snapshot)
        {
            pollfd p{w.fd, POLLIN, 0};
            if (isWatched(w.handler) && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)))
            {
                w.handler->onFDIsSet(w.fd);
                ++calls;
            }
        }
        for (const Watch& w : snapshot)
            w.handler->release();
        return calls;
    }
    // Fires every timer once; returns how many fired. A timer unregistered by an
    // earlier one in the same pass does not fire.
    int fireTimers()
    {
        int calls = 0;
        // Held for the pass, as pumpFiles does.
        const std::vector<Timer> snapshot = timers;
        for (const Timer& t : snapshot)
            t.handler->addRef();
        for (const Timer& t : snapshot)
            if (isTimed(t.handler))
            {
                t.handler->onTimer();
                ++calls;
            }
        for (const Timer& t : snapshot)
            t.handler->release();
        return calls;
    }

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE
    {
        QUERY_INTERFACE(iid, obj, Steinberg::FUnknown::iid, Steinberg::Linux::IRunLoop)
        QUERY_INTERFACE(iid, obj, Steinberg::Linux::IRunLoop::iid, Steinberg::Linux::IRunLoop)
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return ++refs; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return --refs; }

    std::vector<Watch> watches;
    std::vector<Timer> timers;
    unsigned long registrations = 0;
    int refs = 1;

private:
    bool isTimed(Steinberg::Linux::ITimerHandler* handler) const
    {
        return std::any_of(timers.begin(), timers.end(),
                           [&](const Timer& t) { return t.handler == handler; });
    }
    bool isWatched(Steinberg::Linux::IEventHandler* handler) const
    {
        return std::any_of(watches.begin(), watches.end(),
                           [&](const Watch& w) { return w.handler == handler; });
    }
};

// The frame a host gives an editor view; it offers the run loop unless told not to.
class FakePlugFrame : public Steinberg::IPlugFrame
{
public:
    explicit FakePlugFrame(FakeHostRunLoop* loop)
        : runLoop(loop)
    {
    }
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view,
                                             Steinberg::ViewRect* newSize) SMTG_OVERRIDE
    {
        ++resizeRequests;
        if (newSize)
            lastRequest = *newSize;
        return view && newSize ? view->onSize(newSize) : Steinberg::kInvalidArgument;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE
    {
        if (runLoop && Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Linux::IRunLoop::iid))
        {
            runLoop->addRef();
            *obj = static_cast<Steinberg::Linux::IRunLoop*>(runLoop);
            return Steinberg::kResultOk;
        }
        QUERY_INTERFACE(iid, obj, Steinberg::FUnknown::iid, Steinberg::IPlugFrame)
        QUERY_INTERFACE(iid, obj, Steinberg::IPlugFrame::iid, Steinberg::IPlugFrame)
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return ++refs; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return --refs; }

    FakeHostRunLoop* runLoop;
    int resizeRequests = 0;
    Steinberg::ViewRect lastRequest; // the size of the last resizeView
    int refs = 1;
};
