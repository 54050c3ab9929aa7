// The process-wide key-window holder: the one window renderer, among every window
// of every editor in the process, that receives the keyboard. A recursive mutex
// guards it, so content views and shared data of any instance may read and move it.
#pragma once

namespace zun
{

class CSharedDataWindow;

namespace keywindow
{

// Built at its load-time slot; made on first use when no start-up ran (tests).
void buildHolder();
// At unload: later calls find no holder and do nothing.
void releaseHolder();

// Any thread. Makes the window the holder unless it already is, and then makes
// its content view the first responder of its window (main thread callers only
// pass windows with a content view).
void acquire(CSharedDataWindow* window);
// Any thread. Clears the holder when it is this window.
void release(CSharedDataWindow* window);
// Any thread. The holder now, or null. The pointer is only safe to use on the
// main thread, where windows are destroyed.
CSharedDataWindow* holder();

} // namespace keywindow

} // namespace zun
