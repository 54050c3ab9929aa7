/*
 * Links a named parameter to an item in one of three app-data stores. init checks the attributes
 * and picks the store; createShared later asks the collector for the shared parameter backed by
 * that store and data name. The store may still be null after init, so its absence becomes an
 * error only in createShared.
 */
#include "Audio/Params/CAudioParamSharedStorage.h"

#include "Core/App/CAppData.h"

namespace zun
{

CError* CAudioParamSharedStorage::init()
{
    if (CError* e = CObject::init())
        return passError(e, getFullName());
    paramName = getAttrString("param");
    if (paramName.isEmpty())
        return passError(
            raiseError(
                "@zunstr_CAudioParamSharedStorage_init_InvalidParamName Invalid parameter name specified."),
            getFullName());
    dataName = getAttrString("data-name");
    if (dataName.isEmpty())
        return passError(
            raiseError("@zunstr_CAudioParamSharedStorage_init_InvalidDataName Invalid shared data "
                       "name specified."),
            getFullName());
    storageType = getAttrString("storage-type");
    // The match is exact, so "Local" or an empty text ends in the error. A null store passes here.
    if (storageType == "local")
        store = appDataLocal();
    else if (storageType == "group")
        store = appDataGroup();
    else if (storageType == "global")
        store = appDataGlobal();
    else
        return passError(
            raiseError("@zunstr_CAudioParamSharedStorage_init_InvalidStorageType Invalid storage "
                       "type \"%1\" specified.",
                       {storageType}),
            getFullName());
    return nullptr;
}

CError* CAudioParamSharedStorage::createShared(CAudioParamCollector& collector, const CString& fullParamName,
                                               CAudioParamCollector::CSharedParam*& out) const
{
    // Cleared first, so that the caller finds null here whenever an error is returned.
    out = nullptr;
    // The stores may be created after the shared document loaded; take them late
    // when they were missing at init.
    CAppData* s = store;
    if (!s)
    {
        // The last branch means "global", as init lets no other text through. The store found
        // serves this call and is not kept, so a definition without one looks it up again next
        // time.
        if (storageType == "local")
            s = appDataLocal();
        else if (storageType == "group")
            s = appDataGroup();
        else
            s = appDataGlobal();
    }
    if (!s)
        return passError(
            raiseError("@zunstr_CAudioParamSharedStorage_createShared_NoStore No \"%1\" app-data "
                       "store for parameter '%2'.",
                       {storageType, fullParamName}),
            getFullName());
    out = collector.createSharedParam(fullParamName, s, dataName);
    return nullptr;
}

} // namespace zun
