#include "Core/App/CApplication.h"

#include "Core/Files/CResourceReader.h"
#include "Core/Objects/CRootObjectInfo.h"

namespace zun
{

CApplication* g_application = nullptr;

namespace
{

// Initialisation stages of an object built without a document.
CError* initStages(CObject* object)
{
    if (CError* e = object->init())
        return e;
    if (CError* e = object->initAttrs())
        return e;
    return object->initChilds();
}

} // namespace

CError* CApplication::init(const CApplicationSetup& setup)
{
    logLine("Initializing application...", true);
    (void)baseClassDesc(); // holds "release-child-bridged" from its creation
    for (const CCreatorEntry* table : setup.tables)
    {
        if (!table)
            continue;
        if (CError* e = registerCreators(table))
        {
            reportAndDeleteErrors(e);
        }
    }
    if (setup.resources)
        registerResources(setup.resources);
    if (CError* e = initSharedObject(CString(setup.sharedDocument)))
    {
        reportAndDeleteErrors(e);
    }
    return nullptr;
}

void CApplication::finalize()
{
    logLine("Finalizing application...", true);
    delete this;
}

CError* CApplication::registerCreators(const CCreatorEntry* table)
{
    return passError(registerCreatorTable(table));
}

namespace
{

// Makes every form of every attribute in the tree that the getters give (they
// convert on first read and keep the result), so that reads change nothing
// afterwards: every instance reads the shared document, and hosts make
// instances on several threads at once.
void settleAttrForms(CObject* object)
{
    for (auto& node : object->attributes())
    {
        (void)node.value.getBool();
        (void)node.value.getInt();
        (void)node.value.getDouble();
        (void)node.value.getString();
    }
    for (int i = 0; i < object->childCount(); ++i)
        settleAttrForms(object->child(i));
}

} // namespace

CError* CApplication::initSharedObject(const CString& name)
{
    if (g_sharedObject)
        return raiseError("@zunstr_CApplication_initSharedObject Shared object already exists.");
    CObject* shared = CObject::createPlainObject();
    g_sharedObject = shared;
    shared->initRoot(nullptr);
    CError* e = name.isEmpty() ? initStages(shared) : shared->loadXMLData(name, true);
    settleAttrForms(shared);
    return passError(e);
}

CError* CApplication::initRootObject(CObject*& out, const CString& name)
{
    if (!g_sharedObject)
        return raiseError("@zunstr_CApplication_initRootObject No shared object created.");
    CObject* root = CObject::createPlainObject();
    auto* info = new CRootObjectInfo;
    info->init();
    root->initRoot(info);
    CError* e = name.isEmpty() ? initStages(root) : root->loadXMLData(name, true);
    if (e)
    {
        root->release();
        return passError(e);
    }
    out = root;
    return nullptr;
}

} // namespace zun
