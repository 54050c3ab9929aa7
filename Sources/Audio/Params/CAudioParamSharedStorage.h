// An "audio:param-shared-storage" element of a process definition: ties one
// parameter of the processes made from it to an item of an app-data store, so
// that its value persists and follows the other instances in the process.
#pragma once

#include "Audio/Params/CAudioParamCollector.h"
#include "Core/Objects/CObject.h"
#include "Core/Text/CString.h"

namespace zun
{

class CAppData;

class CAudioParamSharedStorage : public CObject
{
public:
    // Reads "param", "data-name" (both required) and "storage-type" ("local",
    // "group" or "global", exactly). Errors carry the definition's full name.
    [[nodiscard]] CError* init() override;

    // The collector side (main thread): the shared parameter of fullParamName
    // (the process path followed by the name under which the definition is kept).
    // Fails when the chosen store does not exist (stores not created).
    [[nodiscard]] CError* createShared(CAudioParamCollector& collector, const CString& fullParamName,
                                       CAudioParamCollector::CSharedParam*& out) const;

    // Copies of the attribute texts, so they cannot change under a reader.
    CString paramName;
    CString dataName;
    CString storageType;
    // Borrowed: one of the process-wide stores, taken at init.
    CAppData* store = nullptr;
};

} // namespace zun
