// A view tree for the view-layer tests: the object-model fixture's root with
// "ui.window-shared-data" and a root view "top", and a concrete view that records
// the repaint and hover requests its layers make.
#pragma once

#include "ObjectFixture.h"

#include "UI/Layout/CViewArea.h"
#include "UI/Views/CViewBaseCtlEvents.h"

#include <string>
#include <vector>

namespace viewtest
{

using zuntest::str;

class CRecordingView : public zun::CViewBaseCtlEvents
{
public:
    static inline std::vector<std::string> journal;

    static void initHandlerTable(zun::CClassDesc& desc) { zun::CViewBaseCtlEvents::initHandlerTable(desc); }

    void invalidateChildArea(const zun::CAreaRect&, zun::CViewBasePlacement* view) override
    {
        journal.push_back("invalidate-child " + str(view->getName()));
    }
    zun::CError* updateMouseHover() override
    {
        journal.push_back("hover " + str(getName()));
        return nullptr;
    }
    zun::CError* onMouseExit() override
    {
        journal.push_back("mouse-exit " + str(getName()));
        if (failExit)
            return zun::raiseError("@zunstr_Test_exit Exit refused.");
        return zun::CViewBaseCtlEvents::onMouseExit();
    }
    zun::CError* onDisabledChanged() override
    {
        journal.push_back("disabled-changed " + str(getName()));
        if (failDisabledChanged)
            return zun::raiseError("@zunstr_Test_disabled Refused.");
        return zun::CViewBaseCtlEvents::onDisabledChanged();
    }

    bool failExit = false;
    bool failDisabledChanged = false;
};

// A window renderer as far as key focus is concerned.
class CFocusWindow : public zun::CObject
{
public:
    static inline int focusLost = 0;
    static inline bool fail = false;

    static void initHandlerTable(zun::CClassDesc& desc)
    {
        zun::CObject::initHandlerTable(desc);
        desc.addEvent<CFocusWindow, &CFocusWindow::onFocusLost>("focus-lost");
    }

private:
    zun::CError* onFocusLost()
    {
        ++focusLost;
        return fail ? zun::raiseError("@zunstr_Test_focus Focus kept.") : nullptr;
    }
};

inline void registerViewCreators()
{
    static const bool once = []
    {
        // The window shared data lives above this library; a plain object under
        // its creator name stands in for it.
        static const zun::CCreatorEntry table[] = {
            zun::creatorEntry<CRecordingView>("test:view"),
            zun::creatorEntry<CFocusWindow>("test:focus-window"),
            {"ui:window-shared-data", &zun::CObject::createPlainObject, &zun::CObject::initHandlerTable},
            zun::kEndOfCreators,
        };
        zun::CError* e = zun::registerCreatorTable(table);
        EXPECT_EQ(e, nullptr);
        zun::deleteError(e);
        return true;
    }();
    (void)once;
}

// Log lines seen while it is alive.
class CLogCapture : public zun::CConsole
{
public:
    CLogCapture() { zun::setLogConsole(this); }
    ~CLogCapture() override { zun::setLogConsole(nullptr); }
    void clear() override {}
    void writeLine(const char* text) override { lines.emplace_back(text); }

    std::vector<std::string> lines;
};

class ViewTreeTest : public zuntest::ObjectTreeFixture
{
protected:
    void SetUp() override
    {
        ObjectTreeFixture::SetUp();
        registerViewCreators();
        CRecordingView::journal.clear();
        zun::CObject* ui = add(root, "core:object", "ui");
        add(ui, "ui:window-shared-data", "window-shared-data");
        top = view(root, "top", {{"is-root-view", "true"}});
    }

    CRecordingView* view(zun::CObject* parent, const char* name,
                         std::vector<std::pair<const char*, const char*>> attrs = {})
    {
        return dynamic_cast<CRecordingView*>(add(parent, "test:view", name, std::move(attrs)));
    }

    // The first line of a chain (its message), and the chain freed.
    static std::string message(zun::CError* e)
    {
        zun::CString text;
        if (!zun::takeErrorText(e, text, false))
            return "";
        return str(text);
    }

    CRecordingView* top = nullptr;
};

} // namespace viewtest
