// One text item of the app data, the default when the store or the item is
// missing or unreadable.
#pragma once

#include "Core/App/CAppData.h"
#include "Core/Text/CError.h"
#include "Core/Text/CString.h"

namespace zun
{

inline CString readAppDataText(CAppData* store, const char* item, const char* def)
{
    CString text(def);
    if (!store)
        return text;
    CString read;
    if (CError* e = store->readString(CString(item), CString(def), read))
        deleteError(e);
    else
        text = read;
    return text;
}

} // namespace zun
