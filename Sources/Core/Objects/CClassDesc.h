// Class descriptors and creator tables: objects of the tree are made by creator
// name, and their attribute setters and event handlers are found by name in the
// descriptor of their class. Descriptors are filled once during application init
// and read without locks afterwards.
#pragma once

#include "Core/Containers/CArray.h"
#include "Core/Objects/CAttrValue.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"
#include "Core/Containers/CTreeMap.h"

#include <cstdint>

namespace zun
{

class CObject;

// An entry of a class's event map: exactly one of the two handlers is set.
struct CEventHandler
{
    CError* (*plain)(CObject* object) = nullptr;
    CError* (*withArgs)(CObject* object, CAttrMap& args) = nullptr;
    uint8_t takesArgs = 0;

    CError* call(CObject* object, CAttrMap& args) const
    {
        return takesArgs ? withArgs(object, args) : plain(object);
    }
};

// Stubs that reach a class's virtuals and add their own location on an error.
template <typename T, CError* (T::*M)(CAttrValue&)>
CError* attrSetterStub(CObject* object, CAttrValue& value)
{
    return passError((static_cast<T*>(object)->*M)(value));
}

template <typename T, CError* (T::*M)()>
CError* eventStub(CObject* object)
{
    return passError((static_cast<T*>(object)->*M)());
}

template <typename T, CError* (T::*M)(CAttrMap&)>
CError* eventArgsStub(CObject* object, CAttrMap& args)
{
    return passError((static_cast<T*>(object)->*M)(args));
}

class CClassDesc : public CZunMemAllocator
{
public:
    CTreeMap<CString, CAttrSetter> attrSetters;
    CTreeMap<CString, CEventHandler> eventHandlers;

    // Appends a new empty descriptor to the process's list and returns it.
    static CClassDesc& create();

    // "fps" -> T::attrFps; a name the base registered is replaced for this class only.
    template <typename T, CError* (T::*M)(CAttrValue&)>
    void addAttr(const char* name)
    {
        attrSetters[name] = &attrSetterStub<T, M>;
    }
    template <typename T, CError* (T::*M)()>
    void addEvent(const char* name)
    {
        eventHandlers[name] = CEventHandler{&eventStub<T, M>, nullptr, 0};
    }
    template <typename T, CError* (T::*M)(CAttrMap&)>
    void addEventWithArgs(const char* name)
    {
        eventHandlers[name] = CEventHandler{nullptr, &eventArgsStub<T, M>, 1};
    }
};

using CCreateFunction = CObject* (*)();
using CRegisterFunction = void (*)(CClassDesc& desc);

// One row of a creator table; a row with a null create function ends the table.
struct CCreatorEntry
{
    const char* name;
    CCreateFunction create;
    CRegisterFunction registerClass;
};

template <typename T>
CObject* createObject()
{
    return new T;
}

// A row for class T: T::initHandlerTable fills its descriptor.
template <typename T>
constexpr CCreatorEntry creatorEntry(const char* name)
{
    return CCreatorEntry{name, &createObject<T>, &T::initHandlerTable};
}

constexpr CCreatorEntry kEndOfCreators{"", nullptr, nullptr};

struct CCreator
{
    CCreateFunction create = nullptr;
    CClassDesc* desc = nullptr;
};

// Creator name -> creator; never loses an entry while the process lives.
CTreeMap<CString, CCreator>& creatorRegistry();
// Every descriptor made by CClassDesc::create, in creation order.
CObjArray<CClassDesc>& classDescs();
// The descriptor of objects made without a creator (roots, plain objects).
CClassDesc& baseClassDesc();

// Exit actions of the three registries.
void releaseCreatorRegistry();
void releaseClassDescs();
void releaseBaseClassDesc();

// Adds one creator; a name registered before is an error and keeps the first.
[[nodiscard]] CError* registerCreator(const CString& name, CCreateFunction create, CClassDesc* desc);
// Registers the rows of one table in order; a duplicate stops the rest of the table.
[[nodiscard]] CError* registerCreatorTable(const CCreatorEntry* table);
// The creator of a name, or null.
const CCreator* findCreator(const CString& name);

} // namespace zun
