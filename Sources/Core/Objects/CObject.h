// A node of the object tree. The shared project, every audio instance's objects
// and every view of the editor are CObjects: created by creator name, named inside
// their parent, addressed by dotted path, configured by attributes and destroyed
// with their subtree. A tree takes no lock: it is worked on by one thread at a time
// (only the tree record's object-id counter is shared).
//
// Files: CObject.cpp: creation, the tree (children, names, paths, look-up) and
// attributes (reading, references, setting, schemes); CObjectEvents.cpp: events,
// listeners and the event bridge; CObjectXML.cpp: templates and XML elements into
// objects; CObjectLoad.cpp: XML data into a tree; CClassDesc.cpp: the class
// descriptors and their handler tables.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Objects/CCheckedObject.h"
#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Core/Containers/CTreeMap.h"
#include "Core/Threads/CThreadId.h"

#include <cstdint>
#include <type_traits>

namespace zun
{

class CDataElement;
class CObjectEventBridge;
class CRootObjectInfo;
class CSharedAttrs;
class CXMLStringTable;

// A position in a document's token stream and the end of the bytes it may read.
struct CXMLCursor
{
    const uint8_t* at;
    const uint8_t* end;
};

class CObject : public CCheckedObject
{
public:
    // Initialisation stages.
    enum State : uint32_t
    {
        kCreated = 0,
        kInitDone = 1,
        kAttrsDone = 2,
        kChildsDone = 3,
        kFinished = 4, // finished by the document reader
    };

    CObject() noexcept = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
    ~CObject() override;

    // \name Lifecycle (overridden by derived classes, which call the base)
    // Applies the run-time template's attributes, then the scheme.
    [[nodiscard]] virtual CError* init();
    // Runs the queued attribute setters, then creates the template's children.
    [[nodiscard]] virtual CError* initAttrs();
    [[nodiscard]] virtual CError* initChilds();
    [[nodiscard]] virtual CError* onChildAdded(CObject* child);
    virtual void removeChild(CObject* child);
    // Drops the subscriptions and breaks the attribute bindings both ways.
    virtual void uninit();
    virtual void detachFromParent();
    // A bound attribute changed: sets the own attribute of that name at once.
    [[nodiscard]] virtual CError* onLinkedAttrChange(CObject* source, const CString& name, CAttrValue& value);
    // Releases the object named by the argument "sender"; never fails.
    [[nodiscard]] virtual CError* onReleaseChildBridged(CAttrMap& args);

    static void initHandlerTable(CClassDesc& desc);
    static CObject* createPlainObject();

    // \name Tree
    // Creates and attaches a child (not initialised). On a read-only object nothing
    // is created and out is not written; otherwise out holds the child even when a
    // later step fails.
    [[nodiscard]] CError* addChild(CObject*& out, const CString& tag, const CString& name, bool useTemplates);
    // Destroys the object and its subtree: uninit, children last first, detach, delete.
    void release();
    // Has the parent release this object later, on its event bridge's thread.
    void releaseBridged();
    void initRoot(CRootObjectInfo* info);
    void setRootInfo(CRootObjectInfo* info);

    CObject* parent() const noexcept { return m_parent; }
    CObject* root() const noexcept { return m_root; }
    int childCount() const noexcept { return m_children.count(); }
    CObject* child(int i) const noexcept { return m_children[i]; }
    uint32_t state() const noexcept { return m_state; }
    void setState(uint32_t state) noexcept { m_state = state; }
    bool isReadOnly() const noexcept { return m_readOnly; }
    uint32_t objectId() const noexcept { return m_objectId; }
    const CString& creatorTag() const noexcept { return m_creatorTag; }
    CRootObjectInfo* rootInfo() const noexcept { return m_rootInfo; }
    CObject* templateObject() const noexcept { return m_templateObject; }
    CDataElement* dataElement() const noexcept { return m_dataElement; }
    void setScheme(CAttrMap* scheme) noexcept { m_scheme = scheme; }
    // Every attribute, those read from a shared template set included (they
    // become the object's own first).
    CAttrMap& attributes();
    const CTreeMap<CString, CAttrSetter>* attrSetterMap() const noexcept { return m_attrSetters; }
    const CTreeMap<CString, CEventHandler>* eventHandlerMap() const noexcept { return m_eventHandlers; }

    // \name Names and paths
    // The "full-name" attribute: the dotted path from the top of the tree.
    const CString& getFullName() const noexcept;
    // The text after the last '.' of the full name.
    CString getName() const;
    CObject* findChild(const CString& name) const;
    CObject* findObject(const CString& path) const;
    // The full name a path denotes, also when the object does not exist.
    CString getAbsolutePath(const CString& path) const;
    void findObjectFullName(const CString& path, CString& out) const;
    bool isInside(const CString& fullName) const;
    bool isWithin(const CString& fullName) const;

    // \name Attribute getters (never fail: false, 0, 0.0, g_emptyString, null)
    bool getAttrBool(const char* name) const;
    int32_t getAttrInt(const char* name) const;
    double getAttrDouble(const char* name) const;
    const CString& getAttrString(const char* name) const;
    void* getAttrPtr(const char* name) const;
    // The object's own value, to read or change (one read from a shared template
    // set becomes the object's own first), or null.
    CAttrValue* findAttribute(const char* name);
    // A value to read only, own or shared, or null.
    CAttrValue* readAttr(const char* name) const noexcept;
    CAttrValue* readAttr(const CString& name) const noexcept;

    // \name Attribute setting
    // immediate runs the attribute's setter now; otherwise it waits for initAttrs.
    [[nodiscard]] CError* setAttr(const CString& name, const CString& text, bool immediate);
    [[nodiscard]] CError* setAttrValue(const CString& name, const CAttrValue& value, bool immediate);
    [[nodiscard]] CError* setAttrInt(const CString& name, int32_t value, bool immediate);
    [[nodiscard]] CError* setAttrDouble(const CString& name, double value, bool immediate);
    [[nodiscard]] CError* setAttrPtr(const CString& name, void* value, bool immediate);
    [[nodiscard]] CError* applyAttr(const CString& name, CAttrValue& entry, bool immediate);
    [[nodiscard]] CError* applyQueuedAttrs();
    [[nodiscard]] CError* notifyAttrLinks(const CString& name, CAttrValue& entry);
    CString resolveAttrRef(const CString& ref, const CString& attrName, const CString& def,
                           bool ownOnly) const;
    CString bindAttrRef(const CString& attrName, const CString& ref);
    [[nodiscard]] CError* applyScheme(CAttrMap& scheme, bool runQueue);
    [[nodiscard]] CError* processSchemeAttribute(const CString& text, bool immediate);

    // \name Documents
    // Loads the named embedded document (or file) into this object.
    [[nodiscard]] CError* loadXMLData(const CString& name, bool runInit);
    // The same for a document in memory; with dataStaysValid the bytes must outlive
    // the objects, whose templates then point into them.
    [[nodiscard]] CError* loadXMLMemory(const uint8_t* data, uint32_t size, bool dataStaysValid,
                                        bool runInit);
    // Reads one element into this object; every index, count and length is checked
    // against the table and the bytes left.
    // fromTemplate: the bytes are a template's, read again for every object made
    // from it (with dataStaysValid): literal attributes without a setter are read
    // from a set shared by those objects instead of being stored by each.
    [[nodiscard]] CError* readXMLElement(CXMLCursor& cursor, CXMLStringTable* table, bool dataStaysValid,
                                         bool runInit, bool skipStartWord, bool skipAttributes,
                                         bool skipChildren, bool fromTemplate = false, int depth = 0);

    // \name Run-time templates and typed look-ups
    // The nearest template of that name: this object, its ancestors, then the shared object.
    CObject* findTemplate(const CString& name) const;
    bool templateExists(const CString& name) const { return findTemplate(name) != nullptr; }
    // The object at a path, as T.
    template <typename T>
    [[nodiscard]] CError* findObjectChecked(T*& out, const CString& path);
    // The object whose path is this object's attribute, as T; an empty optional
    // attribute gives null and success.
    template <typename T>
    [[nodiscard]] CError* findObjectByAttr(T*& out, const CString& attrName, bool required);
    // A child made from a run-time template (or a creator tag) and initialised at once.
    template <typename T>
    [[nodiscard]] CError* createChild(T*& out, const CString& tag, const CString& name, bool requireTemplate,
                                      CAttrMap* scheme);

    // \name Named events
    // Runs this object's handler of that name at once.
    [[nodiscard]] CError* runEvent(const CString& name, CAttrMap& args);
    [[nodiscard]] CError* runEvent(const CString& name);
    // Subscribes this object's handler to an event of the sender with that full
    // name; the first subscription of a (sender, event) pair stays.
    void listenObject(const CString& senderPath, const CString& event, const CString& handlerName);
    void unlistenObject(const CString& senderPath, const CString& event);
    // Listeners served on this thread run before the call returns, others later
    // through their event bridge; postAll posts to every listener.
    [[nodiscard]] CError* sendEvent(const CString& name, CAttrMap& args, bool postAll);
    [[nodiscard]] CError* sendEvent(const CString& name, bool postAll);
    [[nodiscard]] static CError* dispatchEvent(CRootObjectInfo* info, const CString& sender,
                                               const CString& event, CAttrMap& args, bool postAll);
    // Posts a call of one of this object's handlers through its event bridge;
    // without a bridge nothing happens, and errors go to the log.
    void postEvent(const CString& sender, const CString& handlerName, CAttrMap& args);
    // The object owning the bridge that serves this one (itself or the nearest
    // ancestor with its own bridge), or null.
    CObject* getEventBridge(CThreadId& thread, CObjectEventBridge*& bridge) const;
    // Makes this object serve itself and its descendants through a bridge run on thread.
    void setOwnEventBridge(CObjectEventBridge* bridge, CThreadId thread) noexcept;
    uint32_t getRootId() const noexcept;
    CObjectEventBridge* ownEventBridge() const noexcept { return m_eventBridge; }
    void dropSubscriptions();

protected:
    // The full form of the typed stores: store in the value's own form, apply, notify.
    template <typename Store>
    CError* putAttr(const CString& name, bool immediate, Store store);
    // Expands references in braces; false (with an error) when expansion runs away.
    CError* expandAttrRefs(const CString& attrName, CString& text, bool& replaced);
    CObject* findBindTarget(const CString& first) const;
    // The element's attributes from the table's shared set when it has one for
    // this class and they can stand for this object's; false: read them one by one.
    [[nodiscard]] bool useSharedAttrs(CXMLCursor& cursor, uint16_t attrCount, CXMLStringTable* table,
                                      CError*& error);
    // Makes a shared value the object's own (only its stored form, as setting it gives).
    CAttrValue* ownCopy(const CString& name, const CAttrValue& shared);
    // The object a non-empty path starts from (null: "shared::" without a shared
    // object) and the index of its first character after the start.
    const CObject* pathStart(const CString& path, int& index) const;
    void attach(CObject* child, const CString& tag, CObject* templateObject, const CClassDesc& desc);

    friend class CObjectAccess;

    const CTreeMap<CString, CAttrSetter>* m_attrSetters = nullptr;
    CAttrMap m_attributes;
    // Read after m_attributes; never changed through this object.
    CSharedAttrs* m_sharedAttrs = nullptr;
    CAttrValue* m_pendingSetters = nullptr;
    CArray<CObject*> m_children;
    CObjectEventBridge* m_eventBridge = nullptr;
    const CTreeMap<CString, CEventHandler>* m_eventHandlers = nullptr;
    uint32_t m_state = kCreated;
    bool m_readOnly = false;
    CDataElement* m_dataElement = nullptr;
    CAttrMap* m_scheme = nullptr;
    CObject* m_templateObject = nullptr;
    CTreeMap<CString, CTreeMap<int32_t, CObject*>> m_childNames;
    CTreeMap<CString, CTreeMap<CString, CEventHandler>> m_subscriptions;
    CRootObjectInfo* m_rootInfo = nullptr;
    CObject* m_parent = nullptr;
    CObject* m_root = nullptr;
    uint32_t m_objectId = 0xFFFFFFFFu;
    CString m_creatorTag;
    CTreeMap<CString, CObject*> m_namedTemplates;
    CThreadId m_bridgeThread;
    bool m_usesParentBridge = true;
    CTreeMap<CObject*, CTreeMap<CString, CString>> m_boundObjects;
    CTreeMap<CObject*, uint32_t> m_boundTo;
};

// The top of the shared tree, or null before it is made.
extern CObject* g_sharedObject;

// An object passes as T when its class is T or derives from T, also through a
// further base beside CObject.
template <typename T>
T* objectAs(CObject* object) noexcept
{
    if constexpr (std::is_same_v<T, CObject>)
        return object;
    else
        return dynamic_cast<T*>(object);
}

template <typename T>
CError* CObject::findObjectChecked(T*& out, const CString& path)
{
    CObject* found = findObject(path);
    if (!found)
        return passError(
            raiseError("@zunstr_CObject_findObjectChecked_FindError Unable to find object '%1' ('%2') "
                       "at %3.",
                       {path, getAbsolutePath(path), getFullName()}),
            getFullName());
    out = objectAs<T>(found);
    if (!out)
        return passError(
            raiseError("@zunstr_CObject_findObjectChecked_CastError Incompatible type of object '%1' "
                       "('%2') at %3.",
                       {path, getAbsolutePath(path), getFullName()}),
            getFullName());
    return nullptr;
}

template <typename T>
CError* CObject::findObjectByAttr(T*& out, const CString& attrName, bool required)
{
    CAttrValue* value = readAttr(attrName);
    const CString path = value ? value->getString() : g_emptyString;
    if (path.isEmpty())
    {
        out = nullptr;
        if (!required)
            return nullptr;
        return passError(
            raiseError("@zunstr_CObject_findObjectByAttr_AttrEmpty Object name attribute '%1' cannot be "
                       "empty at %2.",
                       {attrName, getFullName()}),
            getFullName());
    }
    CObject* found = findObject(path);
    if (!found)
        return passError(
            raiseError("@zunstr_CObject_findObjectByAttr_FindError Name attribute '%1' refers to a "
                       "non-existent object '%2' ('%3') at %4.",
                       {attrName, path, getAbsolutePath(path), getFullName()}),
            getFullName());
    out = objectAs<T>(found);
    if (!out)
        return passError(
            raiseError("@zunstr_CObject_findObjectByAttr_CastError Name attribute '%1' refers to object "
                       "'%2' ('%3') of incompatible type at %4.",
                       {attrName, path, getAbsolutePath(path), getFullName()}),
            getFullName());
    return nullptr;
}

template <typename T>
CError* CObject::createChild(T*& out, const CString& tag, const CString& name, bool requireTemplate,
                             CAttrMap* scheme)
{
    out = nullptr;
    if (requireTemplate && !templateExists(tag))
        return passError(
            raiseError("@zunstr_CObject_createChild_NoTemplate Run-time template '%1' does not exist.",
                       {tag}),
            getFullName());
    CObject* child = nullptr;
    if (CError* e = addChild(child, tag, name, true))
        return passError(e, getFullName());
    T* typed = child ? objectAs<T>(child) : nullptr;
    if (!typed)
    {
        if (child)
            child->release();
        return passError(
            raiseError("@zunstr_CObject_createChild_InvalidObjectClass Object of invalid class created "
                       "(child tag '%1', child name '%2').",
                       {tag, name}),
            getFullName());
    }
    out = typed;
    child->m_scheme = scheme;
    if (CError* e = child->init())
        return passError(e, getFullName());
    if (CError* e = child->initAttrs())
        return passError(e, getFullName());
    if (CError* e = child->initChilds())
        return passError(e, getFullName());
    return nullptr;
}

} // namespace zun
