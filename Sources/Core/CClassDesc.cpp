/*
 * Holds the process-wide registry that leads from a class name to its create function and
 * descriptor. registerCreatorTable makes a descriptor for a row, lets the row fill it and enters
 * both by name; findCreator looks them up later. The containers are built on first use, and no
 * lock is taken here.
 */
#include "Core/CClassDesc.h"

#include "Core/CObject.h"

namespace zun
{

CTreeMap<CString, CCreator>& creatorRegistry()
{
    static CTreeMap<CString, CCreator> creators;
    return creators;
}

CObjArray<CClassDesc>& classDescs()
{
    static CObjArray<CClassDesc> descs;
    return descs;
}

CClassDesc& baseClassDesc()
{
    static CClassDesc* desc = [] {
        auto* d = new CClassDesc;
        CObject::initHandlerTable(*d);
        return d;
    }();
    return *desc;
}

CClassDesc& CClassDesc::create()
{
    return classDescs().add();
}

CError* registerCreator(const CString& name, CCreateFunction create, CClassDesc* desc)
{
    auto& creators = creatorRegistry();
    if (creators.find(name))
        return raiseError("@zunstr_CObject_registerCreator Creator for '%1' has already been registered.", {name});
    creators[name] = CCreator{create, desc};
    return nullptr;
}

CError* registerCreatorTable(const CCreatorEntry* table)
{
    // A row with a null create function ends the table. A duplicate name stops the walk, and the
    // rows before it stay registered.
    for (const CCreatorEntry* row = table; row->create; ++row)
    {
        // The registry keeps this address; it stays valid as the list grows because the elements
        // are allocated one by one.
        CClassDesc& desc = CClassDesc::create();
        if (row->registerClass)
            row->registerClass(desc);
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

} // namespace zun
