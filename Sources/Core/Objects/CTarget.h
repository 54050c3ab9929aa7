// A typed link from an object of the tree (the owner) to another object (the
// target) named by one of the owner's attributes or by a default name. The
// target is looked up by path on every access and accepted only when it is a T;
// a change of the result runs a named event on the receiver, and the link
// carries the owner's subscriptions to the target's events, moving them when it
// is bound to another name. A link never owns its target.
//
// T is a pointer type: CTarget<CView*>. CTarget<CObject*> takes any object; a T
// that is an interface rather than an object class is reached by a cross-cast.
// Main thread only, like every holder: the link has no lock.
#pragma once

#include "Core/Objects/CCheckedObject.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Core/Containers/CTreeMap.h"

#include <cstdio>
#include <type_traits>

namespace zun
{

template <typename T>
class CTarget : public CCheckedObject
{
    static_assert(std::is_pointer_v<T>, "CTarget takes a pointer type: CTarget<CView*>");
    using Class = std::remove_pointer_t<T>;

public:
    CTarget() noexcept = default;
    // The copy registers no subscription: those of the copied link stay.
    CTarget(const CTarget& other)
        : attrName(other.attrName)
        , changeEvent(other.changeEvent)
        , receiver(other.receiver)
        , isRequired(other.isRequired)
        , target(other.target)
        , listenedEvents(other.listenedEvents)
        , isViewAreaListener(other.isViewAreaListener)
        , defaultName(other.defaultName)
        , owner(other.owner)
    {
    }
    CTarget& operator=(const CTarget&) = delete;
    ~CTarget() override { release(); }

    // Binds the link: owner (never null) resolves the name and holds the
    // subscriptions; a null receiver means the owner. Moves the listened events
    // from the previous name's path to the new one and runs the change event.
    void init(CObject* newOwner, const CString& newDefaultName, const CString& newChangeEvent,
              CObject* newReceiver, const CString& newAttrName)
    {
        attrName = newAttrName;
        changeEvent = newChangeEvent;
        receiver = newReceiver ? newReceiver : newOwner;
        isRequired = false;
        target = nullptr;
        defaultName = newDefaultName;
        owner = newOwner;
        const CString name = getObjectName();
        targetPath = name.isEmpty() ? CString() : owner->getAbsolutePath(name);
        const CString oldPath = boundName.isEmpty() ? CString() : owner->getAbsolutePath(boundName);
        for (const auto& entry : listenedEvents)
        {
            if (!boundName.isEmpty())
                owner->unlistenObject(oldPath, entry.key);
            if (!name.isEmpty())
                owner->listenObject(targetPath, entry.key, entry.value);
        }
        boundName = name;
        notifyChange();
    }

    // The owner's attribute's text, or the default name without an attribute name
    // or an owner.
    CString getObjectName() const
    {
        if (!owner || attrName.isEmpty())
            return defaultName;
        return owner->getAttrString(attrName.c_str());
    }

    // The target, looked up now; null when missing or of another class (logged
    // when the link is required).
    T get()
    {
        if (!owner)
        {
            if (isRequired)
                logNotFound(false);
            return nullptr;
        }
        CObject* found = owner->findObject(getObjectName());
        T typed = nullptr;
        if (found)
        {
            if constexpr (std::is_same_v<Class, CObject>)
                typed = found;
            else
                typed = dynamic_cast<T>(found);
        }
        if (typed != target)
        {
            target = typed;
            notifyChange();
        }
        if (isRequired && !target)
            logNotFound(true);
        return target;
    }

    // get for a target that must exist: logs the misuse and returns null when not.
    T operator->()
    {
        if (T t = get())
            return t;
        log("NULL pointer usage detected!");
        if (owner)
            logWith("Owner: %s", owner->getFullName());
        logWith("ObjectName: %s", getObjectName());
        return nullptr;
    }

    // Runs the change event on the receiver and, for a view-area listener, asks a
    // present target for its area updates. Errors go to the log.
    void notifyChange()
    {
        if (!changeEvent.isEmpty() && receiver)
            reportAndDeleteErrors(receiver->runEvent(changeEvent));
        if (isViewAreaListener && target)
        {
            CObject* part = nullptr;
            if constexpr (std::is_base_of_v<CObject, Class>)
                part = target;
            else
                part = dynamic_cast<CObject*>(target);
            if (part)
                reportAndDeleteErrors(part->runEvent(CString("request-view-area-updates")));
        }
    }

    // Subscribes the owner's handler to an event of the target (now, under the
    // current name, and again at every init).
    void listen(const CString& event, const CString& handler)
    {
        listenedEvents[event] = handler;
        const CString name = getObjectName();
        if (!name.isEmpty() && owner)
        {
            targetPath = owner->getAbsolutePath(name);
            owner->listenObject(targetPath, event, handler);
        }
        if (event == "view-area-update")
            isViewAreaListener = true;
    }

    // Withdraws the subscriptions and forgets the binding.
    void release()
    {
        if (!targetPath.isEmpty() && owner)
        {
            for (const auto& entry : listenedEvents)
                owner->unlistenObject(targetPath, entry.key);
        }
        targetPath.clear();
        attrName.clear();
        changeEvent.clear();
        listenedEvents.clear();
        defaultName.clear();
        receiver = nullptr;
        target = nullptr;
        owner = nullptr;
        isRequired = false;
        isViewAreaListener = false;
    }

    bool operator==(const CTarget& other) const
    {
        return attrName == other.attrName && changeEvent == other.changeEvent && receiver == other.receiver &&
               isRequired == other.isRequired && defaultName == other.defaultName && owner == other.owner;
    }

    CString attrName;
    CString changeEvent;
    CObject* receiver = nullptr;
    bool isRequired = false;
    CString targetPath;
    T target = nullptr;
    CTreeMap<CString, CString> listenedEvents;
    bool isViewAreaListener = false;
    CString defaultName;
    CString boundName;
    CObject* owner = nullptr;

private:
    static void log(const char* line) { logLine(line, true); }
    static void logWith(const char* format, const CString& text)
    {
        char line[1024];
        const CString narrow = text.toNarrow();
        std::snprintf(line, sizeof line, format, narrow.c_str());
        logLine(line, true);
    }
    void logNotFound(bool withOwner) const
    {
        char line[1024];
        const CString name = getObjectName().toNarrow();
        const CString attr = attrName.toNarrow();
        std::snprintf(line, sizeof line, "Target object not found: %s (attr: %s)", name.c_str(),
                      attr.c_str());
        logLine(line, true);
        if (withOwner)
            logWith("Owner: %s", owner->getFullName());
    }
};

} // namespace zun
