// The shared attribute ("core:shared-attribute"): mirrors one text item of an
// app-data store into one of its own attributes. Every object of the process that
// declares the same store and item sees the same value: a write by any of them goes
// to the item's file and reaches all of them as the event "update".
//
// Configuration, read by init: "storage-type" ("local", "group" or "global"),
// "attribute" (the attribute that carries the value), "data-name" (the item; the
// object's own name when empty), "def-value" (the text while no item exists).
#pragma once

#include "Core/App/CAppData.h"
#include "Core/Objects/CObject.h"

namespace zun
{

class CSharedAttribute;

// Runs on the writer's thread under the store's notifier lock, so it only posts
// "update" to its owner; the owner's event bridge runs it on the owner's thread.
class CSharedAttributeListener : public CAppDataListener<CSharedAttribute>
{
public:
    void onUpdate(const CUpdateRecord* update) override;
};

class CSharedAttribute : public CObject
{
public:
    CSharedAttribute() noexcept;
    // Unlinks the listener first, should uninit not have run.
    ~CSharedAttribute() override;

    static void initHandlerTable(CClassDesc& desc);

    // Binds to the store and item, then loads the current value.
    [[nodiscard]] CError* init() override;
    // Stops following the item, then the base's uninit.
    void uninit() override;

    // Sets the mirrored attribute (at once, so bindings follow) to the item's
    // text, or the default text when the item is missing.
    [[nodiscard]] virtual CError* onUpdate();
    // Writes the text as the item, with this object as the update's source; every
    // shared attribute on the item, this one included, then receives "update".
    // Any thread. A store that cannot write returns its error and nothing changes.
    [[nodiscard]] CError* storeValue(const CString& text);

    CAppData* store() const noexcept { return m_store; }
    const CString& dataName() const noexcept { return m_dataName; }

private:
    CSharedAttributeListener m_listener;
    CAppData* m_store = nullptr;
    CString m_attributeName;
    CString m_dataName;
    CString m_defaultValue;
};

} // namespace zun
