// An editor tree on a headless platform context, and a stand-in renderer that
// records the window events it receives.
#pragma once

#include "ObjectFixture.h"

#include "Core/Objects/CRootObjectInfo.h"
#include "Core/Threads/CTimerQueued.h"
#include "Platform/CHeadless.h"
#include "UI/Windows/CPlatformServices.h"
#include "UI/Windows/UIWindowsCreators.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wintest
{

using zuntest::str;

// Records every window event with a copy of its arguments.
class CRecordingRenderer : public zun::CObject
{
public:
    struct Event
    {
        std::string name;
        zun::CAttrMap args;
        bool has(const char* key) const { return zun::findAttr(args, key) != nullptr; }
        // Returns -9999 when the argument is absent, so a comparison with an expected value fails
        // on a recognisable number instead of dereferencing null; has() tells absence apart from a
        // real value.
        int integer(const char* key) const
        {
            zun::CAttrValue* v = zun::findAttr(args, key);
            return v ? v->getInt() : -9999;
        }
        double number(const char* key) const
        {
            zun::CAttrValue* v = zun::findAttr(args, key);
            return v ? v->getDouble() : -9999.0;
        }
    };

    // The base class fills the table first, then the recorded events are added to it. A further
    // event needs both an entry here and a forwarding method that passes the same name to
    // record(), because tests look events up by that string.
    static void initHandlerTable(zun::CClassDesc& desc)
    {
        zun::CObject::initHandlerTable(desc);
        desc.addEventWithArgs<CRecordingRenderer, &CRecordingRenderer::onPaint>("paint");
        desc.addEventWithArgs<CRecordingRenderer, &CRecordingRenderer::onMouseButton>("mouse-button");
        desc.addEventWithArgs<CRecordingRenderer, &CRecordingRenderer::onMouseXbutton>("mouse-xbutton");
        desc.addEventWithArgs<CRecordingRenderer, &CRecordingRenderer::onMouseMove>("mouse-move");
        desc.addEventWithArgs<CRecordingRenderer, &CRecordingRenderer::onMouseWheel>("mouse-wheel");
        desc.addEventWithArgs<CRecordingRenderer, &CRecordingRenderer::onMouseExit>("mouse-exit");
        desc.addEventWithArgs<CRecordingRenderer, &CRecordingRenderer::onCloseWindow>("close-window");
        desc.addEventWithArgs<CRecordingRenderer, &CRecordingRenderer::onUpdatePixelSize>(
            "update-pixel-size");
        desc.addEventWithArgs<CRecordingRenderer, &CRecordingRenderer::onDropFiles>("drop-files");
    }

    // Runs when the renderer goes (the window renderer clears its view's link there).
    std::function<void()> onDestroy;
    // The callback runs in the destructor body, before the members are destroyed, so it can still
    // read the recorded events. The check matters because calling an empty std::function throws.
    ~CRecordingRenderer() override
    {
        if (onDestroy)
            onDestroy();
    }

    std::vector<Event> events;
    // Searches from the newest event back and returns null if the name was not recorded. The
    // pointer refers into the vector, so the next recorded event may invalidate it.
    const Event* last(const std::string& name) const
    {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (it->name == name)
                return &*it;
        return nullptr;
    }
    int count(const std::string& name) const
    {
        // Each comparison adds 0 or 1: after paint, mouse-move, paint, the count for "paint" is 2,
        // and last("paint") gives the third entry.
        int n = 0;
        for (const Event& e : events)
            n += e.name == name;
        return n;
    }

private:
    // The null result reports success, so recording an event does not signal an error to its
    // sender.
    zun::CError* record(const char* name, zun::CAttrMap& args)
    {
        events.push_back(Event{name, args});
        return nullptr;
    }
    zun::CError* onPaint(zun::CAttrMap& a) { return record("paint", a); }
    zun::CError* onMouseButton(zun::CAttrMap& a) { return record("mouse-button", a); }
    zun::CError* onMouseXbutton(zun::CAttrMap& a) { return record("mouse-xbutton", a); }
    zun::CError* onMouseMove(zun::CAttrMap& a) { return record("mouse-move", a); }
    zun::CError* onMouseWheel(zun::CAttrMap& a) { return record("mouse-wheel", a); }
    zun::CError* onMouseExit(zun::CAttrMap& a) { return record("mouse-exit", a); }
    zun::CError* onCloseWindow(zun::CAttrMap& a) { return record("close-window", a); }
    zun::CError* onUpdatePixelSize(zun::CAttrMap& a) { return record("update-pixel-size", a); }
    zun::CError* onDropFiles(zun::CAttrMap& a) { return record("drop-files", a); }
};

inline void registerCreators()
{
    // The static initialiser runs the registration once per process, however many fixtures call
    // this function. It yields true even if an expectation inside fails, so a failed registration
    // is reported in the first test that gets here and is not retried.
    static const bool once = []
    {
        zuntest::registerTestCreators();
        static const zun::CCreatorEntry table[] = {
            zun::creatorEntry<CRecordingRenderer>("test:recording-renderer"),
            {"core:timer", &zun::CTimerQueued::create, &zun::CTimerQueued::initHandlerTable},
            zun::kEndOfCreators};
        EXPECT_EQ(zun::registerCreatorTable(table), nullptr);
        EXPECT_EQ(zun::registerCreatorTable(zun::g_uiWindowsCreators), nullptr);
        return true;
    }();
    (void)once;
}

// A UI root whose platform context is the given one; released with the object.
class EditorTree
{
public:
    // The context is stored as a plain pointer and stays the caller's to destroy; close() releases
    // only the root. The root info is initialised before initRoot() receives it.
    explicit EditorTree(zun::platform::CPlatformContext* context)
    {
        auto* info = new zun::CRootObjectInfo;
        info->init();
        root = new zun::CObject;
        root->initRoot(info);
        EXPECT_EQ(root->setAttrPtr(zun::CPlatformServices::kContextAttr, context, true), nullptr);
    }
    ~EditorTree() { close(); }
    // The destructor releases the root, so a copied tree would release the same object twice.
    EditorTree(const EditorTree&) = delete;
    EditorTree& operator=(const EditorTree&) = delete;

    // Creates a child and takes it through its whole set-up: attributes first, so that init()
    // already finds them, then init(), initAttrs() and initChilds(). The first error skips the
    // remaining steps and fails the test, but the function still returns, so the result may be
    // null or only partly initialised.
    zun::CObject* add(zun::CObject* parent, const char* tag, const char* name,
                      std::vector<std::pair<const char*, const char*>> attrs = {})
    {
        zun::CObject* child = nullptr;
        zun::CError* e = parent->addChild(child, tag, name, false);
        for (auto [n, v] : attrs)
            if (!e)
                e = child->setAttr(n, v, false);
        if (!e)
            e = child->init();
        if (!e)
            e = child->initAttrs();
        if (!e)
            e = child->initChilds();
        zun::CString text;
        EXPECT_FALSE(zun::takeErrorText(e, text, true)) << str(text);
        return child;
    }
    // Clearing the pointer makes a second call harmless, so a test can close the tree early and
    // the destructor can still run close() again.
    void close()
    {
        if (root)
            root->release();
        root = nullptr;
    }

    zun::CObject* root = nullptr;
};

// Holds the shared object the object model needs.
class SharedObjectTest : public testing::Test
{
protected:
    // The creators are registered before the first object is made. A derived fixture that
    // overrides this must call it, or the global shared object stays unset and TearDown() releases
    // a null pointer.
    void SetUp() override
    {
        registerCreators();
        m_shared = new zun::CObject;
        m_shared->initRoot(nullptr);
        zun::g_sharedObject = m_shared;
    }
    void TearDown() override
    {
        // The global is cleared before the release, so it does not point at an object that is
        // being destroyed.
        zun::g_sharedObject = nullptr;
        m_shared->release();
    }

private:
    zun::CObject* m_shared = nullptr;
};

} // namespace wintest
