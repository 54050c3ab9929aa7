#include "UI/Windows/CKeyWindowHolder.h"

#include "UI/Windows/CSharedDataWindow.h"
#include "UI/Windows/CWindowContentView.h"

#include <mutex>

namespace zun
{

namespace
{

struct CHolder
{
    std::recursive_mutex mutex;
    CSharedDataWindow* window = nullptr;
};

// Built once and never replaced, so a reader never races with its creation; the
// release at unload only forgets it.
CHolder*& holderSlot()
{
    static CHolder* slot = new CHolder; // freed by releaseHolder
    return slot;
}

} // namespace

namespace keywindow
{

void buildHolder()
{
    (void)holderSlot();
}

void releaseHolder()
{
    CHolder*& slot = holderSlot();
    delete slot;
    slot = nullptr;
}

void acquire(CSharedDataWindow* window)
{
    CHolder* h = holderSlot();
    if (!h || !window)
        return;
    std::lock_guard<std::recursive_mutex> guard(h->mutex);
    if (h->window == window)
        return;
    h->window = window;
    if (CWindowContentView* view = window->sharedContentView())
        view->makeFirstResponder();
}

void release(CSharedDataWindow* window)
{
    CHolder* h = holderSlot();
    if (!h || !window)
        return;
    std::lock_guard<std::recursive_mutex> guard(h->mutex);
    if (h->window == window)
        h->window = nullptr;
}

CSharedDataWindow* holder()
{
    CHolder* h = holderSlot();
    if (!h)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(h->mutex);
    return h->window;
}

} // namespace keywindow

CSharedDataWindow::~CSharedDataWindow()
{
    keywindow::release(this);
}

} // namespace zun
