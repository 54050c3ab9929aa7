// An X11 platform context of the test's own on a display of the test's own
// (XvfbDisplay), a parent window standing for the host's, and helpers that act as
// the user through XTest and pump until something happened.
#pragma once

#include "Support/Eventually.h"
#include "Platform/CClock.h"
#include "Platform/CManualRunLoop.h"
#include "Platform/CX11Platform.h"

#include "XvfbDisplay.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

// Plays the user on a private X server while a platform context handles events on a manual loop.
// The constructor sets up display, XTest check, context and parent window in that order and stops
// at the first failure, so a test must find skipReason() empty before it uses the rest. Input
// helpers send fake events and wait until the server has processed them, but the context sees
// nothing until pumpUntil() or settle() pumps it.
class X11Harness
{
public:
    X11Harness()
    {
        if (!x.display())
            return;
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(x.display(), &event, &error, &major, &minor))
        {
            reason = "the display has no XTest";
            return;
        }
        const char* failure = nullptr;
        context = zun::platform::CX11PlatformContext::create(
            std::make_unique<zun::platform::CManualRunLoop>(clock), failure);
        if (!context)
        {
            reason = failure;
            return;
        }
        parent = XCreateSimpleWindow(x.display(), DefaultRootWindow(x.display()), 30, 40, 300, 200, 0, 0, 0);
        XSelectInput(x.display(), parent, KeyPressMask | KeyReleaseMask);
        XMapWindow(x.display(), parent);
        XSync(x.display(), False);
    }
    ~X11Harness()
    {
        releaseAll();
        // The context goes before the parent window, because destroying an X window also destroys
        // its children.
        context.reset();
        if (x.display() && parent)
            XDestroyWindow(x.display(), parent);
    }

    // Empty when usable; else why not.
    std::string skipReason() const { return !x.display() ? x.reason() : reason; }

    // Pumps the context until done() holds or two seconds pass.
    bool pumpUntil(const std::function<bool()>& done)
    {
        return zuntest::eventually(
            done,
            [&]
            {
                XSync(x.display(), False);
                context->pumpEvents();
            },
            std::chrono::milliseconds(2));
    }
    // Lets everything sent so far arrive.
    void settle()
    {
        // Several rounds, because handling one event can cause another that arrives only later.
        for (int i = 0; i < 5; ++i)
        {
            XSync(x.display(), False);
            context->pumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void moveTo(int rootX, int rootY)
    {
        // Screen -1 means the one the pointer is on; the coordinates count from the root window's
        // corner.
        XTestFakeMotionEvent(x.display(), -1, rootX, rootY, CurrentTime);
        XSync(x.display(), False);
    }
    void button(unsigned int b, bool down)
    {
        XTestFakeButtonEvent(x.display(), b, down ? True : False, CurrentTime);
        XSync(x.display(), False);
    }
    void click(unsigned int b)
    {
        button(b, true);
        button(b, false);
    }
    void key(KeySym keysym, bool down)
    {
        // XTest sends physical keys, so a keysym's shift level is lost: a capital letter needs
        // Shift pressed separately.
        const KeyCode code = XKeysymToKeycode(x.display(), keysym);
        XTestFakeKeyEvent(x.display(), code, down ? True : False, CurrentTime);
        XSync(x.display(), False);
    }
    // Whether Super_L sets Mod4 on this server (it does with the usual keymaps).
    bool superIsMod4()
    {
        const KeyCode super = XKeysymToKeycode(x.display(), XK_Super_L);
        XModifierKeymap* map = XGetModifierMapping(x.display());
        bool found = false;
        // The map has one row of max_keypermod codes per modifier. With 4 per row, Mod4 (index 6)
        // occupies entries 24 to 27. Unused entries are 0, hence the test that super is a real
        // code.
        for (int i = 0; map && i < map->max_keypermod; ++i)
            found |= super != 0 && map->modifiermap[Mod4MapIndex * map->max_keypermod + i] == super;
        if (map)
            XFreeModifiermap(map);
        return found;
    }
    void releaseAll()
    {
        if (!x.display())
            return;
        for (unsigned int b : {1u, 2u, 3u, 8u, 9u})
            XTestFakeButtonEvent(x.display(), b, False, CurrentTime);
        for (KeySym k : {XK_Control_L, XK_Super_L, XK_Shift_L, XK_Alt_L})
            if (KeyCode code = XKeysymToKeycode(x.display(), k))
                XTestFakeKeyEvent(x.display(), code, False, CurrentTime);
        XSync(x.display(), False);
    }

    // Declared first so that it is ready for the constructor and destroyed last, after the context
    // and clock.
    XvfbDisplay x{true};
    zun::platform::CSystemClock clock;
    std::unique_ptr<zun::platform::CX11PlatformContext> context;
    Window parent = 0;
    std::string reason;
};
