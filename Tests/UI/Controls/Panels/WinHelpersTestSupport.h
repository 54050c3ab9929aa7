// The small windows and helpers in a headless editor window: the panels'
// window and painter, the parameter and text creators, a window opener that
// makes popups from their templates at once, and free-standing headless
// windows that the injector's pointer drags across the desktop.
#pragma once

#include "PanelsTestSupport.h"

#include "UI/Params/UIParamsCreators.h"
#include "UI/Windows/CWindowContentView.h"
#include "UI/Windows/CWindowOpenerService.h"

#include <memory>
#include <string>
#include <vector>

namespace helperstest
{

using panelstest::Window;
using sdtest::errorText;
using zuntest::str;

// The window opener's part: the popup is made from its template under the
// owner at once; the last one made is kept for the test.
class CPopupOpener : public zun::CObject, public zun::CWindowOpenerService
{
public:
    static void initHandlerTable(zun::CClassDesc& desc) { zun::CObject::initHandlerTable(desc); }
    zun::CError* requestOpen(const zun::CString& owner, const zun::CString& tag, const zun::CString& name,
                             const zun::CAttrMap& attrs, const zun::CString&, bool) override
    {
        m_attrs.push_back(std::make_unique<zun::CAttrMap>(attrs));
        zun::CObject* ownerObject = findObject(owner);
        if (!ownerObject)
            return zun::raiseError("no owner");
        return ownerObject->createChild(made, tag, name, true, m_attrs.back().get());
    }
    zun::CObject* made = nullptr;

private:
    std::vector<std::unique_ptr<zun::CAttrMap>> m_attrs;
};

inline void registerHelperCreators()
{
    panelstest::registerPanelCreators();
    static const bool once = []
    {
        for (const zun::CCreatorEntry* row = zun::g_uiParamsCreators; row->create; ++row)
            if (!zun::findCreator(zun::CString(row->name)))
            {
                const zun::CCreatorEntry one[] = {*row, zun::kEndOfCreators};
                EXPECT_EQ(zun::registerCreatorTable(one), nullptr) << row->name;
            }
        static const zun::CCreatorEntry table[] = {
            zun::creatorEntry<CPopupOpener>("test:popup-opener"),
            zun::kEndOfCreators,
        };
        EXPECT_EQ(zun::registerCreatorTable(table), nullptr);
        return true;
    }();
    (void)once;
}

class HelpersTest : public panelstest::PanelsTest
{
protected:
    void SetUp() override
    {
        PanelsTest::SetUp();
        registerHelperCreators();
    }
};

// One main screen of 1440 x 900 points, all of it visible.
inline void oneScreen(Window& w)
{
    w.e.context->headlessDesktop().setScreens({{{0, 0, 1440, 900}, {0, 0, 1440, 900}}});
}

// The window's renderer in a free-standing headless window whose content's
// top-left is at (x, y) on the desktop (top-down points, scale 1).
struct FreeWindow
{
    FreeWindow(Window& w, double x, double y)
        : w(w)
    {
        zun::platform::CNativeWindowSpec spec;
        spec.frame = {x, 900.0 - (y + w.height), double(w.width), double(w.height)};
        native = w.e.context->headlessWindows().createWindow(spec);
        content = zun::CWindowContentView::create(*w.e.context, w.win, false);
        content->moveToView(&native->contentView());
        w.win->setPlatformWindow(native.get(), content.get(), false);
        // A window not ordered in stays out of the pointer's reach.
        native->orderFront();
        EXPECT_EQ(errorText(w.win->updateActualPos(false)), "");
        // The pointer finds views through the sector map, which a paint fills.
        w.paintAll();
    }
    ~FreeWindow()
    {
        w.win->setPlatformWindow(nullptr, nullptr, false);
        content->moveToView(nullptr);
    }
    // The content's top-left, top-down.
    double frameX() const { return native->frame().x; }
    double frameY() const { return 900.0 - (native->frame().y + native->frame().height); }

    Window& w;
    std::unique_ptr<zun::platform::CNativeWindow> native;
    std::unique_ptr<zun::CWindowContentView> content;
};

// The window embedded at the desktop's top-left: desktop points are window
// units at scale 1.
struct EmbeddedWindow
{
    explicit EmbeddedWindow(Window& w)
        : w(w)
    {
        view = w.e.context->headlessWindows().createEmbeddedView(1, w.width, w.height);
        content = zun::CWindowContentView::create(*w.e.context, w.win, false);
        content->moveToView(view.get());
        w.win->setContentView(content.get());
    }
    ~EmbeddedWindow()
    {
        w.win->setContentView(nullptr);
        content->clearZunWindow();
        content->moveToView(nullptr);
    }
    Window& w;
    std::unique_ptr<zun::platform::CPlatformView> view;
    std::unique_ptr<zun::CWindowContentView> content;
};

} // namespace helperstest
