/*
 * Holds the process-wide registries that link a creator name to a create function and a class
 * descriptor. Each registry is built on first use behind a pointer that its release function
 * deletes and sets to null. Table registration appends a descriptor, lets the class fill it and
 * then stores its address under the name. Nothing may ask for a registry after its release, since
 * the accessors dereference the pointer.
 */
#include "Core/Objects/CClassDesc.h"

#include "Core/Objects/CObject.h"

namespace zun
{

// Registries are never destroyed implicitly; the load-time start-up releases them
// at unload in its fixed order.
namespace
{
CTreeMap<CString, CCreator>*& creatorsHolder()
{
    static auto* creators = new CTreeMap<CString, CCreator>;
    return creators;
}

CObjArray<CClassDesc>*& classDescsHolder()
{
    static auto* descs = new CObjArray<CClassDesc>;
    return descs;
}

CClassDesc*& baseClassDescHolder()
{
    static CClassDesc* desc = []
    {
        auto* d = new CClassDesc;
        CObject::initHandlerTable(*d);
        return d;
    }();
    return desc;
}
} // namespace

CTreeMap<CString, CCreator>& creatorRegistry()
{
    return *creatorsHolder();
}

CObjArray<CClassDesc>& classDescs()
{
    return *classDescsHolder();
}

CClassDesc& baseClassDesc()
{
    return *baseClassDescHolder();
}

CClassDesc& CClassDesc::create()
{
    // The registry and the objects keep pointers to this element or into it, so it must stay at
    // its address while the list grows.
    return classDescs().add();
}

CError* registerCreator(const CString& name, CCreateFunction create, CClassDesc* desc)
{
    auto& creators = creatorRegistry();
    // Tested before the assignment below, which would otherwise replace the first creator.
    if (creators.find(name))
        return raiseError("@zunstr_CObject_registerCreator Creator for '%1' has already been registered.",
                          {name});
    creators[name] = CCreator{create, desc};
    return nullptr;
}

CError* registerCreatorTable(const CCreatorEntry* table)
{
    for (const CCreatorEntry* row = table; row->create; ++row)
    {
        CClassDesc& desc = CClassDesc::create();
        if (row->registerClass)
            row->registerClass(desc);
        // Rows before a duplicate stay registered.
        if (CError* e = registerCreator(CString(row->name), row->create, &desc))
            return passError(e);
    }
    return nullptr;
}

const CCreator* findCreator(const CString& name)
{
    auto* node = creatorRegistry().find(name);
    return node ? &node->value : nullptr;
}

void releaseCreatorRegistry()
{
    delete creatorsHolder();
    creatorsHolder() = nullptr;
}

void releaseClassDescs()
{
    delete classDescsHolder();
    classDescsHolder() = nullptr;
}

void releaseBaseClassDesc()
{
    delete baseClassDescHolder();
    baseClassDescHolder() = nullptr;
}

} // namespace zun
