// The process-wide part of the object model: start-up fills the creator registry,
// the resource registry and the shared object; each plug-in instance and editor
// then asks for a numbered root of its own. The object carries no state.
#pragma once

#include "Core/Objects/CClassDesc.h"
#include "Core/Text/CError.h"
#include "Core/Objects/CObject.h"
#include "Core/Memory/CZunMemAllocator.h"

namespace zun
{

struct CResourceTableEntry;

// What the product hands to application init: its creator tables in their fixed
// order and its embedded resources.
struct CApplicationSetup
{
    static constexpr int kTableCount = 8;
    const CCreatorEntry* tables[kTableCount] = {};
    const CResourceTableEntry* resources = nullptr;
    const char* sharedDocument = "SharedData.xml";
};

class CApplication : public CZunMemAllocator
{
public:
    // Always succeeds: a failing table or shared document is logged and dropped,
    // and surfaces later when something looks for what is missing.
    [[nodiscard]] CError* init(const CApplicationSetup& setup);
    void finalize();

    // Registers one table; a duplicate stops the rest of that table.
    [[nodiscard]] CError* registerCreators(const CCreatorEntry* table);
    // Makes g_sharedObject and loads the named document into it (none when empty).
    [[nodiscard]] CError* initSharedObject(const CString& name);
    // A new numbered root, loaded from the named document when not empty; on an
    // error the root is released and nothing is stored.
    [[nodiscard]] CError* initRootObject(CObject*& out, const CString& name);

private:
    [[maybe_unused]] char m_unused = 0; // the smallest pooled block
};

// The application made by start-up, or null.
extern CApplication* g_application;

} // namespace zun
